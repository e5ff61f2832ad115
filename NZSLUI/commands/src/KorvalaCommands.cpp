#include "korvala/ui/commands/KorvalaCommands.hpp"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <exception>

#include "korvala/ui/commands/AboutPanel.hpp"
#include "korvala/ui/commands/FocusedText.hpp"
#include "korvala/ui/focus/FocusedValues.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/playback/PlaybackTransport.hpp"
#include "korvala/ui/rows/FavouriteButtonModel.hpp"
#include "korvala/ui/rows/SignMimeData.hpp"
#include "korvala/ui/rows/SignShareMenu.hpp"

namespace korvala::ui {

KorvalaCommands::KorvalaCommands(Router& router, userdata::UserDataStore* userData,
                                 std::optional<media::IllustrationStore> illustrations,
                                 QObject* parent)
    : QObject(parent),
      router_(router),
      userData_(userData),
      illustrations_(std::move(illustrations)) {
    showAbout = [] {
        AboutPanel panel;
        panel.exec();
    };
    text_ = new FocusedText(this);
    connect(text_, &FocusedText::changed, this, &KorvalaCommands::refresh);
    for (const auto& spec : commandSpecs()) {
        auto* action = new QAction(this);
        if (spec.shortcut.key() != Qt::Key_unknown)
            action->setShortcut(QKeySequence(spec.shortcut));
        // Space and the arrows belong to the focused text field, button or list first; the sign
        // pane passes them to the transport only when the control does not want them. As a
        // window shortcut they would be taken from those controls, so the menu item bound to
        // its own menu only shows the key.
        if (spec.keyOfThePane)
            action->setShortcutContext(Qt::WidgetShortcut);
        if (spec.command == Command::mirror)
            action->setCheckable(true);
        if (spec.command == Command::about)
            action->setMenuRole(QAction::AboutRole);
        const Command command = spec.command;
        if (command != Command::share)
            connect(action, &QAction::triggered, this, [this, command] { perform(command); });
        actions_.emplace(command, action);
    }
    refresh();
}

KorvalaCommands::~KorvalaCommands() {
    for (const auto& c : watching_)
        disconnect(c);
    delete shareMenu_;
}

void KorvalaCommands::setActiveWindow(FocusedValues* values) {
    if (values == values_)
        return;
    values_ = values;
    watch();
    refresh();
}

void KorvalaCommands::watch() {
    for (const auto& c : watching_)
        disconnect(c);
    watching_.clear();
    if (!values_)
        return;
    auto again = [this] { refresh(); };
    auto rewatch = [this] {
        watch();
        refresh();
    };
    watching_.push_back(connect(values_, &QObject::destroyed, this, [this] {
        values_ = nullptr;
        watching_.clear();
        refresh();
    }));
    watching_.push_back(connect(values_, &FocusedValues::focusedSignChanged, this, again));
    watching_.push_back(connect(values_, &FocusedValues::retakeChallengeChanged, this, again));
    watching_.push_back(connect(values_, &FocusedValues::studyTransportChanged, this, rewatch));
    watching_.push_back(connect(values_, &FocusedValues::browsingRouterChanged, this, rewatch));
    watching_.push_back(connect(values_, &FocusedValues::pageRouterChanged, this, rewatch));
    if (auto* transport = values_->studyTransport()) {
        watching_.push_back(connect(transport, &PlaybackTransport::isPlayingChanged, this, again));
        watching_.push_back(connect(transport, &PlaybackTransport::rateChanged, this, again));
        watching_.push_back(connect(transport, &PlaybackTransport::isMirroredChanged, this, again));
    }
    if (auto* browsing = values_->browsingRouter())
        watching_.push_back(connect(&browsing->mac(), &MacNavigator::historyChanged, this, again));
    if (auto* pages = values_->pageRouter())
        watching_.push_back(connect(&pages->mac(), &MacNavigator::pagePathChanged, this, again));
}

CommandInputs KorvalaCommands::inputs() const {
    CommandInputs in;
    in.hasUserData = userData_ != nullptr;
    in.text = text_->state();
    if (!values_)
        return in;
    in.sign = values_->focusedSign();
    in.hasRetake = values_->retakeChallenge().has_value();
    if (auto* browsing = values_->browsingRouter()) {
        const auto& history = browsing->mac().history();
        in.browsing = CommandInputs::History{history.canGoBack(), history.canGoForward()};
    }
    if (auto* pages = values_->pageRouter())
        in.pagePushed = !pages->mac().pagePath().empty();
    if (auto* transport = values_->studyTransport())
        in.transport = CommandInputs::Transport{transport->isPlaying(), transport->rate(),
                                                transport->isMirrored()};
    return in;
}

void KorvalaCommands::refresh() {
    const CommandInputs in = inputs();
    for (const auto& [command, action] : actions_) {
        const CommandState state = commandState(command, in);
        action->setText(state.title);
        action->setEnabled(state.enabled);
        action->setVisible(state.visible);
        if (state.checked)
            action->setChecked(*state.checked);
    }
    // The share item carries the focused sign's own menu.
    const std::optional<std::int64_t> signID =
        in.sign ? std::optional<std::int64_t>(in.sign->id) : std::nullopt;
    if (signID != shareMenuSign_ ||
        (in.sign && shareMenu_ &&
         shareMenu_->sign() !=
             SharedSign(in.sign->id, in.sign->gloss, in.sign->maoriGloss, in.sign->pictureName))) {
        QAction* share = actions_.at(Command::share);
        share->setMenu(nullptr);
        delete shareMenu_;
        shareMenu_ = nullptr;
        if (in.sign) {
            shareMenu_ = new SignShareMenu(
                SharedSign(in.sign->id, in.sign->gloss, in.sign->maoriGloss, in.sign->pictureName),
                illustrations_);
            share->setMenu(shareMenu_);
        }
        shareMenuSign_ = signID;
        share->setText(commandState(Command::share, in).title);
    }
}

void KorvalaCommands::perform(Command command) {
    const CommandInputs in = inputs();
    if (!commandState(command, in).enabled)
        return;
    auto& mac = router_.mac();
    PlaybackTransport* transport = values_ ? values_->studyTransport() : nullptr;
    Router* browsing = values_ ? values_->browsingRouter() : nullptr;
    const auto goTo = [&mac](std::size_t i) { mac.setSidebar(MacSidebarItem::fixed().at(i)); };
    switch (command) {
        case Command::about:
            if (showAbout)
                showAbout();
            break;
        case Command::newList:
            router_.setWantsNewList(true);
            break;
        case Command::retakeChallenge:
            if (values_->retakeChallenge() && values_->retakeChallenge()->ask)
                values_->retakeChallenge()->ask();
            break;
        case Command::cut:
        case Command::copy:
        case Command::paste:
        case Command::selectAll:
            text_->perform(command);
            break;
        case Command::searchDictionary:
            mac.setSidebar(MacSidebarItem::dictionary());
            router_.setWantsSearchFocus(true);
            break;
        case Command::back:
        case Command::forward: {
            if (command == Command::back && in.pagePushed) {
                auto path = values_->pageRouter()->mac().pagePath();
                path.pop_back();
                values_->pageRouter()->mac().setPagePath(std::move(path));
                break;
            }
            SignHistory history = browsing->mac().history();
            if (command == Command::back)
                history.goBack();
            else
                history.goForward();
            browsing->mac().setHistory(std::move(history));
            break;
        }
        case Command::goToday:
            goTo(0);
            break;
        case Command::goChallenge:
            goTo(1);
            break;
        case Command::goPractice:
            goTo(2);
            break;
        case Command::goDictionary:
            goTo(3);
            break;
        case Command::goRecent:
            goTo(4);
            break;
        case Command::goFavourites:
            goTo(5);
            break;
        case Command::playPause:
            transport->setPlaying(!transport->isPlaying());
            break;
        case Command::previousFrame:
            transport->step(-1);
            break;
        case Command::nextFrame:
            transport->step(1);
            break;
        case Command::slower:
            transport->slower();
            break;
        case Command::faster:
            transport->faster();
            break;
        case Command::mirror:
            transport->setMirrored(!in.transport->isMirrored);
            refresh();
            break;
        case Command::saveSign:
            try {
                userData_->toggleFavourite(in.sign->id);
            } catch (const std::exception& error) {
                // The focused sign keeps showing what the store holds; the learner is told.
                bool saving = true;
                try {
                    saving = !userData_->isFavourite(in.sign->id);
                } catch (const std::exception&) {
                }
                auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Korvala"),
                                            FavouriteButtonModel::failureMessage(saving, error),
                                            QMessageBox::Ok, QApplication::activeWindow());
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            }
            break;
        case Command::copyLink:
            copyLink(*QGuiApplication::clipboard(), SharedSign::publicURL(in.sign->id));
            break;
        case Command::share:
            break;
        case Command::openInNewWindow:
            if (openSignWindow)
                openSignWindow(in.sign->id);
            break;
    }
}

void KorvalaCommands::populate(QMenuBar& bar) const {
    for (const CommandMenu menu : {CommandMenu::file, CommandMenu::edit, CommandMenu::go,
                                   CommandMenu::video, CommandMenu::sign, CommandMenu::help}) {
        // Alt and the title's first letter opens the menu, as on the desktops' own menu bars
        // (the six titles begin with six letters). Qt leaves the mark out of what it draws
        // and of the accessible name.
        QMenu* shown = bar.addMenu(QLatin1Char('&') + menuTitle(menu));
        // A text made read-only says so by no signal: the Edit menu looks again as it opens.
        if (menu == CommandMenu::edit)
            connect(shown, &QMenu::aboutToShow, text_, &FocusedText::recheck);
        for (const auto& spec : commandSpecs()) {
            if (spec.menu != menu)
                continue;
            if (spec.separatorBefore)
                shown->addSeparator();
            shown->addAction(actions_.at(spec.command));
        }
    }
    // F10 opens the first menu, as it does in the desktops' own programs; Qt's menu bar does
    // not take it of itself. A menu already open has the keyboard, so F10 there does nothing.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), &bar);
    menuKey->setContext(Qt::WindowShortcut);
    connect(menuKey, &QShortcut::activated, &bar, [menuBar = &bar] {
        const auto menus = menuBar->actions();
        if (!menus.isEmpty())
            menuBar->setActiveAction(menus.front());
    });
}

}  // namespace korvala::ui
