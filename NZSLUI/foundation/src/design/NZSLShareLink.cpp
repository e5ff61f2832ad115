/*
 * Offers a button that opens a web search for a term in the browser, and a footer that puts a
 * question above that button. searchURL() builds and checks the address first, and the button is
 * created only when that succeeds. The icon is painted separately from the rest because its colour
 * comes from the palette and has to be redone when that changes.
 */
#include "korvala/ui/design/NZSLShareLink.hpp"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SystemSymbol.hpp"

namespace korvala::ui {

QString NZSLShareLink::siteHost() {
    return QStringLiteral("nzslshare.nz");
}

std::optional<QUrl> NZSLShareLink::searchURL(const QString& term) {
    return searchURL(term, siteHost());
}

// Encoding the term keeps its characters from being read as query syntax: "a&b" becomes
// "term=a%26b". An empty term still gives a usable address, with an empty value.
std::optional<QUrl> NZSLShareLink::searchURL(const QString& term, const QString& host) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host, QUrl::StrictMode);
    url.setPath(QStringLiteral("/search"));
    // Exactly one query item, its value percent-encoded whatever it holds.
    url.setQuery(QStringLiteral("term=") + QString::fromLatin1(QUrl::toPercentEncoding(term)),
                 QUrl::StrictMode);
    // In strict mode a malformed host is rejected and left empty, which is caught here.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

NZSLShareLink::NZSLShareLink(QString term, QWidget* parent)
    : QWidget(parent), term_(std::move(term)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto url = searchURL(term_);
    // The widget then stays empty and has no button, a case paintIcon() checks for.
    if (!url)
        return;
    auto* button = new QToolButton(this);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setText(localised("Try NZSL Share"));
    button->setAccessibleDescription(localised("Opens %1 in your browser").arg(url->host()));
    button->setCursor(Qt::PointingHandCursor);
    // The address is copied into the handler, since the local one is gone by the time of a click.
    connect(button, &QToolButton::clicked, this,
            [link = *url] { QDesktopServices::openUrl(link); });
    layout->addWidget(button, 0, Qt::AlignLeft);
    // Must come before paintIcon(), which does nothing while button_ is null.
    button_ = button;
    paintIcon();
}

void NZSLShareLink::paintIcon() {
    if (button_ == nullptr)
        return;
    button_->setIcon(QIcon(QPixmap::fromImage(systemSymbolImage(
        "arrow.up.forward.app", pointSize(TextStyle::body), palette().color(QPalette::Link)))));
}

void NZSLShareLink::changeEvent(QEvent* event) {
    // The icon is drawn in the palette's link colour, so a switch between light and dark
    // while the link is shown must draw it again.
    if (event->type() == QEvent::PaletteChange)
        paintIcon();
    QWidget::changeEvent(event);
}

// The footer shows its question even when the link below it turns out to be empty. Both children
// belong to the footer.
NZSLShareFooter::NZSLShareFooter(QString term, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);
    auto* question = new QLabel(localised("Not found what you're looking for?"), this);
    question->setFont(systemFont(TextStyle::subheadline));
    question->setForegroundRole(QPalette::PlaceholderText);
    // Wraps in a narrow column (the browser's) rather than being cut off.
    question->setWordWrap(true);
    layout->addWidget(question);
    link_ = new NZSLShareLink(std::move(term), this);
    layout->addWidget(link_, 0, Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace korvala::ui
