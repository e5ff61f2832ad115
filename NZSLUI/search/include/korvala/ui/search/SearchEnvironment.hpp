#pragma once
// What the search and browse screens are given when they are made: the main-thread executor,
// the dictionary worker, the dictionary handle they follow, and the window's router (absent
// in a screen shown on its own). Everything here must outlive the screens.
#include <functional>
#include <memory>

#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/rows/RowContext.hpp"
#include "korvala/ui/search/SignSearching.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/threads/Worker.hpp"

namespace korvala::ui {

struct SearchEnvironment {
    Executor& mainThread;
    Worker& dictionaryWorker;
    DictionaryHandle& dictionary;
    Router* router = nullptr;
    /// How the screens read a store; empty reads it directly. Tests put a fake in its place.
    std::function<std::shared_ptr<DictionaryBrowsing>(std::shared_ptr<data::DictionaryStore>)>
        reader;

    /// What the rows' context menus need; without it a row has no context menu.
    std::optional<RowContext> rows;
    /// What a results list runs each time it comes on screen: the window's clip cache warms up
    /// (empty: nothing).
    std::function<void()> warmClips = {};

    std::shared_ptr<DictionaryBrowsing> read(std::shared_ptr<data::DictionaryStore> store) const {
        if (reader)
            return reader(std::move(store));
        return std::make_shared<StoreDictionary>(std::move(store));
    }
};

}  // namespace korvala::ui
