// Makes the sample handshape and location diagrams of the interface's resource bundle: one
// handshape picture for every handshape the sample dictionary names, and one location picture
// for every location code that has a diagram. They are line drawings in dark ink on white, the
// kind of drawing the interface shows as ink or on paper. The bundle's own files (its string
// tables) are copied beside them by the build, so the folder is a whole bundle.
//
//     korvala-sample-diagrams --database <nzsl.db> --bundle <share/korvala/NZSLUI_NZSLUI.bundle>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvala/platform/Files.hpp"
#include "korvala/platform/Sqlite.hpp"
#include "korvala/ui/design/SignDiagram.hpp"

namespace fs = std::filesystem;
using korvala::ui::SignDiagram;

namespace {

constexpr int kSize = 160;
const QColor kInk(28, 28, 30);
const QColor kMark(28, 28, 30, 90);

QImage blankCanvas() {
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

QPen inkPen(double width) {
    QPen pen(kInk, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The numbers of a handshape code ("5.1.2" gives 5, 1, 2); anything not a number counts as 0.
std::vector<int> codeNumbers(const std::string& code) {
    std::vector<int> numbers;
    std::size_t start = 0;
    while (start <= code.size()) {
        const std::size_t dot = std::min(code.find('.', start), code.size());
        int n = 0;
        for (std::size_t i = start; i < dot; ++i)
            n = std::isdigit(static_cast<unsigned char>(code[i])) ? n * 10 + (code[i] - '0') : n;
        numbers.push_back(n);
        start = dot + 1;
    }
    while (numbers.size() < 3)
        numbers.push_back(0);
    return numbers;
}

// A hand seen from the palm: the group (the first number) sets how many fingers stand up, the
// second how far the thumb stands out, the third how much the raised fingers bend.
QImage handshapePicture(const std::string& code) {
    const auto numbers = codeNumbers(code);
    const int raised = 1 + (numbers[0] + 3) % 5;  // 1 to 5 fingers, counting the thumb last
    const double thumbOut = 0.3 + 0.15 * (numbers[1] % 5);
    const double bend = 0.12 * (numbers[2] % 4);

    QImage image = blankCanvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(inkPen(4));
    p.setBrush(Qt::NoBrush);

    const QRectF palm(52, 80, 56, 58);
    p.drawRoundedRect(palm, 14, 14);
    p.drawLine(QPointF(62, 138), QPointF(62, 154));
    p.drawLine(QPointF(98, 138), QPointF(98, 154));

    const int fingers = std::min(raised, 4);
    for (int i = 0; i < 4; ++i) {
        const double x = 58 + i * 14.5;
        const bool up = i < fingers;
        const double length = up ? (i == 1 || i == 2 ? 58 : 48) : 14;
        QPainterPath finger(QPointF(x, 82));
        const double tipY = 82 - length;
        finger.lineTo(x, tipY + length * bend);
        finger.lineTo(x + (up ? length * bend : 6), tipY + (up ? length * bend * 0.4 : 0));
        p.drawPath(finger);
    }
    const bool thumbRaised = raised == 5;
    const QPointF thumbBase(52, 118);
    const QPointF thumbTip(52 - 40 * thumbOut, thumbRaised ? 64 : 100 - 20 * thumbOut);
    p.drawLine(thumbBase, thumbTip);
    return image;
}

// Where each location code's mark sits on the figure.
QPointF locationMark(std::string_view code) {
    struct Place {
        std::string_view code;
        QPointF at;
    };
    static const Place places[] = {
        {"01", {80, 120}},  {"02", {80, 44}},  {"03", {80, 40}},  {"04", {80, 16}},
        {"05", {80, 36}},   {"06", {80, 42}},  {"07", {64, 40}},  {"08", {70, 46}},
        {"09", {80, 54}},   {"10", {80, 64}},  {"11", {54, 74}},  {"12", {80, 88}},
        {"13", {80, 112}},  {"14", {80, 132}}, {"15", {70, 150}}, {"16", {42, 90}},
        {"17", {36, 110}},  {"18", {32, 126}}, {"19", {30, 138}}, {"20", {28, 150}},
        {"22", {132, 146}},
    };
    for (const auto& place : places) {
        if (place.code == code)
            return place.at;
    }
    return {80, 80};
}

// A figure from the knees up, with the place of the location ringed.
QImage locationPicture(std::string_view code, bool inFront) {
    QImage image = blankCanvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(inkPen(3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(64, 14, 32, 40));         // head
    p.drawLine(QPointF(74, 54), QPointF(74, 64));  // neck
    p.drawLine(QPointF(86, 54), QPointF(86, 64));
    p.drawRoundedRect(QRectF(54, 64, 52, 76), 10, 10);  // body
    p.drawLine(QPointF(54, 70), QPointF(34, 140));      // arms
    p.drawLine(QPointF(106, 70), QPointF(126, 140));
    p.drawLine(QPointF(66, 140), QPointF(66, 158));  // legs
    p.drawLine(QPointF(94, 140), QPointF(94, 158));
    p.drawEllipse(QRectF(120, 136, 22, 16));  // the other hand

    const QPointF at = locationMark(code);
    p.setPen(inkPen(3));
    p.setBrush(kMark);
    const double r = inFront ? 16 : 8;
    p.drawEllipse(at, r, r);
    return image;
}

void save(const QImage& image, const fs::path& path) {
    fs::create_directories(path.parent_path());
    korvala::platform::files::replaceAtomically(path, [&](const fs::path& temporary) {
        if (!image.save(QString::fromStdString(temporary.string()), "PNG"))
            throw std::runtime_error("could not write " + path.string());
    });
}

int usage() {
    std::cerr << "usage: korvala-sample-diagrams --database <nzsl.db> --bundle <folder>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path database, bundle;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--database") {
            database = argv[i + 1];
        } else if (option == "--bundle") {
            bundle = argv[i + 1];
        } else {
            return usage();
        }
    }
    if (database.empty() || bundle.empty() || argc % 2 == 0)
        return usage();

    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    try {
        using namespace korvala::platform::sql;
        auto db = Database::open(database, OpenMode::readOnly);
        std::set<std::string> handshapes;
        for (const auto& row :
             db->fetchAll("SELECT DISTINCT handshape FROM words WHERE handshape IS NOT NULL")) {
            if (auto code = row["handshape"].text(); code && SignDiagram::isSafeCode(*code))
                handshapes.insert(*code);
        }
        const fs::path handshapeFolder = bundle / std::string(SignDiagram::handshapeFolder);
        for (const auto& code : handshapes)
            save(handshapePicture(code), handshapeFolder / SignDiagram::handshapeFileName(code));

        const fs::path locationFolder = bundle / std::string(SignDiagram::locationFolder);
        for (const auto& file : SignDiagram::locationFiles()) {
            save(locationPicture(file.code,
                                 file.region == SignDiagram::BodyRegion::inFrontOfBody ||
                                     file.region == SignDiagram::BodyRegion::inFrontOfFace),
                 locationFolder / std::string(file.fileName));
        }
        std::cout << "sample diagrams: " << handshapes.size() << " handshapes, "
                  << SignDiagram::locationFiles().size() << " locations\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "korvala-sample-diagrams: " << e.what() << "\n";
        return 1;
    }
}
