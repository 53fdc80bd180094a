// Brightness: backlight devices from a fixture folder (this machine has none), levels set
// through logind — python3-dbusmock's logind on the stand-in system bus, with the
// session's SetBrightness added.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace shelldtest;
namespace fs = std::filesystem;

namespace {

// Lays out backlight folders, starts a mocked logind, then starts the daemon and compares its
// D-Bus properties and replies with what the fixture holds. Two connections are in play: `sys`
// reaches the mock to add session objects and read back recorded calls, while the inherited `bus`
// talks to the daemon. The mock only records or refuses SetBrightness and leaves the device files
// alone, so a request and the published level can be checked apart. Where logind is used,
// start_logind must come before add_session, and both before the daemon.
constexpr const char* brightness = "org.tanvo.Shell1.Brightness";

// An existing file is truncated, so writing again replaces the value. The stream is a temporary,
// closed at the end of the statement, so the text is in the file when this returns.
void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text << "\n";
}

// A device appears whole, as the kernel's do: made beside the folder, then moved in.
void make_device(const fs::path& folder, const std::string& name, const std::string& type, unsigned max,
                 unsigned level) {
    fs::path staging = folder.parent_path() / ("new-" + name);
    fs::create_directories(staging);
    write_file(staging / "type", type);
    write_file(staging / "max_brightness", std::to_string(max));
    // Both level files begin alike. Tests later rewrite actual_brightness alone, which is the one
    // the published Level is expected to follow.
    write_file(staging / "actual_brightness", std::to_string(level));
    write_file(staging / "brightness", std::to_string(level));
    // The staging folder shares a parent with the target, so this is a plain rename on one file
    // system: whoever watches the folder sees one entry arrive with its four files already inside.
    fs::rename(staging, folder / name);
}

// The daemon starts once logind and the devices are in place.
struct Brightness : Daemon_Test {
    // Empty until start_logind runs; a member so that the process outlives that function.
    std::optional<testkit::Process> logind;
    std::unique_ptr<Bus> sys;
    fs::path devices;
    Brightness() { start_at_setup = false; }
    void SetUp() override {
        Daemon_Test::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the lines below would use a `world` that may not be set up.
        if (HasFatalFailure()) return;
        devices = world->dir.path / "backlight";
        // Must exist before make_device, whose rename needs the target's parent folder.
        fs::create_directories(devices);
        sys = std::make_unique<Bus>(world->system.address);
    }
    void start_logind() {
        auto p = testkit::start_dbusmock({.address = world->system.address,
                                          .system = true,
                                          .name = "org.freedesktop.login1",
                                          .tmpl = "logind",
                                          .log = world->dir.path / "logind.log"});
        ASSERT_TRUE(p) << p.error();
        logind = std::move(*p);
    }
    // A session object whose SetBrightness runs `code` (python, as dbusmock takes it).
    void add_session(const char* path, const char* code = "") {
        sd_bus_message* m = nullptr;
        sd_bus_message_new_method_call(sys->bus, &m, "org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.DBus.Mock", "AddObject");
        // The 0 is the element count of the a{sv} array: the session object gets no properties.
        sd_bus_message_append(m, "ssa{sv}", path, "org.freedesktop.login1.Session", 0);
        // One method follows. The four strings are its name, its argument types (two strings and a
        // uint32), its return types and the python body.
        sd_bus_message_append(m, "a(ssss)", 1, "SetBrightness", "ssu", "", code);
        sd_bus_error e = SD_BUS_ERROR_NULL;
        // The timeout is in microseconds, so this waits up to 20 seconds.
        int r = sd_bus_call(sys->bus, m, 20'000'000, &e, nullptr);
        EXPECT_GE(r, 0) << (e.message ? e.message : "");
        sd_bus_error_free(&e);
        sd_bus_message_unref(m);
    }
    // The levels logind was asked for, each as "subsystem device level".
    std::vector<std::string> set_calls(const char* path) {
        // The mock answers with every SetBrightness call it has recorded on this object, oldest
        // first, each a timestamp and an array of variants.
        Reply r = call(sys->bus, "org.freedesktop.login1", path, "org.freedesktop.DBus.Mock", "GetMethodCalls", "s",
                       "SetBrightness");
        std::vector<std::string> out;
        if (!r.ok()) {
            ADD_FAILURE() << r.error_message();
            // ADD_FAILURE marks the test failed but doesn't return, and the reply can't be read as
            // a list after an error.
            return out;
        }
        sd_bus_message_enter_container(r.m, 'a', "(tav)");
        // Entering gives 0 at the end of the array, which ends the loop.
        while (sd_bus_message_enter_container(r.m, 'r', "tav") > 0) {
            std::uint64_t when;
            sd_bus_message_read(r.m, "t", &when);
            // These will point into the reply message, so they're copied into a std::string while
            // `r` is still alive.
            const char *subsystem, *device;
            std::uint32_t level = 0;
            sd_bus_message_enter_container(r.m, 'a', "v");
            sd_bus_message_read(r.m, "v", "s", &subsystem);
            sd_bus_message_read(r.m, "v", "s", &device);
            sd_bus_message_read(r.m, "v", "u", &level);
            // Leaves the variant array, then the struct; both must be closed before the next
            // struct can be entered.
            sd_bus_message_exit_container(r.m);
            sd_bus_message_exit_container(r.m);
            out.push_back(std::string(subsystem) + " " + device + " " + std::to_string(level));
        }
        return out;
    }
    // Set takes a fraction of the maximum and Step a signed difference; both are a single double,
    // so one helper serves them.
    Reply change(const char* member, double value) {
        return call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", brightness, member, "d", value);
    }
    // Points the daemon at the fixture folder, after whatever variables the test adds.
    std::unique_ptr<Daemon> start(std::vector<std::string> env = {}) {
        env.push_back("SHELLD_BACKLIGHT_DIR=" + devices.string());
        return world->start({.env = env});
    }
};

}  // namespace

TEST_F(Brightness, LevelsAreSetThroughLogind) {
    start_logind();
    // Session "2" is the object path element "_32".
    add_session("/org/freedesktop/login1/session/_32");
    // The raw device has the higher maximum and level and the earlier name, so neither size nor
    // alphabetical order can explain the choice of the firmware one.
    make_device(devices, "acpi_video0", "raw", 1000, 700);
    make_device(devices, "intel_backlight", "firmware", 100, 30);
    // The id has to match the object added above: the character 2 is 0x32, and D-Bus path escaping
    // writes it as "_32".
    auto d = start({"XDG_SESSION_ID=2"});
    ASSERT_TRUE(d);
    EXPECT_EQ(get_string(bus->bus, brightness, "Device"), "intel_backlight") << "firmware beats raw";
    EXPECT_TRUE(get_bool(bus->bus, brightness, "Available"));
    EXPECT_EQ(get_u32(bus->bus, brightness, "Level"), 30u);
    EXPECT_EQ(get_u32(bus->bus, brightness, "MaxLevel"), 100u);
    EXPECT_DOUBLE_EQ(get_double(bus->bus, brightness, "Brightness"), 0.3);

    // With the level at 30 of 100, a step of -0.05 asks for 25. Set 0.0 gives 1, not 0, so the
    // screen never goes dark, and 2.0 is held to 100. A step of -1.0 would fall below the range
    // and also ends at 1; 0.5 gives 50.
    for (auto [member, value] : {std::pair{"Step", -0.05}, {"Set", 0.0}, {"Set", 2.0}, {"Step", -1.0}, {"Set", 0.5}})
        EXPECT_TRUE(change(member, value).ok()) << member << " " << value;
    EXPECT_EQ(set_calls("/org/freedesktop/login1/session/_32"),
              (std::vector<std::string>{"backlight intel_backlight 25", "backlight intel_backlight 1",
                                        "backlight intel_backlight 100", "backlight intel_backlight 1",
                                        "backlight intel_backlight 50"}));
    // The published level follows the device, not the request.
    EXPECT_EQ(get_u32(bus->bus, brightness, "Level"), 30u);
}

TEST_F(Brightness, TheDeviceIsFollowed) {
    start_logind();
    // This test passes no session id, so the request is expected at logind's "auto" session
    // object. Its body raises, which makes the mock answer with a D-Bus error of that name and
    // text.
    add_session("/org/freedesktop/login1/session/auto",
                "raise dbus.exceptions.DBusException('Refused by the test', "
                "name='org.freedesktop.DBus.Error.AccessDenied')");
    make_device(devices, "acpi_video0", "raw", 1000, 700);
    make_device(devices, "intel_backlight", "firmware", 100, 30);
    auto d = start();
    ASSERT_TRUE(d);
    Reply refused = change("Set", 0.5);
    EXPECT_EQ(refused.error_name(), "org.freedesktop.DBus.Error.AccessDenied") << "logind's answer, unchanged";
    EXPECT_EQ(refused.error_message(), "Refused by the test");

    // Subscribed before the file changes, so the signal can't be missed.
    Signals sig(*bus, "type='signal',interface='org.freedesktop.DBus.Properties',path='/org/tanvo/Shell1'");
    write_file(devices / "intel_backlight" / "actual_brightness", "55");
    EXPECT_TRUE(testkit::wait_for([&] { return get_u32(bus->bus, brightness, "Level") == 55; }));
    ASSERT_TRUE(sig.wait([](auto& s) { return !s.empty(); }));
    // The first argument is the interface, the rest the changed properties. MaxLevel is sent along
    // though it's still 100; Device and Available are not.
    EXPECT_EQ(sig.seen[0].args,
              (std::vector<std::string>{"org.tanvo.Shell1.Brightness", "Brightness", "Level", "MaxLevel"}));

    // With the firmware device gone, the raw one is the best left.
    fs::remove_all(devices / "intel_backlight");
    EXPECT_TRUE(testkit::wait_for([&] { return get_string(bus->bus, brightness, "Device") == "acpi_video0"; }));
    // Read without waiting: once Device has changed, Level must already belong to the new device.
    EXPECT_EQ(get_u32(bus->bus, brightness, "Level"), 700u);
    fs::remove_all(devices / "acpi_video0");
    EXPECT_TRUE(d->wait_log("tanvo-shelld: info: backlight: none")) << d->log_text();
    EXPECT_FALSE(get_bool(bus->bus, brightness, "Available"));
    EXPECT_EQ(get_string(bus->bus, brightness, "Device"), "");
    // The error is the daemon's own here; had the call reached logind, the mock's AccessDenied
    // would have come back.
    Reply none = change("Step", 0.1);
    EXPECT_EQ(none.error_name(), "org.tanvo.Shell1.Error.Unavailable");
    EXPECT_EQ(none.error_message(), "There's no backlight to control");

    // A device with a maximum of 0 is never taken.
    make_device(devices, "broken", "firmware", 0, 0);
    // Raw on purpose: "broken" is firmware and would win if its maximum of 0 were accepted.
    make_device(devices, "panel", "raw", 10, 3);
    EXPECT_TRUE(testkit::wait_for([&] { return get_string(bus->bus, brightness, "Device") == "panel"; }));
}

TEST_F(Brightness, WithoutSystemBus) {
    make_device(devices, "intel_backlight", "firmware", 100, 30);
    // No socket exists at that path, so the daemon's connection fails. The device is in place,
    // which leaves the missing bus as the only reason for Set to be refused, and the daemon must
    // still start.
    auto d = start({"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (world->dir.path / "none").string()});
    ASSERT_TRUE(d);
    Reply r = change("Set", 0.5);
    EXPECT_EQ(r.error_name(), "org.tanvo.Shell1.Error.Unavailable");
    EXPECT_EQ(r.error_message(), "There's no system bus");
}
