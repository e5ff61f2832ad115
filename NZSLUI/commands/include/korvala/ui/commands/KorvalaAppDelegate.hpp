#pragma once
// What the host application does at launch so that look-ups and links from outside reach it:
// a start whose request a running instance can take hands it over and ends; otherwise this
// instance serves the channel from the start and handles its own request itself. Look-ups go
// to the look-up service; links go to `openURL`. Main thread only.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "korvala/ui/commands/InstanceChannel.hpp"
#include "korvala/ui/commands/KorvalaServices.hpp"

namespace korvala::ui {

class KorvalaAppDelegate : public QObject {
    Q_OBJECT
  public:
    enum class Launch {
        handedOver,  ///< a running instance took the request: this process should end
        serving,     ///< this is the instance now
        /// The channel could not be served (another instance answers but took no request, or
        /// the socket cannot be made); any request was handled here.
        alone,
    };

    explicit KorvalaAppDelegate(QString socketPath = InstanceChannel::defaultSocketPath(),
                                QObject* parent = nullptr);

    KorvalaServices& services() noexcept { return services_; }
    InstanceChannel& channel() noexcept { return channel_; }

    /// Opens a link that came from outside (a custom-scheme or web link).
    std::function<void(const QString& url)> openURL;
    /// Says a text to the learner: why a look-up found nothing to look up.
    std::function<void(const QString& text)> tell;
    /// The desktop's primary selection, read for `--look-up-selection`.
    std::function<QString()> selection = &KorvalaAppDelegate::primarySelection;
    static QString primarySelection();

    /// Handles the command line `arguments` (without the program name) as described above.
    Launch launch(const QStringList& arguments);

    /// Handles one request in this instance. A look-up that finds nothing to look up gives the
    /// service's text back, and hands it to `tell`.
    std::optional<QString> handle(const InstanceRequest& request);

  private:
    InstanceChannel channel_;
    KorvalaServices services_;
};

}  // namespace korvala::ui
