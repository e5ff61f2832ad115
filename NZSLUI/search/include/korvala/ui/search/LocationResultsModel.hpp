#pragma once
// The signs made at one location, titled with the location's name once known. A load that
// found no signs (or failed) is made again each time the screen appears.
#include <optional>
#include <string>
#include <vector>

#include "korvala/ui/search/BrowseLoad.hpp"

namespace korvala::ui {

class LocationResultsModel : public BrowseLoad {
    Q_OBJECT
  public:
    LocationResultsModel(std::string locationCode, Executor& mainThread, Worker& dictionaryWorker,
                         QObject* parent = nullptr);

    void load(std::shared_ptr<DictionaryBrowsing> dictionary);

    const std::string& locationCode() const noexcept { return code_; }
    const std::vector<data::SignSummary>& signs() const noexcept { return signs_; }
    const std::optional<std::string>& name() const noexcept { return name_; }
    /// The name once known, else the bare code.
    QString title() const;

  private:
    std::string code_;
    std::vector<data::SignSummary> signs_;
    std::optional<std::string> name_;
};

}  // namespace korvala::ui
