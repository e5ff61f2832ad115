/*
 * Models a sidebar place as a small value: a case, plus an identifier when the place is a list.
 * Values start from the named factories and are then compared or hashed as a whole. Equality and
 * the hash both draw on the case and the identifier, so a new field that counts in one needs
 * weighing in the other.
 */
#pragma once
// The places of a desktop window's sidebar.
#include <QString>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "korvala/platform/Uuid.hpp"

namespace korvala::ui {

class MacSidebarItem {
  public:
    enum class Case { today, challenge, practice, dictionary, recent, favourites, list };

    static MacSidebarItem today() { return MacSidebarItem(Case::today); }
    static MacSidebarItem challenge() { return MacSidebarItem(Case::challenge); }
    static MacSidebarItem practice() { return MacSidebarItem(Case::practice); }
    static MacSidebarItem dictionary() { return MacSidebarItem(Case::dictionary); }
    static MacSidebarItem recent() { return MacSidebarItem(Case::recent); }
    static MacSidebarItem favourites() { return MacSidebarItem(Case::favourites); }
    static MacSidebarItem list(platform::Uuid id) { return MacSidebarItem(Case::list, id); }

    Case kind() const noexcept { return case_; }
    std::optional<platform::Uuid> listID() const { return listID_; }

    QString title() const;
    std::string_view symbol() const noexcept;
    /// Whether the place shows a browser column of signs beside the sign pane.
    bool browsesSigns() const noexcept;

    /// The places always in the sidebar, in order.
    static const std::vector<MacSidebarItem>& fixed();

    friend bool operator==(const MacSidebarItem&, const MacSidebarItem&) = default;

  private:
    // Private so that the factories keep the pairing: `list` passes an identifier, the other six
    // leave it empty.
    explicit MacSidebarItem(Case c, std::optional<platform::Uuid> id = std::nullopt)
        : case_(c), listID_(id) {}
    Case case_;
    std::optional<platform::Uuid> listID_;
};

}  // namespace korvala::ui

template <>
struct std::hash<korvala::ui::MacSidebarItem> {
    std::size_t operator()(const korvala::ui::MacSidebarItem& item) const noexcept {
        // The case's position seeds the hash: `today` (0) gives 0, `recent` (4) four times the
        // constant, wrapping on overflow.
        std::size_t h = static_cast<std::size_t>(item.kind()) * 0x9e3779b97f4a7c15ull;
        // Without this step all lists would share one hash, since their case is the same.
        if (auto id = item.listID())
            h ^= std::hash<korvala::platform::Uuid>{}(*id) + (h << 6) + (h >> 2);
        return h;
    }
};
