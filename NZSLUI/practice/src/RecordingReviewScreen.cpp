/*
 * Lists a set of practice recordings and shows a chosen one next to the dictionary's own video. A
 * stacked layout holds two pages: the rows, built in the constructor, and a page with a back
 * button that gets a fresh comparison view in open() and loses it in back(). A row's index is also
 * its index in recordings_ and the value kept in opened_, so the rows and the recordings must stay
 * in the same order.
 */
#include "korvala/ui/practice/RecordingReviewScreen.hpp"

#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/SectionLabel.hpp"

namespace korvala::ui {

namespace {

// The column takes ownership of the nested layout, so callers fill the returned pointer and must
// not delete it.
QVBoxLayout* pane(QVBoxLayout* column, const QString& label, QWidget* owner, int spacing) {
    auto* pane = new QVBoxLayout();
    pane->setSpacing(spacing);
    pane->addWidget(sectionLabel(label, owner));
    column->addLayout(pane);
    return pane;
}

}  // namespace

QString clipLengthText(std::chrono::nanoseconds duration, const std::string& locale) {
    // The cast drops the fraction: 3.9 seconds reads as 3, and a clip shorter than one second
    // reads as 0.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    return countText(QStringLiteral("%lld seconds"), seconds, locale);
}

RecordingComparisonView::RecordingComparisonView(PracticeModel::SessionRecording recording,
                                                 const RecordingScreenServices& services,
                                                 QWidget* parent)
    : QScrollArea(parent), recording_(std::move(recording)) {
    QVBoxLayout* column = scrolledColumn(this, {20, 20, 20, 20}, 20);
    // The layout sits on the scroll area's content widget; the players and labels need that widget
    // as parent to scroll with the column.
    QWidget* content = column->parentWidget();

    auto* dictionary = pane(column, localised("The dictionary"), content, 6);
    if (services.makeVideo) {
        dictionaryVideo_ = services.makeVideo(recording_.item.videoURL, content);
        dictionary->addWidget(dictionaryVideo_);
    }

    // One answer decides both the learner's pane and whether the clip can be shared.
    const bool present = recordingFileExists(recording_.clip.url);
    auto* learner = pane(column, localised("You"), content, 6);
    // With the clip present but no makeVideo, this pane keeps just its heading and the share
    // button below still appears. The notice is for a missing file alone.
    if (present && services.makeVideo) {
        learnerVideo_ = services.makeVideo(recording_.clip.url.string(), content);
        learner->addWidget(learnerVideo_);
    } else if (!present) {
        gone_ =
            goneRecordingNotice(localised("The device reclaimed the space it was using."), content);
        learner->addWidget(gone_);
    }
    if (present) {
        share_ = new RecordingShareButton(localised("Share your recording"), recording_.clip.url,
                                          services.sharing, content);
        column->addWidget(share_);
    }

    auto* translation = pane(column, localised("The dictionary's translation"), content, 4);
    translation_ = sentenceText(recording_.item.reference, content);
    translation->addWidget(translation_);
    column->addStretch(1);
}

RecordingReviewScreen::RecordingReviewScreen(
    std::vector<PracticeModel::SessionRecording> recordings, WindowContext& window,
    KeyedClipSource* clips, QWidget* parent)
    : RecordingReviewScreen(std::move(recordings), RecordingScreenServices::of(window, clips),
                            parent) {}

RecordingReviewScreen::RecordingReviewScreen(
    std::vector<PracticeModel::SessionRecording> recordings, RecordingScreenServices services,
    QWidget* parent)
    : Page(parent), recordings_(std::move(recordings)), services_(std::move(services)) {
    setTitle(localised("Your recordings"));
    stack_ = new QStackedLayout(this);

    listPage_ = new QScrollArea(this);
    QVBoxLayout* rows = scrolledColumn(listPage_, {8, 8, 8, 8}, 2);
    // The stretch stays last because rows are inserted just before it: the first sees a count of 1
    // and lands at 0, the second sees 2 and lands at 1.
    rows->addStretch(1);
    for (std::size_t i = 0; i < recordings_.size(); ++i) {
        const auto& recording = recordings_[i];
        // The placeholder is empty since a session recording always brings its reference sentence.
        auto* row = new RecordingRow(recording.item.reference, QString(),
                                     clipLengthText(recording.clip.duration), listPage_);
        connect(row, &RecordingRow::clicked, this, [this, i] { open(i); });
        rows->insertWidget(rows->count() - 1, row);
        rows_.push_back(row);
    }
    stack_->addWidget(listPage_);

    const RecordingPage page = RecordingPage::make(
        localised("Your recordings"), [this] { back(); }, this);
    comparisonPage_ = page.page;
    back_ = page.back;
    stack_->addWidget(comparisonPage_);
    stack_->setCurrentWidget(listPage_);
}

// An index past the end returns null and changes nothing. Otherwise a comparison that is still
// open is deleted first, so at most one exists.
RecordingComparisonView* RecordingReviewScreen::open(std::size_t index) {
    if (index >= recordings_.size())
        return nullptr;
    delete comparison_;
    opened_ = index;
    comparison_ = new RecordingComparisonView(recordings_[index], services_, comparisonPage_);
    comparisonPage_->layout()->addWidget(comparison_);
    stack_->setCurrentWidget(comparisonPage_);
    setTitle(localised("Side by side"));
    // The page's back shortcuts work only while focus is on the page or inside it, so focus has to
    // move there.
    back_->setFocus();
    return comparison_;
}

void RecordingReviewScreen::back() {
    // Without an open comparison there is nothing to leave, and the title and focus stay as they
    // are.
    if (!comparison_)
        return;
    stack_->setCurrentWidget(listPage_);
    // The players stop with their page: nothing keeps playing behind the list.
    delete comparison_;
    comparison_ = nullptr;
    setTitle(localised("Your recordings"));
    // Focus returns to the row that was opened, so keyboard users carry on from the same place.
    if (opened_ < rows_.size())
        rows_[opened_]->setFocus();
}

}  // namespace korvala::ui
