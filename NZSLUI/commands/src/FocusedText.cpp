#include "korvala/ui/commands/FocusedText.hpp"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

namespace korvala::ui {

namespace {

// The text a focused widget edits: itself, or the line edit of an editable combo box, which
// keeps the keyboard on the box. A text box that can be neither edited nor selected is a
// display, not a text the learner works in.
QWidget* textOf(QWidget* widget) {
    if (qobject_cast<QLineEdit*>(widget))
        return widget;
    if (auto* box = qobject_cast<QComboBox*>(widget))
        return box->isEditable() ? box->lineEdit() : nullptr;
    constexpr auto usable =
        Qt::TextEditable | Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse;
    if (auto* edit = qobject_cast<QTextEdit*>(widget))
        return edit->textInteractionFlags() & usable ? widget : nullptr;
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
        return edit->textInteractionFlags() & usable ? widget : nullptr;
    return nullptr;
}

bool belongsToAMenu(const QWidget& widget) {
    return qobject_cast<const QMenuBar*>(&widget) || qobject_cast<const QMenu*>(&widget) ||
           widget.window()->windowType() == Qt::Popup;
}

bool clipboardHasText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText() && !data->text().isEmpty();
}

template <class Edit>
CommandInputs::Text boxState(const Edit& edit) {
    CommandInputs::Text text;
    text.readOnly = edit.isReadOnly();
    text.hasSelection = edit.textCursor().hasSelection();
    text.isEmpty = edit.document()->isEmpty();
    text.clipboardFits = edit.canPaste();
    return text;
}

template <class Edit>
void act(Edit& edit, Command command) {
    switch (command) {
        case Command::cut:
            edit.cut();
            break;
        case Command::copy:
            edit.copy();
            break;
        case Command::paste:
            edit.paste();
            break;
        case Command::selectAll:
            edit.selectAll();
            break;
        default:
            break;
    }
}

}  // namespace

FocusedText::FocusedText(QObject* parent) : QObject(parent) {
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &FocusedText::changed);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &FocusedText::changed);
    follow(QApplication::focusWidget());
}

FocusedText::~FocusedText() {
    for (const auto& c : watching_)
        disconnect(c);
    if (holder_)
        holder_->removeEventFilter(this);
}

bool FocusedText::eventFilter(QObject* watched, QEvent* event) {
    // A line edit drops its selection when the keyboard leaves it for anything but a pop-up, and
    // the menu bar takes the keyboard as Alt+E opens the Edit menu: the learner's selection would
    // be gone before Copy. Going to the menu bar is told to the text as going to a pop-up.
    if (watched == holder_ && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() == Qt::MenuBarFocusReason) {
        QFocusEvent toAMenu(QEvent::FocusOut, Qt::PopupFocusReason);
        QCoreApplication::sendEvent(watched, &toAMenu);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void FocusedText::follow(QWidget* now) {
    // Nothing has the keyboard while another program has it: the text waits for the learner to
    // come back. A menu has it only on the learner's way to a command.
    if (!now || belongsToAMenu(*now))
        return;
    QWidget* text = textOf(now);
    if (text == target_ && !watching_.empty())
        return;
    for (const auto& c : watching_)
        disconnect(c);
    watching_.clear();
    if (holder_)
        holder_->removeEventFilter(this);
    holder_ = text ? now : nullptr;
    if (holder_)
        holder_->installEventFilter(this);
    target_ = text;
    if (auto* line = qobject_cast<QLineEdit*>(text)) {
        watching_.push_back(
            connect(line, &QLineEdit::selectionChanged, this, &FocusedText::changed));
        watching_.push_back(connect(line, &QLineEdit::textChanged, this, &FocusedText::changed));
    } else if (auto* box = qobject_cast<QTextEdit*>(text)) {
        watching_.push_back(
            connect(box, &QTextEdit::selectionChanged, this, &FocusedText::changed));
        watching_.push_back(connect(box, &QTextEdit::textChanged, this, &FocusedText::changed));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(text)) {
        watching_.push_back(
            connect(plain, &QPlainTextEdit::selectionChanged, this, &FocusedText::changed));
        watching_.push_back(
            connect(plain, &QPlainTextEdit::textChanged, this, &FocusedText::changed));
    }
    if (text)
        watching_.push_back(connect(text, &QObject::destroyed, this, &FocusedText::changed));
    emit changed();
}

QWidget* FocusedText::target() const {
    // Only the window the learner works in: a text left behind in another window is not the one
    // its Edit menu means.
    QWidget* text = target_.data();
    if (!text || !text->isVisible() || !text->isEnabled() ||
        text->window() != QApplication::activeWindow())
        return nullptr;
    return text;
}

std::optional<CommandInputs::Text> FocusedText::state() const {
    QWidget* widget = target();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        CommandInputs::Text text;
        text.readOnly = line->isReadOnly();
        text.concealed = line->echoMode() != QLineEdit::Normal;
        text.hasSelection = line->hasSelectedText();
        text.isEmpty = line->text().isEmpty();
        text.clipboardFits = !text.readOnly && clipboardHasText();
        return text;
    }
    if (auto* box = qobject_cast<QTextEdit*>(widget))
        return boxState(*box);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        return boxState(*plain);
    return std::nullopt;
}

void FocusedText::perform(Command command) const {
    QWidget* widget = target();
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        act(*line, command);
    else if (auto* box = qobject_cast<QTextEdit*>(widget))
        act(*box, command);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        act(*plain, command);
}

void FocusedText::recheck() {
    emit changed();
}

}  // namespace korvala::ui
