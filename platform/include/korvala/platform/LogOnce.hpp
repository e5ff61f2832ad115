#pragma once
// Keeps a failure that repeats to one line in the log: before it writes, a caller asks whether
// the cause is one to tell now. What it remembers is bounded in number, so that failures of
// ever new kinds (a message naming a temporary file, a path per clip) cannot grow it. Safe to
// use from any thread.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvala::platform {

class LogOnce {
  public:
    /// What a cause not remembered does once `remembered` causes are.
    enum class WhenFull {
        /// The oldest is forgotten and the new one told: with room for one, a cause is told
        /// again after another came between.
        forgetOldest,
        /// Nothing more is told until `forget`: failures of ever new kinds stay quiet, after one
        /// line in the log (in `category`) saying that further causes of `failures` are not
        /// logged.
        tellNoMore,
    };

    explicit LogOnce(std::size_t remembered = 1, WhenFull whenFull = WhenFull::forgetOldest,
                     std::string category = "korvala", std::string failures = "this failure");
    LogOnce(const LogOnce&) = delete;
    LogOnce& operator=(const LogOnce&) = delete;

    /// True when `cause` is to be logged now: it is not remembered, and is from now on (when
    /// there is room). A cause there is no memory to copy is not told.
    bool first(std::string_view cause) noexcept;
    /// The failures stopped: every cause is told again when it next comes.
    void forget() noexcept;

  private:
    const std::size_t remembered_;
    const WhenFull whenFull_;
    const std::string category_;
    const std::string failures_;
    std::mutex mutex_;
    std::vector<std::string> causes_;  ///< the oldest first
    bool saidFull_ = false;            ///< the line that no more is told has been logged
};

}  // namespace korvala::platform
