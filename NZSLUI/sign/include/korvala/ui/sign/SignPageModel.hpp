#pragma once
// What the sign page knows about its one sign: it reads the sign, then its examples, then its
// signer clips from the dictionary, one read after the other on the dictionary's worker, and
// records the visit once the sign is there. Each result is applied as soon as it arrives, so the
// entry shows before its examples and clips. A failed sign read is an error the learner can
// retry, never taken for a missing sign. When the dictionary handle brings a new store the page
// reads again from it, once; the visit is recorded only once for the page's life. While loaded
// the page's sign is published to the window's menus, with whether it is saved kept current by
// a live query. Main thread only.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/data/Sign.hpp"
#include "korvala/data/SignExample.hpp"
#include "korvala/data/SignVideo.hpp"
#include "korvala/ui/focus/FocusedSign.hpp"
#include "korvala/ui/live/LiveQuery.hpp"
#include "korvala/ui/text/ErrorText.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"

namespace korvala::userdata {
class UserDataStore;
}

namespace korvala::ui {

class DictionaryHandle;
class FocusedValues;
class WindowContext;

/// The three dictionary reads of a page; each may throw. The defaults call the store.
struct SignPageReads {
    std::function<std::optional<data::Sign>(data::DictionaryStore&, std::int64_t)> sign =
        [](data::DictionaryStore& store, std::int64_t id) { return store.sign(id); };
    std::function<std::vector<data::SignExample>(data::DictionaryStore&, std::int64_t)> examples =
        [](data::DictionaryStore& store, std::int64_t id) { return store.examples(id); };
    std::function<std::vector<data::SignVideo>(data::DictionaryStore&, std::int64_t)> videos =
        [](data::DictionaryStore& store, std::int64_t id) { return store.videos(id); };
};

/// What a page needs from the application and its window.
struct SignPageServices {
    DictionaryHandle& dictionary;
    Executor& mainThread;
    Worker& dictionaryWorker;
    /// Where the visit is recorded; null when there is no user-data store.
    userdata::UserDataStore* userData = nullptr;
    /// What the saved-sign query reads (the user-data store or the empty container); may be null.
    userdata::UserDataStore* queryContainer = nullptr;
    /// Where the focused sign is published; null publishes nothing.
    FocusedValues* focusedValues = nullptr;
    SignPageReads reads = {};

    static SignPageServices of(WindowContext& window);
};

/// The web activity of a loaded sign: kept as a value for the shell, advertised nowhere on this
/// desktop.
struct SignActivity {
    static constexpr const char* type = "nz.korvala.sign";
    static constexpr const char* signIDKey = "signID";
    std::string title;
    std::int64_t signID = 0;
    std::string webPageURL;
    bool eligibleForHandoff = true;
    bool eligibleForSearch = false;
    friend bool operator==(const SignActivity&, const SignActivity&) = default;
};

/// The URLs of the main videos among `videos`, in the order given.
std::vector<std::string> mainClipURLs(const std::vector<data::SignVideo>& videos);

class SignPageModel : public QObject {
    Q_OBJECT
  public:
    enum class State { loading, loaded, missing, failed };

    /// Starts reading at once when the handle has a store; otherwise waits for one.
    SignPageModel(std::int64_t signID, SignPageServices services, QObject* parent = nullptr);
    ~SignPageModel() override;

    std::int64_t signID() const noexcept { return signID_; }
    State state() const noexcept { return state_; }
    const std::optional<data::Sign>& sign() const noexcept { return sign_; }
    const std::vector<data::SignExample>& examples() const noexcept { return examples_; }
    const std::vector<std::string>& signerClips() const noexcept { return signerClips_; }
    /// While the state is `failed`: the sentence that says what went wrong and what to do, and
    /// the technical detail behind it (empty when the sentence is all there is).
    const QString& errorMessage() const noexcept { return error_.sentence; }
    const QString& errorDetails() const noexcept { return error_.details; }
    /// How many times the page has read its sign (each load counts once).
    int loads() const noexcept { return loads_; }

    /// Absent unless loaded; whether the sign is saved follows the live query.
    std::optional<FocusedSign> focusedSign() const;
    /// Absent unless loaded.
    std::optional<SignActivity> activity() const;
    /// The navigation title: the gloss, empty while there is none, and empty inside the browser.
    QString title(bool isInSignBrowser) const;

    /// From `failed`: back to loading and reads again. Ignored in every other state.
    void retry();

  signals:
    void stateChanged();
    /// The sign record was read (again).
    void signChanged();
    void examplesChanged();
    void signerClipsChanged();
    void focusedSignChanged();

  private:
    void load();
    /// Records the visit once, when the page has shown its sign and there is a store.
    void recordVisit() noexcept;
    void setState(State state);
    void publish();

    std::int64_t signID_;
    SignPageServices services_;
    BackgroundTasks tasks_;
    State state_ = State::loading;
    std::optional<data::Sign> sign_;
    std::vector<data::SignExample> examples_;
    std::vector<std::string> signerClips_;
    ErrorText error_;
    int loads_ = 0;
    bool recorded_ = false;
    std::shared_ptr<data::DictionaryStore> loadedFrom_;
    std::unique_ptr<LiveQuery<bool>> saved_;
    std::optional<FocusedSign> published_;
};

}  // namespace korvala::ui
