#pragma once
// Which way a practice session runs: one large card per direction, side by side or stacked;
// the English-to-NZSL card is dimmed and disabled while recording is not possible. The cards are
// one choice: radio buttons on the accessibility bus, the chosen one the Tab stop.
#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <array>

#include "korvala/practice/PracticeDirection.hpp"

class QBoxLayout;

namespace korvala::ui {

class DirectionCard;

class DirectionPicker : public QWidget {
    Q_OBJECT
  public:
    DirectionPicker(practice::PracticeDirection direction, bool canRecord, bool sideBySide,
                    QWidget* parent = nullptr);

    practice::PracticeDirection direction() const noexcept { return direction_; }
    /// Shows a direction chosen elsewhere; emits nothing.
    void setDirection(practice::PracticeDirection direction);
    bool canRecord() const noexcept { return canRecord_; }
    void setCanRecord(bool canRecord);
    /// Why recording is not possible (the camera's message), read as the disabled card's
    /// description; empty: the card keeps its own.
    void setUnavailableReason(const QString& reason);
    bool isSideBySide() const noexcept { return sideBySide_; }
    void setSideBySide(bool sideBySide);

    /// The cards in the order of the directions (NZSL to English first).
    std::array<DirectionCard*, 2> cards() const noexcept { return cards_; }
    DirectionCard* card(practice::PracticeDirection direction) const;

  signals:
    /// A card was pressed (also the card already chosen).
    void directionChosen(practice::PracticeDirection direction);

  private:
    void refresh();

    practice::PracticeDirection direction_;
    bool canRecord_;
    bool sideBySide_;
    QString unavailableReason_;
    QBoxLayout* layout_;
    std::array<DirectionCard*, 2> cards_{};
};

/// One direction's card: a plain button whose whole rectangle takes clicks.
class DirectionCard : public QAbstractButton {
    Q_OBJECT
  public:
    DirectionCard(practice::PracticeDirection direction, QWidget* parent);

    practice::PracticeDirection direction() const noexcept { return direction_; }
    /// The picker's choice is this card's direction (drawn with the accent border and check).
    bool isSelected() const noexcept { return isChecked(); }
    /// 1, or 0.4 while unavailable.
    double drawnOpacity() const noexcept { return isEnabled() ? 1.0 : 0.4; }
    void setSideBySide(bool sideBySide);

    QLabel* titleLabel() const noexcept { return title_; }
    QLabel* descriptionLabel() const noexcept { return description_; }
    QLabel* checkMark() const noexcept { return check_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void nextCheckState() override {}  // the picker decides what is chosen

  private:
    void refresh();
    void arrange();
    /// The card's tint, laid over `ground()`.
    QColor cardGround() const;
    /// What the card stands on: the page's colour.
    QColor ground() const;

    practice::PracticeDirection direction_;
    bool sideBySide_ = false;
    QLabel* symbol_;
    QLabel* title_;
    QLabel* description_;
    QLabel* check_;
};

}  // namespace korvala::ui
