#include "korvala/ui/design/ControlEdges.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>

#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Contrast.hpp"

namespace korvala::ui {

namespace {

const QString edgedName = QStringLiteral("korvala-control-edges");

class EdgedStyle final : public QProxyStyle {
  public:
    explicit EdgedStyle(QStyle* base) : QProxyStyle(base) { setObjectName(edgedName); }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect && isRowFocus(option, widget, painter)) {
            ringRow(painter, *qstyleoption_cast<const QStyleOptionFocusRect*>(option));
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        const bool focused = option->state & State_HasFocus;
        switch (element) {
            case PE_FrameLineEdit:
                if (!focused)
                    stroke(painter, option, [](QPainter& p, const QRectF& r) {
                        p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 2, 2);
                    });
                return;
            case PE_Frame:
                // A multi-line text field's frame; other frames are only grouping.
                if (!focused && (qobject_cast<const QPlainTextEdit*>(widget) ||
                                 qobject_cast<const QTextEdit*>(widget)))
                    stroke(painter, option, [](QPainter& p, const QRectF& r) {
                        p.drawRect(r.adjusted(0, 0, -1, -1));
                    });
                return;
            case PE_IndicatorCheckBox:
                if (!(focused && (option->state & State_KeyboardFocusChange)))
                    stroke(painter, option, [](QPainter& p, const QRectF& r) {
                        p.drawRect(r.adjusted(0, 0, -1, -1));
                    });
                return;
            case PE_IndicatorRadioButton:
                stroke(painter, option, [](QPainter& p, const QRectF& r) {
                    // The circle as the style draws it.
                    const double radius =
                        (r.width() + static_cast<int>(r.width() + 1) % 2) / 2.0 - 1;
                    p.drawEllipse(r.center() + QPointF(0.5, 0.5), radius, radius);
                });
                return;
            default:
                return;
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (control == CC_ToolButton && button && isChosenSegment(option, widget) &&
            !(button->subControls & SC_ToolButtonMenu) &&
            !(button->features & QStyleOptionToolButton::HasMenu)) {
            QStyleOptionToolButton chosen(*button);
            paintChosen(painter, chosen);
            chosen.rect = subControlRect(control, &chosen, SC_ToolButton, widget);
            proxy()->drawControl(CE_ToolButtonLabel, &chosen, painter, widget);
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element == CE_PushButton && button && isChosenSegment(option, widget)) {
            QStyleOptionButton chosen(*button);
            paintChosen(painter, chosen);
            chosen.rect = subElementRect(SE_PushButtonContents, &chosen, widget);
            proxy()->drawControl(CE_PushButtonLabel, &chosen, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

  private:
    // The chosen segment of a one-of choice (a row of buttons of which one is on). The style
    // shows an on button only a shade off the others, which a dark palette all but loses: the
    // chosen one is filled, flat, with the selection's colour at 3:1 against the others (drawn
    // a little lighter than their colour), its text in the selection's text colour.
    static bool isChosenSegment(const QStyleOption* option, const QWidget* widget) {
        return widget != nullptr && (option->state & State_On) && (option->state & State_Enabled) &&
               isInOneOfChoice(*widget);
    }

    /// Fills `option`'s rectangle as chosen and gives `option` the text colour that reads on it.
    static void paintChosen(QPainter* painter, QStyleOption& option) {
        const QColor others = option.palette.color(QPalette::Button);
        QColor fill = option.palette.color(QPalette::Highlight);
        for (const QColor& shown : {others, others.lighter(kOthersLightening)})
            fill = readableOn(fill, shown, minimumNonTextContrast + kMargin);
        // Room above the line, as for the fill: a colour moved just to 4.5:1 can land under it
        // once it is rounded to whole steps.
        const QColor text = readableOn(option.palette.color(QPalette::HighlightedText), fill,
                                       minimumTextContrast + kMargin);
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            option.palette.setColor(group, QPalette::Button, fill);
            option.palette.setColor(group, QPalette::ButtonText, text);
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter->restore();
    }
    static constexpr int kOthersLightening = 125;
    static constexpr double kMargin = 0.2;

    // A tree view marks its whole current row without naming itself: it paints on its viewport.
    static bool isRowFocus(const QStyleOption* option, const QWidget* widget, QPainter* painter) {
        if (qstyleoption_cast<const QStyleOptionFocusRect*>(option) == nullptr)
            return false;
        if ((option->state & State_Item) || qobject_cast<const QAbstractItemView*>(widget))
            return true;
        const auto* surface = painter ? dynamic_cast<const QWidget*>(painter->device()) : nullptr;
        return widget == nullptr && surface != nullptr &&
               qobject_cast<const QAbstractItemView*>(surface->parentWidget()) != nullptr;
    }

    /// The keyboard's row in a list: the style's own mark is a faint outline in a darker
    /// highlight, which all but vanishes on a selected row, and a list's current row is the
    /// only sign of where the keyboard is. A two-pixel ring inside the row, at 3:1 against the
    /// row's ground: the selection's text colour on a selected row, the highlight on others.
    static void ringRow(QPainter* painter, const QStyleOptionFocusRect& option) {
        const QPalette& palette = option.palette;
        // A tree hands over the row's ground but not its selected state.
        const bool selected = (option.state & State_Selected) ||
                              option.backgroundColor == palette.color(QPalette::Highlight);
        QColor ground = option.backgroundColor;
        if (!ground.isValid() || ground.alpha() == 0)
            ground = palette.color(selected ? QPalette::Highlight : QPalette::Base);
        const QColor ink = selected ? palette.color(QPalette::HighlightedText)
                                    : palette.color(QPalette::Highlight);
        QColor ring = readableOn(ink, ground, minimumNonTextContrast);
        if (!selected)
            ring = readableInLists(ring, palette, minimumNonTextContrast);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(ring, kRowRingWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter->setBrush(Qt::NoBrush);
        const QRectF inside = QRectF(option.rect).adjusted(1, 1, -1, -1);
        painter->drawRect(inside);
        painter->restore();
    }
    static constexpr int kRowRingWidth = 2;

    template <typename Draw>
    static void stroke(QPainter* painter, const QStyleOption* option, Draw draw) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, 0.5);
        painter->setPen(QPen(controlEdgeColour(option->palette), 1));
        painter->setBrush(Qt::NoBrush);
        draw(*painter, QRectF(option->rect));
        painter->restore();
    }
};

}  // namespace

QColor controlEdgeColour(const QPalette& palette) {
    const QColor onBase = readableOn(palette.color(QPalette::Mid), palette.color(QPalette::Base),
                                     minimumNonTextContrast);
    return readableOn(onBase, palette.color(QPalette::Window), minimumNonTextContrast);
}

void installControlEdges(QApplication& application) {
    QStyle* style = application.style();
    if (!style || style->objectName() == edgedName ||
        style->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0)
        return;
    QApplication::setStyle(new EdgedStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
}

bool controlEdgesInstalled() {
    return QApplication::style() && QApplication::style()->objectName() == edgedName;
}

}  // namespace korvala::ui
