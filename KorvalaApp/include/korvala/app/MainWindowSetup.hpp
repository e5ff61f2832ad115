#pragma once
// What the application's main window is made with, from the composed services: the keyed clip
// source over the clip cache and the keyed-video store, and the settings window's maker. The
// program and the start-up benchmarks make their windows through this, so both make the same.
#include <memory>

#include "korvala/app/CompositionRoot.hpp"
#include "korvala/ui/shell/WindowManager.hpp"
#include "korvala/ui/video/KeyedClipSource.hpp"

namespace korvala::app {

struct MainWindowSetup {
    /// The sign videos' keyed clips (absent without a clip cache or store); `setup` points at
    /// it, so it must outlive the window manager made from `setup`.
    std::unique_ptr<ui::CachedKeyedClips> clips;
    ui::WindowManager::Setup setup;
};

/// `composition` must outlive the window manager made from the result.
MainWindowSetup mainWindowSetup(Composition& composition);

}  // namespace korvala::app
