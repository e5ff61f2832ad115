#include "korvala/ui/search/SignResultsList.hpp"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QPainter>
#include <QShowEvent>
#include <algorithm>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/NZSLShareLink.hpp"
#include "korvala/ui/design/SystemSymbol.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/rows/RowHeights.hpp"
#include "korvala/ui/rows/SignContextMenu.hpp"

namespace korvala::ui {

namespace {

using Kind = SignResultsListModel::RowKind;

Kind kindOf(const QModelIndex& index) {
    return static_cast<Kind>(index.data(RowLookRole).toInt());
}

QFont sectionFont(const QFont& viewFont) {
    QFont font = atViewTextSize(systemFont(TextStyle::footnote), viewFont);
    font.setWeight(QFont::DemiBold);
    font.setCapitalization(QFont::AllUppercase);
    return font;
}

// Two lines as one block centred in `area`: paints the first, `text` in `font` and dimmer, and
// gives the box of the second, in `second`.
QRect paintFirstOfTwo(QPainter* painter, const QStyleOptionViewItem& option, const QRect& area,
                      const QFont& font, const QFont& second, const QString& text) {
    const QFontMetrics top(font);
    const QFontMetrics bottom(second);
    const int height = top.height() + 2 + bottom.height();
    const QRect line(area.left(), area.top() + (area.height() - height) / 2, area.width(),
                     top.height());
    painter->setFont(font);
    painter->setPen(SignRowDelegate::textColour(option, 1));
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                      top.elidedText(text, Qt::ElideRight, line.width()));
    return {line.left(), line.top() + top.height() + 2, line.width(), bottom.height()};
}

}  // namespace

SignResultsList::SignResultsList(Router* router, QWidget* parent)
    : QListView(parent), router_(router) {
    delegate_ = new SignResultsDelegate(thumbnails_, this);
    setModel(&model_);
    setItemDelegate(delegate_);
    // One height for every row: laying out new results never measures them one by one.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // rows fit the width, eliding
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setAccessibleName(localised("Results"));
    // Only the view's activation opens a row: the desktop style decides whether that takes one
    // click or two, and a double click never opens the sign twice.
    connect(this, &QListView::activated, this, &SignResultsList::choose);
    openRowsThroughActions(*this);
    connect(&thumbnails_, &ThumbnailCache::loaded, this, [this] { viewport()->update(); });
}

void SignResultsList::setRowContext(std::optional<RowContext> context) {
    rowContext_ = std::move(context);
    auto illustrations = rowContext_ ? rowContext_->illustrations : std::nullopt;
    thumbnails_.setIllustrations(illustrations);
    model_.setIllustrations(std::move(illustrations));
    viewport()->update();
}

void SignResultsList::setContent(std::vector<data::SignSummary> signs,
                                 std::optional<QString> searchTerm,
                                 std::optional<QString> correctedTo, SentenceResults sentences) {
    const QString footerTerm = searchTerm ? searchTerm->trimmed() : QString();
    delegate_->fitRows(!sentences.examples.empty(), !footerTerm.isEmpty());
    model_.setContent(std::move(signs), std::move(searchTerm), std::move(correctedTo),
                      std::move(sentences));
}

void SignResultsList::setNarrowedSigns(std::shared_ptr<const std::vector<data::SignSummary>> signs,
                                       std::vector<std::size_t> shown) {
    delegate_->fitRows(false, false);
    model_.setContent(std::move(signs), std::move(shown), std::nullopt, std::nullopt, {});
}

void SignResultsList::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    // Each time the results come on screen the video host gets a first request, so that the
    // first sign opened does not wait for the connection (the cache limits how often).
    if (!event->spontaneous() && onAppear_)
        onAppear_();
}

void SignResultsList::contextMenuEvent(QContextMenuEvent* event) {
    // The menu key acts on the current row; a secondary click on the row under the pointer.
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    const QModelIndex index = keyboard ? currentIndex() : indexAt(event->pos());
    const auto* sign = index.isValid() ? model_.summary(index.row()) : nullptr;
    if (!sign || !rowContext_) {
        QListView::contextMenuEvent(event);
        return;
    }
    setCurrentIndex(index);
    if (menu_)
        menu_->close();
    auto* menu = new SignContextMenu(*sign, *rowContext_, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu_ = menu;
    menu->popup(keyboard ? viewport()->mapToGlobal(visualRect(index).center())
                         : event->globalPos());
    event->accept();
}

void SignResultsList::choose(const QModelIndex& index) {
    if (!index.isValid())
        return;
    if (kindOf(index) == Kind::footer) {
        // The footer asks the community's site for the term, in the desktop's browser.
        if (auto url = NZSLShareLink::searchURL(index.data(RowSecondRole).toString()))
            QDesktopServices::openUrl(*url);
        return;
    }
    if (auto id = model_.signID(index.row())) {
        const auto route = AppRoute::sign(*id);
        emit opened(route);
        if (router_)
            router_->open(route);
    }
}

SignResultsDelegate::SignResultsDelegate(ThumbnailCache& thumbnails, QObject* parent)
    : QStyledItemDelegate(parent), signRows_(thumbnails) {
    fitToViewFont(*this, parent, [this](const QFont& viewFont) { fitTo(viewFont); });
}

void SignResultsDelegate::fitTo(const QFont& viewFont) {
    signRows_.fitTo(viewFont);
    exampleRows_.fitTo(viewFont);
    subheadline_ = atViewTextSize(systemFont(TextStyle::subheadline), viewFont);
    strong_ = subheadline_;
    strong_.setWeight(QFont::DemiBold);
    section_ = sectionFont(viewFont);
    link_ = viewFont;  // as the link button elsewhere
    fitRows(hasExamples_, hasFooter_);
}

int SignResultsDelegate::footerHeight() const {
    // The question, then the link beside its symbol, with the footer's margins.
    return 2 + QFontMetrics(subheadline_).height() + 2 + QFontMetrics(link_).height() + 2;
}

void SignResultsDelegate::fitRows(bool hasExamples, bool hasFooter) {
    hasExamples_ = hasExamples;
    hasFooter_ = hasFooter;
    rowHeight_ = std::max({signRows_.rowHeight(), hasExamples ? exampleRows_.rowHeight() : 0,
                           hasFooter ? footerHeight() : 0});
}

void SignResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const Kind kind = kindOf(index);
    if (kind == Kind::sign) {
        signRows_.paint(painter, option, index);
        return;
    }
    if (kind == Kind::example) {
        exampleRows_.paint(painter, option, index);
        return;
    }
    painter->save();
    const QRect area = option.rect.adjusted(SignRowDelegate::leadingInset, 4, -16, -4);
    const QString text = index.data(RowTextRole).toString();
    switch (kind) {
        case Kind::correction: {
            // What was typed, dimmer, then the spelling shown.
            const QRect line = paintFirstOfTwo(painter, option, area, subheadline_, strong_, text);
            const QFontMetrics bottom(strong_);
            painter->setFont(strong_);
            painter->setPen(SignRowDelegate::textColour(option, 0));
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                              bottom.elidedText(index.data(RowSecondRole).toString(),
                                                Qt::ElideRight, line.width()));
            break;
        }
        case Kind::sentencesHeader:
            painter->setFont(section_);
            painter->setPen(SignRowDelegate::textColour(option, 1));
            painter->drawText(area.adjusted(0, 0, 0, -2), Qt::AlignLeft | Qt::AlignBottom, text);
            break;
        case Kind::footer: {
            // The question, dimmer, then the link to the community's site with its symbol.
            SignRowDelegate::paintGround(painter, option);
            QRect line = paintFirstOfTwo(painter, option, area, subheadline_, link_, text);
            const QFontMetrics bottom(link_);
            const QColor colour = option.state & QStyle::State_Selected
                                      ? SignRowDelegate::textColour(option, 0)
                                      : option.palette.color(QPalette::Link);
            const QImage symbol =
                systemSymbolImage("arrow.up.forward.app", pointSize(TextStyle::body), colour);
            const QSizeF symbolSize = symbol.deviceIndependentSize();
            painter->drawImage(
                QPointF(line.left(), line.center().y() - symbolSize.height() / 2 + 1), symbol);
            line.setLeft(line.left() + static_cast<int>(symbolSize.width()) + 6);
            painter->setFont(link_);
            painter->setPen(colour);
            painter->drawText(
                line, Qt::AlignLeft | Qt::AlignVCenter,
                bottom.elidedText(localised("Try NZSL Share"), Qt::ElideRight, line.width()));
            break;
        }
        case Kind::sign:
        case Kind::example:
            break;
    }
    painter->restore();
}

QSize SignResultsDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {0, rowHeight_};  // the view gives every row its full width
}

}  // namespace korvala::ui
