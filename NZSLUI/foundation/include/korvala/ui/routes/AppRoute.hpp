#pragma once
// The one value that names a screen to open, with its custom-scheme URL, the web link of a
// sign, its keyed coding form and the tab it belongs to. Route payloads come from outside
// (links, the command line, other processes): they are data, never parsed further here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "korvala/platform/Uuid.hpp"
#include "korvala/ui/routes/AppTab.hpp"

namespace korvala::ui {

class AppRoute {
  public:
    /// The cases in declaration order (their position is part of the hash).
    enum class Case {
        sign,
        topics,
        practice,
        saved,
        recent,
        challenge,
        topic,
        handshapeGroup,
        handshape,
        location,
        search,
        list,
    };

    static constexpr std::string_view scheme = "korvala";

    // Copied and moved out of line: inlined into a caller that moves a fresh route, GCC's -O1
    // flow analysis takes the payload's unused bytes for a read of uninitialised memory.
    AppRoute(const AppRoute&);
    AppRoute(AppRoute&&) noexcept;
    AppRoute& operator=(const AppRoute&);
    AppRoute& operator=(AppRoute&&) noexcept;
    ~AppRoute();

    static AppRoute sign(std::int64_t id) { return AppRoute(Case::sign, id); }
    static AppRoute topics() { return AppRoute(Case::topics); }
    static AppRoute practice() { return AppRoute(Case::practice); }
    static AppRoute saved() { return AppRoute(Case::saved); }
    static AppRoute recent() { return AppRoute(Case::recent); }
    static AppRoute challenge() { return AppRoute(Case::challenge); }
    static AppRoute topic(std::string name) { return AppRoute(Case::topic, std::move(name)); }
    static AppRoute handshapeGroup(std::string group) {
        return AppRoute(Case::handshapeGroup, std::move(group));
    }
    static AppRoute handshape(std::string code) {
        return AppRoute(Case::handshape, std::move(code));
    }
    static AppRoute location(std::string code) { return AppRoute(Case::location, std::move(code)); }
    static AppRoute search(std::string term) { return AppRoute(Case::search, std::move(term)); }
    static AppRoute list(platform::Uuid id) { return AppRoute(Case::list, id); }

    Case kind() const noexcept { return case_; }
    /// The case name as written in the coded form ("sign", "handshapeGroup", ...).
    std::string_view caseName() const noexcept { return caseName(case_); }
    static std::string_view caseName(Case c) noexcept;

    /// The sign id of a `sign` route.
    std::optional<std::int64_t> signID() const;
    /// The text payload of `topic` (name), `handshapeGroup` (group), `handshape` and
    /// `location` (code) and `search` (term).
    std::optional<std::string> text() const;
    /// The identifier of a `list` route.
    std::optional<platform::Uuid> listID() const;

    /// The custom-scheme URL ("korvala://sign/42").
    std::string url() const;
    /// Reads a custom-scheme URL or a web link on the system's web host; nothing for any URL
    /// the rules do not accept.
    static std::optional<AppRoute> fromURL(std::string_view url);
    /// The same, against an explicit web host (bare form, lower case).
    static std::optional<AppRoute> fromURL(std::string_view url, std::string_view webHost);

    /// The web link of a sign's page: "https://<web host>/sign/<id>".
    static std::string webURL(std::int64_t signID);
    /// The system's web host and its "www." form, lower case.
    static const std::set<std::string>& webHosts();

    AppTab preferredTab() const noexcept;

    /// The keyed coding form: {"<case>": {payload}}.
    nlohmann::json encode() const;
    /// Reads the coded form back; throws `RouteCodingError`.
    static AppRoute decode(const nlohmann::json& coded);

    std::size_t hash() const noexcept;
    friend bool operator==(const AppRoute&, const AppRoute&) = default;

  private:
    using Payload = std::variant<std::monostate, std::int64_t, std::string, platform::Uuid>;
    // The payload is made in its place rather than moved in: GCC's -O1 flow analysis takes a
    // variant moved from a temporary for one read uninitialised.
    explicit AppRoute(Case c) : case_(c) {}
    template <typename Value>
    AppRoute(Case c, Value&& value) : case_(c), payload_(std::forward<Value>(value)) {}

    Case case_;
    Payload payload_;
};

/// A coded route that cannot be read. `typeMismatch` carries the coder's description, such as
/// "Invalid number of keys found, expected one.".
class RouteCodingError : public std::runtime_error {
  public:
    enum class Kind { typeMismatch, keyNotFound, dataCorrupted };
    RouteCodingError(Kind kind, const std::string& description, std::string codingPath = {})
        : std::runtime_error(description), kind_(kind), codingPath_(std::move(codingPath)) {}
    Kind kind() const noexcept { return kind_; }
    const std::string& codingPath() const noexcept { return codingPath_; }

  private:
    Kind kind_;
    std::string codingPath_;
};

}  // namespace korvala::ui

template <>
struct std::hash<korvala::ui::AppRoute> {
    std::size_t operator()(const korvala::ui::AppRoute& r) const noexcept { return r.hash(); }
};
