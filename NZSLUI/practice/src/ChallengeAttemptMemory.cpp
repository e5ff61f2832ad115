#include "korvala/ui/practice/ChallengeAttemptMemory.hpp"

#include <nlohmann/json.hpp>

namespace korvala::ui {

std::string ChallengeAttemptMemory::Entry::jsonText() const {
    // Ordered, so the text reads day, attempt, comment as it was made.
    nlohmann::ordered_json object;
    object["day"] = day;
    object["attempt"] = attempt;
    if (comment)
        object["comment"] = *comment;
    return object.dump();
}

std::optional<ChallengeAttemptMemory::Entry> ChallengeAttemptMemory::Entry::fromJSONText(
    std::string_view text) {
    const auto object = nlohmann::json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    const auto day = object.find("day");
    const auto attempt = object.find("attempt");
    if (day == object.end() || !day->is_string() || attempt == object.end() ||
        !attempt->is_string())
        return std::nullopt;
    Entry entry{day->get<std::string>(), attempt->get<std::string>(), std::nullopt};
    if (const auto comment = object.find("comment"); comment != object.end()) {
        if (comment->is_string())
            entry.comment = comment->get<std::string>();
        else if (!comment->is_null())
            return std::nullopt;
    }
    return entry;
}

void ChallengeAttemptMemory::save(const Entry& entry) const {
    std::string text;
    try {
        text = entry.jsonText();
    } catch (const nlohmann::json::exception&) {
        return;  // not encodable: the earlier value stays
    }
    defaults_->set(attemptKey, text);
}

std::optional<ChallengeAttemptMemory::Entry> ChallengeAttemptMemory::entry(
    const std::string& day) const {
    const auto text = defaults_->string(attemptKey);
    if (!text)
        return std::nullopt;
    auto entry = Entry::fromJSONText(*text);
    if (!entry || entry->day != day)
        return std::nullopt;
    return entry;
}

bool ChallengeAttemptMemory::usedHint(const std::string& day) const {
    return defaults_->string(hintDayKey) == day;
}

}  // namespace korvala::ui
