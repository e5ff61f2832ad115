#pragma once
// What the host application does at launch so that look-ups and links from outside reach it:
// a start whose request a running instance can take hands it over and ends (a plain start asks
// it to show its main window); otherwise this process takes the lock on the store's folder,
// serves the channel from the start and handles its own request itself. Of several starts at
// once, the one that takes the store's lock is the instance and the others hand over to it; a
// start that cannot have the lock never runs beside the instance, whatever became of the
// channel. Look-ups go to the look-up service; links go to `openURL`. Main thread only.
//
// Every start asks the channel first, before it looks at any lock: while an instance answers,
// no start runs beside it, whatever became of the store's folder or its lock file meanwhile.
// Only another holder keeps a start from the data: where the file system keeps no lock, or no
// lock file can be made (a full disk, a read-only mount), the start runs and says once why a
// second window on the same saved data cannot be prevented. While this is the instance, the
// folder at the store's path is checked every second to be the one locked: a folder renamed and
// another put in its place (a restore from a backup) is locked too, this instance goes on with
// the one it holds, and the learner is told once, on a banner that stays until they quit; the
// folder put back is simply its own again. A lock file removed is linked back; one that another
// process holds by then means this instance has lost the data: it stops writing at once
// (`platform::writes`), and says so on a lasting banner that offers to quit.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "korvala/platform/FolderLock.hpp"
#include "korvala/ui/commands/InstanceChannel.hpp"
#include "korvala/ui/commands/KorvalaServices.hpp"

namespace korvala::ui {

class KorvalaAppDelegate : public QObject {
    Q_OBJECT
  public:
    enum class Launch {
        handedOver,  ///< a running instance took the request: this process should end
        serving,     ///< this is the instance now
        /// This is the only instance, but the channel could not be served (no private runtime
        /// folder, the socket cannot be made, or another user serves it): `failure()` says why.
        /// Any request was handled here.
        alone,
        /// Nothing was started: the running instance refused the request, or another process
        /// holds the store's lock without answering within `handOverMs`. `failure()` says why,
        /// in words for the learner.
        failed,
    };

    /// How long a start tries to hand its request over before it gives up.
    static constexpr int handOverMs = 3000;
    /// Why a start gave up on an instance that holds the store but does not answer.
    static QString noAnswerMessage();
    /// What the learner is told, once, when the store's folder cannot be locked, and `why`.
    static QString unguardedMessage(const QString& folder, const QString& why);
    /// What the learner is told when another instance took the store's lock from this one.
    static QString lostMessage(const QString& folder);
    /// What the learner is told when the store's folder was moved while this instance ran.
    static QString movedMessage(const QString& folder);

    /// `storeFolder` is the folder of the learner's data, locked for as long as this process
    /// is the instance; without one, the channel's own lock decides alone.
    explicit KorvalaAppDelegate(QString socketPath = InstanceChannel::defaultSocketPath(),
                                std::filesystem::path storeFolder = {}, QObject* parent = nullptr);
    ~KorvalaAppDelegate() override;

    KorvalaServices& services() noexcept { return services_; }
    InstanceChannel& channel() noexcept { return channel_; }

    /// Opens a link that came from outside (a custom-scheme or web link).
    std::function<void(const QString& url)> openURL;
    /// Says a text to the learner: why a look-up found nothing to look up.
    std::function<void(const QString& text)> tell;
    /// Shows a text to the learner on a banner that stays until they quit (`tell` when unset):
    /// that the store's folder was replaced.
    std::function<void(const QString& text)> warn;
    /// Shows that this instance has lost the store's lock (`lostMessage`) on a banner that
    /// stays, with a way to quit (`warn` when unset). By then nothing more is written.
    std::function<void(const QString& text)> lose;
    /// The desktop's primary selection, read for `--look-up-selection`.
    std::function<QString()> selection = &KorvalaAppDelegate::primarySelection;
    static QString primarySelection();

    /// Handles the command line `arguments` (without the program name) as described above.
    Launch launch(const QStringList& arguments);
    /// Why the last launch ended `failed` or `alone`; empty otherwise.
    const QString& failure() const noexcept { return failure_; }

    /// Handles one request in this instance. A look-up that finds nothing to look up gives the
    /// service's text back, and hands it to `tell`.
    std::optional<QString> handle(const InstanceRequest& request);

    /// Whether the folder at the store's path is still the one locked; when another stands
    /// there it is locked too (the first stays locked: this instance still writes into it) and
    /// the learner is told through `warn`, once. A lock file removed is linked back; one that
    /// another process holds by then stops every write and is told through `lose`. Runs every
    /// second while this is the instance.
    void checkStoreFolder();

  private:
    void watchStoreFolder();
    void say(const QString& text);
    void sayUnguarded(const std::string& why);
    void loseStore();

    std::filesystem::path storeFolder_;
    std::unique_ptr<platform::FolderLock> storeLock_;
    // The folder standing at the store's path while it is not the one held.
    std::unique_ptr<platform::FolderLock> standIn_;
    bool movedTold_ = false;
    bool unguardedTold_ = false;
    bool lost_ = false;
    QTimer storeCheck_;
    InstanceChannel channel_;
    KorvalaServices services_;
    QString failure_;
};

}  // namespace korvala::ui
