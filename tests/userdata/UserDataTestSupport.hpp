#pragma once
// Small helpers shared by the user-data tests: instants from calendar fields and a clock that
// moves forward one second on every reading.
#include <chrono>
#include <memory>

#include "korvala/userdata/RecordType.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata::testing {

/// The instant of a UTC calendar time.
inline Instant utc(int y, unsigned m, unsigned d, int h = 0, int min = 0) {
    using namespace std::chrono;
    return Instant(sys_days(year{y} / month{m} / day{d}) + hours(h) + minutes(min));
}

/// The instant of a wall-clock time that is `offsetHours` ahead of UTC.
inline Instant local(int y, unsigned m, unsigned d, int h, int offsetHours) {
    return utc(y, m, d, h) - std::chrono::hours(offsetHours);
}

struct SteppingClock {
    std::shared_ptr<Instant> current = std::make_shared<Instant>(utc(2026, 12, 18, 9));
    UserDataStore::Clock clock() const {
        auto c = current;
        return [c] { return *c += std::chrono::seconds(1); };
    }
};

}  // namespace korvala::userdata::testing
