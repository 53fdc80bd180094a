/*
 * Checks how settings turn into an appearance record, first on plain records and then over a real
 * private bus. The plain tests call settings_apply, parse_color and the font helpers directly,
 * mostly from tables of cases. The bus tests use a fixture that starts a session bus and a client
 * connection, with a fake portal answering from its own thread where a test starts one. There the
 * client's handlers run only while the test pumps its connection, so each test sends, pumps until
 * a flag or counter changes, and then looks at the record.
 */
#include <gtest/gtest.h>

#include "sys/portal/settings.hpp"
#include "sys/portal/tests/fake_portal.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace portal;
using dbus::Value;
using portal_test::settings_answer;

// Three doubles in a struct, the shape an accent colour has and one that parse_color takes as
// well.
Value rgb(double r, double g, double b) {
    return Value(dbus::Struct{{Value(r), Value(g), Value(b)}});
}

TEST(Settings, ApplyTable) {
    // `changes` is the result expected from settings_apply on a default record. `check` is a plain
    // function pointer, so the lambdas in the table cannot capture anything.
    struct Case {
        const char* ns;
        const char* key;
        Value value;
        bool changes;
        bool (*check)(const Appearance&);
    };
    const char* fd = "org.freedesktop.appearance";
    const char* gi = "org.gnome.desktop.interface";
    const char* wm = "org.gnome.desktop.wm.preferences";
    std::vector<Case> cases = {
        {fd, "color-scheme", Value(std::uint32_t{1}), true,
         [](const Appearance& a) { return a.scheme == Color_Scheme::Dark; }},
        {fd, "color-scheme", Value(std::uint32_t{2}), true,
         [](const Appearance& a) { return a.scheme == Color_Scheme::Light; }},
        {fd, "color-scheme", Value(std::uint32_t{7}), true,
         [](const Appearance& a) { return a.scheme == Color_Scheme::No_Preference && a.portal_seen; }},
        {fd, "color-scheme", Value(std::int32_t{1}), true,  // wrong type: only the namespace is seen
         [](const Appearance& a) { return a.scheme == Color_Scheme::No_Preference && a.portal_seen; }},
        {fd, "accent-color", rgb(0.2, 0.4, 1.0), true,
         [](const Appearance& a) { return a.has_accent && a.accent == Rgb{0.2f, 0.4f, 1.0f}; }},
        {fd, "contrast", Value(std::uint32_t{1}), true, [](const Appearance& a) { return a.high_contrast; }},
        {gi, "color-scheme", Value(std::string("prefer-dark")), true,
         [](const Appearance& a) { return a.scheme == Color_Scheme::Dark; }},
        {gi, "icon-theme", Value(std::string("Papirus")), true,
         [](const Appearance& a) { return padded(a.icon_theme) == "Papirus"; }},
        {gi, "cursor-theme", Value(std::string("Bibata")), true,
         [](const Appearance& a) { return padded(a.cursor_theme) == "Bibata"; }},
        {gi, "cursor-size", Value(std::int32_t{32}), true, [](const Appearance& a) { return a.cursor_size == 32; }},
        {gi, "cursor-size", Value(std::int32_t{-4}), false, [](const Appearance& a) { return a.cursor_size == 0; }},
        {gi, "cursor-size", Value(std::uint32_t{32}), false, [](const Appearance& a) { return a.cursor_size == 0; }},
        {gi, "font-name", Value(std::string("Cantarell 11")), true,
         [](const Appearance& a) { return appearance_font_size(a) == 11.0f; }},
        {gi, "enable-animations", Value(false), true, [](const Appearance& a) { return a.reduce_motion; }},
        {gi, "enable-animations", Value(true), false, [](const Appearance& a) { return !a.reduce_motion; }},
        {gi, "text-scaling-factor", Value(1.25), true, [](const Appearance& a) { return a.text_scale == 1.25f; }},
        {gi, "text-scaling-factor", Value(0.0), false, [](const Appearance& a) { return a.text_scale == 1.0f; }},
        {gi, "text-scaling-factor", Value(-2.0), false, [](const Appearance& a) { return a.text_scale == 1.0f; }},
        {gi, "cursor-blink", Value(false), true, [](const Appearance& a) { return a.steady_caret; }},
        {gi, "cursor-blink-time", Value(std::int32_t{1200}), true,
         [](const Appearance& a) { return a.blink_time_ms == 1200; }},
        {gi, "cursor-blink-time", Value(std::int32_t{0}), false,
         [](const Appearance& a) { return a.blink_time_ms == 0; }},
        {gi, "cursor-blink-timeout", Value(std::int32_t{10}), true,
         [](const Appearance& a) { return a.blink_timeout_s == 10; }},
        {"org.gnome.desktop.a11y.interface", "high-contrast", Value(true), true,
         [](const Appearance& a) { return a.high_contrast; }},
        {wm, "button-layout", Value(std::string("close:")), true,
         [](const Appearance& a) { return padded(a.button_layout) == "close:"; }},
        {wm, "action-double-click-titlebar", Value(std::string("toggle-maximize")), true,
         [](const Appearance& a) { return appearance_double_click(a) == "toggle-maximize"; }},
        {"org.kde.kdeglobals.Colors:View", "ForegroundNormal", Value(std::string("239,240,241")), true,
         [](const Appearance& a) { return a.palette_set == 1 << 5 && std::abs(a.palette[5][0] - 0.937f) < 0.001f; }},
        {"org.example.unknown", "color-scheme", Value(std::uint32_t{1}), false, [](const Appearance&) { return true; }},
        {gi, "no-such-key", Value(true), false, [](const Appearance&) { return true; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.ns) + " " + c.key);
        // Each case starts from the defaults, so "no change" means equal to them: animations set
        // to true report false because `reduce_motion` is already false. It also keeps
        // `portal_seen` of one case from blocking the GNOME scheme of a later one.
        Appearance a;
        // Boxed in a variant as on the bus, so each case goes through the unwrapping too.
        EXPECT_EQ(settings_apply(a, c.ns, c.key, dbus::variant(c.value)), c.changes);
        EXPECT_TRUE(c.check(a));
    }
}

TEST(Settings, StandardNamespaceWinsOverGnome) {
    Appearance a;
    // Contrast 0 leaves `high_contrast` at its default; the one thing it changes is `portal_seen`.
    // That alone must make both GNOME settings below count for nothing, although the standard
    // namespace never named a scheme.
    settings_apply(a, "org.freedesktop.appearance", "contrast", Value(std::uint32_t{0}));
    EXPECT_FALSE(settings_apply(a, "org.gnome.desktop.interface", "color-scheme", Value(std::string("prefer-dark"))));
    EXPECT_FALSE(settings_apply(a, "org.gnome.desktop.a11y.interface", "high-contrast", Value(true)));
    EXPECT_EQ(a.scheme, Color_Scheme::No_Preference);
}

// Tells the two kinds of bad accent apart: a struct of the wrong size is ignored, while three
// fields with one out of range remove the accent stored before.
TEST(Settings, AccentColour) {
    Appearance a;
    settings_apply(a, "org.freedesktop.appearance", "accent-color", rgb(0.1, 0.2, 0.3));
    Appearance before = a;
    // Two fields: nothing changes.
    settings_apply(a, "org.freedesktop.appearance", "accent-color", Value(dbus::Struct{{Value(0.5), Value(0.5)}}));
    EXPECT_EQ(a, before);
    // Out of range: cleared.
    EXPECT_TRUE(settings_apply(a, "org.freedesktop.appearance", "accent-color", rgb(1.2, 0.5, 0.5)));
    EXPECT_FALSE(a.has_accent);
    EXPECT_EQ(a.accent, Rgb{});
}

// Covers both forms of a colour. In text, "0x10" is read as 16, a fourth number is ignored, and a
// space, a sign or 256 is refused. In a struct, doubles and i32 may be mixed and fields after the
// third do not matter, but u32 is refused.
TEST(Settings, Colours) {
    struct Case {
        Value v;
        bool ok;
        Rgb want;
    };
    const Case cases[] = {
        {Value(std::string("239,240,241")), true, {239 / 255.f, 240 / 255.f, 241 / 255.f}},
        {Value(std::string("1,2,3,4")), true, {1 / 255.f, 2 / 255.f, 3 / 255.f}},
        {Value(std::string("0x10,0,255")), true, {16 / 255.f, 0, 1}},
        {Value(std::string("1,2")), false, {}},
        {Value(std::string("1,256,3")), false, {}},
        {Value(std::string("1, 2,3")), false, {}},
        {Value(std::string("1,x,3")), false, {}},
        {Value(std::string("-1,2,3")), false, {}},
        {rgb(0.5, 255.0, 51.0), true, {0.5f, 1.0f, 0.2f}},
        {Value(dbus::Struct{{Value(std::int32_t{255}), Value(0.0), Value(std::int32_t{0}), Value(true)}}),
         true,
         {1, 0, 0}},
        {Value(dbus::Struct{{Value(std::uint32_t{1}), Value(0.0), Value(0.0)}}), false, {}},
        {Value(true), false, {}},
    };
    for (const auto& c : cases) {
        // Starts from a value no case expects, so a parse that returned true without writing its
        // result would be caught. After a failure only the return value is checked.
        Rgb out{9, 9, 9};
        EXPECT_EQ(parse_color(c.v, out), c.ok);
        if (c.ok) {
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.want[i], 1e-6);
        }
    }
}

// Size and family are checked on the same text, as the two functions split it alike but judge it
// differently: "Font 0" has no usable size, yet its family is still "Font".
TEST(Settings, FontDescriptions) {
    struct Case {
        const char* font;
        float size;
        const char* family;
    };
    const Case cases[] = {
        {"Cantarell 11", 11, "Cantarell"}, {"Inter 14px", 10.5f, "Inter"},
        {"Monospace", 0, "Monospace"},     {"Noto Sans Bold 10", 10, "Noto Sans Bold"},
        {"Sans  9.5  ", 9.5f, "Sans"},     {"12", 0, "12"},
        {"Font 1.2.3", 0, "Font"},         {"Font 0", 0, "Font"},
        {"Font12", 0, "Font12"},
    };
    for (const auto& c : cases) {
        Appearance a;
        // The size is read from the padded buffer of a record, while pango_family gets the text
        // itself.
        set_padded(a.font, c.font);
        EXPECT_FLOAT_EQ(appearance_font_size(a), c.size) << c.font;
        EXPECT_EQ(pango_family(c.font), c.family) << c.font;
    }
}

TEST(Settings, LongTextsAreCut) {
    Appearance a;
    settings_apply(a, "org.gnome.desktop.interface", "font-name", Value(std::string(200, 'f')));
    // 128 bytes less the closing NUL.
    EXPECT_EQ(padded(a.font).size(), 127u);
    settings_apply(a, "org.gnome.desktop.wm.preferences", "action-double-click-titlebar", Value(std::string(40, 'd')));
    // This buffer has only 32 bytes, so 31 of the 40 letters remain.
    EXPECT_EQ(appearance_double_click(a).size(), 31u);
}

// Members are destroyed in reverse order: the client connection first, then the fake, which joins
// its thread, and the bus session last. The session must stay the first member so that the bus
// outlives both of its users.
struct Portal_Bus : ::testing::Test {
    testkit::Dbus_Session session;
    portal_test::Fake_Portal fake;
    dbus::Connection_Ptr conn;
    // A failed assertion here makes GoogleTest skip the test body, so the tests may use `conn`
    // without checking it. The fake is left for each test to start, once its answer is set.
    void SetUp() override {
        auto s = testkit::start_dbus_session();
        ASSERT_TRUE(s.has_value()) << s.error();
        session = std::move(*s);
        auto c = dbus::connect_address(session.address, 5000);
        ASSERT_TRUE(c.has_value());
        conn = std::move(*c);
    }
    template <class Pred>
    bool pump_until(Pred done) {
        // The limit turns a missing answer into a failed assertion instead of a hanging test. The
        // condition is checked before the clock, so one that already holds succeeds at once.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            // Waits at most 10 ms for input, then dispatches, which is where the reply and signal
            // handlers run. They therefore run on the test's own thread, and the flags they set
            // need no lock.
            pollfd p{.fd = conn->fd, .events = POLLIN};
            ::poll(&p, 1, 10);
            dbus::dispatch(*conn);
        }
        return true;
    }
};

struct Changes {
    int count = 0;
    Appearance last;
};
void record(void* user, const Appearance& a) {
    auto* c = static_cast<Changes*>(user);
    ++c->count;
    // A copy, because the reference is to the follower's own record, which later signals alter.
    c->last = a;
}

TEST_F(Portal_Bus, ReadAllAndChanges) {
    // GNOME is listed first and asks for light while the standard namespace asks for dark. The
    // Dark expected below therefore holds only if on_read_all goes by namespace and not by the
    // order of the answer.
    fake.answer = settings_answer({
        {"org.gnome.desktop.interface",
         {{"color-scheme", Value(std::string("prefer-light"))}, {"icon-theme", Value(std::string("Adwaita"))}}},
        {"org.freedesktop.appearance", {{"color-scheme", Value(std::uint32_t{1})}}},
        {"org.kde.kdeglobals.Colors:Window", {{"BackgroundNormal", Value(std::string("10,20,30"))}}},
        {"org.example.other", {{"x", Value(true)}}},
    });
    ASSERT_TRUE(fake.start(session.address));
    Changes changes;
    Settings s{.conn = conn.get(), .on_change = record, .user = &changes};
    // The bus passes a broadcast signal only to connections with a matching rule. The call waits
    // for its reply, so the rule is in place before the fake emits anything.
    dbus::Message match = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "AddMatch", {Value(std::string(setting_changed_rule))});
    ASSERT_EQ(dbus::call(*conn, match, 5000).error, dbus::Error::None);
    follow_changes(s);
    ASSERT_TRUE(send_read_all(s).has_value());
    ASSERT_TRUE(pump_until([&] { return s.answered || s.failed; }));
    EXPECT_TRUE(s.answered);
    EXPECT_EQ(changes.count, 0);  // not ready yet: start-up takes the answer itself
    EXPECT_EQ(s.appearance.scheme, Color_Scheme::Dark);
    EXPECT_EQ(padded(s.appearance.icon_theme), "Adwaita");
    // The window background is slot 0, so its bit is 1 << 0 = 1. The unknown namespace in the
    // answer leaves no trace.
    EXPECT_EQ(s.appearance.palette_set, 1);
    std::vector<std::string> want(read_all_namespaces().begin(), read_all_namespaces().end());
    // Compares the order as well as the names the fake was asked for.
    EXPECT_EQ(fake.asked, want);

    s.ready = true;
    // The fake sends the signals in the order they were queued, so this one has been handled by
    // the time the second raises the counter. A count of exactly 1 then shows that repeating
    // "Adwaita" was not reported.
    fake.emit("org.gnome.desktop.interface", "icon-theme", Value(std::string("Adwaita")));  // no change
    fake.emit("org.gnome.desktop.interface", "text-scaling-factor", Value(1.5));
    ASSERT_TRUE(pump_until([&] { return changes.count > 0; }));
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(changes.last.text_scale, 1.5f);
}

// The call itself succeeds with one value, but a string is no dictionary, so on_read_all must set
// `failed` and not `answered`.
TEST_F(Portal_Bus, UnusableAnswersFail) {
    fake.answer = Value(std::string("not a dictionary"));
    ASSERT_TRUE(fake.start(session.address));
    Settings s{.conn = conn.get()};
    ASSERT_TRUE(send_read_all(s).has_value());
    ASSERT_TRUE(pump_until([&] { return s.answered || s.failed; }));
    EXPECT_TRUE(s.failed);
    EXPECT_FALSE(s.answered);
}

// The fake is not started, so nobody owns the portal's name on this bus. Sending still succeeds;
// the failure comes only with the reply, through on_read_all.
TEST_F(Portal_Bus, NoPortalFails) {
    Settings s{.conn = conn.get()};
    ASSERT_TRUE(send_read_all(s).has_value());
    ASSERT_TRUE(pump_until([&] { return s.answered || s.failed; }));
    EXPECT_TRUE(s.failed);
}

}  // namespace
