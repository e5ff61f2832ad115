#pragma once
// One hand of a score: the earned glyph as it is, or the missed glyph in grey, faded to 0.55
// and shrunk to 0.72 about its centre. A hand still to be pressed (a rating not yet chosen)
// draws the missed glyph whole in an ink of its owner's choosing instead, so that it reads
// against its disc.
#include <QColor>
#include <QFont>
#include <QWidget>
#include <optional>

namespace korvala::ui {

class ChallengeHand : public QWidget {
    Q_OBJECT
  public:
    ChallengeHand(bool isEarned, const QFont& font, QWidget* parent = nullptr);

    bool isEarned() const noexcept { return isEarned_; }
    void setEarned(bool earned);
    /// The ink of the missed glyph, drawn opaque at the missed size; none: the faded grey.
    void setMissedInk(std::optional<QColor> ink);
    const std::optional<QColor>& missedInk() const noexcept { return missedInk_; }
    /// The glyph drawn (plain text, never localised).
    QString glyph() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool isEarned_;
    std::optional<QColor> missedInk_;
};

}  // namespace korvala::ui
