/*
 * Keeps the practice settings in a shared defaults store and turns whatever is stored there into
 * usable values. Setters write without checking; the getters interpret the entry on each read, so
 * a missing or unknown value gives a fallback instead of an error. Enumerations are stored by
 * their text names, so renaming one makes settings saved under the old name read as the fallback.
 */
#include "korvala/practice/PracticePreferences.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace korvala::practice {

std::string_view rawValue(PracticeDirection direction) noexcept {
    switch (direction) {
        case PracticeDirection::nzslToEnglish:
            return "nzslToEnglish";
        case PracticeDirection::englishToNZSL:
            return "englishToNZSL";
    }
    return {};
}

std::optional<PracticeDirection> practiceDirectionFromRawValue(std::string_view raw) noexcept {
    for (const auto direction : practice_direction::allCases) {
        if (rawValue(direction) == raw)
            return direction;
    }
    return std::nullopt;
}

PracticePreferences::PracticePreferences(std::shared_ptr<platform::Defaults> defaults)
    : defaults_(std::move(defaults)) {
    if (!defaults_)
        throw std::invalid_argument("PracticePreferences needs a defaults object");
}

int PracticePreferences::sessionLength() const {
    const auto stored = defaults_->integer(sessionLengthKey).value_or(0);
    // Only a stored 5 or 20 is taken as it is; 7, 0 or a missing entry gives the default. The
    // comparison comes before the cast, so no wide value is narrowed.
    return stored == 5 || stored == 20 ? static_cast<int>(stored) : defaultSessionLength;
}

void PracticePreferences::setSessionLength(int length) {
    defaults_->set(sessionLengthKey, length);
}

std::optional<PracticeItem::Length> PracticePreferences::sentenceLength() const {
    const auto stored = defaults_->string(sentenceLengthKey);
    // Nothing stored and an unknown name both read as no chosen length.
    return stored ? lengthFromRawValue(*stored) : std::nullopt;
}

void PracticePreferences::setSentenceLength(std::optional<PracticeItem::Length> length) {
    if (length) {
        defaults_->set(sentenceLengthKey, std::string(rawValue(*length)));
    } else {
        // No choice is kept as an absent key, which sentenceLength reads back as nullopt.
        defaults_->remove(sentenceLengthKey);
    }
}

PracticeDirection PracticePreferences::direction() const {
    const auto stored = defaults_->string(directionKey);
    return stored && *stored == rawValue(PracticeDirection::englishToNZSL)
               ? PracticeDirection::englishToNZSL
               : PracticeDirection::nzslToEnglish;
}

void PracticePreferences::setDirection(PracticeDirection direction) {
    defaults_->set(directionKey, std::string(rawValue(direction)));
}

bool PracticePreferences::keepsRecordings() const {
    return defaults_->boolean(keepsRecordingsKey).value_or(false);
}

void PracticePreferences::setKeepsRecordings(bool keeps) {
    defaults_->set(keepsRecordingsKey, keeps);
}

}  // namespace korvala::practice
