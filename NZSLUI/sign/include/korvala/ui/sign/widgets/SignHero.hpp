#pragma once
// A large sign headline: a column of words with a sign clip on its trailing side, the clip's
// bottom on the words' last baseline. The caller gives the hero `inset` more width than its
// content frame, so that the clip reaches past the trailing margin. In a frame too narrow for
// any clip the clip is hidden rather than given a negative width.
#include <QLabel>
#include <QWidget>
#include <functional>

#include "korvala/ui/sign/SignGeometry.hpp"
#include "korvala/ui/views/HeightForWidthWidget.hpp"

namespace korvala::ui {

class SignHero : public HeightForWidthWidget {
    Q_OBJECT
  public:
    /// Builds the clip once; it is then resized to each new width (first argument).
    using ClipBuilder = std::function<QWidget*(double width, double secondLength, QWidget* parent)>;

    SignHero(double inset, QLabel* words, ClipBuilder clip, QWidget* parent = nullptr);

    QLabel* words() const noexcept { return words_; }
    QWidget* clip() const noexcept { return clip_; }
    const SignHeroGeometry& geometry() const noexcept { return geometry_; }
    int heightForWidth(int width) const override;

  protected:
    int preferredWidth() const override { return 640; }
    void place() override;

  private:
    double inset_;
    QLabel* words_;
    ClipBuilder build_;
    QWidget* clip_ = nullptr;
    SignHeroGeometry geometry_;
};

}  // namespace korvala::ui
