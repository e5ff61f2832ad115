// The handshape, handshape-group, location and topic screens.
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "TopicRowDelegate.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/DiagramTile.hpp"
#include "korvala/ui/design/FlowLayout.hpp"
#include "korvala/ui/design/SectionLabel.hpp"
#include "korvala/ui/design/SignDiagram.hpp"
#include "korvala/ui/search/HandshapeGroupScreen.hpp"
#include "korvala/ui/search/HandshapeResultsScreen.hpp"
#include "korvala/ui/search/LocationResultsScreen.hpp"
#include "korvala/ui/search/TopicScreens.hpp"

namespace korvala::ui {

namespace {

// Builds the browse screens and keeps what they show in step with their models. The shared base
// holds a stack of pages and a dictionary task, which calls the derived `load` with the dictionary
// to read from; the load goes on to the screen's model. A change in the model leads back to
// `refresh`, which picks the page and fills it from the model. Each constructor adds its own page
// after the two shared ones, then follows its model, then refreshes once, so that `refresh` finds
// its widgets already made.
void clearLayout(QLayout* layout) {
    // `takeAt(0)` removes the item and hands it over, so the next one moves to the front and the
    // loop ends at null. Deleting an item does not delete its widget, so both are deleted; an item
    // without a widget gives null, which `delete` accepts.
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}  // namespace

// --- shared ---

BrowseScreen::BrowseScreen(SearchEnvironment environment, QWidget* parent)
    : Page(parent),
      environment_(environment),
      task_([this](const std::shared_ptr<data::DictionaryStore>& store, DictionaryTask::Cancelled) {
          // `load` is virtual, so this call reaches the derived screen only once that screen is
          // fully constructed.
          load(environment_.read(store));
      }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    loading_ = new DictionaryLoadingView(stack_);
    empty_ = new EmptyStateView(stack_);
    // The order fixes the page numbers: loading is 0, empty is 1, and the page a derived screen
    // adds is 2. Some screens select theirs by that number, so a page added here would break them.
    stack_->addWidget(loading_);
    stack_->addWidget(empty_);
    task_.follow(&environment_.dictionary);
}

BrowseScreen::~BrowseScreen() {
    // Detaches the task from the dictionary while the screen's members still exist.
    task_.follow(nullptr);
}

void BrowseScreen::follow(BrowseLoad& model) {
    // With `this` as the context, Qt drops the connection when the screen is destroyed. The call
    // goes through the virtual `refresh`, so each screen redraws in its own way.
    connect(&model, &BrowseLoad::changed, this, [this] { refresh(); });
}

void BrowseScreen::showEmpty(const std::string& symbol, const QString& title) {
    // Sets the icon and title but leaves the description alone, so a caller must set that itself
    // or the text of an earlier state stays.
    empty_->setIcon(symbol);
    empty_->setTitle(title);
    stack_->setCurrentWidget(empty_);
}

void BrowseScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // Spontaneous events come from the window system, for instance when the window is restored
    // after being minimised. They are passed over, so only a show made by the application counts
    // as an appearance.
    if (!event->spontaneous())
        task_.appear();
}

void BrowseScreen::hideEvent(QHideEvent* event) {
    Page::hideEvent(event);
    // Mirrors `showEvent`, so that appearances and disappearances given to the task stay paired.
    if (!event->spontaneous())
        task_.disappear();
}

// --- one handshape ---

HandshapeResultsScreen::HandshapeResultsScreen(SearchEnvironment environment, std::string handshape,
                                               QWidget* parent)
    : BrowseScreen(environment, parent),
      model_(std::move(handshape), environment.mainThread, environment.dictionaryWorker) {
    // Set once, since the title depends only on the handshape, which is fixed when the model is
    // made. It is asked of the model because the `handshape` argument has been moved from.
    setTitle(model_.title());
    content_ = new QWidget(stack_);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 8, 0, 0);
    chipSection_ = new QWidget(content_);
    auto* chips = new QVBoxLayout(chipSection_);
    chips->setContentsMargins(16, 4, 0, 4);
    chips->addWidget(sectionLabel(localised("Where is it made?"), chipSection_));
    chipScroller_ = new QScrollArea(chipSection_);
    chipScroller_->setFrameShape(QFrame::NoFrame);
    // Both scroll bars are hidden, so they take no room from the strip; its height is fitted to
    // the chips on each refresh.
    chipScroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroller_->setWidgetResizable(true);
    chips->addWidget(chipScroller_);
    layout->addWidget(chipSection_);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(16, 8, 16, 0);
    header_ = sectionLabel(QString(), content_);
    headerRow->addWidget(header_);
    layout->addLayout(headerRow);
    list_ = new SignResultsList(environment.router, content_);
    list_->setRowContext(environment_.rows);
    list_->setOnAppear(environment_.warmClips);
    layout->addWidget(list_, 1);
    stack_->addWidget(content_);
    follow(model_);
    refresh();
}

void HandshapeResultsScreen::load(std::shared_ptr<DictionaryBrowsing> dictionary) {
    model_.load(std::move(dictionary));
}

void HandshapeResultsScreen::refresh() {
    // Loading and failure return early, so the code below the switch can rely on loaded signs.
    switch (model_.state()) {
        case LoadState::loading:
            stack_->setCurrentWidget(loading_);
            return;
        case LoadState::failed:
            // A failure is not an empty result: it says so, and the next appearance reads again.
            empty_->setDescription(localised("The signs of this handshape could not be read."));
            showEmpty("exclamationmark.triangle", localised("Search stopped working"));
            return;
        case LoadState::loaded:
            break;
    }
    // The whole strip is rebuilt on every refresh, which is also how a toggled chip comes to be
    // drawn as selected.
    const auto choices = model_.locationChoices();
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 4, 0, 4);
    rowLayout->setSpacing(12);
    // These pointers belong to the row that `setWidget` replaces further down, so the list is
    // emptied first and then holds only chips of the new row.
    chips_.clear();
    for (const auto& choice : choices) {
        auto* chip = new PickerTile(
            new DiagramTile(SignDiagram::location(choice.location.code),
                            QString::fromStdString(choice.location.name), choice.count, false),
            model_.selectedLocation() == choice.location.code, row);
        chip->setFixedWidth(104);
        // The code is captured by value because `choices` ends with this call, while the chip can
        // be clicked much later.
        connect(chip, &QAbstractButton::clicked, this,
                [this, code = choice.location.code] { model_.toggle(code); });
        chips_.push_back(chip);
        rowLayout->addWidget(chip);
    }
    rowLayout->addStretch(1);
    chipScroller_->setWidget(row);  // the old row goes with the old widget
    // The height is taken from the finished row, so it must come after the chips are added: a row
    // that asks for 120 gets a strip of 124.
    chipScroller_->setFixedHeight(row->sizeHint().height() + 4);
    // With no choices the whole section is hidden, so its question does not stand over an empty
    // strip.
    chipSection_->setVisible(!choices.empty());
    header_->setText(model_.header().toUpper());
    list_->setContent(model_.shownSigns(), std::nullopt, std::nullopt, {});
    stack_->setCurrentWidget(content_);
}

// --- one handshape group ---

HandshapeGroupScreen::HandshapeGroupScreen(SearchEnvironment environment, std::string group,
                                           QWidget* parent)
    : BrowseScreen(environment, parent),
      model_(std::move(group), environment.mainThread, environment.dictionaryWorker) {
    // The title comes from the model, which took over the group name, and does not change with a
    // load.
    setTitle(model_.title());
    auto* scroller = new QScrollArea(stack_);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    grid_ = new QWidget(scroller);
    auto* flow = new FlowLayout(12, 12, grid_);
    flow->setContentsMargins(16, 16, 16, 16);
    scroller->setWidget(grid_);
    stack_->addWidget(scroller);
    follow(model_);
    refresh();
}

void HandshapeGroupScreen::load(std::shared_ptr<DictionaryBrowsing> dictionary) {
    model_.load(std::move(dictionary));
}

void HandshapeGroupScreen::refresh() {
    // The loading page is shown only while there is nothing to draw; handshapes already held stay
    // visible whatever the state.
    if (model_.state() == LoadState::loading && model_.handshapes().empty()) {
        stack_->setCurrentWidget(loading_);
        return;
    }
    if (model_.handshapes().empty()) {
        // An unknown group, or one whose read failed: say so rather than show a blank grid.
        empty_->setDescription(model_.state() == LoadState::failed
                                   ? localised("The handshapes could not be read.")
                                   : QString());
        showEmpty("hand.raised", localised("No handshapes in this group"));
        return;
    }
    // The old tiles are deleted before new ones are added, otherwise a second refresh would show
    // every handshape twice. `tiles_` must be emptied along with them, as it points at the deleted
    // widgets.
    clearLayout(grid_->layout());
    tiles_.clear();
    for (const auto& shape : model_.handshapes()) {
        auto* tile = new PickerTile(
            new DiagramTile(SignDiagram::handshape(shape.code), QString::fromStdString(shape.code),
                            shape.signCount, false),
            false, grid_);
        tile->setFixedWidth(96);
        // Captures a copy of the code, since `shape` refers to the model's list, which a load can
        // replace. The router may be null, and a click then does nothing.
        connect(tile, &QAbstractButton::clicked, this, [this, code = shape.code] {
            if (environment_.router)
                environment_.router->open(AppRoute::handshape(code));
        });
        tiles_.push_back(tile);
        grid_->layout()->addWidget(tile);
    }
    // Page 2 is the scroller added in the constructor, which is kept in no member; `grid_` is only
    // the widget inside it.
    stack_->setCurrentIndex(2);
}

// --- one location ---

LocationResultsScreen::LocationResultsScreen(SearchEnvironment environment,
                                             std::string locationCode, QWidget* parent)
    : BrowseScreen(environment, parent),
      model_(std::move(locationCode), environment.mainThread, environment.dictionaryWorker) {
    list_ = new SignResultsList(environment.router, stack_);
    list_->setRowContext(environment_.rows);
    list_->setOnAppear(environment_.warmClips);
    stack_->addWidget(list_);
    follow(model_);
    refresh();
}

void LocationResultsScreen::load(std::shared_ptr<DictionaryBrowsing> dictionary) {
    model_.load(std::move(dictionary));
}

void LocationResultsScreen::refresh() {
    // Set on every refresh, not just once, because the location's name arrives with the load.
    // Until then the title is the location code.
    setTitle(model_.title());
    list_->setContent(model_.signs(), std::nullopt, std::nullopt, {});
    stack_->setCurrentWidget(list_);
}

// --- the topics ---

TopicsScreen::TopicsScreen(SearchEnvironment environment, QWidget* parent)
    : BrowseScreen(environment, parent),
      model_(environment.mainThread, environment.dictionaryWorker) {
    setTitle(localised("Topics"));
    list_ = new QListView(stack_);
    // The view does not take ownership of the model; `rows_` stays a member of the screen and is
    // filled by `refresh`.
    list_->setModel(&rows_);
    list_->setItemDelegate(new TopicRowDelegate(list_));
    // Tells the view that all rows have the same size, so it need not measure each one.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setAccessibleName(localised("Topics"));
    openRowsThroughActions(*list_);
    stack_->addWidget(list_);
    // Opens on the view's activation only, so a double click opens the topic once.
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) {
        // The route is built from the row's topic name, not its position, so it does not depend on
        // the order of the list.
        const auto route =
            AppRoute::topic(index.data(TopicListModel::TopicNameRole).toString().toStdString());
        // The signal goes out even without a router, so a listener can learn of the choice where
        // nothing navigates.
        emit opened(route);
        if (environment_.router)
            environment_.router->open(route);
    });
    follow(model_);
    refresh();
}

void TopicsScreen::load(std::shared_ptr<DictionaryBrowsing> dictionary) {
    model_.load(std::move(dictionary));
}

void TopicsScreen::refresh() {
    if (model_.topics().empty()) {
        // Once a load has finished, an empty or failed one says so instead of loading forever.
        if (model_.state() == LoadState::loading) {
            stack_->setCurrentWidget(loading_);
        } else {
            empty_->setDescription(model_.state() == LoadState::failed
                                       ? localised("The topics could not be read.")
                                       : QString());
            showEmpty("square.grid.2x2", localised("No topics"));
        }
        return;
    }
    // Setting the topics resets the view, which loses the selection. Equal lists are therefore
    // left alone, and a refresh that brings nothing new does not disturb the learner.
    if (rows_.topics() != model_.topics())
        rows_.setTopics(model_.topics());
    stack_->setCurrentWidget(list_);
}

// --- one topic ---

TopicSignsScreen::TopicSignsScreen(SearchEnvironment environment, std::string topic,
                                   QWidget* parent)
    : BrowseScreen(environment, parent),
      model_(std::move(topic), environment.mainThread, environment.dictionaryWorker) {
    // Read back from the model because the `topic` argument has already been moved into it. The
    // name is dictionary data, so it is shown without a lookup.
    setTitle(QString::fromStdString(model_.topic()));
    auto* page = new QWidget(stack_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 8, 0, 0);
    filter_ = new QLineEdit(page);
    filter_->setPlaceholderText(localised("Search in this topic"));
    filter_->setClearButtonEnabled(true);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->addWidget(filter_);
    layout->addLayout(row);
    list_ = new SignResultsList(environment.router, page);
    list_->setRowContext(environment_.rows);
    list_->setOnAppear(environment_.warmClips);
    layout->addWidget(list_, 1);
    stack_->addWidget(page);
    // Typing leads only to `refresh`, never to a load, so narrowing works on the signs already in
    // memory.
    connect(filter_, &QLineEdit::textChanged, this, [this] { refresh(); });
    follow(model_);
    // The first refresh runs before any load, with an empty filter and the model's empty list, so
    // the page starts with no rows.
    refresh();
}

void TopicSignsScreen::load(std::shared_ptr<DictionaryBrowsing> dictionary) {
    model_.load(std::move(dictionary));
}

void TopicSignsScreen::refresh() {
    // Each keystroke narrows the loaded signs in place: their texts are compared as they were
    // normalised at load, and the list shares the signs rather than copying them.
    list_->setNarrowedSigns(model_.sharedSigns(), model_.shownRows(filter_->text().toStdString()));
    stack_->setCurrentIndex(2);
}

}  // namespace korvala::ui
