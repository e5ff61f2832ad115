#pragma once
// The sign pane's back and forward history.
#include <cstdint>
#include <optional>
#include <vector>

namespace korvala::ui {

struct SignHistory {
    std::vector<std::int64_t> back;     ///< the last element is shown next by `goBack`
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
