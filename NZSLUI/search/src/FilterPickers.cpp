#include "korvala/ui/search/FilterPickers.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "TopicRowDelegate.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/FlowLayout.hpp"
#include "korvala/ui/design/SectionLabel.hpp"
#include "korvala/ui/design/SignDiagram.hpp"
#include "korvala/ui/search/FilterChoices.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

namespace {

constexpr int tileWidth = 88;

QLabel* introduction(const char* key, QWidget* parent) {
    auto* label = new QLabel(localised(key), parent);
    label->setFont(systemFont(TextStyle::callout));
    label->setWordWrap(true);
    textFollowsScheme(*label, secondaryTextColour);
    return label;
}

QWidget* scrollContent(QScrollArea* area, int width, int height) {
    area->setFixedSize(width, height);
    // The keyboard goes from tile to tile, and the area scrolls to the one it is on; the area
    // itself is no stop (a ring around the whole popup would fall outside it, unseen).
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(area);
    area->setWidget(content);
    return content;
}

}  // namespace

PickerTile::PickerTile(DiagramTile* tile, bool selected, QWidget* parent)
    : QAbstractButton(parent), tile_(tile), selected_(selected) {
    tile_->setParent(this);
    tile_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tile_);
    setAccessibleName(tile_->title());
    setCheckable(false);
    setFocusPolicy(Qt::StrongFocus);
    setFixedWidth(tileWidth);
    if (selected_)
        setAccessibleDescription(localised("Selected"));
}

QSize PickerTile::sizeHint() const {
    return {tileWidth, tile_->heightForWidth(tileWidth)};
}

void PickerTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    if (selected_) {
        QColor fill = Design::accentDeep();
        fill.setAlphaF(0.18);
        painter.fillPath(path, fill);
    }
    if (hasFocus()) {
        painter.setPen(QPen(Design::accentDeep(), 2));
        painter.drawPath(path);
    }
}

HandshapePicker::HandshapePicker(std::optional<std::string> selection,
                                 const std::vector<data::Handshape>& handshapes, QWidget* parent)
    : QScrollArea(parent) {
    auto* content = scrollContent(this, 560, 540);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(18);
    stack->addWidget(
        introduction("Start with the shape of the hand. Choose a whole group if you "
                     "are not sure which one it was.",
                     content));
    for (const auto& group : filterChoices::handshapeGroups(handshapes)) {
        auto* section = new QVBoxLayout;
        section->setSpacing(6);
        auto* header = new QHBoxLayout;
        header->addWidget(sectionLabel(filterChoices::groupTitle(group.group), content), 1);
        auto* any =
            new QPushButton(localised("Any in Group %@")
                                .replace(QStringLiteral("%@"), QString::fromStdString(group.group)),
                            content);
        any->setFlat(true);
        any->setCursor(Qt::PointingHandCursor);
        // A link in the accent that reads on the pop-up's ground, light or dark.
        textFollowsScheme(*any, accentTextColour, QPalette::ButtonText);
        const std::string whole = group.group + ".";
        connect(any, &QPushButton::clicked, this,
                [this, selection, whole] { emit chosen(filterChoices::choose(selection, whole)); });
        groupButtons_.push_back(any);
        if (!keyboardStart_ || selection == whole)
            keyboardStart_ = any;
        header->addWidget(any);
        section->addLayout(header);
        auto* grid = new FlowLayout(8, 8);
        for (const auto& shape : group.shapes) {
            auto* tile = new PickerTile(
                new DiagramTile(SignDiagram::handshape(shape.code),
                                QString::fromStdString(shape.code), shape.signCount, true),
                selection == shape.code, content);
            connect(tile, &QAbstractButton::clicked, this, [this, selection, code = shape.code] {
                emit chosen(filterChoices::choose(selection, code));
            });
            tiles_.push_back(tile);
            if (tile->isSelectedTile())
                keyboardStart_ = tile;
            grid->addWidget(tile);
        }
        section->addLayout(grid);
        stack->addLayout(section);
    }
    stack->addStretch(1);
}

LocationPicker::LocationPicker(std::optional<std::string> selection,
                               const std::vector<data::SignLocation>& locations,
                               const std::map<std::string, std::int64_t>& counts, QWidget* parent)
    : QScrollArea(parent) {
    auto* content = scrollContent(this, 500, 480);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    stack->addWidget(introduction("Where on the body is the sign made?", content));
    auto* grid = new FlowLayout(8, 8);
    for (const auto& choice : filterChoices::visibleLocations(locations, counts, selection)) {
        auto* tile = new PickerTile(
            new DiagramTile(SignDiagram::location(choice.location.code),
                            QString::fromStdString(choice.location.name), choice.count, true),
            selection == choice.location.code, content);
        connect(tile, &QAbstractButton::clicked, this,
                [this, selection, code = choice.location.code] {
                    emit chosen(filterChoices::choose(selection, code));
                });
        tiles_.push_back(tile);
        if (!keyboardStart_ || tile->isSelectedTile())
            keyboardStart_ = tile;
        grid->addWidget(tile);
    }
    stack->addLayout(grid);
    stack->addStretch(1);
}

TopicPicker::TopicPicker(std::optional<std::string> selection,
                         const std::vector<data::Topic>& topics, QWidget* parent)
    : QListWidget(parent) {
    setFixedSize(300, 420);
    setItemDelegate(new TopicRowDelegate(this));
    for (const auto& topic : topics) {
        auto* item = new QListWidgetItem(QString::fromStdString(topic.name));
        item->setData(TopicListModel::TopicNameRole, QString::fromStdString(topic.name));
        item->setData(TopicListModel::CountTextRole, groupedNumber(topic.signCount));
        addItem(item);
        if (selection == topic.name)
            setCurrentItem(item);
    }
    // The keyboard starts on the chosen topic: Up and Down move from it, Return chooses.
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        emit chosen(item->data(TopicListModel::TopicNameRole).toString().toStdString());
    });
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        emit chosen(item->data(TopicListModel::TopicNameRole).toString().toStdString());
    });
}

void TopicPicker::showEvent(QShowEvent* event) {
    QListWidget::showEvent(event);
    if (QListWidgetItem* item = currentItem())
        scrollToItem(item);
}

}  // namespace korvala::ui
