// The notification server over the bus: the standard interface for programs, the
// daemon's own for the shell, the history file, the limits a program's calls meet.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <optional>

#include "apps/tanvo-shelld/tests/harness.hpp"
#include "sys/prefix/prefix.hpp"

using namespace shelldtest;
namespace fs = std::filesystem;

namespace {

// Drives the notification server through real bus calls and checks what programs and the shell get
// back. `notify` and `notify_id` post as a program would, and `own_call` acts as the shell does.
// The effects are read with `list` and property reads, with `Signals` where the signals alone
// matter, or with a `Monitor` where the order of signals and replies on the bus matters. A monitor
// or subscription has to exist before the action it is meant to observe. The tests on the history
// file also stop and restart the daemon and read the file directly.
constexpr const char* fdo = "org.freedesktop.Notifications";
constexpr const char* fdo_path = "/org/freedesktop/Notifications";
constexpr const char* own = "org.tanvo.Shell1.Notifications";

// The arguments of one `Notify` call, with defaults that make a plain valid notification. Tests
// name just the fields they care about; C++ demands that such named fields appear in the order
// declared here, so moving a field can break callers.
struct Note {
    std::string app = "test", icon, summary = "summary", body;
    std::uint32_t replaces = 0;
    std::vector<std::string> actions;
    // Left unset, no urgency hint is sent at all, which differs from sending 0.
    std::optional<std::uint8_t> urgency;
    bool transient = false, resident = false;
    std::string image_path;
    // In the notification standard -1 leaves the lifetime to the server and 0 means that it never
    // expires; positive values are milliseconds.
    std::int32_t timeout = -1;
};

// Builds the call by hand because the actions and hints vary in number. It returns the reply
// whether the call succeeded or not, so that tests of refusals can look at the error; `notify_id`
// is the variant for calls that have to succeed.
Reply notify(const Bus& bus, const Note& n) {
    Reply reply;
    sd_bus_message* m = nullptr;
    sd_bus_message_new_method_call(bus.bus, &m, fdo, fdo_path, fdo, "Notify");
    sd_bus_message_append(m, "susss", n.app.c_str(), n.replaces, n.icon.c_str(), n.summary.c_str(), n.body.c_str());
    // The array is opened and closed even when there are no actions, since the method's signature
    // requires one. The same goes for the hints below.
    sd_bus_message_open_container(m, 'a', "s");
    for (const std::string& a : n.actions) sd_bus_message_append(m, "s", a.c_str());
    sd_bus_message_close_container(m);
    sd_bus_message_open_container(m, 'a', "{sv}");
    if (n.urgency) sd_bus_message_append(m, "{sv}", "urgency", "y", *n.urgency);
    if (n.transient) sd_bus_message_append(m, "{sv}", "transient", "b", 1);
    if (n.resident) sd_bus_message_append(m, "{sv}", "resident", "b", 1);
    if (!n.image_path.empty()) sd_bus_message_append(m, "{sv}", "image-path", "s", n.image_path.c_str());
    // Hints of other types and keys are passed over.
    sd_bus_message_append(m, "{sv}", "sound-name", "s", "message-new-instant");
    // `category` is text in the standard and is sent as a number here, so calls made through this
    // helper also check that a hint of the wrong type doesn't make `Notify` fail.
    sd_bus_message_append(m, "{sv}", "category", "u", 7u);
    sd_bus_message_close_container(m);
    sd_bus_message_append(m, "i", n.timeout);
    sd_bus_call(bus.bus, m, 20'000'000, &reply.error, &reply.m);
    sd_bus_message_unref(m);
    return reply;
}

// Records a failure and returns 0 when the call is refused or the reply holds no id. The test
// continues after that, so a later check may fail as a consequence.
std::uint32_t notify_id(const Bus& bus, const Note& n) {
    Reply r = notify(bus, n);
    std::uint32_t id = 0;
    if (!r.ok() || sd_bus_message_read(r.m, "u", &id) < 0) ADD_FAILURE() << "Notify: " << r.error_message();
    return id;
}

// Keeps the order of the list, which the tests below expect to be newest first.
std::vector<std::uint32_t> ids(const std::vector<Listed>& l) {
    std::vector<std::uint32_t> out;
    for (const Listed& n : l) out.push_back(n.id);
    return out;
}

// The arguments given choose the form of the call: a key means id, key and token; a non-empty
// signature without a key means the id alone; an empty signature sends nothing and ignores `id`.
// Callers that pass a key also pass a token, with "" for none.
Reply own_call(const Bus& bus, const char* member, const char* types, std::uint32_t id, const char* key = nullptr,
               const char* token = nullptr) {
    if (key) return call(bus.bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", own, member, types, id, key, token);
    if (types[0]) return call(bus.bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", own, member, types, id);
    return call(bus.bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", own, member, "");
}

// Monitored messages carry their arguments as typed text, such as "uint32 5". `Signals` gives
// plain "5" instead, so this helper belongs with `find` and `find_return`.
std::string u32(std::uint32_t v) {
    return "uint32 " + std::to_string(v);
}

// The index of the first message that matches, -1 when none does.
int find(const std::vector<Monitored>& ms, const std::string& member, const std::vector<std::string>& args = {}) {
    // Empty `args` match any message of that name; otherwise the whole argument list has to be
    // equal. Since the index follows the order of the transcript, comparing two results tells
    // which message came first.
    for (std::size_t i = 0; i < ms.size(); ++i)
        if (ms[i].member == member && (args.empty() || ms[i].args == args)) return static_cast<int>(i);
    return -1;
}

// The index of the answer to `client` that carries `first_arg`.
int find_return(const std::vector<Monitored>& ms, const std::string& client, const std::string& first_arg) {
    // A reply has no member name to search for, so it is recognised by its kind, by the client it
    // goes to and by its first argument, which for `Notify` is the new id.
    for (std::size_t i = 0; i < ms.size(); ++i)
        if (ms[i].kind == "method return" && ms[i].destination == client && !ms[i].args.empty() &&
            ms[i].args[0] == first_arg)
            return static_cast<int>(i);
    return -1;
}

struct Server : Daemon_Test {
    // Fetches the transcript again on each attempt until `done` accepts it. The lambda assigns to
    // `ms`, so the caller gets the very messages that `done` last saw. On a timeout the failure is
    // recorded and the messages seen so far are returned.
    std::vector<Monitored> wait_monitor(Monitor& mon, const std::function<bool(const std::vector<Monitored>&)>& done) {
        std::vector<Monitored> ms;
        EXPECT_TRUE(testkit::wait_for([&] { return done(ms = mon.messages()); })) << "the monitor saw too little";
        return ms;
    }
};

}  // namespace

TEST_F(Server, ReplacingKeepsIdAndPlaceAndStopsTheOldTimer) {
    // Started before the first notification, because the count of `Added` signals at the end has
    // to cover them all.
    auto mon = start_monitor(world->session.address, world->dir.path);
    ASSERT_TRUE(mon);
    std::uint32_t first = notify_id(*bus, {.summary = "first", .timeout = 1500});
    std::uint32_t second = notify_id(*bus, {.summary = "second"});
    // Replaces the notification that had a 1500 ms timer with one that never expires. If the old
    // timer lived on, it would close this one under the same id.
    std::uint32_t replaced = notify_id(*bus, {.summary = "first again", .replaces = first, .timeout = 0});
    EXPECT_EQ(replaced, first);
    auto listed = list(*bus);
    // The newest comes first, and `first` stays behind `second` although it was changed later: a
    // replacement keeps its place.
    EXPECT_EQ(ids(listed), (std::vector<std::uint32_t>{second, first}));
    EXPECT_EQ(listed.at(1).summary, "first again");
    EXPECT_EQ(get_u32(bus->bus, own, "Count"), 2u);

    // The old timer would have fired before this one's.
    std::uint32_t third = notify_id(*bus, {.summary = "third", .timeout = 2500});
    // `third` starts its 2500 ms after the 1500 ms timer was started, so once its closing with
    // reason 1, expiry, is seen, the old timer would have had its turn. That makes the absence
    // checked next meaningful without a fixed sleep.
    auto ms = wait_monitor(*mon, [&](auto& ms) { return find(ms, "NotificationClosed", {u32(third), u32(1)}) >= 0; });
    EXPECT_EQ(find(ms, "NotificationClosed", {u32(first), u32(1)}), -1);
    EXPECT_EQ(ids(list(*bus)), (std::vector<std::uint32_t>{second, first}));
    // The shell learns of the new content through `Updated`, which has to carry the new summary
    // among its arguments.
    int updated = find(ms, "Updated");
    ASSERT_GE(updated, 0);
    EXPECT_NE(std::find(ms[updated].args.begin(), ms[updated].args.end(), "string \"first again\""),
              ms[updated].args.end());
    int adds = 0;
    for (auto& m : ms) adds += m.member == "Added";
    EXPECT_EQ(adds, 3) << "a replacement is not an addition";
}

// An id that was dismissed is not brought back. `Notify` still succeeds but gives a new, higher
// id, so a program has to go by the returned id rather than the one it asked to replace.
TEST_F(Server, ReplacingAGoneIdMakesANewOne) {
    std::uint32_t id = notify_id(*bus, {});
    ASSERT_TRUE(own_call(*bus, "Dismiss", "u", id).ok());
    std::uint32_t again = notify_id(*bus, {.replaces = id});
    EXPECT_NE(again, id);
    EXPECT_GT(again, id);
    EXPECT_EQ(ids(list(*bus)), (std::vector<std::uint32_t>{again}));
}

TEST_F(Server, HistoryMaxClosesTheOldestBeforeNotifyAnswers) {
    // The daemon is already running here, so the limit has to be picked up without a restart.
    world->write_config("notifications.conf", "history_max = 3\n");
    std::vector<std::uint32_t> posted;
    for (int i = 0; i < 3; ++i) posted.push_back(notify_id(*bus, {.summary = "n" + std::to_string(i)}));
    // Started after the first three posts, so that the transcript is about the fourth and what it
    // pushes out.
    auto mon = start_monitor(world->session.address, world->dir.path);
    ASSERT_TRUE(mon);
    std::uint32_t fourth = notify_id(*bus, {.summary = "n3"});
    // Waits for the answer to `Notify`, which is expected to come last; by then both signals about
    // the oldest notification have to be in the transcript.
    auto ms = wait_monitor(*mon, [&](auto& ms) { return find_return(ms, bus->unique_name(), u32(fourth)) >= 0; });
    int closed = find(ms, "NotificationClosed", {u32(posted[0]), u32(4)});
    int removed = find(ms, "Removed", {u32(posted[0]), u32(4)});
    int answer = find_return(ms, bus->unique_name(), u32(fourth));
    ASSERT_GE(closed, 0);
    ASSERT_GE(removed, 0);
    // Programs hear of the closing first, then the shell of the removal, and the sender gets its
    // answer after both. Anyone who has the answer can therefore rely on the list being within the
    // limit already.
    EXPECT_LT(closed, removed);
    EXPECT_LT(removed, answer);
    EXPECT_EQ(ids(list(*bus)), (std::vector<std::uint32_t>{fourth, posted[2], posted[1]}));

    // A changed setting applies from the next notification on; 0 trims nothing.
    world->write_config("notifications.conf", "history_max = 0\n");
    // Three are left from before, so four more make 7, well over the earlier limit of 3.
    for (int i = 0; i < 4; ++i) notify_id(*bus, {});
    EXPECT_EQ(get_u32(bus->bus, own, "Count"), 7u);
}

TEST_F(Server, InvokingAnActionSendsTheTokenThenTheActionThenCloses) {
    // Two notifications, so that one action can be invoked with an activation token and the other
    // without.
    std::uint32_t id = notify_id(*bus, {.actions = {"default", "Open", "later", "Remind me later"}});
    std::uint32_t plain = notify_id(*bus, {.actions = {"default", "Open"}});
    auto mon = start_monitor(world->session.address, world->dir.path);
    ASSERT_TRUE(mon);
    ASSERT_TRUE(own_call(*bus, "InvokeAction", "uss", id, "later", "token-1").ok());
    ASSERT_TRUE(own_call(*bus, "InvokeAction", "uss", plain, "default", "").ok());
    // The removal of `plain` is the last signal expected, so everything about `id` comes before it
    // in the transcript.
    auto ms = wait_monitor(*mon, [&](auto& ms) { return find(ms, "Removed", {u32(plain), u32(2)}) >= 0; });
    int token = find(ms, "ActivationToken", {u32(id), "string \"token-1\""});
    int action = find(ms, "ActionInvoked", {u32(id), "string \"later\""});
    int closed = find(ms, "NotificationClosed", {u32(id), u32(2)});
    // `find` gives -1 for a missing message. As the token's index is at least 0, a missing action
    // or closing would also fail the comparisons that follow.
    ASSERT_GE(token, 0);
    EXPECT_LT(token, action);
    EXPECT_LT(action, closed);
    EXPECT_EQ(ms[action].path, fdo_path);
    EXPECT_GE(find(ms, "ActionInvoked", {u32(plain), "string \"default\""}), 0);
    EXPECT_EQ(find(ms, "ActivationToken", {u32(plain), "string \"\""}), -1) << "no token, no ActivationToken";
    EXPECT_TRUE(list(*bus).empty());
}

TEST_F(Server, ResidentNotificationsStayAfterTheirActions) {
    std::uint32_t id = notify_id(*bus, {.actions = {"pause", "Pause"}, .resident = true});
    Signals sig(*bus, "type='signal',interface='org.freedesktop.Notifications'");
    // The second call shows that the first left the notification in place; otherwise it would be
    // refused because the id no longer exists.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(own_call(*bus, "InvokeAction", "uss", id, "pause", "").ok());
    EXPECT_TRUE(sig.wait([](auto& s) {
        return std::count_if(s.begin(), s.end(), [](auto& x) { return x.member == "ActionInvoked"; }) == 2;
    }));
    EXPECT_EQ(sig.count("NotificationClosed"), 0u);
    auto listed = list(*bus);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].resident);
}

TEST_F(Server, ActionsAreTheKeysAtEvenPlacesThatHaveALabel) {
    // The list is read in pairs of key and label. "default" at place 0 has the label "Open";
    // "lonely" at place 2 has none, so it is not an action. "Open" is a label and can't be invoked
    // either.
    std::uint32_t id = notify_id(*bus, {.actions = {"default", "Open", "lonely"}});
    struct Case {
        std::uint32_t id;
        const char* key;
        const char* error;
        std::string message;
    } cases[] = {
        {id, "Open", "org.tanvo.Shell1.Error.NoSuchAction",
         "Notification " + std::to_string(id) + " has no action \"Open\""},
        {id, "lonely", "org.tanvo.Shell1.Error.NoSuchAction",
         "Notification " + std::to_string(id) + " has no action \"lonely\""},
        {id + 100, "default", "org.tanvo.Shell1.Error.NoSuchNotification",
         "No notification " + std::to_string(id + 100)},
    };
    // An unknown id and an unknown action have separate errors, and the message names the id or
    // the key at fault. None of these calls may close the notification, as the list at the end
    // confirms.
    for (const Case& c : cases) {
        Reply r = own_call(*bus, "InvokeAction", "uss", c.id, c.key, "");
        EXPECT_EQ(r.error_name(), c.error) << c.key;
        EXPECT_EQ(r.error_message(), c.message);
    }
    Reply gone = own_call(*bus, "Dismiss", "u", id + 100);
    EXPECT_EQ(gone.error_name(), "org.tanvo.Shell1.Error.NoSuchNotification");
    EXPECT_EQ(ids(list(*bus)), (std::vector<std::uint32_t>{id}));
}

TEST_F(Server, OnlyTheSenderClosesOrReplacesItsNotification) {
    // A second connection gets its own unique bus name, so to the daemon it is another program.
    Bus other(world->session.address);
    std::uint32_t id = notify_id(*bus, {.summary = "mine"});
    Signals sig(*bus, "type='signal',interface='org.freedesktop.Notifications'");

    Reply close = call(other.bus, fdo, fdo_path, fdo, "CloseNotification", "u", id);
    EXPECT_EQ(close.error_name(), "org.tanvo.Shell1.Error.NotAllowed");
    Reply replace = notify(other, {.summary = "theirs", .replaces = id});
    EXPECT_EQ(replace.error_name(), "org.tanvo.Shell1.Error.NotAllowed");
    auto listed = list(*bus);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].summary, "mine");

    // An unknown id closes nothing and still succeeds; the sender closes its own.
    EXPECT_TRUE(call(other.bus, fdo, fdo_path, fdo, "CloseNotification", "u", id + 50).ok());
    EXPECT_TRUE(call(bus->bus, fdo, fdo_path, fdo, "CloseNotification", "u", id).ok());
    // Waits for the first signal and then listens a little longer. Exactly one signal overall
    // shows that the refused calls and the close with an unknown id announced nothing.
    EXPECT_TRUE(sig.wait([&](auto& s) { return !s.empty(); }));
    sig.pump(200);
    ASSERT_EQ(sig.seen.size(), 1u);
    EXPECT_EQ(sig.seen[0].member, "NotificationClosed");
    // Reason 3 marks a closing asked for through `CloseNotification`, as against 1 for expiry and
    // 2 for dismissal.
    EXPECT_EQ(sig.seen[0].args, (std::vector<std::string>{std::to_string(id), "3"}));
}

TEST_F(Server, DismissAllClosesNewestFirst) {
    std::vector<std::uint32_t> posted;
    for (int i = 0; i < 3; ++i) posted.push_back(notify_id(*bus, {}));
    Signals sig(*bus, "type='signal',interface='org.tanvo.Shell1.Notifications',member='Removed'");
    ASSERT_TRUE(own_call(*bus, "DismissAll", "", 0).ok());
    ASSERT_TRUE(sig.wait([](auto& s) { return s.size() == 3; }));
    // With three posted, the first signal must be about `posted[2]` and the last about
    // `posted[0]`, each with reason 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sig.seen[i].args, (std::vector<std::string>{std::to_string(posted[2 - i]), "2"}));
    EXPECT_EQ(get_u32(bus->bus, own, "Count"), 0u);
}

TEST_F(Server, DoNotDisturbAnnouncesOnlyChanges) {
    Signals sig(*bus, "type='signal',interface='org.freedesktop.DBus.Properties',path='/org/tanvo/Shell1'");
    std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + world->session.address};
    // Sets the property from a separate process with busctl, which has to be told the test bus's
    // address through the environment.
    auto set = [&](const char* value) {
        auto r = testkit::run({"busctl", "--user", "set-property", "org.tanvo.Shell1", "/org/tanvo/Shell1", own,
                               "DoNotDisturb", "b", value},
                              env);
        EXPECT_EQ(r.status, 0) << r.output;
    };
    set("true");
    set("true");
    EXPECT_TRUE(get_bool(bus->bus, own, "DoNotDisturb"));
    set("false");
    // Three sets make two changes, since the second "true" alters nothing. The extra listening
    // time after two signals have arrived would reveal a third.
    EXPECT_TRUE(sig.wait([](auto& s) { return s.size() >= 2; }));
    sig.pump(300);
    ASSERT_EQ(sig.seen.size(), 2u);
    for (auto& s : sig.seen) EXPECT_EQ(s.args, (std::vector<std::string>{own, "DoNotDisturb"}));
}

TEST_F(Server, StandardClientsAreServed) {
    std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + world->session.address};
    auto sent = testkit::run(
        {"notify-send", "-p", "-a", "Mail", "-u", "critical", "-h", "string:desktop-entry:org.example.Mail", "-h",
         "string:category:email.arrived", "New mail", "From: someone"},
        env);
    ASSERT_EQ(sent.status, 0) << sent.output;
    auto listed = list(*bus);
    ASSERT_EQ(listed.size(), 1u);
    // With `-p` notify-send prints the id it was given and a newline, which must be the id the
    // daemon lists.
    EXPECT_EQ(std::to_string(listed[0].id) + "\n", sent.output);
    EXPECT_EQ(listed[0].app, "Mail");
    EXPECT_EQ(listed[0].summary, "New mail");
    EXPECT_EQ(listed[0].body, "From: someone");
    EXPECT_EQ(listed[0].urgency, 2);
    EXPECT_EQ(listed[0].desktop_entry, "org.example.Mail");
    EXPECT_EQ(listed[0].category, "email.arrived");
    // The time is in microseconds since 1970, so it is divided by a million to compare with the
    // clock; a minute's difference is allowed.
    EXPECT_NEAR(static_cast<double>(listed[0].time_us) / 1e6, static_cast<double>(std::time(nullptr)), 60);

    auto info = testkit::run({"gdbus", "call", "--session", "--dest", fdo, "--object-path", fdo_path, "--method",
                              "org.freedesktop.Notifications.GetServerInformation"},
                             env);
    // The version comes from the same function at run time rather than being written out, so a new
    // release doesn't break this check.
    EXPECT_EQ(info.output, std::string("('Tanvo', 'Tanvo OS', '") + prefix::version() + "', '1.3')\n");
    auto caps = testkit::run({"gdbus", "call", "--session", "--dest", fdo, "--object-path", fdo_path, "--method",
                              "org.freedesktop.Notifications.GetCapabilities"},
                             env);
    EXPECT_EQ(caps.output, "(['actions', 'body', 'icon-static', 'persistence'],)\n");
}

TEST_F(Server, OverLimitCallsAreRefused) {
    // One more than the 32 strings that are accepted further down.
    std::vector<std::string> many_actions(33, "a");
    struct Case {
        Note note;
        const char* what;
    } cases[] = {
        {{.summary = std::string(1025, 's')}, "summary"},
        {{.icon = std::string(4097, 'i')}, "icon"},
        {{.actions = many_actions}, "33 action strings"},
        {{.actions = {std::string(1025, 'k'), "Label"}}, "action key"},
        {{.image_path = std::string(4097, 'p')}, "image path"},
    };
    // Each case breaks one limit with the other fields left valid, so the refusal can be put down
    // to the field named in `what`. Refused calls must leave nothing in the list.
    for (const Case& c : cases) {
        Reply r = notify(*bus, c.note);
        EXPECT_EQ(r.error_name(), "org.tanvo.Shell1.Error.LimitExceeded") << c.what;
    }
    EXPECT_TRUE(list(*bus).empty());
    // The same kinds of field exactly at their limits must be accepted: 1024 for the summary,
    // 16384 for the body and 32 action strings.
    EXPECT_TRUE(notify(*bus, {.summary = std::string(1024, 's'),
                              .body = std::string(16384, 'b'),
                              .actions = std::vector<std::string>(32, "a")})
                    .ok());
    // A body of one 60,000-letter word is no refusal: it is kept cut, with an ellipsis.
    EXPECT_TRUE(notify(*bus, {.summary = "Long", .body = std::string(60000, 'w')}).ok());
    const auto listed = list(*bus);
    ASSERT_EQ(listed.size(), 2u);
    // The ellipsis takes 3 bytes in UTF-8, so 16381 letters and the ellipsis make exactly the
    // 16384 bytes a body may have.
    EXPECT_EQ(listed[0].body, std::string(16381, 'w') + "\u2026");
}

TEST_F(Server, EachSenderHasARate) {
    Bus quiet(world->session.address);
    // Turns off trimming, so that the many notifications posted below don't also cause older ones
    // to be closed.
    world->write_config("notifications.conf", "history_max = 0\n");
    auto started = std::chrono::steady_clock::now();
    int accepted = 0;
    std::string refusal;
    // Stops at the first refusal. In under 10 seconds at most about 100 + 20 * 10 = 300 calls can
    // be accepted, so 400 attempts are enough to meet the limit; a slower run skips the checks.
    for (int i = 0; i < 400 && refusal.empty(); ++i) {
        Reply r = notify(*bus, {.replaces = 0, .transient = true});
        if (r.ok())
            ++accepted;
        else
            refusal = r.error_name() + ": " + r.error_message();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A burst of 100, then 20 a second.
    if (seconds < 10) {
        EXPECT_EQ(refusal,
                  "org.tanvo.Shell1.Error.LimitExceeded: " + bus->unique_name() + " sends notifications too fast");
        EXPECT_GE(accepted, 100);
        // The upper bound grows with the time taken: after half a second it is 100 + 10 + 1 = 111.
        // The extra one allows for rounding down.
        EXPECT_LE(accepted, 100 + static_cast<int>(20 * seconds) + 1);
    }
    EXPECT_TRUE(notify(quiet, {}).ok()) << "another program's budget is its own";
}

// ---- the history file -------------------------------------------------------------

TEST_F(Server, HistorySurvivesARestart) {
    // A tab, a line break and a backslash are awkward characters for a text file. They have to
    // come back unchanged after the restart.
    const std::string summary = "tab\there, line\nbreak, back\\slash";
    // The first key is split into two literals because a hex escape takes in as many hex digits as
    // follow: written as one, the `a` of "all" would become part of the escape.
    const std::vector<std::string> actions = {
        "reply\x1f"
        "all",
        "Reply to all", "later", "La\\ter"};
    // An urgency of 9 is above the standard's highest value, 2, and is expected to be listed as 2.
    std::uint32_t kept = notify_id(*bus, {.summary = summary, .actions = actions, .urgency = 9, .resident = true});
    notify_id(*bus, {.summary = "transient", .transient = true});
    ASSERT_TRUE(call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Properties", "Set", "ssv",
                     own, "DoNotDisturb", "b", 1)
                    .ok());
    auto before = list(*bus);
    // The transient one is newer and so stands first. It is in the live list like any other and
    // differs only in what is saved.
    ASSERT_EQ(before.size(), 2u);
    EXPECT_TRUE(before[0].transient);
    EXPECT_EQ(before[1].urgency, 2);

    // The file is read after a clean stop, by which time the daemon has written what it held.
    ASSERT_EQ(daemon->stop(), 0) << daemon->log_text();
    std::ifstream in(world->history_path());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("transient"), std::string::npos) << "a transient notification is never saved";

    daemon = world->start();
    ASSERT_TRUE(daemon);
    // One of the two was transient, so one is loaded.
    EXPECT_NE(daemon->log_text().find("loaded 1 notifications from the history"), std::string::npos);
    auto after = list(*bus);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, kept);
    EXPECT_EQ(after[0].summary, summary);
    EXPECT_EQ(after[0].actions, actions);
    // The time of the original posting is kept, not the time of loading.
    EXPECT_EQ(after[0].time_us, before[1].time_us);
    EXPECT_TRUE(after[0].resident);
    EXPECT_TRUE(get_bool(bus->bus, own, "DoNotDisturb"));
    EXPECT_GT(notify_id(*bus, {}), kept) << "ids go on after the saved ones";
    // The program that sent it may still replace it after the restart; another may not.
    Bus other(world->session.address);
    // `bus` has stayed connected since before the restart, so it is still the same program on the
    // bus, whereas `other` has only just joined.
    EXPECT_EQ(notify(other, {.replaces = kept}).error_name(), "org.tanvo.Shell1.Error.NotAllowed");
    EXPECT_EQ(notify_id(*bus, {.summary = "updated", .replaces = kept}), kept);
}

TEST_F(Server, ABurstIsWrittenOnceAndAStopWritesAtOnce) {
    fs::path folder = world->history_path().parent_path();
    // inotify can watch only a folder that exists, and the daemon may not have made it yet.
    fs::create_directories(folder);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Watches for files renamed into the folder, so a history file moved into place counts as one
    // write, however many steps it took to fill it.
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO), 0);
    auto renames = [&] {
        // Reading uses up the events, so the total is kept between calls; each call adds what is
        // new and returns the sum so far.
        static int seen = 0;
        alignas(inotify_event) char buf[4096];
        // The descriptor doesn't block, so the read fails once no events are left, and that ends
        // the loop.
        for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->len && std::string(e->name) == "notifications.history") ++seen;
                // Events vary in length: a fixed header is followed by `len` bytes of name, and
                // both must be skipped to reach the next one.
                p += sizeof(inotify_event) + e->len;
            }
        return seen;
    };
    for (int i = 0; i < 5; ++i) notify_id(*bus, {.summary = "burst " + std::to_string(i)});
    ASSERT_TRUE(testkit::wait_for([&] { return renames() > 0; }));
    // Another 2.5 seconds give a second write the time to show itself before the count is checked.
    usleep(2'500'000);
    EXPECT_EQ(renames(), 1) << "one write for the burst";
    struct stat st{};
    ASSERT_EQ(stat(world->history_path().c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits: only the owner may read or write
    // the history.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Stopped straight after posting, so the daemon can't put this write off as it does for a
    // burst.
    notify_id(*bus, {.summary = "written at the stop"});
    ASSERT_EQ(daemon->stop(), 0) << daemon->log_text();
    EXPECT_EQ(renames(), 2);
    std::ifstream in(world->history_path());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Both the new text and one from the burst have to be there, which shows that the second write
    // holds the whole history and not just the latest entry.
    EXPECT_NE(text.find("written at the stop"), std::string::npos);
    EXPECT_NE(text.find("burst 4"), std::string::npos);
    close(watch);
}
