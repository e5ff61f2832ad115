#pragma once
// One published build of the dictionary database, as the release listing names it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvala/platform/Calendar.hpp"

namespace korvala::data {

struct DictionaryRelease {
    std::string tag;           ///< exactly as listed
    std::int64_t version = 0;  ///< the data date read from the tag, yyyymmdd
    std::chrono::sys_seconds publishedAt{};
    std::string databaseURL;     ///< where the "nzsl.db" asset is downloaded from
    std::int64_t byteCount = 0;  ///< the asset's listed size, 0 when not listed

    /// The data version a tag carries: its numeric characters must be exactly eight ASCII
    /// digits forming a yyyymmdd date in 2000–2100 ("20250601", "v2025.06.01", "data-2025-06-01").
    static std::optional<std::int64_t> versionFromTag(std::string_view tag);

    /// The start of the day a version names, in the calendar's zone; nothing outside the years
    /// 2000–2100, for a month outside 1–12 or a day outside 1–31. An overlong day counts on
    /// into the next month (the 31st of February 2025 is the 3rd of March).
    static std::optional<std::chrono::sys_seconds> date(std::int64_t fromVersion,
                                                        const platform::Calendar& calendar);

    friend bool operator==(const DictionaryRelease&, const DictionaryRelease&) = default;
};

}  // namespace korvala::data
