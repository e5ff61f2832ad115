// Every text of the views can be read: at least 4.5:1 against what it is drawn on (3:1 for
// large text), under the light and dark Fusion palettes, a dark desktop colour scheme as a
// platform theme hands it over, the application's own dark palette, and a high-contrast one.
// Labels are judged from the palette roles they draw with and the ground they stand on; texts a
// view paints itself (chips, the topics' counts, the rows of a striped list) from the pixels they
// leave. What marks a control (a text field's or a check box's edge, a hand still to be rated)
// stands 3:1 from what is beside it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ContrastPalettes.hpp"
#include "PaintedContrast.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/data/SignExample.hpp"
#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/commands/AboutPanel.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/ControlEdges.hpp"
#include "korvala/ui/design/DesktopColourScheme.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/playback/PlaybackTransport.hpp"
#include "korvala/ui/practice/HandRating.hpp"
#include "korvala/ui/rows/ExampleResultRow.hpp"
#include "korvala/ui/rows/GlossChips.hpp"
#include "korvala/ui/rows/RowRoles.hpp"
#include "korvala/ui/saved/SavedRowDelegate.hpp"
#include "korvala/ui/search/DictionaryFilterBar.hpp"
#include "korvala/ui/search/FilterPickers.hpp"
#include "korvala/ui/search/TopicScreens.hpp"
#include "korvala/ui/shell/SignWindow.hpp"
#include "korvala/ui/sign/widgets/SignEntryPane.hpp"
#include "korvala/ui/sign/widgets/SignPage.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/threads/Worker.hpp"
#include "korvala/ui/video/widgets/PlaybackTransportBar.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

namespace korvala::ui {
namespace {

using korvala::testing::palettes;

// What a widget's text stands on: the first widget up the chain that paints its own ground
// (a filled widget, a list's viewport, the window).
QColor groundOf(const QWidget& widget) {
    for (const QWidget* w = &widget; w; w = w->parentWidget()) {
        const auto* area = w->parentWidget()
                               ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget())
                               : nullptr;
        const bool paints =
            w->isWindow() || w->autoFillBackground() || (area && area->viewport() == w);
        if (paints && w->backgroundRole() != QPalette::NoRole)
            return w->palette().color(w->backgroundRole());
    }
    return widget.palette().color(QPalette::Window);
}

bool isLarge(const QFont& font) {
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    return points >= 18 || (points >= 14 && font.weight() >= QFont::Bold);
}

using korvala::testing::paintedContrast;

// `rect` of `widget` drawn three times over on `under`, as a high-density screen draws it: the
// glyphs' cores then reach the colour they are drawn in, whatever the antialiasing.
QImage rendered(QWidget& widget, const QRect& rect, const QColor& under) {
    constexpr int density = 3;
    QImage image(rect.size() * density, QImage::Format_RGB32);
    image.setDevicePixelRatio(density);
    image.fill(under);
    // The ground is laid above; the widget paints only what it paints itself.
    widget.render(&image, QPoint(), QRegion(rect), QWidget::DrawChildren);
    return image;
}

struct Reading {
    std::string what;
    double contrast;
    double minimum;
};

// Every visible label of `window` with text, judged from its roles.
void readLabels(QWidget& window, std::vector<Reading>& out) {
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().trimmed().isEmpty() ||
            !label->isEnabled())
            continue;
        const QColor ink = label->palette().color(label->foregroundRole());
        out.push_back({label->text().left(40).toStdString(), contrastRatio(ink, groundOf(*label)),
                       isLarge(label->font()) ? minimumLargeTextContrast : minimumTextContrast});
    }
}

class Contrast : public ::testing::TestWithParam<std::size_t> {
  protected:
    static void SetUpTestSuite() {
        original_ = QApplication::palette();
        // As the application's windows are set up.
        keepPlaceholderReadable(*qApp);
        installControlEdges(*qApp);
    }
    static void TearDownTestSuite() { QApplication::setPalette(original_); }

    void SetUp() override {
        // As a desktop hands its palette to the application.
        QApplication::setPalette(palettes()[GetParam()].make());
        QApplication::processEvents();
        handle.set(data::DictionaryStore::installing(
            std::filesystem::path(KORVALA_BUILD_SHARE_DIR) / "nzsl.db",
            data::DatabaseLocation(dir.path() / "Dictionary")));
    }

    // Shows `view` in a window of its own and reads its texts.
    // `painted` adds the readings of what the view paints itself.
    std::vector<Reading> read(
        QWidget* view, const std::function<void(QWidget&, std::vector<Reading>&)>& painted = {}) {
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        layout->addWidget(view);
        host->resize(640, 480);
        host->show();
        executor.runPending();
        QApplication::processEvents();
        std::vector<Reading> readings;
        readLabels(*host, readings);
        if (painted)
            painted(*host, readings);
        return readings;
    }

    // Saves what the host shows to the screenshot tour, named after the palette.
    void shoot(const std::string& name) {
        std::string palette = palettes()[GetParam()].name;
        korvala::testing::saveScreen(*host, "contrast-" + name + "-" + palette);
    }

    static void expectReadable(const std::string& view, const std::vector<Reading>& readings) {
        EXPECT_FALSE(readings.empty()) << view << " shows no text";
        for (const auto& r : readings)
            EXPECT_GE(r.contrast, r.minimum)
                << view << ": \"" << r.what << "\" under " << palettes()[GetParam()].name;
    }

    korvala::testing::TempDir dir;
    ManualExecutor executor;
    Worker worker{0};
    DictionaryHandle handle;
    Router router{false};
    std::unique_ptr<QWidget> host;
    static QPalette original_;
};

QPalette Contrast::original_;

TEST_P(Contrast, GlossChipsAndExampleLines) {
    const std::vector<data::ExampleToken> tokens{data::ExampleToken::reference("HELLO", 1),
                                                 data::ExampleToken::text("friend")};
    auto* chips = new GlossChips(tokens, nullptr, 8, 6);
    const auto readings = read(chips, [&](QWidget&, std::vector<Reading>& out) {
        for (QPushButton* chip : chips->findChildren<QPushButton*>())
            out.push_back({"chip " + chip->text().toStdString(),
                           paintedContrast(rendered(*chip, chip->rect().adjusted(3, 3, -3, -3),
                                                    groundOf(*chip))),
                           minimumTextContrast});
    });
    EXPECT_EQ(chips->findChildren<QPushButton*>().size(), 1U);
    expectReadable("gloss chips", readings);

    data::SignExample example;
    example.signID = 1;
    example.tokens = tokens;
    example.translation = "Hello, friend.";
    expectReadable("example row", read(new ExampleResultRow(example, "hello")));
}

TEST_P(Contrast, AboutPanelEmptyStateAndFilterBar) {
    expectReadable("about panel", read(new AboutPanel(nullptr, "0.1.0")));

    auto* empty = new EmptyStateView;
    empty->setTitle(QStringLiteral("This sign could not be opened"));
    empty->setDescription(QStringLiteral("Korvala's data is busy. Try again in a moment."));
    expectReadable("empty state", read(empty));

    auto* bar = new DictionaryFilterBar;
    bar->setCount(1234);
    expectReadable("filter bar", read(bar));
}

// The sign pane's Back and Forward look as they act: at the palette's button text while there
// is a sign to go to, at its disabled colour while there is none (the style's own dimming keeps a
// dark silhouette dark), whatever the palette.
TEST_P(Contrast, HistoryButtonsLookDisabledWhenTheyAre) {
    auto* bar = new QToolBar;
    auto* pane = new SignEntryPane(router, nullptr, nullptr,
                                   [](std::int64_t, QWidget*) -> SignPage* { return nullptr; });
    followEntryPane(*bar, *pane);
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(bar);
    layout->addWidget(pane, 1);
    read(view);
    auto* back = qobject_cast<QToolButton*>(bar->widgetForAction(pane->backAction()));
    auto* forward = qobject_cast<QToolButton*>(bar->widgetForAction(pane->forwardAction()));
    ASSERT_TRUE(back && forward);
    auto inkContrast = [](QToolButton& button) { return paintedContrast(button.grab().toImage()); };
    // What the icon would stand at, drawn in the colours it is meant to be drawn in.
    const QColor ground = back->palette().color(QPalette::Window);
    const double meantEnabled =
        contrastRatio(back->palette().color(QPalette::Active, QPalette::ButtonText), ground);
    const double meantDisabled = contrastRatio(disabledInk(back->palette()), ground);
    router.mac().setHistory({});
    QApplication::processEvents();
    ASSERT_FALSE(back->isEnabled());
    ASSERT_FALSE(forward->isEnabled());
    const double offBack = inkContrast(*back), offForward = inkContrast(*forward);
    shoot("history-buttons-disabled");
    SignHistory two(5);
    two.back = {3};
    two.forward = {7};
    router.mac().setHistory(two);
    QApplication::processEvents();
    ASSERT_TRUE(back->isEnabled());
    ASSERT_TRUE(forward->isEnabled());
    const double onBack = inkContrast(*back);
    const std::string palette = palettes()[GetParam()].name;
    EXPECT_GE(onBack, minimumLargeTextContrast) << "Back, enabled, under " << palette;
    EXPECT_NEAR(onBack, meantEnabled, meantEnabled * 0.15) << palette;
    for (const double off : {offBack, offForward}) {
        EXPECT_NEAR(off, meantDisabled, meantDisabled * 0.15) << "disabled, under " << palette;
        EXPECT_LT(off, onBack * 0.6)
            << "a disabled button at " << off << ":1 beside " << onBack << ":1, under " << palette;
    }
    shoot("history-buttons-enabled");
}

TEST_P(Contrast, TopicCounts) {
    auto* screen = new TopicsScreen(SearchEnvironment{executor, worker, handle, &router, {}, {}});
    const auto readings = read(screen, [&](QWidget&, std::vector<Reading>& out) {
        QListView* list = screen->list();
        ASSERT_GT(list->model()->rowCount(), 2);
        // Rows below the first: the first may lie under the pointer, which tints it.
        for (int row = 1; row < 3; ++row) {
            // The count stands at the row's trailing end, clear of the topic's name.
            const QModelIndex index = list->model()->index(row, 0);
            const QRect item = list->visualRect(index);
            const QRect count(item.right() - 60, item.top() + 2, 48, item.height() - 4);
            out.push_back(
                {"count of " + index.data(Qt::DisplayRole).toString().toStdString(),
                 paintedContrast(rendered(*list->viewport(), count, groundOf(*list->viewport()))),
                 minimumTextContrast});
        }
    });
    expectReadable("topics", readings);
}

// The contrast of each line of text painted in `rect` of `image`, top to bottom, against the
// rect's ground, at the screen's own density: what a reader sees, antialiasing and all.
std::vector<double> lineContrasts(const QImage& image, const QRect& rect) {
    const QRgb ground = korvala::testing::mostFrequentColour(image, rect);
    std::vector<double> lines;
    bool inLine = false;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        double best = 1;
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::max(best, contrastRatio(QColor(image.pixel(x, y)), QColor(ground)));
        if (best < 1.3) {
            inLine = false;
            continue;
        }
        if (!inLine)
            lines.push_back(best);
        lines.back() = std::max(lines.back(), best);
        inLine = true;
    }
    return lines;
}

// The results' sentence rows, striped as the browser's list draws them: the translation, the
// sentence and "in <gloss>" read on the plain rows and on the stripes alike, with the room the
// rows' inks keep: here the glyphs' cores reach their ink, where a screen's antialiasing leaves
// them up to a tenth short of it.
TEST_P(Contrast, StripedResultRows) {
    auto* list = new QListView;
    list->setAlternatingRowColors(true);
    auto* model = new QStandardItemModel(list);
    for (int i = 0; i < 4; ++i) {
        auto* item = new QStandardItem;
        item->setData(static_cast<int>(RowLook::sentence), RowLookRole);
        item->setData(QStringLiteral("Hello, tea."), RowTextRole);
        item->setData(QStringLiteral("HELLO TEA"), RowSecondRole);
        item->setData(QStringLiteral("in hello"), RowThirdRole);
        item->setFlags(Qt::ItemIsEnabled);
        model->appendRow(item);
    }
    list->setModel(model);
    list->setItemDelegate(new SavedRowDelegate(std::nullopt, list));
    read(list);
    shoot("striped-rows");
    const QImage image = list->viewport()->grab().toImage();
    for (int row = 0; row < 4; ++row) {
        const QRect rect = list->visualRect(model->index(row, 0)).adjusted(0, 1, 0, -1);
        const auto lines = lineContrasts(image, rect);
        ASSERT_EQ(lines.size(), 3u) << row;
        for (std::size_t line = 0; line < lines.size(); ++line)
            EXPECT_GE(lines[line], listTextContrast)
                << (row % 2 ? "striped" : "plain") << " row, line " << line + 1 << " under "
                << palettes()[GetParam()].name;
    }
}

// The filter bar's pop-ups: their introductions, the group links and the tiles' names.
TEST_P(Contrast, HandshapeAndLocationPickers) {
    auto* handshapes = new HandshapePicker(
        std::nullopt,
        {data::Handshape{"1.1.1", 12}, data::Handshape{"1.2.1", 3}, data::Handshape{"2.1.1", 7}});
    const auto shapes = read(handshapes, [&](QWidget&, std::vector<Reading>& out) {
        ASSERT_EQ(handshapes->groupButtons().size(), 2u);
        for (QAbstractButton* link : handshapes->groupButtons())
            out.push_back(
                {link->text().toStdString(),
                 contrastRatio(link->palette().color(QPalette::ButtonText), groundOf(*link)),
                 minimumTextContrast});
        for (PickerTile* tile : handshapes->tiles()) {
            const auto layout = tile->tile()->layout(tile->width());
            out.push_back(
                {"tile " + tile->accessibleName().toStdString(),
                 paintedContrast(rendered(*tile, layout.title.toAlignedRect(), groundOf(*tile))),
                 minimumTextContrast});
        }
    });
    expectReadable("handshape picker", shapes);
    shoot("handshape-picker");

    auto* locations = new LocationPicker(
        std::nullopt, {data::SignLocation{"AA", "In front of body", 5}}, {{"AA", 5}});
    expectReadable(
        "location picker", read(locations, [&](QWidget&, std::vector<Reading>& out) {
            for (PickerTile* tile : locations->tiles()) {
                const auto layout = tile->tile()->layout(tile->width());
                out.push_back({"tile " + tile->accessibleName().toStdString(),
                               paintedContrast(
                                   rendered(*tile, layout.title.toAlignedRect(), groundOf(*tile))),
                               minimumTextContrast});
            }
        }));
}

// The edge of a text field, a multi-line one and a check box against the ground and the
// control's inside, as drawn; and the hands a learner has still to rate.
TEST_P(Contrast, ControlEdgesAndHandsStillToRate) {
    auto* controls = new QWidget;
    auto* layout = new QVBoxLayout(controls);
    auto* field = new QLineEdit;
    auto* lines = new QPlainTextEdit;
    lines->setFixedHeight(60);
    auto* box = new QCheckBox(QStringLiteral("Keep them afterwards"));
    auto* picker = new ui::HandRatingPicker;
    // The keyboard elsewhere: a focused field shows it in its edge, in the selection's colour.
    auto* elsewhere = new QPushButton(QStringLiteral("Elsewhere"));
    for (QWidget* w : std::initializer_list<QWidget*>{elsewhere, field, lines, box, picker})
        layout->addWidget(w);
    auto readings = read(controls);
    elsewhere->setFocus();
    QApplication::processEvents();
    const QPalette& palette = controls->palette();
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    QImage image = host->grab().toImage();
    // Of the pixels across a control's top edge, the one furthest from the window.
    const auto edgeOf = [&](QWidget* control, QPoint from) {
        const QPoint at = control->mapTo(host.get(), from);
        QColor edge = window;
        for (int dy = 0; dy < 3; ++dy)
            if (const QColor c = image.pixelColor(at + QPoint(0, dy));
                contrastRatio(c, window) > contrastRatio(edge, window))
                edge = c;
        return edge;
    };
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const std::pair<std::string, QColor> edges[] = {
        {"text field", edgeOf(field, {field->width() / 2, 0})},
        {"multi-line field", edgeOf(lines, {lines->width() / 2, 0})},
        {"check box", edgeOf(box, {indicator.center().x(), indicator.top()})},
    };
    // The multi-line field with the keyboard in it: the style marks no focus there, so its
    // edge was the style's faint one while the learner wrote.
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    lines->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(lines->hasFocus());
    image = host->grab().toImage();
    const std::pair<std::string, QColor> focusedEdge{"multi-line field with the keyboard",
                                                     edgeOf(lines, {lines->width() / 2, 0})};
    std::vector<std::pair<std::string, QColor>> all(std::begin(edges), std::end(edges));
    all.push_back(focusedEdge);
    // And the colours themselves, from both grounds at once.
    all.emplace_back("computed edge", controlEdgeColour(palette));
    all.emplace_back("computed edge with the keyboard", focusedEdgeColour(palette));
    for (const auto& [what, edge] : all) {
        readings.push_back(
            {what + " edge on the window", contrastRatio(edge, window), minimumNonTextContrast});
        readings.push_back(
            {what + " edge on its inside", contrastRatio(edge, base), minimumNonTextContrast});
    }
    for (QAbstractButton* hand : picker->buttons()) {
        const QRect inside = QRect(hand->rect().center() - QPoint(6, 6), QSize(12, 12));
        readings.push_back({"hand " + hand->accessibleName().toStdString(),
                            paintedContrast(rendered(*hand, inside, window)),
                            minimumNonTextContrast});
    }
    expectReadable("controls", readings);
    shoot("controls");
}

// Where the keyboard is in a list: its current row, selected or not, marked at 3:1 against the
// row's own ground (the style's own faint outline all but vanished on a selected row). A list
// marks the row's item; a tree that shows focus across all its columns, as the sidebar does,
// marks the whole row itself.
TEST_P(Contrast, TheKeyboardsRowInAList) {
    auto* lists = new QWidget;
    auto* layout = new QVBoxLayout(lists);
    auto* model = new QStandardItemModel(lists);
    for (const char* text : {"Sign of the Day", "Daily Challenge", "Practice"})
        model->appendRow(new QStandardItem(QString::fromUtf8(text)));
    auto* list = new QListView;
    auto* tree = new QTreeView;
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setAllColumnsShowFocus(true);
    for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{list, tree}) {
        view->setModel(model);
        layout->addWidget(view);
    }
    read(lists);
    std::vector<Reading> readings;
    const QPalette& palette = lists->palette();
    const auto ringAgainst = [&](QAbstractItemView* view, int row, bool selected) {
        view->selectionModel()->clearSelection();
        const QModelIndex index = model->index(row, 0);
        view->selectionModel()->setCurrentIndex(
            index, selected ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
        view->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage image = view->viewport()->grab().toImage();
        const QRect rect = view->visualRect(index);
        const QColor ground = palette.color(selected ? QPalette::Highlight : QPalette::Base);
        // Of the pixels across the row's top edge, the one that stands out most.
        double best = 1;
        for (int d = 0; d < 3; ++d)
            best = std::max(
                best, contrastRatio(image.pixelColor(rect.center().x(), rect.top() + d), ground));
        return best;
    };
    for (const auto& [name, view] :
         {std::pair<std::string, QAbstractItemView*>{"list", list}, {"tree", tree}}) {
        readings.push_back({name + ": selected current row's ring", ringAgainst(view, 0, true),
                            minimumNonTextContrast});
        readings.push_back(
            {name + ": current row's ring", ringAgainst(view, 1, false), minimumNonTextContrast});
    }
    expectReadable("lists", readings);
}

// The chosen segment of a one-of choice, as practice's setup and the signer picker draw them:
// told from the others at 3:1, its text readable on it.
TEST_P(Contrast, TheChosenSegmentOfAOneOfChoice) {
    auto* rows = new QWidget;
    auto* layout = new QVBoxLayout(rows);
    std::vector<std::pair<std::string, std::vector<QAbstractButton*>>> choices;
    const auto choice = [&](const std::string& name, auto make) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setSpacing(0);
        auto* group = new QButtonGroup(row);
        std::vector<QAbstractButton*> buttons;
        for (const char* text : {"Any", "Short", "Medium"}) {
            QAbstractButton* button = make(QString::fromUtf8(text));
            button->setCheckable(true);
            group->addButton(button);
            line->addWidget(button);
            buttons.push_back(button);
        }
        makeOneOfChoice(*group);
        buttons.front()->setChecked(true);
        layout->addWidget(row);
        choices.emplace_back(name, buttons);
    };
    choice("tool buttons", [](const QString& text) {
        auto* button = new QToolButton;
        button->setText(text);
        return button;
    });
    choice("push buttons", [](const QString& text) { return new QPushButton(text); });
    read(rows);
    std::vector<Reading> readings;
    const QImage image = host->grab().toImage();
    const QColor window = rows->palette().color(QPalette::Window);
    for (const auto& [name, buttons] : choices) {
        // Just inside the left edge, halfway down, clear of the text.
        const auto fillOf = [&](QAbstractButton* button) {
            return image.pixelColor(button->mapTo(host.get(), QPoint(3, button->height() / 2)));
        };
        QAbstractButton* chosen = buttons.front();
        readings.push_back({name + ": chosen against the others",
                            contrastRatio(fillOf(chosen), fillOf(buttons[1])),
                            minimumNonTextContrast});
        readings.push_back(
            {name + ": the chosen one's text",
             paintedContrast(rendered(*chosen, chosen->rect().adjusted(4, 4, -4, -4), window)),
             minimumTextContrast});
    }
    expectReadable("one-of choices", readings);
}

// A toggle that is on (the transport's Mirror) is filled as the chosen speed is, at 3:1 from the
// window and the other buttons, its symbol readable on it; it read as a hover box (2.00:1
// light, 1.40:1 dark). A hover box goes with the pointer: also when the page scrolled the
// button away from under a pointer that stayed put.
TEST_P(Contrast, MirrorOnAndAHoverBoxThatFollowsThePointer) {
    PlaybackTransport transport;
    auto* page = new QScrollArea;
    page->setWidgetResizable(true);
    page->setFixedHeight(200);
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    auto* bar = new PlaybackTransportBar(transport, column);
    columnLayout->addWidget(bar);
    columnLayout->addSpacing(600);
    page->setWidget(column);
    read(page);
    // The pointer away from the bar, wherever an earlier test left it.
    QCursor::setPos(host->mapToGlobal(QPoint(host->width() + 200, host->height() + 200)));
    QApplication::processEvents();
    transport.setMirrored(true);
    QApplication::processEvents();
    QToolButton* mirror = bar->mirrorButton();
    QToolButton* next = bar->nextFrameButton();
    ASSERT_TRUE(mirror->isChecked());
    const QColor window = page->palette().color(QPalette::Window);
    const QImage image = host->grab().toImage();
    const auto fillOf = [&](QWidget* button) {
        return image.pixelColor(button->mapTo(host.get(), QPoint(2, button->height() / 2)));
    };
    const QColor offGround = fillOf(next);
    std::vector<Reading> readings{
        {"Mirror on against the window", contrastRatio(fillOf(mirror), window),
         minimumNonTextContrast},
        {"Mirror on against a button that is off", contrastRatio(fillOf(mirror), fillOf(next)),
         minimumNonTextContrast},
        {"Mirror's symbol on its fill",
         paintedContrast(rendered(*mirror, mirror->rect().adjusted(3, 3, -3, -3), window)),
         minimumNonTextContrast},
    };
    expectReadable("mirror", readings);
    shoot("mirror-on");

    // The pointer rests on Next Frame: its hover box shows. The page then scrolls under it.
    QCursor::setPos(next->mapToGlobal(next->rect().center()));
    QApplication::processEvents();
    ASSERT_TRUE(next->underMouse());
    const QColor hovered = next->grab().toImage().pixelColor(2, next->height() / 2);
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_FALSE(next->rect().contains(next->mapFromGlobal(QCursor::pos())));
    const QColor after = next->grab().toImage().pixelColor(2, next->height() / 2);
    const QColor ground = offGround;
    // A palette whose buttons are its window's colour shows no hover box to begin with.
    if (contrastRatio(hovered, ground) > 1.05) {
        EXPECT_LT(contrastRatio(after, ground), 1.05)
            << "a hover box stayed on Next Frame with the pointer elsewhere";
    }
}

// Pop-ups over the window have an edge at 3:1 from their inside and from the window they lie
// over: a menu, a combo box's list, a completer's list and a picker's pop-up (the Topic one
// ran into the results list under it at 1.0–1.2:1).
TEST_P(Contrast, PopUpsHaveAnEdge) {
    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Animals"), QStringLiteral("Food and drink")});
    auto* field = new QLineEdit;
    auto* completer =
        new QCompleter(QStringList{QStringLiteral("hello"), QStringLiteral("help")}, field);
    field->setCompleter(completer);
    formLayout->addWidget(combo);
    formLayout->addWidget(field);
    read(form);
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    const QColor window = form->palette().color(QPalette::Window);

    auto* menu = new QMenu(host.get());
    menu->addAction(QStringLiteral("Add to List"));
    menu->addAction(QStringLiteral("Share"));
    auto* picker = new QFrame(host.get(), Qt::Popup);
    picker->setFrameShape(QFrame::StyledPanel);
    auto* pickerLayout = new QVBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    auto* topics = new QListWidget(picker);
    topics->setFrameShape(QFrame::NoFrame);
    topics->addItems({QStringLiteral("Animals"), QStringLiteral("Colours")});
    pickerLayout->addWidget(topics);
    picker->resize(200, 120);

    std::vector<Reading> readings;
    const auto edgeOf = [&](const std::string& what, QWidget* popUp) {
        ASSERT_TRUE(popUp && popUp->isVisible()) << what;
        const QImage image = popUp->grab().toImage();
        const QRgb inside = korvala::testing::mostFrequentColour(image);
        // Each side's outermost pixel, halfway along it.
        const int w = image.width();
        const int h = image.height();
        for (const QPoint at :
             {QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(0, h / 2), QPoint(w - 1, h / 2)}) {
            const QColor edge = image.pixelColor(at);
            readings.push_back({what + " edge on its inside", contrastRatio(edge, QColor(inside)),
                                minimumNonTextContrast});
            readings.push_back({what + " edge on the window", contrastRatio(edge, window),
                                minimumNonTextContrast});
            // Over the results, whose rows are striped.
            for (const auto role : {QPalette::Base, QPalette::AlternateBase})
                readings.push_back(
                    {what + " edge on a " + (role == QPalette::Base ? "plain" : "striped") + " row",
                     contrastRatio(edge, form->palette().color(role)), minimumNonTextContrast});
        }
    };
    menu->popup(host->mapToGlobal(QPoint(20, 20)));
    QApplication::processEvents();
    edgeOf("menu", menu);
    korvala::testing::saveScreen(*menu,
                                 std::string("contrast-menu-") + palettes()[GetParam()].name);
    menu->close();
    combo->showPopup();
    QApplication::processEvents();
    edgeOf("combo box list", combo->view()->window());
    combo->hidePopup();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("hel"));
    QApplication::processEvents();
    edgeOf("completer list", completer->popup());
    completer->popup()->hide();
    picker->move(host->mapToGlobal(QPoint(20, 60)));
    picker->show();
    QApplication::processEvents();
    edgeOf("picker pop-up", picker);
    korvala::testing::saveScreen(*picker,
                                 std::string("contrast-popup-") + palettes()[GetParam()].name);
    picker->close();
    // The filter bar's own pop-ups, which open over the results.
    auto* bar = new DictionaryFilterBar(host.get());
    bar->setTaxonomy({{data::Handshape{"1.1.1", 12}, data::Handshape{"2.1.1", 7}},
                      {},
                      {data::Topic{"Animals", 40}, data::Topic{"Colours", 12}}});
    bar->show();
    for (const auto& [what, which] :
         {std::pair<std::string, DictionaryFilterBar::Picker>{"topic pop-up",
                                                              DictionaryFilterBar::Picker::topic},
          {"handshape pop-up", DictionaryFilterBar::Picker::handshape}}) {
        bar->open(which);
        QApplication::processEvents();
        edgeOf(what, bar->popup());
        korvala::testing::saveScreen(*bar->popup(), "contrast-" + what.substr(0, what.find(' ')) +
                                                        "-popup-" + palettes()[GetParam()].name);
        bar->popup()->close();
        QApplication::processEvents();
    }
    expectReadable("pop-ups", readings);
}

INSTANTIATE_TEST_SUITE_P(EveryPalette, Contrast,
                         ::testing::Range<std::size_t>(0, palettes().size()), [](const auto& info) {
                             return korvala::testing::paletteTestName(info.param);
                         });

}  // namespace
}  // namespace korvala::ui
