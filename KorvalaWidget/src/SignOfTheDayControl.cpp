#include "korvala/widget/SignOfTheDayControl.hpp"

#include "korvala/widget/DailySign.hpp"
#include "korvala/widget/WidgetKinds.hpp"

namespace korvala::widget {

std::string SignOfTheDayControlValue::title() const { return gloss ? *gloss : std::string("Sign of the Day"); }

std::string ControlAction::url() const { return openSignID ? signDeepLink(*openSignID) : applicationLink(); }

ControlAction ControlAction::forValue(const SignOfTheDayControlValue& value) {
    ControlAction action;
    if (value.hasSign()) action.openSignID = value.signID;
    return action;
}

SignOfTheDayControlValue SignOfTheDayControlProvider::currentValue() const {
    refreshDailyFeedIfNeeded(environment_);
    const std::optional<DailySign> found = lookUpDailySign(environment_.now());
    if (!found) return {};
    return {found->gloss, found->signID};
}

}  // namespace korvala::widget
