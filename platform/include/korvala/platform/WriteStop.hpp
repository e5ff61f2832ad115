#pragma once
// Whether this process may still write the learner's data. A process that finds another
// instance holding the data folder it locked (the lock file was renamed, replaced or removed
// and another start took the name) has lost the right to write there: from that moment no save,
// no sync journal and no defaults are written by it, while it goes on showing what it has. One
// flag for the process, set once and never cleared: nothing it could later find makes it the
// only writer again.
#include <stdexcept>
#include <string>

namespace korvala::platform::writes {

/// Why a write was not made after `stop`.
class Stopped : public std::runtime_error {
  public:
    Stopped();
};

/// From now on every writer of the learner's data writes nothing. Any thread.
void stop() noexcept;
/// Whether `stop` was called. Any thread.
bool stopped() noexcept;
/// Throws `Stopped` after `stop`: called where a write of the learner's data begins.
void check();

/// Tests only: lets writes be made again, for the next case in the same process.
void resumeForTests() noexcept;

}  // namespace korvala::platform::writes
