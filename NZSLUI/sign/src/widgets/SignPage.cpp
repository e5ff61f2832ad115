/*
 * Shows one sign as a page that switches between a loading view, two message views and the sign's
 * entry. The model owns the state; its signals lead to refresh(), which picks the view to show.
 * The three plain views are made up front, the entry only once a sign is loaded. Examples and
 * signer clips that arrive later go straight to the entry that is there.
 */
#include "korvala/ui/sign/widgets/SignPage.hpp"

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/sign/widgets/MacSignEntry.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

namespace korvala::ui {

SignPage::SignPage(std::int64_t signID, SignPageServices model, SignViewServices views,
                   QWidget* parent)
    : Page(parent), views_(std::move(views)) {
    setObjectName(QStringLiteral("signPage"));
    stack_ = new QStackedLayout(this);
    loading_ = new DictionaryLoadingView(this);
    stack_->addWidget(loading_);
    missing_ = new EmptyStateView(this);
    missing_->setIcon("questionmark.circle");
    missing_->setTitle(localised("This sign is no longer in the dictionary"));
    missing_->setDescription(localised("It may have been removed in a dictionary update."));
    stack_->addWidget(missing_);
    failed_ = new EmptyStateView(this);
    failed_->setIcon("exclamationmark.triangle");
    failed_->setTitle(localised("This sign could not be opened"));
    stack_->addWidget(failed_);

    // Made after the three views, since refresh() writes to them as soon as the model's signals
    // are connected.
    model_ = std::make_unique<SignPageModel>(signID, std::move(model));
    failed_->setActions({{localised("Try again"), [this] { model_->retry(); }}});
    connect(model_.get(), &SignPageModel::stateChanged, this, &SignPage::refresh);
    connect(model_.get(), &SignPageModel::signChanged, this, [this] {
        // A sign read again from a new dictionary gets a fresh entry.
        if (entry_) {
            // Taking the entry out and clearing the pointer makes refresh() build another one. The
            // old entry is deleted from the event loop, as it may still be in use further up the
            // call stack.
            stack_->removeWidget(entry_);
            entry_->deleteLater();
            entry_ = nullptr;
        }
        refresh();
    });
    connect(model_.get(), &SignPageModel::examplesChanged, this, [this] {
        // Without an entry nothing is lost: refresh() hands the model's current examples to the
        // entry when it builds it.
        if (entry_)
            entry_->setExamples(model_->examples());
    });
    connect(model_.get(), &SignPageModel::signerClipsChanged, this, [this] {
        if (entry_)
            entry_->setSignerClips(model_->signerClips());
    });
    // Shows the state the model starts in, which no signal has announced to this page.
    refresh();
}

SignPage::~SignPage() = default;

QWidget* SignPage::current() const {
    return stack_->currentWidget();
}

void SignPage::refresh() {
    setTitle(model_->title(views_.browser.isInSignBrowser));
    switch (model_->state()) {
        case SignPageModel::State::loading:
            stack_->setCurrentWidget(loading_);
            break;
        case SignPageModel::State::missing:
            stack_->setCurrentWidget(missing_);
            break;
        case SignPageModel::State::failed:
            failed_->setDescription(model_->errorMessage());
            failed_->setDetails(model_->errorDetails());
            stack_->setCurrentWidget(failed_);
            break;
        case SignPageModel::State::loaded:
            // Loaded without a sign leaves the view on show as it is, since an entry cannot be
            // built from nothing.
            if (!model_->sign())
                break;
            // An entry already there is reused, so a repeated state signal does not rebuild it.
            if (!entry_) {
                entry_ = new MacSignEntry(*model_->sign(), model_->examples(),
                                          model_->signerClips(), views_, this);
                stack_->addWidget(entry_);
            }
            stack_->setCurrentWidget(entry_);
            break;
    }
}

}  // namespace korvala::ui
