#pragma once
// One running Korvala per user: the first instance serves a local socket in the user's runtime
// folder, and a later start hands its request (a look-up or a link) to it and exits. The socket
// is open to the user alone, and a lock file beside it makes sure only one process is ever the
// instance, however many start at once. A connection carries one request, a single line of
// JSON: {"lookUp": TEXT} or {"url": URL}; the instance answers {"ok": true} or
// {"error": TEXT}. A connection that sends nothing for a while is dropped, and only a few may
// wait at once, so stuck clients can neither hold the instance up nor use up its descriptors.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace korvala::ui {

struct InstanceRequest {
    struct LookUp {
        QString text;
        friend bool operator==(const LookUp&, const LookUp&) = default;
    };
    struct Url {
        QString url;
        friend bool operator==(const Url&, const Url&) = default;
    };
    std::variant<LookUp, Url> value;

    friend bool operator==(const InstanceRequest&, const InstanceRequest&) = default;

    /// The line sent over the socket, newline included.
    QByteArray encoded() const;
    /// Reads one line (without its newline); nothing for anything that is not a request.
    static std::optional<InstanceRequest> decode(const QByteArray& line);

    /// The request a command line makes: `--look-up TEXT`, `--look-up-selection` (the text then
    /// comes from `selection`, the desktop's primary selection) or a link as the first plain
    /// argument. `arguments` leaves out the program name. Nothing when it asks for none.
    static std::optional<InstanceRequest> fromArguments(
        const QStringList& arguments, const std::function<QString()>& selection = {});
};

class InstanceChannel : public QObject {
    Q_OBJECT
  public:
    /// The longest request line taken; a longer one is answered with `tooLongMessage()`.
    static constexpr qsizetype maxLineLength = 1024 * 1024;
    /// Connections that have not yet sent their request; the oldest is dropped for a new one.
    static constexpr int maxPendingConnections = 32;
    /// How long a connection may take to send its request.
    static constexpr int readDeadlineMs = 2000;

    /// The error a running instance answers a request longer than `maxLineLength` with.
    static QString tooLongMessage();

    /// The folder the socket and the lock file live in: "$XDG_RUNTIME_DIR", or without one a
    /// folder of the user's own, "korvala-<uid>" under the temporary folder, made 0700 and
    /// checked to be a real folder owned by the user. `path` is empty, and `problem` says why,
    /// when that folder cannot be trusted.
    struct RuntimeFolder {
        QString path;
        QString problem;
    };
    static RuntimeFolder runtimeFolder();

    /// "$XDG_RUNTIME_DIR/korvala-instance", or "instance" in the user's own folder under the
    /// temporary folder when the desktop sets no runtime folder; empty when that folder cannot
    /// be trusted (`runtimeFolder()` says why).
    static QString defaultSocketPath();

    explicit InstanceChannel(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~InstanceChannel() override;

    const QString& socketPath() const noexcept { return socketPath_; }
    /// "<socket>.lock": held by the instance for as long as it runs.
    QString lockPath() const;

    enum class Claim {
        serving,      ///< this process holds the lock and serves the socket
        unserved,     ///< this process holds the lock, but the socket cannot be made
        heldByOther,  ///< another live process holds the lock: it is (or is becoming) the instance
        noChannel,    ///< no socket path, or the lock file cannot be opened
    };
    /// Takes the lock and serves the socket. Only the lock's holder ever removes a socket file,
    /// so a socket left by an instance that died is replaced and a live one never is.
    Claim claim();
    /// `claim()` == serving.
    bool listen();
    bool isListening() const;
    bool holdsLock() const noexcept { return lockFd_ >= 0; }

    /// What a hand-over came to.
    struct Delivery {
        enum class Outcome {
            delivered,   ///< the running instance took it
            noInstance,  ///< nobody serves the socket
            refused,     ///< the instance answered with `error`
            noAnswer,    ///< someone took the connection but did not answer in time
        };
        Outcome outcome = Outcome::noInstance;
        QString error;
    };
    /// Hands `request` to the instance serving `socketPath` and waits for its answer.
    static Delivery deliver(const InstanceRequest& request,
                            const QString& socketPath = defaultSocketPath(), int timeoutMs = 2000);
    /// `deliver(...)` == delivered.
    static bool send(const InstanceRequest& request,
                     const QString& socketPath = defaultSocketPath(), int timeoutMs = 2000);

  signals:
    void received(const korvala::ui::InstanceRequest& request);

  private:
    struct Connection;
    bool bindSocket();
    void closeSocket();
    void acceptPending();
    void readFrom(int fd);
    bool finish(int fd, const QByteArray& answer);
    void dropOldest();
    void keepUp();

    QString socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    unsigned long long socketInode_ = 0;
    unsigned long long socketDevice_ = 0;
    QSocketNotifier* listenNotifier_ = nullptr;
    QTimer* upkeep_ = nullptr;
    std::vector<std::unique_ptr<Connection>> pending_;
};

}  // namespace korvala::ui
