#pragma once
// The screenshot tour: saves what a widget shows as a PNG under
// build/<preset>/test-artefacts/screens/<name>.png, for a person to look through. It checks
// nothing about the pixels; a test still asserts the structure it cares about.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#ifndef KORVALA_TEST_ARTEFACTS_DIR
#error "KORVALA_TEST_ARTEFACTS_DIR names the build tree's test-artefacts folder"
#endif

namespace korvala::testing {

/// The folder the tour writes into; `KORVALA_SCREENS_FOLDER` names another, for a second run
/// of a tour beside the first.
inline QString screensFolder() {
    const QString other = qEnvironmentVariable("KORVALA_SCREENS_FOLDER");
    return other.isEmpty() ? QStringLiteral(KORVALA_TEST_ARTEFACTS_DIR "/screens") : other;
}

/// Lets the layouts of `widget` and everything in it come to rest: pending layout requests are
/// handled, and again, until no child moves or resizes any more (a label that wraps afresh can
/// move what stands below it only on the next pass).
inline void settleLayouts(QWidget& widget) {
    auto geometries = [&widget] {
        std::vector<QRect> all;
        for (const QWidget* child : widget.findChildren<QWidget*>())
            all.push_back(child->isVisible() ? child->geometry() : QRect());
        return all;
    };
    auto before = geometries();
    for (int pass = 0; pass < 8; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QLayout* layout : widget.findChildren<QLayout*>())
            layout->activate();
        auto after = geometries();
        if (after == before)
            return;
        before = std::move(after);
    }
}

/// Lays `widget` out at its size hint (unless it has a size already), grabs it and saves it as
/// `<name>.png`. The name is one plain file name (letters, digits, '-', '_', '.'; no "..").
/// Returns the file's path, or an empty text when the name is not plain or saving failed.
inline QString saveScreen(QWidget& widget, const std::string& name) {
    const QString file = QString::fromStdString(name);
    static const QString allowed =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.");
    if (file.isEmpty() || file.contains(QStringLiteral("..")))
        return {};
    for (const QChar c : file)
        if (!allowed.contains(c))
            return {};
    if (!QDir().mkpath(screensFolder()))
        return {};
    if (!widget.testAttribute(Qt::WA_Resized))
        widget.resize(widget.sizeHint().expandedTo(QSize(1, 1)));
    widget.ensurePolished();
    if (auto* layout = widget.layout())
        layout->activate();
    settleLayouts(widget);
    const QString path = screensFolder() + QLatin1Char('/') + file + QStringLiteral(".png");
    const QString temporary = path + QStringLiteral(".part");
    if (!widget.grab().save(temporary, "PNG"))
        return {};
    QFile::remove(path);
    return QFile::rename(temporary, path) ? path : QString();
}

}  // namespace korvala::testing
