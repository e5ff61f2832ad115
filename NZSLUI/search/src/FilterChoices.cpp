#include "korvala/ui/search/FilterChoices.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {
namespace filterChoices {

namespace {

std::string_view nextPart(std::string_view& rest) {
    const auto dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    return part;
}

bool isNumber(std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Two parts of digits by value, without reading them into a number of limited size.
int compareNumbers(std::string_view a, std::string_view b) {
    const auto strip = [](std::string_view part) {
        const auto first = part.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : part.substr(first);
    };
    a = strip(a);
    b = strip(b);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

bool codeLess(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        const std::string_view left = nextPart(a);
        const std::string_view right = nextPart(b);
        const int order =
            isNumber(left) && isNumber(right) ? compareNumbers(left, right) : left.compare(right);
        if (order != 0)
            return order < 0;
    }
    return a.empty() && !b.empty();
}

std::vector<HandshapeGroup> handshapeGroups(const std::vector<data::Handshape>& handshapes) {
    std::vector<HandshapeGroup> groups;
    std::map<std::string, std::size_t> index;
    for (const auto& shape : handshapes) {
        const auto group = shape.group();
        auto [at, added] = index.emplace(group, groups.size());
        if (added)
            groups.push_back({group, {}});
        groups[at->second].shapes.push_back(shape);
    }
    for (auto& group : groups)
        std::stable_sort(group.shapes.begin(), group.shapes.end(),
                         [](const auto& a, const auto& b) { return a.code < b.code; });
    // The order file names sort in: the locale's collation with runs of digits read as
    // numbers. Without a collator, plain character order still gives a stable list.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale(learnerLocale().c_str()), status));
    if (U_SUCCESS(status) && collator) {
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
            UErrorCode compared = U_ZERO_ERROR;
            return collator->compareUTF8(a.group, b.group, compared) == UCOL_LESS;
        });
    } else {
        std::stable_sort(groups.begin(), groups.end(),
                         [](const auto& a, const auto& b) { return a.group < b.group; });
    }
    return groups;
}

std::vector<LocationChoice> visibleLocations(const std::vector<data::SignLocation>& locations,
                                             const std::map<std::string, std::int64_t>& counts,
                                             const std::optional<std::string>& selection) {
    std::vector<LocationChoice> kept;
    for (const auto& location : locations) {
        const auto found = counts.find(location.code);
        const std::int64_t n = found == counts.end() ? 0 : found->second;
        if (n > 0 || selection == location.code)
            kept.push_back({location, n});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.count > b.count; });
    return kept;
}

std::vector<LocationChoice> locationChoices(const std::vector<data::SignSummary>& signs,
                                            const std::vector<data::SignLocation>& locations) {
    std::map<std::string, std::int64_t> counts;
    for (const auto& sign : signs)
        if (sign.locationCode)
            ++counts[*sign.locationCode];
    std::vector<LocationChoice> kept;
    for (const auto& location : locations)
        if (auto found = counts.find(location.code); found != counts.end())
            kept.push_back({location, found->second});
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.count > b.count; });
    return kept;
}

std::optional<std::string> choose(const std::optional<std::string>& selection,
                                  const std::string& value) {
    if (selection == value)
        return std::nullopt;
    return value;
}

QString groupTitle(const std::string& group) {
    return localised("Group %@").replace(QStringLiteral("%@"), QString::fromStdString(group));
}

QString signCountText(std::int64_t count) {
    return countText(QStringLiteral("^[%lld sign](inflect: true)"), count);
}

std::optional<QString> handshapeLabel(const data::SearchFilters& filters) {
    if (!filters.handshape)
        return std::nullopt;
    const auto& value = *filters.handshape;
    if (!value.empty() && value.back() == '.')
        return groupTitle(value.substr(0, value.size() - 1));
    return QString::fromStdString(value);
}

std::optional<QString> locationLabel(const data::SearchFilters& filters,
                                     const std::vector<data::SignLocation>& locations) {
    if (!filters.locationCode)
        return std::nullopt;
    for (const auto& location : locations)
        if (location.code == *filters.locationCode)
            return QString::fromStdString(location.name);
    return QString::fromStdString(*filters.locationCode);
}

std::optional<QString> topicLabel(const data::SearchFilters& filters) {
    if (!filters.topic)
        return std::nullopt;
    return QString::fromStdString(*filters.topic);
}

}  // namespace filterChoices

FilterBarLayout::Row FilterBarLayout::choose(int offered, const Widths& widths, bool hasCount) {
    const int room = offered - 2 * horizontalInset;
    if (hasCount && widths.fullWithCount <= room)
        return Row::fullWithCount;
    if (widths.full <= room)
        return Row::full;
    if (widths.named < widths.full && widths.named <= room)
        return Row::named;
    if (widths.widestNamed <= room)
        return Row::wrapped;
    return Row::compact;
}

}  // namespace korvala::ui
