#pragma once
// The choice tables and labels of the dictionary filter bar and its three pickers, apart from
// any widget: how the handshapes fall into groups, which locations the location picker offers,
// what a chosen value reads as, and which of the bar's three rows fits.
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvala/data/Handshape.hpp"
#include "korvala/data/SearchFilters.hpp"
#include "korvala/data/SignLocation.hpp"
#include "korvala/data/SignSummary.hpp"

namespace korvala::ui {

/// One section of the handshape picker.
struct HandshapeGroup {
    std::string group;
    std::vector<data::Handshape> shapes;
    friend bool operator==(const HandshapeGroup&, const HandshapeGroup&) = default;
};

/// One tile of the location picker or one chip of a handshape's screen.
struct LocationChoice {
    data::SignLocation location;
    std::int64_t count = 0;
    friend bool operator==(const LocationChoice&, const LocationChoice&) = default;
};

namespace filterChoices {

/// Handshape codes as a learner reads them: part by part between the dots, a part of digits by
/// its value ("1.2.1" before "1.10.1"), other parts as text, a code before its longer ones.
bool codeLess(std::string_view a, std::string_view b);

/// The handshapes by group: codes in plain character order within a group, groups in the
/// order file names sort (runs of digits by value, so group 2 before group 10).
std::vector<HandshapeGroup> handshapeGroups(const std::vector<data::Handshape>& handshapes);

/// The locations with results (`counts`), most results first, ties in the given order; the
/// selected location stays even without results.
std::vector<LocationChoice> visibleLocations(const std::vector<data::SignLocation>& locations,
                                             const std::map<std::string, std::int64_t>& counts,
                                             const std::optional<std::string>& selection);

/// The locations at which `signs` are made, with how many of them, most first, ties in the
/// order of `locations`; a sign whose location is not listed counts nowhere.
std::vector<LocationChoice> locationChoices(const std::vector<data::SignSummary>& signs,
                                            const std::vector<data::SignLocation>& locations);

/// A picker's choice: choosing the chosen value again removes the filter.
std::optional<std::string> choose(const std::optional<std::string>& selection,
                                  const std::string& value);

/// "Group <g>" for a whole-group value ("4."), the code itself otherwise; none when unset.
std::optional<QString> handshapeLabel(const data::SearchFilters& filters);
/// The location's name, or its code when no listed location has it; none when unset.
std::optional<QString> locationLabel(const data::SearchFilters& filters,
                                     const std::vector<data::SignLocation>& locations);
std::optional<QString> topicLabel(const data::SearchFilters& filters);

/// The localised "Group <g>".
QString groupTitle(const std::string& group);
/// "1 sign", "1,234 signs".
QString signCountText(std::int64_t count);

}  // namespace filterChoices

/// Which of the filter bar's rows stands: the first whose ideal width fits. Between the full
/// row and the compact one stand two rows that still name each chosen value: the controls with
/// a value stay full and those without one show their symbol alone, on one line or, when one
/// line is too narrow for them, wrapped onto as many lines as they need.
struct FilterBarLayout {
    enum class Row { fullWithCount, full, named, wrapped, compact };
    /// The inset of the rows on the left and right, and at the top and bottom.
    static constexpr int horizontalInset = 10;
    static constexpr int verticalInset = 7;
    /// The gap between neighbouring controls, and between wrapped lines.
    static constexpr int spacing = 6;

    /// The ideal widths of the rows' contents (without the inset).
    struct Widths {
        int fullWithCount = 0;
        int full = 0;
        /// One line of the controls that name a chosen value, the others as symbols.
        int named = 0;
        /// The widest of those controls: a wrapped row needs room for it on a line of its own.
        int widestNamed = 0;
    };

    /// A bar without a count never takes the first row.
    static Row choose(int offered, const Widths& widths, bool hasCount);
};

}  // namespace korvala::ui
