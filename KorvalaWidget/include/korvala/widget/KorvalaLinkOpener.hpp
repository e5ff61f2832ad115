#pragma once
// How a click on a widget reaches Korvala. A korvala:// link goes to the Korvala that runs,
// through its instance channel; when none runs, the korvala program beside the widget host (in
// the same folder) is started with the link; only when neither is there does the desktop's URL
// handler get it, which finds Korvala only when its desktop entry is installed. Any other link
// goes to the desktop's URL handler.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace korvala::widget {

class KorvalaLinkOpener {
  public:
    /// The ways a link can go; each returns whether it went.
    struct Routes {
        /// Hands the link to the running Korvala; false when none answers.
        std::function<bool(const QString& url)> sendToRunning;
        /// Starts `program` with `arguments`, not waiting for it.
        std::function<bool(const QString& program, const QStringList& arguments)> start;
        /// The desktop's URL handler.
        std::function<bool(const QUrl& url)> openWithDesktop;
    };

    /// Which way the last link went.
    enum class Route { none, running, started, desktop };

    /// The program's name in the folder it is looked for in.
    static constexpr const char* programName = "korvala";

    /// The real routes: the instance channel's socket at `socketPath`, a detached process and
    /// the desktop's URL handler.
    static Routes standardRoutes(QString socketPath);

    /// Looks for korvala in `programFolder`.
    KorvalaLinkOpener(QString programFolder, Routes routes);

    /// Opens the link in the folder of the running program, on the default socket.
    static KorvalaLinkOpener beside();

    /// Opens `url`; false when no way took it.
    bool open(const QUrl& url);

    Route lastRoute() const noexcept { return lastRoute_; }
    /// The korvala program that would be started, or nothing when there is none to start.
    QString program() const;

  private:
    QString programFolder_;
    Routes routes_;
    Route lastRoute_ = Route::none;
};

}  // namespace korvala::widget
