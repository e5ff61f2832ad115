#pragma once
// A mark from 1 to 5 for a learner's written interpretation, with an optional short remark.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvala::practice {

struct InterpretationScore {
    /// The closed range every score lies in.
    struct Range {
        static constexpr std::int64_t lowerBound = 1;
        static constexpr std::int64_t upperBound = 5;
        static constexpr bool contains(std::int64_t value) noexcept {
            return value >= lowerBound && value <= upperBound;
        }
    };
    static constexpr Range range{};

    int score = 1;
    /// Never empty; no white space, line break, brace or straight double quote at either end.
    std::optional<std::string> comment;

    /// Nothing when `score` is outside 1 to 5, whatever the comment. The comment loses white
    /// space, line breaks, braces and straight double quotes at both ends (models like to wrap
    /// their remark in a JSON fragment); a comment with nothing left becomes none.
    static std::optional<InterpretationScore> make(std::int64_t score,
                                                   std::optional<std::string_view> comment);

    friend bool operator==(const InterpretationScore&, const InterpretationScore&) = default;
};

}  // namespace korvala::practice
