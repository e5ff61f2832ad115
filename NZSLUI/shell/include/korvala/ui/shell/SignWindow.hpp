#pragma once
// One sign in a window of its own: the entry pane of the sign with a router and a playback
// transport that belong to this window alone, so moving between signs, playing, pausing,
// stepping and mirroring here leave every other window as it was. The history starts at the
// window's sign the first time the window shows and then follows the learner. Main thread only.
#include <QMainWindow>
#include <cstdint>
#include <memory>

#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/shell/ScreenFactory.hpp"

class QToolBar;

namespace korvala::ui {

class SignEntryPane;

/// Keeps `toolbar` holding the entry pane's Back and Forward and its page's own items.
void followEntryPane(QToolBar& toolbar, SignEntryPane& pane);

class SignWindow : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr QSize minimumWindowSize{480, 520};

    /// `app` must outlive the window. `opener` is how its screens ask for other windows.
    SignWindow(std::int64_t signID, AppContext& app, WindowOpener opener = {},
               const ScreenFactory::Maker& makeScreens = {}, KeyedClipSource* clips = nullptr,
               QWidget* parent = nullptr);
    ~SignWindow() override;

    std::int64_t signID() const noexcept { return signID_; }
    WindowContext& context() noexcept { return window_; }
    SignEntryPane* entryPane() const noexcept { return pane_; }

    /// Starts the history at the window's sign unless it already has a current sign, so a
    /// window shown again keeps the place the learner reached in it.
    void startHistory();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::int64_t signID_;
    WindowContext window_;
    std::unique_ptr<ScreenFactory> screens_;
    QToolBar* toolbar_;
    SignEntryPane* pane_;
};

}  // namespace korvala::ui
