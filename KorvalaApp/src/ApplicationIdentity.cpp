/*
 * Gives Qt the program's fixed names and its version, which is set when this code is compiled.
 */
#include "korvala/app/ApplicationIdentity.hpp"

#include <QGuiApplication>

#ifndef KORVALA_VERSION
#error "KORVALA_VERSION names the project's version"
#endif

namespace korvala::app {

QString applicationVersion() {
    // The macro must expand to quoted text, since QStringLiteral accepts only a string literal.
    return QStringLiteral(KORVALA_VERSION);
}

void describeApplication() {
    QGuiApplication::setApplicationName(QStringLiteral("korvala"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Korvala"));
    QGuiApplication::setDesktopFileName(QStringLiteral("korvala"));
    QGuiApplication::setApplicationVersion(applicationVersion());
}

}  // namespace korvala::app
