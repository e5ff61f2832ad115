/*
 * Measures the contrast between colours and moves those that fall short toward black or white
 * until they read. Inks are first laid over their ground and rounded to eight bits, then compared
 * by luminance; the searches repeat that measurement on each candidate. The palette functions
 * apply this to placeholder, selection and link colours, leaving colours that already read
 * untouched. An event filter on the application runs all three whenever the application's palette
 * changes, and relies on their result being stable.
 */
#include "korvala/ui/design/Contrast.hpp"

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <cmath>

#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"

namespace korvala::ui {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The order of the arguments does not matter. Black against white gives 1.05 / 0.05 = 21, the
// largest ratio there is.
double ratio(double a, double b) {
    const auto [dark, light] = std::minmax(a, b);
    return (light + 0.05) / (dark + 0.05);
}

QColor mixed(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// Eight bits a channel: the colour as it will be drawn, so the check is on what shows.
QColor drawn(const QColor& colour) {
    return QColor(colour.red(), colour.green(), colour.blue());
}

}  // namespace

double relativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

// The ground's own alpha is ignored: it is taken as opaque, and so is the result.
QColor composited(const QColor& ink, const QColor& ground) {
    const QColor top = ink.toRgb();
    const QColor under = ground.toRgb();
    const double a = top.alphaF();
    return drawn(QColor::fromRgbF(static_cast<float>(top.redF() * a + under.redF() * (1 - a)),
                                  static_cast<float>(top.greenF() * a + under.greenF() * (1 - a)),
                                  static_cast<float>(top.blueF() * a + under.blueF() * (1 - a))));
}

double contrastRatio(const QColor& ink, const QColor& ground) {
    const QColor opaqueGround = drawn(ground.toRgb());
    return ratio(relativeLuminance(composited(ink, opaqueGround)), relativeLuminance(opaqueGround));
}

// An ink that already reads comes back as it is, alpha included; a moved one comes back opaque.
QColor readableOn(const QColor& ink, const QColor& ground, double minimum) {
    const QColor under = drawn(ground.toRgb());
    if (contrastRatio(ink, under) >= minimum)
        return ink;
    const QColor shown = composited(ink, under);
    const double groundLuminance = relativeLuminance(under);
    // Takes the end with more contrast. Grey 128 has luminance 0.216, so black gives 5.3:1 and
    // white 3.9:1, and black wins. The better end gives at least the square root of 21, about
    // 4.58:1, on any ground; a higher minimum may be out of reach, and then the end itself is
    // returned.
    const QColor target = ratio(0.0, groundLuminance) >= ratio(1.0, groundLuminance)
                              ? QColor(Qt::black)
                              : QColor(Qt::white);
    // The least step toward the target that reads; the contrast grows with the step.
    double low = 0.0;
    double high = 1.0;
    // An ink on the far side of the ground first loses contrast, but it was already too low there,
    // so the test still turns from failing to passing just once and halving finds the place.
    for (int i = 0; i < 16; ++i) {
        const double middle = (low + high) / 2;
        if (contrastRatio(drawn(mixed(shown, target, middle)), under) >= minimum)
            high = middle;
        else
            low = middle;
    }
    QColor result = drawn(mixed(shown, target, high));
    // Rounding to eight bits may fall a hair short; the next steps make it up.
    for (double t = high; contrastRatio(result, under) < minimum && t < 1.0;) {
        t = std::min(1.0, t + 1.0 / 255);
        result = drawn(mixed(shown, target, t));
    }
    return result;
}

// A translucent ink is laid over the first ground only, so the order of the grounds matters for
// it. The result is one solid colour, which is why such an ink is not returned early.
QColor readableOnAll(const QColor& ink, std::initializer_list<QColor> grounds, double minimum) {
    if (grounds.size() == 0)
        return ink;
    const QColor under = drawn(grounds.begin()->toRgb());
    const QColor shown = composited(ink, under);
    const auto least = [&](const QColor& colour) {
        double lowest = 21;
        for (const QColor& ground : grounds)
            lowest = std::min(lowest, contrastRatio(colour, drawn(ground.toRgb())));
        return lowest;
    };
    if (ink.alpha() == 255 && least(ink) >= minimum)
        return ink;
    // One step of eight bits at a time, toward black and toward white alike: the first step
    // that reads on every ground is the nearest such colour along the line.
    QColor best = shown;
    double bestLeast = least(shown);
    for (int step = 0; step <= 255; ++step) {
        const double t = step / 255.0;
        for (const QColor& target : {QColor(Qt::black), QColor(Qt::white)}) {
            const QColor candidate = drawn(mixed(shown, target, t));
            const double candidateLeast = least(candidate);
            // Keeps the best colour so far for when no step reaches the minimum. With black and
            // white both as grounds, no colour gets past about 4.58:1, so a minimum of 7 returns
            // the best one found.
            if (candidateLeast > bestLeast) {
                best = candidate;
                bestLeast = candidateLeast;
            }
        }
        if (bestLeast >= minimum)
            return best;
    }
    return best;
}

// Base is handled last and Window is not checked again; this suits palettes where both are dark or
// both are light, so that both moves go the same way.
QColor readableIn(const QColor& ink, const QPalette& palette, double minimum) {
    const QColor onWindow = readableOn(ink, palette.color(QPalette::Window), minimum);
    return readableOn(onWindow, palette.color(QPalette::Base), minimum);
}

QColor readableInLists(const QColor& ink, const QPalette& palette, double minimum) {
    return readableOn(readableIn(ink, palette, minimum), palette.color(QPalette::AlternateBase),
                      minimum);
}

QPalette withReadablePlaceholder(const QPalette& palette) {
    QPalette result = palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        const QColor window = palette.color(group, QPalette::Window);
        const QColor base = palette.color(group, QPalette::Base);
        const QColor placeholder = palette.color(group, QPalette::PlaceholderText);
        if (contrastRatio(placeholder, window) >= minimumTextContrast &&
            contrastRatio(placeholder, base) >= minimumTextContrast)
            continue;
        // The helpers below read colours without naming a group, so this group's grounds are
        // copied into a palette where they hold for all groups.
        QPalette groundOnly;
        groundOnly.setColor(QPalette::Window, window);
        groundOnly.setColor(QPalette::Base, base);
        const ColourScheme scheme = colourScheme(groundOnly);
        const QColor readable = readableIn(secondaryTextColour(scheme), groundOnly);
        if (readable != placeholder)
            result.setColor(group, QPalette::PlaceholderText, readable);
    }
    return result;
}

QPalette withReadableSelection(const QPalette& palette) {
    QPalette result = palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        const QColor text = palette.color(group, QPalette::HighlightedText);
        const QColor highlight = palette.color(group, QPalette::Highlight);
        // Tested against the plain minimum though the move aims 0.5 higher, so a moved fill passes
        // on the next round and is not moved again.
        if (contrastRatio(text, highlight) >= minimumTextContrast)
            continue;
        // The selection's fill moves away from its text (darker under white text), keeping
        // its hue as far as it can; with room to spare, since styles shade the fill they draw.
        result.setColor(group, QPalette::Highlight,
                        readableOn(highlight, text, minimumTextContrast + 0.5));
    }
    return result;
}

QPalette withReadableLinks(const QPalette& palette) {
    QPalette result = palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto role : {QPalette::Link, QPalette::LinkVisited}) {
            QPalette grounds;
            grounds.setColor(QPalette::Window, palette.color(group, QPalette::Window));
            grounds.setColor(QPalette::Base, palette.color(group, QPalette::Base));
            const QColor link = palette.color(group, role);
            const QColor readable = readableIn(link, grounds);
            // Roles that need no change are not set, so a readable palette comes back equal to the
            // one passed in, which the comparison in apply() needs to stop.
            if (readable != link)
                result.setColor(group, role, readable);
        }
    return result;
}

namespace {

class PlaceholderKeeper final : public QObject {
  public:
    static constexpr const char* name = "korvala-readable-placeholder";

    explicit PlaceholderKeeper(QApplication& application) : QObject(&application) {
        setObjectName(QString::fromLatin1(name));
        application.installEventFilter(this);
        apply();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter on the application sees the events of other objects too, hence the check on the
        // receiver.
        if (watched == parent() && event->type() == QEvent::ApplicationPaletteChange)
            apply();
        return false;
    }

  private:
    static void apply() {
        const QPalette current = QApplication::palette();
        // The three may run in any order: each changes its own roles, and none changes Window,
        // Base or HighlightedText, which they measure against.
        const QPalette readable =
            withReadableLinks(withReadableSelection(withReadablePlaceholder(current)));
        // Setting it changes the palette once more; that round finds it readable and stops.
        if (readable != current)
            QApplication::setPalette(readable);
    }
};

}  // namespace

// Calling it again does nothing, as the keeper is found by name among the application's children.
// The application owns it.
void keepPlaceholderReadable(QApplication& application) {
    if (application.findChild<QObject*>(QString::fromLatin1(PlaceholderKeeper::name),
                                        Qt::FindDirectChildrenOnly))
        return;
    new PlaceholderKeeper(application);
}

}  // namespace korvala::ui
