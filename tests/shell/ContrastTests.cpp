// Every text of the views can be read: at least 4.5:1 against what it is drawn on (3:1 for
// large text), under the light and dark Fusion palettes, a dark desktop colour scheme as a
// platform theme hands it over, and a high-contrast one. Labels are judged from the palette
// roles they draw with and the ground they stand on; texts a view paints itself (chips, the
// topics' counts) from the pixels they leave.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PaintedContrast.hpp"
#include "TempDir.hpp"
#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/data/SignExample.hpp"
#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/commands/AboutPanel.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/rows/ExampleResultRow.hpp"
#include "korvala/ui/rows/GlossChips.hpp"
#include "korvala/ui/search/DictionaryFilterBar.hpp"
#include "korvala/ui/search/TopicScreens.hpp"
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
        keepPlaceholderReadable(*qApp);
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
