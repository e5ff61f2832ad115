#pragma once
// One running Korvala per user: the first instance serves a local socket in the user's runtime
// folder, and a later start hands its request (a look-up or a link) to it and exits. The socket
// is open to the user alone. Requests are single lines of JSON: {"lookUp": TEXT} or
// {"url": URL}; anything else is dropped.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>

class QLocalServer;
class QLocalSocket;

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
    /// The longest request line taken; a longer one closes the connection.
    static constexpr qsizetype maxLineLength = 64 * 1024;

    /// "$XDG_RUNTIME_DIR/korvala-instance", or a folder of the user's own under the temporary
    /// folder when the desktop sets no runtime folder.
    static QString defaultSocketPath();

    explicit InstanceChannel(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~InstanceChannel() override;

    const QString& socketPath() const noexcept { return socketPath_; }

    /// Starts serving. False when another instance already answers on the socket (this one
    /// should then send its request there and exit) or the socket cannot be made. A socket file
    /// left by an instance that died is cleared first.
    bool listen();
    bool isListening() const;

    /// Hands `request` to the instance serving `socketPath`; false when none answers.
    static bool send(const InstanceRequest& request,
                     const QString& socketPath = defaultSocketPath(), int timeoutMs = 2000);

  signals:
    void received(const korvala::ui::InstanceRequest& request);

  private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace korvala::ui
