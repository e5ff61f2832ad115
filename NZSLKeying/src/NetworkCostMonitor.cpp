#include "korvala/keying/NetworkCostMonitor.hpp"

#include <future>
#include <thread>

#include <gio/gio.h>

namespace korvala::keying {
namespace {

// NetworkManager's values for a globally connected state and for metered connections.
constexpr guint32 kConnectedGlobal = 70;
constexpr guint32 kMeteredYes = 1;
constexpr guint32 kMeteredGuessYes = 3;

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

void report(GDBusProxy* proxy, NetworkCostMonitor* monitor) {
    const guint32 state = unsignedProperty(proxy, "State", 0);
    const guint32 metered = unsignedProperty(proxy, "Metered", 0);
    NetworkCostMonitor::Path path;
    path.satisfied = state == kConnectedGlobal;
    path.expensive = metered == kMeteredYes || metered == kMeteredGuessYes;
    monitor->pathChanged(path);
}

void propertiesChanged(GDBusProxy* proxy, GVariant*, GStrv, gpointer monitor) {
    report(proxy, static_cast<NetworkCostMonitor*>(monitor));
}

}  // namespace

NetworkCostMonitor::NetworkCostMonitor(platform::NotificationCenter& centre) : centre_(centre) {}

NetworkCostMonitor& NetworkCostMonitor::shared() {
    // Never destroyed: its watching thread runs until the process ends.
    static auto* monitor = new NetworkCostMonitor();
    return *monitor;
}

bool NetworkCostMonitor::start() {
    std::call_once(started_, [this] {
        std::promise<bool> watching;
        auto answer = watching.get_future();
        // The proxy is made inside the watching thread's own main context, where its change
        // signals are then delivered.
        std::thread([this, promise = std::move(watching)]() mutable {
            GMainContext* context = g_main_context_new();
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
                g_main_context_unref(context);
                promise.set_value(false);
                return;
            }
            g_free(owner);
            g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(propertiesChanged), this);
            report(proxy, this);
            promise.set_value(true);
            GMainLoop* loop = g_main_loop_new(context, FALSE);
            g_main_loop_run(loop);
        }).detach();
        watching_ = answer.get();
    });
    return watching_;
}

bool NetworkCostMonitor::isExpensive() const {
    std::lock_guard lock(mutex_);
    return expensive_;
}

bool NetworkCostMonitor::isOnline() const {
    std::lock_guard lock(mutex_);
    return online_;
}

void NetworkCostMonitor::pathChanged(const Path& path) {
    bool restored = false;
    {
        std::lock_guard lock(mutex_);
        const bool wasOnline = online_;
        expensive_ = path.expensive || path.constrained;
        online_ = path.satisfied;
        restored = path.satisfied && !wasOnline;
    }
    if (restored)
        centre_.post(connectionRestored);
}

}  // namespace korvala::keying
