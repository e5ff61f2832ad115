#pragma once
// The words of a glossed example sentence as a wrapping row: a word that names a sign is a chip
// that opens the sign's page, any other word is quiet text that does nothing. Every colour comes
// from the palette, so the chips read on light and dark grounds and follow a switch between them.
#include <QWidget>
#include <vector>

#include "korvala/data/ExampleToken.hpp"

class QAbstractButton;
class QLabel;

namespace korvala::ui {

class Router;

class GlossChips : public QWidget {
    Q_OBJECT
  public:
    static constexpr double spacing = 6;
    static constexpr double minimumSide = 28;

    /// `router` (the window's) must outlive the chips; a chip opens its sign through it.
    GlossChips(std::vector<data::ExampleToken> tokens, Router* router, double chipPadding,
               double chipCorner, QWidget* parent = nullptr);

    const std::vector<data::ExampleToken>& tokens() const noexcept { return tokens_; }
    /// One widget a token, in token order: a button for a sign, a label for a plain word.
    const std::vector<QWidget*>& chips() const noexcept { return chips_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void styleSignChips();

    std::vector<data::ExampleToken> tokens_;
    double chipPadding_;
    double chipCorner_;
    std::vector<QWidget*> chips_;
    std::vector<QAbstractButton*> signChips_;
};

}  // namespace korvala::ui
