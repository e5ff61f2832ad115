/*
 * Turns the widgets' entries, timelines, intents and control value into JSON, and describes the
 * bundle with its members and intents. Timelines are built from the entry conversions, and the
 * control value nests the document of the intent that controlIntent picks for it. An absent
 * optional is written as an explicit null, so the key stays; only the quiz button and a bundle
 * member's widget details are left out when they don't apply. The functions keep no state and
 * leave their arguments unchanged.
 */
#include "korvala/widget/WidgetJson.hpp"

#include "korvala/platform/Iso8601.hpp"
#include "korvala/widget/KorvalaWidgetBundle.hpp"
#include "korvala/widget/WidgetKinds.hpp"

namespace korvala::widget {

using nlohmann::json;

namespace {

// Both branches are wrapped in json because the conditional operator needs one common type. An
// optional holding 42 gives 42, an empty one gives null.
template <typename T>
json orNull(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

json illustrationJson(const std::optional<std::filesystem::path>& path) {
    if (!path)
        return nullptr;
    // The double braces are read as one key and value pair, so the result is an object with a
    // "path" key, not a two-element array.
    return json{{"path", path->string()}};
}

// Goes through signDeepLink, as the hit regions of the drawn widgets do, so the document and the
// picture lead to the same place.
json widgetURL(const std::optional<std::int64_t>& signID) {
    return signID ? json(signDeepLink(*signID)) : json(nullptr);
}

}  // namespace

json toJson(const SignOfTheDayEntry& entry) {
    return json{{"date", platform::formatIso8601(entry.date)},
                {"gloss", entry.gloss},
                {"maoriGloss", orNull(entry.maoriGloss)},
                {"caption", orNull(entry.caption)},
                {"signID", orNull(entry.signID)},
                {"illustration", illustrationJson(entry.illustration)},
                {"widgetURL", widgetURL(entry.signID)}};
}

json toJson(const SignQuizEntry& entry) {
    json out{{"date", platform::formatIso8601(entry.date)},
             {"day", entry.day},
             {"gloss", entry.gloss},
             {"maoriGloss", orNull(entry.maoriGloss)},
             {"signID", orNull(entry.signID)},
             {"illustration", illustrationJson(entry.illustration)},
             {"widgetURL", widgetURL(entry.signID)},
             {"isRevealed", entry.isRevealed}};
    // The button exists only while the answer is hidden; afterwards the key is missing, not null.
    // It carries the entry's day so that the intent says which quiz to reveal.
    if (!entry.isRevealed) {
        out["button"] = json{{"title", std::string(RevealSignIntent::title)},
                             {"intent", json{{"name", "RevealSignIntent"}, {"day", entry.day}}}};
    }
    return out;
}

json toJson(const SignOfTheDayTimeline& timeline) {
    // Started as an array on purpose: a default json is null, so a timeline without entries would
    // otherwise be written as null instead of [].
    json entries = json::array();
    for (const auto& entry : timeline.entries)
        entries.push_back(toJson(entry));
    return json{{"kind", std::string(kSignOfTheDayKind)},
                {"entries", std::move(entries)},
                {"policy", json{{"reloadAfter", platform::formatIso8601(timeline.reloadAfter)}}}};
}

json toJson(const SignQuizTimeline& timeline) {
    json entries = json::array();
    for (const auto& entry : timeline.entries)
        entries.push_back(toJson(entry));
    return json{{"kind", std::string(kSignQuizKind)},
                {"entries", std::move(entries)},
                {"policy", json{{"reloadAfter", platform::formatIso8601(timeline.reloadAfter)}}}};
}

json toJson(const ui::OpenSignIntent& intent) {
    return json{{"intent", json{{"name", "OpenSignIntent"}, {"signID", orNull(intent.signID)}}},
                {"openAppWhenRun", ui::OpenSignIntent::openAppWhenRun},
                {"url", intent.url()}};
}

// The title and the action come from value.title() and controlIntent(value), the same calls the
// drawn label uses, so text and link agree with the picture.
json toJson(const SignOfTheDayControlValue& value) {
    return json{{"kind", std::string(kSignOfTheDayControlKind)},
                {"gloss", orNull(value.gloss)},
                {"signID", value.signID},
                {"label", json{{"title", value.title()},
                               {"systemImage", std::string(SignOfTheDayControl::systemImage)}}},
                {"action", toJson(controlIntent(value))}};
}

json describeBundle() {
    json members = json::array();
    for (const auto& member : KorvalaWidgetBundle::body()) {
        json m{{"type",
                member.type == KorvalaWidgetBundle::Member::Type::widget ? "widget" : "control"},
               {"name", std::string(member.name)},
               {"kind", std::string(member.kind)},
               {"displayName", std::string(member.displayName)},
               {"description", std::string(member.description)}};
        // Families and the margin flag apply to widgets only; a control has neither key.
        if (member.type == KorvalaWidgetBundle::Member::Type::widget) {
            json families = json::array();
            for (const auto family : member.families)
                families.push_back(std::string(family));
            m["families"] = std::move(families);
            m["contentMarginsDisabled"] = true;
        }
        members.push_back(std::move(m));
    }
    // The intents are listed by hand, not read from the bundle, so a new or changed intent must be
    // entered here too. json::array keeps a single parameter inside a list.
    json intents = json::array();
    intents.push_back(json{{"name", "RevealSignIntent"},
                           {"title", std::string(RevealSignIntent::title)},
                           {"parameters", json::array({json{{"name", "day"}, {"title", "Day"}}})},
                           {"openAppWhenRun", false}});
    intents.push_back(
        json{{"name", "OpenSignIntent"},
             {"title", "Open a sign"},
             {"description", "Opens a sign in Korvala."},
             {"parameters", json::array({json{{"name", "signID"}, {"title", "Sign"}}})},
             {"openAppWhenRun", true},
             {"isDiscoverable", false}});
    return json{{"bundle", "KorvalaWidgetBundle"},
                {"members", std::move(members)},
                {"intents", std::move(intents)}};
}

}  // namespace korvala::widget
