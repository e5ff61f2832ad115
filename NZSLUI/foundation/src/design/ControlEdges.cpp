#include "korvala/ui/design/ControlEdges.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QMargins>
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
        if (control == CC_ToolButton && button && hasMenuArrow(*button)) {
            drawWithMenuArrow(*button, painter, widget);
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

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_ItemViewItem && ringsRows(widget))
            result += QSize(2 * kRowRingRoom, 2 * kRowRingRoom);
        const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (type == CT_ToolButton && button && hasMenuArrow(*button))
            result.rwidth() += kMenuArrowRoom;
        return result;
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
        if (element == CE_ItemViewItem && item && ringsRows(widget)) {
            drawRingedRow(*item, painter, widget);
            return;
        }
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
    /// the window) and from what it lies over: the window, or a striped list's rows of either
    /// colour.
    static void edgePopUp(QPainter* painter, const QStyleOption* option) {
        const QPalette& palette = option->palette;
        const QColor base = palette.color(QPalette::Base);
        const QColor edge =
            readableOnAll(palette.color(QPalette::Mid),
                          {base, base.lighter(kMenuLightening), palette.color(QPalette::Window),
                           palette.color(QPalette::AlternateBase)},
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

    // A button that opens its menu as a whole, with no part of its own for the menu: the style
    // marks it with a small arrow squeezed into its bottom corner, over the rounded edge of its
    // hover box.
    static bool hasMenuArrow(const QStyleOptionToolButton& button) {
        return (button.features & QStyleOptionToolButton::HasMenu) &&
               !(button.features & QStyleOptionToolButton::MenuButtonPopup) &&
               !(button.subControls & SC_ToolButtonMenu);
    }

    /// Such a button with room for its arrow: the box over the whole button, the symbol and
    /// text clear of the room at the trailing end, and the arrow in it, halfway down and clear
    /// of the box's rounded edge.
    void drawWithMenuArrow(const QStyleOptionToolButton& button, QPainter* painter,
                           const QWidget* widget) const {
        QStyleOptionToolButton box(button);
        box.features &= ~QStyleOptionToolButton::HasMenu;
        box.icon = QIcon();
        box.text.clear();
        box.arrowType = Qt::NoArrow;
        drawComplexControl(CC_ToolButton, &box, painter, widget);

        QStyleOptionToolButton label(button);
        label.features &= ~QStyleOptionToolButton::HasMenu;
        const int frame = proxy()->pixelMetric(PM_DefaultFrameWidth, &button, widget);
        const QRect content = subControlRect(CC_ToolButton, &button, SC_ToolButton, widget);
        label.rect = visualRect(button.direction, content,
                                content.adjusted(frame, frame, -frame - kMenuArrowRoom, -frame));
        proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);

        QStyleOption arrow(button);
        const QRect room(content.right() - kMenuArrowRoom + 1, content.top(), kMenuArrowRoom,
                         content.height());
        const QRect at(room.left() + 1, room.center().y() - kMenuArrowSize / 2, kMenuArrowSize,
                       kMenuArrowSize);
        arrow.rect = visualRect(button.direction, content, at);
        proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
    }
    // The arrow, and the room it takes at a button's trailing end: the arrow, a pixel before
    // it and clear of the box's rounded edge after it.
    static constexpr int kMenuArrowSize = 7;
    static constexpr int kMenuArrowRoom = kMenuArrowSize + 6;

    // A list the keyboard goes into: its rows keep room for the ring round the current one.
    static bool ringsRows(const QWidget* widget) {
        const auto* view = qobject_cast<const QAbstractItemView*>(widget);
        return view != nullptr && view->focusPolicy() != Qt::NoFocus;
    }

    /// A row of such a list: its ground over the whole row, its symbol and text inside the
    /// ring's room, and the ring round it when it is the keyboard's (a tree that marks whole
    /// rows rings them itself).
    void drawRingedRow(const QStyleOptionViewItem& item, QPainter* painter,
                       const QWidget* widget) const {
        proxy()->drawPrimitive(PE_PanelItemViewItem, &item, painter, widget);
        QStyleOptionViewItem inside(item);
        inside.rect = item.rect.marginsRemoved(
            QMargins(kRowRingRoom, kRowRingRoom, kRowRingRoom, kRowRingRoom));
        inside.state &= ~State_HasFocus;
        QProxyStyle::drawControl(CE_ItemViewItem, &inside, painter, widget);
        if (!(item.state & State_HasFocus))
            return;
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(item);
        focus.state |= State_KeyboardFocusChange;
        focus.backgroundColor = item.palette.color(
            (item.state & State_Selected) ? QPalette::Highlight : QPalette::Base);
        ringRow(painter, focus);
    }

    /// The keyboard's row in a list: the style's own mark is a faint outline in a darker
    /// highlight, which all but vanishes on a selected row, and a list's current row is the
    /// only sign of where the keyboard is. A two-pixel ring at the row's edge, at 3:1 against the
    /// row's ground, clear of the row's symbol and text (the rows keep room for it): on others
    /// the highlight; on a selected row a shade of the selection away from its text (darker
    /// under light text), so that it reads neither as the text's colour nor as a line through
    /// it. There it stands one pixel in from the row's edge, with the row's fill on both sides
    /// of it: at the very edge a ring ran into the list around it and read as the selection
    /// grown narrower.
    static void ringRow(QPainter* painter, const QStyleOptionFocusRect& option) {
        const QPalette& palette = option.palette;
        // A tree hands over the row's ground but not its selected state.
        const bool selected = (option.state & State_Selected) ||
                              option.backgroundColor == palette.color(QPalette::Highlight);
        QColor ground = option.backgroundColor;
        if (!ground.isValid() || ground.alpha() == 0)
            ground = palette.color(selected ? QPalette::Highlight : QPalette::Base);
        QColor ring;
        if (selected) {
            ring = selectedRowRing(ground, palette.color(QPalette::HighlightedText));
        } else {
            ring = readableOn(palette.color(QPalette::Highlight), ground, minimumNonTextContrast);
            ring = readableInLists(ring, palette, minimumNonTextContrast);
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ring);
        const int in = selected ? 1 : 0;
        const QRect outer = option.rect.adjusted(in, in, -in, -in);
        const QRect inner =
            outer.adjusted(kRowRingWidth, kRowRingWidth, -kRowRingWidth, -kRowRingWidth);
        painter->drawPath([&] {
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            path.addRect(outer);
            path.addRect(inner);
            return path;
        }());
        painter->restore();
    }

    /// The ring on a selected row: the selection's fill shaded away from its text (darker under
    /// light text) until it stands 3:1 from the fill; where the fill lies too near black or
    /// white for that, shaded toward the text instead, as far as 3:1 from the fill and no
    /// further, so that it stays as far from the text's colour as it can.
    static QColor selectedRowRing(const QColor& fill, const QColor& text) {
        const double wanted = minimumNonTextContrast + kMargin;
        const bool textIsLighter = relativeLuminance(text) > relativeLuminance(fill);
        const QColor away = textIsLighter ? QColor(Qt::black) : QColor(Qt::white);
        if (contrastRatio(away, fill) >= wanted)
            return shadedToward(fill, away, wanted);
        if (contrastRatio(away, fill) >= minimumNonTextContrast)
            return away;
        return shadedToward(fill, textIsLighter ? QColor(Qt::white) : QColor(Qt::black), wanted);
    }

    /// `from` moved toward `target` one step of eight bits at a time until it stands `minimum`
    /// from `from`; `target` itself when no step does.
    static QColor shadedToward(const QColor& from, const QColor& target, double minimum) {
        for (int step = 1; step <= 255; ++step) {
            const double t = step / 255.0;
            const QColor shade(qRound(from.red() + (target.red() - from.red()) * t),
                               qRound(from.green() + (target.green() - from.green()) * t),
                               qRound(from.blue() + (target.blue() - from.blue()) * t));
            if (contrastRatio(shade, from) >= minimum)
                return shade;
        }
        return target;
    }

    static constexpr int kRowRingWidth = 2;
    /// What a row keeps free at each edge: the ring, the pixel of fill outside it on a
    /// selected row, and a pixel between it and what the row shows.
    static constexpr int kRowRingRoom = kRowRingWidth + 2;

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
