#pragma once
// The JSON forms the widget host layer answers with.
#include <nlohmann/json.hpp>

#include "korvala/widget/SignOfTheDayControl.hpp"
#include "korvala/widget/SignOfTheDayWidget.hpp"
#include "korvala/widget/SignQuizWidget.hpp"

namespace korvala::widget {

/// {"date", "gloss", "maoriGloss", "caption", "signID", "illustration": {"path"}, "widgetURL"};
/// absent values are null.
nlohmann::json toJson(const SignOfTheDayEntry& entry);
/// As above without "caption", with "day", "isRevealed" and, while hidden, the "button" that
/// runs the reveal intent.
nlohmann::json toJson(const SignQuizEntry& entry);
/// {"kind", "entries", "policy": {"reloadAfter"}}.
nlohmann::json toJson(const SignOfTheDayTimeline& timeline);
nlohmann::json toJson(const SignQuizTimeline& timeline);
/// {"kind", "gloss", "signID", "label": {"title", "systemImage"}, "action"}.
nlohmann::json toJson(const SignOfTheDayControlValue& value);
/// {"intent": {"name", "signID"}, "openAppWhenRun", "url"}.
nlohmann::json toJson(const ui::OpenSignIntent& intent);

/// The bundle: its members in order, with their kinds, texts and families, and the intents.
nlohmann::json describeBundle();

}  // namespace korvala::widget
