#pragma once
// What the small sign pieces (rows, toggles, menus) take from the window they are in: the
// learner's store (absent when there is none), the container their live reads use, the main
// thread, the illustrations, the removal entry the surrounding screen offers, and how to open
// a sign in a window of its own.
#include <cstdint>
#include <functional>
#include <optional>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/ui/app/AppDependencies.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::ui {

class InterfacePreferences;
class WindowContext;

/// The feedback a toggle gives. Linux desktops have no haptic engine, so the desktop's own
/// feedback does nothing; the toggles still say which feedback they would give.
enum class SensoryFeedback { success, lightImpact };

class HapticFeedback {
  public:
    virtual ~HapticFeedback() = default;
    virtual void perform(SensoryFeedback) {}
    /// The desktop's: no effect.
    static HapticFeedback& desktop();
};

struct RowContext {
    userdata::UserDataStore* userData = nullptr;
    /// What live reads use: the store, or the empty container when there is none.
    userdata::UserDataStore* queryContainer = nullptr;
    Executor* mainThread = nullptr;  ///< required
    std::optional<media::IllustrationStore> illustrations;
    std::optional<RowRemoval> removal;
    std::function<void(std::int64_t signID)> openSignWindow;
    HapticFeedback* haptics = &HapticFeedback::desktop();
    /// Whether the controls leave their animations out; none: full motion.
    const InterfacePreferences* preferences = nullptr;

    /// The pieces a window's screens hand down.
    static RowContext of(const WindowContext& window, std::optional<RowRemoval> removal = {});
};

}  // namespace korvala::ui
