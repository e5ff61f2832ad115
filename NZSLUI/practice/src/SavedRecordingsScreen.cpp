/*
 * Shows the recordings kept on this device and lets the user open, share or delete them. Three
 * pages share one stack: the empty state, the list and the page for an opened recording. Data
 * flows one way: the screen asks model_ to load or delete, the model emits changed, and refresh()
 * brings the rows, footer and visible page into line. shown_ is the copy of the items that the
 * rows were built from, so a row index is valid for shown_ and not necessarily for the model's
 * list. While recording_ is set, refresh() leaves the visible page alone.
 */
#include "korvala/ui/practice/SavedRecordingsScreen.hpp"

#include <QAction>
#include <QVBoxLayout>
#include <algorithm>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SectionLabel.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/saved/SavedSignsContent.hpp"

namespace korvala::ui {

// The file check and the sentence are settled once, at construction; a translation found later
// does not appear until the recording is opened again.
SavedRecordingView::SavedRecordingView(media::SavedRecordings::Item item,
                                       std::optional<std::string> sentence,
                                       const RecordingScreenServices& services, QWidget* parent)
    : QScrollArea(parent), item_(std::move(item)) {
    QVBoxLayout* column = scrolledColumn(this, {20, 20, 20, 20}, 20);
    QWidget* content = column->parentWidget();

    // One answer decides between the player with its share button and the notice.
    if (recordingFileExists(item_.url)) {
        // Without makeVideo the share button stands alone.
        if (services.makeVideo) {
            video_ = services.makeVideo(item_.url.string(), content);
            column->addWidget(video_);
        }
        share_ = new RecordingShareButton(localised("Share this recording"), item_.url,
                                          services.sharing, content);
        column->addWidget(share_);
    } else {
        gone_ = goneRecordingNotice(localised("The file is no longer on this device."), content);
        column->addWidget(gone_);
    }
    // With no known sentence the whole block is left out, heading included.
    if (sentence) {
        auto* block = new QVBoxLayout();
        block->setSpacing(4);
        block->addWidget(sectionLabel(localised("The dictionary's translation"), content));
        translation_ = sentenceText(*sentence, content);
        block->addWidget(translation_);
        column->addLayout(block);
    }
    column->addStretch(1);
}

QString SavedRecordingView::title() const {
    return recordingDateText(item_.recorded);
}

SavedRecordingsScreen::Services SavedRecordingsScreen::Services::of(WindowContext& window,
                                                                    KeyedClipSource* clips) {
    AppContext& app = window.app();
    Services services;
    // These pointers refer to objects reached through the app context, which must outlive the
    // screen.
    services.recordings.dictionary = &app.dictionary();
    services.recordings.mainThread = &app.mainThread();
    services.recordings.dictionaryWorker = &app.workers().dictionary;
    services.views = RecordingScreenServices::of(window, clips);
    services.emptySign = EmptyStateSign::Source{&app.dictionary(), app.illustrations(),
                                                &app.mainThread(), &app.workers().general};
    return services;
}

SavedRecordingsScreen::SavedRecordingsScreen(WindowContext& window, KeyedClipSource* clips,
                                             QWidget* parent)
    : SavedRecordingsScreen(Services::of(window, clips), parent) {}

SavedRecordingsScreen::SavedRecordingsScreen(Services services, QWidget* parent)
    : Page(parent), services_(std::move(services)), model_(services_.recordings) {
    setTitle(localised("Saved recordings"));
    stack_ = new QStackedLayout(this);

    empty_ = new EmptyStateView(this);
    empty_->setTitle(localised("Nothing kept yet"));
    empty_->setDescription(localised("Recordings you keep after a practice session appear here."));
    if (services_.emptySign) {
        emptySign_ = new EmptyStateSign(EmptyStateScreen::recordings, *services_.emptySign, empty_);
        // The picture goes above the title. The cast is unchecked and relies on EmptyStateView
        // using a QVBoxLayout.
        static_cast<QVBoxLayout*>(empty_->layout())
            ->insertWidget(0, emptySign_, 0, Qt::AlignHCenter);
        connect(emptySign_, &EmptyStateSign::pictureChanged, this,
                &SavedRecordingsScreen::refreshEmptyPicture);
    }
    // Needed even without a picture source, since this call is what gives the empty page its
    // fallback symbol.
    refreshEmptyPicture();
    stack_->addWidget(empty_);

    listPage_ = new QScrollArea(this);
    QVBoxLayout* column = scrolledColumn(listPage_, {8, 8, 8, 16}, 0);
    QWidget* content = column->parentWidget();
    // Rows get a layout of their own, so rebuildRows() can replace them without disturbing the
    // footer and the delete button below.
    rowColumn_ = new QVBoxLayout();
    rowColumn_->setSpacing(2);
    column->addLayout(rowColumn_);
    footer_ = new QLabel(content);
    footer_->setWordWrap(true);
    footer_->setFont(systemFont(TextStyle::footnote, false, textScale()));
    footer_->setForegroundRole(QPalette::PlaceholderText);
    footer_->setContentsMargins(12, 6, 12, 0);
    column->addWidget(footer_);
    column->addSpacing(24);
    deleteAll_ = new QPushButton(localised("Delete all recordings"), content);
    // The destructive role: drawn in the warning colour.
    QPalette warning = deleteAll_->palette();
    warning.setColor(QPalette::ButtonText, QColor(0xc0, 0x1c, 0x28));
    deleteAll_->setPalette(warning);
    connect(deleteAll_, &QPushButton::clicked, this, [this] { confirmDeleteAll(); });
    column->addWidget(deleteAll_, 0, Qt::AlignLeft);
    column->addStretch(1);
    stack_->addWidget(listPage_);

    const RecordingPage page = RecordingPage::make(
        localised("Saved recordings"), [this] { back(); }, this);
    recordingPage_ = page.page;
    back_ = page.back;
    stack_->addWidget(recordingPage_);

    // Connected only once the pages exist, because refresh() uses the footer, the list and the
    // stack.
    connect(&model_, &SavedRecordingsModel::changed, this, &SavedRecordingsScreen::refresh);
    // Nothing has been loaded yet, so this first call selects the empty page; showEvent() brings
    // in the recordings.
    refresh();
}

void SavedRecordingsScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // An opened recording is left undisturbed when the window is shown again; back() does the
    // reload instead.
    if (!recording_)
        model_.load();
}

// Shows either the sign's picture or the fallback symbol, never both. Runs again whenever the sign
// reports a change.
void SavedRecordingsScreen::refreshEmptyPicture() {
    const bool picture = emptySign_ && emptySign_->hasPicture();
    if (emptySign_)
        emptySign_->setVisible(picture);
    empty_->setIcon(picture ? std::string()
                            : emptyStateFallbackSymbol(EmptyStateScreen::recordings));
}

void SavedRecordingsScreen::refresh() {
    // The model also emits changed for every sentence it finds. With the same items only the texts
    // are updated, so rows keep their focus and are not recreated for each lookup.
    if (model_.items() != shown_) {
        rebuildRows();
    } else {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            rows_[i]->setSentence(model_.sentence(shown_[i]));
    }
    footer_->setText(recordingsFooterText(model_.bytes()));
    if (!recording_)
        stack_->setCurrentWidget(shown_.empty() ? static_cast<QWidget*>(empty_) : listPage_);
}

void SavedRecordingsScreen::rebuildRows() {
    // Keep the keyboard where it was: on the row at the same place, or the last one.
    std::optional<std::size_t> focused;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->hasFocus())
            focused = i;
    // Later, not now: the row's own Delete action may be what asked for this.
    for (RecordingRow* row : rows_) {
        // deleteLater() waits for the event loop, so the old row is taken out of the layout and
        // hidden now; otherwise it would stay on screen beside the new ones.
        rowColumn_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    shown_ = model_.items();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const auto& item = shown_[i];
        // The placeholder appears for as long as the model has no sentence for this item, and
        // refresh() replaces it when one is found.
        auto* row = new RecordingRow(model_.sentence(item),
                                     localised("A sentence this dictionary no longer has"),
                                     recordingDateText(item.recorded), listPage_->widget());
        // Capturing the index works because rows and shown_ are always replaced together.
        connect(row, &RecordingRow::clicked, this, [this, i] { open(i); });
        auto* remove = new QAction(localised("Delete"), row);
        followsPalette(*row, [row, remove] {
            remove->setIcon(symbolIcon("trash", primaryTextColour(colourScheme(row->palette()))));
        });
        remove->setShortcut(QKeySequence::Delete);
        // The key acts only on the row that has focus. With a wider context every row would claim
        // Delete and Qt would treat it as ambiguous.
        remove->setShortcutContext(Qt::WidgetShortcut);
        connect(remove, &QAction::triggered, this, [this, i] { deleteRows({i}); });
        row->addAction(remove);
        // Offers the row's own actions as its context menu, so one QAction serves both the key and
        // the menu.
        row->setContextMenuPolicy(Qt::ActionsContextMenu);
        rowColumn_->addWidget(row);
        rows_.push_back(row);
    }
    if (focused && !rows_.empty())
        rows_[std::min(*focused, rows_.size() - 1)]->setFocus();
}

// Copies the items before calling the model, because remove() emits changed, which can replace
// shown_ and give the indices another meaning. Indices past the end are skipped.
void SavedRecordingsScreen::deleteRows(const std::vector<std::size_t>& rows) {
    std::vector<media::SavedRecordings::Item> items;
    for (std::size_t row : rows)
        if (row < shown_.size())
            items.push_back(shown_[row]);
    if (!items.empty())
        model_.remove(items);
}

// Asks once at a time: while the question is open, a further call returns the same box.
// confirmation_ has to become null when the box deletes itself on closing, or the next call would
// return a dead pointer.
QMessageBox* SavedRecordingsScreen::confirmDeleteAll() {
    if (confirmation_)
        return confirmation_;
    auto* box =
        new QMessageBox(QMessageBox::Warning, localised("Delete every saved recording?"),
                        localised("Delete every saved recording?"), QMessageBox::NoButton, this);
    box->setInformativeText(localised("This cannot be undone."));
    auto* confirm = box->addButton(localised("Delete them all"), QMessageBox::DestructiveRole);
    auto* keep = box->addButton(localised("Keep them"), QMessageBox::RejectRole);
    // Enter and Escape both lead to keeping the recordings, so deletion takes a deliberate choice.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(confirm, &QPushButton::clicked, this, [this] { model_.removeAll(); });
    confirmation_ = box;
    // Returns at once; the deletion is started by the button's clicked signal, not by a result
    // read here.
    box->open();
    return box;
}

// Returns null for a row that does not exist. An open view is deleted first, so there is at most
// one.
SavedRecordingView* SavedRecordingsScreen::open(std::size_t row) {
    if (row >= shown_.size())
        return nullptr;
    delete recording_;
    const auto& item = shown_[row];
    recording_ =
        new SavedRecordingView(item, model_.sentence(item), services_.views, recordingPage_);
    recordingPage_->layout()->addWidget(recording_);
    stack_->setCurrentWidget(recordingPage_);
    setTitle(recording_->title());
    // Puts focus inside the page, where its Back and Escape shortcuts are active.
    back_->setFocus();
    return recording_;
}

void SavedRecordingsScreen::back() {
    if (!recording_)
        return;
    delete recording_;
    // Must be cleared before the reload, since refresh() does not change the page while recording_
    // is set.
    recording_ = nullptr;
    setTitle(localised("Saved recordings"));
    model_.load();
    // load() emits nothing when the store cannot be opened, so this call makes sure the screen
    // still leaves the recording's page.
    refresh();
}

}  // namespace korvala::ui
