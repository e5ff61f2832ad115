#pragma once
// The About screen of a window: the disclaimer, more ways to use Korvala, the dictionary data
// section, the dataset's credit and licence, and the notice for the diagrams. "Done" closes it.
#include <QDialog>
#include <QString>
#include <span>
#include <string_view>

#include "korvala/ui/app/DictionaryUpdater.hpp"
#include "korvala/ui/navigation/Router.hpp"

class QPushButton;

namespace korvala::ui {

class DictionaryDataSection;

/// One row of "More ways to use Korvala".
struct FeatureRow {
    QString title;
    QString detail;
    std::string_view symbol;
};

/// The rows that hold on this desktop, in order, localised.
std::vector<FeatureRow> aboutFeatureRows();

class AboutScreen : public QDialog {
    Q_OBJECT
  public:
    /// `updater` must outlive the screen.
    explicit AboutScreen(DictionaryUpdater& updater, QWidget* parent = nullptr);

    QPushButton* doneButton() const noexcept { return done_; }
    DictionaryDataSection* dictionaryData() const noexcept { return section_; }

  private:
    QPushButton* done_;
    DictionaryDataSection* section_;
};

/// Presents a window's About screen exactly while its router's flag is up: raising the flag
/// opens a new screen over `window` (window-modal); closing the screen lowers the flag, and
/// lowering the flag closes the screen. The router, updater and window must outlive the binding
/// (it belongs to `window`).
void bindAboutSheet(Router& router, DictionaryUpdater& updater, QWidget* window);

}  // namespace korvala::ui
