#pragma once
// The picture card of a shared sign: its illustration on a white area, its glosses and the
// dataset's credit on a light grey card 488 points wide, drawn at two pixels a point. Colours
// are fixed; the card looks the same in the light and the dark appearance.
#include <QByteArray>
#include <QImage>
#include <exception>
#include <optional>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/ui/rows/SharedSign.hpp"

namespace korvala::ui {

class ShareCardError : public std::exception {
  public:
    enum class Case { couldNotRender };
    explicit ShareCardError(Case c = Case::couldNotRender) : case_(c) {}
    Case errorCase() const noexcept { return case_; }
    const char* what() const noexcept override { return "The share card could not be drawn."; }
    friend bool operator==(const ShareCardError& a, const ShareCardError& b) {
        return a.case_ == b.case_;
    }

  private:
    Case case_;
};

struct ShareCard {
    static constexpr double width = 488;  ///< points
    static constexpr double scale = 2;    ///< pixels a point
    static constexpr double margin = 24;
    static constexpr double spacing = 16;
    static constexpr double areaWidth = 440;
    static constexpr double areaHeight = 330;
    static constexpr double areaRadius = 12;
    static constexpr double areaInset = 12;
    /// The card's ground: white level 0.96.
    static QColor background();
    /// The illustration area in points, within the card.
    static QRectF illustrationArea();

    /// The card of `sign`; its full-size illustration comes from `illustrations` when there is
    /// one (none, or an unreadable picture, leaves the area plain white).
    static QImage render(const SharedSign& sign,
                         const std::optional<media::IllustrationStore>& illustrations);
    /// The card as PNG data; throws ShareCardError when it cannot be drawn or encoded.
    static QByteArray png(const SharedSign& sign,
                          const std::optional<media::IllustrationStore>& illustrations);
};

}  // namespace korvala::ui
