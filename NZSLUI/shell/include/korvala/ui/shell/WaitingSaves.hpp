#pragma once
// What the learner is told while saves wait for another program that holds the store: a
// lasting sentence across the main window once the wait has gone on for a few seconds (gone
// again when the saves are made), and at a quit, after a bounded try, the question whether to
// wait longer or quit without them. Main thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstddef>
#include <memory>

#include "korvala/userdata/SaveQueue.hpp"

class QMainWindow;
class QTimer;
class QToolBar;

namespace korvala::ui {

class SavesWaitingNotice : public QObject {
    Q_OBJECT
  public:
    /// The sentence across the window.
    static QString text();

    /// `saves` must outlive the notice; the bar goes with `window`.
    SavesWaitingNotice(userdata::SaveQueue& saves, QMainWindow& window,
                       std::chrono::milliseconds after = std::chrono::seconds(3));
    ~SavesWaitingNotice() override;

    /// Whether the sentence is shown now.
    bool shown() const;

  private:
    void follow(std::size_t waiting);

    userdata::SaveQueue& saves_;
    userdata::SaveQueue::ObserverID observer_ = 0;
    std::shared_ptr<bool> alive_;
    QTimer* timer_;
    QPointer<QToolBar> bar_;
};

/// The question at a quit while `waiting` saves wait.
QString quitWithWaitingSavesText(std::size_t waiting);
/// Before the program ends: waits up to `tryFor` for the waiting saves (the screens go on
/// meanwhile), then, while some still wait, asks over `parent` whether to wait longer (another
/// `tryFor`) or quit without them. True when none is left waiting.
bool finishWaitingSaves(userdata::SaveQueue& saves, QWidget* parent,
                        std::chrono::milliseconds tryFor = std::chrono::seconds(5));

}  // namespace korvala::ui
