#include "korvala/ui/practice/DirectionPicker.hpp"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"

namespace korvala::ui {

using practice::PracticeDirection;

namespace {

struct DirectionTexts {
    const char* title;
    const char* description;
    std::string_view symbol;
};

DirectionTexts textsOf(PracticeDirection direction) {
    switch (direction) {
        case PracticeDirection::nzslToEnglish:
            return {
                "NZSL to English",
                "Watch a sentence being signed, then compare to the dictionary's own translation.",
                "hand.raised.fill"};
        case PracticeDirection::englishToNZSL:
            return {"English to NZSL",
                    "Read a sentence, sign it yourself, then compare yourself against the "
                    "dictionary's own signer.",
                    "text.bubble.fill"};
    }
    return {"", "", ""};
}

QColor accentColour(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

constexpr int padding = 16;

// The check mark at the title 3 size: a filled accent circle with a white tick when chosen,
// otherwise a faint ring.
QPixmap drawnCheckMark(bool chosen, const QColor& accent, const QPalette& palette) {
    const int side = static_cast<int>(pointSize(TextStyle::title3) * 1.4);
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(1.5, 1.5, side - 3, side - 3);
    if (chosen) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(ring);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double s = side;
        painter.drawPolyline(QPolygonF{QPointF(s * 0.28, s * 0.52), QPointF(s * 0.44, s * 0.68),
                                       QPointF(s * 0.72, s * 0.36)});
    } else {
        QColor faint = palette.color(QPalette::PlaceholderText);
        faint.setAlphaF(0.5f);
        painter.setPen(QPen(faint, 1.5));
        painter.drawEllipse(ring);
    }
    return pixmap;
}

}  // namespace

// MARK: - DirectionCard

DirectionCard::DirectionCard(PracticeDirection direction, QWidget* parent)
    : QAbstractButton(parent), direction_(direction) {
    const DirectionTexts texts = textsOf(direction);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    symbol_ = new QLabel(this);
    symbol_->setFixedWidth(30);
    symbol_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title_ = new QLabel(localised(texts.title), this);
    title_->setTextFormat(Qt::PlainText);
    QFont headline = systemFont(TextStyle::headline);
    headline.setWeight(QFont::DemiBold);
    title_->setFont(headline);
    description_ = new QLabel(localised(texts.description), this);
    description_->setTextFormat(Qt::PlainText);
    description_->setFont(systemFont(TextStyle::callout));
    description_->setWordWrap(true);  // never cut short
    check_ = new QLabel(this);
    for (QLabel* label : {symbol_, title_, description_, check_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(title_->text());
    setAccessibleDescription(description_->text());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(this, &QAbstractButton::toggled, this, [this] { refresh(); });
    arrange();
    refresh();
}

void DirectionCard::setSideBySide(bool sideBySide) {
    if (sideBySide == sideBySide_)
        return;
    sideBySide_ = sideBySide;
    arrange();
}

void DirectionCard::arrange() {
    delete layout();
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(title_);
    text->addWidget(description_);
    text->addStretch(1);
    if (sideBySide_) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(padding, padding, padding, padding);
        column->setSpacing(10);
        auto* top = new QHBoxLayout;
        top->addWidget(symbol_, 0, Qt::AlignTop);
        top->addStretch(1);
        top->addWidget(check_, 0, Qt::AlignTop);
        column->addLayout(top);
        column->addLayout(text, 1);
    } else {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(padding, padding, padding, padding);
        row->setSpacing(14);
        row->addWidget(symbol_, 0, Qt::AlignTop);
        row->addLayout(text, 1);
        row->addWidget(check_, 0, Qt::AlignTop);
    }
    updateGeometry();
}

QSize DirectionCard::sizeHint() const {
    return layout()->sizeHint();
}
QSize DirectionCard::minimumSizeHint() const {
    return layout()->minimumSize();
}
int DirectionCard::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

void DirectionCard::refresh() {
    const QColor accent = accentColour(palette());
    const int symbolSide = static_cast<int>(pointSize(TextStyle::title2) * 1.4);
    symbol_->setPixmap(symbolIcon(textsOf(direction_).symbol, accent)
                           .pixmap(symbolSide, symbolSide, QIcon::Normal, QIcon::On));
    check_->setPixmap(drawnCheckMark(isChecked(), accent, palette()));
    check_->setAccessibleName(QString());
    // A chosen card's title is in the accent, made dark or light enough to read on the card's
    // tinted ground.
    const QColor ink = isChecked() ? readableOn(accent, composited(cardGround(), ground()))
                                   : palette().color(QPalette::WindowText);
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!isEnabled() && !effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    if (effect)
        effect->setOpacity(drawnOpacity());
    update();
}

QColor DirectionCard::cardGround() const {
    QColor ground = isChecked() ? accentColour(palette()) : palette().color(QPalette::WindowText);
    ground.setAlphaF(isChecked() ? 0.12f : 0.05f);
    return ground;
}

QColor DirectionCard::ground() const {
    const QWidget* under = parentWidget() ? parentWidget() : this;
    return under->palette().color(QPalette::Window);
}

void DirectionCard::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        refresh();
}

void DirectionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColour(palette());
    const QColor ground = cardGround();
    const double radius = Design::Radius::card;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, ground);
    if (isChecked()) {
        painter.setPen(QPen(accent, 2));  // 2 points, inside the edge
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), radius - 3, radius - 3);
    }
}

// MARK: - DirectionPicker

DirectionPicker::DirectionPicker(PracticeDirection direction, bool canRecord, bool sideBySide,
                                 QWidget* parent)
    : QWidget(parent), direction_(direction), canRecord_(canRecord), sideBySide_(sideBySide) {
    layout_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Not exclusive: the picker checks the chosen card itself.
    auto* group = new QButtonGroup(this);
    group->setExclusive(false);
    for (std::size_t i = 0; i < practice::practice_direction::allCases.size(); ++i) {
        const PracticeDirection d = practice::practice_direction::allCases[i];
        auto* card = new DirectionCard(d, this);
        cards_[i] = card;
        group->addButton(card);
        layout_->addWidget(card);
        connect(card, &QAbstractButton::clicked, this, [this, d] {
            setDirection(d);
            emit directionChosen(d);
        });
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
    makeOneOfChoice(*group);
}

DirectionCard* DirectionPicker::card(PracticeDirection direction) const {
    for (DirectionCard* card : cards_)
        if (card->direction() == direction)
            return card;
    return nullptr;
}

void DirectionPicker::setDirection(PracticeDirection direction) {
    direction_ = direction;
    refresh();
}

void DirectionPicker::setCanRecord(bool canRecord) {
    canRecord_ = canRecord;
    refresh();
}

void DirectionPicker::setUnavailableReason(const QString& reason) {
    unavailableReason_ = reason;
    refresh();
}

void DirectionPicker::setSideBySide(bool sideBySide) {
    sideBySide_ = sideBySide;
    refresh();
}

void DirectionPicker::refresh() {
    // The same two cards in either arrangement, so each keeps its identity (and focus).
    layout_->setDirection(sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    layout_->setSpacing(sideBySide_ ? 12 : 10);
    for (DirectionCard* card : cards_) {
        card->setSideBySide(sideBySide_);
        card->setChecked(card->direction() == direction_);
        card->setEnabled(!(practice::records(card->direction()) && !canRecord_));
        card->setAccessibleDescription(!card->isEnabled() && !unavailableReason_.isEmpty()
                                           ? unavailableReason_
                                           : card->descriptionLabel()->text());
    }
}

}  // namespace korvala::ui
