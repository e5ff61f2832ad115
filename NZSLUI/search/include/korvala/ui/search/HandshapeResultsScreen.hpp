#pragma once
// Every sign made with one handshape, with chips for where they are made ("Where is it
// made?") that narrow the list to one place.
#include <QLabel>
#include <QScrollArea>
#include <vector>

#include "korvala/ui/search/BrowseScreen.hpp"
#include "korvala/ui/search/FilterPickers.hpp"
#include "korvala/ui/search/HandshapeResultsModel.hpp"
#include "korvala/ui/search/SignResultsList.hpp"

namespace korvala::ui {

class HandshapeResultsScreen : public BrowseScreen {
    Q_OBJECT
  public:
    HandshapeResultsScreen(SearchEnvironment environment, std::string handshape,
                           QWidget* parent = nullptr);
    HandshapeResultsModel& model() noexcept { return model_; }
    const std::vector<PickerTile*>& chips() const noexcept { return chips_; }
    QLabel* header() const noexcept { return header_; }
    SignResultsList* list() const noexcept { return list_; }
    QWidget* chipSection() const noexcept { return chipSection_; }

  protected:
    void load(std::shared_ptr<DictionaryBrowsing> dictionary) override;
    void refresh() override;

  private:
    HandshapeResultsModel model_;
    QWidget* content_;
    QWidget* chipSection_;
    QScrollArea* chipScroller_;
    std::vector<PickerTile*> chips_;
    QLabel* header_;
    SignResultsList* list_;
};

}  // namespace korvala::ui
