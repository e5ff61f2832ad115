// korvala-render-icon: draws the application icon's SVG into the fixed sizes of an icon theme,
// so that launchers that do not read SVG get a crisp picture at each size. Run by the build.
//   korvala-render-icon SVG THEME-FOLDER NAME SIZE...
// writes THEME-FOLDER/<SIZE>x<SIZE>/apps/NAME.png for each size. The SVG is read through Qt's
// image plug-in; without it nothing is written and the exit status is 1.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: korvala-render-icon SVG THEME-FOLDER NAME SIZE...\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString svg = QString::fromLocal8Bit(argv[1]);
    const QString theme = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int side = QString::fromLatin1(argv[i]).toInt(&ok);
        if (!ok || side < 8 || side > 1024) {
            std::fprintf(stderr, "korvala-render-icon: %s is not a size\n", argv[i]);
            return 2;
        }
        QImageReader reader(svg, "svg");
        reader.setScaledSize(QSize(side, side));
        const QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "korvala-render-icon: %s: %s\n", argv[1],
                         qPrintable(reader.errorString()));
            return 1;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(theme).arg(side);
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "korvala-render-icon: cannot make %s\n", qPrintable(folder));
            return 1;
        }
        // Written whole or not at all: a build stopped halfway leaves no broken picture.
        QSaveFile file(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
            std::fprintf(stderr, "korvala-render-icon: cannot write %s\n",
                         qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
