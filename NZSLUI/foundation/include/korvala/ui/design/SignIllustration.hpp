#pragma once
// A sign's illustration on a paper or an ink ground, found by its picture name in the
// illustration store, with a hand glyph in its place when there is no picture.
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;
#include <optional>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/ui/design/Design.hpp"

namespace korvala::ui {

class SignIllustration : public QWidget {
    Q_OBJECT
  public:
    enum class Ground { paper, ink };
    /// What the box shows right now.
    enum class Content { placeholder, loading, picture };

    /// No width or height: the box takes the size its container offers.
    SignIllustration(std::optional<QString> pictureName, media::IllustrationStore::Size size,
                     Ground ground, QWidget* parent = nullptr);
    /// A box `width` wide and `height` high (square when no height is given), before scaling.
    SignIllustration(std::optional<QString> pictureName, media::IllustrationStore::Size size,
                     double width, std::optional<double> height, Ground ground,
                     QWidget* parent = nullptr);

    /// The illustration store of the interface environment (none: the placeholder).
    void setIllustrations(std::optional<media::IllustrationStore> illustrations);
    /// The text-size scale: 1 at the default text size, following the body text style.
    void setScale(double scale);
    /// The scheme follows the palette's (see `colourScheme`): it is read when the view is made
    /// and again whenever its palette changes; setting it holds until the palette next changes.
    void setColourScheme(ColourScheme scheme);
    ColourScheme scheme() const noexcept { return scheme_; }

    /// The box's width and height in points (scaled); absent when unconstrained.
    std::optional<double> boxWidth() const;
    std::optional<double> boxHeight() const;
    /// The placeholder glyph's point size: min(width or 64, height or 64) × scale × 0.4.
    double placeholderPointSize() const;
    /// The paper card behind the box in the light scheme (2 points larger on each side), in
    /// this view's coordinates; empty when there is none (ink ground, or the dark scheme).
    QRectF cardRect() const;
    Content content() const noexcept { return content_; }
    const QImage& picture() const noexcept { return picture_; }

    QSize sizeHint() const override;

    /// Draws a box as the view draws its own: the card (paper ground, light scheme), then
    /// nothing while loading, the hand glyph of `glyphPointSize` for the placeholder, or
    /// `shown` fitted in. `shown` is the picture as it appears: inked already where the ground
    /// inks it (`GroundStyle::inksContent`), so that a painter of many boxes can keep the inked
    /// copy. `glyphInk` draws the placeholder in another ink than the scheme's tertiary text
    /// colour (a selected row's).
    static void paintBox(QPainter& painter, const QRectF& box, Content content, const QImage& shown,
                         Ground ground, ColourScheme scheme, double glyphPointSize,
                         std::optional<QColor> glyphInk = std::nullopt);

  signals:
    /// The picture finished loading (or failed, leaving the placeholder).
    void loaded();

  protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void reload();
    QRectF boxRect() const;
    bool hasCard() const;

    std::optional<QString> pictureName_;
    media::IllustrationStore::Size size_;
    std::optional<double> width_;
    std::optional<double> height_;
    Ground ground_;
    std::optional<media::IllustrationStore> illustrations_;
    double scale_ = 1;
    ColourScheme scheme_ = ColourScheme::light;
    Content content_ = Content::placeholder;
    QImage picture_;
    int generation_ = 0;
};

/// The ground of a sign illustration's box. `paper`: the paper treatment with the artwork corner
/// radius (a white card 2 points larger on each side in the light scheme, ink of the primary
/// text colour and no card in the dark one). `ink`: ink of the primary text colour in both
/// schemes, never a card.
struct GroundStyle {
    SignIllustration::Ground ground = SignIllustration::Ground::paper;
    ColourScheme scheme = ColourScheme::light;

    /// The card behind a box; empty when there is none.
    QRectF cardRect(const QRectF& box) const;
    /// Whether the content is drawn as ink rather than as it is.
    bool inksContent() const noexcept;
    /// The ink of inked content: the primary text colour of the scheme.
    QColor ink() const;
};

}  // namespace korvala::ui
