#pragma once
// Drawing the widgets and the control's label into images, with the map of where a click goes.
// Sizes are in points; an image is drawn at `scale` pixels a point.
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <string>
#include <vector>

#include "korvala/ui/design/Design.hpp"
#include "korvala/widget/SignOfTheDayControl.hpp"
#include "korvala/widget/SignOfTheDayWidget.hpp"
#include "korvala/widget/SignQuizWidget.hpp"
#include "korvala/widget/WidgetKinds.hpp"

namespace korvala::widget {

/// One clickable region, in points. The first region that holds a point takes the click.
struct HitRegion {
    QRectF rect;
    /// The deep link a click opens (the widget URL, or the control's link).
    std::optional<std::string> url;
    /// The intent a click runs instead (the quiz's button).
    std::optional<RevealSignIntent> revealIntent;
};

struct RenderedWidget {
    QImage image;  ///< device pixel ratio `scale`
    QSizeF size;   ///< in points
    double scale = 2;
    std::vector<HitRegion> hitMap;

    /// The region a click at `point` (in points) lands in, or nothing.
    const HitRegion* hit(const QPointF& point) const;
};

/// The widget's size in points: small 170 by 170, medium 364 by 170.
QSizeF widgetSize(WidgetFamily family) noexcept;
/// The size of the control's label in points.
QSizeF controlSize() noexcept;

/// The ink colour of a widget: white in the dark scheme, black otherwise.
QColor widgetInk(ui::ColourScheme scheme);
/// The widget's container background: the deep accent in the dark scheme, the pale one otherwise.
QColor widgetBackground(ui::ColourScheme scheme);

/// The Sign of the Day widget's view of one entry, in a family and a colour scheme.
struct SignOfTheDayView {
    SignOfTheDayEntry entry;
    WidgetFamily family = WidgetFamily::systemSmall;
    ui::ColourScheme colorScheme = ui::ColourScheme::light;

    RenderedWidget render(double scale = 2) const;
};

/// The Name the Sign widget's view of one entry (small family only).
struct SignQuizView {
    SignQuizEntry entry;
    ui::ColourScheme colorScheme = ui::ColourScheme::light;

    RenderedWidget render(double scale = 2) const;
};

/// The control's label: the "hand.wave" symbol and the value's title, clicked as its intent.
struct SignOfTheDayControlLabel {
    SignOfTheDayControlValue value;
    ui::ColourScheme colorScheme = ui::ColourScheme::light;

    RenderedWidget render(double scale = 2) const;
};

}  // namespace korvala::widget
