#pragma once
// The sign pane's back and forward history.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace korvala::ui {

struct SignHistory {
    std::vector<std::int64_t> back;  ///< the last element is shown next by `goBack`
    std::optional<std::int64_t> current;
    std::vector<std::int64_t> forward;  ///< the last element is shown next by `goForward`

    SignHistory() = default;
    explicit SignHistory(std::optional<std::int64_t> current) : current(current) {}

    /// A new history that begins at `id`.
    void start(std::optional<std::int64_t> id);
    /// Moves to a sign reached by a link, keeping the way back.
    void follow(std::int64_t id);
    void goBack();
    void goForward();
    bool canGoBack() const noexcept { return !back.empty(); }
    bool canGoForward() const noexcept { return !forward.empty(); }

    friend bool operator==(const SignHistory&, const SignHistory&) = default;
};

}  // namespace korvala::ui

template <>
struct std::hash<korvala::ui::SignHistory> {
    std::size_t operator()(const korvala::ui::SignHistory& history) const noexcept {
        std::size_t h = 0;
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        for (auto id : history.back)
            mix(std::hash<std::int64_t>{}(id));
        mix(history.current ? std::hash<std::int64_t>{}(*history.current) : 0x5bd1e995u);
        mix(history.back.size());
        for (auto id : history.forward)
            mix(std::hash<std::int64_t>{}(id));
        mix(history.forward.size());
        return h;
    }
};
