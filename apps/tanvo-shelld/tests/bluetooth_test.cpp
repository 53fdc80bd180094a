// Bluetooth: names, addresses and answers, then the daemon beside a bluetoothd of the
// test's own (tests/peers/bluez.py on the stand-in system bus), which holds one adapter,
// takes the agent's registration and puts the agent's questions to it.
#include <gtest/gtest.h>

#include "apps/tanvo-shelld/bluetooth.hpp"
#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace shelldtest;

namespace {

// Names the interface for calls and properties, and on_signal compares incoming signals against
// it.
constexpr const char* bluetooth = "org.tanvo.Shell1.Bluetooth";

TEST(BluetoothText, NamesAddressesPasskeysAndProblems) {
    // The alias wins over the name, and an empty alias falls back to the name. With no name, the
    // alias is used when the last argument is true and held back otherwise.
    EXPECT_EQ(tanvo_shelld::bluetooth_display_name("Headset", "My headset", false), "My headset");
    EXPECT_EQ(tanvo_shelld::bluetooth_display_name("Headset", "", false), "Headset");
    EXPECT_EQ(tanvo_shelld::bluetooth_display_name("", "AA-BB", false), "");
    EXPECT_EQ(tanvo_shelld::bluetooth_display_name("", "AA-BB", true), "AA-BB");
    // Underscores after dev_ become colons. A path without all six pairs gives an empty string
    // rather than half an address.
    EXPECT_EQ(tanvo_shelld::bluetooth_address_of_path("/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF"), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(tanvo_shelld::bluetooth_address_of_path("/org/bluez/hci0/dev_AA_BB"), "");
    // One to six digits are accepted and leading zeros fall away in the number, so "0042" is 42.
    // Signs, blanks, letters and a seventh digit are refused.
    EXPECT_EQ(tanvo_shelld::bluetooth_passkey("123456"), 123456u);
    EXPECT_EQ(tanvo_shelld::bluetooth_passkey("0042"), 42u);
    for (const char* bad : {"", "12a", "1234567", "-1", "+1", " 1"})
        EXPECT_FALSE(tanvo_shelld::bluetooth_passkey(bad)) << bad;
    // Turns D-Bus error names into the short words that PairingFailed carries; no name at all
    // becomes "other".
    EXPECT_STREQ(tanvo_shelld::bluetooth_pair_problem("org.bluez.Error.AuthenticationFailed"), "failed");
    EXPECT_STREQ(tanvo_shelld::bluetooth_pair_problem("org.bluez.Error.AuthenticationCanceled"), "rejected");
    EXPECT_STREQ(tanvo_shelld::bluetooth_pair_problem("org.freedesktop.DBus.Error.NoReply"), "timeout");
    EXPECT_STREQ(tanvo_shelld::bluetooth_pair_problem("org.bluez.Error.InProgress"), "busy");
    EXPECT_STREQ(tanvo_shelld::bluetooth_pair_problem(nullptr), "other");
}

// One PairingRequested signal, with strings of its own because those in the message don't outlive
// it. The code keeps the leading zeros that the numeric passkey loses: "0042" beside 42.
struct Prompt {
    std::uint32_t id = 0;
    std::string address, name, kind;
    std::uint32_t passkey = 0;
    std::string code;
};

// Tests write text commands to the bluez peer and read its output for what the daemon did there.
// The connection bus acts as the shell that watches pairing, and other as a program that doesn't.
struct Bluetooth : Daemon_Test {
    std::unique_ptr<Peer> bluez;
    std::unique_ptr<Bus> other;
    std::vector<Prompt> prompts;
    std::vector<std::uint32_t> cancelled;
    std::vector<std::string> failed;
    sd_bus_slot* slot = nullptr;
    Bluetooth() { start_at_setup = false; }

    // Runs while bus is being pumped and records the signals in the lists above. Returning 0 lets
    // sd-bus pass the message on to further handlers.
    static int on_signal(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<Bluetooth*>(data);
        if (sd_bus_message_is_signal(m, bluetooth, "PairingCancelled")) {
            std::uint32_t id = 0;
            sd_bus_message_read(m, "u", &id);
            self->cancelled.push_back(id);
        } else if (sd_bus_message_is_signal(m, bluetooth, "PairingFailed")) {
            const char *address, *problem;
            sd_bus_message_read(m, "ss", &address, &problem);
            self->failed.push_back(std::string(address) + " " + problem);
        } else if (sd_bus_message_is_signal(m, bluetooth, "PairingRequested")) {
            Prompt p;
            const char *address, *name, *kind, *code;
            sd_bus_message_read(m, "usssus", &p.id, &address, &name, &kind, &p.passkey, &code);
            p.address = address;
            p.name = name;
            p.kind = kind;
            p.code = code;
            self->prompts.push_back(std::move(p));
        }
        return 0;
    }
    void SetUp() override {
        Daemon_Test::SetUp();
        if (HasFatalFailure()) return;
        // The peer has to be ready and hold its device before the daemon starts, so that the
        // daemon finds both at its first look.
        bluez = start_peer({"python3", peer_path("bluez.py").string()},
                           {"DBUS_SYSTEM_BUS_ADDRESS=" + world->system.address}, world->dir.path / "bluez.log");
        ASSERT_TRUE(bluez && bluez->wait_output("ready")) << (bluez ? bluez->output() : "");
        bluez->send("device AA_AA_AA_AA_AA_01 AA:AA:AA:AA:AA:01 Headset - false false");
        ASSERT_TRUE(bluez->wait_output("added AA_AA_AA_AA_AA_01"));
        // Shortens discovery to 1.5 s so that DiscoveryEndsByItself can wait for its end.
        options.env = {"SHELLD_BT_DISCOVERY_MS=1500"};
        daemon = world->start(options);
        ASSERT_TRUE(daemon);
        ASSERT_TRUE(bluez->wait_output("agent register /org/tanvo/shelld/bluetooth_agent KeyboardDisplay"))
            << bluez->output() << daemon->log_text();
        ASSERT_TRUE(testkit::wait_for([&] { return get_bool(bus->bus, bluetooth, "Available"); }));
        other = std::make_unique<Bus>(world->session.address);
        // The slot owns the match and the callback gets this fixture as its data, so TearDown
        // releases the slot. It is still null if SetUp stopped early, which the unref accepts.
        sd_bus_add_match(bus->bus, &slot, "type='signal',interface='org.tanvo.Shell1.Bluetooth'", on_signal, this);
    }
    void TearDown() override { sd_bus_slot_unref(slot); }
    bool wait_prompts(std::size_t n) {
        // on_signal runs as bus is processed, so waiting without pumping would never see a prompt.
        return pump_until(*bus, [&] { return prompts.size() >= n; });
    }
    // The first parameter chooses the calling connection, on which the daemon's answer depends:
    // the watcher and a stranger get different replies to the same call.
    Reply bt(Bus& b, const char* member, const char* types = "", auto... args) {
        return call(b.bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", bluetooth, member, types, args...);
    }
    Reply answer(Bus& b, std::uint32_t id, bool accept, const char* value) {
        return bt(b, "AnswerPairing", "ubs", id, static_cast<int>(accept), value);
    }
};

TEST_F(Bluetooth, APasskeyMustBeDigits) {
    ASSERT_TRUE(bt(*bus, "WatchPairing").ok());
    EXPECT_TRUE(bluez->wait_output("agent default /org/tanvo/shelld/bluetooth_agent"));
    // The number after ask labels the request, and the peer repeats it in its "reply 1" or "error
    // 1" line.
    bluez->send("ask 1 RequestPasskey AA_AA_AA_AA_AA_01");
    ASSERT_TRUE(wait_prompts(1));
    EXPECT_NE(prompts[0].id, 0u);
    EXPECT_EQ(prompts[0].address, "AA:AA:AA:AA:AA:01");
    EXPECT_EQ(prompts[0].name, "Headset");
    EXPECT_EQ(prompts[0].kind, "passkey");

    // Knowing the id isn't enough: an answer from a connection that doesn't watch is refused, and
    // a second watcher is turned away while the first is there.
    EXPECT_EQ(answer(*other, prompts[0].id, true, "000000").error_name(), "org.tanvo.Shell1.Error.PermissionDenied");
    EXPECT_EQ(bt(*other, "WatchPairing").error_name(), "org.tanvo.Shell1.Error.NotAllowed");
    // A malformed passkey leaves the question open, so the same id can still be answered properly
    // below.
    Reply bad = answer(*bus, prompts[0].id, true, "12a");
    EXPECT_EQ(bad.error_name(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(bad.error_message(), "A passkey is up to six digits");
    ASSERT_TRUE(answer(*bus, prompts[0].id, true, "123456").ok());
    EXPECT_TRUE(bluez->wait_output("reply 1 123456")) << bluez->output();
    // An answered question is gone, and its id can't be used twice.
    EXPECT_EQ(answer(*bus, prompts[0].id, true, "1").error_name(), "org.tanvo.Shell1.Error.NotFound");
}

TEST_F(Bluetooth, APinIsShownAsItIsTyped) {
    ASSERT_TRUE(bt(*bus, "WatchPairing").ok());
    bluez->send("ask 1 DisplayPinCode AA_AA_AA_AA_AA_01 0042");
    // A display request gets its reply at once, without AnswerPairing, since there is nothing for
    // the user to answer.
    EXPECT_TRUE(bluez->wait_output("reply 1")) << bluez->output();
    ASSERT_TRUE(wait_prompts(1));
    EXPECT_EQ(prompts[0].kind, "display");
    EXPECT_EQ(prompts[0].passkey, 42u);
    EXPECT_EQ(prompts[0].code, "0042");
    // A second display for the device while the first is queued is no second prompt.
    bluez->send("ask 2 DisplayPinCode AA_AA_AA_AA_AA_01 0042");
    EXPECT_TRUE(bluez->wait_output("reply 2"));
    bluez->send("ask 3 DisplayPinCode AA_AA_AA_AA_AA_01 1234567");
    EXPECT_TRUE(bluez->wait_output("error 3 org.bluez.Error.Rejected Only a number of up to six digits can be shown"))
        << bluez->output();
    // Gives a stray prompt 200 ms to arrive before the count is checked; the repeated request and
    // the refused one must not add any.
    pump(*bus, 200);
    EXPECT_EQ(prompts.size(), 1u);
}

TEST_F(Bluetooth, TheLastWatcherLeavingRejectsAndRegistersTheAgentAgain) {
    // A connection of its own, so that the watcher can leave while the fixture's bus stays up.
    Bus shell(world->session.address);
    ASSERT_TRUE(bt(shell, "WatchPairing").ok());
    Signals sig(shell, "type='signal',interface='org.tanvo.Shell1.Bluetooth'");
    bluez->send("ask 1 RequestConfirmation AA_AA_AA_AA_AA_01 4242");
    ASSERT_TRUE(sig.wait([](auto& s) { return !s.empty(); }));
    EXPECT_EQ(sig.seen[0].member, "PairingRequested");
    // The code is padded to six digits: 4242 becomes "004242".
    EXPECT_EQ(sig.seen[0].args.back(), "004242");
    // Closing the connection is how the watcher leaves. The pointer is cleared because the
    // reference has just been given up here.
    sd_bus_flush_close_unref(shell.bus);
    shell.bus = nullptr;
    // A question still waiting for the departed watcher is rejected instead of being left hanging.
    EXPECT_TRUE(bluez->wait_output("error 1 org.bluez.Error.Rejected Not paired")) << bluez->output();
    EXPECT_TRUE(bluez->wait_output("agent unregister"));
    // The first "agent register" dates from SetUp, so the search goes on behind it for a second.
    // "agent unregister" doesn't contain that text and can't be mistaken for it.
    EXPECT_TRUE(testkit::wait_for([&] {
        std::string out = bluez->output();
        std::size_t first = out.find("agent register");
        return first != std::string::npos && out.find("agent register", first + 1) != std::string::npos;
    })) << bluez->output();
    // Nobody watches: nothing can be asked.
    bluez->send("ask 2 RequestAuthorization AA_AA_AA_AA_AA_01");
    EXPECT_TRUE(bluez->wait_output("error 2 org.bluez.Error.Rejected Nobody is here to answer"));
}

TEST_F(Bluetooth, OnlyBluetoothdMayAsk) {
    // With a watcher present, a refusal can't be put down to nobody being there to answer.
    ASSERT_TRUE(bt(*bus, "WatchPairing").ok());
    bluez->send("intruder 1 AA_AA_AA_AA_AA_01");
    EXPECT_TRUE(bluez->wait_output("error 1 org.bluez.Error.Rejected Only bluetoothd may ask")) << bluez->output();
    pump(*bus, 200);
    EXPECT_TRUE(prompts.empty());
}

TEST_F(Bluetooth, DiscoveryEndsByItself) {
    // Nothing below asks for discovery to stop, so its end comes from the daemon's own time limit.
    ASSERT_TRUE(bt(*bus, "StartDiscovery").ok());
    EXPECT_TRUE(testkit::wait_for([&] { return get_bool(bus->bus, bluetooth, "Discovering"); }));
    EXPECT_TRUE(bluez->wait_output("discovery off")) << "1.5 s on this clock";
    EXPECT_TRUE(testkit::wait_for([&] { return !get_bool(bus->bus, bluetooth, "Discovering"); }));
}

TEST_F(Bluetooth, DevicesAreListedByTheirNamesAndAFailedPairingIsTold) {
    // Reads the list anew at each call, so it can be polled. Booleans go into ints and the battery
    // into one byte, as the signature's b and y need.
    auto devices = [&] {
        Reply r = call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Properties", "Get",
                       "ss", bluetooth, "Devices");
        std::vector<std::string> out;
        if (!r.ok()) return out;
        sd_bus_message_enter_container(r.m, 'v', "a(sssbby)");
        sd_bus_message_enter_container(r.m, 'a', "(sssbby)");
        const char *address, *name, *kind;
        int paired, connected;
        std::uint8_t battery;
        while (sd_bus_message_read(r.m, "(sssbby)", &address, &name, &kind, &paired, &connected, &battery) > 0)
            out.push_back(std::string(address) + " " + name + (paired ? " paired" : ""));
        return out;
    };
    bluez->send("device AA_AA_AA_AA_AA_02 AA:AA:AA:AA:AA:02 - Nameless false false");
    bluez->send("device AA_AA_AA_AA_AA_03 AA:AA:AA:AA:AA:03 - Keyboard true true");
    // The peer has three devices, but two are listed. The unpaired one with "-" in place of a name
    // is left out, while the paired one with "-" appears as Keyboard, ahead of the unpaired
    // Headset.
    ASSERT_TRUE(testkit::wait_for([&] { return devices().size() == 2; })) << testing::PrintToString(devices());
    EXPECT_EQ(devices(), (std::vector<std::string>{"AA:AA:AA:AA:AA:03 Keyboard paired", "AA:AA:AA:AA:AA:01 Headset"}));

    bluez->send("pairfail org.bluez.Error.AuthenticationFailed");
    // The call succeeds although the pairing fails; the outcome comes later as a signal. A
    // lower-case address is accepted and reported back in upper case.
    ASSERT_TRUE(bt(*bus, "Pair", "s", "aa:aa:aa:aa:aa:01").ok());
    EXPECT_TRUE(pump_until(*bus, [&] { return failed == std::vector<std::string>{"AA:AA:AA:AA:AA:01 failed"}; }));
    // The failure ordered from the peer held for one attempt, so the same device pairs this time
    // and moves to the front of the list.
    ASSERT_TRUE(bt(*bus, "Pair", "s", "AA:AA:AA:AA:AA:01").ok());
    EXPECT_TRUE(bluez->wait_output("paired AA_AA_AA_AA_AA_01"));
    EXPECT_TRUE(testkit::wait_for([&] { return devices().front() == "AA:AA:AA:AA:AA:01 Headset paired"; }))
        << testing::PrintToString(devices());
    EXPECT_EQ(bt(*bus, "Connect", "s", "AA:AA:AA:AA:AA:09").error_message(), "There's no device with that address");
}

}  // namespace
