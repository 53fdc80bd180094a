// Network: SSID texts and the state words, then the daemon's view of python3-dbusmock's
// NetworkManager on the stand-in system bus (with the methods a join needs added).
#include <gtest/gtest.h>

#include <optional>

#include "apps/tanvo-shelld/network.hpp"
#include "apps/tanvo-shelld/tests/harness.hpp"

namespace network_test {

using namespace shelldtest;

namespace {

// Runs the daemon's network interface against a scripted NetworkManager and checks what a shell
// would see. Two plain tests call the text and state helpers directly. The others share a fixture
// with two connections: `sys` reaches the mock to build devices, access points and tunnels, and
// `bus` reaches the daemon to read properties and call methods. The usual order is to fill the
// mock, call `start_daemon()`, then poll, because the daemon picks up the mock's objects in its
// own time. `wifi` has to be set before access points are added, since `add_ap` attaches them to
// that device.
constexpr const char* network = "org.tanvo.Shell1.Network";
constexpr const char* nm_name = "org.freedesktop.NetworkManager";
constexpr const char* mock_interface = "org.freedesktop.DBus.Mock";

// SSIDs are raw bytes, and the text must be valid UTF-8. A byte that can't be part of a valid,
// printable character turns into one `?`, so a bad sequence gives as many marks as it has bytes:
// the overlong E0 80 80 gives three. Valid multi-byte characters pass through unchanged. Control
// characters are replaced too, as 0x09 and 0x7F show.
TEST(NetworkText, SsidBytesBecomeText) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    } cases[] = {
        {{0x41, 0xFF, 0x42}, "A?B"},
        {{'H', 'o', 'm', 'e'}, "Home"},
        {{0xC3, 0xA9, 't', 0xC3, 0xA9}, "\xC3\xA9t\xC3\xA9"},
        {{0xC3}, "?"},                // cut short
        {{0xE0, 0x80, 0x80}, "???"},  // overlong
        {{0xED, 0xA0, 0x80}, "???"},  // a surrogate
        {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
        {{0xF4, 0x90, 0x80, 0x80}, "????"},  // beyond U+10FFFF
        {{0x09, 0x7F, 0x80, 0xC0, 0xC1}, "?????"},
        {{}, ""},
    };
    // The expected text is streamed into the failure message so that a failing row can be told
    // from its neighbours.
    for (const Case& c : cases) EXPECT_EQ(tanvo_shelld::network_ssid_text(c.bytes), c.text) << c.text;
}

// The second argument of `network_state_word` is the connectivity. With state 70 a connectivity of
// 2 lowers the word to "limited", while 0 and 4 leave it "online"; with state 60 even 4 gives
// "limited".
TEST(NetworkText, StateWordsAndSecurity) {
    EXPECT_STREQ(tanvo_shelld::network_state_word(70, 4), "online");
    EXPECT_STREQ(tanvo_shelld::network_state_word(70, 2), "limited");
    EXPECT_STREQ(tanvo_shelld::network_state_word(70, 0), "online");
    EXPECT_STREQ(tanvo_shelld::network_state_word(60, 4), "limited");
    EXPECT_STREQ(tanvo_shelld::network_state_word(40, 0), "connecting");
    EXPECT_STREQ(tanvo_shelld::network_state_word(20, 0), "offline");
    // The second and third arguments decide before the first does: 1 with 0x100 in both others is
    // "wpa", and the same 1 with zeros there falls back to "wep". "open" needs all three to be
    // zero.
    EXPECT_STREQ(tanvo_shelld::network_security(0, 0x200, 0), "enterprise");
    EXPECT_STREQ(tanvo_shelld::network_security(0, 0, 0x400), "wpa3");
    EXPECT_STREQ(tanvo_shelld::network_security(0, 0, 0x800), "owe");
    EXPECT_STREQ(tanvo_shelld::network_security(1, 0x100, 0x100), "wpa");
    EXPECT_STREQ(tanvo_shelld::network_security(1, 0, 0), "wep");
    EXPECT_STREQ(tanvo_shelld::network_security(0, 0, 0), "open");
}

// One decoded row of the `Networks` property. The defaulted comparison lets a test compare the
// whole list at once, order included.
struct Net {
    std::string ssid;
    unsigned strength;
    std::string security;
    bool saved, connected;
    bool operator==(const Net&) const = default;
};

// The daemon is not started during setup, so a test can fill the mock first and then call
// `start_daemon()`.
struct Network : Daemon_Test {
    std::unique_ptr<Bus> sys;
    // Optional because the process is created only in `start_nm()`, which the restart test calls a
    // second time to put a new mock in the place of the stopped one.
    std::optional<testkit::Process> nm;
    // Object path of the device that `add_ap` attaches access points to. It is empty until a test
    // stores the result of `add_wifi` here.
    std::string wifi;
    Network() { start_at_setup = false; }
    void SetUp() override {
        Daemon_Test::SetUp();
        // A fatal assertion in the base setup returns from that function alone, so without this
        // check the next line would go on to use a `world` that may not have been set up.
        if (HasFatalFailure()) return;
        sys = std::make_unique<Bus>(world->system.address);
        start_nm();
    }
    void start_nm() {
        auto p = testkit::start_dbusmock({.address = world->system.address,
                                          .system = true,
                                          .name = nm_name,
                                          .tmpl = "networkmanager",
                                          .log = world->dir.path / "nm.log"});
        // If the mock can't start, this ends `start_nm()` with a fatal failure. During setup that
        // also keeps googletest from running the test body.
        ASSERT_TRUE(p) << p.error();
        nm = std::move(*p);
    }
    // Calls the mock's control interface on the object at `path`. A failed call is recorded
    // without ending the test, and the reply is handed back either way, so callers check `ok()`
    // before they read from it.
    Reply mock(const char* path, const char* member, const char* types, auto... args) {
        Reply r = call(sys->bus, nm_name, path, mock_interface, member, types, args...);
        EXPECT_TRUE(r.ok()) << member << ": " << r.error_message();
        return r;
    }
    // Returns the new device's object path, or an empty string when the call failed. The path read
    // from the reply points into the message, so it is copied into the returned string before `r`
    // goes away.
    std::string add_wifi(const char* name, std::uint32_t state) {
        Reply r = mock("/org/freedesktop/NetworkManager", "AddWiFiDevice", "ssu", name, "wlan0", state);
        const char* path = "";
        if (r.ok()) sd_bus_message_read(r.m, "s", &path);
        return path;
    }
    // Name, SSID, strength and security are the values tests vary; the remaining arguments are the
    // same for each access point. The SSID travels as a D-Bus string here, which has to be valid
    // UTF-8, so other bytes need `set_ssid_bytes` afterwards.
    std::string add_ap(const char* name, const char* ssid, std::uint8_t strength, std::uint32_t security) {
        Reply r = mock("/org/freedesktop/NetworkManager", "AddAccessPoint", "ssssuuuyu", wifi.c_str(), name, ssid,
                       "00:11:22:33:44:55", 2u, 2437u, 54000u, strength, security);
        const char* path = "";
        if (r.ok()) sd_bus_message_read(r.m, "s", &path);
        return path;
    }
    // Overwrites an access point's `Ssid` with arbitrary bytes. The property is sent as a byte
    // array inside a variant, which can carry values such as 0xFF that a D-Bus string may not, and
    // that is why the message is assembled by hand.
    void set_ssid_bytes(const std::string& ap, const std::vector<std::uint8_t>& bytes) {
        sd_bus_message* m = nullptr;
        sd_bus_message_new_method_call(sys->bus, &m, nm_name, "/org/freedesktop/NetworkManager", mock_interface,
                                       "SetProperty");
        sd_bus_message_append(m, "sss", ap.c_str(), "org.freedesktop.NetworkManager.AccessPoint", "Ssid");
        sd_bus_message_open_container(m, 'v', "ay");
        sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
        sd_bus_message_close_container(m);
        sd_bus_error e = SD_BUS_ERROR_NULL;
        // The timeout is in microseconds, so this waits at most 20 seconds. The error text is
        // printed if there is one, and the error and message are released below on success and
        // failure alike.
        EXPECT_GE(sd_bus_call(sys->bus, m, 20'000'000, &e, nullptr), 0) << (e.message ? e.message : "");
        sd_bus_error_free(&e);
        sd_bus_message_unref(m);
    }
    void start_daemon() {
        daemon = world->start(options);
        ASSERT_TRUE(daemon);
        // `Available` turning true says that the daemon has found the mock, not that it has read
        // every access point. Tests therefore still poll for the list they expect.
        ASSERT_TRUE(testkit::wait_for([&] { return get_bool(bus->bus, network, "Available"); }));
    }
    // Reads the property afresh on each call, which makes it fit for polling. A failed read gives
    // an empty list, so a test that expects an empty list should also check `Available`.
    std::vector<Net> networks() {
        Reply r = call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Properties", "Get",
                       "ss", network, "Networks");
        std::vector<Net> out;
        if (!r.ok()) return out;
        // `Get` wraps the value in a variant, so the variant has to be entered before the array
        // inside it.
        sd_bus_message_enter_container(r.m, 'v', "a(sysbb)");
        sd_bus_message_enter_container(r.m, 'a', "(sysbb)");
        const char *ssid, *security;
        std::uint8_t strength;
        // sd-bus stores a D-Bus boolean through an `int` pointer, so these can't be `bool`; they
        // are turned into `bool` when the row is stored.
        int saved, connected;
        // The read returns 0 at the end of the array and a negative number on error, and both end
        // the loop. The strings point into the reply and are copied into `Net` before the reply is
        // released.
        while (sd_bus_message_read(r.m, "(sysbb)", &ssid, &strength, &security, &saved, &connected) > 0)
            out.push_back({ssid, strength, security, saved != 0, connected != 0});
        return out;
    }
    // The calls the mock's object at `path` got of `member`, each as its arguments' count.
    std::size_t calls_of(const char* path, const char* member) {
        Reply r = call(sys->bus, nm_name, path, mock_interface, "GetMethodCalls", "s", member);
        std::size_t n = 0;
        // A failed query counts as no calls. That lets a test poll an object that the mock doesn't
        // have yet.
        if (!r.ok()) return 0;
        // Each log record holds a time and the arguments. Records are skipped whole, so the result
        // is the number of calls, whatever they carried.
        sd_bus_message_enter_container(r.m, 'a', "(tav)");
        while (sd_bus_message_skip(r.m, "(tav)") > 0) ++n;
        return n;
    }
};

// Three access points must fold into two entries. "Home" is seen at 40 with security and at 70
// without, and the stronger one supplies both the strength and the security word, giving 70 and
// "open" rather than a mix of the two.
TEST_F(Network, OneEntryPerSsidWithTheStrongestAccessPointsSecurity) {
    wifi = add_wifi("wlan0", 100);
    add_ap("ap1", "Home", 40, 0x188);  // WPA2
    add_ap("ap2", "Home", 70, 0);      // open
    add_ap("ap3", "Cafe", 55, 0x188);
    start_daemon();
    ASSERT_TRUE(testkit::wait_for([&] { return networks().size() == 2; })) << networks().size();
    // The comparison covers order as well: "Home" at 70 stands before "Cafe" at 55.
    EXPECT_EQ(networks(), (std::vector<Net>{{"Home", 70, "open", false, false}, {"Cafe", 55, "wpa", false, false}}));
    EXPECT_TRUE(get_bool(bus->bus, network, "WifiPresent"));
    EXPECT_EQ(get_string(bus->bus, network, "State"), "online");

    Signals sig(*bus, "type='signal',interface='org.freedesktop.DBus.Properties',path='/org/tanvo/Shell1'");
    // Only the connectivity changes here, so the daemon has to work out the state word again while
    // it runs. Connectivity 2 gives "limited", as in the table of state words above.
    mock("/org/freedesktop/NetworkManager", "SetConnectivity", "u", 2u);
    EXPECT_TRUE(testkit::wait_for([&] { return get_string(bus->bus, network, "State") == "limited"; }));
}

// The shell knows a network only by its displayed text, which may have lost bytes. This test joins
// by the text "A?B" and checks that the request sent to NetworkManager carries the original bytes,
// the right device and the right access point, and then that the connection is saved once it is
// active.
TEST_F(Network, ALossySsidTextStillReachesItsAccessPoint) {
    wifi = add_wifi("wlan0", 30);
    // "AxB" is a valid string to create the access point with; the next line replaces it with
    // bytes that aren't UTF-8.
    std::string ap = add_ap("odd", "AxB", 60, 0);
    set_ssid_bytes(ap, {0x41, 0xFF, 0x42});
    // The join: a volatile connection added and activated, saved once it is up.
    mock("/org/freedesktop/NetworkManager", "AddMethod", "sssss", nm_name, "AddAndActivateConnection2",
         "a{sa{sv}}ooa{sv}", "ooa{sv}",
         "ret = (dbus.ObjectPath('/org/freedesktop/NetworkManager/Settings/9'), "
         "dbus.ObjectPath('/org/freedesktop/NetworkManager/ActiveConnection/9'), dbus.Dictionary({}, signature='sv'))");
    start_daemon();
    ASSERT_TRUE(testkit::wait_for([&] { return networks().size() == 1; }));
    EXPECT_EQ(networks()[0].ssid, "A?B");

    Reply r = call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", network, "Connect", "s", "A?B");
    ASSERT_TRUE(r.ok()) << r.error_message();
    Reply got = call(sys->bus, nm_name, "/org/freedesktop/NetworkManager", mock_interface, "GetMethodCalls", "s",
                     "AddAndActivateConnection2");
    ASSERT_TRUE(got.ok());
    // (t time, av args): the settings, the device, the access point, the options.
    sd_bus_message_enter_container(got.m, 'a', "(tav)");
    // Entering a record returns 0 when the array is empty, so this stops the test if `Connect` was
    // answered without the join call having been made.
    ASSERT_GT(sd_bus_message_enter_container(got.m, 'r', "tav"), 0);
    std::uint64_t when;
    sd_bus_message_read(got.m, "t", &when);
    sd_bus_message_enter_container(got.m, 'a', "v");
    // The first argument is a dictionary of groups, each a dictionary of keys to variants. Just
    // the first entry at both levels is read, so the checks expect `802-11-wireless` as the first
    // group and `ssid` as its first key.
    sd_bus_message_enter_container(got.m, 'v', "a{sa{sv}}");
    sd_bus_message_enter_container(got.m, 'a', "{sa{sv}}");
    sd_bus_message_enter_container(got.m, 'e', "sa{sv}");
    const char* group = nullptr;
    sd_bus_message_read(got.m, "s", &group);
    EXPECT_STREQ(group, "802-11-wireless");
    sd_bus_message_enter_container(got.m, 'a', "{sv}");
    sd_bus_message_enter_container(got.m, 'e', "sv");
    const char* key = nullptr;
    sd_bus_message_read(got.m, "s", &key);
    EXPECT_STREQ(key, "ssid");
    sd_bus_message_enter_container(got.m, 'v', "ay");
    const void* data = nullptr;
    std::size_t size = 0;
    sd_bus_message_read_array(got.m, 'y', &data, &size);
    auto* b = static_cast<const std::uint8_t*>(data);
    // The middle byte has to be 0xFF. Had the daemon sent the displayed text back, it would be
    // 0x3F, the question mark.
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + size), (std::vector<std::uint8_t>{0x41, 0xFF, 0x42}));
    // Leaves the six containers entered since the argument array: variant, dictionary, entry,
    // dictionary, entry, variant. sd-bus refuses to leave a container with unread members, so
    // reaching the next argument also relies on the settings holding one group with one key.
    for (int i = 0; i < 6; ++i) sd_bus_message_exit_container(got.m);
    const char *device = nullptr, *access_point = nullptr;
    sd_bus_message_read(got.m, "vv", "o", &device, "o", &access_point);
    EXPECT_EQ(std::string(device), wifi);
    EXPECT_EQ(std::string(access_point), ap);

    // It comes up: saved with one Update2.
    const char* conn_path = "/org/freedesktop/NetworkManager/Settings/9";
    const char* active_path = "/org/freedesktop/NetworkManager/ActiveConnection/9";
    sd_bus_message* add = nullptr;
    sd_bus_message_new_method_call(sys->bus, &add, nm_name, "/org/freedesktop/NetworkManager", mock_interface,
                                   "AddObject");
    // After the path and interface come 0 properties and 2 methods. Each method is given as name,
    // input signature, output signature and the Python code to run, and `Update2` is the one whose
    // calls are counted below.
    sd_bus_message_append(add, "ssa{sv}a(ssss)", conn_path, "org.freedesktop.NetworkManager.Settings.Connection", 0, 2,
                          "Update2", "a{sa{sv}}ua{sv}", "a{sv}", "ret = dbus.Dictionary({}, signature='sv')",
                          "GetSettings", "", "a{sa{sv}}", "ret = dbus.Dictionary({}, signature='sa{sv}')");
    ASSERT_GE(sd_bus_call(sys->bus, add, 20'000'000, nullptr, nullptr), 0);
    sd_bus_message_unref(add);
    sd_bus_message_new_method_call(sys->bus, &add, nm_name, "/org/freedesktop/NetworkManager", mock_interface,
                                   "AddObject");
    // Here the counts are the other way round: 4 properties, each as name, type and value, and
    // then 0 methods.
    sd_bus_message_append(add, "ssa{sv}a(ssss)", active_path, "org.freedesktop.NetworkManager.Connection.Active", 4,
                          "Uuid", "s", "u-9", "Id", "s", "A?B", "Type", "s", "802-11-wireless", "State", "u", 2u, 0);
    ASSERT_GE(sd_bus_call(sys->bus, add, 20'000'000, nullptr, nullptr), 0);
    sd_bus_message_unref(add);
    sd_bus_message* set = nullptr;
    // Adding an object doesn't put it in the manager's list, so `ActiveConnections` is set
    // separately. It comes last so that both objects already answer when the daemon follows the
    // new path.
    sd_bus_message_new_method_call(sys->bus, &set, nm_name, "/org/freedesktop/NetworkManager",
                                   "org.freedesktop.DBus.Properties", "Set");
    sd_bus_message_append(set, "ss", nm_name, "ActiveConnections");
    sd_bus_message_open_container(set, 'v', "ao");
    sd_bus_message_append(set, "ao", 1, active_path);
    sd_bus_message_close_container(set);
    ASSERT_GE(sd_bus_call(sys->bus, set, 20'000'000, nullptr, nullptr), 0);
    sd_bus_message_unref(set);
    // Polling would be satisfied by the first save, even if a second followed. The daemon is given
    // more time below and the count is checked again, which catches a repeated save.
    EXPECT_TRUE(testkit::wait_for([&] { return calls_of(conn_path, "Update2") == 1; }));
    Signals settle(*bus, "type='signal',path='/org/tanvo/Shell1'");
    settle.pump(500);
    EXPECT_EQ(calls_of(conn_path, "Update2"), 1u);

    Reply none = call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", network, "Connect", "s", "Elsewhere");
    EXPECT_EQ(none.error_name(), "org.tanvo.Shell1.Error.NotFound");
    EXPECT_EQ(none.error_message(), "No network by that name is in range");
}

// FF and FE in the middle both turn into `?`, so two different networks are displayed as "A?B" and
// the text alone can't choose between them.
TEST_F(Network, TwoNetworksOfOneTextAreNotGuessedBetween) {
    wifi = add_wifi("wlan0", 30);
    set_ssid_bytes(add_ap("a", "x", 60, 0), {0x41, 0xFF, 0x42});
    set_ssid_bytes(add_ap("b", "y", 50, 0), {0x41, 0xFE, 0x42});
    start_daemon();
    ASSERT_TRUE(testkit::wait_for([&] { return !networks().empty() && networks()[0].ssid == "A?B"; }));
    // The list shows one entry for both, so it cannot tell whether the second has been read
    // yet; until it has, the daemon rightly tries the one it knows (which the stand-in
    // refuses). Once both are known it must refuse to guess.
    std::optional<Reply> r;
    // Repeats the request while the daemon still knows one of the two. This test adds no join
    // method to the mock, so an attempt to join ends in `UnknownMethod`, and that error means try
    // again. The result of the wait is not checked here because the checks after it judge the last
    // reply.
    testkit::wait_for([&] {
        r.emplace(call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", network, "Connect", "s", "A?B"));
        return r->error_name() != "org.freedesktop.DBus.Error.UnknownMethod";
    });
    EXPECT_EQ(r->error_name(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(r->error_message(), "Several networks in range go by that name");
}

TEST_F(Network, ARestartOfNetworkManagerGivesAFreshView) {
    wifi = add_wifi("wlan0", 100);
    add_ap("ap1", "Home", 40, 0);
    start_daemon();
    ASSERT_TRUE(testkit::wait_for([&] { return networks().size() == 1; }));
    // Subscribed before the mock stops, so that the signal about its going away can't be missed.
    Signals sig(*bus, "type='signal',interface='org.freedesktop.DBus.Properties',path='/org/tanvo/Shell1'");
    nm->stop();
    // Once `Available` is false, the list and the state word are read without further polling:
    // they have to have been reset together with it.
    ASSERT_TRUE(testkit::wait_for([&] { return !get_bool(bus->bus, network, "Available"); }));
    EXPECT_TRUE(networks().empty());
    EXPECT_EQ(get_string(bus->bus, network, "State"), "offline");
    EXPECT_EQ(call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", network, "Scan", "").error_message(),
              "NetworkManager isn't running");
    ASSERT_TRUE(sig.wait([](auto& s) { return !s.empty(); }));
    // Going away is one change set.
    sig.pump(300);
    // Counts how often "Available" appears in the arguments of the signals collected. Two would
    // mean that the loss was announced in more than one step.
    std::size_t with_available = 0;
    for (const Signal& s : sig.seen)
        with_available += std::count(s.args.begin(), s.args.end(), std::string("Available"));
    EXPECT_EQ(with_available, 1u);

    // The new mock starts without the earlier device, so one is added again. Its name and SSID
    // differ from the first, which means that a leftover "Home" entry would make the last check
    // fail.
    start_nm();
    wifi = add_wifi("wlan1", 100);
    add_ap("ap2", "Other", 80, 0);
    EXPECT_TRUE(testkit::wait_for([&] { return get_bool(bus->bus, network, "Available"); }));
    EXPECT_TRUE(testkit::wait_for([&] { return networks().size() == 1 && networks()[0].ssid == "Other"; }));
}

// Covers two kinds of tunnel: a saved VPN profile, which the daemon may switch, and an interface
// that has a device but no saved profile, which it may only show.
TEST_F(Network, TunnelsSavedAndRunOutsideNetworkManager) {
    const char* wg = "/org/freedesktop/NetworkManager/Devices/wg0";
    sd_bus_message* add = nullptr;
    sd_bus_message_new_method_call(sys->bus, &add, nm_name, "/org/freedesktop/NetworkManager", mock_interface,
                                   "AddObject");
    // A device with 3 properties and no methods. With `DeviceType` 29 it is expected to be listed
    // as "wireguard", and with no profile behind it, its id is made from the interface name.
    sd_bus_message_append(add, "ssa{sv}a(ssss)", wg, "org.freedesktop.NetworkManager.Device", 3, "DeviceType", "u", 29u,
                          "State", "u", 10u, "Interface", "s", "wg0", 0);
    ASSERT_GE(sd_bus_call(sys->bus, add, 20'000'000, nullptr, nullptr), 0);
    sd_bus_message_unref(add);
    // A saved VPN profile.
    const char* vpn = "/org/freedesktop/NetworkManager/Settings/5";
    sd_bus_message_new_method_call(sys->bus, &add, nm_name, "/org/freedesktop/NetworkManager", mock_interface,
                                   "AddObject");
    // One property and one method. The name, id and kind expected below come from what
    // `GetSettings` returns: 'Office', 'u5' and 'vpn'.
    sd_bus_message_append(add, "ssa{sv}a(ssss)", vpn, "org.freedesktop.NetworkManager.Settings.Connection", 1, "Flags",
                          "u", 0u, 1, "GetSettings", "", "a{sa{sv}}",
                          "ret = dbus.Dictionary({'connection': dbus.Dictionary({'id': 'Office', 'uuid': 'u5', "
                          "'type': 'vpn'}, signature='sv')}, signature='sa{sv}')");
    ASSERT_GE(sd_bus_call(sys->bus, add, 20'000'000, nullptr, nullptr), 0);
    sd_bus_message_unref(add);
    // The two objects exist already but stand in no list. `Connections` and `Devices` are set
    // here, before the daemon starts, so that it finds both paths. The arguments after "ssv" are
    // the variant's type, the number of elements and the element.
    Reply listed =
        call(sys->bus, nm_name, "/org/freedesktop/NetworkManager/Settings", "org.freedesktop.DBus.Properties", "Set",
             "ssv", "org.freedesktop.NetworkManager.Settings", "Connections", "ao", 1, vpn);
    ASSERT_TRUE(listed.ok()) << listed.error_message();
    Reply devices = call(sys->bus, nm_name, "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Properties", "Set",
                         "ssv", nm_name, "Devices", "ao", 1, wg);
    ASSERT_TRUE(devices.ok()) << devices.error_message();
    start_daemon();
    // Flattens each row into one string so that the lists compare and print easily. " managed" is
    // added only when the flag is set; the `problem` text is read, as the row's type demands, but
    // left out of the result.
    auto tunnels = [&] {
        Reply r = call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Properties", "Get",
                       "ss", network, "Tunnels");
        std::vector<std::string> out;
        if (!r.ok()) return out;
        sd_bus_message_enter_container(r.m, 'v', "a(ssssbs)");
        sd_bus_message_enter_container(r.m, 'a', "(ssssbs)");
        const char *id, *name, *kind, *state, *problem;
        int managed;
        while (sd_bus_message_read(r.m, "(ssssbs)", &id, &name, &kind, &state, &managed, &problem) > 0)
            out.push_back(std::string(id) + " " + name + " " + kind + " " + state + (managed ? " managed" : ""));
        return out;
    };
    EXPECT_TRUE(testkit::wait_for([&] { return tunnels().size() == 2; })) << testing::PrintToString(tunnels());
    // The saved profile stands first and is off; the interface follows, is on and lacks "managed".
    EXPECT_EQ(tunnels(), (std::vector<std::string>{"u5 Office vpn off managed", "interface:wg0 wg0 wireguard on"}));
    // The last argument is the wanted state, with 0 for off. An unmanaged tunnel must be refused
    // whatever its current state, and the error must say why.
    Reply ro = call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", network, "SetTunnel", "sb", "interface:wg0", 0);
    EXPECT_EQ(ro.error_name(), "org.tanvo.Shell1.Error.ReadOnly");
    EXPECT_EQ(ro.error_message(), "That tunnel is run outside NetworkManager");
    EXPECT_TRUE(call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", network, "SetTunnel", "sb", "u5", 0).ok())
        << "switching off a tunnel that isn't on succeeds at once";
    // An id that matches no tunnel is an error, unlike switching off a known tunnel that is off
    // already.
    EXPECT_EQ(
        call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", network, "SetTunnel", "sb", "u9", 1).error_message(),
        "There's no tunnel with that id");
}

}  // namespace

}  // namespace network_test
