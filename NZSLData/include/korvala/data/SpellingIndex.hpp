#pragma once
// The spelling index: every word of the dictionary's normalised glosses with how strongly it
// stands for a sign, and the correction of a typed text that found nothing.
//
// Words are compared as bytes of normalised text: ASCII lower-case letters, digits and the
// apostrophe; every other byte separates words.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvala::data {

class SpellingCorrection {
  public:
    /// What the vocabulary knows about one word.
    struct Signals {
        std::int64_t tier = 0;       ///< best gloss tier it occurs in: 1 English, 2 minor, 3 Māori
        std::int64_t headwords = 0;  ///< gloss values whose only word it is
        std::int64_t occurrences = 0;  ///< times it occurs in all gloss values, repeats included
        friend bool operator==(const Signals&, const Signals&) = default;
    };

    /// One gloss value and the tier of its column.
    struct Entry {
        std::int64_t tier = 0;
        std::string text;
    };

    /// Builds the index from gloss values; entries without words are skipped.
    explicit SpellingCorrection(const std::vector<Entry>& entries);
    /// Finishes an index from each word's signals.
    explicit SpellingCorrection(const std::unordered_map<std::string, Signals>& signals);

    /// The corrected text (every word outside the vocabulary replaced by its best candidate,
    /// joined by single blanks), or nothing when no word needed replacing or some word has no
    /// candidate. `text` is already normalised. Never fails.
    std::optional<std::string> correction(std::string_view text) const;

    /// Every distinct word, by length and then by bytes.
    const std::vector<std::string>& tokens() const noexcept { return tokens_; }
    /// The signals of each word of `tokens()`, at the same index.
    const std::vector<Signals>& signals() const noexcept { return signals_; }
    /// For each length L from 0 to the longest length + 1, the index of the first word at
    /// least L long (the number of words when there is none).
    const std::vector<std::int64_t>& bucketStart() const noexcept { return bucketStart_; }
    const std::unordered_set<std::string>& known() const noexcept { return known_; }

    /// The words of a text, in order, repeats kept.
    static std::vector<std::string> tokens(std::string_view text);
    /// The optimal string alignment distance of two byte strings when it is at most `limit`,
    /// else nothing.
    static std::optional<std::int64_t> distance(std::string_view a, std::string_view b,
                                                std::int64_t limit);
    /// The vocabulary word that best replaces `word`, or nothing (never for 1–3 bytes).
    std::optional<std::string> bestCandidate(std::string_view word) const;

  private:
    std::vector<std::string> tokens_;
    std::vector<Signals> signals_;
    std::vector<std::int64_t> bucketStart_;
    /// For each word of `tokens_`, which word bytes it holds (one bit per byte value).
    std::vector<std::uint64_t> letterSets_;
    std::unordered_set<std::string> known_;
};

}  // namespace korvala::data
