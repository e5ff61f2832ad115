#pragma once
// What a window shows as text, as a reader meets it: every text each visible widget draws (its
// labels, its buttons, the rows its views paint), in the colour it is drawn in, on the ground
// that is really behind it in a picture of the window. From that: texts that do not read (below
// 4.5:1, or 3:1 for large text), texts cut short with an ellipsis, and texts that run past what
// shows of their widget.
//
// Each widget is painted on its own into a device that keeps only the texts it is asked to draw
// (with the pen, opacity and transform of the moment); the window's own picture gives the
// ground.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointer>
#include <QSet>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "korvala/ui/design/Contrast.hpp"

namespace korvala::testing {

struct DrawnText {
    const QWidget* widget = nullptr;
    QString text;
    QRectF rect;  // in the widget's coordinates
    QColor ink;   // as drawn, its alpha including the painter's opacity
    QFont font;
};

namespace screen_texts {

// The kind of widget that draws a text: a list's viewport is named by its list.
inline std::string kindOf(const QWidget& widget) {
    const QWidget* named = &widget;
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(widget.parentWidget());
        area && area->viewport() == &widget)
        named = area;
    std::string kind = named->metaObject()->className();
    if (!named->objectName().isEmpty())
        kind += " " + named->objectName().toStdString();
    return kind;
}

class TextRecorder final : public QPaintEngine {
  public:
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & DirtyPen)
            pen_ = state.pen();
        if (state.state() & DirtyTransform)
            transform_ = state.transform();
        if (state.state() & DirtyOpacity)
            opacity_ = state.opacity();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    }
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        if (pen_.style() == Qt::NoPen)
            return;
        QColor ink = pen_.color();
        ink.setAlphaF(static_cast<float>(ink.alphaF() * opacity_));
        const QRectF box(p.x(), p.y() - item.ascent(), item.width(),
                         item.ascent() + item.descent());
        texts.push_back({nullptr, item.text(), transform_.mapRect(box), ink, item.font()});
    }
    Type type() const override { return User; }

    std::vector<DrawnText> texts;

  private:
    QPen pen_;
    QTransform transform_;
    qreal opacity_ = 1;
};

class RecordingDevice final : public QPaintDevice {
  public:
    explicit RecordingDevice(const QWidget& widget)
        : size_(widget.size()), dpiX_(widget.logicalDpiX()), dpiY_(widget.logicalDpiY()) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable TextRecorder engine;

  protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmWidthMM:
                return size_.width() * 254 / (10 * dpiX_);
            case PdmHeightMM:
                return size_.height() * 254 / (10 * dpiY_);
            case PdmNumColors:
                return INT_MAX;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmPhysicalDpiX:
                return dpiX_;
            case PdmDpiY:
            case PdmPhysicalDpiY:
                return dpiY_;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            default:
                return QPaintDevice::metric(metric);
        }
    }

  private:
    QSize size_;
    int dpiX_;
    int dpiY_;
};

// The part of `widget` that its ancestors up to `window` leave on view, in the window's
// coordinates.
inline QRect shownPart(const QWidget& widget, const QWidget& window) {
    if (&widget == &window)
        return window.rect();
    QRect shown(widget.mapTo(&window, QPoint()), widget.size());
    for (const QWidget* w = widget.parentWidget(); w && w != &window; w = w->parentWidget())
        shown &= QRect(w->mapTo(&window, QPoint()), w->size());
    return shown & window.rect();
}

// Whether `widget` is drawn as part of `window` (not in a window of its own inside it, such as
// a popup).
inline bool partOf(const QWidget& widget, const QWidget& window) {
    const QWidget* w = &widget;
    for (; w && w != &window; w = w->parentWidget())
        if (w->isWindow())
            return false;
    return w == &window;
}

inline bool showsOnScreen(const QWidget& widget, const QWidget& window) {
    return partOf(widget, window) && (&widget == &window || widget.isVisibleTo(&window)) &&
           widget.width() > 0 && widget.height() > 0 && !shownPart(widget, window).isEmpty();
}

// Whether a text says something in words or numbers (not a lone symbol, an emoji or a dash).
inline bool hasWords(const QString& text) {
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            return true;
    return false;
}

}  // namespace screen_texts

/// Every text with words that a widget of `window` on view draws itself.
inline std::vector<DrawnText> drawnTexts(QWidget& window) {
    std::vector<DrawnText> all;
    std::vector<QPointer<QWidget>> widgets{&window};
    for (QWidget* child : window.findChildren<QWidget*>())
        widgets.emplace_back(child);
    for (QWidget* widget : widgets) {
        if (!widget)
            continue;
        // A control that cannot be used need not stand out.
        if (!screen_texts::showsOnScreen(*widget, window) || !widget->isEnabled())
            continue;
        screen_texts::RecordingDevice device(*widget);
        widget->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
        for (DrawnText& text : device.engine.texts) {
            if (!screen_texts::hasWords(text.text))
                continue;
            text.widget = widget;
            all.push_back(std::move(text));
        }
    }
    return all;
}

/// The colour that `ink` stands on in `rect` of `picture`: the most common shade there (to a
/// close shade, as a gradient's rows differ a little), leaving out the glyphs themselves (what
/// stands near the ink).
inline QColor groundUnder(const QImage& picture, const QRect& rect, const QColor& ink) {
    const QRect inside = rect & picture.rect();
    struct Shade {
        int count = 0;
        long red = 0, green = 0, blue = 0;
    };
    QHash<QRgb, Shade> shades;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (ui::contrastRatio(QColor(pixel), ink) < 1.5)
                continue;
            Shade& shade = shades[pixel & 0xf8f8f8u];
            ++shade.count;
            shade.red += qRed(pixel);
            shade.green += qGreen(pixel);
            shade.blue += qBlue(pixel);
        }
    const Shade* most = nullptr;
    for (auto it = shades.cbegin(); it != shades.cend(); ++it)
        if (!most || it->count > most->count)
            most = &*it;
    // Nothing but ink: the text cannot be told from its ground.
    if (!most)
        return ink;
    return QColor(static_cast<int>(most->red / most->count),
                  static_cast<int>(most->green / most->count),
                  static_cast<int>(most->blue / most->count));
}

/// Large text by the accessibility guidelines: 24 pixels, or 18.66 pixels in bold.
inline bool isLargeText(const QFont& font, int dpi) {
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi / 72.0;
    return pixels >= 24 || (pixels >= 18.66 && font.weight() >= QFont::Bold);
}

struct TextReading {
    std::string where;  // the text and the kind of widget that draws it
    double contrast;
    double minimum;
};

/// How each text of `window` reads against the ground behind it.
inline std::vector<TextReading> textReadings(QWidget& window) {
    const QImage picture = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = picture.devicePixelRatio();
    std::vector<TextReading> readings;
    for (const DrawnText& text : drawnTexts(window)) {
        const QRect inWindow =
            text.rect.translated(text.widget->mapTo(&window, QPoint())).toAlignedRect() &
            screen_texts::shownPart(*text.widget, window);
        // A line scrolled almost out of sight is not read there.
        if (inWindow.height() < 4 || inWindow.width() < 2)
            continue;
        const QRect inPicture(inWindow.topLeft() * ratio, inWindow.size() * ratio);
        const QColor ground = groundUnder(picture, inPicture, QColor(text.ink.rgb()));
        const bool large = isLargeText(text.font, text.widget->logicalDpiY());
        readings.push_back({"\"" + text.text.left(48).toStdString() + "\" in " +
                                screen_texts::kindOf(*text.widget) + " (" +
                                text.ink.name(QColor::HexArgb).toStdString() + " on " +
                                ground.name().toStdString() + " at " +
                                std::to_string(inWindow.x()) + "," + std::to_string(inWindow.y()) +
                                " " + std::to_string(inWindow.width()) + "×" +
                                std::to_string(inWindow.height()) + ")",
                            ui::contrastRatio(text.ink, ground),
                            large ? ui::minimumLargeTextContrast : ui::minimumTextContrast});
    }
    return readings;
}

namespace screen_texts {

inline void addText(QSet<QString>& texts, const QString& text) {
    if (text.isEmpty())
        return;
    if (Qt::mightBeRichText(text)) {
        QTextDocument document;
        document.setHtml(text);
        texts.insert(document.toPlainText());
    }
    texts.insert(text);
}

// Every text that `window` holds whole: what its widgets were given to show and what its
// views' models hold for the rows on view.
inline QSet<QString> wholeTexts(QWidget& window) {
    QSet<QString> texts;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        addText(texts, widget->accessibleName());
        addText(texts, widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget))
            addText(texts, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            addText(texts, button->text());
        if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            addText(texts, field->text());
            addText(texts, field->placeholderText());
        }
        if (auto* box = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < box->count(); ++i)
                addText(texts, box->itemText(i));
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        if (!view || !view->model())
            continue;
        const QAbstractItemModel* model = view->model();
        std::vector<QModelIndex> parents{QModelIndex()};
        while (!parents.empty()) {
            const QModelIndex parent = parents.back();
            parents.pop_back();
            for (int row = 0; row < model->rowCount(parent); ++row)
                for (int column = 0; column < model->columnCount(parent); ++column) {
                    const QModelIndex index = model->index(row, column, parent);
                    if (!view->viewport()->rect().intersects(view->visualRect(index)))
                        continue;
                    for (int role = 0; role < Qt::UserRole + 64; ++role) {
                        const QVariant value = index.data(role);
                        if (value.typeId() == QMetaType::QString)
                            addText(texts, value.toString());
                        else if (value.typeId() == QMetaType::QStringList)
                            for (const QString& part : value.toStringList())
                                addText(texts, part);
                    }
                    if (column == 0 && model->hasChildren(index))
                        parents.push_back(index);
                }
        }
    }
    return texts;
}

}  // namespace screen_texts

/// Texts of `window` that a learner cannot read whole: drawn cut short with an ellipsis where
/// no text the window holds has it so, or running past what shows of their widget.
inline std::vector<std::string> cutTexts(QWidget& window) {
    const auto drawn = drawnTexts(window);
    const QSet<QString> whole = screen_texts::wholeTexts(window);
    std::vector<std::string> cut;
    for (const DrawnText& text : drawn) {
        const QString shown = text.text.trimmed();
        const std::string name =
            "\"" + text.text.toStdString() + "\" in " + screen_texts::kindOf(*text.widget);
        if (shown.contains(QChar(0x2026))) {
            bool held = false;
            for (const QString& w : whole)
                if (w.contains(shown)) {
                    held = true;
                    break;
                }
            if (!held)
                cut.push_back(name + " is elided");
        }
        // Across only: a row scrolled half out of sight is still there to read.
        const QRect inWindow =
            text.rect.translated(text.widget->mapTo(&window, QPoint())).toAlignedRect();
        const QRect shownPart = screen_texts::shownPart(*text.widget, window);
        if (inWindow.top() >= shownPart.bottom() || inWindow.bottom() <= shownPart.top())
            continue;
        if (inWindow.left() < shownPart.left() - 1 || inWindow.right() > shownPart.right() + 1)
            cut.push_back(name + " runs past its widget's edge");
    }
    return cut;
}

namespace screen_texts {

// Whether `widget` shows a picture: a clip, a sign's illustration, an image.
inline bool showsPicture(const QWidget& widget) {
    for (const char* kind : {"korvala::ui::LoopingVideoPlayer", "korvala::ui::VideoSurface",
                             "korvala::ui::SignIllustration", "korvala::ui::RecordedVideo"})
        if (widget.inherits(kind))
            return true;
    if (widget.objectName() == QLatin1String("standInPlayer"))
        return true;
    const auto* label = qobject_cast<const QLabel*>(&widget);
    return label && !label->pixmap().isNull();
}

inline bool related(const QWidget& a, const QWidget& b) {
    return &a == &b || a.isAncestorOf(&b) || b.isAncestorOf(&a);
}

// More than a sliver in common: lines set tight may touch by a pixel.
inline bool overlap(const QRect& a, const QRect& b) {
    const QRect both = a & b;
    return both.width() > 2 && both.height() > 2;
}

}  // namespace screen_texts

/// Texts of `window` that stand over another text or over a picture, each with what it covers.
inline std::vector<std::string> overlappingTexts(QWidget& window) {
    struct Placed {
        QRect rect;
        const QWidget* widget;
        std::string name;
    };
    std::vector<Placed> texts;
    for (const DrawnText& text : drawnTexts(window)) {
        const QRect rect =
            text.rect.translated(text.widget->mapTo(&window, QPoint())).toAlignedRect() &
            screen_texts::shownPart(*text.widget, window);
        if (!rect.isEmpty())
            texts.push_back({rect, text.widget, "\"" + text.text.left(40).toStdString() + "\""});
    }
    std::vector<std::string> found;
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j)
            if (texts[i].rect != texts[j].rect &&
                screen_texts::overlap(texts[i].rect, texts[j].rect))
                found.push_back(texts[i].name + " over " + texts[j].name);
    for (const QWidget* picture : window.findChildren<QWidget*>()) {
        if (!screen_texts::showsPicture(*picture) || !screen_texts::partOf(*picture, window) ||
            !screen_texts::showsOnScreen(*picture, window))
            continue;
        const QRect shown = screen_texts::shownPart(*picture, window);
        for (const Placed& text : texts)
            if (!screen_texts::related(*text.widget, *picture) &&
                screen_texts::overlap(text.rect, shown))
                found.push_back(text.name + " over the " + picture->metaObject()->className() +
                                " at " + std::to_string(shown.x()) + "," +
                                std::to_string(shown.y()));
    }
    return found;
}

/// What keeps a learner from reading `window`: texts below their contrast, texts cut, texts
/// over other texts or pictures; one line each, none when all reads.
inline std::vector<std::string> readingFaults(QWidget& window) {
    std::vector<std::string> faults;
    for (const TextReading& reading : textReadings(window))
        if (reading.contrast < reading.minimum)
            faults.push_back(reading.where + " reads at " + std::to_string(reading.contrast) +
                             ":1, under " + std::to_string(reading.minimum) + ":1");
    for (std::string& cut : cutTexts(window))
        faults.push_back(std::move(cut));
    for (std::string& overlap : overlappingTexts(window))
        faults.push_back(std::move(overlap));
    return faults;
}

}  // namespace korvala::testing
