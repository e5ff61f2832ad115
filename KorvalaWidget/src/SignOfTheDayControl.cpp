/*
 * Looks up today's sign for the control and turns the result into a title and an intent, with a
 * general title when there is no gloss.
 */
#include "korvala/widget/SignOfTheDayControl.hpp"

#include "korvala/widget/DailySign.hpp"
#include "korvala/widget/WidgetKinds.hpp"

namespace korvala::widget {

std::string SignOfTheDayControlValue::title() const {
    return gloss ? *gloss : std::string("Sign of the Day");
}

ui::OpenSignIntent controlIntent(const SignOfTheDayControlValue& value) {
    return value.hasSign() ? ui::OpenSignIntent(value.signID) : ui::OpenSignIntent();
}

SignOfTheDayControlValue SignOfTheDayControlProvider::currentValue() const {
    // The feed is refreshed before the lookup, so that the lookup can find what was just fetched.
    refreshDailyFeedIfNeeded(environment_);
    const std::optional<DailySign> found = lookUpDailySign(environment_.now());
    if (!found)
        return {};
    return {found->gloss, found->signID};
}

}  // namespace korvala::widget
