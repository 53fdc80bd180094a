// The lock screen built frame by frame as the loop builds it (text engine, no GPU): the card
// screen and the other outputs' screen, the status cluster, initials, the message line,
// which slot shows the card, and the order of one frame's messages.
#include <gtest/gtest.h>

#include "apps/morrin_locker/lock/locker.hpp"
#include "apps/morrin_locker/theme/theme.hpp"
#include "apps/morrin_locker/view/screen.hpp"
#include "apps/tanvotheme/login.hpp"
#include "morrin/testing/view_texts.hpp"
#include "morrin/testing/widget_frames.hpp"

namespace {

using namespace morrin_locker;

using morrin::testing_text::has;
using morrin::testing_text::texts;

struct Screen {
    morrin::testing_text::Frames f;
    State s;
    Screen() {
        f.theme = tanvo_theme();
        s.user = "Ada King Lovelace";
        pw_clear();
    }
    morrin::View card(std::vector<Msg>* raised = nullptr) {
        morrin::View v = f.frame([&](morrin::Ctx& ctx) { return view(s, ctx); });
        std::vector<Msg> ms = f.take<Msg>();
        if (raised) *raised = ms;
        return v;
    }
    morrin::View other() {
        return f.frame([&](morrin::Ctx& ctx) { return other_view(s, ctx); });
    }
};

TEST(Morrin_Locker_Screen, CardAndOtherScreens) {
    Screen sc;
    sc.s.battery = 87;
    std::vector<std::string> t = texts(sc.card());
    for (const char* want : {"Welcome back", "🔒", "🔋 87%", "Ada King Lovelace", "AK", "[field:]", "Press Enter to unlock",
                             "Tanvo", " OS"})
        EXPECT_TRUE(has(t, want)) << want;
    EXPECT_FALSE(has(t, "Locked — Ada King Lovelace"));
    t = texts(sc.other());
    EXPECT_TRUE(has(t, "Locked — Ada King Lovelace"));
    EXPECT_TRUE(has(t, "Welcome back"));
    EXPECT_FALSE(has(t, "[field:]")) << "the field is on the card's output only";

    sc.s.battery = -1;
    sc.s.user = "";
    sc.s.message = "Incorrect password";
    t = texts(sc.card());
    EXPECT_FALSE(has(t, "🔋 87%"));
    EXPECT_TRUE(has(t, "🔒"));
    EXPECT_TRUE(has(t, "Locked"));
    EXPECT_TRUE(has(t, "L"));
    EXPECT_TRUE(has(t, "Incorrect password"));
    EXPECT_FALSE(has(t, "Press Enter to unlock"));
    EXPECT_TRUE(has(texts(sc.other()), "Locked — Locked"));
}

TEST(Morrin_Locker_Screen, Initials) {
    struct Case {
        const char* name;
        const char* initials;
    } cases[] = {{"ada king lovelace", "AK"}, {"Ada", "A"}, {"  ada   bo ", "AB"}, {"", "?"}, {"   ", "?"},
                 {"ada 9lives", "A9"}};
    for (const Case& c : cases) EXPECT_EQ(initials_of(c.name), c.initials) << c.name;
}

TEST(Morrin_Locker_Screen, TypedTextComesBeforeEnter) {
    Screen sc;
    sc.card();  // the field takes the focus
    sc.f.in.text = "abc";
    sc.f.tap(morrin::Key::Enter);
    std::vector<Msg> raised;
    sc.card(&raised);
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(std::string(std::get<Password_Changed>(raised[0]).value), "abc");
    EXPECT_TRUE(std::holds_alternative<Authenticate>(raised[1]));
}

TEST(Morrin_Locker_Screen, SecretFieldKeepsNoHistory) {
    Screen sc;
    sc.card();
    std::string typed;
    for (const char* c : {"h", "u", "n", "t", "e", "r"}) {
        sc.f.in.text = c;
        std::vector<Msg> raised;
        sc.card(&raised);
        for (const Msg& m : raised)
            if (auto* p = std::get_if<Password_Changed>(&m)) {
                std::memcpy(g_pw_buf, p->value.data(), p->value.size());
                g_pw_len = std::int64_t(p->value.size());
            }
    }
    EXPECT_TRUE(has(texts(sc.card()), "[field:••••••]"));
    pw_clear();  // what a failed attempt leaves
    std::vector<Msg> raised;
    sc.f.tap(morrin::Key::Z, true);
    sc.card(&raised);
    EXPECT_TRUE(raised.empty()) << "Ctrl+Z brings nothing back";
    EXPECT_TRUE(has(texts(sc.card()), "[field:]"));
}

TEST(Morrin_Locker_Screen, CardFollowsTheFocus) {
    morrin::Window a, b;
    g_windows = {};
    g_focus = 0;
    EXPECT_EQ(card_slot(), -1);
    g_windows[2] = &a;
    g_windows[5] = &b;
    EXPECT_EQ(card_slot(), 2) << "focus on a slot without a window: the lowest with one";
    g_focus = 5;
    EXPECT_EQ(card_slot(), 5);
    g_focus = 9;
    EXPECT_EQ(card_slot(), 2);
    g_windows = {};
}

// Keys typed in the turn an output went: the focus had moved to a slot whose window is gone,
// and the card shows on another; the card's window still gets every key.
TEST(Morrin_Locker_Screen, KeysTypedWhileTheFocusMovesReachTheCard) {
    morrin::Window gone_to, card;
    g_windows = {};
    g_windows[1] = &card;
    g_focus = 0;  // the slot of the output that went
    for (char c : std::string("right")) key_typed(std::uint32_t(c), std::string(1, c), true);
    key_typed(0xFF0D, "\r", true);
    keys_to_card();
    EXPECT_EQ(card.input.text, "right");
    EXPECT_TRUE(card.input.keys_pressed[std::size_t(morrin::Key::Enter)]) << "the text before Return, and Return";
    // Handed over once: the next turn starts empty.
    card.input = {};
    keys_to_card();
    EXPECT_TRUE(card.input.text.empty());
    EXPECT_FALSE(card.input.keys_pressed.any());
    // Without any window the keys are let go, not kept for later.
    g_windows = {};
    key_typed('x', "x", true);
    keys_to_card();
    g_windows[3] = &gone_to;
    keys_to_card();
    EXPECT_TRUE(gone_to.input.text.empty());
    g_windows = {};
}

// Part of the password typed on one output's card, the rest after that output went and the
// card shows on another: the rest comes after what was typed first, as on one card.
TEST(Morrin_Locker_Screen, TypingGoesOnWhereTheCardMoves) {
    Screen first, second;
    second.s = first.s;
    // As the loop gives the card's window the field's focus on every frame.
    const auto typed = [](Screen& sc, const char* text) {
        sc.f.c.store.focused_id = password_id | morrin::Widget_ID{1} << 63;
        sc.f.in.text = text;
        std::vector<Msg> raised;
        sc.card(&raised);
        for (const Msg& m : raised) sc.s = update(std::move(sc.s), m);
    };
    first.card();  // the field takes the focus
    typed(first, "sec");
    EXPECT_EQ(pw_view(), "sec");
    // The other output's window had shown the lock line; now it builds the card.
    second.other();
    second.other();
    typed(second, "ret");
    EXPECT_EQ(pw_view(), "secret");
    typed(second, "!");
    EXPECT_EQ(pw_view(), "secret!");
    pw_clear();
}

}  // namespace
