// One conformance suite for both notification servers of the desktop: the session
// services daemon and the classic panel (on the software compositor) each serve
// org.freedesktop.Notifications on a private bus, and the same calls from two programs
// must meet the same answers: ids, replacing and closing only one's own, the signals, the
// limits of a call and the rate of one sender.
#include <gtest/gtest.h>

#include <poll.h>

#include <functional>

#include "comp/testing/harness.hpp"
#include "dbus/connection.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace {

using dbus::Value;
using namespace std::chrono_literals;

// Serves as both the bus name and the interface name in the calls below.
constexpr const char* notif = "org.freedesktop.Notifications";
constexpr const char* notif_path = "/org/freedesktop/Notifications";

// A running server on its own bus: whatever keeps it alive, and the bus's address.
struct Server {
    // Members are destroyed in reverse order, so the server under test stops before its directory
    // and its buses go.
    testkit::Dbus_Session bus, system;
    testkit::Temp_Dir dir;
    // Each start function fills one of these two, and the other stays empty.
    std::optional<testkit::Process> daemon;
    std::optional<e2e::Session> panel;
};

// Empty both when nobody owns the name and when the bus does not answer within 2 s, so the tests
// can poll it until a server is up.
std::string owner_of(dbus::Connection& c, const char* name) {
    dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetNameOwner", {Value(std::string(name))});
    dbus::Call_Result r = dbus::call(c, m, 2000);
    if (r.error != dbus::Error::None || r.reply.body.empty()) return {};
    return std::string(dbus::as_string(r.reply.body[0]).value_or(""));
}

// Returns once the process is spawned, not once it serves; the tests wait for the bus name
// themselves.
bool start_shelld(Server& s, std::string& error) {
    auto bin = e2e::bin_dir() / "tanvo-shelld";
    const std::filesystem::path& d = s.dir.path;
    // Both bus addresses, the configuration and the state lead into the test's own surroundings.
    // The device and package paths name entries of the temporary directory that are not created
    // here, so the machine's own hardware and package lists stay out of the result.
    auto p = testkit::spawn({bin.string()}, {.env = {"DBUS_SESSION_BUS_ADDRESS=" + s.bus.address,
                                                      "DBUS_SYSTEM_BUS_ADDRESS=" + s.system.address,
                                                      "XDG_CONFIG_HOME=" + (d / "config").string(),
                                                      "XDG_STATE_HOME=" + (d / "state").string(),
                                                      "SHELLD_RFKILL_DEVICE=" + (d / "no-rfkill").string(),
                                                      "SHELLD_BACKLIGHT_DIR=" + (d / "no-backlight").string(),
                                                      "XDG_SESSION_ID=",
                                                      "PIPEWIRE_RUNTIME_DIR=" + (d / "no-pipewire").string(),
                                                      "SHELLD_TEST_UPDATES_COMMAND=true",
                                                      "SHELLD_TEST_APT_LISTS=" + (d / "no-apt").string(),
                                                      "SHELLD_TEST_DPKG_DIR=" + (d / "no-dpkg").string()},
                                             .log = d / "shelld.log"});
    if (!p) {
        error = p.error();
        return false;
    }
    // Moved into the Server, since the process has to outlive this function.
    s.daemon = std::move(*p);
    return true;
}

// The panel needs a compositor, so a session with one output is started, and the panel comes up as
// its startup program on the test's bus. As with the daemon, serving may begin later than the
// return.
bool start_panel(Server& s, std::string& error) {
    comptest::Comp_Options o{.outputs = 1};
    o.env = {"TANVO_STARTUP=" + (e2e::bin_dir() / "tanvo-panel").string(),
             "DBUS_SESSION_BUS_ADDRESS=" + s.bus.address};
    s.panel = e2e::start_session(error, o);
    return s.panel.has_value();
}

// Both servers start through the same signature, so the test bodies need no case for either; the
// name appears in failure messages and picks the test's suffix.
struct Program {
    const char* name;
    bool (*start)(Server&, std::string&);
};

// Every TEST_P of this suite runs once for each Program, with a fresh Server and fresh buses each
// time.
class NotifyConformance : public ::testing::TestWithParam<Program> {};

// Its address is handed to on_signal as the callback's data, so a Client must stay where it is
// once registered.
struct Client {
    dbus::Connection_Ptr c;
    std::vector<std::string> signals;
};

// Flattens a signal to its member and its uint32 arguments, so closing id 7 on request reads
// "NotificationClosed 7 3". Arguments of other types are left out.
void record(dbus::Connection&, const dbus::Message& s, void* out) {
    std::string line = s.member;
    for (const Value& v : s.body)
        if (auto* u = std::get_if<std::uint32_t>(&v)) line += " " + std::to_string(*u);
    static_cast<Client*>(out)->signals.push_back(line);
}

// The arguments stand in the order the interface fixes: application, replaced id, icon, summary,
// body, actions, hints, timeout. A replaced id of 0 asks for a new notification, and a timeout of
// -1 leaves the duration to the server.
dbus::Message notify_call(std::string summary, std::uint32_t replaces = 0, std::vector<std::string> actions = {}) {
    // The element signature is given explicitly because an empty array has no element to take its
    // type from.
    dbus::Array a{.sig = "s", .items = {}};
    for (std::string& s : actions) a.items.emplace_back(std::move(s));
    return dbus::method_call(notif, notif_path, notif, "Notify",
                             {Value(std::string("conformance")), Value(replaces), Value(std::string()),
                              Value(std::move(summary)), Value(std::string("body")), Value(std::move(a)),
                              Value(dbus::Dict{.key_sig = "s", .value_sig = "v", .entries = {}}),
                              Value(std::int32_t(-1))});
}

// A refusal, an empty reply and a wrong type all give nullopt, so comparing with a known id fails
// for each of them.
std::optional<std::uint32_t> id_of(const dbus::Call_Result& r) {
    if (r.error != dbus::Error::None || r.reply.body.empty()) return std::nullopt;
    const auto* v = dbus::as<std::uint32_t>(r.reply.body[0]);
    return v ? std::optional(*v) : std::nullopt;
}

// The steps build on each other: the first two ids are reused for the refusals and the closing,
// and the signals gathered on the way are counted later.
TEST_P(NotifyConformance, TheSameCallsMeetTheSameAnswers) {
    Server s;
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    s.bus = std::move(*bus);
    auto sys = testkit::start_dbus_system();
    ASSERT_TRUE(sys) << sys.error();
    s.system = std::move(*sys);
    std::string error;
    ASSERT_TRUE(GetParam().start(s, error)) << error;

    // Two connections have two unique names on the bus, which makes them two programs to the
    // server. They are declared after the Server and so close before its bus goes.
    Client a, b;
    for (Client* c : {&a, &b}) {
        auto conn = dbus::connect_address(s.bus.address);
        ASSERT_TRUE(conn);
        c->c = std::move(*conn);
    }
    // The start functions return before the service is ready; a call made earlier would fail for
    // want of an owner.
    ASSERT_TRUE(testkit::wait_for([&] { return !owner_of(*a.c, notif).empty(); }, 60s)) << GetParam().name;
    // The bus delivers broadcast signals only to connections with a matching rule. It is in place
    // before the first Notify, so no close can slip by unrecorded.
    dbus::Message match =
        dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                          {Value(std::string("type='signal',interface='org.freedesktop.Notifications'"))});
    ASSERT_EQ(dbus::call(*a.c, match, 5000).error, dbus::Error::None);
    dbus::on_signal(*a.c, notif, "NotificationClosed", record, &a);
    auto call = [](Client& c, dbus::Message m) { return dbus::call(*c.c, m, 10000); };
    // Searches everything recorded so far, so a signal that arrived before the question also
    // counts. False after 5 s without it.
    auto signals_of = [&](std::string_view want) {
        return testkit::wait_for(
            [&] {
                // Waits up to 20 ms for input before dispatching, which keeps the loop from
                // spinning while still looking often.
                pollfd p{a.c->fd, POLLIN, 0};
                ::poll(&p, 1, 20);
                (void)dbus::dispatch(*a.c);
                return std::ranges::find(a.signals, want) != a.signals.end();
            },
            5s);
    };

    // Ids: new ones differ; replacing one's own keeps it.
    auto first = id_of(call(a, notify_call("first")));
    auto second = id_of(call(a, notify_call("second")));
    // Both ids are dereferenced from here on, so a missing one must end the test.
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, 0u);
    EXPECT_NE(*first, *second);
    // Compares optionals: a refused replacement gives nullopt and fails here, as does a new id.
    EXPECT_EQ(id_of(call(a, notify_call("first again", *first))), first);

    // Another program may neither replace nor close it.
    dbus::Call_Result r = call(b, notify_call("not mine", *first));
    // The refusal is recognised by its error name, so a timeout or another error does not pass for
    // it.
    EXPECT_EQ(r.reply.error_name, "org.tanvo.Shell1.Error.NotAllowed");
    r = call(b, dbus::method_call(notif, notif_path, notif, "CloseNotification", {Value(*first)}));
    EXPECT_EQ(r.reply.error_name, "org.tanvo.Shell1.Error.NotAllowed");

    // Closing one's own: an empty answer and the signal with reason 3.
    r = call(a, dbus::method_call(notif, notif_path, notif, "CloseNotification", {Value(*first)}));
    EXPECT_EQ(r.error, dbus::Error::None);
    // The trailing 3 is the reason for a close by call; an expiry would be 1 and a dismissal 2.
    EXPECT_TRUE(signals_of("NotificationClosed " + std::to_string(*first) + " 3")) << GetParam().name;
    // An id that is not there: answered, no signal (the next close's signal comes first).
    r = call(a, dbus::method_call(notif, notif_path, notif, "CloseNotification", {Value(std::uint32_t(987654))}));
    EXPECT_EQ(r.error, dbus::Error::None);
    r = call(a, dbus::method_call(notif, notif_path, notif, "CloseNotification", {Value(*second)}));
    // Doubles as a barrier: signals of one sender arrive in order, so a signal for the absent id
    // would have been recorded before this one.
    EXPECT_TRUE(signals_of("NotificationClosed " + std::to_string(*second) + " 3"));
    // Looks for the digits anywhere in a line, whatever the reason. The number is far above the
    // few ids handed out here, so no real close can match.
    EXPECT_EQ(std::ranges::count_if(a.signals, [](const std::string& l) { return l.find("987654") != std::string::npos; }), 0);
    // Limits of a call.
    r = call(a, notify_call(std::string(1025, 's')));
    EXPECT_EQ(r.reply.error_name, "org.tanvo.Shell1.Error.LimitExceeded");
    // 34 strings are 17 whole key and label pairs; the even count leaves their number, not a
    // missing label, as the ground for refusal.
    r = call(a, notify_call("many", 0, std::vector<std::string>(34, "k")));
    EXPECT_EQ(r.reply.error_name, "org.tanvo.Shell1.Error.LimitExceeded");
    r = call(a, dbus::method_call(notif, notif_path, notif, "GetCapabilities"));
    auto caps = r.reply.body.empty() ? std::nullopt : dbus::as_strings(r.reply.body[0]);
    // Stops on an empty or mistyped reply, as the next lines dereference the list.
    ASSERT_TRUE(caps);
    EXPECT_NE(std::ranges::find(*caps, "actions"), caps->end());
    EXPECT_NE(std::ranges::find(*caps, "body"), caps->end());

    // One sender's burst: a hundred, then twenty a second. Waves of a hundred (the bus keeps at
    // most 128 calls of one connection waiting) meet the limit unless a wave takes the server
    // over 5 s to answer. From a sender that has sent nothing yet: the calls above count too,
    // refused or not, and may not have been made up for by the time the burst begins.
    Client burst;
    {
        auto conn = dbus::connect_address(s.bus.address);
        ASSERT_TRUE(conn);
        burst.c = std::move(*conn);
    }
    // An error of another kind raises neither count, so the sum never reaches the number sent and
    // the wait below fails with both figures printed.
    struct Tally {
        int ok = 0, refused = 0;
    } tally;
    int sent = 0;
    // At most 600 calls, ending with the first wave that meets a refusal. If two waves are
    // answered within one second, 200 calls face an allowance of about 100 + 20, which leaves some
    // 80 refused.
    for (int wave = 0; wave < 6 && tally.refused == 0; ++wave) {
        // The count runs on across waves, as the tally does, so the two can be compared after each
        // one.
        for (int i = 0; i < 100; ++i, ++sent) {
            dbus::Message m = notify_call("burst");
            // Asynchronous, because waiting for every reply in turn would let the allowance refill
            // between calls.
            ASSERT_TRUE(dbus::call_async(
                *burst.c, m,
                [](dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* t) {
                    auto& n = *static_cast<Tally*>(t);
                    // The reply may be null when the error did not come from the server, hence the
                    // test before its name is read.
                    if (e == dbus::Error::None)
                        ++n.ok;
                    else if (reply && reply->error_name == "org.tanvo.Shell1.Error.LimitExceeded")
                        ++n.refused;
                },
                &tally));
        }
        // Each wave is answered in full before the next is sent, which keeps the calls waiting at
        // once to a hundred.
        ASSERT_TRUE(testkit::wait_for(
            [&] {
                pollfd p{burst.c->fd, POLLIN, 0};
                ::poll(&p, 1, 20);
                (void)dbus::dispatch(*burst.c);
                return tally.ok + tally.refused == sent;
            },
            20s))
            << tally.ok << " " << tally.refused;
    }
    // The lower bound checks that the whole burst allowance is granted, and the next line that it
    // ends.
    EXPECT_GE(tally.ok, 100);
    EXPECT_GT(tally.refused, 0) << GetParam().name;
}

// The status-notifier watcher: registering by path and by name, the list, the host flag,
// a refusal of what is no name, and an item gone with its program.
TEST_P(NotifyConformance, TheWatcherListsItemsUntilTheirProgramsGo) {
    Server s;
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    s.bus = std::move(*bus);
    auto sys = testkit::start_dbus_system();
    ASSERT_TRUE(sys) << sys.error();
    s.system = std::move(*sys);
    std::string error;
    ASSERT_TRUE(GetParam().start(s, error)) << error;
    // Two connections, since one registers the item and later leaves while the other has to remain
    // to ask for the list.
    auto item = dbus::connect_address(s.bus.address), asker = dbus::connect_address(s.bus.address);
    ASSERT_TRUE(item && asker);
    constexpr const char* watcher = "org.kde.StatusNotifierWatcher";
    // The watcher is a bus name of its own, so owning the notification name would not show that it
    // is ready.
    ASSERT_TRUE(testkit::wait_for([&] { return !owner_of(**asker, watcher).empty(); }, 60s)) << GetParam().name;
    auto call = [&](dbus::Connection& c, std::string member, std::vector<Value> args) {
        dbus::Message m = dbus::method_call(watcher, "/StatusNotifierWatcher", watcher, std::move(member), std::move(args));
        return dbus::call(c, m, 10000);
    };
    // Reads the property anew on each call, and copies the strings out because the reply ends with
    // the lambda.
    auto listed = [&] {
        dbus::Message m = dbus::method_call(watcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                                            {Value(std::string(watcher)), Value(std::string("RegisteredStatusNotifierItems"))});
        dbus::Call_Result r = dbus::call(**asker, m, 10000);
        std::vector<std::string> out;
        if (!r.reply.body.empty())
            if (auto l = dbus::as_strings(r.reply.body[0]))
                for (std::string_view k : *l) out.emplace_back(k);
        return out;
    };
    // Only an object path is given here, so the watcher has to take the program's name from the
    // sender of the call.
    EXPECT_EQ(call(**item, "RegisterStatusNotifierItem", {Value(std::string("/StatusNotifierItem"))}).error,
              dbus::Error::None);
    // Registered before the host flag is read further down, which must then be true.
    EXPECT_EQ(call(**asker, "RegisterStatusNotifierHost", {Value(std::string("org.kde.StatusNotifierHost-1"))}).error,
              dbus::Error::None);
    // An item registered by path is listed as the unique name followed by the path: sender ":1.5"
    // gives ":1.5/StatusNotifierItem".
    std::string key = (*item)->unique_name + "/StatusNotifierItem";
    auto has = [&](const std::string& k) {
        std::vector<std::string> l = listed();
        return std::ranges::find(l, k) != l.end();
    };
    // Polled rather than checked once, leaving the server time to list the item after it has
    // answered the registration.
    EXPECT_TRUE(testkit::wait_for([&] { return has(key); }, 10s))
        << GetParam().name;
    dbus::Message host = dbus::method_call(watcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                                           {Value(std::string(watcher)), Value(std::string("IsStatusNotifierHostRegistered"))});
    dbus::Call_Result h = dbus::call(**asker, host, 10000);
    ASSERT_FALSE(h.reply.body.empty());
    // Properties.Get wraps its answer in a variant, which is taken off before the comparison.
    EXPECT_EQ(dbus::unwrap(h.reply.body[0]), Value(true));
    // Neither an object path nor a valid bus name, because of the spaces and the exclamation mark.
    dbus::Call_Result bad = call(**asker, "RegisterStatusNotifierItem", {Value(std::string("not a name!"))});
    EXPECT_EQ(bad.reply.error_name, "org.freedesktop.DBus.Error.InvalidArgs") << GetParam().name;
    // The item does not unregister: its connection just ends, and the server has to notice from
    // the bus that the name has gone.
    dbus::disconnect(*item);
    EXPECT_TRUE(testkit::wait_for([&] { return !has(key); }, 10s))
        << GetParam().name;
}

// Names the two runs Daemon and Panel, because test names may not hold the hyphens of the program
// names.
INSTANTIATE_TEST_SUITE_P(NotifyServers, NotifyConformance,
                         ::testing::Values(Program{"tanvo-shelld", start_shelld}, Program{"tanvo-panel", start_panel}),
                         [](const ::testing::TestParamInfo<Program>& i) {
                             // Made a std::string so that the text is compared, not the pointers.
                             return std::string(i.param.name) == "tanvo-shelld" ? "Daemon" : "Panel";
                         });

}  // namespace
