/*
 * Keeps the open sign between two stacks, each with its nearest neighbour at the end. After
 * following 1, 2 and 3, going back leaves 2 open with 3 ahead; following 4 then drops 3 and puts 2
 * behind.
 */
#include "korvala/ui/navigation/SignHistory.hpp"

namespace korvala::ui {

void SignHistory::start(std::optional<std::int64_t> id) {
    back.clear();
    forward.clear();
    current = id;
}

void SignHistory::follow(std::int64_t id) {
    if (current == id)
        return;
    if (current)
        back.push_back(*current);
    forward.clear();
    current = id;
}

void SignHistory::goBack() {
    if (back.empty())
        return;
    const auto previous = back.back();
    back.pop_back();
    if (current)
        forward.push_back(*current);
    current = previous;
}

void SignHistory::goForward() {
    if (forward.empty())
        return;
    const auto next = forward.back();
    forward.pop_back();
    if (current)
        back.push_back(*current);
    current = next;
}

}  // namespace korvala::ui
