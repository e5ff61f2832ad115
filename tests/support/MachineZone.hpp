#pragma once
// Sets the machine's time zone (`TZ`) for one scope and puts the old setting back after it.
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace korvala::testing {

class MachineZone {
  public:
    /// `zone` absent: `TZ` unset (the system setting counts).
    explicit MachineZone(const std::optional<std::string>& zone) {
        if (const char* saved = std::getenv("TZ"))
            saved_ = saved;
        apply(zone);
    }
    ~MachineZone() { apply(saved_); }
    MachineZone(const MachineZone&) = delete;
    MachineZone& operator=(const MachineZone&) = delete;

  private:
    static void apply(const std::optional<std::string>& zone) {
        if (zone) {
            ::setenv("TZ", zone->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    std::optional<std::string> saved_;
};

}  // namespace korvala::testing
