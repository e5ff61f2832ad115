#pragma once
// The short result a learner shares after the daily challenge: a title with the date (and a
// bulb when the hint was used), five hand glyphs for the score, and the challenge page link.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvala::daily {

struct ChallengeGlyph {
    ChallengeGlyph() = delete;
    /// U+1F590 U+FE0F, raised hand with fingers splayed (emoji presentation).
    static constexpr std::string_view earned = "\xF0\x9F\x96\x90\xEF\xB8\x8F";
    /// U+270A, raised fist.
    static constexpr std::string_view missed = "\xE2\x9C\x8A";
    /// U+1F4A1, electric light bulb.
    static constexpr std::string_view hint = "\xF0\x9F\x92\xA1";

    /// Always five glyphs: `earned` for each point of the score clamped to 0...5, then `missed`.
    static std::string row(std::int64_t score);
};

struct ChallengeShare {
    std::string day;  ///< "yyyy-MM-dd"
    std::optional<std::int64_t> score;
    bool hinted = false;

    /// "https://<web host>/challenge".
    static std::string link();

    /// The day as "dd/MM/yyyy" on the New Zealand clock; `day` unchanged when it does not parse.
    std::string displayDay() const;
    /// "Korvala Daily <displayDay>[ <hint>]", then on a second line the glyph row when scored.
    std::string text() const;
    /// `text`, a line feed, then `link`.
    std::string textWithLink() const;

    friend bool operator==(const ChallengeShare&, const ChallengeShare&) = default;
};

}  // namespace korvala::daily
