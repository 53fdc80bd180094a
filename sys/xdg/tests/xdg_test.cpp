/*
 * Runs the desktop settings follower against a private session bus and a fake portal, with real
 * descriptors and real waiting. A test sets the fake's answer and delay, starts it, calls `init`,
 * then polls and dispatches until events reach the `Services` vector. The checks compare
 * `system_theme`, the events raised and the exact debug text on stderr. The bus address travels
 * through the process environment, so it has to be set or cleared before `init`. Timing matters: a
 * delay beyond the 250 ms start-up wait turns the answer into a later event or leaves it pending
 * at shutdown.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "sys/portal/tests/fake_portal.hpp"
#include "sys/xdg/xdg.hpp"
#include "testkit/testkit.hpp"

namespace {

using dbus::Value;
using portal_test::settings_answer;

// Holds what a state points to. `state` keeps raw pointers to `events` and `arena`, so a copied or
// moved `Services` would still point into the old object. Members are destroyed in reverse order,
// so `state` goes first while both targets still exist.
struct Services {
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::vector<platform::Event> events;
    xdg::State state;
    Services() { reset(); }
    // Sets the pointers only; events already collected stay in the vector.
    void reset() {
        state.events = &events;
        state.event_allocator = &arena;
        state.allocator = std::pmr::get_default_resource();
    }
    std::vector<platform::Ev_Theme> themes() const {
        std::vector<platform::Ev_Theme> out;
        for (const auto& e : events)
            if (auto* t = std::get_if<platform::Ev_Theme>(&e)) out.push_back(*t);
        return out;
    }
};

// Pumps as a backend does: wait on the descriptor, dispatch.
template <class Pred>
bool pump_until(xdg::State& s, Pred done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero limit.
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // Asked anew each round because a dispatch may lose the connection. With no descriptor
        // left nothing more can arrive, so the condition gets one last look and decides the
        // result.
        int fd = xdg::fd(s);
        if (fd < 0) return done();
        pollfd p{.fd = fd, .events = POLLIN};
        ::poll(&p, 1, 10);
        // Any returned flag counts, not just POLLIN: a hang-up or error must reach `dispatch` too,
        // or a lost bus would go unnoticed. The 10 ms poll keeps the deadline check running while
        // the bus is silent.
        if (p.revents) xdg::dispatch(s);
    }
    return true;
}

Value rgb(double r, double g, double b) {
    return Value(dbus::Struct{{Value(r), Value(g), Value(b)}});
}

Value full_answer() {
    // The two `color-scheme` values disagree on purpose, to show which namespace wins. The other
    // values are chosen to differ from the defaults or to need conversion, such as a size inside a
    // font name or a window palette with just two colours.
    return settings_answer({
        {"org.freedesktop.appearance",
         {{"color-scheme", Value(std::uint32_t{1})},
          {"accent-color", rgb(0.25, 0.5, 0.75)},
          {"contrast", Value(std::uint32_t{1})}}},
        {"org.gnome.desktop.interface",
         {{"color-scheme", Value(std::string("prefer-light"))},
          {"font-name", Value(std::string("Noto Sans Bold 10"))},
          {"monospace-font-name", Value(std::string("JetBrains Mono 14px"))},
          {"icon-theme", Value(std::string("Papirus"))},
          {"enable-animations", Value(false)},
          {"text-scaling-factor", Value(1.25)},
          {"cursor-blink", Value(false)},
          {"cursor-blink-time", Value(std::int32_t{1200})},
          {"cursor-blink-timeout", Value(std::int32_t{10})}}},
        {"org.gnome.desktop.wm.preferences",
         {{"button-layout", Value(std::string("appmenu:close"))},
          {"action-double-click-titlebar", Value(std::string("toggle-maximize"))}}},
        {"org.kde.kdeglobals.Colors:Window",
         {{"BackgroundNormal", Value(std::string("255,0,0"))}, {"ForegroundNormal", Value(std::string("0,255,0"))}}},
    });
}

struct Xdg_Bus : ::testing::Test {
    testkit::Dbus_Session session;
    portal_test::Fake_Portal fake;
    // Starts the bus but not the portal: each test sets the fake's answer and delay first, then
    // starts it if it wants one. `fake` is declared after `session` and so is destroyed before the
    // bus it talks to.
    void SetUp() override {
        auto s = testkit::start_dbus_session();
        ASSERT_TRUE(s.has_value()) << s.error();
        session = std::move(*s);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
    }
};

TEST(Xdg, NoSessionBusGivesDefaultsQuietly) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Clearing the address is not enough, as a session bus can also be found as a socket in the
    // runtime directory. A temporary directory keeps the developer's own bus out of the test.
    testkit::Temp_Dir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    Services sv;
    testing::internal::CaptureStderr();
    xdg::init(sv.state);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(xdg::fd(sv.state), -1);
    platform::Ev_Theme t = xdg::system_theme(sv.state);
    EXPECT_EQ(t.text_scale, 1.0f);
    EXPECT_FALSE(t.dark);
    EXPECT_TRUE(t.font_family.empty());
    EXPECT_FALSE(t.palette.ok);
    xdg::shutdown(sv.state);

    // The same failure with debug on now gives one line, which shows that the silence above comes
    // from the flag.
    Services traced;
    traced.state.debug = true;
    testing::internal::CaptureStderr();
    xdg::init(traced.state);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "veska/xdg: session bus unavailable (No_Address): system theme uses defaults\n");
}

TEST_F(Xdg_Bus, StartUpTakesTheAnswer) {
    fake.answer = full_answer();
    ASSERT_TRUE(fake.start(session.address));
    Services sv;
    sv.state.debug = true;
    testing::internal::CaptureStderr();
    xdg::init(sv.state);
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(trace.starts_with("veska/xdg: portal settings (" + sv.state.conn->unique_name + "): scheme=Dark"))
        << trace;
    EXPECT_NE(trace.find("font=\"Noto Sans Bold\" (10.0 pt) icon_theme=\"Papirus\""), std::string::npos) << trace;
    ASSERT_TRUE(sv.state.has_appearance);
    EXPECT_TRUE(sv.events.empty());  // start-up's own answer raises no event
    EXPECT_GE(xdg::fd(sv.state), 0);

    platform::Ev_Theme t = xdg::system_theme(sv.state);
    EXPECT_TRUE(t.dark);  // the standard namespace wins over "prefer-light"
    EXPECT_TRUE(t.has_accent);
    EXPECT_EQ(t.accent, (platform::Rgba{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_TRUE(t.high_contrast);
    EXPECT_TRUE(t.reduce_motion);
    EXPECT_FALSE(t.reduce_transparency);
    EXPECT_EQ(t.text_scale, 1.25f);
    EXPECT_EQ(t.icon_theme, "Papirus");
    EXPECT_EQ(t.button_layout, "appmenu:close");
    EXPECT_EQ(t.double_click, "toggle-maximize");
    EXPECT_EQ(t.font_family, "Noto Sans Bold");
    EXPECT_EQ(t.mono_family, "JetBrains Mono");
    // The trailing 10 of "Noto Sans Bold 10" is split off as the size, while "Bold" stays in the
    // family. The monospace name loses its "14px" in the same way.
    EXPECT_EQ(t.font_size, 10.0f);
    EXPECT_TRUE(t.steady_caret);
    // The setting is 1200 and the result half of it, 600 ms for each phase of the blink. The
    // timeout goes from 10 seconds to 10000 ms.
    EXPECT_EQ(t.caret_blink_ms, 600.0f);
    EXPECT_EQ(t.caret_blink_timeout_ms, 10000.0f);
    // Window background and foreground only: the other roles fall back.
    const platform::System_Palette& p = t.palette;
    ASSERT_TRUE(p.ok);
    platform::Rgba red{1, 0, 0, 1}, green{0, 1, 0, 1};
    for (const auto* c : {&p.window, &p.view, &p.button, &p.selection_text}) EXPECT_EQ(*c, red);
    for (const auto* c : {&p.window_text, &p.view_text, &p.button_text, &p.selection, &p.link, &p.inactive_text})
        EXPECT_EQ(*c, green);

    // A change raises one event; the same value again raises none.
    fake.emit("org.gnome.desktop.interface", "icon-theme", Value(std::string("Papirus")));
    // Sent after the unchanged value: had "Papirus" raised an event, it would come first and the
    // count below would be 2.
    fake.emit("org.gnome.desktop.interface", "icon-theme", Value(std::string("Adwaita")));
    ASSERT_TRUE(pump_until(sv.state, [&] { return !sv.events.empty(); }));
    // A condition that never holds keeps the pump running for the full 100 ms, so a surplus event
    // has time to show up. The false result is expected and ignored.
    pump_until(sv.state, [] { return false; }, std::chrono::milliseconds(100));
    auto themes = sv.themes();
    ASSERT_EQ(themes.size(), 1u);
    EXPECT_EQ(themes[0].icon_theme, "Adwaita");
    EXPECT_EQ(xdg::system_theme(sv.state).icon_theme, "Adwaita");
    xdg::shutdown(sv.state);
    EXPECT_EQ(xdg::fd(sv.state), -1);
    EXPECT_EQ(xdg::system_theme(sv.state).icon_theme, "Adwaita");  // the last appearance is kept
}

TEST_F(Xdg_Bus, LateAnswerArrivesAsOneLaterEvent) {
    fake.answer = full_answer();
    fake.delay = std::chrono::milliseconds(600);
    ASSERT_TRUE(fake.start(session.address));
    Services sv;
    sv.state.debug = true;
    auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    xdg::init(sv.state);
    std::string trace = testing::internal::GetCapturedStderr();
    auto took = std::chrono::steady_clock::now() - start;
    // The bound lies under the portal's 600 ms delay, so passing it proves that `init` returned
    // without the answer, yet it leaves slack above the 250 ms wait.
    EXPECT_LT(took, std::chrono::milliseconds(550));
    EXPECT_EQ(trace, "veska/xdg: portal Settings did not answer within 250 ms: defaults until it does\n");
    EXPECT_FALSE(sv.state.has_appearance);
    EXPECT_FALSE(xdg::system_theme(sv.state).dark);
    ASSERT_TRUE(pump_until(sv.state, [&] { return !sv.events.empty(); }));
    pump_until(sv.state, [] { return false; }, std::chrono::milliseconds(100));
    auto themes = sv.themes();
    ASSERT_EQ(themes.size(), 1u);
    EXPECT_TRUE(themes[0].dark);
    EXPECT_EQ(themes[0].font_family, "Noto Sans Bold");
    // One call in all: the late reply completes the first request and no second one is sent.
    EXPECT_EQ(fake.read_all_calls, 1);
    xdg::shutdown(sv.state);
}

TEST_F(Xdg_Bus, BusLostKeepsTheLastAppearance) {
    fake.answer = full_answer();
    ASSERT_TRUE(fake.start(session.address));
    Services sv;
    xdg::init(sv.state);
    ASSERT_TRUE(sv.state.has_appearance);
    // Turned on after `init` so that the captured text holds the loss alone.
    sv.state.debug = true;
    session.daemon.stop();
    testing::internal::CaptureStderr();
    pump_until(sv.state, [&] { return xdg::fd(sv.state) < 0; });
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(trace, "veska/xdg: session bus lost (Disconnected); keeping last appearance\n");
    EXPECT_EQ(sv.state.conn, nullptr);
    EXPECT_EQ(sv.state.settings, nullptr);
    EXPECT_TRUE(xdg::system_theme(sv.state).dark);
    xdg::shutdown(sv.state);
}

TEST_F(Xdg_Bus, NoPortalOnTheBus) {
    Services sv;
    sv.state.debug = true;
    testing::internal::CaptureStderr();
    xdg::init(sv.state);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "veska/xdg: portal Settings did not answer within 250 ms: defaults until it does\n");
    // A missing portal does not cost the connection, which the tray also uses.
    EXPECT_GE(xdg::fd(sv.state), 0);  // kept for the other services
    EXPECT_FALSE(sv.state.has_appearance);
    EXPECT_TRUE(sv.state.settings->failed);
    xdg::shutdown(sv.state);
}

TEST_F(Xdg_Bus, ShutdownWithTheAnswerOutstanding) {
    fake.answer = full_answer();
    fake.delay = std::chrono::milliseconds(2000);
    ASSERT_TRUE(fake.start(session.address));
    Services sv;
    xdg::init(sv.state);
    ASSERT_TRUE(sv.state.settings);
    // Proves the call is still pending; otherwise the shutdown below would not exercise the case.
    EXPECT_FALSE(sv.state.settings->answered);
    xdg::shutdown(sv.state);  // the pending ReadAll completes as Disconnected before the follower goes
    EXPECT_EQ(sv.state.conn, nullptr);
    EXPECT_TRUE(sv.events.empty());
}

TEST_F(Xdg_Bus, DroppedWithoutShutdown) {
    fake.answer = full_answer();
    fake.delay = std::chrono::milliseconds(2000);
    ASSERT_TRUE(fake.start(session.address));
    // On the heap so that the state's destructor runs at a chosen point inside the test.
    auto sv = std::make_unique<Services>();
    xdg::init(sv->state);
    ASSERT_TRUE(sv->state.settings);
    // This is the pointer's own `reset`, which destroys the object, not `Services::reset`.
    sv.reset();  // the connection's pending ReadAll must not reach a freed follower
}

}  // namespace
