#include "korvala/daily/SignOfTheDayPlan.hpp"

#include <array>
#include <utility>

#include "korvala/daily/DailyJSON.hpp"
#include "korvala/platform/Iso8601.hpp"

using nlohmann::json;

namespace korvala::daily {

namespace dj = dailyjson;

namespace {

constexpr std::array<std::pair<std::string_view, SignChoiceReason::Case>, 4> caseNames{{
    {"occasion", SignChoiceReason::Case::occasion},
    {"news", SignChoiceReason::Case::news},
    {"manual", SignChoiceReason::Case::manual},
    {"rotation", SignChoiceReason::Case::rotation},
}};

}  // namespace

SignChoiceReason::SignChoiceReason(std::string_view reason,
                                   const std::optional<std::string>& caption)
    : case_(Case::rotation) {
    if (!caption)
        return;
    if (reason == "occasion") {
        case_ = Case::occasion;
    } else if (reason == "news") {
        case_ = Case::news;
    } else if (reason == "manual") {
        case_ = Case::manual;
    } else {
        return;
    }
    text_ = *caption;
}

std::optional<std::string> SignChoiceReason::caption() const {
    if (case_ == Case::rotation)
        return std::nullopt;
    return text_;
}

std::string_view SignChoiceReason::caseName() const noexcept {
    for (const auto& [name, c] : caseNames) {
        if (c == case_)
            return name;
    }
    return "rotation";
}

json SignChoiceReason::toJSON() const {
    if (case_ == Case::rotation)
        return {{"rotation", json::object()}};
    return {{std::string(caseName()), {{"_0", text_}}}};
}

SignChoiceReason SignChoiceReason::fromJSON(const json& value, const std::string& path) {
    dj::requireObject(value, path);
    const std::pair<std::string_view, Case>* found = nullptr;
    int named = 0;
    for (const auto& entry : caseNames) {
        if (value.contains(std::string(entry.first))) {
            found = &entry;
            ++named;
        }
    }
    if (named != 1) {
        throw DailyDecodingError(DailyDecodingError::Case::typeMismatch, path,
                                 "Invalid number of keys found, expected one.");
    }
    const std::string key(found->first);
    const std::string innerPath = dj::joinPath(path, key);
    const json& inner = value.at(key);
    dj::requireObject(inner, innerPath);
    if (found->second == Case::rotation)
        return rotation();
    return SignChoiceReason(found->second, dj::requiredString(inner, "_0", innerPath));
}

json SignOfTheDayPlan::toJSON() const {
    return {{"day", platform::formatIso8601(day)}, {"signID", signID}, {"reason", reason.toJSON()}};
}

SignOfTheDayPlan SignOfTheDayPlan::fromJSON(const json& document) {
    dj::requireObject(document, "");
    SignOfTheDayPlan plan;
    plan.day = dj::requiredDate(document, "day", "");
    plan.signID = dj::requiredInteger(document, "signID", "");
    plan.reason = SignChoiceReason::fromJSON(dj::requiredKey(document, "reason", ""), "reason");
    return plan;
}

}  // namespace korvala::daily
