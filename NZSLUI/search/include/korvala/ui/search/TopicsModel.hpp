#pragma once
// Every topic with its number of signs. While no load has finished the screen shows the
// dictionary's loading view; afterwards an empty or failed load shows its own state (and is
// read again when the screen appears again) instead of loading for ever.
#include <vector>

#include "korvala/ui/search/BrowseLoad.hpp"

namespace korvala::ui {

class TopicsModel : public BrowseLoad {
    Q_OBJECT
  public:
    TopicsModel(Executor& mainThread, Worker& dictionaryWorker, QObject* parent = nullptr);

    void load(std::shared_ptr<DictionaryBrowsing> dictionary);

    const std::vector<data::Topic>& topics() const noexcept { return topics_; }

  private:
    std::vector<data::Topic> topics_;
};

}  // namespace korvala::ui
