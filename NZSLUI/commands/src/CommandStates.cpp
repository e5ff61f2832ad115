#include "korvala/ui/commands/CommandStates.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/navigation/MacSidebarItem.hpp"
#include "korvala/ui/playback/PlaybackTransport.hpp"

namespace korvala::ui {

namespace {

constexpr QKeyCombination none() {
    return QKeyCombination(Qt::NoModifier, Qt::Key_unknown);
}
constexpr QKeyCombination ctrl(Qt::Key key, Qt::KeyboardModifiers more = Qt::NoModifier) {
    return QKeyCombination(Qt::ControlModifier | more, key);
}

// Shortcuts in their desktop form: Alt+arrows for the sign history and Ctrl+Shift+arrows for
// the speed keep clear of the workspace keys of the common desktops.
constexpr std::array<CommandSpec, 26> kSpecs{{
    {Command::newList, CommandMenu::file, ctrl(Qt::Key_N, Qt::ShiftModifier)},
    {Command::retakeChallenge, CommandMenu::file, none()},
    {Command::cut, CommandMenu::edit, ctrl(Qt::Key_X)},
    {Command::copy, CommandMenu::edit, ctrl(Qt::Key_C)},
    {Command::paste, CommandMenu::edit, ctrl(Qt::Key_V)},
    {Command::selectAll, CommandMenu::edit, ctrl(Qt::Key_A)},
    {Command::searchDictionary, CommandMenu::edit, ctrl(Qt::Key_F), true},
    {Command::back, CommandMenu::go, QKeyCombination(Qt::AltModifier, Qt::Key_Left)},
    {Command::forward, CommandMenu::go, QKeyCombination(Qt::AltModifier, Qt::Key_Right)},
    {Command::goToday, CommandMenu::go, ctrl(Qt::Key_1), true},
    {Command::goChallenge, CommandMenu::go, ctrl(Qt::Key_2)},
    {Command::goPractice, CommandMenu::go, ctrl(Qt::Key_3)},
    {Command::goDictionary, CommandMenu::go, ctrl(Qt::Key_4)},
    {Command::goRecent, CommandMenu::go, ctrl(Qt::Key_5)},
    {Command::goFavourites, CommandMenu::go, ctrl(Qt::Key_6)},
    {Command::playPause, CommandMenu::video, QKeyCombination(Qt::Key_Space), false, true},
    {Command::previousFrame, CommandMenu::video, QKeyCombination(Qt::Key_Left), false, true},
    {Command::nextFrame, CommandMenu::video, QKeyCombination(Qt::Key_Right), false, true},
    {Command::slower, CommandMenu::video, ctrl(Qt::Key_Down, Qt::ShiftModifier), true},
    {Command::faster, CommandMenu::video, ctrl(Qt::Key_Up, Qt::ShiftModifier)},
    {Command::mirror, CommandMenu::video, ctrl(Qt::Key_M, Qt::AltModifier), true},
    {Command::saveSign, CommandMenu::sign, ctrl(Qt::Key_D)},
    {Command::copyLink, CommandMenu::sign, ctrl(Qt::Key_C, Qt::AltModifier)},
    {Command::share, CommandMenu::sign, none()},
    {Command::openInNewWindow, CommandMenu::sign, ctrl(Qt::Key_O, Qt::ShiftModifier), true},
    {Command::about, CommandMenu::help, none()},
}};

QString sidebarTitle(std::size_t position) {
    return MacSidebarItem::fixed().at(position).title();
}

// Whether a step along the speed list from `rate` would change it: a rate off the list, or at
// the end the step leads past, stays as it is.
bool speedStepChanges(float rate, bool up) {
    const auto& speeds = PlaybackTransport::speeds;
    const auto* found = std::find(speeds.begin(), speeds.end(), rate);
    if (found == speeds.end())
        return false;
    return up ? found + 1 != speeds.end() : found != speeds.begin();
}

}  // namespace

std::span<const CommandSpec> commandSpecs() {
    return kSpecs;
}

const CommandSpec& commandSpec(Command command) {
    for (const auto& spec : kSpecs)
        if (spec.command == command)
            return spec;
    throw std::out_of_range("unknown command");
}

QString menuTitle(CommandMenu menu) {
    switch (menu) {
        case CommandMenu::help:
            return localised("Help");
        case CommandMenu::file:
            return localised("File");
        case CommandMenu::edit:
            return localised("Edit");
        case CommandMenu::go:
            return localised("Go");
        case CommandMenu::video:
            return localised("Video");
        case CommandMenu::sign:
            return localised("Sign");
    }
    return {};
}

CommandState commandState(Command command, const CommandInputs& in) {
    const bool hasTransport = in.transport.has_value();
    const bool hasSign = in.sign.has_value();
    const auto& text = in.text;
    const bool canCopy = text && text->hasSelection && !text->concealed;
    const bool editable = text && !text->readOnly;
    switch (command) {
        case Command::about:
            return {localised("About Korvala"), true};
        case Command::newList:
            return {localised("New List\u2026"), in.hasUserData};
        case Command::retakeChallenge:
            return {localised("Retake Today\u2019s Challenge\u2026"), in.hasRetake};
        case Command::cut:
            return {localised("Cut"), canCopy && editable};
        case Command::copy:
            return {localised("Copy"), canCopy};
        case Command::paste:
            return {localised("Paste"), editable && text->clipboardFits};
        case Command::selectAll:
            return {localised("Select All"), text && !text->isEmpty};
        case Command::searchDictionary:
            return {localised("Search the Dictionary"), true};
        case Command::back:
            return {localised("Back"), in.pagePushed || (in.browsing && in.browsing->canGoBack)};
        case Command::forward:
            return {localised("Forward"), in.browsing && in.browsing->canGoForward};
        case Command::goToday:
            return {sidebarTitle(0), true};
        case Command::goChallenge:
            return {sidebarTitle(1), true};
        case Command::goPractice:
            return {sidebarTitle(2), true};
        case Command::goDictionary:
            return {sidebarTitle(3), true};
        case Command::goRecent:
            return {sidebarTitle(4), true};
        case Command::goFavourites:
            return {sidebarTitle(5), true};
        case Command::playPause:
            return {
                hasTransport && !in.transport->isPlaying ? localised("Play") : localised("Pause"),
                hasTransport};
        case Command::previousFrame:
            return {localised("Previous Frame"), hasTransport};
        case Command::nextFrame:
            return {localised("Next Frame"), hasTransport};
        case Command::slower:
            return {localised("Slower"),
                    hasTransport && speedStepChanges(in.transport->rate, false)};
        case Command::faster:
            return {localised("Faster"),
                    hasTransport && speedStepChanges(in.transport->rate, true)};
        case Command::mirror:
            return {localised("Mirror"), hasTransport, true,
                    hasTransport && in.transport->isMirrored};
        case Command::saveSign:
            return {hasSign && in.sign->isFavourite ? localised("Remove from saved")
                                                    : localised("Save Sign"),
                    hasSign && in.hasUserData};
        case Command::copyLink:
            return {localised("Copy Link"), hasSign};
        case Command::share:
            return {localised("Share"), hasSign, hasSign};
        case Command::openInNewWindow:
            return {localised("Open in New Window"), hasSign};
    }
    return {};
}

}  // namespace korvala::ui
