#pragma once
// The sign's details as a compact grouped form: grammar, how it is made, usage and its place in
// the dictionary. Shown in a popup panel 300 wide and at most 520 tall under the entry's
// "Details" button. The handshape and a coded location are links into the browser where the
// window reveals routes there.
#include <QFrame>
#include <QWidget>

#include "korvala/data/Sign.hpp"
#include "korvala/ui/design/BrowserEnvironment.hpp"

class QLabel;

namespace korvala::ui {

class Router;

class SignInspector : public QWidget {
    Q_OBJECT
  public:
    SignInspector(const data::Sign& sign, Router* router, BrowserEnvironment browser,
                  QWidget* parent = nullptr);
    /// The section headers in order.
    QStringList headers() const;
    /// The value label of a labelled row, or null.
    QLabel* valueOf(const QString& label) const;
};

/// The popup panel that holds an inspector.
class SignInspectorPanel : public QFrame {
    Q_OBJECT
  public:
    static constexpr int panelWidth = 300;
    static constexpr int panelMaximumHeight = 520;

    SignInspectorPanel(const data::Sign& sign, Router* router, BrowserEnvironment browser,
                       QWidget* parent = nullptr);
    SignInspector* inspector() const noexcept { return inspector_; }

  signals:
    void closed();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    SignInspector* inspector_;
};

}  // namespace korvala::ui
