#pragma once
// Scores from 1 to 5 drawn as five hands: an earned hand per point, a closed fist per point
// missed. `HandRatingView` shows a score (and can fill its hands one by one as it appears);
// `HandRatingPicker` takes the learner's own rating.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <string>

#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/practice/ScoreTexts.hpp"
#include "korvala/ui/threads/Executor.hpp"

namespace korvala::ui {

/// The hands earned for a score: rounded half away from zero and clamped to 0...5. A value
/// that is not finite, or too large to round into a whole number, counts as 0.
int handCount(double value) noexcept;

class ChallengeHand;

class HandRatingView : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds revealDelay{250};
    static constexpr std::chrono::milliseconds revealStep{110};

    /// `executor` runs the reveal's timers and must outlive the view.
    HandRatingView(Executor& executor, double value, const QFont& font, bool revealsInSequence,
                   QWidget* parent = nullptr);
    ~HandRatingView() override;

    double value() const noexcept { return value_; }
    /// A new value restarts the reveal only when it changes the rounded count.
    void setValue(double value);
    void setReduceMotion(bool reduce);
    bool reducesMotion() const noexcept { return reduceMotion_; }

    /// The hands drawn as earned now.
    int shownCount() const noexcept;
    /// The reveal's count while it runs; none otherwise.
    std::optional<int> filled() const noexcept { return filled_; }
    const std::array<ChallengeHand*, 5>& hands() const noexcept { return hands_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void startReveal();
    void stopReveal();
    void revealStepTo(int index, int total);
    void refresh();

    Executor& executor_;
    double value_;
    bool revealsInSequence_;
    bool reduceMotion_ = false;
    std::optional<int> filled_;
    Timer timer_;
    std::array<ChallengeHand*, 5> hands_{};
};

/// The colours of a picker's hand: the circle's fill and its edge, and the ink of a hand not
/// (yet) chosen. An earned hand's circle is the accent; a missed hand's the pale fill edged in
/// grey, its fist inked in that grey. Each edge stands 3:1 from the ground, the two fills 3:1
/// from each other, and the fist 3:1 from its circle and the ground.
struct HandLook {
    QColor fill;
    QColor edge;
    QColor ink;
};
HandLook handLook(const QPalette& palette, bool earned);

class HandRatingPicker : public QWidget {
    Q_OBJECT
  public:
    explicit HandRatingPicker(QWidget* parent = nullptr);

    std::optional<int> rating() const noexcept { return rating_; }
    /// Shows a rating chosen elsewhere; emits nothing.
    void setRating(std::optional<int> rating);
    const std::array<QAbstractButton*, 5>& buttons() const noexcept { return buttons_; }
    /// The captions under the first and the last hand: what the two ends of the rating mean.
    QLabel* lowCaption() const noexcept { return low_; }
    QLabel* highCaption() const noexcept { return high_; }
    /// Puts the keyboard on the hand of the rating, or on the first while there is none.
    void takeFocus();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  signals:
    /// The learner chose a different rating (1 to 5); choosing the current one emits nothing.
    void ratingChosen(int rating);
    /// The learner picked a hand (1 to 5), the one already lit included.
    void handPicked(int rating);

  private:
    void refresh();
    std::optional<int> rating_;
    std::array<QAbstractButton*, 5> buttons_{};
    QLabel* low_;
    QLabel* high_;
};

}  // namespace korvala::ui
