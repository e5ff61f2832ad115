#pragma once
// Makes a view a button that shows a route in the desktop dictionary browser, when the root
// view asks for it (`revealsInBrowser`); elsewhere the view is left as it is.
#include <QAbstractButton>
#include <QString>

#include "korvala/ui/design/BrowserEnvironment.hpp"
#include "korvala/ui/routes/AppRoute.hpp"

namespace korvala::ui {

class Router;

/// A plain button whose whole rectangle takes clicks, showing `content` as its label.
class RevealInBrowserButton : public QAbstractButton {
    Q_OBJECT
  public:
    RevealInBrowserButton(QWidget* content, AppRoute route, QString help, Router* router,
                          QWidget* parent = nullptr);
    const AppRoute& route() const noexcept { return route_; }
    QWidget* content() const noexcept { return content_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override {}

  private:
    QWidget* content_;
    AppRoute route_;
};

/// `content` itself when `revealsInBrowser` is false; otherwise a `RevealInBrowserButton`
/// holding it, with `help` as its tooltip, that asks the router's desktop navigator to reveal
/// the route when clicked.
QWidget* revealInBrowser(QWidget* content, const AppRoute& route, const QString& help,
                         Router* router, const BrowserEnvironment& environment);

}  // namespace korvala::ui
