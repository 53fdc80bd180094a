/*
 * Checks the client over a real bus first, then its value readers on data built in memory. The
 * Shell_Bus fixture puts its bus's address in the environment, where the client looks for it, and
 * keeps a connection of its own to set up and question the mock. A test acts through shellipc and,
 * for method calls, reads back what the mock recorded. A test that replaces the bus has to renew
 * the address and the control connection before it starts another mock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "apps/shellipc/shellipc.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace std::chrono_literals;
using dbus::Value;

Value str(std::string s) {
    return Value(std::move(s));
}

// Wraps v in exactly `depth` variants, to probe the limit on unwrapping from both sides; a depth
// of 0 gives v back as it came.
Value nested(Value v, int depth) {
    for (int i = 0; i < depth; ++i) v = dbus::variant(std::move(v));
    return v;
}

// Builds the string-to-variant dictionary that GetAll returns. Each value gets one variant here,
// on top of those the caller has already put round it.
dbus::Dict props(std::vector<std::pair<std::string, Value>> items) {
    dbus::Dict d{.key_sig = "s", .value_sig = "v"};
    for (auto& [k, v] : items) d.entries.push_back({str(k), dbus::variant(std::move(v))});
    return d;
}

// Sets a variable for the length of a scope, or unsets it when value is null, and puts the earlier
// state back at the end. Nested uses unwind in reverse order, so the outermost one restores the
// original.
struct Env_Var {
    std::string name, saved;
    // Tells a variable that was unset from one that was set but empty, since `saved` is empty in
    // both cases.
    bool had;
    Env_Var(std::string n, const char* value) : name(std::move(n)) {
        const char* s = std::getenv(name.c_str());
        had = s;
        saved = s ? s : "";
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }
    ~Env_Var() {
        if (had)
            ::setenv(name.c_str(), saved.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

// A private session bus with a stand-in daemon made by python3-dbusmock: canned
// properties as the daemon's modules give them, recorded method calls, one method that
// hangs.
struct Shell_Bus : ::testing::Test {
    // Separate from the client under test, so setting up and questioning the mock leaves that
    // client's connection and queue alone.
    dbus::Connection_Ptr ctl;
    std::optional<testkit::Dbus_Session> bus;
    std::optional<Env_Var> address;
    // Declared last and so destroyed first, while the bus it is connected to still exists.
    testkit::Process mock;

    void SetUp() override {
        auto b = testkit::start_dbus_session();
        ASSERT_TRUE(b) << b.error();
        bus = std::move(*b);
        address.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str());
        auto c = dbus::connect_address(bus->address);
        ASSERT_TRUE(c);
        ctl = std::move(*c);
        start_mock("balanced");
    }

    dbus::Call_Result ask(std::string_view interface, std::string_view member, std::vector<Value> body,
                          std::string_view destination = shellipc::service, std::string_view path = shellipc::object) {
        dbus::Message m = dbus::method_call(std::string(destination), std::string(path), std::string(interface),
                                            std::string(member), std::move(body));
        // Longer than the 7 s for which Hang keeps the mock busy.
        return dbus::call(*ctl, m, 20000);
    }
    // Asks the bus itself rather than the mock, so it has an answer even when the mock is gone.
    bool owned() {
        auto r = ask("org.freedesktop.DBus", "NameHasOwner", {str(std::string(shellipc::service))},
                     "org.freedesktop.DBus", "/org/freedesktop/DBus");
        return r.error == dbus::Error::None && !r.reply.body.empty() && dbus::as<bool>(r.reply.body[0]) &&
               *dbus::as<bool>(r.reply.body[0]);
    }
    void mock_call(std::string_view member, std::vector<Value> body) {
        // ASSERT_EQ leaves only this function: the test is marked as failed, but start_mock
        // carries on with its next call.
        auto r = ask("org.freedesktop.DBus.Mock", member, std::move(body));
        ASSERT_EQ(r.error, dbus::Error::None) << member << ": " << dbus::error_text(r.reply);
    }
    // `code` is Python that the mock runs on each call of the method; the mock records the call
    // and its arguments in any case.
    void add_method(std::string_view interface, std::string_view name, std::string_view in_sig,
                    std::string_view code = "") {
        mock_call("AddMethod", {str(std::string(interface)), str(std::string(name)), str(std::string(in_sig)), str(""),
                                str(std::string(code))});
    }

    // Also used by tests that start a second mock. They pass another profile, so the answer shows
    // which of the two mocks gave it.
    void start_mock(const std::string& profile) {
        auto p = testkit::start_dbusmock({.address = bus->address,
                                          .name = std::string(shellipc::service),
                                          .object = std::string(shellipc::object),
                                          .interface = "org.tanvo.Shell1",
                                          .log = bus->dir.path / "mock.log"});
        ASSERT_TRUE(p) << p.error();
        mock = std::move(*p);
        mock_call("AddProperties", {str("org.tanvo.Shell1.Power"),
                                    Value(props({{"Profile", str(profile)},
                                                 {"Percentage", Value(87.5)},
                                                 {"BatteryPresent", Value(true)},
                                                 {"TimeToEmpty", Value(std::int64_t(3600))},
                                                 {"Profiles", dbus::string_array(std::vector<std::string_view>{
                                                                  "power-saver", "balanced", "performance"})}}))});
        mock_call("AddProperties",
                  {str("org.tanvo.Shell1.Notifications"),
                   Value(props({{"DoNotDisturb", Value(false)}, {"Count", Value(std::uint32_t(3))}}))});
        // Two variants here and the one that props adds make three round the string.
        mock_call("AddProperties",
                  {str("org.tanvo.Shell1.Network"), Value(props({{"State", nested(str("connected"), 2)}}))});
        add_method("org.tanvo.Shell1.Power", "SetProfile", "s");
        add_method("org.tanvo.Shell1.Audio", "SetOutputVolume", "d");
        add_method("org.tanvo.Shell1.Network", "SetTunnel", "sb");
        // Sleeps past the client's 5 s limit, so the reply comes about 2 s after the client has
        // given up.
        add_method("org.tanvo.Shell1.Power", "Hang", "", "import time; time.sleep(7)");
    }

    // The arguments of each recorded call of `method`.
    std::vector<std::vector<Value>> calls(std::string_view method) {
        // The mock gives each call as a structure of a time stamp and an array of arguments, hence
        // the field at index 1 below.
        auto r = ask("org.freedesktop.DBus.Mock", "GetMethodCalls", {str(std::string(method))});
        std::vector<std::vector<Value>> out;
        // A failed query looks like no calls at all, so the size checks in the tests catch it.
        if (r.error != dbus::Error::None || r.reply.body.empty()) return out;
        if (auto* list = dbus::as<dbus::Array>(r.reply.body[0]))
            for (const Value& item : list->items) {
                const dbus::Struct* s = dbus::as_struct(item);
                if (!s || s->fields.size() < 2) continue;
                std::vector<Value> args;
                // Arguments come back each in a variant; unwrapping lets the tests read them by
                // their plain type.
                if (auto* a = dbus::as<dbus::Array>(s->fields[1]))
                    for (const Value& v : a->items) args.push_back(dbus::unwrap(v));
                out.push_back(std::move(args));
            }
        return out;
    }
};

// Marks an absent property, which would otherwise look the same as one holding something other
// than a string, since text gives an empty string for that.
std::string prop_text(const dbus::Dict& d, std::string_view name) {
    const Value* v = shellipc::property(d, name);
    return v ? shellipc::text(*v) : "(missing)";
}

TEST_F(Shell_Bus, ReadsAModulesPropertiesAndReusesTheConnection) {
    shellipc::Client client;
    auto power = shellipc::get_all(client, "org.tanvo.Shell1.Power");
    ASSERT_TRUE(power) << dbus::name(power.error());
    ASSERT_TRUE(client.conn);
    // The bus gives each connection a unique name of its own, so an equal name later on proves
    // that no reconnect took place.
    const std::string first = client.conn->unique_name;
    EXPECT_EQ(prop_text(*power, "Profile"), "balanced");
    EXPECT_EQ(*dbus::as<double>(*shellipc::property(*power, "Percentage")), 87.5);
    EXPECT_EQ(*dbus::as<std::int64_t>(*shellipc::property(*power, "TimeToEmpty")), 3600);
    EXPECT_EQ(dbus::as_strings(*shellipc::property(*power, "Profiles"))->size(), 3u);
    EXPECT_EQ(shellipc::property(*power, "Missing"), nullptr);
    auto notifs = shellipc::get_all(client, "org.tanvo.Shell1.Notifications");
    ASSERT_TRUE(notifs);
    EXPECT_EQ(*dbus::as<std::uint32_t>(*shellipc::property(*notifs, "Count")), 3u);
    EXPECT_EQ(client.conn->unique_name, first) << "the second call reuses the connection";
    auto empty = shellipc::get_all(client, "org.tanvo.Shell1");  // the stand-in's main interface has none
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries.empty());
    auto network = shellipc::get_all(client, "org.tanvo.Shell1.Network");
    ASSERT_TRUE(network);
    EXPECT_EQ(prop_text(*network, "State"), "connected") << "a string in three variants reads";
    auto unknown = shellipc::get_all(client, "org.tanvo.Shell1.Nothing");
    ASSERT_FALSE(unknown);
    // Remote means that the other side answered with an error. The connection itself is sound, and
    // exchange keeps it.
    EXPECT_EQ(unknown.error(), dbus::Error::Remote);
}

TEST_F(Shell_Bus, MethodCallsReachTheDaemonWithTheirArguments) {
    // Calls without a client use the process-wide one, which outlives the test. No other test here
    // uses it, so it first connects to this fixture's bus.
    shellipc::call("org.tanvo.Shell1.Power", "SetProfile", {str("performance")});
    shellipc::call("org.tanvo.Shell1.Audio", "SetOutputVolume", {Value(0.25)});
    shellipc::call("org.tanvo.Shell1.Network", "SetTunnel", {str("office"), Value(true)});
    shellipc::call("org.tanvo.Shell1.Power", "NoSuchMethod");  // swallowed
    auto profile = calls("SetProfile");
    // SetUp started a fresh mock for this test, so its record holds these calls only.
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_EQ(shellipc::text(profile[0][0]), "performance");
    auto volume = calls("SetOutputVolume");
    ASSERT_EQ(volume.size(), 1u);
    EXPECT_EQ(*dbus::as<double>(volume[0][0]), 0.25);
    auto tunnel = calls("SetTunnel");
    ASSERT_EQ(tunnel.size(), 1u);
    EXPECT_EQ(shellipc::text(tunnel[0][0]), "office");
    EXPECT_TRUE(*dbus::as<bool>(tunnel[0][1]));
    EXPECT_TRUE(shellipc::get_all("org.tanvo.Shell1.Power")) << "the process's client keeps working";
}

// Six threads share one Client, and only its lock keeps one thread from taking another's reply.
TEST_F(Shell_Bus, ConcurrentCallsNeverInterleave) {
    shellipc::Client client;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Each argument is different, from p0-0 to p5-19, so 6 times 20 calls make 120
                // distinct strings.
                shellipc::call(client, "org.tanvo.Shell1.Power", "SetProfile",
                               {str("p" + std::to_string(t) + "-" + std::to_string(i))});
                auto p = shellipc::get_all(client, "org.tanvo.Shell1.Power");
                // SetProfile is only recorded by the mock and doesn't change the property, so
                // every reading must still say balanced, whatever the other threads have sent.
                if (!p || prop_text(*p, "Profile") != "balanced") ++failed;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failed, 0);
    auto recorded = calls("SetProfile");
    std::set<std::string> seen;
    // A lost call would leave the set short of 120, and at() throws if a call arrived without its
    // argument.
    for (auto& args : recorded) seen.insert(shellipc::text(args.at(0)));
    EXPECT_EQ(seen.size(), 120u) << "every call arrived whole";
}

TEST_F(Shell_Bus, AHungMethodFailsAfterFiveSecondsAndTheNextCallGoesThrough) {
    shellipc::Client client;
    // Connects beforehand, so the time measured below is that of the hanging call alone.
    ASSERT_TRUE(shellipc::get_all(client, "org.tanvo.Shell1.Power"));
    auto t0 = std::chrono::steady_clock::now();
    shellipc::call(client, "org.tanvo.Shell1.Power", "Hang");
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 4500ms);
    // Below the 7 s of the sleep, which shows that the client gave up by itself and didn't wait
    // for the reply.
    EXPECT_LE(took, 6900ms);
    // The mock is still asleep for about 2 s, which fits in this call's own 5 s. The late reply to
    // Hang reaches the same connection before the answer to this call and must not be taken for
    // it.
    auto next = shellipc::get_all(client, "org.tanvo.Shell1.Power");
    ASSERT_TRUE(next) << dbus::name(next.error());
    EXPECT_EQ(prop_text(*next, "Profile"), "balanced");
    EXPECT_TRUE(client.conn->queue.empty()) << "the late reply is not kept";
}

TEST_F(Shell_Bus, ARestartedDaemonAnswersOnTheSameConnection) {
    shellipc::Client client;
    ASSERT_TRUE(shellipc::get_all(client, "org.tanvo.Shell1.Power"));
    const std::string name = client.conn->unique_name;
    mock.stop();
    // The bus may notice the mock's exit a little later. Going on only once the name is free makes
    // sure that the next call meets no owner and that the second mock can take the name.
    ASSERT_TRUE(testkit::wait_for([&] { return !owned(); }, 10s));
    // The error comes from the bus over a working connection, so exchange keeps it, and the unique
    // name at the end is unchanged.
    auto gone = shellipc::get_all(client, "org.tanvo.Shell1.Power");
    ASSERT_FALSE(gone) << "a daemon that is not running gives an error";
    start_mock("power-saver");
    auto back = shellipc::get_all(client, "org.tanvo.Shell1.Power");
    ASSERT_TRUE(back) << dbus::name(back.error());
    EXPECT_EQ(prop_text(*back, "Profile"), "power-saver");
    EXPECT_EQ(client.conn->unique_name, name);
}

TEST_F(Shell_Bus, ABrokenBusConnectionIsMadeAgain) {
    shellipc::Client client;
    ASSERT_TRUE(shellipc::get_all(client, "org.tanvo.Shell1.Power"));
    // Stops the bus under an open connection. The next call has to fail, since exchange finds the
    // break only by using the connection, and the call after that reconnects.
    bus->daemon.stop();
    EXPECT_FALSE(shellipc::get_all(client, "org.tanvo.Shell1.Power"));
    EXPECT_FALSE(client.conn) << "the broken connection is dropped";
    auto b = testkit::start_dbus_session();
    ASSERT_TRUE(b) << b.error();
    bus = std::move(*b);
    // emplace destroys the old Env_Var first, which restores the original address, and the new one
    // then saves that. The original is thus what returns when the test ends, not the first bus's
    // address.
    address.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str());
    // start_mock talks through ctl, which still belongs to the stopped bus until it is replaced
    // here.
    ctl = std::move(*dbus::connect_address(bus->address));
    start_mock("performance");
    auto again = shellipc::get_all(client, "org.tanvo.Shell1.Power");
    ASSERT_TRUE(again) << dbus::name(again.error());
    EXPECT_EQ(prop_text(*again, "Profile"), "performance");
}

TEST(ShellIpc, WithoutABusCallsFailQuicklyAndTryAgainLater) {
    testkit::Temp_Dir runtime;
    Env_Var no_address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // With no address set, a session bus may still be found as a socket in the runtime directory,
    // so that is pointed at an empty one.
    Env_Var no_bus("XDG_RUNTIME_DIR", runtime.path.c_str());
    shellipc::Client client;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(shellipc::get_all(client, "org.tanvo.Shell1.Power"));
    shellipc::call(client, "org.tanvo.Shell1.Power", "SetProfile", {str("balanced")});
    // Two failed connects together stay far below the 5 s limit, so they fail at once and don't
    // time out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_FALSE(client.conn);
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    Env_Var address("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str());
    // The same Client as before: its failed attempts left nothing behind that stops it from
    // connecting now.
    auto r = shellipc::get_all(client, "org.tanvo.Shell1.Power");
    EXPECT_TRUE(client.conn) << "a later call connects";
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), dbus::Error::Remote) << "the bus answers that no daemon runs";
}

TEST(ShellIpc, RepliesAndValuesBehindVariants) {
    auto reply = [](std::vector<Value> body) {
        dbus::Message m;
        m.type = dbus::Message_Type::Method_Return;
        m.body = std::move(body);
        return m;
    };
    dbus::Dict d = props({{"Powered", Value(true)}});
    EXPECT_EQ(shellipc::properties_of(reply({Value(d)}))->entries.size(), 1u);
    EXPECT_TRUE(shellipc::properties_of(reply({nested(Value(d), 64)}))) << "64 variants are stepped through";
    // One variant past the limit: after 64 steps a variant is left where the dictionary should be.
    // The text checks below meet the same limit.
    EXPECT_FALSE(shellipc::properties_of(reply({nested(Value(d), 65)})));
    EXPECT_FALSE(shellipc::properties_of(reply({str("not a dictionary")})));
    EXPECT_FALSE(shellipc::properties_of(reply({})));
    EXPECT_EQ(shellipc::text(nested(str("x"), 3)), "x");
    EXPECT_EQ(shellipc::text(nested(str("x"), 64)), "x");
    EXPECT_EQ(shellipc::text(nested(str("x"), 65)), "");
    EXPECT_EQ(shellipc::text(Value(std::int32_t(5))), "");
    EXPECT_EQ(shellipc::text(Value()), "");
    EXPECT_EQ(shellipc::clone("abc"), "abc");
}

TEST(ShellIpc, InhibitorsThatHoldPowerBack) {
    // The cases cover a match as the only word, as the first and after a colon, words that merely
    // begin with a match, and the right word with the wrong mode.
    struct Case {
        std::string_view what, mode;
        bool holds;
    } cases[] = {
        {"sleep", "block", true},
        {"shutdown", "block", true},
        {"shutdown:sleep", "block", true},
        {"handle-lid-switch:sleep", "block", true},
        {"sleep", "delay", false},
        {"idle", "block", false},
        {"sleeping", "block", false},
        {"shutdownx", "block", false},
        {"", "block", false},
        {"sleep", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shellipc::holds_power_back(c.what, c.mode), c.holds) << c.what << " " << c.mode;
}

}  // namespace
