#pragma once
// The text the Edit menu's Cut, Copy, Paste and Select All act on: the line edit or text box
// that has the keyboard in the active window. Walking the menu bar by keys (Alt+E) takes the
// keyboard for a while, so a text the keyboard left for a menu stays the one the commands act
// on, and keeps its selection meanwhile. Main thread only.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <optional>
#include <vector>

#include "korvala/ui/commands/CommandStates.hpp"

class QWidget;

namespace korvala::ui {

class FocusedText : public QObject {
    Q_OBJECT
  public:
    explicit FocusedText(QObject* parent = nullptr);
    ~FocusedText() override;

    /// The line edit, text box or plain text box the commands act on; null when there is none
    /// in the active window.
    QWidget* target() const;
    /// What the commands read of it; nothing when there is no such text.
    std::optional<CommandInputs::Text> state() const;
    /// Cuts, copies, pastes or selects all in it; any other command, or no text, does nothing.
    void perform(Command command) const;
    /// Says `changed`, for what no signal reports (a text made read-only).
    void recheck();

  signals:
    /// The text, its selection or content, the active window or the clipboard changed.
    void changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow(QWidget* now);

    /// The widget that has the keyboard for the text: the text, or the box it is the field of.
    QPointer<QWidget> holder_;
    QPointer<QWidget> target_;
    std::vector<QMetaObject::Connection> watching_;
};

}  // namespace korvala::ui
