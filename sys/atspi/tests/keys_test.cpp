// Keys offered to a reader's keystroke listener through the real registry: what the
// listener hears, a key it consumes, the listeners followed as they come and go, and a
// listener that hangs costing one bounded wait.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "dbus/connection.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/keys.hpp"

namespace keys_test {

using namespace std::chrono_literals;
using atspi::testing::Heard_Key;

struct Keys_Rig {
    atspi::testing::Accessibility_Bus bus;
    dbus::Connection_Ptr conn;
    atspi::Bridge bridge;

    std::expected<void, std::string> start() {
        auto b = atspi::testing::start_accessibility_bus();
        if (!b) return std::unexpected(b.error());
        bus = std::move(*b);
        auto c = dbus::connect_address(bus.address, 5000);
        if (!c) return std::unexpected("no accessibility bus");
        conn = std::move(*c);
        bridge.conn = conn.get();
        bridge.registered = true;
        atspi::follow_key_listeners(bridge);
        return {};
    }
    // Dispatches until `done` holds (or a generous deadline passed).
    template <class Done>
    bool pump_until(Done done, std::chrono::milliseconds deadline = 30s) {
        return testkit::wait_for(
            [&] {
                pollfd p{.fd = conn->fd, .events = POLLIN};
                ::poll(&p, 1, 20);
                dbus::dispatch(*conn);
                return done();
            },
            deadline);
    }
};

atspi::Key_Event key(bool pressed, std::uint32_t keysym, std::uint32_t keycode, std::string text, bool is_text,
                     std::uint32_t modifiers = 0) {
    return {.pressed = pressed,
            .keysym = keysym,
            .keycode = keycode,
            .modifiers = modifiers,
            .time_ms = 1000,
            .text = std::move(text),
            .is_text = is_text};
}

Heard_Key heard(const atspi::Key_Event& e) {
    return {e.pressed, e.keysym, e.keycode, e.modifiers, e.is_text, e.text};
}

TEST(Atspi_Keys, a_reader_hears_each_key_offered_and_consumes_what_it_takes) {
    Keys_Rig r;
    auto started = r.start();
    ASSERT_TRUE(started) << started.error();
    EXPECT_FALSE(atspi::offer_key(r.bridge, key(true, 'a', 38, "a", true), 150ms)) << "no one listens yet";
    EXPECT_FALSE(atspi::keys_heard(r.bridge));

    auto listener = atspi::testing::start_key_listener(r.bus);
    ASSERT_TRUE(listener) << listener.error();
    // The listener registers once for every modifier mask; each registration is followed.
    ASSERT_TRUE(r.pump_until([&] { return r.bridge.key_listeners.size() == 256; })) << r.bridge.key_listeners.size();
    ASSERT_TRUE(atspi::keys_heard(r.bridge));

    const atspi::Key_Event keys[] = {
        key(true, 'H', 43, "H", true, 1),
        key(false, 'H', 43, "H", true, 1),
        key(true, 0xff51, 113, "Left", false),
        key(false, 0xff51, 113, "Left", false),
        key(true, 'c', 54, "c", false, 4 | atspi::num_lock_bit),  // Ctrl+C with Num Lock on: no text typed
    };
    for (const atspi::Key_Event& k : keys) EXPECT_FALSE(atspi::offer_key(r.bridge, k, 2000ms)) << k.text;
    EXPECT_TRUE(atspi::offer_key(r.bridge, key(true, 'z', 52, "z", true), 2000ms)) << "the listener takes z";

    std::vector<Heard_Key> want;
    for (const atspi::Key_Event& k : keys) want.push_back(heard(k));
    want.push_back(heard(key(true, 'z', 52, "z", true)));
    EXPECT_TRUE(testkit::wait_for([&] { return atspi::testing::heard_keys(*listener).size() >= want.size(); }, 10s));
    EXPECT_EQ(atspi::testing::heard_keys(*listener), want) << listener->log_text();

    // What each key adds to typing, over a hundred presses: the listener answers in turn.
    std::vector<double> ms;
    for (int i = 0; i < 100; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        atspi::offer_key(r.bridge, key(i % 2 == 0, 'x', 53, "x", true), 2000ms);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::ranges::sort(ms);
    std::printf("a key offered to a listening reader: median %.2f ms, worst %.2f ms\n", ms[ms.size() / 2], ms.back());

    // A listener that hangs: the key waits its bound and counts as not consumed; the next
    // key is not offered until the registry has answered, and then without waiting.
    ASSERT_TRUE(testkit::wait_for([&] { return atspi::testing::heard_keys(*listener).size() == want.size() + 100; }));
    ASSERT_EQ(::kill(listener->pid, SIGSTOP), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(atspi::offer_key(r.bridge, key(true, 'z', 52, "z", true), 150ms));
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 140ms);
    EXPECT_LT(waited, 1500ms);
    EXPECT_TRUE(r.bridge.key_answer_owed);
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(atspi::offer_key(r.bridge, key(false, 'z', 52, "z", true), 150ms));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms) << "no second wait on a hung reader";
    EXPECT_EQ(r.bridge.key_counts.late, 1u);
    EXPECT_EQ(r.bridge.key_counts.held, 1u) << "the key after it was not offered";
    ASSERT_EQ(::kill(listener->pid, SIGCONT), 0);
    EXPECT_TRUE(r.pump_until([&] { return !r.bridge.key_answer_owed; })) << "the late answer comes";
    EXPECT_EQ(r.bridge.keys_in_flight.size(), 1u) << "the key held back is offered once the answer came";
    EXPECT_TRUE(r.bridge.keys_held.empty());
    EXPECT_TRUE(r.pump_until([&] { return r.bridge.keys_in_flight.empty(); })) << "and its answer comes";

    // The reader goes: the registry drops its listeners, and keys are no longer offered.
    listener->stop();
    EXPECT_TRUE(r.pump_until([&] { return r.bridge.key_listeners.empty(); })) << r.bridge.key_listeners.size();
    EXPECT_FALSE(atspi::keys_heard(r.bridge));
}

// A reader's own modifier key, grabbed as Orca grabs its Orca key (libatspi's device on Wayland,
// by keycode with no modifiers), is consumed with Num Lock on as with it off: the bridge says Num
// Lock with the registry's own bit, which the device leaves out of a grab's match; X's Mod2, which
// a device with no X display cannot tell from a modifier held, made every grab miss.
TEST(Atspi_Keys, a_readers_grab_of_its_modifier_key_holds_with_num_lock_on) {
    Keys_Rig r;
    auto started = r.start();
    ASSERT_TRUE(started) << started.error();
    const std::filesystem::path log = r.bus.session.dir.path / "device.log";
    auto device = testkit::spawn(
        {"python3", (testkit::source_dir() / "sys/atspi/testing/device_grab.py").string()},
        {.env = {"AT_SPI_BUS_ADDRESS=" + r.bus.address, "DBUS_SESSION_BUS_ADDRESS=" + r.bus.session.address,
                 "DISPLAY=", "WAYLAND_DISPLAY=wayland-none", "XDG_SESSION_TYPE=wayland"},
         .log = log});
    ASSERT_TRUE(device) << device.error();
    ASSERT_TRUE(testkit::wait_for([&] { return device->log_text().contains("ready") || !device->running(); }, 30s));
    ASSERT_TRUE(device->log_text().contains("ready DeviceLegacy")) << device->log_text();
    ASSERT_TRUE(r.pump_until([&] { return r.bridge.key_listeners.size() == 256; })) << r.bridge.key_listeners.size();
    for (std::uint32_t modifiers : {0u, atspi::num_lock_bit, atspi::num_lock_bit | 2u}) {
        EXPECT_TRUE(atspi::offer_key(r.bridge, key(true, 0xff63, 118, "Insert", false, modifiers), 2000ms))
            << modifiers << "\n"
            << device->log_text();
        EXPECT_TRUE(atspi::offer_key(r.bridge, key(false, 0xff63, 118, "Insert", false, modifiers), 2000ms))
            << modifiers;
    }
    EXPECT_FALSE(atspi::offer_key(r.bridge, key(true, 'i', 31, "i", true, atspi::num_lock_bit), 2000ms))
        << "another key is the program's";
}

// A CPU load: two busy loops for each processor, in a process group of their own that ends
// when the process is dropped.
std::expected<testkit::Process, std::string> cpu_load() {
    const unsigned loops = 2 * std::max(1u, std::thread::hardware_concurrency());
    return testkit::spawn(
        {"sh", "-c", std::format("for i in $(seq {}); do (while :; do :; done) & done; wait", loops)});
}

// A listener that answers late (120 ms, under the bound of 150): the key it was late for
// waited, the keys after it go on at once, still heard, but for one now and then that waits
// as before, once every key before it is answered; while the listener stays slow that one is
// late too and the keys go on at once; once it is quick again, the next such key ends the
// keys going on at once, and a key it takes is consumed again. That key is timed as every
// waited key is, so a program whose loop reads the answers late (busy, or under load) is no
// reason for the keys to go on at once: beside a CPU load as alone.
TEST(Atspi_Keys, after_a_late_answer_keys_go_on_at_once_until_the_listener_is_quick_again) {
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "beside a CPU load" : "alone");
        Keys_Rig r;
        auto started = r.start();
        ASSERT_TRUE(started) << started.error();
        const std::filesystem::path delay = r.bus.session.dir.path / "delay";
        const auto set_delay = [&](int ms) { std::ofstream(delay) << ms; };
        set_delay(0);
        auto listener = atspi::testing::start_key_listener(r.bus, delay);
        ASSERT_TRUE(listener) << listener.error();
        ASSERT_TRUE(r.pump_until([&] { return r.bridge.key_listeners.size() == 256; }))
            << r.bridge.key_listeners.size();
        EXPECT_TRUE(atspi::offer_key(r.bridge, key(true, 'z', 52, "z", true), 150ms)) << "a quick listener takes z";
        std::optional<testkit::Process> load;
        if (loaded) {
            auto l = cpu_load();
            ASSERT_TRUE(l) << l.error();
            load = std::move(*l);
        }

        set_delay(120);
        const auto timed = [&](const atspi::Key_Event& k, bool& consumed) {
            const auto t0 = std::chrono::steady_clock::now();
            consumed = atspi::offer_key(r.bridge, k, 150ms);
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        };
        bool consumed = false;
        const double first = timed(key(true, 'x', 53, "x", true), consumed);
        EXPECT_FALSE(consumed);
        EXPECT_TRUE(r.bridge.keys_unwaited) << "answered in " << first << " ms";
        // Under load the answer may come past the bound: the keys after it go on once it came.
        ASSERT_TRUE(r.pump_until([&] { return !r.bridge.key_answer_owed; }));
        const atspi::Bridge::Key_Counts before = r.bridge.key_counts;
        std::vector<double> after;
        for (int i = 0; i < 10; ++i) after.push_back(timed(key(i % 2 != 0, 'x', 53, "x", true), consumed));
        std::ranges::sort(after);
        std::printf(
            "a listener answering in 120 ms%s: the late key %.2f ms, the next ten median %.2f ms, worst %.2f ms\n",
            loaded ? ", beside a CPU load" : "", first, after[after.size() / 2], after.back());
        EXPECT_LT(after[after.size() / 2], 30.0) << "the keys after a late answer go on at once";
        EXPECT_FALSE(atspi::offer_key(r.bridge, key(true, 'z', 52, "z", true), 150ms))
            << "while keys go on at once nothing is consumed";
        // Each key is counted once. They went on at once, sent without waiting; but one that came
        // a quarter of a second after the late answer (the test held up by a heavy load) waited
        // to see whether the listener is quick, and when that one was late too the keys after
        // it were held back until its answer came.
        const atspi::Bridge::Key_Counts& k = r.bridge.key_counts;
        const std::uint32_t waited = k.answered + k.late - before.answered - before.late;
        EXPECT_EQ(k.unwaited - before.unwaited + k.held - before.held + waited, 11u);
        EXPECT_LE(waited, 1u);
        if (waited == 0) EXPECT_EQ(k.unwaited - before.unwaited, 11u) << "each key sent without waiting is counted";
        // Every key was offered all the same: the listener hears them, late.
        EXPECT_TRUE(r.pump_until([&] { return atspi::testing::heard_keys(*listener).size() >= 13; }))
            << listener->log_text();

        // Still slow: once every key is answered, the next key waits, is late, and the keys
        // go on at once again, the next one at once.
        const auto try_due = [&] { return std::chrono::steady_clock::now() >= r.bridge.key_try_again; };
        ASSERT_TRUE(
            r.pump_until([&] { return r.bridge.keys_in_flight.empty() && !r.bridge.key_answer_owed && try_due(); }));
        const atspi::Bridge::Key_Counts before_try = r.bridge.key_counts;
        const double tried = timed(key(true, 'x', 53, "x", true), consumed);
        EXPECT_GE(tried, 110.0) << "the key waited for the answer";
        EXPECT_EQ(r.bridge.key_counts.answered + r.bridge.key_counts.late, before_try.answered + before_try.late + 1);
        EXPECT_TRUE(r.bridge.keys_unwaited) << "a late answer again";
        ASSERT_TRUE(r.pump_until([&] { return !r.bridge.key_answer_owed; }));
        set_delay(0);
        if (!try_due()) {  // unless a heavy load held the test up that long
            EXPECT_LT(timed(key(false, 'x', 53, "x", true), consumed), 30.0);
            EXPECT_EQ(r.bridge.key_counts.unwaited, before_try.unwaited + 1) << "the key after a late try went on";
        } else {
            atspi::offer_key(r.bridge, key(false, 'x', 53, "x", true), 150ms);
        }

        // Quick again, and the program busy: it reads its bus only as the next key comes. The
        // next key once the bridge is due to try waits, the answers that came read first; the
        // first one answered quickly ends the keys going on at once. Under a heavy load a try
        // can be late even so, and the keys still go on at once until the next.
        const std::uint32_t unwaited_before = r.bridge.key_counts.unwaited;
        int tries = 0;
        for (; tries < 10 && r.bridge.keys_unwaited; ++tries) {
            ASSERT_TRUE(r.pump_until([&] { return !r.bridge.key_answer_owed; }));
            const std::size_t offered = 15 + std::size_t(tries);
            ASSERT_TRUE(testkit::wait_for(
                [&] { return atspi::testing::heard_keys(*listener).size() >= offered && try_due(); }, 30s))
                << listener->log_text();
            const double took = timed(key(tries % 2 == 0, 'x', 53, "x", true), consumed);
            if (took <= 75.0) EXPECT_FALSE(r.bridge.keys_unwaited) << "answered in " << took << " ms";
        }
        EXPECT_EQ(r.bridge.key_counts.unwaited, unwaited_before) << "each key once due waited";
        EXPECT_FALSE(r.bridge.keys_unwaited) << "after " << tries << " tries";
        EXPECT_TRUE(atspi::offer_key(r.bridge, key(true, 'z', 52, "z", true), 2000ms)) << "z is taken again";
        std::printf("keys%s waited again after %d tries; keys %s\n", loaded ? " beside a CPU load" : "", tries,
                    std::format("answered {}, consumed {}, sent without waiting {}, late {}, held back {}",
                                r.bridge.key_counts.answered, r.bridge.key_counts.consumed,
                                r.bridge.key_counts.unwaited, r.bridge.key_counts.late, r.bridge.key_counts.held)
                        .c_str());
    }
}

}  // namespace keys_test
