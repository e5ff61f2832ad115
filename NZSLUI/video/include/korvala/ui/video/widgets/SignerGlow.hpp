#pragma once
// The soft light behind a keyed signer in the dark colour scheme. Decorative: clicks pass
// through it and assistive technology does not see it.
#include <QWidget>

namespace korvala::ui {

class SignerGlow : public QWidget {
    Q_OBJECT
  public:
    explicit SignerGlow(QWidget* parent = nullptr);
    void setOpacity(double opacity);
    double opacity() const noexcept { return opacity_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double opacity_ = 1.0;
};

}  // namespace korvala::ui
