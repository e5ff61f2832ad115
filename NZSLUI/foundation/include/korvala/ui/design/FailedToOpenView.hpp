#pragma once
// Says that the dictionary could not be opened, with the error's message (shown verbatim).
#include <QString>
#include <QWidget>

class QLabel;

namespace korvala::ui {

class FailedToOpenView : public QWidget {
    Q_OBJECT
  public:
    explicit FailedToOpenView(QString message, QWidget* parent = nullptr);

    const QString& message() const noexcept { return message_; }
    QLabel* titleLabel() const noexcept { return title_; }
    QLabel* descriptionLabel() const noexcept { return description_; }

  private:
    QString message_;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
};

/// Draws nothing and takes no space on this platform.
class PlatformEditButton : public QWidget {
    Q_OBJECT
  public:
    explicit PlatformEditButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 0}; }
};

}  // namespace korvala::ui
