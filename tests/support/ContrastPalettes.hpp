/*
 * Keeps an ordered table of named palette factories, so a test can pick a palette by index and
 * build it only when needed. Three entries list their colours literally and go through fromRoles;
 * the other two ask the Fusion style and the application's own design code. paletteTestName reads
 * the same table, so a name and its palette share one index.
 */
#pragma once
// The five palettes the contrast walks draw under: the light and dark Fusion palettes, a dark
// desktop colour scheme as a platform theme hands it over, the application's own dark palette,
// and a high-contrast one.
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvala/ui/design/DesktopColourScheme.hpp"

namespace korvala::testing {

// Setting a colour without naming a group applies it to the active, inactive and disabled groups
// alike, so disabled text gets the same colour as enabled text. Roles missing from the list keep
// what a default-constructed QPalette gives, and a role listed twice ends with its last colour.
inline QPalette fromRoles(const std::vector<std::pair<QPalette::ColorRole, QColor>>& roles) {
    QPalette palette;
    for (const auto& [role, colour] : roles)
        palette.setColor(role, colour);
    return palette;
}

struct NamedPalette {
    const char* name;
    // Runs anew on each call and returns a fresh palette. Reading the names therefore creates no
    // style or palette.
    std::function<QPalette()> make;
};

// The table is built on the first call and lives until the program ends, so the reference can be
// kept. Its order defines the indexes: inserting an entry in the middle shifts those after it.
inline const std::vector<NamedPalette>& palettes() {
    static const std::vector<NamedPalette> all{
        {"fusion-light",
         [] {
             // The factory passes ownership of the new style to the caller. The palette is
             // returned by value, so it outlives the style, which is deleted when the lambda ends.
             std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
             return fusion->standardPalette();
         }},
        // The dark Fusion palette applications commonly set.
        {"fusion-dark",
         [] {
             // Base (42) is darker than Window (53), while AlternateBase (66) is lighter than
             // both. Highlight and Link share one blue, which thus serves once as a background and
             // once as text.
             return fromRoles({{QPalette::Window, QColor(53, 53, 53)},
                               {QPalette::WindowText, Qt::white},
                               {QPalette::Base, QColor(42, 42, 42)},
                               {QPalette::AlternateBase, QColor(66, 66, 66)},
                               {QPalette::Text, Qt::white},
                               {QPalette::Button, QColor(53, 53, 53)},
                               {QPalette::ButtonText, Qt::white},
                               {QPalette::Highlight, QColor(42, 130, 218)},
                               {QPalette::HighlightedText, Qt::white},
                               {QPalette::Link, QColor(42, 130, 218)}});
         }},
        // A dark colour scheme of a desktop's palette tool ("darker"), every role as it sets it.
        {"desktop-darker",
         [] {
             // PlaceholderText is white at alpha 0x80, so its visible colour depends on what lies
             // beneath: over Base 0x3d (61) it blends to about 158 per channel. A contrast figure
             // taken from the plain RGB value would be too high.
             return fromRoles({{QPalette::WindowText, QColor(0xff, 0xff, 0xff)},
                               {QPalette::Button, QColor(0x42, 0x42, 0x45)},
                               {QPalette::Light, QColor(0x97, 0x97, 0x97)},
                               {QPalette::Midlight, QColor(0x5e, 0x5c, 0x5b)},
                               {QPalette::Dark, QColor(0x30, 0x2f, 0x2e)},
                               {QPalette::Mid, QColor(0x4a, 0x49, 0x47)},
                               {QPalette::Text, QColor(0xff, 0xff, 0xff)},
                               {QPalette::BrightText, QColor(0xff, 0xff, 0xff)},
                               {QPalette::ButtonText, QColor(0xff, 0xff, 0xff)},
                               {QPalette::Base, QColor(0x3d, 0x3d, 0x3d)},
                               {QPalette::Window, QColor(0x22, 0x20, 0x20)},
                               {QPalette::Shadow, QColor(0xe7, 0xe4, 0xe0)},
                               {QPalette::Highlight, QColor(0x12, 0x60, 0x8a)},
                               {QPalette::HighlightedText, QColor(0xf9, 0xf9, 0xf9)},
                               {QPalette::Link, QColor(0x09, 0x86, 0xd3)},
                               {QPalette::LinkVisited, QColor(0xa7, 0x0b, 0x06)},
                               {QPalette::AlternateBase, QColor(0x5c, 0x5b, 0x5a)},
                               {QPalette::ToolTipBase, QColor(0x3f, 0x3f, 0x36)},
                               {QPalette::ToolTipText, QColor(0xff, 0xff, 0xff)},
                               {QPalette::PlaceholderText, QColor(0xff, 0xff, 0xff, 0x80)}});
         }},
        // What the application sets itself when the desktop asks for dark.
        {"korvala-dark", [] { return ui::desktopDarkPalette(); }},
        {"high-contrast",
         [] {
             // Window, Base and Button are all black, so fills alone do not set these areas apart.
             // The selection reverses the scheme, with black text on yellow.
             return fromRoles({{QPalette::Window, Qt::black},
                               {QPalette::WindowText, Qt::white},
                               {QPalette::Base, Qt::black},
                               {QPalette::AlternateBase, QColor(26, 26, 26)},
                               {QPalette::Text, Qt::white},
                               {QPalette::Button, Qt::black},
                               {QPalette::ButtonText, Qt::white},
                               {QPalette::Highlight, QColor(255, 255, 0)},
                               {QPalette::HighlightedText, Qt::black},
                               {QPalette::Link, QColor(128, 200, 255)},
                               {QPalette::PlaceholderText, QColor(200, 200, 200)}});
         }},
    };
    return all;
}

/// A test name part for palette `index`: its name with '_' for '-'.
inline std::string paletteTestName(std::size_t index) {
    // Works on a copy, leaving the table's name untouched: "desktop-darker" becomes
    // "desktop_darker". The index is not range-checked and must be below palettes().size().
    std::string name = palettes()[index].name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

}  // namespace korvala::testing
