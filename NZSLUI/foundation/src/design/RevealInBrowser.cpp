#include "korvala/ui/design/RevealInBrowser.hpp"

#include <QPointer>
#include <QVBoxLayout>

#include "korvala/ui/navigation/MacNavigator.hpp"
#include "korvala/ui/navigation/Router.hpp"

namespace korvala::ui {

RevealInBrowserButton::RevealInBrowserButton(QWidget* content, AppRoute route, QString help,
                                             Router* router, QWidget* parent)
    : QAbstractButton(parent), content_(content), route_(std::move(route)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content_) {
        layout->addWidget(content_);
        // The label passes its clicks on to the button.
        content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setToolTip(help);
    setCursor(Qt::PointingHandCursor);
    QPointer<Router> target(router);
    connect(this, &QAbstractButton::clicked, this, [this, target] {
        if (target)
            target->mac().reveal(route_);
    });
}

QSize RevealInBrowserButton::sizeHint() const {
    return content_ ? content_->sizeHint() : QSize();
}

QWidget* revealInBrowser(QWidget* content, const AppRoute& route, const QString& help,
                         Router* router, const BrowserEnvironment& environment) {
    if (!environment.revealsInBrowser)
        return content;
    return new RevealInBrowserButton(content, route, help, router,
                                     content ? content->parentWidget() : nullptr);
}

}  // namespace korvala::ui
