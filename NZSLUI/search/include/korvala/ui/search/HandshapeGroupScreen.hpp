#pragma once
// The handshapes of one group as diagram tiles; each opens its handshape's signs.
#include <vector>

#include "korvala/ui/search/BrowseScreen.hpp"
#include "korvala/ui/search/FilterPickers.hpp"
#include "korvala/ui/search/HandshapeGroupModel.hpp"

namespace korvala::ui {

class HandshapeGroupScreen : public BrowseScreen {
    Q_OBJECT
  public:
    HandshapeGroupScreen(SearchEnvironment environment, std::string group,
                         QWidget* parent = nullptr);
    HandshapeGroupModel& model() noexcept { return model_; }
    const std::vector<PickerTile*>& tiles() const noexcept { return tiles_; }

  protected:
    void load(std::shared_ptr<DictionaryBrowsing> dictionary) override;
    void refresh() override;

  private:
    HandshapeGroupModel model_;
    QWidget* grid_;
    std::vector<PickerTile*> tiles_;
};

}  // namespace korvala::ui
