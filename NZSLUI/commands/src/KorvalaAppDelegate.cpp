#include "korvala/ui/commands/KorvalaAppDelegate.hpp"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <algorithm>

#include "korvala/platform/Log.hpp"
#include "korvala/platform/WriteStop.hpp"

namespace korvala::ui {

KorvalaAppDelegate::KorvalaAppDelegate(QString socketPath, std::filesystem::path storeFolder,
                                       QObject* parent)
    : QObject(parent), storeFolder_(std::move(storeFolder)), channel_(std::move(socketPath)) {
    connect(&channel_, &InstanceChannel::received, this,
            [this](const InstanceRequest& request) { handle(request); });
}

KorvalaAppDelegate::~KorvalaAppDelegate() = default;

namespace {

constexpr std::string_view kCategory = "korvala.instance";
using Lock = platform::FolderLock::State;

QString textOf(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

QString KorvalaAppDelegate::unguardedMessage(const QString& folder, const QString& why) {
    return QStringLiteral(
               "The saved data in %1 cannot be locked (%2), so a second Korvala window on "
               "the same saved data cannot be prevented.")
        .arg(folder, why);
}

QString KorvalaAppDelegate::lostMessage(const QString& folder) {
    return QStringLiteral(
               "Another Korvala has taken over the saved data in %1, so this window saves "
               "nothing more: quit it and go on in the other one.")
        .arg(folder);
}

QString KorvalaAppDelegate::movedMessage(const QString& folder) {
    return QStringLiteral(
               "The saved data was moved while Korvala was running. Quit and open "
               "Korvala again to go on with the saved data now in %1.")
        .arg(folder);
}

QString KorvalaAppDelegate::noAnswerMessage() {
    return QStringLiteral(
        "Korvala is already running but does not answer. Close it, or wait a moment, and try "
        "again.");
}

QString KorvalaAppDelegate::primarySelection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return {};
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Desktops without a primary selection have only the clipboard to offer.
    return clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection)
                                          : clipboard->text();
}

KorvalaAppDelegate::Launch KorvalaAppDelegate::launch(const QStringList& arguments) {
    using Outcome = InstanceChannel::Delivery::Outcome;
    failure_.clear();
    const auto request = InstanceRequest::fromArguments(arguments, selection);
    // A plain start asks a running instance to show its main window.
    const InstanceRequest handOver = request.value_or(InstanceRequest{InstanceRequest::Url{}});
    const QString& socket = channel_.socketPath();
    const auto runHere = [&](Launch launch) {
        if (request)
            handle(*request);
        return launch;
    };
    QElapsedTimer clock;
    clock.start();
    // Set when another user serves the socket: nothing is handed to it, nor is it taken over.
    QString untrusted;
    for (;;) {
        if (!socket.isEmpty()) {
            const auto left = static_cast<int>(std::max<qint64>(handOverMs - clock.elapsed(), 1));
            const auto delivery = InstanceChannel::deliver(handOver, socket, left);
            if (delivery.outcome == Outcome::delivered)
                return Launch::handedOver;
            if (delivery.outcome == Outcome::refused) {
                failure_ = delivery.error;
                return Launch::failed;
            }
            if (delivery.outcome == Outcome::untrusted)
                untrusted = delivery.error;
        }
        bool storeIsOurs = storeFolder_.empty();
        if (!storeIsOurs) {
            if (!storeLock_ || storeLock_->state() != Lock::held)
                storeLock_ = std::make_unique<platform::FolderLock>(storeFolder_);
            // Only another holder keeps this start from the data: whatever else stands in the
            // way of the lock, refusing the learner their own data would be worse than the
            // risk of a second window.
            storeIsOurs = storeLock_->state() != Lock::heldByOther;
            if (storeIsOurs && storeLock_->state() != Lock::held)
                sayUnguarded(storeLock_->problem());
        }
        if (storeIsOurs) {
            watchStoreFolder();
            if (!untrusted.isEmpty()) {
                failure_ = untrusted;
                return runHere(Launch::alone);
            }
            if (socket.isEmpty()) {
                failure_ = QStringLiteral("no private folder for the instance channel: ") +
                           InstanceChannel::runtimeFolder().problem;
                return runHere(Launch::alone);
            }
            switch (channel_.claim()) {
                case InstanceChannel::Claim::serving:
                    return runHere(Launch::serving);
                case InstanceChannel::Claim::unserved:
                case InstanceChannel::Claim::noChannel:
                    failure_ = QStringLiteral("the instance channel cannot be served at ") + socket;
                    return runHere(Launch::alone);
                case InstanceChannel::Claim::heldByOther:
                    // An instance of other data serves the channel: this one runs unreached.
                    if (!storeFolder_.empty()) {
                        failure_ = QStringLiteral("another Korvala serves the instance channel");
                        return runHere(Launch::alone);
                    }
                    break;  // another start is becoming the instance: hand over to it
            }
        }
        if (clock.elapsed() >= handOverMs) {
            failure_ = untrusted.isEmpty() ? noAnswerMessage() : untrusted;
            return Launch::failed;
        }
        QThread::msleep(50);
    }
}

void KorvalaAppDelegate::watchStoreFolder() {
    if (!storeLock_ || storeCheck_.isActive())
        return;
    storeCheck_.setInterval(1000);
    connect(&storeCheck_, &QTimer::timeout, this, &KorvalaAppDelegate::checkStoreFolder,
            Qt::UniqueConnection);
    storeCheck_.start();
}

void KorvalaAppDelegate::checkStoreFolder() {
    using Place = platform::FolderLock::Place;
    using LockFile = platform::FolderLock::LockFile;
    if (!storeLock_ ||
        (storeLock_->state() != Lock::held && storeLock_->state() != Lock::unguarded))
        return;
    switch (storeLock_->place()) {
        case Place::same:
            // The folder held is at the path (again): it is simply its own.
            standIn_.reset();
            switch (storeLock_->keepLockFile()) {
                case LockFile::inPlace:
                case LockFile::retaken:
                    break;
                case LockFile::missing:
                    sayUnguarded(storeLock_->problem());
                    break;
                case LockFile::takenByOther:
                    loseStore();
                    break;
            }
            return;
        case Place::missing:
            return;
        case Place::replaced:
            break;
    }
    // This instance goes on with the folder it holds (it writes into it); the one standing at
    // the path now is held too, so no later start takes it beside this one.
    if (!standIn_ || standIn_->place() != Place::same)
        standIn_ = std::make_unique<platform::FolderLock>(storeFolder_);
    if (movedTold_)
        return;
    movedTold_ = true;
    std::string what =
        "the saved data folder " + storeFolder_.string() + " was replaced while this instance ran";
    if (standIn_->state() == Lock::heldByOther)
        what += "; another Korvala holds the new one";
    else if (!standIn_->problem().empty())
        what += "; the new one: " + standIn_->problem();
    platform::log::warning(kCategory, what);
    if (warn)
        warn(movedMessage(textOf(storeFolder_)));
    else
        say(movedMessage(textOf(storeFolder_)));
}

void KorvalaAppDelegate::sayUnguarded(const std::string& why) {
    if (unguardedTold_)
        return;
    unguardedTold_ = true;
    platform::log::warning(kCategory, why);
    say(unguardedMessage(textOf(storeFolder_), QString::fromStdString(why)));
}

void KorvalaAppDelegate::loseStore() {
    if (lost_)
        return;
    lost_ = true;
    // Before anything else: a save made from here on would be made beside the other holder's.
    platform::writes::stop();
    storeCheck_.stop();
    platform::log::warning(kCategory, "the lock file in " + storeFolder_.string() +
                                          " was replaced while this instance ran, and another "
                                          "process holds the new one: nothing more is saved");
    const QString text = lostMessage(textOf(storeFolder_));
    if (lose)
        lose(text);
    else if (warn)
        warn(text);
    else
        say(text);
}

void KorvalaAppDelegate::say(const QString& text) {
    if (tell)
        tell(text);
}

std::optional<QString> KorvalaAppDelegate::handle(const InstanceRequest& request) {
    if (const auto* lookUp = std::get_if<InstanceRequest::LookUp>(&request.value)) {
        auto message = services_.lookUp(lookUp->text);
        // The look-up came from a desktop action or another start: nobody else will say it.
        if (message && tell)
            tell(*message);
        return message;
    }
    if (openURL)
        openURL(std::get<InstanceRequest::Url>(request.value).url);
    return std::nullopt;
}

}  // namespace korvala::ui
