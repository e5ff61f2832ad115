#include "korvala/ui/saved/SavedScreens.hpp"

#include <QLineEdit>
#include <QPushButton>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"

namespace korvala::ui {

namespace {
SavedRow signRow(std::int64_t signID, const ResolveSigns& resolver, std::size_t offset) {
    SavedRow row;
    row.kind = SavedRow::Kind::sign;
    row.signID = signID;
    // Missing only once a lookup answered without the sign; until then the row waits.
    if (const auto* summary = resolver.summary(signID))
        row.summary = *summary;
    else
        row.pending = resolver.state(signID) == ResolveSigns::RowState::pending;
    row.offset = offset;
    return row;
}
SavedRow noteRow(const SyncNoteContent& content) {
    SavedRow note;
    note.kind = SavedRow::Kind::note;
    note.text = content.text;
    note.symbol = content.symbol;
    return note;
}
// A failed lookup keeps the rows as they were and says so above them.
void addFailureNote(std::vector<SavedRow>& rows, const ResolveSigns& resolver) {
    if (resolver.hasFailed())
        rows.push_back(noteRow(signsUnreadableNote()));
}
SavedRow sectionRow(const char* title) {
    SavedRow row;
    row.kind = SavedRow::Kind::section;
    row.text = localised(title);
    return row;
}
}  // namespace

SavedSignsPage::SavedSignsPage(SavedSignsKind emptyKind, RowContext rows, QString removalTitle,
                               QWidget* parent)
    : Page(parent) {
    stack_ = new QStackedLayout(this);
    empty_ = new SavedSignsEmptyState(emptyKind, this);
    list_ = new SavedSignList(std::move(rows), this);
    list_->setRemovalTitle(std::move(removalTitle));
    stack_->addWidget(empty_);
    stack_->addWidget(list_);
}

void SavedSignsPage::showEmptyState() {
    stack_->setCurrentWidget(empty_);
}

void SavedSignsPage::showRows(std::vector<SavedRow> rows) {
    list_->setRows(std::move(rows));
    stack_->setCurrentWidget(list_);
}

SavedScreen::SavedScreen(SavedScreenModel& model, RowContext rows, Router& router, QWidget* parent)
    : SavedSignsPage(SavedSignsKind::favourites, std::move(rows),
                     localised("Remove from Favourites"), parent),
      model_(model),
      router_(router) {
    list_->setListDeletion(true);
    setTitle(localised("Saved"));
    newList_ = new QAction(localised("New list"), this);
    followsPalette(*this, [this] {
        newList_->setIcon(symbolIcon("plus", primaryTextColour(colourScheme(palette()))));
    });
    newList_->setEnabled(model_.canCreateList());
    connect(newList_, &QAction::triggered, this, [this] { openNewListPrompt(); });
    setToolbarItems({newList_});

    connect(list_, &SavedSignList::signRowsRemoved, this,
            [this](const std::set<std::size_t>& offsets) { model_.removeFavourites(offsets); });
    connect(list_, &SavedSignList::signActivated, this,
            [this](std::int64_t id) { router_.open(AppRoute::sign(id)); });
    connect(list_, &SavedSignList::listActivated, this,
            [this](const userdata::SignList& list) { router_.open(AppRoute::list(list.uuid)); });
    connect(list_, &SavedSignList::listDeleted, this,
            [this](const userdata::SignList& list) { deleteLists({list}); });
    connect(list_, &SavedSignList::listsDeleted, this, &SavedScreen::deleteLists);
    connect(&model_, &SavedScreenModel::changed, this, &SavedScreen::refresh);
    connect(&model_, &SavedScreenModel::newListRequested, this, [this] { openNewListPrompt(); });
    refresh();
}

void SavedScreen::deleteLists(const std::vector<userdata::SignList>& lists) {
    std::optional<QString> error;
    for (const auto& list : lists)
        if (auto failed = model_.deleteList(list); failed && !error)
            error = failed;
    if (!error)
        return;
    failure_ = new QMessageBox(QMessageBox::Warning, localised("Saved"),
                               localised("The list could not be deleted."), QMessageBox::Ok, this);
    failure_->setInformativeText(*error);
    failure_->setAttribute(Qt::WA_DeleteOnClose);
    failure_->open();
}

void SavedScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    model_.appear();
}

QInputDialog* SavedScreen::openNewListPrompt() {
    if (!model_.canCreateList())
        return nullptr;
    if (!prompt_) {
        prompt_ = new QInputDialog(this);
        prompt_->setWindowTitle(localised("New list"));
        prompt_->setLabelText(localised("New list"));
        prompt_->setOkButtonText(localised("Create"));
        prompt_->setCancelButtonText(localised("Cancel"));
        prompt_->setAttribute(Qt::WA_DeleteOnClose);
        connect(prompt_, &QInputDialog::textValueSelected, this,
                [this](const QString& name) { model_.createList(name); });
    }
    prompt_->setTextValue(QString());
    if (auto* field = prompt_->findChild<QLineEdit*>())
        field->setPlaceholderText(localised("Name"));
    prompt_->open();
    return prompt_;
}

void SavedScreen::refresh() {
    empty_->setStatus(model_.syncStatus());
    if (model_.showsEmptyState()) {
        showEmptyState();
        return;
    }
    std::vector<SavedRow> rows;
    if (model_.showsSyncNote())
        rows.push_back(noteRow(*syncNoteContent(model_.syncStatus())));
    const auto& favourites = model_.favourites();
    if (!favourites.empty()) {
        rows.push_back(sectionRow("Favourites"));
        addFailureNote(rows, model_.resolver());
        for (std::size_t i = 0; i < favourites.size(); ++i)
            rows.push_back(signRow(favourites[i].signID, model_.resolver(), i));
    }
    const auto& lists = model_.lists();
    if (!lists.empty()) {
        rows.push_back(sectionRow("Lists"));
        for (std::size_t i = 0; i < lists.size(); ++i) {
            SavedRow row;
            row.kind = SavedRow::Kind::list;
            row.text = QString::fromStdString(lists[i].name);
            row.list = lists[i];
            row.offset = i;
            rows.push_back(row);
        }
    }
    showRows(std::move(rows));
}

RecentScreen::RecentScreen(RecentScreenModel& model, RowContext rows, Router& router,
                           QWidget* parent)
    : SavedSignsPage(SavedSignsKind::recent, std::move(rows), localised("Remove from Recent"),
                     parent),
      model_(model) {
    setTitle(localised("Recent"));
    clear_ = new QAction(localised("Clear"), this);
    followsPalette(*this, [this] {
        clear_->setIcon(symbolIcon("trash", primaryTextColour(colourScheme(palette()))));
    });
    connect(clear_, &QAction::triggered, this, [this] { confirmClear(); });
    connect(list_, &SavedSignList::signRowsRemoved, this,
            [this](const std::set<std::size_t>& offsets) { model_.removeRows(offsets); });
    connect(list_, &SavedSignList::signActivated, this,
            [&router](std::int64_t id) { router.open(AppRoute::sign(id)); });
    connect(&model_, &RecentScreenModel::changed, this, &RecentScreen::refresh);
    refresh();
}

QMessageBox* RecentScreen::confirmClear() {
    if (!confirmation_)
        confirmation_ = clearHistoryConfirmation(this, [this] { model_.clearHistory(); });
    confirmation_->open();
    return confirmation_;
}

void RecentScreen::refresh() {
    setToolbarItems(model_.isEmpty() ? QList<QAction*>{} : QList<QAction*>{clear_});
    if (model_.isEmpty()) {
        showEmptyState();
        return;
    }
    std::vector<SavedRow> rows;
    addFailureNote(rows, model_.resolver());
    const auto& viewed = model_.viewed();
    for (std::size_t i = 0; i < viewed.size(); ++i)
        rows.push_back(signRow(viewed[i].signID, model_.resolver(), i));
    showRows(std::move(rows));
}

SignListScreen::SignListScreen(SignListScreenModel& model, RowContext rows, Router& router,
                               QWidget* parent)
    : SavedSignsPage(SavedSignsKind::listGone, std::move(rows), localised("Remove from List"),
                     parent),
      model_(model) {
    connect(list_, &SavedSignList::signRowsRemoved, this,
            [this](const std::set<std::size_t>& offsets) { model_.removeRows(offsets); });
    connect(
        &list_->rowsModel(), &SavedRowsModel::moveRequested, this,
        [this](const std::set<std::size_t>& offsets, std::size_t to) { model_.move(offsets, to); });
    connect(list_, &SavedSignList::signActivated, this,
            [&router](std::int64_t id) { router.open(AppRoute::sign(id)); });
    connect(&model_, &SignListScreenModel::changed, this, &SignListScreen::refresh);
    refresh();
}

void SignListScreen::refresh() {
    setTitle(model_.title());
    if (auto kind = model_.emptyKind()) {
        empty_->setKind(*kind);
        showEmptyState();
        return;
    }
    std::vector<SavedRow> rows;
    addFailureNote(rows, model_.resolver());
    const auto& entries = model_.entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        rows.push_back(signRow(entries[i].signID, model_.resolver(), i));
    list_->setMovable(model_.canReorder());
    showRows(std::move(rows));
}

}  // namespace korvala::ui
