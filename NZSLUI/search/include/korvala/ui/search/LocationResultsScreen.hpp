#pragma once
// Every sign made at one location, titled with the location's name once it is known.
#include "korvala/ui/search/BrowseScreen.hpp"
#include "korvala/ui/search/LocationResultsModel.hpp"
#include "korvala/ui/search/SignResultsList.hpp"

namespace korvala::ui {

class LocationResultsScreen : public BrowseScreen {
    Q_OBJECT
  public:
    LocationResultsScreen(SearchEnvironment environment, std::string locationCode,
                          QWidget* parent = nullptr);
    LocationResultsModel& model() noexcept { return model_; }
    SignResultsList* list() const noexcept { return list_; }

  protected:
    void load(std::shared_ptr<DictionaryBrowsing> dictionary) override;
    void refresh() override;

  private:
    LocationResultsModel model_;
    SignResultsList* list_;
};

}  // namespace korvala::ui
