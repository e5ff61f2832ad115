#pragma once
// A snapshot of the sign a window shows, published for the window's menus. The publisher
// rebuilds it whenever its inputs change; nothing holds on to an old one.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "korvala/data/Hashing.hpp"

namespace korvala::ui {

struct FocusedSign {
    std::int64_t id;
    std::string gloss;
    std::optional<std::string> maoriGloss;
    std::optional<std::string> pictureName;
    /// Whether the sign was among the saved signs when the snapshot was made.
    bool isFavourite;

    friend bool operator==(const FocusedSign&, const FocusedSign&) = default;
};

}  // namespace korvala::ui

template <>
struct std::hash<korvala::ui::FocusedSign> {
    std::size_t operator()(const korvala::ui::FocusedSign& s) const {
        return korvala::data::detail::hashAll(s.id, s.gloss, s.maoriGloss, s.pictureName,
                                              s.isFavourite);
    }
};
