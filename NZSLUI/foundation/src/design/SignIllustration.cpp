#include "korvala/ui/design/SignIllustration.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>

#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/InkArtwork.hpp"
#include "korvala/ui/design/SystemSymbol.hpp"

namespace korvala::ui {

SignIllustration::SignIllustration(std::optional<QString> pictureName,
                                   media::IllustrationStore::Size size, Ground ground,
                                   QWidget* parent)
    : QWidget(parent),
      pictureName_(std::move(pictureName)),
      size_(size),
      ground_(ground),
      scheme_(colourScheme(palette())) {
    reload();
}

SignIllustration::SignIllustration(std::optional<QString> pictureName,
                                   media::IllustrationStore::Size size, double width,
                                   std::optional<double> height, Ground ground, QWidget* parent)
    : QWidget(parent),
      pictureName_(std::move(pictureName)),
      size_(size),
      width_(width),
      height_(height ? height : std::optional<double>(width)),
      ground_(ground),
      scheme_(colourScheme(palette())) {
    reload();
}

void SignIllustration::setIllustrations(std::optional<media::IllustrationStore> illustrations) {
    if (illustrations == illustrations_)
        return;
    illustrations_ = std::move(illustrations);
    reload();
}

void SignIllustration::setScale(double scale) {
    if (scale <= 0 || scale == scale_)
        return;
    scale_ = scale;
    updateGeometry();
    update();
}

void SignIllustration::setColourScheme(ColourScheme scheme) {
    if (scheme == scheme_)
        return;
    scheme_ = scheme;
    updateGeometry();
    update();
}

void SignIllustration::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        setColourScheme(colourScheme(palette()));
}

std::optional<double> SignIllustration::boxWidth() const {
    return width_ ? std::optional<double>(*width_ * scale_) : std::nullopt;
}

std::optional<double> SignIllustration::boxHeight() const {
    return height_ ? std::optional<double>(*height_ * scale_) : std::nullopt;
}

double SignIllustration::placeholderPointSize() const {
    return std::min(width_.value_or(64), height_.value_or(64)) * scale_ * 0.4;
}

QRectF GroundStyle::cardRect(const QRectF& box) const {
    if (ground != SignIllustration::Ground::paper)
        return {};
    return ArtworkStyle{Design::Radius::artwork, scheme}.cardRect(box);
}

bool GroundStyle::inksContent() const noexcept {
    return ground == SignIllustration::Ground::ink || scheme == ColourScheme::dark;
}

QColor GroundStyle::ink() const {
    return primaryTextColour(scheme);
}

bool SignIllustration::hasCard() const {
    return ground_ == Ground::paper && scheme_ == ColourScheme::light;
}

QSize SignIllustration::sizeHint() const {
    const double inset = hasCard() ? 4 : 0;
    const double w = boxWidth().value_or(placeholderPointSize() / 0.4);
    const double h = boxHeight().value_or(placeholderPointSize() / 0.4);
    return QSizeF(w + inset, h + inset).toSize();
}

// The box: centred in the view, at its set size, or the view itself (less the card's margin).
QRectF SignIllustration::boxRect() const {
    const QRectF available = hasCard() ? QRectF(rect()).adjusted(2, 2, -2, -2) : QRectF(rect());
    const double w = std::min(boxWidth().value_or(available.width()), available.width());
    const double h = std::min(boxHeight().value_or(available.height()), available.height());
    return {available.center() - QPointF(w / 2, h / 2), QSizeF(w, h)};
}

QRectF SignIllustration::cardRect() const {
    return GroundStyle{ground_, scheme_}.cardRect(boxRect());
}

// Each time the picture's source changes, a new load starts; a load that finishes after a
// newer one started is dropped.
void SignIllustration::reload() {
    const int generation = ++generation_;
    picture_ = QImage();
    std::optional<std::filesystem::path> file;
    if (pictureName_ && illustrations_)
        file = illustrations_->url(pictureName_->toStdString(), size_);
    if (!file) {
        content_ = Content::placeholder;
        update();
        return;
    }
    content_ = Content::loading;
    update();
    QPointer<SignIllustration> self(this);
    const QString path = QString::fromStdString(file->string());
    QThreadPool::globalInstance()->start([self, path, generation] {
        QImage image(path);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, image, generation] {
                if (!self || generation != self->generation_)
                    return;
                self->picture_ = image;
                self->content_ = image.isNull() ? Content::placeholder : Content::picture;
                self->update();
                emit self->loaded();
            },
            Qt::QueuedConnection);
    });
}

void SignIllustration::paintBox(QPainter& painter, const QRectF& box, Content content,
                                const QImage& shown, Ground ground, ColourScheme scheme,
                                double glyphPointSize, std::optional<QColor> glyphInk) {
    if (ground == Ground::paper && scheme == ColourScheme::light)
        ArtworkStyle{Design::Radius::artwork, scheme}.paint(painter, box, QImage());
    switch (content) {
        case Content::loading:
            return;  // nothing yet: an empty box, not the placeholder
        case Content::placeholder: {
            const double side = glyphPointSize;
            const QRectF glyph(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
            drawSystemSymbol(painter, "hand.raised", glyph,
                             glyphInk.value_or(tertiaryTextColour(scheme)));
            return;
        }
        case Content::picture:
            painter.drawImage(InkArtwork::fittedRect(QSizeF(shown.size()), box), shown);
            return;
    }
}

void SignIllustration::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const GroundStyle style{ground_, scheme_};
    const QImage shown = content_ == Content::picture && style.inksContent()
                             ? asInk(picture_, style.ink())
                             : picture_;
    paintBox(painter, boxRect(), content_, shown, ground_, scheme_, placeholderPointSize());
}

}  // namespace korvala::ui
