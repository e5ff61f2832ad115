// A stand-in for the application at either end of the instance channel, launched the way the
// application launches.
//   korvala_instance_probe serve SOCKET      serves; prints "ready", then one line per request
//                                            as the main window would show it
//   korvala_instance_probe send SOCKET ARGS  hands the request ARGS make to the running
//                                            instance; exit 0 when it took it
#include <QCoreApplication>
#include <QTextStream>

#include "korvala/ui/commands/KorvalaAppDelegate.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/routes/AppRoute.hpp"

using namespace korvala::ui;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;
    const QString mode = args.takeFirst();
    KorvalaAppDelegate delegate(args.takeFirst());
    QTextStream out(stdout);
    if (mode == QLatin1String("send")) {
        const auto launch = delegate.launch(args);
        if (!delegate.failure().isEmpty())
            QTextStream(stderr) << delegate.failure() << '\n';
        return launch == KorvalaAppDelegate::Launch::handedOver ? 0 : 1;
    }
    if (mode != QLatin1String("serve"))
        return 2;

    Router router(false);
    auto& services = delegate.services();
    services.raiseMainWindow = [&] {
        const auto& mac = router.mac();
        out << "search " << QString::fromStdString(mac.searchTerm())
            << " bestMatch=" << (mac.showsBestMatch() ? 1 : 0) << '\n';
        out.flush();
        return true;
    };
    services.setRouter(&router);
    delegate.openURL = [&](const QString& url) {
        if (auto route = AppRoute::fromURL(url.toStdString())) {
            router.arrive(*route);
            out << "url " << QString::fromStdString(route->url()) << '\n';
            out.flush();
        }
    };
    QObject::connect(&delegate.channel(), &InstanceChannel::received,
                     [&](const InstanceRequest& request) {
                         const auto* lookUp = std::get_if<InstanceRequest::LookUp>(&request.value);
                         if (lookUp && !KorvalaServices::searchTerm(lookUp->text)) {
                             out << "error " << KorvalaServices::noTextMessage() << '\n';
                             out.flush();
                         }
                     });
    if (delegate.launch({}) != KorvalaAppDelegate::Launch::serving) {
        out << "busy\n";
        out.flush();
        return 1;
    }
    out << "ready\n";
    out.flush();
    return app.exec();
}
