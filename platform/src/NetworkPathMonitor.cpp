#include "korvala/platform/NetworkPathMonitor.hpp"

#include <future>
#include <thread>

#include <gio/gio.h>

namespace korvala::platform {
namespace {

// NetworkManager's values for a globally connected state and for metered connections.
constexpr std::uint32_t kConnectedGlobal = 70;
constexpr std::uint32_t kMeteredYes = 1;
constexpr std::uint32_t kMeteredGuessYes = 3;

guint32 unsignedProperty(GDBusProxy* proxy, const char* name, guint32 fallback) {
    GVariant* value = g_dbus_proxy_get_cached_property(proxy, name);
    if (value == nullptr)
        return fallback;
    guint32 result = fallback;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        result = g_variant_get_uint32(value);
    g_variant_unref(value);
    return result;
}

void report(GDBusProxy* proxy, const NetworkPathMonitor::Handler* handler) {
    (*handler)(NetworkPathMonitor::fromNetworkManager(unsignedProperty(proxy, "State", 0),
                                                      unsignedProperty(proxy, "Metered", 0)));
}

void propertiesChanged(GDBusProxy* proxy, GVariant*, GStrv, gpointer handler) {
    report(proxy, static_cast<const NetworkPathMonitor::Handler*>(handler));
}

}  // namespace

/// The watching thread and the main loop it runs, which the monitor stops and joins when it goes.
struct NetworkPathMonitor::Watch {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;

    ~Watch() {
        if (thread.joinable()) {
            // Quit from inside the loop's own context: the idle call waits for the loop to run,
            // where a quit sent before it started would be lost.
            g_main_context_invoke(
                context,
                [](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop);
            thread.join();
        }
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

NetworkPathMonitor::NetworkPathMonitor(Handler handler) : handler_(std::move(handler)) {}

NetworkPathMonitor::~NetworkPathMonitor() = default;

NetworkPath NetworkPathMonitor::fromNetworkManager(std::uint32_t state,
                                                   std::uint32_t metered) noexcept {
    NetworkPath path;
    path.satisfied = state == kConnectedGlobal;
    path.expensive = metered == kMeteredYes || metered == kMeteredGuessYes;
    return path;
}

bool NetworkPathMonitor::start() {
    std::call_once(started_, [this] {
        watch_ = std::make_unique<Watch>();
        std::promise<bool> watching;
        auto answer = watching.get_future();
        // The proxy is made inside the watching thread's own main context, where its change
        // signals are then delivered.
        watch_->thread = std::thread([this, context = watch_->context, loop = watch_->loop,
                                      promise = std::move(watching)]() mutable {
            g_main_context_push_thread_default(context);
            GError* error = nullptr;
            GDBusProxy* proxy = g_dbus_proxy_new_for_bus_sync(
                G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr,
                "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                "org.freedesktop.NetworkManager", nullptr, &error);
            if (error != nullptr)
                g_error_free(error);
            gchar* owner = proxy != nullptr ? g_dbus_proxy_get_name_owner(proxy) : nullptr;
            if (owner == nullptr) {
                if (proxy != nullptr)
                    g_object_unref(proxy);
                g_main_context_pop_thread_default(context);
                promise.set_value(false);
                return;
            }
            g_free(owner);
            g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(propertiesChanged),
                             &handler_);
            report(proxy, &handler_);
            promise.set_value(true);
            g_main_loop_run(loop);
            // The monitor is going: no change reaches its handler from here on. The bus lets go
            // of the proxy's subscriptions through this context, so it runs once more for them.
            g_object_unref(proxy);
            while (g_main_context_iteration(context, FALSE)) {
            }
            g_main_context_pop_thread_default(context);
        });
        watching_ = answer.get();
    });
    return watching_;
}

}  // namespace korvala::platform
