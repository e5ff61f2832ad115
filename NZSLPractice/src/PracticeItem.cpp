/*
 * Turns dictionary examples into practice sentences and sorts them by word count into short,
 * medium and long. An example becomes an item only with a video and a translation that is more
 * than white space. The length is worked out from the sentence each time it is asked for, and the
 * text names of the lengths convert in both directions.
 */
#include "korvala/practice/PracticeItem.hpp"
#include "korvala/platform/Text.hpp"

namespace korvala::practice {

std::optional<PracticeItem> PracticeItem::fromExample(const data::SignExample& example) {
    if (!example.videoURL)
        return std::nullopt;
    if (!example.translation ||
        platform::text::trimWhitespaceAndNewlines(*example.translation).empty())
        return std::nullopt;
    return PracticeItem{example.id(), example.signID, *example.translation, *example.videoURL};
}

std::size_t PracticeItem::wordCount() const {
    return platform::text::wordCount(reference);
}

PracticeItem::Length PracticeItem::length() const {
    return lengthForWordCount(wordCount());
}

// 8 words are short, 9 and 13 are medium, 14 are long.
PracticeItem::Length lengthForWordCount(std::size_t words) noexcept {
    if (words < 9)
        return PracticeItem::Length::short_;
    if (words <= 13)
        return PracticeItem::Length::medium;
    return PracticeItem::Length::long_;
}

std::string_view rawValue(PracticeItem::Length length) noexcept {
    switch (length) {
        case PracticeItem::Length::short_:
            return "short";
        case PracticeItem::Length::medium:
            return "medium";
        case PracticeItem::Length::long_:
            return "long";
    }
    return {};
}

// The match is exact: "Short" gives nothing.
std::optional<PracticeItem::Length> lengthFromRawValue(std::string_view raw) noexcept {
    for (const auto length : PracticeItem::allLengths) {
        if (rawValue(length) == raw)
            return length;
    }
    return std::nullopt;
}

}  // namespace korvala::practice
