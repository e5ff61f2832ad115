#pragma once
// One running Korvala per store: the first instance serves a local socket in the user's runtime
// folder, and a later start hands its request (a look-up or a link) to it and exits. The socket
// server is the platform's `InstanceServer`, which reads and answers on a thread of its own;
// this is its adapter to the event loop. A connection carries one request, a single line of
// JSON: {"lookUp": TEXT} or {"url": URL}; the instance answers {"ok": true} or
// {"error": TEXT}. A line is parsed once, on the server's thread; of the look-ups that reach the
// event loop together only the last is passed on, since each replaces the one before it.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "korvala/platform/InstanceServer.hpp"

class QSocketNotifier;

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
    static constexpr qsizetype maxLineLength =
        static_cast<qsizetype>(platform::InstanceServer::maxLineLength);
    /// How long a connection may take to send its request.
    static constexpr int readDeadlineMs = platform::InstanceServer::readDeadlineMs;

    /// The error a running instance answers a request longer than `maxLineLength` with.
    static QString tooLongMessage();

    /// The folder the socket and its lock live in (see `platform::InstanceServer`).
    struct RuntimeFolder {
        QString path;
        QString problem;
    };
    static RuntimeFolder runtimeFolder();
    /// "$XDG_RUNTIME_DIR/korvala-instance", or "instance" in the user's own folder under the
    /// temporary folder when the desktop offers no private runtime folder; empty when that
    /// folder cannot be trusted (`runtimeFolder()` says why).
    static QString defaultSocketPath();

    explicit InstanceChannel(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~InstanceChannel() override;

    const QString& socketPath() const noexcept { return socketPath_; }
    /// "<socket>.lock": held by the instance for as long as it serves.
    QString lockPath() const;

    using Claim = platform::InstanceServer::Claim;
    /// Takes the socket's lock and serves it (see `platform::InstanceServer::claim`).
    Claim claim();
    /// `claim()` == serving.
    bool listen();
    bool isListening() const;
    bool holdsLock() const noexcept { return server_->holdsLock(); }

    /// What a hand-over came to.
    struct Delivery {
        enum class Outcome {
            delivered,   ///< the running instance took it
            noInstance,  ///< nobody serves the socket
            refused,     ///< the instance answered with `error`
            noAnswer,    ///< someone took the connection but did not answer in time
            untrusted,   ///< another user serves the socket: nothing was sent; `error` says so
        };
        Outcome outcome = Outcome::noInstance;
        QString error;
    };
    /// Hands `request` to the instance serving `socketPath` and waits at most `timeoutMs` in
    /// all for its answer.
    static Delivery deliver(const InstanceRequest& request,
                            const QString& socketPath = defaultSocketPath(), int timeoutMs = 2000);
    /// `deliver(...)` == delivered.
    static bool send(const InstanceRequest& request,
                     const QString& socketPath = defaultSocketPath(), int timeoutMs = 2000);

  signals:
    void received(const korvala::ui::InstanceRequest& request);

  private:
    void takeRequests();

    QString socketPath_;
    std::unique_ptr<platform::InstanceServer> server_;
    QSocketNotifier* ready_ = nullptr;
};

}  // namespace korvala::ui
