#pragma once
// The screenshot tour: saves what a widget shows as a PNG under
// build/<preset>/test-artefacts/screens/<name>.png, for a person to look through. It checks
// nothing about the pixels; a test still asserts the structure it cares about.
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QString>
#include <QWidget>
#include <string>

#ifndef KORVALA_TEST_ARTEFACTS_DIR
#error "KORVALA_TEST_ARTEFACTS_DIR names the build tree's test-artefacts folder"
#endif

namespace korvala::testing {

/// The folder the tour writes into.
inline QString screensFolder() {
    return QStringLiteral(KORVALA_TEST_ARTEFACTS_DIR "/screens");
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
    const QString path = screensFolder() + QLatin1Char('/') + file + QStringLiteral(".png");
    const QString temporary = path + QStringLiteral(".part");
    if (!widget.grab().save(temporary, "PNG"))
        return {};
    QFile::remove(path);
    return QFile::rename(temporary, path) ? path : QString();
}

}  // namespace korvala::testing
