// The lock screen built into a tree without a surface: which screen gets the prompt, the
// frosted layer, what holds the password row back, the layout line and the bottom row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/veska_locker/core/state.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_locker {
namespace {

// One lock surface's tree, built from the state.
struct Screen {
    veska::Ui ui{std::pmr::get_default_resource()};
    explicit Screen(std::uint64_t tag, bool keyboard = false) {
        ui.surface_tag = tag;
        ui.tree.keyboard_on = keyboard;
    }
    // Can be run again on the same Screen: the tests change the state or the tree, then build once
    // more to see the effect. The keyboard flag must be set before the call, as the prompt is
    // chosen while the view is built.
    void build(State& s) {
        ui.tree.viewport = {1280, 800};
        veska::build_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, {1280, 800});
    }
    std::vector<std::string> shown() const { return veska_test::tree_texts(ui.tree); }
    // Compares whole texts, so "Password" does not match "Password (disabled)". The checks that a
    // control is on or off rest on this.
    bool shows(std::string_view what) const {
        for (const std::string& t : shown())
            if (t == what) return true;
        return false;
    }
    // Nodes with a frosted material.
    int frosted() const {
        int n = 0;
        // The loop follows siblings and the recursion goes down to children, each run ending when
        // node_get gives null. The lambda is handed to itself because it has no name to call, and
        // the written return type is needed for that recursive call to compile.
        auto walk = [&](auto& self, veska::Node at) -> void {
            for (const veska::Node_Data* d; (d = veska::node_get(ui.tree, at)); at = d->next) {
                if (d->style.material.blur > 0) ++n;
                self(self, d->first);
            }
        };
        walk(walk, ui.tree.root);
        return n;
    }
};

State lock_state() {
    State s;
    s.full_name = "Ada Lovelace";
    // The keys are the surface tags the tests give to Screen.
    s.screens = {{11, "DP-1"}, {12, "DP-2"}};
    return s;
}

TEST(Locker_View, TheScreenWithTheKeyboardAsksAndTheOthersShowTheClock) {
    State s = lock_state();
    Screen first(11), second(12);
    first.build(s);
    second.build(s);
    EXPECT_TRUE(first.shows("Password")) << "before any screen has the keyboard, every one asks";
    EXPECT_TRUE(second.shows("Password"));
    EXPECT_EQ(first.frosted(), 1);
    first.ui.tree.keyboard_on = true;
    first.build(s);
    // Built after the first screen on purpose: that build sets focus_seen in the shared state, and
    // without it this screen, having no keyboard, would still show the prompt.
    second.build(s);
    EXPECT_TRUE(s.focus_seen);
    EXPECT_TRUE(first.shows("Password"));
    EXPECT_TRUE(first.shows("AL")) << "the initials disc without a picture";
    EXPECT_TRUE(first.shows("Ada Lovelace"));
    EXPECT_FALSE(second.shows("Password")) << "the other screen shows the clock alone";
    EXPECT_FALSE(second.shows("Ada Lovelace"));
    EXPECT_EQ(second.frosted(), 0) << "the clock screen has the scrim only";
    // No screen has the keyboard now, as at the start, but focus_seen remains set in the state, so
    // the answer is the opposite one.
    first.ui.tree.keyboard_on = false;
    first.build(s);
    EXPECT_FALSE(first.shows("Password")) << "once seen, only the screen with the keyboard asks";
}

TEST(Locker_View, APreviewShowsWhatItWasAskedWhateverTheKeyboard) {
    for (bool prompt : {false, true}) {
        State s = lock_state();
        s.preview = true;
        s.primary = prompt;
        // The keyboard is on in both rounds, so the round with prompt false shows that the
        // preview's choice wins over it.
        Screen one(1, true);
        one.build(s);
        EXPECT_EQ(one.shows("Password"), prompt);
    }
}

TEST(Locker_View, WhatHoldsThePasswordRowBack) {
    struct Case {
        std::string_view typed;
        int wait;
        bool checking;
        // A wait or a running check turns off both the field and the button; an empty field turns
        // off the button alone.
        bool field_on, unlock_on;
    } cases[] = {
        {"", 0, false, true, false},
        {"x", 0, false, true, true},
        {"x", 28, false, false, false},
        {"x", 0, true, false, false},
    };
    for (const Case& c : cases) {
        State s = lock_state();
        veska::text_set(s.password, c.typed);
        s.wait_s = c.wait;
        s.checking = c.checking;
        // The notice is set only with a wait, since in the checking case it has to be empty for
        // the row to stand for that rule alone. With 28 it becomes the lead, "Wrong password.",
        // and the count follows.
        s.notice = c.wait ? "Wrong password" : "";
        Screen one(11, true);
        one.build(s);
        SCOPED_TRACE(std::string(c.typed) + " wait " + std::to_string(c.wait) + (c.checking ? " checking" : ""));
        EXPECT_TRUE(one.shows(c.field_on ? "Password" : "Password (disabled)"));
        EXPECT_TRUE(one.shows(c.unlock_on ? "Unlock" : "Unlock (disabled)"));
        if (c.wait) { EXPECT_TRUE(one.shows("Wrong password. Try again in 28 s")); }
        if (c.checking) { EXPECT_TRUE(one.shows("Checking…")); }
    }
}

TEST(Locker_View, AQuestionTakesThePasswordRowsPlace) {
    State s = lock_state();
    // Checking stays on beside the question, so the missing "Checking…" is down to the question's
    // text and not to the check having ended.
    s.checking = true;
    s.asks = {"One-time code:", true};
    Screen one(11, true);
    one.build(s);
    EXPECT_TRUE(one.shows("One-time code:"));
    EXPECT_TRUE(one.shows("Continue"));
    EXPECT_FALSE(one.shows("Password"));
    EXPECT_FALSE(one.shows("Checking…")) << "a question open: the later rules";
}

TEST(Locker_View, TheLayoutLineWithTwoLayoutsOrMore) {
    State s = lock_state();
    Screen one(11, true);
    one.build(s);
    // The layout has a name here but the count is 1, below the two that layout_line_of asks for,
    // so the name is held back.
    veska::keyboard_layout(one.ui, "German", 1);
    one.build(s);
    EXPECT_FALSE(one.shows("German")) << "one layout: no line";
    // Only the count differs from the call before, 1 to 2 with the same name, and that alone must
    // report a change, because the line now has to appear.
    EXPECT_TRUE(veska::keyboard_layout(one.ui, "German", 2)) << "the screen is built again";
    one.build(s);
    EXPECT_TRUE(one.shows("German"));
    veska::keyboard_layout(one.ui, "English (US)", 2);
    one.build(s);
    EXPECT_TRUE(one.shows("English (US)"));
    EXPECT_FALSE(one.shows("German"));
}

TEST(Locker_View, TheMediaCardAndTheNotificationPill) {
    State s = lock_state();
    // A battery of -1 stands for no battery, and battery_text would turn it into "-1 %", the text
    // checked for below. Playing is not set here, and the button reads "Play".
    s.status = {.battery = -1, .notes = 1, .title = "Song", .can_prev = false};
    Screen one(11, true);
    one.build(s);
    EXPECT_TRUE(one.shows("1 notification"));
    EXPECT_TRUE(one.shows("Song"));
    EXPECT_TRUE(one.shows("Previous (disabled)"));
    EXPECT_TRUE(one.shows("Play"));
    EXPECT_FALSE(one.shows("-1 %")) << "no battery, no group";
    // Replaces the whole status, so nothing carries over from the first build: the count of notes
    // drops to 0 and its pill must go, while the battery group, the artist and an enabled
    // "Previous" come in.
    s.status = {.battery = 71, .notes = 0, .playing = true, .title = "Song", .artist = "Band", .can_prev = true};
    one.build(s);
    EXPECT_TRUE(one.shows("71 %"));
    EXPECT_TRUE(one.shows("Band"));
    EXPECT_TRUE(one.shows("Pause"));
    EXPECT_TRUE(one.shows("Previous"));
    EXPECT_FALSE(one.shows("1 notification"));
}

}  // namespace
}  // namespace veska_locker
