#include "korvala/ui/search/DictionaryFilterBar.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/search/FilterPickers.hpp"

namespace korvala::ui {

namespace {

constexpr int spacing = 6;
constexpr int iconSize = 14;
constexpr int padding = 14;       // the main button's own padding, both sides together
constexpr int chevronWidth = 14;  // the chevron and its gap
constexpr int clearWidth = 22;    // the clear button and its inset

QFont controlFont() {
    return systemFont(TextStyle::footnote);
}

}  // namespace

FilterButton::FilterButton(QString title, std::string symbol, QString help, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), symbol_(std::move(symbol)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(0);
    main_ = new QToolButton(this);
    main_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    main_->setAutoRaise(true);
    main_->setIconSize(QSize(iconSize, iconSize));
    main_->setFont(controlFont());
    main_->setAccessibleName(title_);
    chevron_ = new QLabel(this);
    clear_ = new QToolButton(this);
    clear_->setAutoRaise(true);
    clear_->setIconSize(QSize(iconSize, iconSize));
    clear_->setToolTip(localised("Clear this filter"));
    clear_->setAccessibleName(localised("Clear"));
    layout->addWidget(main_);
    layout->addWidget(chevron_);
    layout->addSpacing(2);
    layout->addWidget(clear_);
    setToolTip(help);
    setAccessibleName(title_);
    connect(main_, &QToolButton::clicked, this, &FilterButton::pressed);
    connect(clear_, &QToolButton::clicked, this, &FilterButton::cleared);
    // The symbols are drawn in the text colours of the scheme, so they are drawn again when the
    // desktop turns between light and dark.
    followsPalette(*this, [this] {
        const ColourScheme scheme = colourScheme(palette());
        main_->setIcon(symbolIcon(symbol_, primaryTextColour(scheme)));
        chevron_->setPixmap(
            symbolIcon("chevron.down", secondaryTextColour(scheme)).pixmap(QSize(10, 10)));
        clear_->setIcon(symbolIcon("xmark.circle.fill", primaryTextColour(scheme)));
    });
    refresh();
}

void FilterButton::setValue(std::optional<QString> value) {
    value_ = std::move(value);
    refresh();
}

void FilterButton::setCompact(bool compact) {
    compact_ = compact;
    refresh();
}

void FilterButton::refresh() {
    main_->setText(compact_ ? QString() : value_.value_or(title_));
    main_->setToolButtonStyle(compact_ ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    chevron_->setVisible(!compact_ && !value_);
    // A compact control still says that its filter is on (the outline, the chosen value as its
    // tip and description) and keeps the button that clears it.
    clear_->setVisible(value_.has_value());
    main_->setToolTip(compact_ && value_ ? *value_ : QString());
    main_->setAccessibleDescription(value_.value_or(QString()));
    update();
}

int FilterButton::fullWidth() const {
    const QFontMetrics metrics(controlFont());
    return iconSize + 4 + metrics.horizontalAdvance(value_.value_or(title_)) + padding +
           (value_ ? clearWidth : chevronWidth) + 4;
}

int FilterButton::compactWidth() const {
    return iconSize + padding + 4 + (value_ ? clearWidth : 0);
}

void FilterButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    if (value_) {
        // The desktop's accent, tinted and outlined, reads as "on" in light and dark alike.
        const QColor accent = palette().color(QPalette::Highlight);
        QColor fill = accent;
        fill.setAlphaF(0.18F);
        painter.fillPath(path, fill);
        painter.setPen(QPen(accent, 1));
    } else {
        painter.fillPath(path, QColor(0, 0, 0, 13));
        painter.setPen(QColor(0, 0, 0, 40));
    }
    painter.drawPath(path);
}

DictionaryFilterBar::DictionaryFilterBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(FilterBarLayout::horizontalInset, 7,
                               FilterBarLayout::horizontalInset, 7);
    layout->setSpacing(spacing);
    // The bar takes any width its column offers; it fits itself by choosing a row.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    handshape_ = new FilterButton(localised("Handshape"), "hand.raised",
                                  localised("Narrow by the shape of the hand"), this);
    location_ = new FilterButton(localised("Location"), "figure.stand",
                                 localised("Narrow by where on the body the sign is made"), this);
    topic_ = new FilterButton(localised("Topic"), "square.grid.2x2",
                              localised("Narrow to signs about one subject"), this);
    count_ = new QLabel(this);
    QFont countFont = systemFont(TextStyle::caption);
    countFont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    count_->setFont(countFont);
    textFollowsScheme(*count_, secondaryTextColour);
    layout->addWidget(handshape_);
    layout->addWidget(location_);
    layout->addWidget(topic_);
    layout->addStretch(1);
    layout->addWidget(count_);
    connect(handshape_, &FilterButton::pressed, this, [this] { open(Picker::handshape); });
    connect(location_, &FilterButton::pressed, this, [this] { open(Picker::location); });
    connect(topic_, &FilterButton::pressed, this, [this] { open(Picker::topic); });
    connect(handshape_, &FilterButton::cleared, this, [this] {
        auto next = filters_;
        next.handshape.reset();
        write(next);
    });
    connect(location_, &FilterButton::cleared, this, [this] {
        auto next = filters_;
        next.locationCode.reset();
        write(next);
    });
    connect(topic_, &FilterButton::cleared, this, [this] {
        auto next = filters_;
        next.topic.reset();
        write(next);
    });
    refreshLabels();
}

FilterButton* DictionaryFilterBar::control(Picker picker) const {
    switch (picker) {
        case Picker::handshape:
            return handshape_;
        case Picker::location:
            return location_;
        case Picker::topic:
            return topic_;
    }
    return handshape_;
}

void DictionaryFilterBar::setFilters(const data::SearchFilters& filters) {
    filters_ = filters;
    refreshLabels();
}

void DictionaryFilterBar::setTaxonomy(Taxonomy taxonomy) {
    taxonomy_ = std::move(taxonomy);
    refreshLabels();
}

void DictionaryFilterBar::setLocationCounts(std::map<std::string, std::int64_t> counts) {
    locationCounts_ = std::move(counts);
}

void DictionaryFilterBar::setCount(std::optional<std::int64_t> count) {
    countValue_ = count;
    count_->setText(count ? filterChoices::signCountText(*count) : QString());
    relayout();
}

void DictionaryFilterBar::write(const data::SearchFilters& filters) {
    if (filters == filters_)
        return;
    filters_ = filters;
    refreshLabels();
    emit filtersChanged(filters_);
}

void DictionaryFilterBar::refreshLabels() {
    handshape_->setValue(filterChoices::handshapeLabel(filters_));
    location_->setValue(filterChoices::locationLabel(filters_, taxonomy_.locations));
    topic_->setValue(filterChoices::topicLabel(filters_));
    relayout();
}

void DictionaryFilterBar::relayout() {
    const int full =
        handshape_->fullWidth() + location_->fullWidth() + topic_->fullWidth() + 2 * spacing;
    const int withCount =
        full + spacing + QFontMetrics(count_->font()).horizontalAdvance(count_->text()) + 4;
    int named = 2 * spacing;
    for (const auto* control : {handshape_, location_, topic_})
        named += control->value() ? control->fullWidth() : control->compactWidth();
    row_ = FilterBarLayout::choose(width(), withCount, full, named, countValue_.has_value());
    for (auto* control : {handshape_, location_, topic_})
        control->setCompact(row_ == FilterBarLayout::Row::compact ||
                            (row_ == FilterBarLayout::Row::named && !control->value()));
    count_->setVisible(row_ == FilterBarLayout::Row::fullWithCount);
}

void DictionaryFilterBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

QSize DictionaryFilterBar::sizeHint() const {
    const int full = handshape_->fullWidth() + location_->fullWidth() + topic_->fullWidth() +
                     3 * spacing + count_->sizeHint().width();
    return {full + 2 * FilterBarLayout::horizontalInset, handshape_->sizeHint().height() + 14};
}

QSize DictionaryFilterBar::minimumSizeHint() const {
    return {0, handshape_->sizeHint().height() + 14};
}

void DictionaryFilterBar::open(Picker picker) {
    if (popup_)
        popup_->close();
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    auto done = [this, popup, picker](const std::optional<std::string>& value) {
        auto next = filters_;
        switch (picker) {
            case Picker::handshape:
                next.handshape = value;
                break;
            case Picker::location:
                next.locationCode = value;
                break;
            case Picker::topic:
                next.topic = value;
                break;
        }
        popup->close();
        write(next);
    };
    switch (picker) {
        case Picker::handshape: {
            auto* view = new HandshapePicker(filters_.handshape, taxonomy_.handshapes, popup);
            connect(view, &HandshapePicker::chosen, this, done);
            layout->addWidget(view);
            break;
        }
        case Picker::location: {
            auto* view = new LocationPicker(filters_.locationCode, taxonomy_.locations,
                                            locationCounts_, popup);
            connect(view, &LocationPicker::chosen, this, done);
            layout->addWidget(view);
            break;
        }
        case Picker::topic: {
            auto* view = new TopicPicker(filters_.topic, taxonomy_.topics, popup);
            connect(view, &TopicPicker::chosen, this, done);
            layout->addWidget(view);
            break;
        }
    }
    auto* anchor = control(picker);
    popup->move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    popup_ = popup;
    popup->show();
}

}  // namespace korvala::ui
