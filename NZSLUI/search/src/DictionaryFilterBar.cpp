#include "korvala/ui/search/DictionaryFilterBar.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyleOptionToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/FlowLayout.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/search/FilterPickers.hpp"

namespace korvala::ui {

namespace {

constexpr int spacing = FilterBarLayout::spacing;
constexpr int iconSize = 14;
constexpr int trailingMargin = 4;  // after the chevron or the clear button
constexpr int clearInset = 2;

QFont controlFont() {
    return systemFont(TextStyle::footnote);
}

// Whether a control shows its symbol alone in a row: in the compact row every one does; in
// the rows that name the chosen values, those without a value do.
bool compactIn(FilterBarLayout::Row row, const FilterButton& control) {
    using Row = FilterBarLayout::Row;
    return row == Row::compact ||
           ((row == Row::named || row == Row::wrapped) && !control.value().has_value());
}

}  // namespace

FilterButton::FilterButton(QString title, std::string symbol, QString help, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), symbol_(std::move(symbol)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, trailingMargin, 0);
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
    layout->addSpacing(clearInset);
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

int FilterButton::widthWhen(bool compact) const {
    // What the main button's size hint would be with that form's text, worked out the way the
    // tool button works out its own, so that the bar can choose a row before it changes any.
    QStyleOptionToolButton option;
    option.initFrom(main_);
    option.subControls = QStyle::SC_ToolButton;
    option.state |= QStyle::State_AutoRaise;
    option.icon = main_->icon();
    option.iconSize = main_->iconSize();
    option.toolButtonStyle = compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
    option.text = compact ? QString() : value_.value_or(title_);
    option.font = main_->font();
    QSize contents = option.iconSize;
    if (!compact) {
        const QFontMetrics metrics(main_->font());
        QSize text = metrics.size(Qt::TextShowMnemonic, option.text);
        text.setWidth(text.width() + 2 * metrics.horizontalAdvance(QLatin1Char(' ')));
        contents =
            QSize(contents.width() + 4 + text.width(), std::max(contents.height(), text.height()));
    }
    int width =
        main_->style()->sizeFromContents(QStyle::CT_ToolButton, &option, contents, main_).width();
    if (!compact && !value_)
        width += chevron_->sizeHint().width();
    width += clearInset + trailingMargin;
    if (value_)
        width += clear_->sizeHint().width();
    return width;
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
    // The bar places its controls itself: on one line, or wrapped onto more in a narrow column.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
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
    updateGeometry();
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
    updateGeometry();  // a value's width can change how many lines the bar takes
    relayout();
}

FilterBarLayout::Row DictionaryFilterBar::rowFor(int width) const {
    FilterBarLayout::Widths widths;
    widths.full =
        handshape_->fullWidth() + location_->fullWidth() + topic_->fullWidth() + 2 * spacing;
    widths.fullWithCount = widths.full + spacing + count_->sizeHint().width();
    widths.named = 2 * spacing;
    for (const auto* control : {handshape_, location_, topic_}) {
        const int named = control->value() ? control->fullWidth() : control->compactWidth();
        widths.named += named;
        widths.widestNamed = std::max(widths.widestNamed, named);
    }
    return FilterBarLayout::choose(width, widths, countValue_.has_value());
}

std::vector<QSizeF> DictionaryFilterBar::controlSizes(FilterBarLayout::Row row) const {
    std::vector<QSizeF> sizes;
    for (const auto* control : {handshape_, location_, topic_})
        sizes.emplace_back(
            compactIn(row, *control) ? control->compactWidth() : control->fullWidth(),
            lineHeight());
    return sizes;
}

int DictionaryFilterBar::lineHeight() const {
    int height = 0;
    for (const auto* control : {handshape_, location_, topic_})
        height = std::max(height, control->sizeHint().height());
    return height;
}

int DictionaryFilterBar::heightForWidth(int width) const {
    const FilterBarLayout::Row row = rowFor(width);
    int lines = 1;
    if (row == FilterBarLayout::Row::wrapped)
        lines =
            static_cast<int>(FlowLayout::rows(controlSizes(row),
                                              width - 2 * FilterBarLayout::horizontalInset, spacing)
                                 .size());
    return lines * lineHeight() + (lines - 1) * spacing + 2 * FilterBarLayout::verticalInset;
}

void DictionaryFilterBar::relayout() {
    row_ = rowFor(width());
    for (auto* control : {handshape_, location_, topic_})
        control->setCompact(compactIn(row_, *control));
    count_->setVisible(row_ == FilterBarLayout::Row::fullWithCount);
    place();
}

void DictionaryFilterBar::place() {
    // The controls at the leading edge, from the top; the count, when shown, at the trailing
    // edge of the one line.
    const QRectF content =
        QRectF(rect()).adjusted(FilterBarLayout::horizontalInset, FilterBarLayout::verticalInset,
                                -FilterBarLayout::horizontalInset, -FilterBarLayout::verticalInset);
    const auto sizes = controlSizes(row_);
    const std::array controls{handshape_, location_, topic_};
    if (row_ == FilterBarLayout::Row::wrapped) {
        const auto corners = FlowLayout::placements(sizes, content, spacing, spacing);
        for (std::size_t i = 0; i < controls.size(); ++i)
            controls[i]->setGeometry(QRectF(corners[i], sizes[i]).toRect());
    } else {
        const double top = content.top() + (content.height() - lineHeight()) / 2;
        double x = content.left();
        for (std::size_t i = 0; i < controls.size(); ++i) {
            controls[i]->setGeometry(QRectF(QPointF(x, top), sizes[i]).toRect());
            x += sizes[i].width() + spacing;
        }
    }
    const QSize count = count_->sizeHint();
    count_->setGeometry(QRectF(QPointF(content.right() - count.width(),
                                       content.top() + (content.height() - count.height()) / 2),
                               QSizeF(count))
                            .toRect());
}

void DictionaryFilterBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

QSize DictionaryFilterBar::sizeHint() const {
    const int full = handshape_->fullWidth() + location_->fullWidth() + topic_->fullWidth() +
                     3 * spacing + count_->sizeHint().width();
    return {full + 2 * FilterBarLayout::horizontalInset,
            lineHeight() + 2 * FilterBarLayout::verticalInset};
}

QSize DictionaryFilterBar::minimumSizeHint() const {
    return {0, lineHeight() + 2 * FilterBarLayout::verticalInset};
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
    // A popup takes the keyboard from the window: what has the focus in it hears the keys.
    // Without one, Down, Return and Tab would reach the popup's frame and move nothing.
    QWidget* start = nullptr;
    QScrollArea* scrolled = nullptr;
    switch (picker) {
        case Picker::handshape: {
            auto* view = new HandshapePicker(filters_.handshape, taxonomy_.handshapes, popup);
            connect(view, &HandshapePicker::chosen, this, done);
            layout->addWidget(view);
            start = view->keyboardStart();
            scrolled = view;
            break;
        }
        case Picker::location: {
            auto* view = new LocationPicker(filters_.locationCode, taxonomy_.locations,
                                            locationCounts_, popup);
            connect(view, &LocationPicker::chosen, this, done);
            layout->addWidget(view);
            start = view->keyboardStart();
            scrolled = view;
            break;
        }
        case Picker::topic: {
            auto* view = new TopicPicker(filters_.topic, taxonomy_.topics, popup);
            connect(view, &TopicPicker::chosen, this, done);
            layout->addWidget(view);
            start = view;
            break;
        }
    }
    if (start)
        start->setFocus();
    auto* anchor = control(picker);
    popup->move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    popup_ = popup;
    popup->show();
    if (scrolled && start)
        scrolled->ensureWidgetVisible(start);
}

}  // namespace korvala::ui
