#pragma once
// The tile of the handshape and location pickers: the diagram, a title under it and the number
// of signs with that handshape or location. Assistive technologies read it as one element.
#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "korvala/ui/design/Design.hpp"

namespace korvala::ui {

class DiagramArtwork;

/// The counted caption of the key "^[%lld sign](inflect: true)" for `count`, with the noun
/// agreeing with the number ("1 sign", "12 signs").
QString signCountText(std::int64_t count);

/// Reads the grammatical-agreement markup of a localised text: each "^[<text>](inflect: true)"
/// becomes <text> with "%lld" replaced by the count and, when the count is not 1, its last word
/// made plural.
QString inflected(const QString& text, std::int64_t count);

class DiagramTile : public QWidget {
    Q_OBJECT
  public:
    /// The diagram picture's URL, or none when there is no diagram.
    using Artwork = std::optional<QString>;

    DiagramTile(Artwork artwork, QString title, std::int64_t signCount, bool keyed,
                double height = 72, QWidget* parent = nullptr);

    void setScale(double scale);
    /// The scheme follows the palette's (see `colourScheme`): it is read when the view is made
    /// and again whenever its palette changes; setting it holds until the palette next changes.
    void setColourScheme(ColourScheme scheme);
    ColourScheme scheme() const noexcept { return scheme_; }

    const QString& title() const noexcept { return title_; }
    std::int64_t signCount() const noexcept { return signCount_; }
    QString countCaption() const { return signCountText(signCount_); }
    /// The title as shown: at most two lines, the second cut short when the title is longer.
    QStringList titleLines(double width) const;

    /// Where the three parts sit for a tile `width` wide: the diagram area (`height` × scale
    /// high), the title and the count, 6 points apart, 8 points of padding above and below.
    struct Layout {
        QRectF diagram;
        QRectF title;
        QRectF count;
        double height = 0;
    };
    Layout layout(double width) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    DiagramArtwork* artworkView() const noexcept { return artworkView_; }

  protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QFont titleFont() const;
    QFont countFont() const;

    Artwork artwork_;
    QString title_;
    std::int64_t signCount_;
    bool keyed_;
    double height_;
    double scale_ = 1;
    ColourScheme scheme_ = ColourScheme::light;
    DiagramArtwork* artworkView_ = nullptr;
};

}  // namespace korvala::ui
