/*
 * Turns the keying settings' enum values into fixed strings and back. Each rawValue overload holds
 * the spelling of one enum, and the FromRaw functions search a list of cases through those same
 * overloads, so a spelling is written in one place only. Unknown text gives no value rather than a
 * default, which leaves the choice of fallback to the caller.
 */
#include "korvala/keying/KeySettings.hpp"

#include <algorithm>

namespace korvala::keying {
namespace {

// Tries each listed case until its rawValue equals the text; E selects the overload. The match is
// exact and case-sensitive: "lanczos" finds Upscale::lanczos, "Lanczos" finds nothing. A case
// absent from the list can be written but never read back.
template <typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<E, N>& cases, std::string_view raw) {
    for (E value : cases) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

}  // namespace

std::string_view rawValue(Upscale mode) noexcept {
    switch (mode) {
        case Upscale::off:
            return "off";
        case Upscale::lanczos:
            return "lanczos";
        case Upscale::ml:
            return "ml";
        case Upscale::hybrid:
            return "hybrid";
        case Upscale::steady:
            return "steady";
    }
    // Reached only by a value no case handles, such as one cast from an integer. It then reads as
    // "off".
    return "off";
}

std::optional<Upscale> upscaleFromRaw(std::string_view raw) noexcept {
    return fromRaw(allUpscales, raw);
}

std::string_view rawValue(KeySettings::Method value) noexcept {
    switch (value) {
        case KeySettings::Method::plate:
            return "plate";
        case KeySettings::Method::plateUnfilled:
            return "plateUnfilled";
        case KeySettings::Method::person:
            return "person";
        case KeySettings::Method::both:
            return "both";
    }
    return "plate";
}

std::string_view rawValue(KeySettings::Display value) noexcept {
    switch (value) {
        case KeySettings::Display::result:
            return "result";
        case KeySettings::Display::matte:
            return "matte";
        case KeySettings::Display::plate:
            return "plate";
    }
    return "result";
}

std::string_view rawValue(KeySettings::Backdrop value) noexcept {
    switch (value) {
        case KeySettings::Backdrop::clear:
            return "clear";
        case KeySettings::Backdrop::checker:
            return "checker";
        case KeySettings::Backdrop::dark:
            return "dark";
        case KeySettings::Backdrop::blue:
            return "blue";
        case KeySettings::Backdrop::gradient:
            return "gradient";
    }
    return "clear";
}

std::optional<KeySettings::Method> methodFromRaw(std::string_view raw) noexcept {
    return fromRaw(KeySettings::allMethods, raw);
}
std::optional<KeySettings::Display> displayFromRaw(std::string_view raw) noexcept {
    return fromRaw(KeySettings::allDisplays, raw);
}
std::optional<KeySettings::Backdrop> backdropFromRaw(std::string_view raw) noexcept {
    return fromRaw(KeySettings::allBackdrops, raw);
}

std::string_view rawValue(KeyCalibration::Source value) noexcept {
    switch (value) {
        case KeyCalibration::Source::subject:
            return "subject";
        case KeyCalibration::Source::person:
            return "person";
        case KeyCalibration::Source::bootstrap:
            return "bootstrap";
    }
    return "bootstrap";
}

std::optional<KeyCalibration::Source> sourceFromRaw(std::string_view raw) noexcept {
    // A new source needs an entry here as well as a case in rawValue, or its text will not parse.
    constexpr std::array cases{KeyCalibration::Source::subject, KeyCalibration::Source::person,
                               KeyCalibration::Source::bootstrap};
    return fromRaw(cases, raw);
}

// Built on first use and alive until the process exits. The language guards that construction
// against concurrent callers, but not later changes made through the returned reference.
KeyParameters& KeyParameters::shared() {
    static KeyParameters instance;
    return instance;
}

}  // namespace korvala::keying
