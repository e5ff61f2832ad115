#pragma once
// The handshape and location diagrams that ship in the interface's resource bundle, and how the
// dictionary's two-digit location codes fall into six regions of the body. Every lookup is a
// pure function over tables fixed at build time, so it may be called from any thread.
#include <QString>
#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace korvala::ui {

class ModuleBundle;

class SignDiagram {
  public:
    SignDiagram() = delete;

    enum class BodyRegion { inFrontOfBody, inFrontOfFace, head, body, arm, hand };

    /// Every region, in the order whose positions (from 1) number the location file names.
    static constexpr std::array<BodyRegion, 6> allBodyRegions{
        BodyRegion::inFrontOfBody, BodyRegion::inFrontOfFace, BodyRegion::head,
        BodyRegion::body,          BodyRegion::arm,           BodyRegion::hand};

    /// The region's display name ("In front of the body").
    static std::string_view rawValue(BodyRegion region);
    /// The region whose display name is exactly `rawValue`.
    static std::optional<BodyRegion> bodyRegion(std::string_view rawValue);

    struct LocationFile {
        std::string_view code;
        BodyRegion region;
        std::string_view fileName;
    };
    /// The location codes that have a diagram, with its file name, in code order.
    static std::span<const LocationFile> locationFiles();
    /// The location codes that have no diagram: "21" and "23".
    static const std::set<std::string>& locationsWithoutDiagram();

    /// The region of a location code, by exact match ("01" to "23"; "1" matches nothing).
    static std::optional<BodyRegion> region(std::string_view locationCode);

    /// Whether a code may become part of a file name: not empty, and no "/", ".." or NUL.
    static bool isSafeCode(std::string_view code);
    /// "handshape.<code>.png".
    static std::string handshapeFileName(std::string_view code);

    static constexpr std::string_view handshapeFolder = "Diagrams/handshape";
    static constexpr std::string_view locationFolder = "Diagrams/location";

    /// The path of the handshape's diagram, or nothing when none was shipped or the code is not
    /// safe. The code is not checked against any list.
    static std::optional<QString> handshape(std::string_view code);
    static std::optional<QString> handshape(std::string_view code, const ModuleBundle& bundle);
    /// The path of the location's diagram, or nothing for a code outside the table or a missing
    /// picture.
    static std::optional<QString> location(std::string_view code);
    static std::optional<QString> location(std::string_view code, const ModuleBundle& bundle);
};

}  // namespace korvala::ui
