// The login screen built frame by frame as the loop builds it (text engine, no GPU): what it
// shows for the state, the order of the messages a frame raises, the secret field, the
// chips and the power screens.
#include <gtest/gtest.h>

#include "apps/morrin_greeter/theme/theme.hpp"
#include "apps/morrin_greeter/update/update.hpp"
#include "apps/morrin_greeter/view/view.hpp"
#include "apps/tanvotheme/login.hpp"
#include "morrin/testing/view_texts.hpp"
#include "morrin/testing/widget_frames.hpp"
#include <fstream>

#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace morrin_greeter;
using morrin::Key;

using morrin::testing_text::find_text;
using morrin::testing_text::has;
using morrin::testing_text::texts;

// Drives view() and update() without a window. It holds a state with one account and two sessions,
// plus the frame helper that carries input and widget state from one frame to the next.
struct Screen {
    morrin::testing_text::Frames f;
    State s;
    Screen() {
        f.theme = tanvo_theme(0x4CBF73);
        s.users = {{"ada", "Ada Lovelace"}};
        s.sessions = {{"Tanvo (Wayland)", {"tanvo-session"}}, {"Sway (Wayland)", {"sway"}}};
        // The password buffer is global, so text left by an earlier test would otherwise show up
        // in this one.
        pw_clear();
    }
    // One frame, its messages applied in the order raised.
    morrin::View frame(std::vector<Msg>* raised = nullptr) {
        // The tree is built before its messages are applied, so it shows the state as it was when
        // the frame began. To see the effect of an input, a test builds one more frame.
        morrin::View v = f.frame([&](morrin::Ctx& ctx) { return view(s, ctx); });
        std::vector<Msg> ms = f.take<Msg>();
        for (const Msg& m : ms) update(s, m);
        // Moved out only after the loop, because update() reads the same messages.
        if (raised) *raised = std::move(ms);
        return v;
    }
};

TEST(Morrin_Greeter_View, TypedTextReachesTheBufferBeforeEnter) {
    Screen sc;
    sc.frame();  // the field takes the focus
    sc.f.in.text = "abc";
    // The text and the key fall in the same frame, so the login finds "abc" in the buffer only if
    // the edit is raised before Authenticate.
    sc.f.tap(Key::Enter);
    std::vector<Msg> raised;
    testkit::Env_Guard env;
    // Without the socket the login fails, which leads to the path that sets a message and still
    // wipes the buffer.
    env.unset("GREETD_SOCK");
    sc.frame(&raised);
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(std::string(std::get<Password_Changed>(raised[0]).value), "abc");
    EXPECT_TRUE(std::holds_alternative<Authenticate>(raised[1])) << "after the edit of the same frame";
    EXPECT_EQ(sc.s.message, "Cannot reach the login service");
    EXPECT_EQ(pw_str(), "");
}

TEST(Morrin_Greeter_View, SecretFieldKeepsNoHistory) {
    Screen sc;
    sc.frame();
    // One letter per frame makes six separate edits, each of which an undo history could have
    // kept.
    for (const char* c : {"s", "e", "c", "r", "e", "t"}) {
        sc.f.in.text = c;
        sc.frame();
    }
    sc.f.tap(Key::Backspace);
    sc.frame();
    // Six letters less one leave "secre", hence the five bullets in the next frame.
    EXPECT_EQ(pw_str(), "secre");
    EXPECT_TRUE(has(texts(sc.frame()), "[field:•••••]"));
    testkit::Env_Guard env;
    env.unset("GREETD_SOCK");
    sc.f.tap(Key::Enter);
    sc.frame();  // fails: the buffer is emptied
    ASSERT_EQ(pw_str(), "");
    std::vector<Msg> raised;
    sc.f.tap(Key::Z, true);
    sc.frame(&raised);
    EXPECT_TRUE(raised.empty()) << "Ctrl+Z brings nothing of the attempt back";
    update(sc.s, Toggle_Reveal{});
    std::vector<std::string> t = texts(sc.frame());
    EXPECT_TRUE(has(t, "[field:]"));
    EXPECT_TRUE(has(t, "Hide"));
    EXPECT_EQ(pw_str(), "");
}

TEST(Morrin_Greeter_View, RevealShowsTheText) {
    Screen sc;
    sc.frame();
    // Four bytes but three code points, since "é" takes two bytes in UTF-8.
    sc.f.in.text = "pé1";
    sc.frame();
    std::vector<std::string> t = texts(sc.frame());
    EXPECT_TRUE(has(t, "[field:•••]")) << "one bullet per code point";
    EXPECT_TRUE(has(t, "Show"));
    update(sc.s, Toggle_Reveal{});
    t = texts(sc.frame());
    EXPECT_TRUE(has(t, "[field:pé1]"));
    EXPECT_TRUE(has(t, "Hide"));
}

TEST(Morrin_Greeter_View, AccountsChipsAndMessage) {
    Screen sc;
    std::vector<std::string> t = texts(sc.frame());
    EXPECT_TRUE(has(t, "Ada Lovelace"));
    // The heading "Ada Lovelace" is in the list too, so this holds only because has() compares
    // whole texts.
    EXPECT_FALSE(has(t, "Ada")) << "one account: no chips";
    EXPECT_TRUE(has(t, "● Tanvo OS"));
    EXPECT_TRUE(has(t, "[select:Tanvo (Wayland)]"));
    for (const char* b : {"[button:Suspend]", "[button:Restart]", "[button:Shut Down]"}) EXPECT_TRUE(has(t, b)) << b;

    // Two accounts are enough to bring up the chips. "Cy Young Jr" checks that a label stops at
    // the first space, not the last.
    sc.s.users = {{"ada", "Ada Lovelace"}, {"bo", "Bo"}, {"cy", "Cy Young Jr"}};
    sc.s.selected_user = 1;
    sc.s.message = "Authentication failed";
    morrin::View v = sc.frame();
    t = texts(v);
    for (const char* c : {"Ada", "Bo", "Cy"}) EXPECT_TRUE(has(t, c)) << c;
    const tanvotheme::Login_Palette& p = tanvotheme::login_palette();
    ASSERT_TRUE(find_text(v, "Bo"));
    EXPECT_EQ(find_text(v, "Bo")->color, p.fg) << "the selected chip";
    EXPECT_EQ(find_text(v, "Ada")->color, p.muted);
    ASSERT_TRUE(find_text(v, "Authentication failed"));
    EXPECT_EQ(find_text(v, "Authentication failed")->color, p.danger);

    EXPECT_EQ(chip_label("Ada Lovelace"), "Ada");
    EXPECT_EQ(chip_label("Bo"), "Bo");
    // With no bytes to hash, the result is the bare FNV-1a starting value.
    EXPECT_EQ(chip_id(""), 0xcbf29ce484222325ull);
    // The FNV-1a value of "a" already has its top bit set, so the OR spells out the rule without
    // changing the number.
    EXPECT_EQ(chip_id("a"), 0xaf63dc4c8601ec8cull | (1ull << 63));
}

TEST(Morrin_Greeter_View, PowerScreens) {
    testkit::Env_Guard env;
    testkit::Temp_Dir bin("greeter-bin");
    // The temporary stream closes the script at the end of this statement, before its mode is
    // changed.
    std::ofstream(bin.path / "systemctl") << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(bin.path / "systemctl", std::filesystem::perms::owner_all);
    // The stub's folder comes first, so a lookup of systemctl on this path finds the script and
    // not the real program.
    env.set("PATH", bin.path.string() + ":" + std::getenv("PATH"));
    struct Case {
        Power_Kind kind;
        const char* line;
        const char* second;
    } cases[] = {{Power_Kind::Suspend, "Suspended", "Click anywhere to wake"},
                 {Power_Kind::Restart, "Restarting…", ""},
                 {Power_Kind::Shutdown, "Powering off…", ""}};
    for (const Case& c : cases) {
        Screen sc;
        // Set directly and not through Power_Action, so update() runs no power command here.
        sc.s.power = c.kind;
        std::vector<std::string> t = texts(sc.frame());
        // Exactly two texts: the second is present even when empty, and nothing of the login
        // screen is drawn.
        EXPECT_EQ(t, (std::vector<std::string>{c.line, c.second}));
        sc.f.press({200, 150});
        // The frame between press and release lets the widget see the button go down before it
        // comes up.
        sc.frame();
        sc.f.release({200, 150});
        std::vector<Msg> raised;
        sc.frame(&raised);
        ASSERT_EQ(raised.size(), 1u) << c.line;
        EXPECT_TRUE(std::holds_alternative<Wake>(raised[0]));
        EXPECT_FALSE(sc.s.power);
    }
}

}  // namespace
