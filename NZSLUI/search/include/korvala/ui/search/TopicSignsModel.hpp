#pragma once
// The signs of one topic, narrowed by the screen's own search field as the learner types.
#include <memory>
#include <string>
#include <vector>

#include "korvala/ui/search/BrowseLoad.hpp"

namespace korvala::ui {

class TopicSignsModel : public BrowseLoad {
    Q_OBJECT
  public:
    TopicSignsModel(std::string topic, Executor& mainThread, Worker& dictionaryWorker,
                    QObject* parent = nullptr);

    void load(std::shared_ptr<DictionaryBrowsing> dictionary);

    const std::string& topic() const noexcept { return topic_; }
    const std::vector<data::SignSummary>& signs() const noexcept { return *signs_; }
    /// The loaded signs, shared with the list that shows them.
    const std::shared_ptr<const std::vector<data::SignSummary>>& sharedSigns() const noexcept {
        return signs_;
    }
    /// The signs whose normalised gloss, or else minor gloss, holds the normalised filter. An
    /// empty filter, or one of white space only, keeps every sign.
    static std::vector<data::SignSummary> narrowed(const std::vector<data::SignSummary>& signs,
                                                   const std::string& filter);
    /// `narrowed` over the loaded signs, as offsets into `signs()`. Their texts were normalised
    /// when they loaded, so a keystroke normalises only the filter and copies no sign.
    std::vector<std::size_t> shownRows(const std::string& filter) const;

    /// A sign's texts as the filter compares them.
    struct Keys {
        std::string gloss;
        std::string minorGloss;
    };

  private:
    std::string topic_;
    std::shared_ptr<const std::vector<data::SignSummary>> signs_ =
        std::make_shared<const std::vector<data::SignSummary>>();
    std::vector<Keys> keys_;
};

}  // namespace korvala::ui
