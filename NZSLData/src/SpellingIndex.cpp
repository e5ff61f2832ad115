#include "korvala/data/SpellingIndex.hpp"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace korvala::data {

namespace {

bool isWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'';
}

/// Which word bytes a word holds: a bit for each letter, digit and the apostrophe.
std::uint64_t letterSet(std::string_view word) {
    std::uint64_t set = 0;
    for (char c : word) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 'a' && b <= 'z')
            set |= std::uint64_t{1} << (b - 'a');
        else if (b >= '0' && b <= '9')
            set |= std::uint64_t{1} << (26 + b - '0');
        else
            set |= std::uint64_t{1} << 36;
    }
    return set;
}

/// How many bits differ between two letter sets. The screen below runs this once for every
/// word of a length bucket, tens of thousands for a large dictionary; written out it is a few
/// instructions inline, where `std::popcount` in a build for the baseline processor is a call
/// into the compiler's library for each word.
int differingLetters(std::uint64_t a, std::uint64_t b) {
    std::uint64_t x = a ^ b;
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

/// Appends to `passed` each index in [first, last) whose letter set differs from `word` in at
/// most `limit` letters.
void screenLetters(const std::uint64_t* sets, std::int64_t first, std::int64_t last,
                   std::uint64_t word, int limit, std::vector<std::int64_t>& passed) {
    for (std::int64_t index = first; index < last; ++index) {
        if (differingLetters(word, sets[index]) <= limit)
            passed.push_back(index);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
/// The same screen with the processor's own bit count, where it has one: the screen runs over
/// every word of several lengths, and there the count is most of a correction's time.
__attribute__((target("popcnt"))) void screenLettersCounted(const std::uint64_t* sets,
                                                            std::int64_t first, std::int64_t last,
                                                            std::uint64_t word, int limit,
                                                            std::vector<std::int64_t>& passed) {
    for (std::int64_t index = first; index < last; ++index) {
        if (__builtin_popcountll(word ^ sets[index]) <= limit)
            passed.push_back(index);
    }
}

/// The same screen eight words at a time, where the processor counts the bits of a vector.
__attribute__((target("avx512f,avx512vpopcntdq"))) void screenLettersWide(
    const std::uint64_t* sets, std::int64_t first, std::int64_t last, std::uint64_t word, int limit,
    std::vector<std::int64_t>& passed) {
    const __m512i words = _mm512_set1_epi64(static_cast<long long>(word));
    const __m512i limits = _mm512_set1_epi64(limit);
    std::int64_t index = first;
    for (; index + 8 <= last; index += 8) {
        const __m512i differing =
            _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(sets + index), words));
        for (unsigned mask = _mm512_cmple_epi64_mask(differing, limits); mask != 0;
             mask &= mask - 1)
            passed.push_back(index + __builtin_ctz(mask));
    }
    screenLettersCounted(sets, index, last, word, limit, passed);
}
#endif

void screen(const std::uint64_t* sets, std::int64_t first, std::int64_t last, std::uint64_t word,
            int limit, std::vector<std::int64_t>& passed) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool wide = __builtin_cpu_supports("avx512vpopcntdq");
    static const bool counted = __builtin_cpu_supports("popcnt");
    if (wide)
        return screenLettersWide(sets, first, last, word, limit, passed);
    if (counted)
        return screenLettersCounted(sets, first, last, word, limit, passed);
#endif
    screenLetters(sets, first, last, word, limit, passed);
}

std::unordered_map<std::string, SpellingCorrection::Signals> signalsOf(
    const std::vector<SpellingCorrection::Entry>& entries) {
    std::unordered_map<std::string, SpellingCorrection::Signals> signals;
    signals.reserve(12000);
    for (const auto& entry : entries) {
        const auto words = SpellingCorrection::tokens(entry.text);
        if (words.empty())
            continue;
        const bool isHeadword = words.size() == 1;
        for (const auto& word : words) {
            auto [it, inserted] = signals.try_emplace(
                word, SpellingCorrection::Signals{entry.tier, isHeadword ? 1 : 0, 1});
            if (!inserted) {
                it->second.tier = std::min(it->second.tier, entry.tier);
                if (isHeadword)
                    ++it->second.headwords;
                ++it->second.occurrences;
            }
        }
    }
    return signals;
}

/// The distance with its three rows handed in, so that a search over many candidates reuses them.
std::optional<std::int64_t> boundedDistance(std::string_view a, std::string_view b,
                                            std::int64_t limit,
                                            std::vector<std::int64_t>& beforePrevious,
                                            std::vector<std::int64_t>& previous,
                                            std::vector<std::int64_t>& current) {
    const auto n = static_cast<std::int64_t>(a.size());
    const auto m = static_cast<std::int64_t>(b.size());
    if (std::abs(n - m) > limit)
        return std::nullopt;
    if (n == 0)
        return m <= limit ? std::optional<std::int64_t>(m) : std::nullopt;
    if (m == 0)
        return n <= limit ? std::optional<std::int64_t>(n) : std::nullopt;

    // Only cells with |i - j| <= limit can hold a value within the limit (a cell is never less
    // than |i - j|), so each row is computed in that band and the cells beyond it stand at
    // limit + 1. Every value within the limit, and so the answer, is exactly the full table's.
    const std::int64_t beyond = limit + 1;
    const auto width = static_cast<std::size_t>(m + 1);
    beforePrevious.assign(width, beyond);
    previous.assign(width, beyond);
    for (std::int64_t j = 0; j <= std::min(m, limit); ++j)
        previous[static_cast<std::size_t>(j)] = j;
    current.assign(width, beyond);
    for (std::int64_t i = 1; i <= n; ++i) {
        const std::int64_t from = std::max<std::int64_t>(1, i - limit);
        const std::int64_t to = std::min(m, i + limit);
        current[0] = i <= limit ? i : beyond;
        if (from > 1)
            current[static_cast<std::size_t>(from - 1)] = beyond;
        std::int64_t rowMinimum = current[0];
        for (std::int64_t j = from; j <= to; ++j) {
            const std::int64_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            std::int64_t value =
                std::min({previous[j - 1] + cost, previous[j] + 1, current[j - 1] + 1});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                value = std::min(value, beforePrevious[j - 2] + 1);
            }
            current[j] = std::min(value, beyond);
            rowMinimum = std::min(rowMinimum, current[j]);
        }
        if (to < m)
            current[static_cast<std::size_t>(to + 1)] = beyond;
        if (rowMinimum > limit)
            return std::nullopt;
        std::swap(beforePrevious, previous);
        std::swap(previous, current);
    }
    const std::int64_t answer = previous[static_cast<std::size_t>(m)];
    return answer <= limit ? std::optional<std::int64_t>(answer) : std::nullopt;
}

}  // namespace

SpellingCorrection::SpellingCorrection(const std::vector<Entry>& entries)
    : SpellingCorrection(signalsOf(entries)) {}

SpellingCorrection::SpellingCorrection(const std::unordered_map<std::string, Signals>& signals) {
    tokens_.reserve(signals.size());
    for (const auto& [word, _] : signals)
        tokens_.push_back(word);
    std::sort(tokens_.begin(), tokens_.end(), [](const std::string& x, const std::string& y) {
        if (x.size() != y.size())
            return x.size() < y.size();
        return x < y;  // std::string compares bytes as unsigned char
    });
    signals_.reserve(tokens_.size());
    for (const auto& word : tokens_)
        signals_.push_back(signals.at(word));
    known_.insert(tokens_.begin(), tokens_.end());
    letterSets_.reserve(tokens_.size());
    for (const auto& word : tokens_)
        letterSets_.push_back(letterSet(word));

    const std::size_t longest = tokens_.empty() ? 0 : tokens_.back().size();
    const auto count = static_cast<std::int64_t>(tokens_.size());
    bucketStart_.assign(longest + 2, count);
    for (std::int64_t index = count - 1; index >= 0; --index) {
        bucketStart_[tokens_[static_cast<std::size_t>(index)].size()] = index;
    }
    for (std::size_t length = longest + 1; length-- > 0;) {
        bucketStart_[length] = std::min(bucketStart_[length], bucketStart_[length + 1]);
    }
}

std::vector<std::string> SpellingCorrection::tokens(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
        if (isWordByte(static_cast<unsigned char>(c))) {
            current += c;
        } else if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty())
        words.push_back(std::move(current));
    return words;
}

std::optional<std::int64_t> SpellingCorrection::distance(std::string_view a, std::string_view b,
                                                         std::int64_t limit) {
    std::vector<std::int64_t> r0, r1, r2;
    return boundedDistance(a, b, limit, r0, r1, r2);
}

std::optional<std::string> SpellingCorrection::bestCandidate(std::string_view word) const {
    const auto n = static_cast<std::int64_t>(word.size());
    if (n <= 3)
        return std::nullopt;
    const std::int64_t allowed = n <= 6 ? 1 : 2;
    const std::int64_t longest =
        tokens_.empty() ? 0 : static_cast<std::int64_t>(tokens_.back().size());
    const std::int64_t lower = n - allowed;
    const std::int64_t upper = std::min(n + allowed, longest);
    if (lower > upper)
        return std::nullopt;
    const std::int64_t first = bucketStart_[static_cast<std::size_t>(lower)];
    const std::int64_t last = bucketStart_[static_cast<std::size_t>(upper + 1)];

    // One edit changes which letters a word holds by at most two (a substitution drops one and
    // brings another), so a candidate whose set differs in more than twice the allowed
    // distance cannot be within it and needs no alignment.
    // A candidate farther than the best so far can never beat it, so once one is found the
    // bound (and with it the screen) narrows to its distance; ties still go to the signals.
    const std::uint64_t wordSet = letterSet(word);
    std::int64_t bound = allowed;
    std::vector<std::int64_t> r0, r1, r2;
    std::optional<std::int64_t> best;
    std::int64_t bestDistance = 0;
    bool bestSameFirst = false;
    std::vector<std::int64_t> passed;
    screen(letterSets_.data(), first, last, wordSet, static_cast<int>(2 * allowed), passed);
    for (const std::int64_t index : passed) {
        if (differingLetters(wordSet, letterSets_[static_cast<std::size_t>(index)]) >
            static_cast<int>(2 * bound)) {
            continue;
        }
        const auto& candidate = tokens_[static_cast<std::size_t>(index)];
        if (std::abs(static_cast<std::int64_t>(candidate.size()) - n) > bound)
            continue;
        const auto d = boundedDistance(word, candidate, bound, r0, r1, r2);
        if (!d)
            continue;
        const bool sameFirst = candidate.front() == word.front();
        const Signals& s = signals_[static_cast<std::size_t>(index)];
        bool better = false;
        if (!best) {
            better = true;
        } else {
            const Signals& b = signals_[static_cast<std::size_t>(*best)];
            if (*d != bestDistance) {
                better = *d < bestDistance;
            } else if (sameFirst != bestSameFirst) {
                better = sameFirst;
            } else if (s.headwords != b.headwords) {
                better = s.headwords > b.headwords;
            } else if (s.tier != b.tier) {
                better = s.tier < b.tier;
            } else {
                better = s.occurrences > b.occurrences;
            }
        }
        if (better) {
            best = index;
            bestDistance = *d;
            bestSameFirst = sameFirst;
            bound = bestDistance;
        }
    }
    if (!best)
        return std::nullopt;
    return tokens_[static_cast<std::size_t>(*best)];
}

std::optional<std::string> SpellingCorrection::correction(std::string_view text) const {
    const auto words = tokens(text);
    if (words.empty())
        return std::nullopt;
    std::string answer;
    bool replacedAny = false;
    for (const auto& word : words) {
        if (!answer.empty())
            answer += ' ';
        if (known_.count(word)) {
            answer += word;
            continue;
        }
        auto candidate = bestCandidate(word);
        if (!candidate)
            return std::nullopt;
        answer += *candidate;
        replacedAny = true;
    }
    if (!replacedAny)
        return std::nullopt;
    return answer;
}

}  // namespace korvala::data
