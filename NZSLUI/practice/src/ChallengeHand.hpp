#pragma once
// One hand of a score: the earned glyph as it is, or the missed glyph in grey, faded to 0.55
// and shrunk to 0.72 about its centre.
#include <QFont>
#include <QWidget>

namespace korvala::ui {

class ChallengeHand : public QWidget {
    Q_OBJECT
  public:
    ChallengeHand(bool isEarned, const QFont& font, QWidget* parent = nullptr);

    bool isEarned() const noexcept { return isEarned_; }
    void setEarned(bool earned);
    /// The glyph drawn (plain text, never localised).
    QString glyph() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool isEarned_;
};

}  // namespace korvala::ui
