#include "korvala/ui/shell/WaitingSaves.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

namespace {

// Tells `receiver` on the main thread each change of the number of waiting saves, for as long
// as the returned observer is registered; `alive` keeps a late call from reaching a receiver
// that is gone.
userdata::SaveQueue::ObserverID onMainThread(userdata::SaveQueue& saves, QObject* receiver,
                                             std::shared_ptr<bool> alive,
                                             std::function<void(std::size_t)> told) {
    QPointer<QObject> guard(receiver);
    return saves.addObserver([guard, alive = std::move(alive), told](std::size_t waiting) {
        // From any thread: queued to the application's thread, where the receiver lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, alive, told, waiting] {
                if (guard && *alive)
                    told(waiting);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace

QString SavesWaitingNotice::text() {
    return localised(
        "Saving waits for another program that is using Korvala's saved data; your changes "
        "are saved as soon as it lets go.");
}

SavesWaitingNotice::SavesWaitingNotice(userdata::SaveQueue& saves, QMainWindow& window,
                                       std::chrono::milliseconds after)
    : QObject(&window),
      saves_(saves),
      alive_(std::make_shared<bool>(true)),
      timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(after);
    connect(timer_, &QTimer::timeout, this, [this, &window] {
        if (saves_.waiting() == 0 || bar_)
            return;
        // A bar of its own, which the learner cannot move, float or hide from the menu.
        bar_ = new QToolBar(&window);
        bar_->setObjectName(QStringLiteral("savesWaiting"));
        bar_->setMovable(false);
        bar_->setFloatable(false);
        bar_->toggleViewAction()->setVisible(false);
        auto* label = new QLabel(text(), bar_);
        label->setObjectName(QStringLiteral("banner"));
        label->setWordWrap(true);
        label->setContentsMargins(8, 4, 8, 4);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        bar_->addWidget(label);
        window.addToolBar(Qt::TopToolBarArea, bar_);
    });
    observer_ = onMainThread(saves_, this, alive_, [this](std::size_t n) { follow(n); });
    follow(saves_.waiting());
}

SavesWaitingNotice::~SavesWaitingNotice() {
    *alive_ = false;
    saves_.removeObserver(observer_);
}

bool SavesWaitingNotice::shown() const {
    return bar_ && bar_->isVisible();
}

void SavesWaitingNotice::follow(std::size_t waiting) {
    if (waiting == 0) {
        timer_->stop();
        if (bar_)
            bar_->deleteLater();
        bar_ = nullptr;
    } else if (!timer_->isActive() && !bar_) {
        timer_->start();
    }
}

QString quitWithWaitingSavesText(std::size_t waiting) {
    return localised("Korvala cannot save %1 yet: another program is using its saved data.")
        .arg(countText(QStringLiteral("^[%lld change](inflect: true)"),
                       static_cast<std::int64_t>(waiting)));
}

bool finishWaitingSaves(userdata::SaveQueue& saves, QWidget* parent,
                        std::chrono::milliseconds tryFor) {
    QObject context;
    auto alive = std::make_shared<bool>(true);
    QEventLoop loop;
    QPointer<QMessageBox> question;
    const auto id = onMainThread(saves, &context, alive, [&](std::size_t waiting) {
        if (waiting != 0)
            return;
        loop.quit();
        if (question)
            question->done(QMessageBox::Ok);  // nothing left to ask about
    });
    struct Stop {
        userdata::SaveQueue& saves;
        userdata::SaveQueue::ObserverID id;
        std::shared_ptr<bool> alive;
        ~Stop() {
            *alive = false;
            saves.removeObserver(id);
        }
    } stop{saves, id, alive};

    while (saves.waiting() > 0) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(tryFor);
        if (saves.waiting() > 0)
            loop.exec();
        if (saves.waiting() == 0)
            return true;
        QMessageBox box(QMessageBox::Question, QStringLiteral("Korvala"),
                        quitWithWaitingSavesText(saves.waiting()), QMessageBox::NoButton, parent);
        box.setObjectName(QStringLiteral("waitingSavesQuestion"));
        box.setInformativeText(localised("Wait longer, or quit without saving?"));
        auto* longer = box.addButton(localised("Wait Longer"), QMessageBox::AcceptRole);
        auto* quit = box.addButton(localised("Quit Without Saving"), QMessageBox::DestructiveRole);
        box.setDefaultButton(longer);
        box.setEscapeButton(quit);
        question = &box;
        box.exec();
        question = nullptr;
        // Only the learner's "Wait Longer" waits on: an ending signal that closed the question
        // ends the program as they asked, the store saying what it could not make.
        if (box.clickedButton() != longer)
            return saves.waiting() == 0;
    }
    return true;
}

}  // namespace korvala::ui
