// The keyboard core on a fake clock: keymaps, key texts, modifiers and key repeat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <vector>

#include "testkit/wl_server.hpp"
#include "wl/keyboard.hpp"

namespace keyboard_test {

namespace {

// Returns an empty string when the layout cannot be compiled, which SetUp checks before it uses
// the text.
std::string us_keymap() {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* km = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = km ? xkb_keymap_get_as_string(km, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    std::string out = text ? text : "";
    std::free(text);
    if (km) xkb_keymap_unref(km);
    xkb_context_unref(ctx);
    return out;
}

// These are evdev codes, as wl_keyboard sends them. The matching xkb keycodes are 8 higher, so A
// is 38 there.
constexpr std::uint32_t key_a = 30, key_b = 48, key_shift = 42;

// Starts each test with a US keymap loaded. The core takes the time as an argument, so tests
// choose their milliseconds and never sleep.
struct Kb : ::testing::Test {
    wl::Keyboard kb;
    void SetUp() override {
        std::string text = us_keymap();
        ASSERT_FALSE(text.empty());
        auto km = testkit::keymap_fd(text);
        ASSERT_TRUE(wl::keyboard_keymap(kb, 1, km.fd, km.size));
    }
    void TearDown() override { wl::keyboard_free(kb); }
    // The repeats delivered when the loop wakes at each of these times.
    std::vector<std::int64_t> repeats_at(std::initializer_list<std::int64_t> wakes) {
        // Asks once per wake and keeps the times that gave a repeat. The text check means it suits
        // only a held A without Shift.
        std::vector<std::int64_t> got;
        for (std::int64_t t : wakes)
            if (auto p = wl::keyboard_repeat(kb, t)) {
                EXPECT_EQ(p->text, "a");
                EXPECT_TRUE(p->pressed);
                got.push_back(t);
            }
        return got;
    }
};
using WlKeyboard = Kb;

TEST_F(WlKeyboard, HeldKeyRepeatsAfterTheDelayThenAtTheRate) {
    auto p = wl::keyboard_key(kb, key_a, 1, 1000);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->keysym, static_cast<std::uint32_t>(XKB_KEY_a));
    EXPECT_EQ(p->text, "a");
    EXPECT_EQ(wl::repeat_timeout(kb.repeat, 1000, 1000), 400) << "the poll waits only until the first repeat";
    // A timeout of -1 would wait for ever, but a pending repeat still limits it.
    EXPECT_EQ(wl::repeat_timeout(kb.repeat, 1000, -1), 400);
    // The first repeat comes 400 ms after the press at 1000, the next ones every 40 ms, which is
    // 25 a second. One millisecond early, at 1399 or 1439, gives nothing.
    EXPECT_EQ(repeats_at({1399, 1400, 1439, 1440, 1480}), (std::vector<std::int64_t>{1400, 1440, 1480}));
    // Releasing another key leaves it repeating; its own release stops it.
    wl::keyboard_key(kb, key_b, 0, 1500);
    EXPECT_EQ(repeats_at({1520}), (std::vector<std::int64_t>{1520}));
    auto r = wl::keyboard_key(kb, key_a, 0, 1530);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->pressed);
    EXPECT_EQ(r->text, "");
    EXPECT_TRUE(repeats_at({1560, 2000}).empty());
    // With no key repeating, the caller's timeout comes back unchanged.
    EXPECT_EQ(wl::repeat_timeout(kb.repeat, 2000, 1000), 1000);
}

TEST_F(WlKeyboard, LateLoopGetsOneRepeatNotABurst) {
    wl::keyboard_key(kb, key_a, 1, 0);
    // Due at 400; the loop wakes 500 ms late.
    EXPECT_EQ(repeats_at({900, 900}), (std::vector<std::int64_t>{900}));
    // The next repeat is counted from the late wake, 900 + 40, and not from the missed 400.
    // Otherwise the repeats due at 440, 480 and so on would all follow at once.
    EXPECT_EQ(kb.repeat.next_ms, 940);
    EXPECT_EQ(repeats_at({939, 940}), (std::vector<std::int64_t>{940}));
}

TEST_F(WlKeyboard, LeaveAndRatesStopOrSpeedRepeat) {
    wl::keyboard_key(kb, key_a, 1, 0);
    wl::keyboard_leave(kb);
    EXPECT_TRUE(repeats_at({400, 1000}).empty()) << "a keyboard leave stops repeat";

    // The rate is set before the new press, as a compositor that wants no repeat would have it.
    kb.repeat.rate = 0;
    wl::keyboard_key(kb, key_a, 1, 0);
    EXPECT_TRUE(repeats_at({400, 1000}).empty()) << "rate 0 disables repeat";

    struct Case {
        int rate, interval;
    } cases[] = {{25, 40}, {0, 40}, {-3, 40}, {1000, 1}, {5000, 1}, {30, 33}};
    // The interval is 1000 / rate in whole milliseconds, so 30 gives 33. A rate of 5000 would give
    // 0 and is raised to 1. Zero and negative rates give 40, so nothing divides by them.
    for (auto c : cases) EXPECT_EQ(wl::repeat_interval(c.rate), c.interval) << c.rate;
}

TEST_F(WlKeyboard, ModifiersShapeTextAndMask) {
    // Shift held: the mask says so and a repeat takes the current modifiers.
    std::uint32_t shift = 1u << xkb_keymap_mod_get_index(kb.keymap, XKB_MOD_NAME_SHIFT);
    std::uint32_t ctrl = 1u << xkb_keymap_mod_get_index(kb.keymap, XKB_MOD_NAME_CTRL);
    std::uint32_t logo = 1u << xkb_keymap_mod_get_index(kb.keymap, XKB_MOD_NAME_LOGO);
    EXPECT_EQ(wl::keyboard_mods(kb, shift | ctrl | logo, 0, 0, 0), wl::mod_shift | wl::mod_ctrl | wl::mod_super);
    EXPECT_EQ(wl::keyboard_mods(kb, 0, 0, 0, 0), 0u);
    wl::keyboard_key(kb, key_a, 1, 0);
    wl::keyboard_mods(kb, shift, 0, 0, 0);
    // A was pressed without Shift, so "A" shows that the text is worked out again at each repeat
    // and not saved from the press.
    auto p = wl::keyboard_repeat(kb, 400);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->text, "A");
    // Shift itself does not repeat, and pressing it stops a's repeat.
    wl::keyboard_key(kb, key_shift, 1, 410);
    EXPECT_EQ(kb.repeat.keycode, 0u);
}

// Uses no fixture, because the first checks need a keyboard that has never had a keymap.
TEST(WlKeyboardMaps, BadKeymapsKeepTheOldOneAndEarlyKeysAreDropped) {
    wl::Keyboard kb;
    EXPECT_FALSE(wl::keyboard_key(kb, key_a, 1, 0)) << "no key before the first keymap";
    auto bad = testkit::keymap_fd("xkb_keymap { nonsense };");
    EXPECT_FALSE(wl::keyboard_keymap(kb, 1, bad.fd, bad.size));
    EXPECT_EQ(kb.state, nullptr);
    auto good = testkit::keymap_fd(us_keymap());
    ASSERT_TRUE(wl::keyboard_keymap(kb, 1, good.fd, good.size));
    xkb_state* kept = kb.state;
    auto again = testkit::keymap_fd("xkb_keymap { nonsense };");
    EXPECT_FALSE(wl::keyboard_keymap(kb, 1, again.fd, again.size));
    // The same pointer shows that the old state was left in place, not freed and built again.
    EXPECT_EQ(kb.state, kept);
    // Another format, or a size no keymap has: refused, and the descriptor is closed.
    auto other = testkit::keymap_fd(us_keymap());
    EXPECT_FALSE(wl::keyboard_keymap(kb, 0, other.fd, other.size));
    // fcntl fails on a closed descriptor, so -1 shows that the refusing call closed it. This is
    // why the tests do not close the keymap descriptors they pass in.
    EXPECT_EQ(fcntl(other.fd, F_GETFD), -1);
    auto huge = testkit::keymap_fd(us_keymap());
    // The claimed size is 1 GiB, far more than the file holds, so the size itself has to be
    // refused.
    EXPECT_FALSE(wl::keyboard_keymap(kb, 1, huge.fd, 1u << 30));
    // After all the refusals the good keymap still turns keys into events.
    EXPECT_TRUE(wl::keyboard_key(kb, key_a, 1, 0));
    wl::keyboard_free(kb);
}

}  // namespace

}  // namespace keyboard_test
