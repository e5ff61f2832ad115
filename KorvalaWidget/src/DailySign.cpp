/*
 * Connects the widgets to the stored daily plan, the dictionary, the illustrations and the reveal
 * state. Only the refresh is given the environment's HTTP session; the lookup reads what is
 * already stored, so a caller that wants a newer plan refreshes first. The picture name found by
 * the lookup is what the illustration step turns into a file path. The day key and reveal helpers
 * forward straight to the reveal state.
 */
#include "korvala/widget/DailySign.hpp"

#include <QImageReader>
#include <QString>
#include <exception>

#include "DailyServices.hpp"
#include "korvala/daily/DailyFeed.hpp"
#include "korvala/daily/DailyService.hpp"
#include "korvala/daily/PlanStore.hpp"
#include "korvala/daily/RevealState.hpp"
#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/media/IllustrationStore.hpp"
#include "korvala/platform/Resources.hpp"

namespace korvala::widget {

// Nothing is reported back, so a caller cannot tell whether a new feed arrived and goes on to the
// lookup either way.
void refreshDailyFeedIfNeeded(const WidgetEnvironment& environment) {
    try {
        const auto planStore = daily::PlanStore::shared(data::DatabaseLocation::appGroupIdentifier);
        const daily::DailyService service(planStore, environment.dailyFeedURL(), environment.http);
        service.refreshFeedIfDayIsUnknown(environment.now());
    } catch (const std::exception&) {
        // No container, or a failure of the service itself: the stored feed stays in use.
    }
}

// Goes from the date to a plan and from the plan to a sign. A missing plan, a missing sign and a
// caught exception all end in the same empty result.
std::optional<DailySign> lookUpDailySign(Instant date) {
    try {
        const auto location =
            data::DatabaseLocation::sharedContainer(data::DatabaseLocation::appGroupIdentifier);
        const auto store = data::DictionaryStore::openingExistingAt(location);
        const auto planStore = daily::PlanStore::shared(data::DatabaseLocation::appGroupIdentifier);
        // The lookup reads the stored feed only; it never needs the network.
        const daily::DailyService service(planStore, daily::DailyService::defaultFeedURL(),
                                          nullptr);
        const auto plan = service.cachedPlan(date, *store);
        if (!plan)
            return std::nullopt;
        // The plan supplies the day, the caption and the id, while the words and picture name come
        // from the dictionary, so an id it lacks yields nothing.
        const auto sign = store->sign(plan->signID);
        if (!sign)
            return std::nullopt;
        DailySign found;
        found.day = plan->day;
        found.caption = plan->reason.caption();
        found.signID = sign->id;
        found.gloss = sign->gloss;
        found.maoriGloss = sign->maoriGloss;
        found.pictureName = sign->pictureName;
        return found;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> fullIllustration(
    const std::optional<std::string>& pictureName) {
    if (!pictureName)
        return std::nullopt;
    try {
        const auto resources = platform::resources::resourceFolder();
        if (!resources)
            return std::nullopt;
        const auto store = media::IllustrationStore::bundledInHostApp(*resources);
        if (!store)
            return std::nullopt;
        auto file = store->url(*pictureName, media::IllustrationStore::Size::full);
        if (!file)
            return std::nullopt;
        // A file that cannot be decoded whole (not a picture, or cut short) counts as no
        // illustration.
        QImageReader reader(QString::fromStdString(file->string()));
        // The decoded picture is discarded and only the path is returned, so each call that gets
        // this far pays for a decode.
        if (reader.read().isNull())
            return std::nullopt;
        return file;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace detail {

std::vector<Instant> rollovers(Instant from, int count) {
    try {
        return daily::DailyFeed::rollovers(from, count);
    } catch (const std::exception&) {
        // The fallback holds one date even when seven were asked for, so callers must go by the
        // list's size, not by the count.
        return {from};
    }
}

std::string dayKey(Instant date) {
    return daily::RevealState::day(date);
}

// Shares only the group identifier with the function that reveals, so the day passed here must be
// written exactly as it was there.
bool isRevealed(const std::string& day) {
    return daily::RevealState(data::DatabaseLocation::appGroupIdentifier).isRevealed(day);
}

void reveal(const std::string& day) {
    daily::RevealState(data::DatabaseLocation::appGroupIdentifier).reveal(day);
}

}  // namespace detail
}  // namespace korvala::widget
