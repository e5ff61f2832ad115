// A stand-in for the application at either end of the instance channel.
//   korvala_instance_probe serve SOCKET      serves; prints "ready", then one line per request
//                                            as the main window would show it
//   korvala_instance_probe send SOCKET ARGS  sends the request ARGS make; exit 0 when served
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "korvala/ui/commands/InstanceChannel.hpp"
#include "korvala/ui/commands/KorvalaServices.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/routes/AppRoute.hpp"

using namespace korvala::ui;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;
    const QString mode = args.takeFirst();
    const QString socket = args.takeFirst();
    QTextStream out(stdout);
    if (mode == QLatin1String("send")) {
        const auto request = InstanceRequest::fromArguments(args);
        if (!request)
            return 2;
        return InstanceChannel::send(*request, socket) ? 0 : 1;
    }
    if (mode != QLatin1String("serve"))
        return 2;
    InstanceChannel channel(socket);
    if (!channel.listen()) {
        out << "busy\n";
        out.flush();
        return 1;
    }
    Router router(false);
    KorvalaServices services;
    services.raiseMainWindow = [&] {
        const auto& mac = router.mac();
        out << "search " << QString::fromStdString(mac.searchTerm())
            << " bestMatch=" << (mac.showsBestMatch() ? 1 : 0) << '\n';
        out.flush();
        return true;
    };
    services.setRouter(&router);
    QObject::connect(&channel, &InstanceChannel::received, [&](const InstanceRequest& request) {
        if (const auto* lookUp = std::get_if<InstanceRequest::LookUp>(&request.value)) {
            if (auto error = services.lookUp(lookUp->text)) {
                out << "error " << *error << '\n';
                out.flush();
            }
        } else if (auto route = AppRoute::fromURL(
                       std::get<InstanceRequest::Url>(request.value).url.toStdString())) {
            router.arrive(*route);
            out << "url " << QString::fromStdString(route->url()) << '\n';
            out.flush();
        }
    });
    out << "ready\n";
    out.flush();
    return app.exec();
}
