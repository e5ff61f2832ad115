#include "korvala/ui/design/SignDiagram.hpp"

#include <algorithm>
#include <cctype>

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

namespace {

using Region = SignDiagram::BodyRegion;

constexpr std::array<SignDiagram::LocationFile, 21> kLocationFiles{{
    {"01", Region::inFrontOfBody, "location.1.1.in_front_of_body.png"},
    {"02", Region::inFrontOfFace, "location.2.2.in_front_of_face.png"},
    {"03", Region::head, "location.3.3.head.png"},
    {"04", Region::head, "location.3.4.top_of_head.png"},
    {"05", Region::head, "location.3.5.eyes.png"},
    {"06", Region::head, "location.3.6.nose.png"},
    {"07", Region::head, "location.3.7.ear.png"},
    {"08", Region::head, "location.3.8.cheek.png"},
    {"09", Region::head, "location.3.9.lower_head.png"},
    {"10", Region::body, "location.4.10.neck_throat.png"},
    {"11", Region::body, "location.4.11.shoulders.png"},
    {"12", Region::body, "location.4.12.chest.png"},
    {"13", Region::body, "location.4.13.abdomen.png"},
    {"14", Region::body, "location.4.14.hips_pelvis_groin.png"},
    {"15", Region::body, "location.4.15.upper_leg.png"},
    {"16", Region::arm, "location.5.16.upper_arm.png"},
    {"17", Region::arm, "location.5.17.elbow.png"},
    {"18", Region::arm, "location.5.18.lower_arm.png"},
    {"19", Region::hand, "location.6.19.wrist.png"},
    {"20", Region::hand, "location.6.20.fingers_thumb.png"},
    {"22", Region::hand, "location.6.22.back_of_hand.png"},
}};

constexpr std::array<std::string_view, 6> kRawValues{
    "In front of the body", "In front of the face", "Head", "Body", "Arm", "Hand"};

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::optional<QString> resource(const ModuleBundle& bundle, std::string_view folder,
                                std::string_view fileName) {
    QString path = bundle.resourcePath(text(folder) + QLatin1Char('/') + text(fileName));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

}  // namespace

std::string_view SignDiagram::rawValue(BodyRegion region) {
    return kRawValues[static_cast<std::size_t>(region)];
}

std::optional<SignDiagram::BodyRegion> SignDiagram::bodyRegion(std::string_view rawValue) {
    const auto* found = std::find(kRawValues.begin(), kRawValues.end(), rawValue);
    if (found == kRawValues.end())
        return std::nullopt;
    return allBodyRegions[static_cast<std::size_t>(found - kRawValues.begin())];
}

std::span<const SignDiagram::LocationFile> SignDiagram::locationFiles() {
    return kLocationFiles;
}

const std::set<std::string>& SignDiagram::locationsWithoutDiagram() {
    static const std::set<std::string> codes{"21", "23"};
    return codes;
}

std::optional<SignDiagram::BodyRegion> SignDiagram::region(std::string_view locationCode) {
    // Two digits, "01" to "23"; anything else (including "1" or "9") has no region.
    if (locationCode.size() != 2 || !std::isdigit(static_cast<unsigned char>(locationCode[0])) ||
        !std::isdigit(static_cast<unsigned char>(locationCode[1])))
        return std::nullopt;
    const int n = (locationCode[0] - '0') * 10 + (locationCode[1] - '0');
    if (n == 1)
        return Region::inFrontOfBody;
    if (n == 2)
        return Region::inFrontOfFace;
    if (n >= 3 && n <= 9)
        return Region::head;
    if (n >= 10 && n <= 15)
        return Region::body;
    if (n >= 16 && n <= 18)
        return Region::arm;
    if (n >= 19 && n <= 23)
        return Region::hand;
    return std::nullopt;
}

bool SignDiagram::isSafeCode(std::string_view code) {
    return !code.empty() && code.find('/') == std::string_view::npos &&
           code.find("..") == std::string_view::npos && code.find('\0') == std::string_view::npos;
}

std::string SignDiagram::handshapeFileName(std::string_view code) {
    std::string name = "handshape.";
    name.append(code);
    name.append(".png");
    return name;
}

std::optional<QString> SignDiagram::handshape(std::string_view code) {
    return handshape(code, ModuleBundle::shared());
}

std::optional<QString> SignDiagram::handshape(std::string_view code, const ModuleBundle& bundle) {
    if (!isSafeCode(code))
        return std::nullopt;
    return resource(bundle, handshapeFolder, handshapeFileName(code));
}

std::optional<QString> SignDiagram::location(std::string_view code) {
    return location(code, ModuleBundle::shared());
}

std::optional<QString> SignDiagram::location(std::string_view code, const ModuleBundle& bundle) {
    if (!isSafeCode(code))
        return std::nullopt;
    const auto* found = std::find_if(kLocationFiles.begin(), kLocationFiles.end(),
                                     [&](const LocationFile& f) { return f.code == code; });
    if (found == kLocationFiles.end())
        return std::nullopt;
    return resource(bundle, locationFolder, found->fileName);
}

}  // namespace korvala::ui
