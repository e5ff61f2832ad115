#pragma once
// The handshapes of one group. A group that found none (unknown, or the query failed) is
// read again each time the screen appears and meanwhile shows an empty state.
#include <string>
#include <vector>

#include "korvala/ui/search/BrowseLoad.hpp"

namespace korvala::ui {

class HandshapeGroupModel : public BrowseLoad {
    Q_OBJECT
  public:
    HandshapeGroupModel(std::string group, Executor& mainThread, Worker& dictionaryWorker,
                        QObject* parent = nullptr);

    void load(std::shared_ptr<DictionaryBrowsing> dictionary);

    const std::string& group() const noexcept { return group_; }
    const std::vector<data::Handshape>& handshapes() const noexcept { return handshapes_; }
    /// "Group <g>".
    QString title() const;

  private:
    std::string group_;
    std::vector<data::Handshape> handshapes_;
};

}  // namespace korvala::ui
