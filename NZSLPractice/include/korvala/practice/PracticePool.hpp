#pragma once
// The sentences available for practice, counted per length class, and the seeded draw of one
// session from them.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvala/practice/PracticeItem.hpp"

namespace korvala::data {
class DictionaryStore;
}

namespace korvala::practice {

class PracticePool {
  public:
    using LengthSet = std::set<PracticeItem::Length>;

    PracticePool() = default;
    /// Keeps the items in their order and counts them per length class.
    explicit PracticePool(std::vector<PracticeItem> items);

    /// Every practisable example of the dictionary, or of one topic, in the store's order.
    /// Examples without a video or a usable translation are skipped; the store's errors pass
    /// through unchanged.
    static PracticePool load(data::DictionaryStore& store, const std::optional<std::string>& topic);

    const std::vector<PracticeItem>& items() const noexcept { return items_; }
    /// A class with no items has no entry.
    const std::map<PracticeItem::Length, int>& lengthCounts() const noexcept {
        return lengthCounts_;
    }
    int count() const noexcept { return static_cast<int>(items_.size()); }
    bool isEmpty() const noexcept { return items_.empty(); }

    /// One or two classes select their items; no class and all three select every item.
    int count(const LengthSet& lengths) const;
    PracticePool filtered(const LengthSet& lengths) const;

    /// The items of one session, in order: a copy shuffled by xorshift64 from `seed` (8 bytes of
    /// the system's secure random source when none), cut to `count` items. A negative count is
    /// taken as 0.
    std::vector<PracticeItem> session(int count, std::optional<std::uint64_t> seed) const;

    friend bool operator==(const PracticePool&, const PracticePool&) = default;

  private:
    std::vector<PracticeItem> items_;
    std::map<PracticeItem::Length, int> lengthCounts_;
};

}  // namespace korvala::practice
