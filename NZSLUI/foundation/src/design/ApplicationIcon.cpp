/*
 * Builds the application's icon from the PNG files in the icon theme folder beside the resource
 * folder, and asks the desktop's icon theme when that yields nothing.
 */
#include "korvala/ui/design/ApplicationIcon.hpp"

#include <QFileInfo>
#include <array>

#include "korvala/platform/Resources.hpp"

namespace korvala::ui {

std::filesystem::path iconThemeFolder(const std::filesystem::path& resourceFolder) {
    // Resolves the ".." as text, without touching the disk: /opt/app/resources gives
    // /opt/app/icons/hicolor.
    return (resourceFolder / ".." / "icons" / "hicolor").lexically_normal();
}

QIcon applicationIcon(const std::optional<std::filesystem::path>& resourceFolder) {
    QIcon icon;
    if (resourceFolder) {
        // The fixed sizes rather than the SVG: they draw without the SVG plug-in, and each is
        // tuned for its size.
        static constexpr std::array sides{16, 22, 24, 32, 48, 64, 128, 256};
        const auto theme = iconThemeFolder(*resourceFolder);
        for (const int side : sides) {
            const auto file = theme / (std::to_string(side) + "x" + std::to_string(side)) / "apps" /
                              (std::string(applicationIconName) + ".png");
            const QString path = QString::fromStdString(file.string());
            // Missing sizes are skipped, so the icon stays null when none is found and the theme
            // lookup below gets its turn.
            if (QFileInfo(path).isFile())
                icon.addFile(path, QSize(side, side));
        }
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(QString::fromLatin1(applicationIconName));
    return icon;
}

QIcon applicationIcon() {
    return applicationIcon(platform::resources::resourceFolder());
}

}  // namespace korvala::ui
