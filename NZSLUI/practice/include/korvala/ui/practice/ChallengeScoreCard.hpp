#pragma once
// The daily challenge's result card: the day, the score as five hands that fill one by one,
// the score in words and the scorer's comment, on the accent colour of the appearance.
#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/practice/HandRating.hpp"

namespace korvala::ui {

/// The day line of a challenge day "yyyy-MM-dd": the day of the month and the full month
/// name in the locale, taken on the New Zealand calendar wherever the computer is, upper case
/// ("5 MARCH"). None without a day or for a day that does not parse.
std::optional<QString> challengeDayLabel(const std::optional<std::string>& day,
                                         const std::string& locale = learnerLocale());

class ChallengeScoreCard : public QWidget {
    Q_OBJECT
  public:
    ChallengeScoreCard(Executor& executor, int score, std::optional<std::string> day,
                       std::optional<QString> comment, QWidget* parent = nullptr);

    /// With reduced motion the hands show the score at once instead of earning themselves one by
    /// one.
    void setReduceMotion(bool reduce);

    /// The appearance follows the palette unless set here.
    void setColourScheme(std::optional<ColourScheme> scheme);
    ColourScheme colourScheme() const;

    QLabel* dayLabel() const noexcept { return dayLabel_; }
    HandRatingView* hands() const noexcept { return hands_; }
    QLabel* scoreLabel() const noexcept { return scoreLabel_; }
    QLabel* commentLabel() const noexcept { return commentLabel_; }

    QColor backgroundColour() const;
    QColor borderColour() const;
    QColor textColour() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyScheme();

    std::optional<ColourScheme> scheme_;
    QLabel* dayLabel_;
    HandRatingView* hands_;
    QLabel* scoreLabel_;
    QLabel* commentLabel_;
};

}  // namespace korvala::ui
