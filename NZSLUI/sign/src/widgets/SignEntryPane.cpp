#include "korvala/ui/sign/widgets/SignEntryPane.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <utility>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/focus/FocusedValues.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/playback/PlaybackTransport.hpp"
#include "korvala/ui/sign/widgets/MacSignEntry.hpp"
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

namespace {

// Views that want the transport's keys for themselves: a text field types a blank and moves its
// cursor, a slider or a list moves its value, a button clicks on Space.
bool keepsKey(const QWidget& widget, int key) {
    if (const auto* line = qobject_cast<const QLineEdit*>(&widget))
        return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(&widget))
        return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&widget))
        return !plain->isReadOnly();
    if (qobject_cast<const QAbstractSpinBox*>(&widget) ||
        qobject_cast<const QAbstractSlider*>(&widget) || qobject_cast<const QComboBox*>(&widget) ||
        qobject_cast<const QAbstractItemView*>(&widget))
        return true;
    // A set of one-of buttons (the speed choice) moves its choice with the arrows.
    if (isInOneOfChoice(widget))
        return true;
    return key == Qt::Key_Space && qobject_cast<const QAbstractButton*>(&widget) != nullptr;
}

}  // namespace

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
    // Greyed with the Go menu's items whenever there is no sign to go back or forward to.
    followsPalette(*this, [this] {
        back_->setIcon(controlSymbolIcon("chevron.backward", palette()));
        forward_->setIcon(controlSymbolIcon("chevron.forward", palette()));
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
    // Key presses reach the focused view first; the pane looks at them on their way there.
    qApp->installEventFilter(this);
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
    SignPage* old = std::exchange(page_, nullptr);
    const QWidget* focused = QApplication::focusWidget();
    // A control of the old page had the keyboard (a word chip that opened this sign).
    const bool keyboardInPage = old && focused && old->isAncestorOf(focused);
    if (old)
        layout()->removeWidget(old);
    // A fresh page for every sign: it loads the sign and records the visit again.
    if (shown_ && makePage_)
        page_ = makePage_(*shown_, this);
    if (page_)
        layout()->addWidget(page_);
    empty_->setVisible(!page_);
    // The keyboard goes straight on to the pane that shows the new sign, before the old page
    // goes: Qt would drop it with the old page, and nothing would hold it. The pane keeps it
    // while the sign loads and after: Space plays, the arrows step, Up and Down scroll the page.
    if (keyboardInPage)
        setFocus(Qt::OtherFocusReason);
    delete old;
}

bool SignEntryPane::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || watched == this || !watched->isWidgetType())
        return Page::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    if (!isAncestorOf(widget))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() != Qt::NoModifier || keepsKey(*widget, key->key()))
        return false;
    if (!transportKeyPress(key->key(), transport_, shown_.has_value()))
        return false;
    key->accept();
    return true;
}

void SignEntryPane::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier &&
        transportKeyPress(event->key(), transport_, shown_.has_value())) {
        event->accept();
        return;
    }
    // The keys that move through a page scroll the sign's page while the pane has the keyboard.
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (event->modifiers() == Qt::NoModifier && page_ && page_->entry()) {
                QCoreApplication::sendEvent(page_->entry(), event);
                return;
            }
            break;
        default:
            break;
    }
    Page::keyPressEvent(event);
}

}  // namespace korvala::ui
