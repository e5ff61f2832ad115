#include "korvala/app/ExitTeardown.hpp"

#include <utility>

namespace korvala::app {

namespace {

// Destroyed when its thread calls `exit` (or returns from its first function), before any object
// of static storage duration.
struct OnThreadEnd {
    std::function<void()>* teardown = nullptr;
    ~OnThreadEnd() {
        if (auto* armed = std::exchange(teardown, nullptr))
            (*armed)();
    }
};

thread_local OnThreadEnd onThreadEnd;

}  // namespace

ExitTeardown::ExitTeardown(std::function<void()> teardown) : teardown_(std::move(teardown)) {
    onThreadEnd.teardown = &teardown_;
}

ExitTeardown::~ExitTeardown() {
    if (onThreadEnd.teardown == &teardown_)
        onThreadEnd.teardown = nullptr;
}

}  // namespace korvala::app
