// The Devices pane's Bluetooth: the listed devices, the reading loop's generations and its
// one read at a time, and the requests against a stand-in shell services daemon
// (python3-dbusmock on a private session bus) that records what it is asked.
#include <gtest/gtest.h>

#include "apps/shellipc/shellipc.hpp"
#include "apps/veska_settings/testing/kit.hpp"
#include "testkit/services.hpp"

namespace bluetooth_test {

using namespace settings_test;
using namespace std::chrono_literals;
using dbus::Value;

namespace {

// The flags come before the kind here so that kind and battery can have defaults; the return puts
// them back into the struct's order. The default battery of 255 lies above 100, so the pane would
// show no percentage for it.
btipc::Device dev(std::string address, std::string name, bool paired, bool connected, std::string kind = "",
                  int battery = 255) {
    return {std::move(address), std::move(name), std::move(kind), paired, connected, battery};
}

std::vector<std::string> names(const std::vector<btipc::Device>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.name);
    return out;
}

TEST(Bluetooth, TheListedDevices) {
    Devices_Pane d;
    d.bt.devices = {dev("01", "Zed", true, false),   dev("02", "Alpha", true, false), dev("03", "Mouse", true, true),
                    dev("04", "   ", false, false),  dev("05", "", true, false),      dev("06", "Speaker", false, false),
                    dev("07", "Buds", false, false)};
    // Mouse leads as the only connected device. Among the rest the empty name sorts before
    // "Alpha", so device 05 comes second.
    EXPECT_EQ(names(bt_sorted(d, true)), (std::vector<std::string>{"Mouse", "", "Alpha", "Zed"}))
        << "connected first, then by name; a paired device without a name is listed";
    EXPECT_EQ(names(bt_sorted(d, false)), (std::vector<std::string>{"Buds", "Speaker"}))
        << "an unpaired device whose name is only spaces is not offered";
}

TEST(Bluetooth, ReadingsOfAnEarlierVisitAreDroppedUnread) {
    State s;
    s.pane = Pane::Devices;
    Runtime rt(s, update);
    // Held jobs are collected in `rt.held` and not run, so the first read stays unanswered and the
    // test alone decides which readings arrive.
    rt.hold = {bt_read_job};
    rt.run(bt_start(s));
    ASSERT_EQ(rt.held.size(), 1u);
    // Counted before the snapshot is carried, so the equal count further down shows that the
    // dropped message also released what it carried and didn't just ignore it.
    std::size_t before = carried_count();
    btipc::Bt old;
    old.ok = true;
    old.devices = {dev("AA", "Old", true, true)};
    Carried id = carry(std::move(old));
    s.devices.bt_gen = 2;  // a newer visit began
    rt.send(Msg{Bt_Read{id, 1}});
    EXPECT_FALSE(s.devices.bt.ok);
    EXPECT_EQ(carried_count(), before) << "the stale snapshot is freed";
    // After leaving the pane, its poll ends the chain.
    s.pane = Pane::Sound;
    // The generation is the current one here, so only the pane can end the chain. The next check
    // turns this round: the right pane with an old generation.
    EXPECT_EQ(text(update(s, Msg{Bt_Poll{2}})), "none");
    s.pane = Pane::Devices;
    EXPECT_EQ(text(update(s, Msg{Bt_Poll{1}})), "none") << "an older chain's poll";
}

TEST(Bluetooth, OneReadAtATimeWhileTheDaemonDoesNotAnswer) {
    State s;
    s.pane = Pane::Devices;
    Runtime rt(s, update);
    rt.hold = {bt_read_job};
    rt.run(bt_start(s));
    rt.advance(20000);  // ten polls, the first read still out
    EXPECT_EQ(rt.held.size(), 1u);
    // Leaving and entering again starts no second read either.
    rt.send(Msg{Show{Pane::Sound, 0}});
    // Only Bluetooth reads are kept, so that the counts below speak of reads and not of other work
    // held on the way through the Sound pane.
    rt.held.erase(std::ranges::remove_if(rt.held, [](auto& c) { return c.work != bt_read_job; }).begin(),
                  rt.held.end());
    rt.send(Msg{Show{Pane::Devices, 0}});
    rt.advance(4000);
    EXPECT_EQ(rt.held.size(), 1u);
    // Once it answers (late, for the older chain), the next poll reads again.
    rt.send(Msg{Bt_Read{carry(btipc::Bt{}), 1}});
    // The late answer belongs to generation 1, yet it still frees the single read slot. One poll
    // interval later a second read goes out, and its input must be the current generation.
    rt.advance(2000);
    EXPECT_EQ(rt.held.size(), 2u);
    EXPECT_EQ(*veska::job_peek<int>(rt.held.back().data), s.devices.bt_gen);
    EXPECT_TRUE(rt.settle());  // the printer list of the second entry
}

TEST(Bluetooth, RequestsWithoutADaemonChangeOnlyWhatTheyShow) {
    testkit::Temp_Dir nobus("nobus");
    // The address names a socket that doesn't exist in a fresh folder, so the jobs can't reach a
    // daemon, nor the real session bus of whoever runs the test.
    Env address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (nobus.path / "none").string());
    State s;
    Runtime rt(s, update);
    s.devices.bt.ok = s.devices.bt.available = true;
    s.devices.bt.devices = {dev("AA:01", "Buds", true, true), dev("AA:02", "Phone", true, false)};
    // update is called directly, not through the runtime, so the state can be checked before the
    // returned job has run. The jobs themselves run further down, where they find no bus.
    Cmd power = update(s, Msg{Bt_Power{true}});
    EXPECT_EQ(text(power), "job ?");
    EXPECT_TRUE(s.devices.bt.powered) << "shown at once";
    Cmd off = update(s, Msg{Bt_Device{bt_address("AA:01"), false}});
    EXPECT_EQ(text(off), "job ?");
    rt.run(std::move(power));
    rt.run(std::move(off));
    EXPECT_TRUE(rt.settle());
    EXPECT_EQ(s.devices.bt_busy, "") << "a disconnect marks nothing";
    EXPECT_EQ(text(update(s, Msg{Bt_Device{bt_address("AA:09"), true}})), "none") << "no such device";
    EXPECT_EQ(text(update(s, Msg{Bt_Pair{bt_address("AA:02")}})), "none") << "already paired";
    update(s, Msg{Bt_Forget{bt_address("AA:02")}});
    EXPECT_EQ(s.devices.bt_forget, "AA:02");
    EXPECT_EQ(s.devices.bt_forget_name, "Phone");
    update(s, Msg{Bt_Forget{}});
    EXPECT_EQ(s.devices.bt_forget, "");
    EXPECT_EQ(text(update(s, Msg{Bt_Forget_Do{}})), "none") << "nothing is asked about";
    // A Bluetooth address in its usual form has 17 characters. This one has 40, and the check
    // expects empty text back, not a shortened address that could match some device.
    std::string long_address(40, 'A');
    EXPECT_EQ(bt_address_text(bt_address(long_address)), "") << "too long to carry: names no device";
}

// A stand-in org.tanvo.Shell1 whose Bluetooth interface holds scripted properties and
// records its calls.
struct Bt_Daemon : ::testing::Test {
    // Members are destroyed in reverse order, so the mock and the control connection go before the
    // environment setting and the bus they depend on. Keep the bus first.
    std::optional<testkit::Dbus_Session> bus;
    std::optional<Env> address;
    dbus::Connection_Ptr ctl;
    testkit::Process mock;

    void SetUp() override {
        auto b = testkit::start_dbus_session();
        // A fatal assertion in SetUp keeps the test body from running, so the tests can count on
        // the bus and the mock being there.
        ASSERT_TRUE(b) << b.error();
        bus = std::move(*b);
        address.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address);
        // The test's own connection, used to script and question the mock. The code under test
        // finds the bus through the environment variable set above.
        auto c = dbus::connect_address(bus->address);
        ASSERT_TRUE(c);
        ctl = std::move(*c);
        // The mock takes its names from the same constants as the client code, so the requests
        // reach it without any change to that code.
        auto p = testkit::start_dbusmock({.address = bus->address,
                                          .name = std::string(shellipc::service),
                                          .object = std::string(shellipc::object),
                                          .interface = std::string(btipc::interface),
                                          .log = bus->dir.path / "mock.log"});
        ASSERT_TRUE(p) << p.error();
        mock = std::move(*p);
        dbus::Dict props{.key_sig = "s", .value_sig = "v"};
        // The dictionary's values are declared as variants ("v"), so each one has to be wrapped
        // before it goes in.
        auto put = [&](std::string k, Value v) { props.entries.push_back({Value(k), dbus::variant(std::move(v))}); };
        put("Available", Value(true));
        put("Powered", Value(true));
        put("Blocked", Value(false));
        put("Discovering", Value(false));
        put("Devices", devices({}));
        mock_call("AddProperties", {Value(std::string(btipc::interface)), Value(std::move(props))});
        // Each entry is a method name and its argument signature, split at the colon: "Connect:s"
        // takes one string, "SetPowered:b" a boolean, and "StartDiscovery:" nothing.
        for (const char* m : {"SetPowered:b", "StartDiscovery:", "StopDiscovery:", "Connect:s", "Disconnect:s",
                              "Pair:s", "Remove:s"}) {
            std::string_view spec = m;
            std::size_t colon = spec.find(':');
            mock_call("AddMethod", {Value(std::string(btipc::interface)), Value(std::string(spec.substr(0, colon))),
                                    Value(std::string(spec.substr(colon + 1))), Value(std::string()),
                                    Value(std::string())});
        }
    }

    static Value devices(std::vector<btipc::Device> list) {
        // The element type is spelled out because an empty list, as SetUp sends, has no items to
        // take it from. It stands for three strings, two booleans and a byte, and the fields below
        // must keep that order and those types.
        dbus::Array a{.sig = "(sssbby)"};
        for (auto& d : list) {
            dbus::Struct st;
            st.fields = {Value(d.address), Value(d.name),      Value(d.kind),
                         Value(d.paired),  Value(d.connected), Value(std::uint8_t(d.battery))};
            a.items.push_back(Value(std::move(st)));
        }
        return Value(std::move(a));
    }
    dbus::Call_Result ask_at(std::string dest, std::string path, std::string iface, std::string member,
                             std::vector<Value> body) {
        dbus::Message m = dbus::method_call(std::move(dest), std::move(path), std::move(iface), std::move(member),
                                            std::move(body));
        return dbus::call(*ctl, m, 20000);
    }
    dbus::Call_Result ask(std::string member, std::vector<Value> body) {
        return ask_at(std::string(shellipc::service), std::string(shellipc::object), "org.freedesktop.DBus.Mock",
                      std::move(member), std::move(body));
    }
    // A failed assertion here returns only from this helper. The calling code carries on, though
    // the test is marked as failed.
    void mock_call(std::string member, std::vector<Value> body) {
        auto r = ask(member, std::move(body));
        ASSERT_EQ(r.error, dbus::Error::None) << member << ": " << dbus::error_text(r.reply);
    }
    void set_devices(std::vector<btipc::Device> list) {
        auto r = ask_at(std::string(shellipc::service), std::string(shellipc::object), "org.freedesktop.DBus.Properties",
                        "Set", {Value(std::string(btipc::interface)), Value(std::string("Devices")),
                                dbus::variant(devices(std::move(list)))});
        ASSERT_EQ(r.error, dbus::Error::None) << dbus::error_text(r.reply);
    }
    // The string argument of each recorded call of `method` ("" for none).
    std::vector<std::string> calls(std::string method) {
        // A failed request gives an empty list, which the callers' comparisons then report as
        // missing calls.
        auto r = ask("GetMethodCalls", {Value(method)});
        std::vector<std::string> out;
        if (r.error != dbus::Error::None || r.reply.body.empty()) return out;
        if (auto* list = dbus::as<dbus::Array>(r.reply.body[0]))
            for (const Value& item : list->items) {
                // Each record is a pair of the time and the argument list, hence fields[1]. An
                // entry is added even for a call without arguments, so the list's size is the
                // number of calls.
                const dbus::Struct* st = dbus::as_struct(item);
                std::string arg;
                if (st && st->fields.size() >= 2)
                    if (auto* a = dbus::as<dbus::Array>(st->fields[1]); a && !a->items.empty())
                        arg = shellipc::text(a->items[0]);
                out.push_back(arg);
            }
        return out;
    }
};

// Polls until `done` holds for the pane's snapshot.
template <class Done>
bool read_until(Runtime& rt, State& s, Done done) {
    return testkit::wait_for(
        [&] {
            rt.drain();
            if (done(s.devices.bt)) return true;
            // The runtime's clock moves on only when no read is out, which makes the next poll due
            // at once. While one is out, the loop just waits for its answer, for at most 20
            // seconds.
            if (!s.devices.bt_reading) rt.advance(bt_every_ms);
            return false;
        },
        20s);
}

TEST_F(Bt_Daemon, TheClickedAddressIsPairedThoughTheListChangedBetweenViewAndClick) {
    set_devices({dev("11:11", "Keyboard K380", false, false, "input-keyboard"),
                 dev("22:22", "Open Speaker", false, false, "audio-speakers")});
    State s;
    s.pane = Pane::Devices;
    Runtime rt(s, update);
    rt.run(bt_start(s));
    ASSERT_TRUE(read_until(rt, s, [](const btipc::Bt& bt) { return bt.devices.size() == 2; })) << mock.log_text();
    EXPECT_TRUE(s.devices.bt.ok && s.devices.bt.available && s.devices.bt.powered);
    rt.send(Msg{Bt_Add{true}});
    // The dialog showed the keyboard second (by name); the user clicks it.
    std::vector<btipc::Device> shown = bt_sorted(s.devices, false);
    ASSERT_EQ(shown[0].name, "Keyboard K380");
    // The message is built from the list as it was drawn, with the keyboard at index 0. Once "AAA
    // Headset" arrives it takes that place, so a click carrying an index would pair the headset
    // instead.
    Msg click{Bt_Pair{bt_address(shown[0].address)}};
    // Meanwhile a device that sorts first comes into range and a poll reads it.
    set_devices({dev("33:33", "AAA Headset", false, false, "audio-headset"),
                 dev("11:11", "Keyboard K380", false, false, "input-keyboard"),
                 dev("22:22", "Open Speaker", false, false, "audio-speakers")});
    ASSERT_TRUE(read_until(rt, s, [](const btipc::Bt& bt) { return bt.devices.size() == 3; }));
    rt.send(click);
    EXPECT_EQ(s.devices.bt_busy, "11:11");
    EXPECT_FALSE(s.devices.bt_adding);
    // The requests run as jobs, so they have to finish before the mock's record of calls is read.
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(calls("Pair"), (std::vector<std::string>{"11:11"}));
    EXPECT_EQ(calls("StopDiscovery").size(), 1u);
    EXPECT_GE(calls("StartDiscovery").size(), 2u) << "on opening and again at each poll";
}

TEST_F(Bt_Daemon, ConnectingForgettingAndTheSwitchReachTheDaemon) {
    set_devices({dev("AA:01", "Buds", true, false, "audio-headset", 80), dev("AA:02", "Mouse", true, true)});
    State s;
    s.pane = Pane::Devices;
    Runtime rt(s, update);
    rt.run(bt_start(s));
    ASSERT_TRUE(read_until(rt, s, [](const btipc::Bt& bt) { return bt.devices.size() == 2; })) << mock.log_text();
    rt.send(Msg{Bt_Device{bt_address("AA:01"), true}});
    EXPECT_EQ(s.devices.bt_busy, "AA:01");
    rt.send(Msg{Bt_Forget{bt_address("AA:02")}});
    rt.send(Msg{Bt_Forget_Do{}});
    EXPECT_EQ(s.devices.bt_forget, "");
    rt.send(Msg{Bt_Power{false}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(calls("Connect"), (std::vector<std::string>{"AA:01"}));
    EXPECT_EQ(calls("Remove"), (std::vector<std::string>{"AA:02"}));
    // The argument is a boolean and calls() gathers text, so only the number of calls is checked.
    EXPECT_EQ(calls("SetPowered").size(), 1u);
    // The buds connect: the next reading clears the mark.
    set_devices({dev("AA:01", "Buds", true, true, "audio-headset", 80)});
    ASSERT_TRUE(read_until(rt, s, [](const btipc::Bt& bt) { return bt.devices.size() == 1; }));
    EXPECT_EQ(s.devices.bt_busy, "");
}

}  // namespace

}  // namespace bluetooth_test
