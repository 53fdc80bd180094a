// Radios and airplane mode against a fake rfkill: a sequenced-packet socket that sends
// the kernel's 8-byte event records and takes the daemon's.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <array>
#include <cstring>

#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace shelldtest;

namespace {

constexpr const char* radios = "org.tanvo.Shell1.Radios";
// The operation and type numbers of the kernel's rfkill interface, one byte wide because they go
// straight into the record.
enum : std::uint8_t { ADD = 0, DEL = 1, CHANGE = 2, CHANGE_ALL = 3 };
enum : std::uint8_t { WLAN = 1, BLUETOOTH = 2 };

struct Rfkill : Daemon_Test {
    int listener = -1, peer = -1;

    // The socket has to be listening and its path in the environment before the base class starts
    // the daemon, which opens it as its rfkill device.
    void SetUp() override {
        ASSERT_TRUE(world);
        std::string path = (world->dir.path / "rfkill").string();
        // Sequenced packets keep each record whole, so one read gives one event, as with the real
        // device.
        listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        options.env = {"SHELLD_RFKILL_DEVICE=" + path};
        Daemon_Test::SetUp();
        if (HasFatalFailure()) return;
        pollfd p{listener, POLLIN, 0};
        // Bounds the wait, since accept would block for good if the daemon didn't connect.
        ASSERT_EQ(poll(&p, 1, 15000), 1) << "the daemon did not open the rfkill device";
        peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(peer, 0);
    }
    void TearDown() override {
        // A test that closes the peer itself sets it to -1, so it isn't closed twice.
        if (peer >= 0) close(peer);
        if (listener >= 0) close(listener);
    }
    // Bytes 0 to 3 hold the index in host order, then come type, operation, soft and hard block.
    // `size` may cut the record short or lengthen it with zeros, up to the 16 bytes of the buffer.
    void send_event(std::uint32_t idx, std::uint8_t type, std::uint8_t op, bool soft, bool hard, std::size_t size = 8) {
        std::array<std::uint8_t, 16> e{};
        std::memcpy(e.data(), &idx, 4);
        e[4] = type;
        e[5] = op;
        e[6] = soft;
        e[7] = hard;
        ASSERT_EQ(send(peer, e.data(), size, 0), static_cast<ssize_t>(size));
    }
    bool airplane() { return get_bool(bus->bus, radios, "Airplane"); }
    bool hardware() { return get_bool(bus->bus, radios, "HardwareBlocked"); }
    bool available() { return get_bool(bus->bus, radios, "Available"); }
    // Waits for the daemon to have read everything sent so far: radio `idx` (soft-blocked)
    // has its hardware switch turned on and off again.
    void settle(std::uint32_t idx) {
        // Events are read in order, so seeing this one take effect means the earlier ones were
        // handled. The soft block stays on throughout, so airplane mode isn't disturbed.
        send_event(idx, WLAN, CHANGE, true, true);
        ASSERT_TRUE(testkit::wait_for([&] { return hardware(); }));
        send_event(idx, WLAN, CHANGE, true, false);
        ASSERT_TRUE(testkit::wait_for([&] { return !hardware(); }));
    }
    Reply set_airplane(bool on) {
        return call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", radios, "SetAirplane", "b",
                    static_cast<int>(on));
    }
};

}  // namespace

TEST_F(Rfkill, AirplaneModeIsEveryRadioSoftBlocked) {
    Reply none = set_airplane(true);
    EXPECT_EQ(none.error_name(), "org.tanvo.Shell1.Error.Unavailable");
    EXPECT_EQ(none.error_message(), "There are no radios");
    EXPECT_FALSE(available());

    Signals sig(*bus, "type='signal',interface='org.freedesktop.DBus.Properties',path='/org/tanvo/Shell1'");
    send_event(0, WLAN, ADD, true, false);
    send_event(1, BLUETOOTH, ADD, true, false);
    ASSERT_TRUE(testkit::wait_for([&] { return airplane(); }));
    EXPECT_TRUE(available());
    EXPECT_FALSE(hardware());
    ASSERT_TRUE(sig.wait([](auto& s) { return !s.empty(); }));
    // The first radio alone, being blocked, already makes both properties true, so the first
    // signal names both.
    EXPECT_EQ(sig.seen[0].args, (std::vector<std::string>{radios, "Available", "Airplane"}));

    send_event(1, BLUETOOTH, CHANGE, false, false);
    EXPECT_TRUE(testkit::wait_for([&] { return !airplane(); })) << "one radio on is no airplane mode";
    send_event(1, BLUETOOTH, DEL, false, false);
    EXPECT_TRUE(testkit::wait_for([&] { return airplane(); })) << "a deleted radio stops counting";
    // The hardware switch shows whatever the soft blocks are.
    send_event(0, WLAN, CHANGE, true, true);
    EXPECT_TRUE(testkit::wait_for([&] { return hardware(); }));
    // Radio 0 is the one left and is still soft-blocked, so the hardware switch changes nothing
    // here.
    EXPECT_TRUE(airplane());
}

TEST_F(Rfkill, SwitchingWritesOneChangeAllEvent) {
    send_event(0, WLAN, ADD, false, false);
    ASSERT_TRUE(testkit::wait_for([&] { return available(); }));
    for (bool on : {true, false}) {
        ASSERT_TRUE(set_airplane(on).ok());
        std::uint8_t got[16] = {};
        pollfd p{peer, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        // The buffer is larger than a record, so a longer write would show in the length.
        ASSERT_EQ(recv(peer, got, sizeof got, 0), 8);
        // Index and type stay 0, and the soft byte carries the wanted state: one record for all
        // radios instead of one for each.
        std::array<std::uint8_t, 8> expected = {0, 0, 0, 0, 0, CHANGE_ALL, static_cast<std::uint8_t>(on), 0};
        EXPECT_EQ((std::array<std::uint8_t, 8>{got[0], got[1], got[2], got[3], got[4], got[5], got[6], got[7]}),
                  expected);
    }
    // The state arrives from the kernel afterwards, not from the request.
    EXPECT_FALSE(airplane());
}

TEST_F(Rfkill, OddEventsAndTheThirtyThirdRadio) {
    // Fills indexes 0 to 31, all blocked. Each odd event below reports an unblocked radio, so
    // wrongly accepting any of them would end airplane mode.
    for (std::uint32_t i = 0; i < 32; ++i) send_event(i, WLAN, ADD, true, false);
    send_event(32, WLAN, ADD, false, false);        // not tracked: airplane mode holds
    send_event(0, WLAN, CHANGE, false, false, 4);   // too short: ignored
    send_event(1, WLAN, CHANGE_ALL, false, false);  // change-all records are not radios
    // Uses a radio that none of the odd events name, and makes sure they have been read before the
    // check.
    settle(3);
    EXPECT_TRUE(airplane());
    // A longer record from a newer kernel is read whole and its first 8 bytes used.
    send_event(2, WLAN, CHANGE, false, false, 12);
    EXPECT_TRUE(testkit::wait_for([&] { return !airplane(); }));
}

TEST_F(Rfkill, AClosedSourceLeavesNoRadios) {
    send_event(0, WLAN, ADD, true, false);
    ASSERT_TRUE(testkit::wait_for([&] { return available(); }));
    close(peer);
    peer = -1;
    EXPECT_TRUE(testkit::wait_for([&] { return !available(); }));
    // The last known radio was soft-blocked, yet having no radios doesn't count as airplane mode.
    EXPECT_FALSE(airplane());
    EXPECT_EQ(set_airplane(false).error_name(), "org.tanvo.Shell1.Error.Unavailable");
}
