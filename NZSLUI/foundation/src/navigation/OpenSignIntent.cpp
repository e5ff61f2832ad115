/*
 * Carries a request to open a sign to the router, whichever thread it comes from and even before a
 * router exists. perform moves to the application's thread and calls deliver, which shows the
 * route or queues it. registerRouter then shows what was queued.
 */
#include "korvala/ui/navigation/OpenSignIntent.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace korvala::ui {
namespace {
// The mutex guards both other members. The router is held weakly, so a destroyed one reads as null
// and routes queue again.
struct Registry {
    std::mutex mutex;
    QPointer<Router> router;
    std::deque<AppRoute> pending;
};
Registry& registry() {
    static Registry r;
    return r;
}

void showOn(Router& router, const AppRoute& route) {
    if (router.usesTabs()) {
        router.tabs().show(route, route.preferredTab());
    } else {
        router.mac().reveal(route);
    }
}
}  // namespace

std::string OpenSignIntent::url() const {
    return signID ? AppRoute::sign(*signID).url() : std::string(AppRoute::scheme) + "://";
}

void OpenSignIntent::perform() const {
    if (!signID)
        return;  // bringing the application forward is the system's part
    const AppRoute route = AppRoute::sign(*signID);
    auto* app = QCoreApplication::instance();
    // Navigation belongs to the application's thread. The route is captured by value, because the
    // intent may be gone when the queued call runs.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [route] { IntentDependencies::deliver(route); }, Qt::QueuedConnection);
        return;
    }
    IntentDependencies::deliver(route);
}

void IntentDependencies::deliver(const AppRoute& route) {
    auto& r = registry();
    Router* router = nullptr;
    {
        // The lock covers the lookup only. Showing a route emits signals, and a listener that
        // called back into these functions would block on a mutex already held.
        std::lock_guard lock(r.mutex);
        router = r.router.data();
        if (!router) {
            r.pending.push_back(route);
            return;
        }
    }
    showOn(*router, route);
}

void IntentDependencies::registerRouter(Router* router) {
    auto& r = registry();
    std::deque<AppRoute> waiting;
    {
        std::lock_guard lock(r.mutex);
        r.router = router;
        if (router)
            waiting.swap(r.pending);
    }
    // Shown in the order of arrival. With a null router nothing was taken from the queue, so the
    // loop is empty and the pointer is not used.
    for (const auto& route : waiting)
        showOn(*router, route);
}

void IntentDependencies::unregisterRouter(Router* router) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A router that signs off after another has registered must not remove its successor.
    if (r.router == router)
        r.router = nullptr;
}

Router* IntentDependencies::router() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.router.data();
}

std::size_t IntentDependencies::pendingCount() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.pending.size();
}

}  // namespace korvala::ui
