#include "korvala/ui/practice/ChallengeScoreCard.hpp"

#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "korvala/daily/DailyFeed.hpp"
#include "korvala/ui/design/Appearance.hpp"

namespace korvala::ui {

std::optional<QString> challengeDayLabel(const std::optional<std::string>& day,
                                         const std::string& locale) {
    if (!day)
        return std::nullopt;
    const auto midnight = daily::DailyFeed::dayFormatter().parse(*day);
    if (!midnight)
        return std::nullopt;
    const QString text = dateText(*midnight, "dMMMM", locale, "Pacific/Auckland");
    return QLocale(QString::fromStdString(locale)).toUpper(text);
}

namespace {

QLabel* cardLabel(QWidget* parent, TextStyle style, bool semibold) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    QFont font = systemFont(style);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

}  // namespace

ChallengeScoreCard::ChallengeScoreCard(Executor& executor, int score,
                                       std::optional<std::string> day,
                                       std::optional<QString> comment, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(12);
    stack->setContentsMargins(24, 28, 24, 28);

    dayLabel_ = cardLabel(this, TextStyle::footnote, true);
    const auto label = challengeDayLabel(day);
    dayLabel_->setText(label.value_or(QString()));
    dayLabel_->setVisible(label.has_value());
    stack->addWidget(dayLabel_);

    hands_ = new HandRatingView(executor, static_cast<double>(score),
                                systemFont(TextStyle::largeTitle), true, this);
    stack->addWidget(hands_, 0, Qt::AlignHCenter);

    scoreLabel_ = cardLabel(this, TextStyle::title2, true);
    scoreLabel_->setText(outOfFiveText(static_cast<double>(score)));
    stack->addWidget(scoreLabel_);

    commentLabel_ = cardLabel(this, TextStyle::callout, false);
    commentLabel_->setText(comment.value_or(QString()));  // the scorer's words, unchanged
    commentLabel_->setVisible(comment.has_value());
    stack->addWidget(commentLabel_);

    // Read as one element: the day, the score in words, the comment; the hands are not read.
    QStringList spoken;
    if (label)
        spoken << *label;
    spoken << scoreLabel_->text();
    if (comment)
        spoken << *comment;
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    hands_->setAccessibleName(QString());

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    applyScheme();
}

void ChallengeScoreCard::setReduceMotion(bool reduce) {
    hands_->setReduceMotion(reduce);
}

void ChallengeScoreCard::setColourScheme(std::optional<ColourScheme> scheme) {
    scheme_ = scheme;
    applyScheme();
}

ColourScheme ChallengeScoreCard::colourScheme() const {
    return scheme_.value_or(ui::colourScheme(palette()));
}

QColor ChallengeScoreCard::backgroundColour() const {
    return colourScheme() == ColourScheme::dark ? Design::accentDeep() : Design::accentPale();
}

QColor ChallengeScoreCard::textColour() const {
    return colourScheme() == ColourScheme::dark ? QColor(Qt::white) : QColor(Qt::black);
}

QColor ChallengeScoreCard::borderColour() const {
    QColor colour = textColour();
    colour.setAlphaF(0.3f);
    return colour;
}

void ChallengeScoreCard::applyScheme() {
    const QColor text = textColour();
    for (QLabel* label : {dayLabel_, scoreLabel_, commentLabel_}) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, text);
        label->setPalette(colours);
    }
    QPalette handColours = hands_->palette();
    handColours.setColor(QPalette::WindowText, text);
    hands_->setPalette(handColours);
    update();
}

void ChallengeScoreCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !scheme_)
        applyScheme();
}

void ChallengeScoreCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(card, Design::Radius::scoreCard, Design::Radius::scoreCard);
    painter.fillPath(shape, backgroundColour());
    // A thin line 7 points inside the edge, stroked on the inside of the inset shape.
    const QRectF inset = card.adjusted(7.5, 7.5, -7.5, -7.5);
    const double radius = Design::Radius::scoreCard - 7.5;
    painter.setPen(QPen(borderColour(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inset, radius, radius);
}

}  // namespace korvala::ui
