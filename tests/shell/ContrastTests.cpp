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
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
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
#include "korvala/ui/views/EmptyStateView.hpp"

namespace korvala::ui {
namespace {

QPalette fromRoles(const std::vector<std::pair<QPalette::ColorRole, QColor>>& roles) {
    QPalette palette;
    for (const auto& [role, colour] : roles)
        palette.setColor(role, colour);
    return palette;
}

struct NamedPalette {
    const char* name;
    std::function<QPalette()> make;
};

const std::vector<NamedPalette>& palettes() {
    static const std::vector<NamedPalette> all{
        {"fusion-light",
         [] {
             std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
             return fusion->standardPalette();
         }},
        // The dark Fusion palette applications commonly set.
        {"fusion-dark",
         [] {
             return fromRoles({{QPalette::Window, QColor(53, 53, 53)},
                               {QPalette::WindowText, Qt::white},
                               {QPalette::Base, QColor(42, 42, 42)},
                               {QPalette::AlternateBase, QColor(66, 66, 66)},
                               {QPalette::Text, Qt::white},
                               {QPalette::Button, QColor(53, 53, 53)},
                               {QPalette::ButtonText, Qt::white},
                               {QPalette::Highlight, QColor(42, 130, 218)},
                               {QPalette::HighlightedText, Qt::white},
                               {QPalette::Link, QColor(42, 130, 218)}});
         }},
        // A dark colour scheme of a desktop's palette tool ("darker"), every role as it sets it.
        {"desktop-darker",
         [] {
             return fromRoles({{QPalette::WindowText, QColor(0xff, 0xff, 0xff)},
                               {QPalette::Button, QColor(0x42, 0x42, 0x45)},
                               {QPalette::Light, QColor(0x97, 0x97, 0x97)},
                               {QPalette::Midlight, QColor(0x5e, 0x5c, 0x5b)},
                               {QPalette::Dark, QColor(0x30, 0x2f, 0x2e)},
                               {QPalette::Mid, QColor(0x4a, 0x49, 0x47)},
                               {QPalette::Text, QColor(0xff, 0xff, 0xff)},
                               {QPalette::BrightText, QColor(0xff, 0xff, 0xff)},
                               {QPalette::ButtonText, QColor(0xff, 0xff, 0xff)},
                               {QPalette::Base, QColor(0x3d, 0x3d, 0x3d)},
                               {QPalette::Window, QColor(0x22, 0x20, 0x20)},
                               {QPalette::Shadow, QColor(0xe7, 0xe4, 0xe0)},
                               {QPalette::Highlight, QColor(0x12, 0x60, 0x8a)},
                               {QPalette::HighlightedText, QColor(0xf9, 0xf9, 0xf9)},
                               {QPalette::Link, QColor(0x09, 0x86, 0xd3)},
                               {QPalette::LinkVisited, QColor(0xa7, 0x0b, 0x06)},
                               {QPalette::AlternateBase, QColor(0x5c, 0x5b, 0x5a)},
                               {QPalette::ToolTipBase, QColor(0x3f, 0x3f, 0x36)},
                               {QPalette::ToolTipText, QColor(0xff, 0xff, 0xff)},
                               {QPalette::PlaceholderText, QColor(0xff, 0xff, 0xff, 0x80)}});
         }},
        // What the application sets itself when the desktop asks for dark.
        {"korvala-dark", [] { return desktopDarkPalette(); }},
        {"high-contrast",
         [] {
             return fromRoles({{QPalette::Window, Qt::black},
                               {QPalette::WindowText, Qt::white},
                               {QPalette::Base, Qt::black},
                               {QPalette::AlternateBase, QColor(26, 26, 26)},
                               {QPalette::Text, Qt::white},
                               {QPalette::Button, Qt::black},
                               {QPalette::ButtonText, Qt::white},
                               {QPalette::Highlight, QColor(255, 255, 0)},
                               {QPalette::HighlightedText, Qt::black},
                               {QPalette::Link, QColor(128, 200, 255)},
                               {QPalette::PlaceholderText, QColor(200, 200, 200)}});
         }},
    };
    return all;
}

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
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(most, ground) = std::pair(it.value(), it.key());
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
    const QImage image = host->grab().toImage();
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
    const std::pair<const char*, QColor> edges[] = {
        {"text field", edgeOf(field, {field->width() / 2, 0})},
        {"multi-line field", edgeOf(lines, {lines->width() / 2, 0})},
        {"check box", edgeOf(box, {indicator.center().x(), indicator.top()})},
    };
    for (const auto& [what, edge] : edges) {
        readings.push_back({std::string(what) + " edge on the window", contrastRatio(edge, window),
                            minimumNonTextContrast});
        readings.push_back({std::string(what) + " edge on its inside", contrastRatio(edge, base),
                            minimumNonTextContrast});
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

INSTANTIATE_TEST_SUITE_P(EveryPalette, Contrast,
                         ::testing::Range<std::size_t>(0, palettes().size()), [](const auto& info) {
                             std::string name = palettes()[info.param].name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
}  // namespace korvala::ui
