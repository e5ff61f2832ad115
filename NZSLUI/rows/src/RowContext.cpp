/*
 * Collects the application's services that rows need into one RowContext. Most are passed as plain
 * pointers that the context does not own, so they must outlive the rows using them.
 */
#include "korvala/ui/rows/RowContext.hpp"

#include "korvala/ui/app/WindowContext.hpp"

namespace korvala::ui {

HapticFeedback& HapticFeedback::desktop() {
    static HapticFeedback none;
    return none;
}

RowContext RowContext::of(const WindowContext& window, std::optional<RowRemoval> removal) {
    auto& app = window.app();
    RowContext context;
    context.userData = app.userData().get();
    context.queryContainer = app.queryContainer();
    context.mainThread = &app.mainThread();
    context.illustrations = app.illustrations();
    context.preferences = &app.interfacePreferences();
    context.removal = std::move(removal);
    // The opener is copied into the lambda, which therefore does not hold on to the window
    // reference.
    const WindowOpener opener = window.opener();
    context.openSignWindow = [opener](std::int64_t id) { opener.signWindow(id); };
    return context;
}

}  // namespace korvala::ui
