/*
 * Chooses the sign that greets the user, with its caption and clip, and holds the result for a
 * view to draw. A load takes the current dictionary, builds sources over it, and has loadWelcome()
 * gather the content as a task; commit() then stores the result and emits changed(). Failures
 * while reading the plan, the sign or the videos leave parts of the content empty instead of
 * reaching the caller. Construction starts no load: the first comes from a call to load() or from
 * one of the connected signals.
 */
#include "korvala/ui/shell/WelcomeModel.hpp"

#include <exception>

#include "korvala/daily/DailyService.hpp"
#include "korvala/daily/PlanStore.hpp"
#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/live/AppNotifications.hpp"

namespace korvala::ui {

namespace {

// load() and isLoading() must use the same key, or the loading state would not match the running
// task.
constexpr const char* loadKey = "welcome";

class CachedDailySources final : public WelcomeSources {
  public:
    CachedDailySources(std::shared_ptr<data::DictionaryStore> store,
                       std::function<std::chrono::sys_seconds()> now)
        : store_(std::move(store)), now_(std::move(now)) {}

    // Only a failure to open the plan store is turned into "no plan" here; anything thrown further
    // down passes to the caller, and loadWelcome() treats it the same way. The clock is read on
    // each call, so the plan is chosen for the moment of the load.
    std::optional<daily::SignOfTheDayPlan> cachedPlan() override {
        std::optional<daily::PlanStore> plans;
        try {
            plans = daily::PlanStore::shared(data::DatabaseLocation::appGroupIdentifier);
        } catch (const std::exception&) {
            return std::nullopt;  // no application-group container: no plan
        }
        // No session: the service reads the stored feed and cannot make a request.
        const daily::DailyService service(*plans, daily::DailyService::defaultFeedURL(), nullptr);
        return service.cachedPlan(now_(), *store_);
    }
    std::optional<data::Sign> sign(std::int64_t id) override { return store_->sign(id); }
    std::vector<data::SignVideo> videos(std::int64_t signID) override {
        return store_->videos(signID);
    }

  private:
    std::shared_ptr<data::DictionaryStore> store_;
    std::function<std::chrono::sys_seconds()> now_;
};

// Drops the fraction of a second: 12:00:05.9 becomes 12:00:05.
std::chrono::sys_seconds systemNow() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

}  // namespace

std::unique_ptr<WelcomeSources> cachedDailySources(std::shared_ptr<data::DictionaryStore> store,
                                                   std::function<std::chrono::sys_seconds()> now) {
    // An empty clock would throw when called, so the system clock takes its place.
    return std::make_unique<CachedDailySources>(std::move(store), now ? std::move(now) : systemNow);
}

// Each step has its own try, so a failure costs only that step. With a plan for sign 7 that the
// dictionary lacks, the result is the fallback sign without a caption; if that is missing too, the
// content comes back empty.
WelcomeContent loadWelcome(WelcomeSources& sources) {
    WelcomeContent content;
    std::optional<daily::SignOfTheDayPlan> plan;
    try {
        plan = sources.cachedPlan();
    } catch (const std::exception&) {
    }
    if (plan) {
        try {
            content.greeting = sources.sign(plan->signID);
        } catch (const std::exception&) {
        }
        if (content.greeting)
            content.caption = plan->reason.caption();
    }
    if (!content.greeting) {
        // The plan's caption belongs to the plan's sign: the fallback sign never carries it.
        try {
            content.greeting = sources.sign(WelcomeModel::fallbackSignID);
        } catch (const std::exception&) {
        }
    }
    if (!content.greeting)
        return content;
    try {
        for (const auto& video : sources.videos(content.greeting->id)) {
            // The first main video wins; a sign with none keeps its greeting and has no clip.
            if (video.kind.which() == data::SignVideo::Kind::Case::main) {
                content.clip = video.url;
                break;
            }
        }
    } catch (const std::exception&) {
        // No clip from this load: the illustration stands in for it.
    }
    return content;
}

WelcomeModel::WelcomeModel(Services services, DictionaryHandle& dictionary,
                           AppNotifications* notifications, Executor& mainThread,
                           Worker& dictionaryWorker, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      dictionary_(dictionary),
      tasks_(mainThread, dictionaryWorker) {
    if (!services_.sources)
        services_.sources = [](std::shared_ptr<data::DictionaryStore> store) {
            return cachedDailySources(std::move(store));
        };
    // While no sign is shown, every dictionary that arrives is a chance to show one; once a
    // sign stands, only a newly planned sign loads again.
    connect(&dictionary_, &DictionaryHandle::changed, this, [this] {
        if (!content_.greeting)
            load();
    });
    if (notifications)
        connect(notifications, &AppNotifications::signOfTheDayPlanned, this, &WelcomeModel::load);
}

bool WelcomeModel::isLoading() const {
    return tasks_.isRunning(loadKey);
}

void WelcomeModel::setUsesAccessibilityTextSize(bool uses) {
    if (uses == accessibilityTextSize_)
        return;
    accessibilityTextSize_ = uses;
    emit changed();
}

// The hero needs a sign, a clip and a normal text size together, so clearing the clip in load()
// falls back to the illustrated layout until a new one is committed.
WelcomeModel::Layout WelcomeModel::layout() const noexcept {
    return content_.greeting && content_.clip && !accessibilityTextSize_ ? Layout::hero
                                                                         : Layout::illustrated;
}

// Gives nothing when both glosses normalise to the same string, so the same word is not shown
// twice. Normalising serves the comparison alone; the text returned is the stored one.
std::optional<QString> WelcomeModel::shownMaoriGloss() const {
    if (!content_.greeting || !content_.greeting->maoriGloss)
        return std::nullopt;
    const auto& sign = *content_.greeting;
    if (data::DictionaryStore::normalise(*sign.maoriGloss) ==
        data::DictionaryStore::normalise(sign.gloss))
        return std::nullopt;
    return QString::fromStdString(*sign.maoriGloss);
}

QString WelcomeModel::badgeText() {
    return localised("Sign of the Day");
}

QString WelcomeModel::illustratedSubtitle() const {
    if (content_.caption)
        return QString::fromStdString(*content_.caption);
    return localised("Today\u2019s sign");
}

// Without a dictionary nothing changes, and the content already shown stays.
void WelcomeModel::load() {
    auto store = dictionary_.current();
    if (!store)
        return;
    // A clip never outlives the load that found it: a later sign without one must not stand
    // beside the earlier sign's video.
    if (content_.clip) {
        content_.clip.reset();
        emit changed();
    }
    // The task shares ownership of the sources and does not touch the model while it gathers; only
    // the completion does.
    auto sources = std::shared_ptr<WelcomeSources>(services_.sources(std::move(store)));
    // One key: a newer load supersedes a running one, whose result is then dropped whole.
    tasks_.run(
        loadKey, [sources] { return loadWelcome(*sources); },
        [this](WelcomeContent content) { commit(std::move(content)); });
}

void WelcomeModel::commit(WelcomeContent content) {
    if (content.clip && services_.prepareClip)
        services_.prepareClip(*content.clip);
    // The comparison is with content whose clip load() has already cleared. Reloading the same
    // sign with its clip therefore signals twice, once for the loss and once for the return, while
    // a sign without a clip that comes back unchanged signals nothing.
    if (content == content_)
        return;
    content_ = std::move(content);
    emit changed();
}

}  // namespace korvala::ui
