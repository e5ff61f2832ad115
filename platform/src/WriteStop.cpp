/*
 * Holds one process-wide flag that stop() raises and check() turns into an exception, so it holds
 * back only code that asks first.
 */
#include "korvala/platform/WriteStop.hpp"

#include <atomic>

namespace korvala::platform::writes {

namespace {

std::atomic<bool> writesStopped{false};

}  // namespace

Stopped::Stopped()
    : std::runtime_error("nothing is saved: another Korvala now holds the saved data") {}

// Repeated calls are harmless: the flag simply stays raised.
void stop() noexcept {
    writesStopped.store(true);
}

bool stopped() noexcept {
    return writesStopped.load();
}

void check() {
    if (writesStopped.load())
        throw Stopped();
}

void resumeForTests() noexcept {
    writesStopped.store(false);
}

}  // namespace korvala::platform::writes
