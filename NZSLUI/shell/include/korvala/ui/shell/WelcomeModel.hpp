#pragma once
// What the welcome page shows: the sign of the day read from the cached daily plan (never the
// network), the fixed fallback sign when there is no usable plan, and the waving hand when no
// sign can be read at all; the plan's caption; the sign's own clip. A load runs on the
// dictionary worker and commits the sign, the caption and the clip together, and only while it
// is the newest load, so a load started by a new plan and one started by the dictionary never
// mix their fields. Main thread only, apart from the reads.
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvala/daily/SignOfTheDayPlan.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/data/Sign.hpp"
#include "korvala/data/SignVideo.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"

namespace korvala::ui {

class AppNotifications;
class DictionaryHandle;

/// What one load reads. Each call blocks; a read that fails throws.
class WelcomeSources {
  public:
    virtual ~WelcomeSources() = default;
    /// Today's plan from the cached feed; none when there is no container, feed or entry.
    virtual std::optional<daily::SignOfTheDayPlan> cachedPlan() = 0;
    virtual std::optional<data::Sign> sign(std::int64_t id) = 0;
    virtual std::vector<data::SignVideo> videos(std::int64_t signID) = 0;
};

/// The sources of the application: the plan store of the application group, the daily service
/// over its cached feed (no session, so it cannot reach the network), and the store itself.
std::unique_ptr<WelcomeSources> cachedDailySources(
    std::shared_ptr<data::DictionaryStore> store,
    std::function<std::chrono::sys_seconds()> now = {});

/// The result of one load.
struct WelcomeContent {
    std::optional<data::Sign> greeting;
    std::optional<std::string> caption;
    std::optional<std::string> clip;  ///< URL of the greeting's main video

    friend bool operator==(const WelcomeContent&, const WelcomeContent&) = default;
};

/// One load: the plan's sign with its caption, else the fallback sign without one; then the
/// first video of kind main of that sign. Never throws.
WelcomeContent loadWelcome(WelcomeSources& sources);

class WelcomeModel : public QObject {
    Q_OBJECT
  public:
    /// The sign shown when there is no usable plan.
    static constexpr std::int64_t fallbackSignID = 6351;
    /// From this text scale on (the desktop font over its usual size) the text size counts as
    /// an accessibility size, and the page shows the illustration in place of the clip.
    static constexpr double accessibilityTextScale = 1.6;

    enum class Layout { hero, illustrated };

    struct Services {
        /// The reads of a load over a store; empty: `cachedDailySources`.
        std::function<std::unique_ptr<WelcomeSources>(std::shared_ptr<data::DictionaryStore>)>
            sources;
        /// Starts the background keying of the clip before any player exists; may be empty.
        std::function<void(const std::string& url)> prepareClip;
    };

    /// Follows `dictionary` (loading while no sign is shown) and, when given, the notification
    /// of a newly planned sign (loading again each time). Both, and the threads, must outlive
    /// the model.
    WelcomeModel(Services services, DictionaryHandle& dictionary, AppNotifications* notifications,
                 Executor& mainThread, Worker& dictionaryWorker, QObject* parent = nullptr);

    const std::optional<data::Sign>& greeting() const noexcept { return content_.greeting; }
    const std::optional<std::string>& caption() const noexcept { return content_.caption; }
    const std::optional<std::string>& clip() const noexcept { return content_.clip; }
    /// Loads started and not yet committed or superseded.
    bool isLoading() const;

    /// Whether the text size is an accessibility size (false at first).
    bool usesAccessibilityTextSize() const noexcept { return accessibilityTextSize_; }
    void setUsesAccessibilityTextSize(bool uses);
    static bool isAccessibilityTextScale(double scale) noexcept {
        return scale >= accessibilityTextScale;
    }

    /// The hero layout while a sign with a clip is shown at a normal text size.
    Layout layout() const noexcept;
    /// The Māori gloss, when the sign has one that differs from the gloss once both are
    /// normalised (case, surrounding space and macrons aside).
    std::optional<QString> shownMaoriGloss() const;

    /// "Sign of the Day", the hero layout's badge.
    static QString badgeText();
    /// The illustrated layout's line under the gloss: the caption, else "Today’s sign".
    QString illustratedSubtitle() const;

    /// Loads with the dictionary's current store; nothing happens without one. The clip is
    /// cleared at once, the rest is replaced when the load commits.
    void load();

  signals:
    /// The sign, caption, clip or text size changed.
    void changed();

  private:
    void commit(WelcomeContent content);

    Services services_;
    DictionaryHandle& dictionary_;
    BackgroundTasks tasks_;
    WelcomeContent content_;
    bool accessibilityTextSize_ = false;
};

}  // namespace korvala::ui
