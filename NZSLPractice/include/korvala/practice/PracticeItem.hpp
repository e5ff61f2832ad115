#pragma once
// One sentence to practise: a dictionary example with a video and a usable translation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "korvala/data/SignExample.hpp"

namespace korvala::practice {

struct PracticeItem {
    /// Sentence length classes by word count (`short` and `long` are C++ keywords, hence the
    /// trailing underscore).
    enum class Length { short_, medium, long_ };
    static constexpr std::array<Length, 3> allLengths{Length::short_, Length::medium,
                                                      Length::long_};

    data::SignExample::ID id;
    std::int64_t signID = 0;
    /// The translation exactly as the dictionary stores it, surrounding white space included.
    std::string reference;
    std::string videoURL;

    /// No item when the example has no video, or no translation left after trimming.
    static std::optional<PracticeItem> fromExample(const data::SignExample& example);

    /// Runs of characters that are not Unicode white space in `reference`.
    std::size_t wordCount() const;
    /// Under 9 words short, 9 to 13 medium, 14 or more long.
    Length length() const;

    friend bool operator==(const PracticeItem&, const PracticeItem&) = default;
};

/// The length class of a word count.
PracticeItem::Length lengthForWordCount(std::size_t words) noexcept;
/// "short", "medium" or "long"; also the stored form of the sentence-length preference.
std::string_view rawValue(PracticeItem::Length length) noexcept;
/// Exact match of one of the three raw values; nothing for any other text.
std::optional<PracticeItem::Length> lengthFromRawValue(std::string_view raw) noexcept;

}  // namespace korvala::practice

template <>
struct std::hash<korvala::practice::PracticeItem> {
    std::size_t operator()(const korvala::practice::PracticeItem& item) const {
        return korvala::data::detail::hashAll(item.id, item.signID, item.reference, item.videoURL);
    }
};
