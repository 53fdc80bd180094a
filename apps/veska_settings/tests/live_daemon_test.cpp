// The live panes against a stand-in shell services daemon on a private session bus
// (python3-dbusmock with the daemon's properties as its modules give them, recording the
// calls), and against one that owns the daemon's name and never answers.
#include <gtest/gtest.h>

#include <random>

#include "apps/shellipc/shellipc.hpp"
#include "apps/veska_settings/testing/kit.hpp"
#include "testkit/services.hpp"

using namespace settings_test;
using namespace std::chrono_literals;
using dbus::Value;

namespace {

Value str(std::string s) {
    return Value(std::move(s));
}

// The caller gives the element signature instead of having it read off the rows, so an empty list
// still has a type: `Inputs` below goes out as an empty array of "(ss)".
Value structs(std::string sig, std::vector<std::vector<Value>> rows) {
    dbus::Array a{.sig = std::move(sig)};
    for (auto& fields : rows) a.items.push_back(Value(dbus::Struct{std::move(fields)}));
    return Value(std::move(a));
}

// Puts each value in a variant under its string key, which makes the a{sv} dictionary that
// dbusmock's AddProperties takes.
dbus::Dict props(std::vector<std::pair<std::string, Value>> items) {
    dbus::Dict d{.key_sig = "s", .value_sig = "v"};
    for (auto& [k, v] : items) d.entries.push_back({str(k), dbus::variant(std::move(v))});
    return d;
}

// A private session bus for the test, which the process's daemon client connects to
// afresh.
struct Private_Bus : ::testing::Test {
    // Declared before address and ctl, so it is destroyed after both of them.
    std::optional<testkit::Dbus_Session> bus;
    std::optional<Env> address;
    dbus::Connection_Ptr ctl;

    // The order counts: the environment names the new bus before the client's connection is
    // dropped, so a reconnect can't pick up the previous address.
    void SetUp() override {
        auto b = testkit::start_dbus_session();
        ASSERT_TRUE(b) << b.error();
        bus = std::move(*b);
        address.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address);
        forget_connection();
        // The test's own connection, apart from the daemon client's, so that questions to the bus
        // and orders to the mock don't touch the connection under test.
        auto c = dbus::connect_address(bus->address);
        ASSERT_TRUE(c);
        ctl = std::move(*c);
    }
    // The client belongs to the process and outlives the fixture. Dropping its connection here,
    // while the bus still runs, keeps the next test from starting out with a connection to a bus
    // that is gone.
    void TearDown() override { forget_connection(); }
    static void forget_connection() {
        shellipc::Client& c = shellipc::process_client();
        // The client is shared by the whole process, so its connection is reset only with its lock
        // held.
        std::lock_guard hold(c.lock);
        c.conn.reset();
    }

    // Blocks on ctl until the call ends. A failure comes back in the result and fails no test by
    // itself, so the callers look at `error` before they use the body.
    dbus::Call_Result ask(std::string_view interface, std::string_view member, std::vector<Value> body,
                          std::string_view destination, std::string_view path) {
        dbus::Message m = dbus::method_call(std::string(destination), std::string(path), std::string(interface),
                                            std::string(member), std::move(body));
        return dbus::call(*ctl, m, 20000);
    }
    // Asks the bus and not the daemon, so it gets its answer even when the name's owner never
    // replies. A failed call, an empty body or a value that isn't a boolean all count as not
    // owned.
    bool owned() {
        auto r = ask("org.freedesktop.DBus", "NameHasOwner", {str(std::string(shellipc::service))},
                     "org.freedesktop.DBus", "/org/freedesktop/DBus");
        return r.error == dbus::Error::None && !r.reply.body.empty() && dbus::as<bool>(r.reply.body[0]) &&
               *dbus::as<bool>(r.reply.body[0]);
    }
};

// python3-dbusmock as org.tanvo.Shell1.
struct Stand_In : Private_Bus {
    // A member of the derived fixture, so it is destroyed before the bus it is connected to.
    testkit::Process mock;

    void SetUp() override {
        Private_Bus::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only. Without this
        // check the code below would go on to use a bus that was never set.
        if (HasFatalFailure()) return;
        auto p = testkit::start_dbusmock({.address = bus->address,
                                          .name = std::string(shellipc::service),
                                          .object = std::string(shellipc::object),
                                          .interface = "org.tanvo.Shell1",
                                          .log = bus->dir.path / "mock.log"});
        ASSERT_TRUE(p) << p.error();
        mock = std::move(*p);
    }
    // Returns void because the ASSERT macros need it. A failure here ends this helper and is
    // recorded, but the test that called it runs on.
    void mock_call(std::string_view member, std::vector<Value> body) {
        auto r = ask("org.freedesktop.DBus.Mock", member, std::move(body), shellipc::service, shellipc::object);
        ASSERT_EQ(r.error, dbus::Error::None) << member << ": " << dbus::error_text(r.reply);
    }
    // The empty string after in_sig is the method's return signature, so these methods answer with
    // nothing. `code` is Python that the mock runs on each call; left empty, the call is just
    // recorded.
    void add_method(std::string_view interface, std::string_view name, std::string_view in_sig,
                    std::string_view code = "") {
        mock_call("AddMethod", {str(std::string(interface)), str(std::string(name)), str(std::string(in_sig)), str(""),
                                str(std::string(code))});
    }
    // The arguments of each recorded call of `method`, oldest first.
    std::vector<std::vector<Value>> calls(std::string_view method) {
        // A failed query gives an empty list, just like a method nobody called, so the tests
        // assert the size or that there is an entry before they index into it.
        auto r = ask("org.freedesktop.DBus.Mock", "GetMethodCalls", {str(std::string(method))}, shellipc::service,
                     shellipc::object);
        std::vector<std::vector<Value>> out;
        if (r.error != dbus::Error::None || r.reply.body.empty()) return out;
        if (auto* list = dbus::as<dbus::Array>(r.reply.body[0]))
            for (const Value& item : list->items) {
                // Each record is a timestamp followed by the array of arguments, hence field 1.
                // The arguments come as variants and are unwrapped, so callers can compare plain
                // strings and doubles.
                const dbus::Struct* s = dbus::as_struct(item);
                if (!s || s->fields.size() < 2) continue;
                std::vector<Value> args;
                if (auto* a = dbus::as<dbus::Array>(s->fields[1]))
                    for (const Value& v : a->items) args.push_back(dbus::unwrap(v));
                out.push_back(std::move(args));
            }
        return out;
    }
};

// A job is known by the address of its worker function. One that hangs in a call still counts,
// since it isn't finished, and that is what the test with the silent daemon relies on.
std::size_t reads_out(const Runtime& rt, void (*worker)(veska::Job&)) {
    return std::size_t(std::ranges::count_if(rt.jobs, [&](const auto& j) { return j->work == worker && !j->finished; }));
}

}  // namespace

TEST_F(Stand_In, TheSoundPaneReadsTheAudioModuleAsTheDaemonServesIt) {
    // USB Headset is the current output, so picking index 0 later is a real change. Of the two
    // modes, the second alone has an input in its profile and isn't current, which makes it the
    // one Sound_Mic_Mode has to choose.
    mock_call("AddProperties",
              {str("org.tanvo.Shell1.Audio"),
               Value(props({{"OutputAvailable", Value(true)},
                            {"Output", str("alsa_output.usb")},
                            {"OutputVolume", Value(0.62)},
                            {"OutputMuted", Value(true)},
                            {"OutputPort", str("Headphones")},
                            {"Outputs", structs("(ss)", {{str("alsa_output.pci"), str("Speakers")},
                                                         {str("alsa_output.usb"), str("USB Headset")}})},
                            {"InputAvailable", Value(false)},
                            {"Inputs", structs("(ss)", {})},
                            {"InputInUseBy", dbus::string_array(std::vector<std::string_view>{"Recorder"})},
                            {"OutputModes", structs("(sssssb)", {{str("card0"), str("Built-in"), str("output:stereo"),
                                                                  str("Stereo"), str(""), Value(true)},
                                                                 {str("card0"), str("Built-in"),
                                                                  str("output:stereo+input:mono"), str("Headset"),
                                                                  str(""), Value(false)}})}}))});
    State s;
    s.pane = Pane::Sound;
    Runtime rt(s, update);
    rt.run(sound_start(s));
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            // The read runs as a job. Its answer reaches the state only when drain passes it to
            // update, so the wait has to drain on every round.
            rt.drain();
            return s.sound.loaded;
        },
        20s));
    const audioipc::Sound& a = s.sound.snap;
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.output, "alsa_output.usb");
    ASSERT_EQ(a.outputs.size(), 2u);
    EXPECT_EQ(a.outputs[1].description, "USB Headset");
    EXPECT_DOUBLE_EQ(a.out_volume, 0.62);
    EXPECT_TRUE(a.out_muted);
    EXPECT_EQ(a.out_port, "Headphones");
    EXPECT_EQ(a.in_use_by, std::vector<std::string>{"Recorder"});
    ASSERT_EQ(a.modes.size(), 2u);
    EXPECT_TRUE(a.modes[0].current);
    EXPECT_EQ(a.modes[1].profile, "output:stereo+input:mono");
    EXPECT_EQ(rt.delays.size(), 1u) << "the next poll, timed from the answer";

    // Both methods have to exist on the mock before the messages go out, or the calls would fail
    // and leave no record.
    add_method("org.tanvo.Shell1.Audio", "SetDefaultOutput", "s");
    add_method("org.tanvo.Shell1.Audio", "SetOutputMode", "ss");
    // `shown` is the key of the device list the pick was made over. It is taken from the snapshot
    // just read, so the pick is accepted and index 0 stands for "alsa_output.pci".
    rt.send(Msg{Sound_Device{.input = false, .index = 0, .shown = sound_devices_key(a, false)}});
    rt.send(Msg{Sound_Mic_Mode{}});
    // The calls are made by jobs, so the mock's record is complete only after these have ended.
    ASSERT_TRUE(rt.settle());
    auto def = calls("SetDefaultOutput");
    ASSERT_EQ(def.size(), 1u);
    EXPECT_EQ(dbus::as_string(def[0][0]), "alsa_output.pci");
    auto mode = calls("SetOutputMode");
    ASSERT_EQ(mode.size(), 1u);
    // SetOutputMode takes two strings, and the profile is the second.
    EXPECT_EQ(dbus::as_string(mode[0][1]), "output:stereo+input:mono");
}

TEST_F(Stand_In, FiftyVolumeStepsEndOnTheLastValueWhateverTheDaemonsLatency) {
    // Each call takes the mock up to 20 ms, so steps often arrive while an earlier value is still
    // being sent.
    add_method("org.tanvo.Shell1.Audio", "SetOutputVolume", "d",
               "import random, time; time.sleep(random.uniform(0, 0.02))");
    State s;
    s.pane = Pane::Sound;
    Runtime rt(s, update);
    // A fixed seed gives the same levels and pauses on each run; the mock's own delay stays
    // random.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(0, 1);
    float last = 0;
    for (int i = 0; i < 50; ++i) {
        last = level(random);
        rt.send(Msg{Sound_Volume{.input = false, .value = last, .done = i == 49}});
        // A pause of 0 to 14 ms after steps 0, 7, 14 and so on up to 49. It lets the worker catch
        // up at some points, while the steps in between come in a burst, so the worker is met both
        // idle and busy.
        if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 15));
        rt.drain();
    }
    ASSERT_TRUE(rt.settle());
    auto sent = calls("SetOutputVolume");
    ASSERT_FALSE(sent.empty());
    // A newer step replaces one still waiting in the slot, so fewer than 50 calls may be made. How
    // many is left to timing; what counts is that the last call carries the last value.
    EXPECT_LE(sent.size(), 50u);
    const double* final_level = dbus::as<double>(sent.back()[0]);
    ASSERT_TRUE(final_level);
    // Widening a float to a double loses nothing, so the value recorded by the mock can be held
    // against `last` directly.
    EXPECT_DOUBLE_EQ(*final_level, double(last));
    // With the flag still up, a later step would leave its value in the slot for a worker that no
    // longer runs.
    EXPECT_FALSE(s.sound.volumes->draining);
}

// Owns the daemon's name and never answers: every call waits out the client's 5 s.
struct Hung : Private_Bus {
    void SetUp() override {
        Private_Bus::SetUp();
        if (HasFatalFailure()) return;
        // The fixture's own connection takes the name. RequestName can reply without an error and
        // still not grant it, which is why ownership is asked for separately below.
        auto r = ask("org.freedesktop.DBus", "RequestName", {str(std::string(shellipc::service)), Value(std::uint32_t(4))},
                     "org.freedesktop.DBus", "/org/freedesktop/DBus");
        ASSERT_EQ(r.error, dbus::Error::None);
        ASSERT_TRUE(owned());
    }
};

TEST_F(Hung, AtMostOneReadPerPaneIsOutHoweverOftenItPollsOrIsEntered) {
    State s;
    Runtime rt(s, update);
    rt.send(Msg{Show{Pane::Sound, 0}});
    EXPECT_EQ(reads_out(rt, sound_read_job), 1u);
    // Each round polls, leaves the pane, enters it again and moves the clock 1300 ms, past the
    // 1200 ms between sound polls. All three ways to start a read are tried while the first one
    // hangs.
    for (int i = 0; i < 5; ++i) {
        rt.send(Msg{Sound_Poll{s.sound.reads.gen}});
        rt.send(Msg{Show{Pane::Notifications, 0}});
        rt.send(Msg{Show{Pane::Sound, 0}});
        rt.advance(1300);
    }
    EXPECT_EQ(reads_out(rt, sound_read_job), 1u);
    EXPECT_EQ(reads_out(rt, notifs_daemon_job), 1u) << "the Notifications pane's own one";
    // The first answer (a failed read, stale by now) starts this generation's read, whose
    // answer is taken.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            // Two reads have to fail one after the other, and each waits out the client's timeout,
            // so this takes far longer than the waits on a daemon that answers.
            rt.drain();
            return s.sound.loaded;
        },
        40s));
    // `loaded` means that an answer was taken, not that it was a good one: a failed read sets it
    // too and leaves `ok` false.
    EXPECT_FALSE(s.sound.snap.ok) << "the daemon didn't answer";
    EXPECT_LE(reads_out(rt, sound_read_job), 1u);
    ASSERT_TRUE(rt.settle(40s)) << "every answer taken, none left behind";
}

// The real tanvo-shelld over python3-dbusmock's UPower and NetworkManager templates on a
// stand-in system bus: what the Power and Network panes read of it.
struct Real_Daemon : Private_Bus {
    std::optional<testkit::Dbus_Session> system;
    testkit::Temp_Dir dir{"settings-shelld"};
    // In the order they were started. The daemon comes last, so `peers.back()` is the process
    // whose log the failed waits print.
    std::vector<testkit::Process> peers;
    dbus::Connection_Ptr sys;

    void SetUp() override {
        Private_Bus::SetUp();
        if (HasFatalFailure()) return;
        auto b = testkit::start_dbus_system();
        ASSERT_TRUE(b) << b.error();
        system = std::move(*b);
        auto c = dbus::connect_address(system->address);
        ASSERT_TRUE(c);
        sys = std::move(*c);
    }
    // `params` is the JSON text dbusmock hands to the template. The log is named after the
    // template, so two peers don't write to one file.
    void template_peer(const std::string& tmpl, const std::string& name, const std::string& params) {
        auto p = testkit::start_dbusmock({.address = system->address,
                                          .system = true,
                                          .name = name,
                                          .tmpl = tmpl,
                                          .parameters = params,
                                          .log = dir.path / (tmpl + ".log")});
        ASSERT_TRUE(p) << p.error();
        peers.push_back(std::move(*p));
    }
    dbus::Call_Result sys_call(std::string dest, std::string path, std::string iface, std::string member,
                               std::vector<Value> args) {
        dbus::Message m = dbus::method_call(std::move(dest), std::move(path), std::move(iface), std::move(member),
                                            std::move(args));
        return dbus::call(*sys, m, 20000);
    }
    void start_daemon() {
        // The daemon is looked for in the `bin` directory next to the one the test binary is in: a
        // test run as out/tests/t starts out/bin/tanvo-shelld.
        auto bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tanvo-shelld";
        // Configuration and state go to the temporary directory, and the "no-" paths are never
        // created by this fixture. What the daemon reports should come from the two buses and not
        // from the machine the test runs on.
        auto p = testkit::spawn(
            {bin.string()},
            {.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address, "DBUS_SYSTEM_BUS_ADDRESS=" + system->address,
                     "XDG_CONFIG_HOME=" + (dir.path / "config").string(),
                     "XDG_STATE_HOME=" + (dir.path / "state").string(),
                     "SHELLD_RFKILL_DEVICE=" + (dir.path / "no-rfkill").string(),
                     "SHELLD_BACKLIGHT_DIR=" + (dir.path / "no-backlight").string(), "XDG_SESSION_ID=",
                     "PIPEWIRE_RUNTIME_DIR=" + (dir.path / "no-pipewire").string(),
                     "SHELLD_TEST_UPDATES_COMMAND=true", "SHELLD_TEST_APT_LISTS=" + (dir.path / "no-apt").string(),
                     "SHELLD_TEST_DPKG_DIR=" + (dir.path / "no-dpkg").string()},
             .log = dir.path / "shelld.log"});
        ASSERT_TRUE(p) << p.error();
        peers.push_back(std::move(*p));
        // The spawn returns before the daemon is on the bus. A pane that read it earlier would
        // find no owner of the name.
        ASSERT_TRUE(testkit::wait_for([&] { return owned(); }, 20s)) << peers.back().log_text();
    }
};

TEST_F(Real_Daemon, ThePowerAndNetworkPanesReadTheDaemonOverUPowerAndNetworkManager) {
    template_peer("upower", "org.freedesktop.UPower", "{\"OnBattery\": true}");
    // The checks below come back to three of these values: 42.4 is the charge in percent, 5400 the
    // seconds until empty, and the second 2 is the UPower state that reads as "discharging".
    auto shown = sys_call("org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.DBus.Mock",
                          "SetupDisplayDevice",
                          {Value(std::uint32_t(2)), Value(std::uint32_t(2)), Value(42.4), Value(0.0), Value(0.0),
                           Value(0.0), Value(std::int64_t(5400)), Value(std::int64_t(0)), Value(true), str(""),
                           Value(std::uint32_t(1))});
    ASSERT_EQ(shown.error, dbus::Error::None) << dbus::error_text(shown.reply);
    template_peer("networkmanager", "org.freedesktop.NetworkManager", "{}");
    auto wifi = sys_call("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                         "org.freedesktop.DBus.Mock", "AddWiFiDevice", {str("wlan0"), str("wlan0"), Value(std::int32_t(30))});
    ASSERT_EQ(wifi.error, dbus::Error::None) << dbus::error_text(wifi.reply);
    // AddWiFiDevice answers with the object path of the new device, and the access point has to be
    // added to that path.
    std::string device(dbus::as_string(wifi.reply.body.at(0)).value_or(""));
    // The strength of 66 lies in the band from 50 to 74, so the row says "Good". The final zero
    // means no security, so the row says nothing of a password.
    auto ap = sys_call("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                       "org.freedesktop.DBus.Mock", "AddAccessPoint",
                       {str(device), str("ap1"), str("Cafe Free"), str("00:11:22:33:44:55"), Value(std::uint32_t(2)),
                        Value(std::uint32_t(2437)), Value(std::uint32_t(54000)), Value(std::uint8_t(66)),
                        Value(std::uint32_t(0))});
    ASSERT_EQ(ap.error, dbus::Error::None) << dbus::error_text(ap.reply);
    // Started after both services are filled in, so the battery and the access point are there
    // when it first looks.
    start_daemon();

    State s;
    Runtime rt(s, update);
    rt.send(Msg{Show{Pane::Power, 0}});
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            rt.drain();
            // A battery that is present isn't enough: an early reading may come before the charge
            // is known, so the wait goes on until the percentage has arrived too. Moving the clock
            // makes the next poll due without sitting out the interval.
            if (s.power.snap.present && s.power.snap.percentage > 42) return true;
            rt.advance(power_every_ms);  // the next reading, once the daemon has heard of the battery
            return false;
        },
        30s))
        << peers.back().log_text();
    EXPECT_EQ(s.power.snap.state, "discharging");
    EXPECT_EQ(s.power.snap.to_empty, 5400);

    rt.send(Msg{Show{Pane::Network, 0}});
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            rt.drain();
            // The device and its networks may show up in different readings, so both are waited
            // for.
            if (s.network.snap.wifi_present && !s.network.snap.networks.empty()) return true;
            rt.advance(net_every_ms);
            return false;
        },
        30s))
        << peers.back().log_text();
    EXPECT_TRUE(s.network.snap.available);
    // `false` asks for the networks that aren't saved, and the access point was added without a
    // saved connection.
    auto fresh = net_sorted(s.network.snap, false);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].name, "Cafe Free");
    EXPECT_EQ(fresh[0].strength, 66);
    EXPECT_EQ(net_row_detail(s.network, fresh[0]), "Good");
    ASSERT_TRUE(rt.settle(20s));
}
