#pragma once
// The small views the saved-sign screens share: the sync note, the row of a sign the
// dictionary no longer has, and the empty state of each saved-sign screen.
#include <QLabel>
#include <QMessageBox>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/saved/SavedSignsContent.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

namespace korvala::ui {

/// One line with an icon, for the sync states the learner can act on; hidden otherwise, so it
/// takes no space.
class SyncStatusNote : public QWidget {
    Q_OBJECT
  public:
    explicit SyncStatusNote(QWidget* parent = nullptr);
    void setStatus(const userdata::SyncStatus& status);
    void setContent(const std::optional<SyncNoteContent>& note);
    QLabel* textLabel() const noexcept { return text_; }
    const std::string& symbol() const noexcept { return symbol_; }

  private:
    QLabel* icon_;
    QLabel* text_;
    std::string symbol_;
};

/// "This sign is no longer in the dictionary" over "#57", beside a question mark.
class MissingSignLabel : public QWidget {
    Q_OBJECT
  public:
    explicit MissingSignLabel(std::int64_t signID, QWidget* parent = nullptr);
    std::int64_t signID() const noexcept { return signID_; }
    QLabel* titleLabel() const noexcept { return title_; }
    QLabel* numberLabel() const noexcept { return number_; }

  private:
    std::int64_t signID_;
    QLabel* title_;
    QLabel* number_;
};

class SignIllustration;

/// The picture at the top of an empty screen: the illustration of the screen's fixed sign once
/// the dictionary has given it (loaded at most once), else nothing, so the surrounding empty
/// state keeps its symbol.
class EmptyStateSign : public QWidget {
    Q_OBJECT
  public:
    struct Source {
        DictionaryHandle* dictionary = nullptr;
        std::optional<media::IllustrationStore> illustrations;
        Executor* mainThread = nullptr;
        Worker* worker = nullptr;
    };
    EmptyStateSign(EmptyStateScreen screen, Source source, QWidget* parent = nullptr);
    bool hasPicture() const noexcept { return illustration_ != nullptr; }
    SignIllustration* illustration() const noexcept { return illustration_; }

  signals:
    void pictureChanged();

  private:
    void load();
    EmptyStateScreen screen_;
    Source source_;
    BackgroundTasks tasks_;
    SignIllustration* illustration_ = nullptr;
};

/// The empty state of a saved-sign screen, by kind and sync status, with the sync note under
/// it where the favourites need one.
class SavedSignsEmptyState : public QWidget {
    Q_OBJECT
  public:
    explicit SavedSignsEmptyState(SavedSignsKind kind, QWidget* parent = nullptr);
    void setKind(SavedSignsKind kind);
    void setStatus(const userdata::SyncStatus& status);
    /// Shows the screens' sign pictures in place of their symbols, once loaded.
    void usePictures(EmptyStateSign::Source source);
    /// The picture of the current kind; null when it has none or pictures are not used.
    EmptyStateSign* picture() const;
    SavedSignsKind kind() const noexcept { return kind_; }
    const SavedEmptyContent& content() const noexcept { return content_; }
    EmptyStateView* view() const noexcept { return view_; }
    SyncStatusNote* note() const noexcept { return note_; }

  private:
    void refresh();
    SavedSignsKind kind_;
    userdata::SyncStatus status_ = userdata::SyncStatus::upToDate();
    SavedEmptyContent content_;
    EmptyStateView* view_;
    SyncStatusNote* note_;
    std::vector<std::pair<EmptyStateScreen, EmptyStateSign*>> pictures_;
    std::optional<EmptyStateSign::Source> source_;
};

/// "Clear your history?": "Clear history" (destructive) runs `clear`; Cancel is the default.
/// The box deletes itself when closed; the caller opens it.
QMessageBox* clearHistoryConfirmation(QWidget* parent, std::function<void()> clear);

}  // namespace korvala::ui
