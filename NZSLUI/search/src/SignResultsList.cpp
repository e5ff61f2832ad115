#include "korvala/ui/search/SignResultsList.hpp"

#include <QContextMenuEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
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
    setModel(&model_);
    setItemDelegate(new SignResultsDelegate(this));
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(true);
    setAccessibleName(localised("Results"));
    connect(this, &QListView::clicked, this, &SignResultsList::choose);
    connect(this, &QListView::activated, this, &SignResultsList::choose);
}

void SignResultsList::setContent(std::vector<data::SignSummary> signs,
                                 std::optional<QString> searchTerm,
                                 std::optional<QString> correctedTo, SentenceResults sentences) {
    model_.setContent(std::move(signs), std::move(searchTerm), std::move(correctedTo),
                      std::move(sentences));
    const int rows = model_.rowCount();
    if (rows > 0 && model_.kind(rows - 1) == Kind::footer) {
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(16, 8, 16, 8);
        layout->addWidget(new NZSLShareFooter(model_.footerTerm(), holder));
        setIndexWidget(model_.index(rows - 1), holder);
    }
}

void SignResultsList::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    const auto* sign = index.isValid() ? model_.summary(index.row()) : nullptr;
    if (!sign || !rowContext_) {
        QListView::contextMenuEvent(event);
        return;
    }
    SignContextMenu menu(*sign, *rowContext_, this);
    menu.exec(event->globalPos());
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

SignResultsDelegate::SignResultsDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      headword_(Design::Text::rowHeadword()),
      subheadline_(subheadline()),
      strong_(subheadline()),
      translation_(Design::Text::translation()),
      section_(sectionFont()) {
    strong_.setWeight(QFont::DemiBold);
    headwordHeight_ = QFontMetrics(headword_).height();
    subheadlineHeight_ = QFontMetrics(subheadline_).height();
    translationHeight_ = QFontMetrics(translation_).height();
    sectionHeight_ = QFontMetrics(section_).height();
}

void SignResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const Kind kind = kindOf(index);
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    if (selected && (kind == Kind::sign || kind == Kind::example))
        painter->fillRect(option.rect, option.palette.highlight());
    const QColor primary =
        selected ? option.palette.highlightedText().color() : option.palette.text().color();
    QColor secondary = primary;
    secondary.setAlphaF(0.6);
    const QRect area = option.rect.adjusted(16, 4, -16, -4);
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString detail = index.data(SignResultsListModel::DetailRole).toString();
    auto drawTwo = [&](const QFont& first, const QColor& firstColour, const QFont& second,
                       const QColor& secondColour) {
        const QFontMetrics top(first);
        QRect line = area;
        line.setHeight(top.height());
        painter->setFont(first);
        painter->setPen(firstColour);
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          top.elidedText(text, Qt::ElideRight, line.width()));
        if (!detail.isEmpty()) {
            const QFontMetrics bottom(second);
            line.translate(0, top.height() + 2);
            line.setHeight(bottom.height());
            painter->setFont(second);
            painter->setPen(secondColour);
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                              bottom.elidedText(detail, Qt::ElideRight, line.width()));
        }
    };
    switch (kind) {
        case Kind::correction: {
            QFont strong = subheadline();
            strong.setWeight(QFont::DemiBold);
            drawTwo(subheadline(), secondary, strong, primary);
            break;
        }
        case Kind::sign:
            drawTwo(Design::Text::rowHeadword(), primary, subheadline(), secondary);
            break;
        case Kind::example:
            drawTwo(Design::Text::translation(), primary, subheadline(), secondary);
            break;
        case Kind::sentencesHeader:
            painter->setFont(sectionFont());
            painter->setPen(primary);
            painter->drawText(area, Qt::AlignLeft | Qt::AlignBottom, text);
            break;
        case Kind::footer:
            break;  // the footer widget stands in the row
    }
    if (kind == Kind::sign || kind == Kind::example) {
        painter->setPen(QColor(0, 0, 0, 30));
        painter->drawLine(option.rect.left() + 16, option.rect.bottom(), option.rect.right(),
                          option.rect.bottom());
    }
    painter->restore();
}

QSize SignResultsDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const Kind kind = kindOf(index);
    const int width = option.rect.width() > 0 ? option.rect.width() : 320;
    const bool hasDetail = !index.data(SignResultsListModel::DetailRole).toString().isEmpty();
    switch (kind) {
        case Kind::correction:
            return {width, QFontMetrics(subheadline()).height() * 2 + 2 + 8 + 8};
        case Kind::sign:
            return {width, QFontMetrics(Design::Text::rowHeadword()).height() +
                               (hasDetail ? QFontMetrics(subheadline()).height() + 2 : 0) + 8 + 8};
        case Kind::example:
            return {width, QFontMetrics(Design::Text::translation()).height() +
                               (hasDetail ? QFontMetrics(subheadline()).height() + 2 : 0) + 8 + 8};
        case Kind::sentencesHeader:
            return {width, QFontMetrics(sectionFont()).height() + 20};
        case Kind::footer:
            return {width, 80};
    }
    return {width, 32};
}

}  // namespace korvala::ui
