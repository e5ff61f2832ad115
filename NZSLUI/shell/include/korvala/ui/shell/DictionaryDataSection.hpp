#pragma once
// The section that shows the installed dictionary release and checks for a newer one: the
// version row, the check button (a spinner and the phase's text while a check runs) and the
// status row. It draws what its model reads from the updater, so copies stay in step.
#include <QWidget>

#include "korvala/ui/shell/DictionaryDataModel.hpp"

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvala::ui {
class DetailsDisclosure;
}

namespace korvala::ui {

class DictionaryDataSection : public QWidget {
    Q_OBJECT
  public:
    /// `updater` must outlive the section.
    explicit DictionaryDataSection(DictionaryUpdater& updater, QWidget* parent = nullptr);

    DictionaryDataModel& model() noexcept { return model_; }
    QLabel* versionValue() const noexcept { return version_; }
    QPushButton* checkButton() const noexcept { return button_; }
    QProgressBar* spinner() const noexcept { return spinner_; }
    QLabel* statusIcon() const noexcept { return statusIcon_; }
    QLabel* statusText() const noexcept { return statusText_; }
    DetailsDisclosure* statusDetails() const noexcept { return details_; }

  private:
    void refresh();

    DictionaryDataModel model_;
    QLabel* version_;
    QPushButton* button_;
    QProgressBar* spinner_;
    QWidget* statusRow_;
    QLabel* statusIcon_;
    QLabel* statusText_;
    DetailsDisclosure* details_;
};

}  // namespace korvala::ui
