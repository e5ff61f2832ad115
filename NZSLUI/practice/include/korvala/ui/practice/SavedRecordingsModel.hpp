#pragma once
// What the saved recordings screen shows: the kept recordings, newest first, the space they
// take, and the dictionary's translation of each one's sentence, looked up one sentence at a
// time on the dictionary's worker and kept for the model's life once found. Deleting removes
// recordings only: a file in the folder that is not a kept recording is never touched.
// QtCore only; main thread only.
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvala/data/SignExample.hpp"
#include "korvala/media/SavedRecordings.hpp"
#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/text/Texts.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"

namespace korvala::ui {

/// The day a recording was made: day, abbreviated month and year in the locale ("5 Mar 2026"),
/// on the clock of `timeZone` (empty: the learner's own).
QString recordingDateText(std::chrono::system_clock::time_point recorded,
                          const std::string& locale = learnerLocale(),
                          const std::string& timeZone = {});

/// "3.2 MB on this device. They are never sent anywhere."
QString recordingsFooterText(std::int64_t bytes, const std::string& locale = learnerLocale());

class SavedRecordingsModel : public QObject {
    Q_OBJECT
  public:
    using Item = media::SavedRecordings::Item;

    struct Services {
        /// The kept recordings; none when the group container is unavailable. Empty: the
        /// "Recordings" folder of the application group.
        std::function<std::optional<media::SavedRecordings>()> openStore;
        DictionaryHandle* dictionary = nullptr;  ///< none: no translations
        Executor* mainThread = nullptr;
        Worker* dictionaryWorker = nullptr;
    };

    explicit SavedRecordingsModel(Services services, QObject* parent = nullptr);

    const std::vector<Item>& items() const noexcept { return items_; }
    std::int64_t bytes() const noexcept { return bytes_; }
    /// The dictionary's translation of a recording's sentence, once found.
    std::optional<std::string> sentence(const Item& item) const;
    /// Translations are still being looked up.
    bool isLookingUp() const;

    /// Reads the folder again and looks up the translations still missing.
    void load();
    /// Deletes the given recordings, then reads the folder again.
    void remove(const std::vector<Item>& items);
    /// Deletes every kept recording (and the folder, once nothing else is left in it), then
    /// reads the folder again.
    void removeAll();

  signals:
    void changed();

  private:
    void read(const media::SavedRecordings& store);
    void lookUp(std::vector<Item> pending, std::size_t next);

    Services services_;
    BackgroundTasks lookups_;
    std::vector<Item> items_;
    std::int64_t bytes_ = 0;
    std::unordered_map<data::SignExample::ID, std::string> sentences_;
};

}  // namespace korvala::ui
