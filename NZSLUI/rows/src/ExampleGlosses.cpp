/*
 * Fetches the tokens of one example away from the main thread and shows them as chips. The task
 * supplies a dictionary store, the worker reads the example from it, and the result is posted back
 * to show(), which builds the chips once.
 */
#include "korvala/ui/rows/ExampleGlosses.hpp"

#include <QVBoxLayout>
#include <exception>

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/ui/rows/GlossChips.hpp"

namespace korvala::ui {

ExampleGlosses::ExampleGlosses(data::SignExample::ID exampleID, DictionaryHandle& dictionary,
                               Worker& worker, Executor& mainThread, Router* router,
                               QWidget* parent)
    : QWidget(parent), exampleID_(exampleID), router_(router), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // No height until there are tokens, so an example without any takes up no room; show() lifts
    // the limit.
    setFixedHeight(0);
    // A posted result may arrive after the widget is gone. The weak pointer reveals that, and the
    // worker's own part touches no member.
    std::weak_ptr<bool> alive = alive_;
    task_ = std::make_unique<DictionaryTask>(
        [this, alive, exampleID, &worker, &mainThread](
            const std::shared_ptr<data::DictionaryStore>& store, DictionaryTask::Cancelled) {
            // Once chips are shown, another store starts no new query.
            if (!tokens_.empty())
                return;
            worker.run([this, alive, exampleID, store, &mainThread] {
                std::vector<data::ExampleToken> found;
                try {
                    // If no example has the wanted displayOrder, found stays empty and the widget
                    // stays collapsed.
                    for (const auto& example : store->examples(exampleID.signID))
                        if (example.displayOrder == exampleID.displayOrder) {
                            found = example.tokens;
                            break;
                        }
                } catch (const std::exception&) {
                    // A failed query shows nothing, as an example the dictionary lacks.
                    found.clear();
                }
                mainThread.post([this, alive, found = std::move(found)]() mutable {
                    if (alive.lock())
                        show(std::move(found));
                });
            });
        });
    task_->follow(&dictionary);
    task_->appear();
}

ExampleGlosses::~ExampleGlosses() {
    task_->follow(nullptr);
    // Results still waiting on the main thread find the token expired and are dropped.
    alive_.reset();
}

void ExampleGlosses::show(std::vector<data::ExampleToken> tokens) {
    if (!tokens_.empty() || tokens.empty())
        return;
    tokens_ = std::move(tokens);
    chips_ = new GlossChips(tokens_, router_, 9, 7, this);
    layout_->setContentsMargins(0, 4, 0, 0);
    layout_->addWidget(chips_);
    setMinimumHeight(0);
    // Undoes setFixedHeight(0), which had set the maximum as well as the minimum.
    setMaximumHeight(QWIDGETSIZE_MAX);
    emit tokensChanged();
}

}  // namespace korvala::ui
