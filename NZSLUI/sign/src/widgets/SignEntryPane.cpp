#include "korvala/ui/sign/widgets/SignEntryPane.hpp"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/focus/FocusedValues.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/playback/PlaybackTransport.hpp"
#include "korvala/ui/sign/widgets/SignPage.hpp"
#include "korvala/ui/text/Texts.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

namespace korvala::ui {

bool transportKeyPress(int key, PlaybackTransport* transport, bool enabled) {
    if (!enabled || !transport)
        return false;
    switch (key) {
        case Qt::Key_Space:
            transport->setPlaying(!transport->isPlaying());
            return true;
        case Qt::Key_Left:
            transport->step(-1);
            return true;
        case Qt::Key_Right:
            transport->step(1);
            return true;
        default:
            return false;
    }
}

SignEntryPane::SignEntryPane(Router& router, PlaybackTransport* transport,
                             FocusedValues* focusedValues, PageFactory makePage, QWidget* parent)
    : Page(parent),
      router_(router),
      transport_(transport),
      focusedValues_(focusedValues),
      makePage_(std::move(makePage)) {
    setObjectName(QStringLiteral("signEntryPane"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    back_ = new QAction(localised("Back"), this);
    back_->setObjectName(QStringLiteral("history.back"));
    back_->setToolTip(withShortcut(localised("Back to the sign before"), QKeySequence::Back));
    forward_ = new QAction(localised("Forward"), this);
    forward_->setObjectName(QStringLiteral("history.forward"));
    forward_->setToolTip(withShortcut(localised("Forward"), QKeySequence::Forward));
    followsPalette(*this, [this] {
        const QColor ink = palette().color(QPalette::ButtonText);
        back_->setIcon(symbolIcon("chevron.backward", ink));
        forward_->setIcon(symbolIcon("chevron.forward", ink));
    });
    // The keys named in the help texts belong to the Go menu, which acts on the same history.
    connect(back_, &QAction::triggered, this, [this] {
        SignHistory history = router_.mac().history();
        history.goBack();
        router_.mac().setHistory(std::move(history));
    });
    connect(forward_, &QAction::triggered, this, [this] {
        SignHistory history = router_.mac().history();
        history.goForward();
        router_.mac().setHistory(std::move(history));
    });
    setToolbarItems({back_, forward_});
    setShowsAbout(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    empty_ = new EmptyStateView(this);
    empty_->setIcon("character.book.closed");
    empty_->setTitle(localised("No sign selected"));
    empty_->setDescription(localised("Choose a sign from the list to see it signed."));
    layout->addWidget(empty_);

    if (focusedValues_)
        focusedValues_->setBrowsingRouter(&router_);
    connect(&router_.mac(), &MacNavigator::historyChanged, this, &SignEntryPane::refresh);
    refresh();
}

SignEntryPane::~SignEntryPane() {
    if (focusedValues_) {
        if (focusedValues_->browsingRouter() == &router_)
            focusedValues_->setBrowsingRouter(nullptr);
        if (transport_ && focusedValues_->studyTransport() == transport_)
            focusedValues_->setStudyTransport(nullptr);
    }
}

void SignEntryPane::refresh() {
    const SignHistory& history = router_.mac().history();
    back_->setEnabled(history.canGoBack());
    forward_->setEnabled(history.canGoForward());
    if (focusedValues_)
        focusedValues_->setStudyTransport(history.current ? transport_ : nullptr);
    if (history.current == shown_)
        return;
    shown_ = history.current;
    if (page_) {
        layout()->removeWidget(page_);
        delete page_;
        page_ = nullptr;
    }
    // A fresh page for every sign: it loads the sign and records the visit again.
    if (shown_ && makePage_)
        page_ = makePage_(*shown_, this);
    if (page_)
        layout()->addWidget(page_);
    empty_->setVisible(!page_);
}

void SignEntryPane::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier &&
        transportKeyPress(event->key(), transport_, shown_.has_value())) {
        event->accept();
        return;
    }
    Page::keyPressEvent(event);
}

}  // namespace korvala::ui
