// The notification and file-manager services on a private session bus, called by real
// clients (a connection of the test's own on another thread, gdbus) while the test's main
// thread runs the program's side as its loop would.
#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "dbus/connection.hpp"
#include "sys/prefix/prefix.hpp"
#include "testkit/testkit.hpp"
#include "wl/bus.hpp"

namespace {

using namespace std::chrono_literals;
using dbus::Value;
namespace fs = std::filesystem;

// Tests the bus services from the outside, with a private bus daemon for each test that needs one.
// The fixture starts the daemon and points the environment at it, so that the program's side
// connects there by itself, while client() opens further connections as other programs would. A
// client's blocking call runs on a second thread through while_serving, as the main thread has to
// keep turning the loop that answers it. Calls answered by the bus itself, such as RequestName,
// need no such help.
constexpr const char* notif = "org.freedesktop.Notifications";
constexpr const char* notif_path = "/org/freedesktop/Notifications";

// One turn of the program's loop: wait for the bus (not while messages wait unrouted), route.
void turn(int timeout_ms) {
    // Messages already read from the socket but not yet routed do not make the descriptor
    // readable, so polling then could sleep the whole timeout with work at hand.
    if (!wl::tq_dbus_unrouted()) {
        pollfd p{wl::tq_dbus_fd(), POLLIN, 0};
        ::poll(&p, 1, timeout_ms);
    }
    wl::tq_dbus_dispatch();
}

// Runs `f` on another thread while this one serves the bus; its result.
template <class F>
auto while_serving(F f) {
    // The main thread does nothing but turn the loop until `f` is done, so `f` may use the test's
    // client connection and locals by reference. The 20 ms of each turn bound how late the end is
    // noticed.
    auto done = std::async(std::launch::async, std::move(f));
    while (done.wait_for(0ms) != std::future_status::ready) turn(20);
    return done.get();
}

// What the program's callback was given, recorded on the main thread while it serves. Senders and
// texts are stored as strings of their own.
struct Seen {
    std::vector<wl::Notify_Call> calls;
    std::vector<std::string> texts;  // the strings of each call, kept past the call
    std::vector<std::string> senders;
};

// Each test gets a fresh bus, a fresh record and ids starting at 7.
struct WlBus : ::testing::Test {
    testkit::Dbus_Session session;
    Seen seen;
    std::uint32_t next_id = 7;

    // The address has to be in the environment before the program's side connects, which happens
    // in the init functions the tests call.
    void SetUp() override {
        auto s = testkit::start_dbus_session();
        ASSERT_TRUE(s) << s.error();
        session = std::move(*s);
        setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
    }
    // The program's connection is reached through free functions and is not a member here, so it
    // has to be closed by hand, before the fixture's bus goes away.
    void TearDown() override { wl::tq_dbus_disconnect(); }

    // Registers the two callbacks and passes on the result of the init, which is 0 or a negative
    // code. The id 99 plays a notification of another program: both callbacks refuse it, the first
    // through the error value, the second through a text that is not empty.
    int serve_notifications() {
        return wl::tq_dbus_notif_init(
            [this](const wl::Notify_Call& c) -> std::expected<std::uint32_t, std::string> {
                seen.calls.push_back(c);
                seen.senders.emplace_back(c.sender);
                seen.texts.push_back(std::string(c.app_name) + "|" + std::string(c.summary) + "|" +
                                     std::string(c.body) + "|" + std::string(c.app_icon));
                // Comes after the recording, so a refused call still shows up in seen.
                if (c.replaces_id == 99) return std::unexpected("Notification 99 belongs to another program");
                return next_id++;
            },
            [](std::uint32_t id, std::string_view) {
                return id == 99 ? std::string("Notification 99 belongs to another program") : std::string();
            });
    }

    // EXPECT rather than ASSERT, as the fatal kind can only be used in functions returning void.
    // On failure the caller gets null.
    dbus::Connection_Ptr client() {
        auto c = dbus::connect_address(session.address);
        EXPECT_TRUE(c);
        return c ? std::move(*c) : nullptr;
    }
};

// The arguments of one Notify call, with defaults so that a case names only what it is about.
struct Notify_Args {
    std::string app = "app", icon, summary = "summary", body;
    std::uint32_t replaces = 0;
    std::vector<std::string> actions;
    // Any Value rather than a byte, so that a test can send the wrong type; without one the hint
    // is left out.
    std::optional<Value> urgency;
    // Puts a string where the call should have an int32.
    bool timeout_as_text = false;
};

// Builds the eight arguments in the order Notify defines: app, replaced id, icon, summary, body,
// actions, hints, timeout.
dbus::Message notify_call(const Notify_Args& a) {
    dbus::Array actions{.sig = "s", .items = {}};
    for (const std::string& s : a.actions) actions.items.emplace_back(s);
    dbus::Dict hints{.key_sig = "s", .value_sig = "v", .entries = {}};
    // Sent with every call, so the urgency is always looked up in a dictionary that also holds
    // other hints.
    hints.entries.push_back({Value(std::string("sound-name")), dbus::variant(Value(std::string("bell")))});
    if (a.urgency) hints.entries.push_back({Value(std::string("urgency")), dbus::variant(*a.urgency)});
    Value timeout = a.timeout_as_text ? Value(std::string("soon")) : Value(std::int32_t(-1));
    return dbus::method_call(notif, notif_path, notif, "Notify",
                             {Value(a.app), Value(a.replaces), Value(a.icon), Value(a.summary), Value(a.body),
                              Value(std::move(actions)), Value(std::move(hints)), std::move(timeout)});
}

TEST_F(WlBus, NotifyReachesTheProgramWithItsActionsUrgencyAndSender) {
    ASSERT_EQ(serve_notifications(), 0);
    EXPECT_TRUE(wl::tq_dbus_notif_owned());
    // Each action string is expected with a \x1f after it, the last one too: two key and label
    // pairs give four separators. Where no usable urgency is sent, 1 is expected.
    struct Case {
        Notify_Args args;
        std::string actions;
        std::uint8_t urgency;
    } cases[] = {
        {{.actions = {"default", "Open", "later", "Snooze"}}, "default\x1fOpen\x1flater\x1fSnooze\x1f", 1},
        {{.urgency = Value(std::uint8_t(2))}, "", 2},
        {{.urgency = Value(std::int32_t(2))}, "", 1},  // urgency must be a byte
        {{.actions = {"only-key"}}, "only-key\x1f", 1},
    };
    auto c = client();
    for (const Case& k : cases) {
        // texts is not cleared, which is why the check at the end looks at its last element only.
        seen.calls.clear();
        seen.senders.clear();
        dbus::Message m = notify_call(k.args);
        // Called directly, this would wait for an answer that only this thread's loop can produce,
        // and end in the timeout.
        dbus::Call_Result r = while_serving([&] { return dbus::call(*c, m, 5000); });
        ASSERT_EQ(r.error, dbus::Error::None) << dbus::error_text(r.reply);
        ASSERT_EQ(seen.calls.size(), 1u);
        EXPECT_EQ(seen.calls[0].actions, k.actions);
        EXPECT_EQ(seen.calls[0].urgency, k.urgency);
        EXPECT_EQ(seen.calls[0].expire_timeout, -1);
        EXPECT_EQ(seen.senders.at(0), c->unique_name);
        ASSERT_EQ(r.reply.body.size(), 1u);
        // The callback returns next_id and then raises it: the first case is answered with 7 while
        // next_id is already 8.
        EXPECT_EQ(r.reply.body[0], Value(next_id - 1));
    }
    // A mistyped argument keeps its default; the rest still arrive.
    dbus::Message m = notify_call({.summary = "typed", .timeout_as_text = true});
    (void)while_serving([&] { return dbus::call(*c, m, 5000); });
    // One call is left from the last case, as nothing was cleared since, and this is the second.
    ASSERT_EQ(seen.calls.size(), 2u);
    EXPECT_EQ(seen.calls[1].expire_timeout, -1);
    // Body and icon were empty, hence nothing after the last two bars.
    EXPECT_EQ(seen.texts.back(), "app|typed||");
}

TEST_F(WlBus, FixedAnswersAndRefusalsWithoutTheProgram) {
    ASSERT_EQ(serve_notifications(), 0);
    auto c = client();
    // Takes the message by value and serves the loop for each call, since these answers come from
    // the program's side too.
    auto ask = [&](dbus::Message m) { return while_serving([&] { return dbus::call(*c, m, 5000); }); };
    dbus::Call_Result caps = ask(dbus::method_call(notif, notif_path, notif, "GetCapabilities"));
    ASSERT_EQ(caps.error, dbus::Error::None);
    auto list = dbus::as_strings(caps.reply.body.at(0));
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<std::string_view>{"actions", "body", "body-markup", "icon-static"}));
    dbus::Call_Result info = ask(dbus::method_call(notif, notif_path, notif, "GetServerInformation"));
    ASSERT_EQ(info.reply.body.size(), 4u);
    EXPECT_EQ(info.reply.body[0], Value(std::string("tanvo")));
    EXPECT_EQ(info.reply.body[2], Value(std::string(prefix::version())));
    EXPECT_EQ(info.reply.body[3], Value(std::string("1.2")));

    // Over a limit: refused before the program sees it.
    dbus::Call_Result big = ask(notify_call({.summary = std::string(1025, 's')}));
    // Remote means that the other side answered with an error; its name is then in the reply.
    EXPECT_EQ(big.error, dbus::Error::Remote);
    EXPECT_EQ(big.reply.error_name, "org.tanvo.Shell1.Error.LimitExceeded");
    EXPECT_TRUE(seen.calls.empty());
    // The program's refusal of another's notification goes back as NotAllowed.
    dbus::Call_Result other = ask(notify_call({.replaces = 99}));
    EXPECT_EQ(other.reply.error_name, "org.tanvo.Shell1.Error.NotAllowed");
    // Closing has its own callback, whose text for 99 turns into the same error as for Notify.
    dbus::Call_Result close_other = ask(dbus::method_call(notif, notif_path, notif, "CloseNotification",
                                                          {Value(std::uint32_t(99))}));
    EXPECT_EQ(close_other.reply.error_name, "org.tanvo.Shell1.Error.NotAllowed");
    // The id 5 was never given out here, as ids start at 7, but the test's callback accepts
    // everything except 99.
    dbus::Call_Result close_mine =
        ask(dbus::method_call(notif, notif_path, notif, "CloseNotification", {Value(std::uint32_t(5))}));
    EXPECT_EQ(close_mine.error, dbus::Error::None);
}

TEST_F(WlBus, ABurstIsAnsweredInOneTurnOfTheLoop) {
    ASSERT_EQ(serve_notifications(), 0);
    auto c = client();
    constexpr int burst = 20;
    // Raised on the reader thread and read on this one, hence atomic.
    std::atomic<int> answered = 0;
    // The calls are all written before the program's loop runs at all.
    for (int i = 0; i < burst; ++i) {
        dbus::Message m = notify_call({.summary = "burst " + std::to_string(i)});
        // Sent without waiting, so all twenty can be under way before the program has handled the
        // first.
        ASSERT_TRUE(dbus::call_async(
            *c, m, [](dbus::Connection&, const dbus::Message*, dbus::Error e, void* n) {
                if (e == dbus::Error::None) ++*static_cast<std::atomic<int>*>(n);
            },
            &answered));
    }
    std::atomic<bool> stop = false;
    // Fetches the answers. From here until the join only this thread touches the client
    // connection.
    std::thread reader([&] {
        // stop ends the loop even if some answers never come, so that the join below cannot hang.
        while (!stop && answered < burst) {
            pollfd p{c->fd, POLLIN, 0};
            ::poll(&p, 1, 20);
            (void)dbus::dispatch(*c);
        }
    });
    // Turns as the panel's loop makes them, each waiting up to a second for the bus.
    auto start = std::chrono::steady_clock::now();
    while (seen.calls.size() < burst && std::chrono::steady_clock::now() - start < 5s) turn(1000);
    // Taken before waiting for the answers: it measures how long the program's side needed to see
    // all the calls.
    auto took = std::chrono::steady_clock::now() - start;
    // Not an ASSERT: returning early would destroy a thread that has not been joined, which ends
    // the process.
    EXPECT_TRUE(testkit::wait_for([&] { return answered == burst; }, 5s));
    stop = true;
    reader.join();
    EXPECT_EQ(seen.calls.size(), std::size_t(burst));
    // Each turn may sleep for up to 1000 ms. If calls already read were left waiting behind a
    // poll, a single such sleep would exceed the limit.
    EXPECT_LT(took, 500ms);
}

TEST_F(WlBus, SignalsReachListenersAndALostNameIsNoticed) {
    ASSERT_EQ(serve_notifications(), 0);
    auto c = client();
    // Without this rule the bus would not pass the program's broadcast signals on to the client.
    dbus::Message match = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "AddMatch", {Value(std::string("type='signal',interface='" +
                                                                           std::string(notif) + "'"))});
    ASSERT_EQ(dbus::call(*c, match, 5000).error, dbus::Error::None);
    std::vector<std::string> got;
    // Writes a signal as its member followed by its numbers and strings. It captures nothing and
    // gets the list through the user pointer, as the handler is a plain function.
    auto record = [](dbus::Connection&, const dbus::Message& s, void* out) {
        std::string line = s.member;
        for (const Value& v : s.body) {
            if (auto* u = std::get_if<std::uint32_t>(&v)) line += " " + std::to_string(*u);
            if (auto* t = std::get_if<std::string>(&v)) line += " " + *t;
        }
        static_cast<std::vector<std::string>*>(out)->push_back(line);
    };
    // The empty member subscribes to all signals of the interface, so one handler records both
    // kinds in the order they come.
    dbus::on_signal(*c, notif, "", record, &got);
    wl::tq_dbus_notification_closed(4, 2);
    wl::tq_dbus_action_invoked(5, "default");
    wl::tq_dbus_dispatch();
    // The client's connection has no loop of its own, so the condition itself waits for bytes and
    // dispatches them.
    ASSERT_TRUE(testkit::wait_for([&] {
        pollfd p{c->fd, POLLIN, 0};
        ::poll(&p, 1, 20);
        (void)dbus::dispatch(*c);
        return got.size() >= 2;
    }));
    EXPECT_EQ(got, (std::vector<std::string>{"NotificationClosed 4 2", "ActionInvoked 5 default"}));

    // A rival that replaces the owner: the program learns that it serves no more.
    dbus::Message take = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "RequestName", {Value(std::string(notif)), Value(std::uint32_t(2 | 4))});
    dbus::Call_Result r = dbus::call(*c, take, 5000);
    ASSERT_EQ(r.reply.body.at(0), Value(std::uint32_t(1)));
    // The loss reaches the program as a message from the bus, so its loop has to turn before the
    // answer changes.
    EXPECT_TRUE(testkit::wait_for([&] {
        turn(20);
        return !wl::tq_dbus_notif_owned();
    }));
}

TEST_F(WlBus, AnOwnerThatCannotBeReplacedKeepsTheName) {
    auto rival = client();
    // Taken without the flag that allows replacement, so the program's later request cannot push
    // the rival out.
    dbus::Message take = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "RequestName", {Value(std::string(notif)), Value(std::uint32_t(4))});
    ASSERT_EQ(dbus::call(*rival, take, 5000).reply.body.at(0), Value(std::uint32_t(1)));
    // A name held by someone else is told apart from a missing bus, which gives −1 in the next
    // test.
    EXPECT_EQ(serve_notifications(), -3);
    EXPECT_FALSE(wl::tq_dbus_notif_owned());
}

TEST_F(WlBus, NoSessionBusIsMinusOne) {
    // Overrides the address set in SetUp before anything has connected, so both init functions
    // fail on their first attempt.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    EXPECT_EQ(serve_notifications(), -1);
    EXPECT_EQ(wl::tq_dbus_fm1_init(), -1);
    wl::tq_dbus_notification_closed(1, 2);  // nothing to send on: no harm
    wl::tq_dbus_dispatch();
}

// Needs no bus: fm1_command only turns addresses into a command line, so this is a plain TEST
// without the fixture.
TEST(WlBusFileManager, OneFileManagerForTheLocalFilesOfACall) {
    struct Case {
        std::vector<std::string> uris;
        bool select;
        std::vector<std::string> argv;
    } cases[] = {
        {{"file:///srv/My%20Files/a.txt"}, true, {"tanvo-files", "--select", "/srv/My Files/a.txt"}},
        {{"file:///home/u", "file:///tmp"}, false, {"tanvo-files", "/home/u", "/tmp"}},
        {{"file://localhost/etc/hosts"}, true, {"tanvo-files", "--select", "/etc/hosts"}},
        {{"sftp://host/etc/hosts", "file://elsewhere/etc/hosts", "file:///a%00b"}, true, {}},
        {{"sftp://host/x", "file:///x"}, false, {"tanvo-files", "/x"}},
        {{}, false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(wl::fm1_command(c.uris, c.select), c.argv) << c.uris.size();
}

TEST_F(WlBus, FileManagerStartsOneProcessAndEveryCallerIsAnswered) {
    testkit::Temp_Dir bin;
    fs::path log = bin.path / "argv.log";
    {
        std::ofstream shim(bin.path / "tanvo-files");
        shim << "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" << log.string() << "'\necho >> '"
             << log.string() << "'\n";
    }
    fs::permissions(bin.path / "tanvo-files", fs::perms::owner_all);
    // Put in front, so that the shim is found before any installed program of the same name.
    std::string path = bin.path.string() + ":" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(wl::tq_dbus_fm1_init(), 0);
    auto c = client();
    // The second argument of these methods is the startup id, sent empty here.
    auto show = [&](const char* member, std::vector<std::string_view> uris) {
        dbus::Message m = dbus::method_call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                            "org.freedesktop.FileManager1", member,
                                            {dbus::string_array(uris), Value(std::string(""))});
        return while_serving([&] { return dbus::call(*c, m, 5000); });
    };
    EXPECT_EQ(show("ShowItems", {"file:///srv/My%20Files/a.txt", "file:///etc/hosts"}).error, dbus::Error::None);
    EXPECT_EQ(show("ShowItems", {"sftp://host/etc/hosts"}).error, dbus::Error::None);  // starts nothing
    // More addresses than one call may carry; the refusal must start nothing, which the comparison
    // of the log below also covers.
    std::vector<std::string_view> many(17, "file:///tmp");
    dbus::Call_Result refused = show("ShowFolders", many);
    EXPECT_EQ(refused.reply.error_name, "org.tanvo.Shell1.Error.LimitExceeded");
    EXPECT_EQ(show("ShowFolders", {"file:///home", "file:///tmp"}).error, dbus::Error::None);
    // Reads the log anew each time. A file that does not exist yet gives no lines, which the wait
    // below simply takes as not finished.
    auto lines = [&] {
        std::ifstream in(log);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    // The started processes write the log in their own time, so an answered call does not mean
    // that its line is there.
    ASSERT_TRUE(testkit::wait_for([&] { return lines().size() >= 2; }));
    std::vector<std::string> got = lines();
    // Sorted, "--select" comes first because "-" is before "/" in ASCII.
    std::sort(got.begin(), got.end());  // the two starts run on their own
    EXPECT_EQ(got, (std::vector<std::string>{"--select|/srv/My Files/a.txt|--select|/etc/hosts|", "/home|/tmp|"}));
    // A second program queues behind the owner.
    auto second = client();
    // With flags 0 the request neither replaces the owner nor declines to queue, so the bus
    // answers 2, waiting in line.
    dbus::Message ask = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "RequestName",
                                          {Value(std::string("org.freedesktop.FileManager1")), Value(std::uint32_t(0))});
    EXPECT_EQ(dbus::call(*second, ask, 5000).reply.body.at(0), Value(std::uint32_t(2)));
}

}  // namespace
