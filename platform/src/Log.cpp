#include "korvala/platform/Log.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace korvala::platform::log {

namespace {

// Held through a shared pointer, so that a message takes the sink under the lock and calls it
// outside: a sink may take its time, or write a message of its own.
struct Installed {
    std::mutex mutex;
    std::shared_ptr<const Sink> sink;
};

Installed& installed() {
    // Never destroyed: a worker thread may still write while the program's statics go.
    static auto* one = new Installed;
    return *one;
}

void toStandardError(Level level, std::string_view category, std::string_view message) {
    if (level != Level::warning)
        return;
    // One write for the whole line, so that lines of two threads do not mix.
    std::string line;
    line.reserve(category.size() + message.size() + 3);
    line.append(category).append(": ").append(message).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

Sink install(Sink sink) {
    auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    auto& state = installed();
    std::shared_ptr<const Sink> previous;
    {
        std::lock_guard lock(state.mutex);
        previous = std::exchange(state.sink, std::move(next));
    }
    return previous ? *previous : Sink{};
}

void write(Level level, std::string_view category, std::string_view message) noexcept {
    auto& state = installed();
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(state.mutex);
        sink = state.sink;
    }
    // Messages are written on the way out of failures: a sink that fails in turn changes
    // nothing for the caller.
    try {
        if (sink)
            (*sink)(level, category, message);
        else
            toStandardError(level, category, message);
    } catch (...) {
    }
}

}  // namespace korvala::platform::log
