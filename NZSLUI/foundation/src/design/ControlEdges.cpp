#include "korvala/ui/design/ControlEdges.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>
#include <QToolButton>

#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"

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
                    stroke(painter, option, controlEdgeColour(option->palette),
                           [](QPainter& p, const QRectF& r) {
                               p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 2, 2);
                           });
                return;
            case PE_Frame:
                if (isPopUp(widget)) {
                    edgePopUp(painter, option);
                    return;
                }
                // A multi-line text field's frame; other frames are only grouping. The style
                // marks no focus on it, so the edge takes the selection's colour while the
                // keyboard is in the field, as a single-line field's does.
                if (qobject_cast<const QPlainTextEdit*>(widget) ||
                    qobject_cast<const QTextEdit*>(widget))
                    stroke(
                        painter, option,
                        focused ? focusedEdgeColour(option->palette)
                                : controlEdgeColour(option->palette),
                        [](QPainter& p, const QRectF& r) { p.drawRect(r.adjusted(0, 0, -1, -1)); });
                return;
            case PE_FrameMenu:
                edgePopUp(painter, option);
                return;
            case PE_PanelMenu:
                // A menu's panel, which the style edges itself where it draws no menu frame.
                if (isPopUp(widget))
                    edgePopUp(painter, option);
                return;
            case PE_IndicatorCheckBox:
                if (!(focused && (option->state & State_KeyboardFocusChange)))
                    stroke(
                        painter, option, controlEdgeColour(option->palette),
                        [](QPainter& p, const QRectF& r) { p.drawRect(r.adjusted(0, 0, -1, -1)); });
                return;
            case PE_IndicatorRadioButton:
                stroke(painter, option, controlEdgeColour(option->palette),
                       [](QPainter& p, const QRectF& r) {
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
        if (control == CC_ToolButton && button &&
            (isChosenSegment(option, widget) || isOnToggle(option, widget)) &&
            !(button->subControls & SC_ToolButtonMenu) &&
            !(button->features & QStyleOptionToolButton::HasMenu)) {
            QStyleOptionToolButton chosen(*button);
            paintChosen(painter, chosen);
            chosen.rect = subControlRect(control, &chosen, SC_ToolButton, widget);
            if (!chosen.icon.isNull()) {
                // The symbol in the chosen one's text colour, as its text would be.
                const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1;
                const QPixmap ink = recolouredPixmap(chosen.icon, chosen.iconSize, ratio,
                                                     chosen.palette.color(QPalette::ButtonText));
                chosen.icon = QIcon();
                for (const auto mode : {QIcon::Normal, QIcon::Active})
                    chosen.icon.addPixmap(ink, mode);
            }
            proxy()->drawControl(CE_ToolButtonLabel, &chosen, painter, widget);
            return;
        }
        if (control == CC_ToolButton && button && (option->state & State_MouseOver) &&
            !pointerIsOver(widget)) {
            // Qt keeps a button hovered until the pointer next moves, also when the page
            // scrolled it away from under a pointer that stayed put.
            QStyleOptionToolButton away(*button);
            away.state &= ~State_MouseOver;
            away.activeSubControls = SC_None;
            QProxyStyle::drawComplexControl(control, &away, painter, widget);
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        // A scrolled page moves what it shows without painting it afresh, hover boxes and all:
        // it is painted again as it scrolls, so that a box goes with the pointer that left it.
        auto* area = qobject_cast<QScrollArea*>(widget);
        if (!area || area->property(repaintsOnScroll).toBool())
            return;
        area->setProperty(repaintsOnScroll, true);
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
            connect(bar, &QScrollBar::valueChanged, area, [area] { area->viewport()->update(); });
    }
    using QProxyStyle::polish;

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

    // A button that stays on until pressed again (Mirror): the style draws it on as it draws a
    // hovered one, a faint box. It is filled as a chosen segment is. A disclosure's arrow says
    // already whether it is open.
    static bool isOnToggle(const QStyleOption* option, const QWidget* widget) {
        const auto* button = qobject_cast<const QToolButton*>(widget);
        return button && button->isCheckable() && button->arrowType() == Qt::NoArrow &&
               (option->state & State_On) && (option->state & State_Enabled);
    }

    /// Fills `option`'s rectangle as chosen and gives `option` the text colour that reads on it.
    /// The fill stands apart from the others of its choice and from the ground a flat button
    /// stands on (the window, or a page's base).
    static void paintChosen(QPainter* painter, QStyleOption& option) {
        const QColor others = option.palette.color(QPalette::Button);
        const QColor fill = readableOnAll(
            option.palette.color(QPalette::Highlight),
            {others, others.lighter(kOthersLightening), option.palette.color(QPalette::Window),
             option.palette.color(QPalette::Base)},
            minimumNonTextContrast + kMargin);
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
    static constexpr const char* repaintsOnScroll = "korvala-repaints-on-scroll";

    static bool pointerIsOver(const QWidget* widget) {
        return widget && widget->isVisible() &&
               widget->rect().contains(widget->mapFromGlobal(QCursor::pos()));
    }

    // A pop-up over the window: a menu, a combo box's list, a completer's list, a picker.
    static bool isPopUp(const QWidget* widget) {
        return widget && widget->isWindow() &&
               (widget->windowType() == Qt::Popup || qobject_cast<const QMenu*>(widget));
    }

    /// A pop-up's outer edge: the style's is a shade off the ground, lost on a dark one, so a
    /// pop-up ran into the list under it. 3:1 from its inside (a menu's fill, a list's base,
    /// the window) and from the window it lies over.
    static void edgePopUp(QPainter* painter, const QStyleOption* option) {
        const QPalette& palette = option->palette;
        const QColor base = palette.color(QPalette::Base);
        const QColor edge =
            readableOnAll(palette.color(QPalette::Mid),
                          {base, base.lighter(kMenuLightening), palette.color(QPalette::Window)},
                          minimumNonTextContrast);
        stroke(painter, option, edge,
               [](QPainter& p, const QRectF& r) { p.drawRect(r.adjusted(0, 0, -1, -1)); });
    }
    // How much lighter than the base a menu's fill is drawn.
    static constexpr int kMenuLightening = 108;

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
    /// On a selected row it stands a ring's width in from the row's edge, with the row's fill
    /// on both sides of it: at the very edge a light ring ran into a light list around it and
    /// read as the selection grown narrower.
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
        const double in = selected ? 1 + kRowRingWidth : 1;
        const QRectF inside = QRectF(option.rect).adjusted(in, in, -in, -in);
        painter->drawRect(inside);
        painter->restore();
    }
    static constexpr int kRowRingWidth = 2;

    template <typename Draw>
    static void stroke(QPainter* painter, const QStyleOption* option, const QColor& colour,
                       Draw draw) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, 0.5);
        painter->setPen(QPen(colour, 1));
        painter->setBrush(Qt::NoBrush);
        draw(*painter, QRectF(option->rect));
        painter->restore();
    }
};

}  // namespace

QColor controlEdgeColour(const QPalette& palette) {
    return readableOnAll(palette.color(QPalette::Mid),
                         {palette.color(QPalette::Base), palette.color(QPalette::Window)},
                         minimumNonTextContrast);
}

QColor focusedEdgeColour(const QPalette& palette) {
    return readableOnAll(palette.color(QPalette::Highlight),
                         {palette.color(QPalette::Base), palette.color(QPalette::Window)},
                         minimumNonTextContrast);
}

void installControlEdges(QApplication& application) {
    QStyle* style = application.style();
    if (!style || style->objectName() == edgedName ||
        style->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0)
        return;
    QApplication::setStyle(new EdgedStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
}

}  // namespace korvala::ui
