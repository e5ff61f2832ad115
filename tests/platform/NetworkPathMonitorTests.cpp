/*
 * Checks how network state is read from NetworkManager over D-Bus: first the plain mapping of its
 * two numbers, then a monitor with no bus to reach, then one watching a live service. For the
 * last, a fake takes NetworkManager's name on the session bus, and the system bus address is
 * pointed at that same bus before the monitor starts. A metering change goes from the test's
 * thread through a queue to the fake's own thread, out as a signal, and through the monitor's
 * handler into a list under a mutex. The address is an environment variable, shared by the whole
 * process, so it must be cleared again afterwards.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "korvala/platform/NetworkPathMonitor.hpp"

using korvala::platform::NetworkPath;
using korvala::platform::NetworkPathMonitor;

TEST(NetworkPathMonitor, ReadsNetworkManagerStateAndMetering) {
    struct Case {
        std::uint32_t state;
        std::uint32_t metered;
        bool satisfied;
        bool expensive;
    };
    // States: 70 connected globally, 60 site only, 50 local only, 20 disconnected.
    // Metering: 0 unknown, 1 yes, 2 no, 3 guessed yes, 4 guessed no.
    const Case cases[] = {
        {70, 0, true, false}, {70, 1, true, true},   {70, 2, true, false}, {70, 3, true, true},
        {70, 4, true, false}, {60, 2, false, false}, {50, 1, false, true}, {20, 0, false, false},
    };
    // The two numbers are judged apart: 50 with metering 1 is not satisfied yet still expensive,
    // and 70 with metering 0 is satisfied and not expensive.
    for (const auto& c : cases) {
        const NetworkPath path = NetworkPathMonitor::fromNetworkManager(c.state, c.metered);
        EXPECT_EQ(path.satisfied, c.satisfied) << c.state << "/" << c.metered;
        EXPECT_EQ(path.expensive, c.expensive) << c.state << "/" << c.metered;
        EXPECT_FALSE(path.constrained);
    }
}

TEST(NetworkPathMonitor, WithoutASystemBusReportsNothing) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/korvala-test-bus", 1);
    int updates = 0;
    NetworkPathMonitor monitor([&](const NetworkPath&) { ++updates; });
    EXPECT_FALSE(monitor.start());
    EXPECT_FALSE(monitor.start());  // once only; still not watching
    EXPECT_EQ(updates, 0);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

namespace {

/// A stand-in for NetworkManager on the test's session bus: its name, and an object with the
/// "State" and "Metered" properties, served from a thread of its own.
class FakeNetworkManager {
  public:
    // Waits until the serving thread has either claimed the name or failed to, so a constructed
    // fake has settled its connection and its answer.
    FakeNetworkManager() {
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return answered_; });
    }
    // The quit is queued on the context and run by the serving thread, so one sent before the loop
    // starts is not lost. The join must come before the unrefs, because serve() uses the loop and
    // the context until it returns.
    ~FakeNetworkManager() {
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    // Read without the lock: the value is written once, before the constructor's wait ends, and
    // not again.
    bool serving() const { return serving_; }

    /// Changes "Metered" and tells the bus, as NetworkManager does.
    void changeMetered(std::uint32_t metered) {
        {
            // Handed over under a lock of ours: GLib's own hand-over is not one the thread
            // sanitizer sees.
            std::lock_guard lock(mutex_);
            // Each queued value is matched by one announce() call, which takes one value from the
            // front, so changes made in a row are told in order and none is merged.
            changes_.push_back(metered);
        }
        g_main_context_invoke(
            context_,
            [](gpointer self) -> gboolean {
                static_cast<FakeNetworkManager*>(self)->announce();
                return G_SOURCE_REMOVE;
            },
            this);
    }

  private:
    // Answers reads of both properties: State is fixed at 70, and any other name gets the current
    // metering value. The new variant is floating, and GDBus takes it over.
    static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError**, gpointer self) {
        auto* fake = static_cast<FakeNetworkManager*>(self);
        return g_variant_new_uint32(std::string_view(name) == "State" ? 70u
                                                                      : fake->metered_.load());
    }

    void announce() {
        std::uint32_t metered = 0;
        {
            std::lock_guard lock(mutex_);
            metered = changes_.front();
            changes_.pop_front();
        }
        // Stored before the signal goes out, so a client that reacts by reading the property gets
        // the new value rather than the old one.
        metered_ = metered;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "Metered", g_variant_new_uint32(metered));
        // The null for "as" gives an empty list of invalidated properties. Building the tuple uses
        // up the builder, so it needs no clearing of its own.
        g_dbus_connection_emit_signal(
            connection_, nullptr, "/org/freedesktop/NetworkManager",
            "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}as)", "org.freedesktop.NetworkManager", &changed, nullptr),
            nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

    // Both flags are set under one lock, so the constructor cannot wake to an answer whose result
    // is not yet written.
    void answer(bool serving) {
        std::lock_guard lock(mutex_);
        serving_ = serving;
        answered_ = true;
        ready_.notify_all();
    }

    void serve() {
        // Must come before the object is registered: GDBus delivers calls on an object to the
        // context that was the thread's default at registration, and loop_ runs this one.
        g_main_context_push_thread_default(context_);
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.NetworkManager'>"
            "<property name='State' type='u' access='read'/>"
            "<property name='Metered' type='u' access='read'/>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable{nullptr, property, nullptr, {}};
        // The object is registered before the name is requested, so whoever finds the name on the
        // bus also finds the properties behind it.
        bool registered = connection_ != nullptr &&
                          g_dbus_connection_register_object(
                              connection_, "/org/freedesktop/NetworkManager", node->interfaces[0],
                              &vtable, this, nullptr, nullptr) != 0;
        if (registered) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.NetworkManager", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            // Stays 0 when the call fails, which then counts as not owning the name.
            std::uint32_t result = 0;
            if (reply != nullptr) {
                g_variant_get(reply, "(u)", &result);
                g_variant_unref(reply);
            }
            registered = result == 1;  // the primary owner
        }
        // Given on failure too, or the constructor would wait for ever. The loop also runs either
        // way, since the destructor ends the thread by quitting it.
        answer(registered);
        g_main_loop_run(loop_);
        g_dbus_node_info_unref(node);
        if (connection_ != nullptr)
            g_object_unref(connection_);
        g_main_context_pop_thread_default(context_);
    }

    // Declared before loop_, which is made from it; members are initialized in the order they are
    // declared.
    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* connection_ = nullptr;
    std::atomic<std::uint32_t> metered_ = 2;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::uint32_t> changes_;
    bool answered_ = false;
    bool serving_ = false;
    std::thread thread_;
};

}  // namespace

// The watching thread belongs to the monitor: while it lives, changes reach the handler; once it
// is gone, none does (the handler's captures are gone with it).
TEST(NetworkPathMonitor, WatchesUntilItIsDestroyed) {
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (session == nullptr)
        GTEST_SKIP() << "no session bus to stand in for the system bus";
    FakeNetworkManager fake;
    if (!fake.serving())
        GTEST_SKIP() << "the session bus would not give the stand-in its name";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);

    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<NetworkPath> paths;
    };
    // Shared with the handler, so the list lives as long as either the test or the monitor's
    // handler holds it.
    auto seen = std::make_shared<Seen>();
    auto monitor = std::make_unique<NetworkPathMonitor>([seen](const NetworkPath& path) {
        std::lock_guard lock(seen->mutex);
        seen->paths.push_back(path);
        seen->changed.notify_all();
    });
    ASSERT_TRUE(monitor->start());
    {
        std::unique_lock lock(seen->mutex);
        // Read without waiting: start() has already delivered the first path when it returns. The
        // fake begins with State 70 and Metered 2, so that path is satisfied and not expensive.
        ASSERT_EQ(seen->paths.size(), 1u);
        EXPECT_TRUE(seen->paths[0].satisfied);
        EXPECT_FALSE(seen->paths[0].expensive);
    }
    fake.changeMetered(1);
    {
        std::unique_lock lock(seen->mutex);
        // The predicate covers a signal that arrived before the wait began, and the time limit
        // turns a lost one into a failure instead of a hang.
        ASSERT_TRUE(seen->changed.wait_for(lock, std::chrono::seconds(10),
                                           [&] { return seen->paths.size() >= 2; }));
        EXPECT_TRUE(seen->paths.back().expensive);
    }
    monitor.reset();        // stops and joins the watching thread
    fake.changeMetered(2);  // nobody listens any more
    std::lock_guard lock(seen->mutex);
    // Two paths in all: the one from start() and the change to 1. The change to 2 came after the
    // monitor was gone.
    EXPECT_EQ(seen->paths.size(), 2u);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
