#pragma once
// The signs of one topic, narrowed by the screen's own search field as the learner types.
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
    const std::vector<data::SignSummary>& signs() const noexcept { return signs_; }
    /// The signs whose normalised gloss, or else minor gloss, holds the normalised filter. An
    /// empty filter, or one of white space only, keeps every sign.
    static std::vector<data::SignSummary> narrowed(const std::vector<data::SignSummary>& signs,
                                                   const std::string& filter);
    /// `narrowed` over the loaded signs, whose texts were normalised when they loaded: a
    /// keystroke compares texts and normalises only the filter.
    std::vector<data::SignSummary> shownSigns(const std::string& filter) const;

    /// A sign's texts as the filter compares them.
    struct Keys {
        std::string gloss;
        std::string minorGloss;
    };

  private:
    std::string topic_;
    std::vector<data::SignSummary> signs_;
    std::vector<Keys> keys_;
};

}  // namespace korvala::ui
