#pragma once
// The day's challenge: one example sentence of the dictionary, named by its sign and order.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "korvala/data/SignExample.hpp"

namespace korvala::daily {

struct DailyChallenge {
    std::string day;  ///< "yyyy-MM-dd"
    std::int64_t signID = 0;
    std::int64_t displayOrder = 0;
    std::int64_t dataVersion = 0;
    std::optional<std::string> hint;

    data::SignExample::ID exampleID() const noexcept { return {signID, displayOrder}; }

    nlohmann::json toJSON() const;
    /// Throws `DailyDecodingError`.
    static DailyChallenge fromJSON(const nlohmann::json& document);

    friend bool operator==(const DailyChallenge&, const DailyChallenge&) = default;
};

}  // namespace korvala::daily
