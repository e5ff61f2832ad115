/*
 * Builds the text shared for a daily challenge: a heading with the day, the hint mark and score
 * row where there are any, and in the longer form the challenge link on a last line.
 */
#include "korvala/daily/ChallengeShare.hpp"

#include <algorithm>

#include "korvala/daily/DailyFeed.hpp"
#include "korvala/platform/Endpoints.hpp"

namespace korvala::daily {

std::string ChallengeGlyph::row(std::int64_t score) {
    // The clamp keeps the row at five glyphs for any score: 3 gives three earned and two missed, 9
    // gives five earned, -1 five missed.
    const std::int64_t earnedCount = std::clamp<std::int64_t>(score, 0, 5);
    std::string out;
    for (std::int64_t i = 0; i < 5; ++i)
        out += i < earnedCount ? earned : missed;
    return out;
}

std::string ChallengeShare::link() {
    return "https://" + platform::webHost() + "/challenge";
}

std::string ChallengeShare::displayDay() const {
    static const platform::DateFormatter display(platform::Calendar::newZealand(), "dd/MM/yyyy");
    auto parsed = DailyFeed::dayFormatter().parse(day);
    // A day that does not parse is shown as it was stored.
    if (!parsed)
        return day;
    return display.format(*parsed);
}

std::string ChallengeShare::text() const {
    std::string out = "Korvala Daily " + displayDay();
    if (hinted) {
        out += ' ';
        out += ChallengeGlyph::hint;
    }
    if (score) {
        out += '\n';
        out += ChallengeGlyph::row(*score);
    }
    return out;
}

std::string ChallengeShare::textWithLink() const {
    return text() + "\n" + link();
}

}  // namespace korvala::daily
