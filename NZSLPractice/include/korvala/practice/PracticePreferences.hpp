#pragma once
// The learner's practice settings, read from and written to a defaults object at every access
// (nothing is cached, so two preference values over one defaults object always agree).
#include <array>
#include <memory>
#include <optional>

#include "korvala/platform/Defaults.hpp"
#include "korvala/practice/PracticeDirection.hpp"
#include "korvala/practice/PracticeItem.hpp"

namespace korvala::practice {

class PracticePreferences {
  public:
    static constexpr std::array<int, 3> sessionLengths{5, 10, 20};
    static constexpr int defaultSessionLength = 10;

    static constexpr const char* sessionLengthKey = "practice.sessionLength";
    static constexpr const char* sentenceLengthKey = "practice.sentenceLength";
    static constexpr const char* directionKey = "practice.direction";
    static constexpr const char* keepsRecordingsKey = "practice.keepsRecordings";

    explicit PracticePreferences(std::shared_ptr<platform::Defaults> defaults);

    const std::shared_ptr<platform::Defaults>& defaults() const noexcept { return defaults_; }

    /// 5 or 20 when stored; anything else (an absent key included) reads as 10.
    int sessionLength() const;
    /// Stored as given, unchecked.
    void setSessionLength(int length);

    /// The class whose raw value equals the stored text exactly; none otherwise.
    std::optional<PracticeItem::Length> sentenceLength() const;
    /// None removes the key.
    void setSentenceLength(std::optional<PracticeItem::Length> length);

    /// `englishToNZSL` only for exactly "englishToNZSL"; everything else is `nzslToEnglish`.
    PracticeDirection direction() const;
    void setDirection(PracticeDirection direction);

    /// The stored boolean; absent reads as false.
    bool keepsRecordings() const;
    void setKeepsRecordings(bool keeps);

  private:
    std::shared_ptr<platform::Defaults> defaults_;
};

}  // namespace korvala::practice
