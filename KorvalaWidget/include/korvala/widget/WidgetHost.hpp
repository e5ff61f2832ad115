#pragma once
// The widget host layer: every request the host can make, answered as JSON. The one-shot
// commands, the `serve` loop and the desktop host window all go through `WidgetHost::handle`.
//
// Requests (the `serve` form; the command line maps onto the same fields):
//   {"op":"describe"}
//   {"op":"placeholder","kind":K}
//   {"op":"snapshot","kind":K,"preview":bool}
//   {"op":"timeline","kind":K}
//   {"op":"control-value"}
//   {"op":"perform","intent":"RevealSignIntent","day":D}
//   {"op":"perform","intent":"OpenSignIntent","signID":N}
//   {"op":"render","kind":K,"family":"small"|"medium","scheme":"light"|"dark","at":ISO,"out":FILE}
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvala/widget/WidgetEnvironment.hpp"

namespace korvala::widget {

/// A request the host layer cannot carry out because it is malformed: a missing or unknown
/// operation, kind, family, scheme, date or argument. Only this ever reaches the host.
class WidgetRequestError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct WidgetAnswer {
    nlohmann::json result;
    /// Events for the host, such as {"event":"reloadTimelines","kind":"SignQuiz"}.
    std::vector<nlohmann::json> events;
};

class WidgetHost {
  public:
    explicit WidgetHost(WidgetEnvironment environment) : environment_(std::move(environment)) {}

    /// Answers one request. Throws `WidgetRequestError` for a malformed request; every other
    /// failure has already become a placeholder or the default value.
    WidgetAnswer handle(const nlohmann::json& request) const;

    const WidgetEnvironment& environment() const noexcept { return environment_; }

  private:
    WidgetEnvironment environment_;
};

/// The `korvala-widgets` program: global options, then one command (see the usage text).
/// Prints one JSON document for a one-shot command, or runs the `serve` loop over `in`.
/// Returns 0, or 2 when the command line is misused.
int runWidgetsCommandLine(const std::vector<std::string>& arguments, std::istream& in,
                          std::ostream& out, std::ostream& err);

/// The `serve` loop: one JSON request a line, one answer line each ({"id","result"} or
/// {"id","error"}), followed by any event lines. A malformed line gets an error line.
void serveRequests(const WidgetHost& host, std::istream& in, std::ostream& out);

}  // namespace korvala::widget
