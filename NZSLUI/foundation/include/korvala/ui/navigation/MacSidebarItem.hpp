#pragma once
// The places of a desktop window's sidebar.
#include <QString>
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
    explicit MacSidebarItem(Case c, std::optional<platform::Uuid> id = std::nullopt)
        : case_(c), listID_(id) {}
    Case case_;
    std::optional<platform::Uuid> listID_;
};

}  // namespace korvala::ui
