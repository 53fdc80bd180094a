// Power: the warning rules and texts, then the daemon against python3-dbusmock's UPower
// and power-profiles templates and a logind of the test's own (on a thread of its own,
// so it can tell whether a call allows interactive authorisation) on the stand-in system
// bus.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "apps/tanvo-shelld/power.hpp"
#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace shelldtest;
using tanvo_shelld::battery_warning;

namespace {

constexpr const char* power = "org.tanvo.Shell1.Power";

// Each row gives the reading, the configured threshold and which warnings this discharge has
// already had. The reading is rounded before it is compared: 14.5 becomes 15 and warns at a
// threshold of 15, while 15.5 becomes 16 and doesn't. A low warning already given doesn't hold
// back the critical one.
TEST(BatteryWarning, FromPercentageThresholdAndWhatWasGiven) {
    struct Case {
        double percentage;
        long threshold;
        bool warned_low, warned_critical;
        battery_warning expected;
    } cases[] = {
        {14.5, 15, false, false, battery_warning::Low},  // rounds to 15
        {15.5, 15, false, false, battery_warning::None},
        {15, 15, true, false, battery_warning::None},  // once a discharge
        {4, 15, false, false, battery_warning::Critical},
        {4, 15, true, false, battery_warning::Critical},
        {4, 15, true, true, battery_warning::None},
        {5.4, 15, true, false, battery_warning::Critical},
        {50, 80, false, false, battery_warning::Low},  // never above 50
        {51, 80, false, false, battery_warning::None},
        {3, 0, false, false, battery_warning::None},  // warnings off
        {3, -1, false, false, battery_warning::None},
        {0, 15, false, false, battery_warning::None},  // not known
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the message
    // prints the inputs because the rows have no names.
    for (const Case& c : cases)
        EXPECT_EQ(tanvo_shelld::battery_warning_for(c.percentage, c.threshold, c.warned_low, c.warned_critical),
                  c.expected)
            << c.percentage << "% at " << c.threshold << " low " << c.warned_low << " critical " << c.warned_critical;
}

// Seconds are cut down to whole minutes, so 3599 gives 59 min and 59 gives 0 min. From 3600 on,
// hours are split off and the minutes padded to two digits. Zero and negative values mean no
// estimate and give an empty text.
TEST(BatteryWarning, TimeLeftTexts) {
    EXPECT_EQ(tanvo_shelld::battery_time_left_text(3599), ", about 59 min left");
    EXPECT_EQ(tanvo_shelld::battery_time_left_text(3600), ", about 1 h 00 min left");
    EXPECT_EQ(tanvo_shelld::battery_time_left_text(7199), ", about 1 h 59 min left");
    EXPECT_EQ(tanvo_shelld::battery_time_left_text(59), ", about 0 min left");
    EXPECT_EQ(tanvo_shelld::battery_time_left_text(0), "");
    EXPECT_EQ(tanvo_shelld::battery_time_left_text(-60), "");
    // The time text brings its own leading comma, so the body can put it straight after "left":
    // 600 seconds add ", about 10 min left", and 0 adds nothing before the full stop.
    EXPECT_EQ(tanvo_shelld::battery_warning_body(battery_warning::Critical, 4, 600),
              "4% left, about 10 min left. Plug in now.");
    EXPECT_EQ(tanvo_shelld::battery_warning_body(battery_warning::Low, 15, 0), "15% left.");
}

// A logind of the test's own: the four abilities, the inhibited texts and the calls it got.
struct Fake_Logind {
    // `interactive` is the flag in the message header, apart from the boolean that the power
    // methods take as an argument; that one is kept as text in `arg`.
    struct Call {
        std::string member, arg;
        bool interactive;
    };
    // An sd-bus connection must not be used from two threads at once. After the constructor has
    // started the thread, the connection belongs to that thread until the destructor has joined
    // it; tests reach it through the atomics and `taken`.
    sd_bus* bus = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    // Guards `calls`, which the logind thread appends to while the test thread may be copying it.
    std::mutex mu;
    std::vector<Call> calls;
    std::atomic<int> locks_due{0};  // Lock signals its thread is to send on the session's object
    // Set once either session lookup has been called, which tells a test that the daemon is
    // finding out which session object is its own.
    std::atomic<bool> session_asked{false};
    // Both lookups answer with this path and the Lock signals are emitted from it. It is shared so
    // that a test can forge a signal which differs from logind's in its sender alone.
    static constexpr const char* session_path = "/org/freedesktop/login1/session/_31";

    // The vtables are registered with `this` as user data, and the static callbacks get their
    // object back from it here.
    static Fake_Logind* of(void* data) { return static_cast<Fake_Logind*>(data); }
    // The handlers record before they reply, so a call whose answer has come back is already in
    // the list. The flag getter can return a negative error, hence the comparison with 0.
    void record(sd_bus_message* m, std::string arg) {
        std::lock_guard lock(mu);
        calls.push_back(
            {sd_bus_message_get_member(m), std::move(arg), sd_bus_message_get_allow_interactive_authorization(m) > 0});
    }
    // Gives three different answers, so the test can tell how each is read: "yes" for suspend,
    // "na" for hibernate and "challenge" for reboot and power off.
    static int can(sd_bus_message* m, void*, sd_bus_error*) {
        std::string_view member = sd_bus_message_get_member(m);
        const char* answer = member == "CanSuspend" ? "yes" : member == "CanHibernate" ? "na" : "challenge";
        return sd_bus_reply_method_return(m, "s", answer);
    }
    static int action(sd_bus_message* m, void* data, sd_bus_error*) {
        // sd-bus stores a "b" through an int pointer, so a bool here would be overwritten past its
        // end.
        int interactive = 0;
        sd_bus_message_read(m, "b", &interactive);
        of(data)->record(m, interactive ? "true" : "false");
        return sd_bus_reply_method_return(m, "");
    }
    static int lock_session(sd_bus_message* m, void* data, sd_bus_error*) {
        // The string read belongs to the message; passing it to `record` copies it into a
        // std::string before the message goes away.
        const char* id = "";
        sd_bus_message_read(m, "s", &id);
        of(data)->record(m, id);
        return sd_bus_reply_method_return(m, "");
    }
    // Lock has no argument, so the object path is recorded in its place; it shows which session
    // was meant.
    static int lock(sd_bus_message* m, void* data, sd_bus_error*) {
        of(data)->record(m, sd_bus_message_get_path(m));
        return sd_bus_reply_method_return(m, "");
    }
    // Serves lookup by id and by process alike, without looking at the argument. The flag goes up
    // before the reply is sent, so a waiting test may run on before the daemon has the path.
    static int session_of(sd_bus_message* m, void* data, sd_bus_error*) {
        of(data)->session_asked = true;
        return sd_bus_reply_method_return(m, "o", session_path);
    }
    // Setting the error returns a negative number, which sd-bus turns into an error reply. Nothing
    // is recorded, so a refused PowerOff doesn't show up in `calls`.
    static int refuse(sd_bus_message*, void*, sd_bus_error* error) {
        return sd_bus_error_set(error, "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                                "Interactive authentication required.");
    }
    // The 2 is the array's length, followed by six values for each entry. The order is what, who,
    // why, mode, user and process, which differs from the order the daemon hands on.
    static int inhibitors(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "a(ssssuu)", 2, "sleep", "Editor", "Saving", "delay", 1000u, 42u,
                                          "shutdown:idle", "Player", "Playing", "block", 1000u, 43u);
    }
    // One getter serves both properties and picks the text by name; the two texts differ so that a
    // mix-up between them would show.
    static int inhibited(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                         sd_bus_error*) {
        return sd_bus_message_append(reply, "s",
                                     std::string_view(property) == "BlockInhibited" ? "shutdown:idle" : "sleep");
    }
    // sd-bus keeps a pointer to the table instead of copying it, so the table has to outlive the
    // registration; being static does that.
    static constexpr sd_bus_vtable manager[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("CanSuspend", "", "s", can, 0),
        SD_BUS_METHOD("CanHibernate", "", "s", can, 0),
        SD_BUS_METHOD("CanReboot", "", "s", can, 0),
        SD_BUS_METHOD("CanPowerOff", "", "s", can, 0),
        SD_BUS_METHOD("Suspend", "b", "", action, 0),
        SD_BUS_METHOD("Hibernate", "b", "", action, 0),
        SD_BUS_METHOD("Reboot", "b", "", action, 0),
        SD_BUS_METHOD("PowerOff", "b", "", refuse, 0),
        SD_BUS_METHOD("LockSession", "s", "", lock_session, 0),
        SD_BUS_METHOD("GetSession", "s", "o", session_of, 0),
        SD_BUS_METHOD("GetSessionByPID", "u", "o", session_of, 0),
        SD_BUS_METHOD("ListInhibitors", "", "a(ssssuu)", inhibitors, 0),
        SD_BUS_PROPERTY("BlockInhibited", "s", inhibited, 0, 0),
        SD_BUS_PROPERTY("DelayInhibited", "s", inhibited, 0, 0),
        SD_BUS_VTABLE_END,
    };
    static constexpr sd_bus_vtable session[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Lock", "", "", lock, 0),
        SD_BUS_VTABLE_END,
    };

    // The order matters: the objects are added before the name is requested, so whoever sees the
    // name finds them there, and the thread starts last, when this thread has finished with the
    // connection. Tests create the fake before the daemon so that logind is present from its
    // start.
    explicit Fake_Logind(const std::string& address) {
        sd_bus_new(&bus);
        sd_bus_set_address(bus, address.c_str());
        sd_bus_set_bus_client(bus, 1);
        EXPECT_GE(sd_bus_start(bus), 0);
        EXPECT_GE(sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                           manager, this),
                  0);
        EXPECT_GE(sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1/session/auto",
                                           "org.freedesktop.login1.Session", session, this),
                  0);
        EXPECT_GE(sd_bus_request_name(bus, "org.freedesktop.login1", 0), 0);
        thread = std::thread([this] {
            while (!stop) {
                // Handles everything that is waiting before looking at the due signals; a result
                // of 0 means there is nothing more to do at the moment.
                while (sd_bus_process(bus, nullptr) > 0) {
                }
                // Signals are sent from here because the connection belongs to this thread. The
                // counter is atomic, so a request added during the loop isn't lost.
                for (; locks_due > 0; --locks_due)
                    sd_bus_emit_signal(bus, session_path, "org.freedesktop.login1.Session", "Lock", "");
                sd_bus_flush(bus);
                // The wait ends after 20 ms (the value is in microseconds) even on a quiet bus,
                // since neither `stop` nor `locks_due` wakes it.
                sd_bus_wait(bus, 20'000);
            }
        });
    }
    ~Fake_Logind() {
        // The thread has to be stopped and joined before the connection is closed, as it uses the
        // connection until its loop ends.
        stop = true;
        thread.join();
        sd_bus_flush_close_unref(bus);
    }
    // Returns a copy made under the lock, so the caller can go through it while the thread goes on
    // recording.
    std::vector<Call> taken() {
        std::lock_guard lock(mu);
        return calls;
    }
};

struct Power : Daemon_Test {
    // The test's own connection to the system bus, for driving the mocks and playing other
    // senders. The daemon's interface is reached over `bus` instead.
    std::unique_ptr<Bus> sys;
    std::optional<testkit::Process> upower, profiles;
    // The daemon is started by each test through `start_daemon`, after the mocks and the
    // environment it should find are in place.
    Power() { start_at_setup = false; }
    void SetUp() override {
        Daemon_Test::SetUp();
        // A failed ASSERT leaves just the function it stands in, so the failure of the base class
        // has to be checked here before `world` is used.
        if (HasFatalFailure()) return;
        sys = std::make_unique<Bus>(world->system.address);
    }
    // Starts a dbusmock template under `name`, with `params` as JSON. A failed start is reported
    // as a non-fatal failure and gives an empty optional, so the test goes on and fails at its
    // next wait.
    std::optional<testkit::Process> mock(const std::string& tmpl, const std::string& name,
                                         const std::string& params = "{}") {
        auto p = testkit::start_dbusmock({.address = world->system.address,
                                          .system = true,
                                          .name = name,
                                          .tmpl = tmpl,
                                          .parameters = params,
                                          .log = world->dir.path / (tmpl + ".log")});
        EXPECT_TRUE(p) << (p ? "" : p.error());
        if (!p) return std::nullopt;
        return std::move(*p);
    }
    void start_upower(bool on_battery) {
        upower = mock("upower", "org.freedesktop.UPower",
                      std::string("{\"OnBattery\": ") + (on_battery ? "true" : "false") + "}");
    }
    // The display device at `percentage`, discharging, with `tte` seconds left.
    void display(double percentage, std::int64_t tte) {
        // The values follow the signature letter by letter, which is why the zeros are written as
        // doubles for "d" and as a 64-bit integer for "x".
        Reply r = call(sys->bus, "org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.DBus.Mock",
                       "SetupDisplayDevice", "uuddddxxbsu", 2u, 2u, percentage, 0.0, 0.0, 0.0, tte, std::int64_t{0}, 1,
                       "", 1u);
        ASSERT_TRUE(r.ok()) << r.error_message();
    }
    // Changes the percentage alone; the time left stays as `display` set it, and warning texts go
    // on showing it.
    void set_percentage(double percentage) {
        Reply r = call(sys->bus, "org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.DBus.Mock",
                       "SetDeviceProperties", "oa{sv}", "/org/freedesktop/UPower/devices/DisplayDevice", 1,
                       "Percentage", "d", percentage);
        ASSERT_TRUE(r.ok()) << r.error_message();
    }
    // OnBattery sits on UPower's main object rather than on the display device, so the daemon
    // learns of it separately from the percentage.
    void set_on_battery(bool on) {
        Reply r = call(sys->bus, "org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.DBus.Properties",
                       "Set", "ssv", "org.freedesktop.UPower", "OnBattery", "b", static_cast<int>(on));
        ASSERT_TRUE(r.ok()) << r.error_message();
    }
    void start_daemon(std::vector<std::string> env = {}) {
        // Replaces the environment of an earlier start, so a test that starts the daemon twice
        // carries nothing over.
        options.env = std::move(env);
        daemon = world->start(options);
        ASSERT_TRUE(daemon);
    }
    // Picks the battery warnings out of the daemon's notification list by their app name, so other
    // notifications don't affect the counts.
    std::vector<Listed> warnings() {
        std::vector<Listed> out;
        for (Listed& l : list(*bus))
            if (l.app == "Power") out.push_back(std::move(l));
        return out;
    }
    Reply power_call(const char* member, const char* types = "", const char* arg = nullptr) {
        // Without an argument the signature is forced to be empty, whatever `types` says, so that
        // no value is read for it.
        return arg ? call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", power, member, types, arg)
                   : call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", power, member, "");
    }
};

// Going from 30 to 4 passes the low and the critical limits in one reading, and a single
// notification must come of it.
TEST_F(Power, TheBatteryIsPublishedAndOneStepToFourPercentWarnsCriticallyOnly) {
    start_upower(true);
    display(30, 5400);
    start_daemon();
    // The display device and the main object answer apart.
    ASSERT_TRUE(testkit::wait_for(
        [&] { return get_double(bus->bus, power, "Percentage") == 30 && get_bool(bus->bus, power, "OnBattery"); }));
    EXPECT_TRUE(get_bool(bus->bus, power, "BatteryPresent"));
    EXPECT_EQ(get_string(bus->bus, power, "BatteryState"), "discharging");
    EXPECT_EQ(get_string(bus->bus, power, "BatteryWarning"), "none");
    EXPECT_EQ(get_i64(bus->bus, power, "TimeToEmpty"), 5400);
    EXPECT_TRUE(warnings().empty());

    // Listens from before the change, so that the counts below cover every notification of this
    // discharge.
    Signals sig(*bus, "type='signal',interface='org.tanvo.Shell1.Notifications'");
    set_percentage(4);
    ASSERT_TRUE(testkit::wait_for([&] { return warnings().size() == 1; }));
    std::vector<Listed> w = warnings();
    EXPECT_EQ(w[0].summary, "Battery critically low");
    // The 5400 seconds given at the start are 90 minutes, and the new percentage has left them as
    // they were.
    EXPECT_EQ(w[0].body, "4% left, about 1 h 30 min left. Plug in now.");
    EXPECT_EQ(w[0].urgency, 2);
    EXPECT_TRUE(w[0].transient);
    // Further readings of this discharge warn no more.
    set_percentage(3);
    ASSERT_TRUE(testkit::wait_for([&] { return get_double(bus->bus, power, "Percentage") == 3; }));
    // That nothing more comes can be shown just by waiting a while after the 3% reading is known
    // to have arrived.
    sig.pump(300);
    EXPECT_EQ(sig.count("Added"), 1u);
    EXPECT_EQ(sig.count("Updated"), 0u);
    // Plugging in withdraws it and arms the warnings again.
    set_on_battery(false);
    EXPECT_TRUE(testkit::wait_for([&] { return warnings().empty(); }));
    // The reading is still 3%, so the return to battery power is enough to warn again, without a
    // new percentage.
    set_on_battery(true);
    EXPECT_TRUE(testkit::wait_for([&] { return warnings().size() == 1; }));
}

// With the default setting 14.5 is rounded to 15 for both the comparison and the text. The 0
// seconds leave the time out of the body.
TEST_F(Power, FourteenAndAHalfPercentWarnsLowAndTheSettingMovesTheThreshold) {
    start_upower(true);
    display(14.5, 0);
    start_daemon();
    ASSERT_TRUE(testkit::wait_for([&] { return warnings().size() == 1; }));
    EXPECT_EQ(warnings()[0].summary, "Battery low");
    EXPECT_EQ(warnings()[0].body, "15% left.");
    // The new setting is written between two runs, so the second daemon finds it when it starts.
    daemon->stop();

    // 80 is taken as 50.
    world->write_config("power.conf", "battery_low = 80\n");
    display(51, 0);
    start_daemon();
    // Waits until 51 has been read; otherwise the empty list could just mean that no reading had
    // arrived yet. An uncapped threshold of 80 would warn here.
    ASSERT_TRUE(testkit::wait_for([&] { return get_double(bus->bus, power, "Percentage") == 51; }));
    EXPECT_TRUE(warnings().empty());
    set_percentage(50);
    ASSERT_TRUE(testkit::wait_for([&] { return warnings().size() == 1; }));
    EXPECT_EQ(warnings()[0].body, "50% left.");
}

TEST_F(Power, OnlyUPowerItselfMovesTheBattery) {
    start_upower(true);
    display(50, 0);
    start_daemon();
    ASSERT_TRUE(testkit::wait_for([&] { return get_double(bus->bus, power, "Percentage") == 50; }));
    // Another program of the system bus claims the battery is nearly empty.
    sd_bus_message* m = nullptr;
    // Path, interface and member are those of a real UPower change. The difference is the sender:
    // this connection doesn't own UPower's name.
    sd_bus_message_new_signal(sys->bus, &m, "/org/freedesktop/UPower/devices/DisplayDevice",
                              "org.freedesktop.DBus.Properties", "PropertiesChanged");
    // The 1 is the number of changed properties and the final 0 the length of the empty list of
    // invalidated ones. The value must be a double to match "d".
    sd_bus_message_append(m, "sa{sv}as", "org.freedesktop.UPower.Device", 1, "Percentage", "d", 3.0, 0);
    ASSERT_GE(sd_bus_send(sys->bus, m, nullptr), 0);
    // Sending takes a reference of its own, so the one from creating the message is dropped here.
    sd_bus_message_unref(m);
    Signals sig(*bus, "type='signal',path='/org/tanvo/Shell1'");
    // Nothing is counted from these signals; pumping gives the daemon time to act on the forged
    // message.
    sig.pump(500);
    EXPECT_EQ(get_double(bus->bus, power, "Percentage"), 50);
    EXPECT_TRUE(warnings().empty());
    // A real change still gets through, so the 50 above wasn't kept merely because the daemon had
    // stopped listening.
    set_percentage(40);
    EXPECT_TRUE(testkit::wait_for([&] { return get_double(bus->bus, power, "Percentage") == 40; }));
}

TEST_F(Power, UPowerLeavingResetsTheBatteryAndWithdrawsTheWarning) {
    start_upower(true);
    display(10, 0);
    start_daemon();
    ASSERT_TRUE(testkit::wait_for([&] { return warnings().size() == 1; }));
    upower->stop();
    EXPECT_TRUE(testkit::wait_for([&] { return !get_bool(bus->bus, power, "BatteryPresent"); }));
    // Read without waiting: the percentage and state are expected to be reset together with
    // BatteryPresent. The warning's withdrawal is waited for on its own.
    EXPECT_EQ(get_double(bus->bus, power, "Percentage"), 0);
    EXPECT_EQ(get_string(bus->bus, power, "BatteryState"), "unknown");
    EXPECT_TRUE(testkit::wait_for([&] { return warnings().empty(); }));
    // Its return is read again.
    start_upower(true);
    display(60, 0);
    EXPECT_TRUE(testkit::wait_for([&] { return get_double(bus->bus, power, "Percentage") == 60; }));
}

TEST_F(Power, ActionsGoToLogindWithInteractiveAuthorisation) {
    Fake_Logind logind(world->system.address);
    start_daemon({"XDG_SESSION_ID=c7"});
    // Each ability and text is an answer of its own.
    ASSERT_TRUE(testkit::wait_for([&] {
        // CanReboot and CanPowerOff get "challenge" from the fake, which has to count as able,
        // since the user can still authorise the action.
        return get_bool(bus->bus, power, "CanSuspend") && get_bool(bus->bus, power, "CanReboot") &&
               get_bool(bus->bus, power, "CanPowerOff") && !get_string(bus->bus, power, "DelayInhibited").empty() &&
               !get_string(bus->bus, power, "BlockInhibited").empty();
    }));
    EXPECT_FALSE(get_bool(bus->bus, power, "CanHibernate"));  // "na"; the others "yes" and "challenge"
    EXPECT_EQ(get_string(bus->bus, power, "BlockInhibited"), "shutdown:idle");
    EXPECT_EQ(get_string(bus->bus, power, "DelayInhibited"), "sleep");

    // Hibernate is called although CanHibernate is false: the daemon passes the call on and leaves
    // the decision to logind.
    for (const char* member : {"Suspend", "Hibernate", "Reboot", "Lock"})
        EXPECT_TRUE(power_call(member).ok()) << member;
    // logind's error name and text must reach the caller unchanged.
    Reply refused = power_call("PowerOff");
    EXPECT_EQ(refused.error_name(), "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired");
    EXPECT_EQ(refused.error_message(), "Interactive authentication required.");
    auto calls = logind.taken();
    // Five methods were called but four are recorded, because the fake refuses PowerOff without
    // recording it.
    ASSERT_EQ(calls.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].member, (std::vector<std::string>{"Suspend", "Hibernate", "Reboot"}[i]));
        // Both ways of allowing a prompt are checked: the method's boolean argument here and the
        // header flag on the next line.
        EXPECT_EQ(calls[i].arg, "true");
        EXPECT_TRUE(calls[i].interactive) << calls[i].member;
    }
    EXPECT_EQ(calls[3].member, "LockSession");
    EXPECT_EQ(calls[3].arg, "c7");

    Reply inh = power_call("Inhibitors");
    ASSERT_TRUE(inh.ok()) << inh.error_message();
    std::vector<std::string> got;
    sd_bus_message_enter_container(inh.m, 'a', "(ssss)");
    const char *who, *why, *what, *mode;
    // The strings point into the reply, so they are copied at once. The daemon's entries put who
    // and why before what, and leave out user and process.
    while (sd_bus_message_read(inh.m, "(ssss)", &who, &why, &what, &mode) > 0)
        got.push_back(std::string(who) + "|" + why + "|" + what + "|" + mode);
    EXPECT_EQ(got, (std::vector<std::string>{"Editor|Saving|sleep|delay", "Player|Playing|shutdown:idle|block"}));
}

// With no session id set for the daemon, it calls Lock on the "auto" session object instead of
// LockSession on the manager.
TEST_F(Power, LockWithoutASessionIdLocksTheAutoSession) {
    Fake_Logind logind(world->system.address);
    start_daemon();
    ASSERT_TRUE(power_call("Lock").ok());
    auto calls = logind.taken();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].member, "Lock");
    EXPECT_EQ(calls[0].arg, "/org/freedesktop/login1/session/auto");
}

// Where logind is absent nobody would hear its lock signal: Lock starts the screen locker
// (tanvo-lock) itself, with a system bus that has no logind and with no system bus at all.
TEST_F(Power, WithoutLogindLockStartsTheLockerItself) {
    const std::filesystem::path bin = world->dir.path / "bin", marker = world->dir.path / "locked";
    namespace fs = std::filesystem;
    fs::create_directories(bin);
    std::ofstream(bin / "tanvo-lock") << "#!/bin/sh\necho locked >> '" << marker.string() << "'\n";
    fs::permissions(bin / "tanvo-lock", fs::perms::owner_all);
    // Put in front of the existing PATH, so the script is found before an installed tanvo-lock.
    const std::string path = "PATH=" + bin.string() + ":" + std::getenv("PATH");
    for (const bool system_bus : {true, false}) {
        SCOPED_TRACE(system_bus ? "a system bus without logind" : "no system bus");
        // Without this the second round would pass on the file left by the first.
        fs::remove(marker);
        daemon.reset();
        std::vector<std::string> env = {path};
        if (!system_bus) env.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket");
        start_daemon(env);
        Reply r = power_call("Lock");
        EXPECT_TRUE(r.ok()) << r.error_message();
        // The call may be answered before the script has run, so the file is waited for.
        EXPECT_TRUE(testkit::wait_for([&] { return fs::exists(marker); })) << daemon->log_text();
    }
}

// logind's Lock signal on this session's object (`loginctl lock-session`) starts the screen
// locker; the same signal from another sender on the bus starts nothing.
TEST_F(Power, LogindsLockOfThisSessionStartsTheLockerAndNoOneElsesDoes) {
    const std::filesystem::path bin = world->dir.path / "bin", marker = world->dir.path / "locked";
    namespace fs = std::filesystem;
    fs::create_directories(bin);
    std::ofstream(bin / "tanvo-lock") << "#!/bin/sh\necho locked >> '" << marker.string() << "'\n";
    fs::permissions(bin / "tanvo-lock", fs::perms::owner_all);
    Fake_Logind logind(world->system.address);
    start_daemon({"PATH=" + bin.string() + ":" + std::getenv("PATH")});
    // Before it asks for its session, the daemon can't know which object's Lock signal concerns
    // it.
    ASSERT_TRUE(testkit::wait_for([&] { return logind.session_asked.load(); })) << daemon->log_text();
    // The locks the daemon took, from its log (written before it starts the locker).
    auto locks = [&] {
        const std::string log = daemon->log_text();
        int n = 0;
        // Moving on by one character keeps the search from finding the same log line again. The
        // count depends on the exact wording of the daemon's message.
        for (std::size_t at = 0; (at = log.find("logind asked to lock the session", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    auto impostor = [&](int times) {
        for (int i = 0; i < times; ++i)
            sd_bus_emit_signal(sys->bus, Fake_Logind::session_path, "org.freedesktop.login1.Session", "Lock", "");
        // Pushes the signals onto the bus before returning, so that a signal asked of logind
        // afterwards comes behind them.
        sd_bus_flush(sys->bus);
    };
    // Once the daemon's match is in place, logind's signal locks: an impostor's comes first
    // each time, then logind's.
    ASSERT_TRUE(testkit::wait_for([&] {
        // Repeated because the lookup may have been seen before the daemon listens for the signal,
        // and signals sent too early are lost.
        impostor(1);
        ++logind.locks_due;
        return testkit::wait_for([&] { return locks() > 0; }, std::chrono::milliseconds(500));
    })) << daemon->log_text();
    EXPECT_TRUE(testkit::wait_for([&] { return fs::exists(marker); })) << daemon->log_text();
    // Five from an impostor and one from logind, in that order: one lock more.
    const int before = locks();
    impostor(5);
    // Raised after the impostor's five are flushed. Once logind's lock is logged, those five have
    // therefore been delivered too, and any that counted would push the total past one more.
    ++logind.locks_due;
    ASSERT_TRUE(testkit::wait_for([&] { return locks() > before; })) << daemon->log_text();
    EXPECT_EQ(locks(), before + 1) << "only logind's signal locks\n" << daemon->log_text();
}

// The mock owns just the older bus name, so the daemon has to find the service there.
TEST_F(Power, ProfilesComeFromTheOlderNameAlone) {
    profiles = mock("power_profiles_daemon", "net.hadess.PowerProfiles");
    start_daemon();
    ASSERT_TRUE(testkit::wait_for([&] { return get_string(bus->bus, power, "Profile") == "balanced"; }));
    EXPECT_EQ(get_strv(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", power, "Profiles"),
              (std::vector<std::string>{"power-saver", "balanced", "performance"}));
    // Subscribed after the first state has arrived, so `seen` starts with the changes that
    // SetProfile causes.
    Signals sig(*bus, "type='signal',interface='org.freedesktop.DBus.Properties',path='/org/tanvo/Shell1'");
    ASSERT_TRUE(power_call("SetProfile", "s", "performance").ok());
    ASSERT_TRUE(testkit::wait_for([&] { return get_string(bus->bus, power, "Profile") == "performance"; }));
    // The same list coming again announces nothing of it.
    sig.pump(300);
    for (const Signal& s : sig.seen)
        for (const std::string& a : s.args) EXPECT_NE(a, "Profiles");
    // When the service goes away the profile must become empty and SetProfile must fail with a
    // text of its own.
    profiles->stop();
    EXPECT_TRUE(testkit::wait_for([&] { return get_string(bus->bus, power, "Profile").empty(); }));
    EXPECT_EQ(power_call("SetProfile", "s", "balanced").error_message(), "Power profiles aren't available");
}

TEST_F(Power, WithoutASystemBusMethodsAreUnavailable) {
    // Nothing creates this socket, so connecting fails; the daemon must still start and answer on
    // the session side. The actions name the missing bus, while profiles report just that they
    // aren't available.
    start_daemon({"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (world->dir.path / "no-bus").string()});
    EXPECT_EQ(power_call("Suspend").error_message(), "There's no system bus");
    EXPECT_EQ(power_call("SetProfile", "s", "balanced").error_message(), "Power profiles aren't available");
    EXPECT_FALSE(get_bool(bus->bus, power, "BatteryPresent"));
}

}  // namespace
