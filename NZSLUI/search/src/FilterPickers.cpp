#include "korvala/ui/search/FilterPickers.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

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

// The stop an arrow leads to from `from`, in the grid as it is drawn: Up and Down go to the
// nearest row of tiles above or below (past a group's header), to its tile nearest across; Left
// and Right to the next tile along the same row. None at the grid's edge.
QWidget* gridNeighbour(const QWidget& from, const std::vector<PickerTile*>& tiles, int key,
                       const QWidget& frame) {
    auto rectOf = [&frame](const QWidget& w) { return QRect(w.mapTo(&frame, QPoint()), w.size()); };
    const QRect start = rectOf(from);
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    const bool ahead = key == Qt::Key_Down || key == Qt::Key_Right;
    struct Candidate {
        PickerTile* tile;
        QRect rect;
    };
    std::vector<Candidate> row;
    for (PickerTile* tile : tiles) {
        if (tile == &from || tile->isHidden())
            continue;
        const QRect at = rectOf(*tile);
        const int y = at.center().y();
        const bool fits = vertical ? (ahead ? y > start.bottom() : y < start.top())
                                   : y >= start.top() && y <= start.bottom() &&
                                         (ahead ? at.center().x() > start.center().x()
                                                : at.center().x() < start.center().x());
        if (fits)
            row.push_back({tile, at});
    }
    if (row.empty())
        return nullptr;
    if (vertical) {
        // Only the nearest row that way.
        int edge = row.front().rect.top();
        for (const auto& c : row)
            edge = ahead ? std::min(edge, c.rect.top()) : std::max(edge, c.rect.top());
        std::erase_if(row, [edge](const Candidate& c) {
            return std::abs(c.rect.top() - edge) > c.rect.height() / 2;
        });
    }
    const Candidate* best = nullptr;
    for (const auto& c : row)
        if (!best || std::abs(c.rect.center().x() - start.center().x()) <
                         std::abs(best->rect.center().x() - start.center().x()))
            best = &c;
    return best->tile;
}

// Moves the keyboard between the tiles of a picker as the arrows point, and keeps the one it
// lands on in view. A key that leads nowhere stays where it is, rather than going on to the
// next control in reading order.
class PickerGridKeys final : public QObject {
  public:
    PickerGridKeys(QScrollArea& area, const std::vector<PickerTile*>& tiles)
        : QObject(&area), area_(area), tiles_(tiles) {}

    /// `header`: the stop stands in a group's header row, not among the tiles.
    void watch(QWidget& stop, bool header) {
        stop.installEventFilter(this);
        if (header)
            headers_.push_back(&stop);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
            (k != Qt::Key_Up && k != Qt::Key_Down && k != Qt::Key_Left && k != Qt::Key_Right))
            return false;
        auto* from = static_cast<QWidget*>(watched);
        // A group's header row holds no tiles: Left and Right there keep their usual way.
        const bool header = std::find(headers_.begin(), headers_.end(), from) != headers_.end();
        if (header && (k == Qt::Key_Left || k == Qt::Key_Right))
            return false;
        if (QWidget* next = gridNeighbour(*from, tiles_, k, *area_.widget())) {
            next->setFocus(Qt::TabFocusReason);
            area_.ensureWidgetVisible(next);
        }
        return true;
    }

  private:
    QScrollArea& area_;
    const std::vector<PickerTile*>& tiles_;
    std::vector<QWidget*> headers_;
};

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
    auto* keys = new PickerGridKeys(*this, tiles_);
    for (QAbstractButton* any : groupButtons_)
        keys->watch(*any, true);
    for (PickerTile* tile : tiles_)
        keys->watch(*tile, false);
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
    auto* keys = new PickerGridKeys(*this, tiles_);
    for (PickerTile* tile : tiles_)
        keys->watch(*tile, false);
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
