/*
 * Builds a pool from the store's practice examples for an optional topic, keeping their order and
 * silently leaving out those that fromExample turns down.
 */
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/practice/PracticePool.hpp"

namespace korvala::practice {

PracticePool PracticePool::load(data::DictionaryStore& store,
                                const std::optional<std::string>& topic) {
    std::vector<PracticeItem> items;
    for (const auto& example : store.practiceExamples(topic)) {
        if (auto item = PracticeItem::fromExample(example))
            items.push_back(std::move(*item));
    }
    return PracticePool(std::move(items));
}

}  // namespace korvala::practice
