#include "korvala/ui/design/SymbolIcon.hpp"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <mutex>

#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SystemSymbol.hpp"

namespace korvala::ui {

namespace {

constexpr SymbolIconName names[] = {
    {"arrow.counterclockwise", "view-refresh-symbolic"},
    {"arrow.left.and.right.righttriangle.left.righttriangle.right",
     "object-flip-horizontal-symbolic"},
    {"arrow.up.forward.app", ""},
    {"backward.frame", "media-seek-backward-symbolic"},
    {"bookmark", "user-bookmarks-symbolic"},
    // The theme's bookmark is an outline; the filled one is drawn.
    {"bookmark.fill", ""},
    {"calendar.badge.exclamationmark", "x-office-calendar-symbolic"},
    {"character.book.closed", "accessories-dictionary-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"chevron.backward", "go-previous-symbolic"},
    {"chevron.down", "pan-down-symbolic"},
    {"chevron.forward", "go-next-symbolic"},
    {"clock", "preferences-system-time-symbolic"},
    {"exclamationmark.icloud", "network-error-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"figure.stand", "avatar-default-symbolic"},
    // The sync folder of the Linux build: a folder with arrows.
    {"folder.arrows", "emblem-synchronizing-symbolic"},
    {"forward.frame", "media-seek-forward-symbolic"},
    {"globe", "web-browser-symbolic"},
    {"hand.raised", ""},
    {"hand.raised.fill", ""},
    {"hand.wave", ""},
    {"house", "go-home-symbolic"},
    {"icloud", "folder-remote-symbolic"},
    {"icloud.slash", "network-offline-symbolic"},
    {"info.circle", "help-about-symbolic"},
    {"key", "dialog-password-symbolic"},
    {"lightbulb", "dialog-information-symbolic"},
    {"link", "insert-link-symbolic"},
    {"list.bullet", "view-list-bullet-symbolic"},
    {"list.bullet.rectangle", "view-list-symbolic"},
    {"macbook.and.iphone", "computer-symbolic"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"mic", "audio-input-microphone-symbolic"},
    {"pause.fill", "media-playback-pause-symbolic"},
    {"person", "avatar-default-symbolic"},
    {"play.circle.fill", "media-playback-start-symbolic"},
    {"play.fill", "media-playback-start-symbolic"},
    {"play.rectangle", "video-x-generic-symbolic"},
    {"plus", "list-add-symbolic"},
    {"questionmark.circle", "help-browser-symbolic"},
    {"questionmark.square", "dialog-question-symbolic"},
    {"questionmark.square.dashed", ""},
    {"record.circle", "media-record-symbolic"},
    {"rectangle.on.rectangle", "window-new-symbolic"},
    {"square.and.arrow.up", "send-to-symbolic"},
    {"square.grid.2x2", "view-grid-symbolic"},
    {"star", "starred-symbolic"},
    {"stop.fill", "media-playback-stop-symbolic"},
    {"sun.max", "weather-clear-symbolic"},
    {"switch.2", "emblem-system-symbolic"},
    {"text.badge.plus", "list-add-symbolic"},
    {"text.bubble.fill", "chat-message-new-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"trophy", ""},
    {"video", "camera-video-symbolic"},
    {"video.slash", "camera-disabled-symbolic"},
    {"wifi.slash", "network-wireless-offline-symbolic"},
    {"xmark.circle.fill", "window-close-symbolic"},
};

// Adwaita stands behind the desktop's theme, and is the theme itself where the platform names
// none (the offscreen platform, a bare window manager). Such platforms also search no icon
// folders of the system, so the freedesktop ones are added.
void useAdwaitaBehindTheDesktopTheme() {
    static std::once_flag once;
    std::call_once(once, [] {
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList system =
            QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                      QStandardPaths::LocateDirectory);
        for (const QString& path : system)
            if (!paths.contains(path))
                paths << path;
        QIcon::setThemeSearchPaths(paths);
        const QString current = QIcon::themeName();
        if (current.isEmpty() || current == QStringLiteral("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        else if (QIcon::fallbackThemeName().isEmpty() ||
                 QIcon::fallbackThemeName() == QStringLiteral("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    });
}

// The sizes an icon is rendered at: the ones the screens ask for, and their doubles.
constexpr int iconSides[] = {10, 16, 20, 22, 24, 32, 40, 44, 48, 64, 96};

QColor inkOr(const QColor& colour) {
    return colour.isValid() ? colour : primaryTextColour(colourScheme(QGuiApplication::palette()));
}

// A silhouette in `colour`: every pixel keeps its coverage and takes the colour (and the
// colour's own opacity on top).
QPixmap tinted(const QPixmap& silhouette, const QColor& colour) {
    QImage image = silhouette.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    return QPixmap::fromImage(image);
}

QIcon tintedThemeIcon(const QIcon& themed, const QColor& colour) {
    QIcon icon;
    for (const int side : iconSides) {
        const QPixmap silhouette = themed.pixmap(side);
        if (!silhouette.isNull())
            icon.addPixmap(tinted(silhouette, colour));
    }
    return icon;
}

QPixmap drawnPixmap(std::string_view symbol, int side, const QColor& colour) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, side, side);
    // Our drawings are filled shapes already, so a ".fill" variant is drawn as its base symbol.
    std::string_view drawn = symbol;
    if (drawn.ends_with(".fill") && hasSystemSymbol(drawn.substr(0, drawn.size() - 5)))
        drawn = drawn.substr(0, drawn.size() - 5);
    if (hasSystemSymbol(drawn)) {
        drawSystemSymbol(painter, drawn, box, colour);
        return pixmap;
    }
    // A symbol we have no drawing for: its first letter in a ring, still a readable mark.
    painter.setPen(QPen(colour, std::max(1.0, side / 12.0)));
    painter.drawEllipse(box.adjusted(side * 0.08, side * 0.08, -side * 0.08, -side * 0.08));
    QFont font;
    font.setPixelSize(std::max(1, side / 2));
    font.setBold(true);
    painter.setFont(font);
    const QString letter =
        symbol.empty() ? QStringLiteral("?") : QString(QChar(symbol.front())).toUpper();
    painter.drawText(box, Qt::AlignCenter, letter);
    return pixmap;
}

}  // namespace

std::span<const SymbolIconName> symbolIconNames() {
    return names;
}

QString themeIconName(std::string_view symbol) {
    for (const auto& entry : names)
        if (entry.symbol == symbol)
            return QString::fromLatin1(entry.themeName.data(),
                                       static_cast<qsizetype>(entry.themeName.size()));
    return {};
}

QPixmap recolouredPixmap(const QIcon& icon, const QSize& size, qreal ratio, const QColor& colour) {
    QPixmap pixmap = tinted(icon.pixmap(size, ratio), colour);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon drawnSymbolIcon(std::string_view symbol, const QColor& colour) {
    const QColor ink = inkOr(colour);
    QIcon icon;
    for (const int side : iconSides)
        icon.addPixmap(drawnPixmap(symbol, side, ink));
    return icon;
}

QIcon symbolIcon(std::string_view symbol, const QColor& colour) {
    useAdwaitaBehindTheDesktopTheme();
    const QColor ink = inkOr(colour);
    // Lists ask for the same few icons row after row, and again on every palette change; each
    // symbol is rendered once per colour (and theme). The pixmaps go with the application.
    static QHash<QString, QIcon> made;
    if (made.isEmpty())
        qAddPostRoutine([] { made.clear(); });
    const QString key = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())) +
                        QLatin1Char('|') + QString::number(ink.rgba(), 16) + QLatin1Char('|') +
                        QIcon::themeName();
    if (const auto found = made.constFind(key); found != made.constEnd())
        return *found;
    QIcon icon;
    if (const QString name = themeIconName(symbol); !name.isEmpty()) {
        const QIcon themed = QIcon::fromTheme(name);
        if (!themed.isNull() && !themed.pixmap(24).isNull())
            icon = tintedThemeIcon(themed, ink);
    }
    if (icon.isNull())
        icon = drawnSymbolIcon(symbol, ink);
    made.insert(key, icon);
    return icon;
}

QIcon controlSymbolIcon(std::string_view symbol, const QPalette& palette) {
    QIcon icon = symbolIcon(symbol, palette.color(QPalette::Active, QPalette::ButtonText));
    const QIcon dimmed = symbolIcon(symbol, disabledInk(palette));
    for (const QSize& size : dimmed.availableSizes())
        icon.addPixmap(dimmed.pixmap(size, 1.0), QIcon::Disabled);
    return icon;
}

}  // namespace korvala::ui
