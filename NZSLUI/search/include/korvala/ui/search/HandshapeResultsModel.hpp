#pragma once
// The signs made with one handshape, with chips for the places they are made. The screen loads
// once; a failed sign query is shown as a failure (not as "0 signs") and read again the next
// time the screen appears.
#include <optional>
#include <string>
#include <vector>

#include "korvala/ui/search/BrowseLoad.hpp"
#include "korvala/ui/search/FilterChoices.hpp"

namespace korvala::ui {

class HandshapeResultsModel : public BrowseLoad {
    Q_OBJECT
  public:
    HandshapeResultsModel(std::string handshape, Executor& mainThread, Worker& dictionaryWorker,
                          QObject* parent = nullptr);

    /// The load step: reads the handshape's signs and the locations unless already loaded.
    void load(std::shared_ptr<DictionaryBrowsing> dictionary);

    const std::string& handshape() const noexcept { return handshape_; }
    const std::vector<data::SignSummary>& allSigns() const noexcept { return allSigns_; }
    const std::optional<std::string>& selectedLocation() const noexcept { return selected_; }
    /// The signs at the selected location, or all of them.
    std::vector<data::SignSummary> shownSigns() const;
    /// The chips: locations of `allSigns`, most signs first.
    std::vector<LocationChoice> locationChoices() const;
    /// Selects the chip's location, or clears the selection when it is the selected one.
    void toggle(const std::string& locationCode);
    /// "Handshape <code>".
    QString title() const;
    /// The section header: the number of shown signs.
    QString header() const;

  private:
    std::string handshape_;
    std::vector<data::SignSummary> allSigns_;
    std::vector<data::SignLocation> locations_;
    std::optional<std::string> selected_;
};

}  // namespace korvala::ui
