#include "korvala/ui/practice/HandRating.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionButton>
#include <algorithm>

#include "ChallengeHand.hpp"
#include "korvala/ui/ModuleBundle.hpp"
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

namespace {

// A hand over a pale circle, at least the minimum tap target; its whole square takes clicks.
class HandButton final : public QAbstractButton {
  public:
    HandButton(int index, QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setAutoExclusive(false);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(outOfFiveText(static_cast<double>(index)));
        hand_ = new ChallengeHand(false, systemFont(TextStyle::title2), this);
        hand_->setAttribute(Qt::WA_TransparentForMouseEvents);
        const int side =
            std::max(static_cast<int>(Design::minimumTapTarget), hand_->sizeHint().width() + 8);
        setFixedSize(side, side);
        hand_->setGeometry((side - hand_->sizeHint().width()) / 2,
                           (side - hand_->sizeHint().height()) / 2, hand_->sizeHint().width(),
                           hand_->sizeHint().height());
    }
    void setEarned(bool earned) { hand_->setEarned(earned); }
    bool isEarned() const { return hand_->isEarned(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.08f);  // the tertiary system fill
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

  private:
    ChallengeHand* hand_;
};

}  // namespace

HandRatingPicker::HandRatingPicker(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (int i = 1; i <= 5; ++i) {
        auto* button = new HandButton(i, this);
        buttons_[static_cast<std::size_t>(i - 1)] = button;
        row->addWidget(button, 0, Qt::AlignVCenter);
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            const bool changes = rating_ != i;
            rating_ = i;
            refresh();
            if (changes)
                emit ratingChosen(i);
            emit handPicked(i);
        });
    }
    row->addStretch(1);
    setAccessibleName(localised("How close were you?"));
    refresh();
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
