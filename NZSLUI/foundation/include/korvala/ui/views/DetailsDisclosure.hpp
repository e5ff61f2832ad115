#pragma once
// The technical detail behind an error's sentence, closed until the learner asks for it: a
// "Details" button that opens and closes a selectable text (so it can be copied into a report).
// With no detail the whole disclosure is hidden.
#include <QString>
#include <QWidget>

class QTextEdit;
class QToolButton;

namespace korvala::ui {

class DetailsDisclosure : public QWidget {
    Q_OBJECT
  public:
    explicit DetailsDisclosure(QWidget* parent = nullptr);

    /// Shows `details` behind a closed disclosure; empty hides it.
    void setDetails(const QString& details);
    const QString& details() const noexcept { return details_; }
    bool isOpen() const;
    void setOpen(bool open);

    QToolButton* button() const noexcept { return button_; }
    QTextEdit* text() const noexcept { return text_; }

  private:
    QString details_;
    QToolButton* button_ = nullptr;
    QTextEdit* text_ = nullptr;
};

}  // namespace korvala::ui
