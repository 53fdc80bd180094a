// The status-notifier watcher, with tray programs that register items and hosts and
// leave by ending.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <memory_resource>

#include "apps/tanvo-shelld/tests/harness.hpp"
#include "sys/xdg/xdg.hpp"

using namespace shelldtest;

namespace {

// The older name serves both as the bus name that is called and as one of the two interfaces on
// the object.
constexpr const char* kde = "org.kde.StatusNotifierWatcher";
constexpr const char* fdo = "org.freedesktop.StatusNotifierWatcher";

// A tray program in its own process with its own bus connection, so that ending it looks to the
// daemon like a real program leaving.
struct Tray {
    std::unique_ptr<Peer> peer;
    std::string unique_name;
    // Must keep step with the number the program prints after "done", so commands have to go
    // through command().
    int commands = 0;
    // Runs one command; its error line, if any.
    std::string command(const std::string& line) {
        // The output keeps growing, so its length before sending marks where this command's answer
        // begins.
        std::size_t before = peer->output().size();
        peer->send(line);
        // The number keeps an earlier answer from counting as this one, and the newline keeps
        // "done 1" from matching "done 10".
        EXPECT_TRUE(peer->wait_output("done " + std::to_string(++commands) + "\n")) << peer->output();
        std::string out = peer->output().substr(before);
        std::size_t at = out.find("error ");
        // Skips the six characters of "error " and returns the rest of that line, or an empty
        // string for success.
        return at == std::string::npos ? "" : out.substr(at + 6, out.find('\n', at) - at - 6);
    }
};

struct Watcher : Daemon_Test {
    int trays = 0;
    void SetUp() override {
        Daemon_Test::SetUp();
        if (HasFatalFailure()) return;
        // The tests must not register anything before the daemon owns its watcher names.
        ASSERT_TRUE(testkit::wait_for([&] { return bus->has_owner(fdo); }));
    }
    std::unique_ptr<Tray> tray() {
        auto t = std::make_unique<Tray>();
        // The program is pointed at the test's own session bus, and the counter gives each one a
        // log file of its own.
        t->peer = start_peer({"python3", peer_path("tray.py").string()},
                             {"DBUS_SESSION_BUS_ADDRESS=" + world->session.address},
                             world->dir.path / ("tray" + std::to_string(++trays) + ".log"));
        if (!t->peer || !t->peer->wait_output("ready ")) {
            ADD_FAILURE() << "the tray program did not start: " << (t->peer ? t->peer->output() : "");
            return nullptr;
        }
        std::string out = t->peer->output();
        // The unique name follows "ready " on the same line: "ready :1.7" gives ":1.7". The daemon
        // uses it to name items registered by path.
        std::size_t at = out.find("ready ") + 6;
        t->unique_name = out.substr(at, out.find('\n', at) - at);
        return t;
    }
    std::vector<std::string> items(const char* interface = kde) {
        return get_strv(bus->bus, kde, "/StatusNotifierWatcher", interface, "RegisteredStatusNotifierItems");
    }
    bool host_registered() {
        // sd-bus stores a 'b' value as an int, so a bool here would be written past its end. If
        // the read fails, the 0 stays and the answer is false.
        int on = 0;
        sd_bus_error e = SD_BUS_ERROR_NULL;
        sd_bus_get_property_trivial(bus->bus, kde, "/StatusNotifierWatcher", kde, "IsStatusNotifierHostRegistered", &e,
                                    'b', &on);
        sd_bus_error_free(&e);
        return on;
    }
};

using List = std::vector<std::string>;

}  // namespace

// An item given by path is known as the connection's unique name followed by the path, so two
// programs with the same path are two items.
TEST_F(Watcher, ItemsByPathAreOnePerConnection) {
    Signals sig(*bus, "type='signal',path='/StatusNotifierWatcher'");
    auto a = tray(), b = tray();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->command("item /StatusNotifierItem"), "");
    EXPECT_EQ(a->command("item /StatusNotifierItem"), "");
    EXPECT_EQ(items(), (List{a->unique_name + "/StatusNotifierItem"})) << "the same path twice is one item";
    EXPECT_EQ(b->command("item /StatusNotifierItem"), "");
    List both = {a->unique_name + "/StatusNotifierItem", b->unique_name + "/StatusNotifierItem"};
    EXPECT_EQ(items(), both);
    EXPECT_EQ(items(fdo), both) << "both interfaces tell the same";

    a->peer->end();
    EXPECT_TRUE(testkit::wait_for([&] { return items() == List{b->unique_name + "/StatusNotifierItem"}; }));
    // The one item that leaves is told once under each interface, hence two signals.
    ASSERT_TRUE(sig.wait([](auto& s) {
        return std::count_if(s.begin(), s.end(),
                             [](auto& x) { return x.member == "StatusNotifierItemUnregistered"; }) == 2;
    }));
    std::size_t registered = 0;
    for (const Signal& s : sig.seen) {
        if (s.member == "StatusNotifierItemRegistered") ++registered;
        if (s.member == "StatusNotifierItemUnregistered") {
            EXPECT_EQ(s.args, (List{a->unique_name + "/StatusNotifierItem"}));
        }
    }
    // The repeated registration by the first program must not send a signal; it would raise this
    // count to 6.
    EXPECT_EQ(registered, 4u) << "two items, each under both interfaces";
    EXPECT_TRUE(daemon->wait_log("tray item gone: " + a->unique_name + "/StatusNotifierItem"));
}

// One program owns the name and another registers it, to show which of the two the item's life
// depends on.
TEST_F(Watcher, AnItemByNameLastsWhileTheNameHasAnOwner) {
    auto owner = tray(), registrar = tray();
    ASSERT_TRUE(owner && registrar);
    EXPECT_EQ(owner->command("own org.example.Tray-1"), "");
    EXPECT_EQ(registrar->command("item org.example.Tray-1"), "");
    EXPECT_EQ(items(), (List{"org.example.Tray-1"}));
    registrar->peer->end();
    // Nothing should change here, so there is no event to wait for; the pause gives a wrong
    // removal time to happen.
    usleep(300'000);
    EXPECT_EQ(items(), (List{"org.example.Tray-1"})) << "the registering connection is not what counts";
    // The owner gives up the name but keeps running, so the item must go with the name and not
    // with the connection.
    EXPECT_EQ(owner->command("release org.example.Tray-1"), "");
    EXPECT_TRUE(testkit::wait_for([&] { return items().empty(); }));
}

TEST_F(Watcher, TheHostFlagFollowsTheFirstAndTheLastHost) {
    // Narrowed to the Properties interface, so that the watcher's own signals don't end up in the
    // list of changes compared below.
    Signals sig(*bus, "type='signal',path='/StatusNotifierWatcher',interface='org.freedesktop.DBus.Properties'");
    auto first = tray(), second = tray();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(host_registered());
    // Hosts name themselves with a name they need not own.
    EXPECT_EQ(first->command("host org.kde.StatusNotifierHost-1"), "");
    EXPECT_EQ(second->command("host org.kde.StatusNotifierHost-2"), "");
    // Registering the same host twice must count once; otherwise the flag would stay on after both
    // programs have ended.
    EXPECT_EQ(second->command("host org.kde.StatusNotifierHost-2"), "");
    EXPECT_TRUE(host_registered());
    first->peer->end();
    EXPECT_TRUE(daemon->wait_log("tray host gone: org.kde.StatusNotifierHost-1"));
    EXPECT_TRUE(host_registered());
    second->peer->end();
    EXPECT_TRUE(testkit::wait_for([&] { return !host_registered(); }));
    sig.pump(300);
    std::vector<std::string> changes;
    for (const Signal& s : sig.seen) changes.push_back(s.args.at(0) + " " + s.args.at(1));
    // The flag changes twice, on with the first host and off after the last, and each change is
    // told under both interfaces. The second host's arrival and the first one's leaving add
    // nothing.
    EXPECT_EQ(changes, (List{"org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered",
                             "org.freedesktop.StatusNotifierWatcher IsStatusNotifierHostRegistered",
                             "org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered",
                             "org.freedesktop.StatusNotifierWatcher IsStatusNotifierHostRegistered"}));
}

// Text that begins with a slash is judged as an object path, other text as a bus name. The command
// returns the D-Bus error name followed by its message.
TEST_F(Watcher, BadRegistrationsAreRefused) {
    auto t = tray();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->command("item /no//path"),
              "org.freedesktop.DBus.Error.InvalidArgs \"/no//path\" isn't an object path");
    EXPECT_EQ(t->command("item not a name"), "org.freedesktop.DBus.Error.InvalidArgs \"not a name\" isn't a bus name");
    EXPECT_TRUE(items().empty());
    // Starts at -1 because the expected version is 0; a failed read would otherwise pass.
    std::int32_t version = -1;
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_get_property_trivial(bus->bus, fdo, "/StatusNotifierWatcher", fdo, "ProtocolVersion", &e, 'i', &version);
    sd_bus_error_free(&e);
    EXPECT_EQ(version, 0);
}

namespace {

// Pumps a toolkit program's desktop services as its backend would, until `done` holds.
bool pump_services(xdg::State& s, const std::function<bool()>& done) {
    return testkit::wait_for([&] {
        // Messages already taken off the socket no longer make it readable, so the queued ones are
        // handled before the poll.
        xdg::dispatch_queued(s);
        pollfd p{.fd = xdg::fd(s), .events = POLLIN, .revents = 0};
        // The poll ends after 10 ms even when nothing arrives, so that the condition and the time
        // limit are looked at again.
        if (::poll(&p, 1, 10) > 0) xdg::dispatch(s);
        return done();
    });
}

}  // namespace

// A toolkit program's tray item with this watcher: it registers under its own name, and
// registers again with the daemon that replaces one that ended.
TEST_F(Watcher, AToolkitItemRegistersAgainWithARestartedDaemon) {
    auto t = tray();
    ASSERT_TRUE(t);
    // The item is reported as Hosted when a host is registered, so one has to be there first.
    EXPECT_EQ(t->command("host org.kde.StatusNotifierHost-1"), "");
    const char* was = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string before = was ? was : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", world->session.address.c_str(), 1);
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::vector<platform::Event> events;
    xdg::State s;
    s.events = &events;
    s.allocator = std::pmr::get_default_resource();
    s.event_allocator = &arena;
    xdg::init(s);
    ASSERT_TRUE(s.conn);
    // Makes a condition that looks at the newest event alone: it must be a tray event for tag 3
    // and of the wanted kind. Another event arriving after it makes the condition false again.
    auto last_tray = [&](platform::Tray_Event kind) {
        return [&events, kind] {
            auto* e = events.empty() ? nullptr : std::get_if<platform::Ev_Tray>(&events.back());
            return e && e->tag == 3 && e->kind == kind;
        };
    };
    // The expected bus name is made of this process's id and the item's tag.
    std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-3";

    EXPECT_TRUE(xdg::tray_set(s, platform::Tray_Icon{.tag = 3, .title = "Clock"}));
    EXPECT_TRUE(last_tray(platform::Tray_Event::Hosted)()) << "a host is registered";
    EXPECT_EQ(items(), List{name});
    EXPECT_TRUE(daemon->wait_log("tray item: " + name));

    daemon->stop();
    // Gone has to be seen before the restart; otherwise the earlier Hosted event would still be
    // the newest and would satisfy the next wait at once.
    EXPECT_TRUE(pump_services(s, last_tray(platform::Tray_Event::Gone)));
    daemon = world->start(options);
    ASSERT_TRUE(daemon);
    EXPECT_TRUE(pump_services(s, last_tray(platform::Tray_Event::Hosted)));
    EXPECT_TRUE(testkit::wait_for([&] { return bus->has_owner(kde) && items() == List{name}; }));

    xdg::tray_remove(s, 3);
    EXPECT_TRUE(daemon->wait_log("tray item gone: " + name)) << "the released name takes the item away";
    xdg::shutdown(s);
    // The environment belongs to the whole test process, so the variable is put back for later
    // tests, or removed if it wasn't set.
    if (was)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", before.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
