#pragma once
// The about panel of the Help menu: the application's name, icon and version, and under them
// the credits (a disclaimer and the dataset's full credit) in small secondary text.
#include <QDialog>

class QLabel;

namespace korvala::ui {

class AboutPanel : public QDialog {
    Q_OBJECT
  public:
    /// `version` defaults to the application's version.
    explicit AboutPanel(QWidget* parent = nullptr, QString version = {});

    QLabel* creditsLabel() const noexcept { return credits_; }
    QLabel* versionLabel() const noexcept { return version_; }
    QLabel* iconLabel() const noexcept { return icon_; }

  private:
    QLabel* icon_;
    QLabel* credits_;
    QLabel* version_;
};

}  // namespace korvala::ui
