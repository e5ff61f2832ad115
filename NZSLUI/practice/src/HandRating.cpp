#include "korvala/ui/practice/HandRating.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <algorithm>
#include <tuple>

#include "ChallengeHand.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/Design.hpp"

namespace korvala::ui {

int handCount(double value) noexcept {
    const auto whole = roundedWhole(value);
    if (!whole)
        return 0;
    return static_cast<int>(std::clamp<long long>(*whole, 0, 5));
}

// MARK: - HandRatingView

HandRatingView::HandRatingView(Executor& executor, double value, const QFont& font,
                               bool revealsInSequence, QWidget* parent)
    : QWidget(parent),
      executor_(executor),
      value_(value),
      revealsInSequence_(revealsInSequence),
      timer_(executor) {
    if (revealsInSequence_)
        filled_ = 0;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (int i = 0; i < 5; ++i) {
        hands_[static_cast<std::size_t>(i)] = new ChallengeHand(false, font, this);
        row->addWidget(hands_[static_cast<std::size_t>(i)], 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

HandRatingView::~HandRatingView() = default;

int HandRatingView::shownCount() const noexcept {
    return filled_ ? *filled_ : handCount(value_);
}

void HandRatingView::setValue(double value) {
    const bool restarts = handCount(value) != handCount(value_);
    value_ = value;
    if (restarts && isVisible())
        startReveal();
    refresh();
}

void HandRatingView::setReduceMotion(bool reduce) {
    reduceMotion_ = reduce;
    if (!reduce)
        return;
    // A reveal under way, or one still to come, shows its full count at once.
    timer_.stop();
    filled_.reset();
    refresh();
}

void HandRatingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startReveal();
}

void HandRatingView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopReveal();
}

void HandRatingView::startReveal() {
    timer_.stop();
    const int total = handCount(value_);
    if (!revealsInSequence_ || reduceMotion_ || total <= 0) {
        filled_.reset();
        refresh();
        return;
    }
    timer_.start(revealDelay, [this, total] { revealStepTo(1, total); });
}

void HandRatingView::stopReveal() {
    if (!timer_.isActive())
        return;
    timer_.stop();
    filled_.reset();
    refresh();
}

void HandRatingView::revealStepTo(int index, int total) {
    if (index > total) {
        filled_.reset();
        refresh();
        return;
    }
    filled_ = index;
    refresh();
    timer_.start(revealStep, [this, index, total] { revealStepTo(index + 1, total); });
}

void HandRatingView::refresh() {
    const int shown = shownCount();
    for (int i = 0; i < 5; ++i)
        hands_[static_cast<std::size_t>(i)]->setEarned(shown >= i + 1);
    setAccessibleName(outOfFiveText(value_));
}

// MARK: - HandRatingPicker

HandLook handLook(const QPalette& palette, bool earned) {
    const QColor ground = palette.color(QPalette::Window);
    QColor tertiary = palette.color(QPalette::WindowText);
    tertiary.setAlphaF(0.08f);  // the tertiary system fill
    const QColor fill = composited(tertiary, ground);
    if (earned) {
        // A disc of the accent that stands apart from the ground and from a missed hand's fill.
        const QColor accent =
            readableOn(readableOn(palette.color(QPalette::Highlight), fill, minimumNonTextContrast),
                       ground, minimumNonTextContrast);
        return {accent, accent, accent};
    }
    // The pale fill, edged so that the hand can be told from the ground, and a fist in the same
    // grey, so that a hand waiting to be pressed does not look switched off.
    const QColor edge = readableOn(
        readableOn(secondaryTextColour(colourScheme(palette)), fill, minimumNonTextContrast),
        ground, minimumNonTextContrast);
    return {fill, edge, composited(edge, fill)};
}

namespace {

// A hand over its circle, at least the minimum tap target; its whole square takes clicks. The
// circle stands 3 inside the square, leaving room for the focus ring around it.
class HandButton final : public QAbstractButton {
  public:
    static constexpr int ringRoom = 3;

    HandButton(int index, QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setAutoExclusive(false);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(outOfFiveText(static_cast<double>(index)));
        setToolTip(accessibleName());
        hand_ = new ChallengeHand(false, systemFont(TextStyle::title2), this);
        hand_->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QSize hand = hand_->sizeHint();
        const int side = std::max(static_cast<int>(Design::minimumTapTarget),
                                  std::max(hand.width(), hand.height()) + 8 + 2 * ringRoom);
        setFixedSize(side, side);
        hand_->setGeometry((side - hand.width()) / 2, (side - hand.height()) / 2, hand.width(),
                           hand.height());
        followsPalette(*this, [this] { hand_->setMissedInk(handLook(palette(), false).ink); });
    }
    void setEarned(bool earned) {
        hand_->setEarned(earned);
        hand_->setMissedInk(handLook(palette(), false).ink);
        update();
    }
    bool isEarned() const { return hand_->isEarned(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const HandLook look = handLook(palette(), isEarned());
        const QRectF disc = QRectF(rect()).adjusted(ringRoom, ringRoom, -ringRoom, -ringRoom);
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.edge);
        painter.drawEllipse(disc);
        painter.setBrush(look.fill);
        painter.drawEllipse(disc.adjusted(1.5, 1.5, -1.5, -1.5));
        if (hasFocus()) {
            const QColor ring =
                readableOn(palette().color(QPalette::Highlight), palette().color(QPalette::Window),
                           minimumNonTextContrast);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(ring, 2));
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

  private:
    ChallengeHand* hand_;
};

}  // namespace

HandRatingPicker::HandRatingPicker(QWidget* parent) : QWidget(parent) {
    // The hands in a row, and under the first and the last what they stand for.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    for (int i = 1; i <= 5; ++i) {
        auto* button = new HandButton(i, this);
        buttons_[static_cast<std::size_t>(i - 1)] = button;
        button->installEventFilter(this);
        grid->addWidget(button, 0, i - 1, Qt::AlignVCenter);
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            const bool changes = rating_ != i;
            rating_ = i;
            refresh();
            if (changes)
                emit ratingChosen(i);
            emit handPicked(i);
        });
    }
    for (auto [label, text, column, alignment] :
         {std::tuple{&low_, "not close", 0, Qt::AlignLeft},
          std::tuple{&high_, "very close", 3, Qt::AlignRight}}) {
        *label = new QLabel(localised(text), this);
        (*label)->setFont(systemFont(TextStyle::footnote, false, textScale()));
        textFollowsScheme(**label, secondaryTextColour);
        grid->addWidget(*label, 1, column, 1, 2, alignment | Qt::AlignTop);
    }
    buttons_.front()->setAccessibleDescription(low_->text());
    buttons_.back()->setAccessibleDescription(high_->text());
    grid->setColumnStretch(5, 1);
    grid->setRowStretch(2, 1);  // any height to spare goes below the captions
    setAccessibleName(localised("How close were you?"));
    refresh();
}

bool HandRatingPicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto at = std::find(buttons_.begin(), buttons_.end(), watched);
    if (at == buttons_.end() || key->modifiers() & ~Qt::KeypadModifier)
        return QWidget::eventFilter(watched, event);
    // The arrows move between the hands, as across any row of choices; only a press picks
    // one, since a pick finishes the attempt.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const int index = static_cast<int>(at - buttons_.begin());
    int target = index;
    switch (key->key()) {
        case Qt::Key_Left:
            target += rightToLeft ? 1 : -1;
            break;
        case Qt::Key_Right:
            target += rightToLeft ? -1 : 1;
            break;
        case Qt::Key_Up:
            target -= 1;
            break;
        case Qt::Key_Down:
            target += 1;
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = 4;
            break;
        default:
            return QWidget::eventFilter(watched, event);
    }
    target = std::clamp(target, 0, 4);
    buttons_[static_cast<std::size_t>(target)]->setFocus(Qt::TabFocusReason);
    return true;
}

void HandRatingPicker::takeFocus() {
    const int index = rating_ ? std::clamp(*rating_, 1, 5) - 1 : 0;
    buttons_[static_cast<std::size_t>(index)]->setFocus(Qt::OtherFocusReason);
}

void HandRatingPicker::setRating(std::optional<int> rating) {
    rating_ = rating;
    refresh();
}

void HandRatingPicker::refresh() {
    const int current = rating_.value_or(0);
    for (int i = 1; i <= 5; ++i) {
        auto* button = static_cast<HandButton*>(buttons_[static_cast<std::size_t>(i - 1)]);
        button->setEarned(current >= i);
        button->setChecked(current == i);  // the selected trait
    }
}

}  // namespace korvala::ui
