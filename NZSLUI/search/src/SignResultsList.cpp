#include "korvala/ui/search/SignResultsList.hpp"

#include <QContextMenuEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/NZSLShareLink.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/rows/SignContextMenu.hpp"

namespace korvala::ui {

namespace {

using Kind = SignResultsListModel::RowKind;

Kind kindOf(const QModelIndex& index) {
    return static_cast<Kind>(index.data(SignResultsListModel::KindRole).toInt());
}

QFont subheadline() {
    return systemFont(TextStyle::subheadline);
}

QFont sectionFont() {
    QFont font = systemFont(TextStyle::footnote);
    font.setWeight(QFont::DemiBold);
    font.setCapitalization(QFont::AllUppercase);
    return font;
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
    // The footer is measured before the rows are laid out, so that every row can take its height.
    QWidget* footer = nullptr;
    const QString footerTerm = searchTerm ? searchTerm->trimmed() : QString();
    if (!footerTerm.isEmpty()) {
        footer = new QWidget;
        auto* layout = new QVBoxLayout(footer);
        layout->setContentsMargins(SignRowDelegate::leadingInset, 0, 16, 0);
        auto* share = new NZSLShareFooter(footerTerm, footer);
        // Tighter than on its own, so that it fits the height of a sign row.
        if (auto* inner = share->layout()) {
            inner->setContentsMargins(0, 2, 0, 2);
            inner->setSpacing(2);
        }
        layout->addWidget(share);
    }
    delegate_->fitRows(!sentences.examples.empty(), footer ? footer->sizeHint().height() : 0);
    model_.setContent(std::move(signs), std::move(searchTerm), std::move(correctedTo),
                      std::move(sentences));
    const int rows = model_.rowCount();
    if (footer && rows > 0 && model_.kind(rows - 1) == Kind::footer)
        setIndexWidget(model_.index(rows - 1), footer);
    else
        delete footer;
}

void SignResultsList::setNarrowedSigns(std::shared_ptr<const std::vector<data::SignSummary>> signs,
                                       std::vector<std::size_t> shown) {
    delegate_->fitRows(false, 0);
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
    if (auto id = model_.signID(index.row())) {
        const auto route = AppRoute::sign(*id);
        emit opened(route);
        if (router_)
            router_->open(route);
    }
}

SignResultsDelegate::SignResultsDelegate(ThumbnailCache& thumbnails, QObject* parent)
    : QStyledItemDelegate(parent),
      signRows_(thumbnails),
      subheadline_(subheadline()),
      strong_(subheadline()),
      section_(sectionFont()) {
    strong_.setWeight(QFont::DemiBold);
    rowHeight_ = signRows_.rowHeight();
}

void SignResultsDelegate::fitRows(bool hasExamples, int footerHeight) {
    rowHeight_ =
        std::max({signRows_.rowHeight(), hasExamples ? exampleRows_.rowHeight() : 0, footerHeight});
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
    const QString text = index.data(Qt::DisplayRole).toString();
    switch (kind) {
        case Kind::correction: {
            // Two lines as one block: what was typed, dimmer, then the spelling shown.
            const QFontMetrics top(subheadline_);
            const QFontMetrics bottom(strong_);
            const int height = top.height() + 2 + bottom.height();
            QRect line(area.left(), area.top() + (area.height() - height) / 2, area.width(),
                       top.height());
            painter->setFont(subheadline_);
            painter->setPen(SignRowDelegate::textColour(option, 1));
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                              top.elidedText(text, Qt::ElideRight, line.width()));
            line.translate(0, top.height() + 2);
            line.setHeight(bottom.height());
            painter->setFont(strong_);
            painter->setPen(SignRowDelegate::textColour(option, 0));
            painter->drawText(
                line, Qt::AlignLeft | Qt::AlignVCenter,
                bottom.elidedText(index.data(SignResultsListModel::DetailRole).toString(),
                                  Qt::ElideRight, line.width()));
            break;
        }
        case Kind::sentencesHeader:
            painter->setFont(section_);
            painter->setPen(SignRowDelegate::textColour(option, 1));
            painter->drawText(area.adjusted(0, 0, 0, -2), Qt::AlignLeft | Qt::AlignBottom, text);
            break;
        case Kind::footer:  // the footer's widget stands in the row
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
