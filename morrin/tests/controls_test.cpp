// Check boxes, radio buttons, toggles, drop-down fields and links driven frame by frame:
// clicks and keys in, the program's messages out.
#include <gtest/gtest.h>

#include "morrin/layout.hpp"
#include "morrin/testing/widget_frames.hpp"

using namespace morrin;
using testing_text::Frames;

namespace {

// Drives the controls through Frames, with the test playing the program: a build closure makes the
// view from the current state, presses and keys go into the input, and the messages that come out
// are read back. Each frame draws the view, which records every control's rectangle in the store
// under its id, and later clicks are aimed by those rectangles. So a frame has to be drawn before
// a control can be clicked, and press and release are given to separate frames.
struct Clicked {
    int which = 0;
};

// The program keeps the state and passes it back, as a classic program does.
struct Settings {
    bool wifi = false, dark = false;
    int size = 0;
};
struct Pick {
    int size = 0;
};

TEST(Morrin_Widgets, ChecksRadiosAndTogglesChangeThroughThePrograms) {
    Frames f;
    Settings s;
    auto build = [&](Ctx& ctx) {
        View_Stack col{.spacing = 10};
        col.children.push_back(checkbox<bool>(
            ctx, s.wifi, "Wi-Fi", [](bool on) { return on; }, 1));
        // One message type carries the new state here: 10 for on and 11 for off, which apply turns
        // back into a bool.
        col.children.push_back(toggle<Clicked>(
            ctx, s.dark, "Dark", [](bool on) { return Clicked{on ? 10 : 11}; }, 2));
        // The radios get ids 3 and 4 but sit at indices 2 and 3 of the column; click takes the
        // index.
        for (int i = 0; i < 2; ++i)
            col.children.push_back(radio(ctx, s.size == i, i == 0 ? "Small" : "Large", Pick{i}, Widget_ID(3 + i)));
        return View{std::move(col)};
    };
    int picks = 0;
    // Plays the part of the program's update. The list is emptied afterwards so that no message is
    // applied twice, and picks counts the Pick messages even when the size stays the same.
    auto apply = [&] {
        for (const std::any& m : f.msgs) {
            if (const bool* b = std::any_cast<bool>(&m)) s.wifi = *b;
            if (const Clicked* c = std::any_cast<Clicked>(&m)) s.dark = c->which == 10;
            if (const Pick* p = std::any_cast<Pick>(&m)) s.size = p->size, ++picks;
        }
        f.msgs.clear();
    };
    View v = f.frame(build);
    // col and cb refer into v, so they hold only until v is assigned again further down.
    const auto& col = std::get<View_Stack>(v.v);
    const auto& cb = std::get<View_Checkbox>(col.children[0].v);
    EXPECT_EQ(cb.color_fill, f.theme.accent);
    EXPECT_EQ(cb.label, "Wi-Fi");
    // Finds the record's id whatever its type, with 0 for a record that has none, then looks up
    // the rectangle from the last frame drawn. The point is halfway down but only 5 pixels in from
    // the left edge.
    auto centre_of = [&](const View& child) {
        Widget_ID id = std::visit(
            [](const auto& rec) -> Widget_ID {
                if constexpr (requires { rec.id; })
                    return rec.id;
                else
                    return 0;
            },
            child.v);
        const Rect& r = f.c.store.states[id].last_rect;
        return std::array<float, 2>{r.x + 5, r.y + r.h / 2};
    };
    // Takes three frames: one to bring the rectangles up to date, one that sees the press and one
    // that sees the release. The state changes only in apply, so the next build is the first to
    // show it.
    auto click = [&](std::size_t i) {
        View now = f.frame(build);
        auto at = centre_of(std::get<View_Stack>(now.v).children[i]);
        f.press(at);
        f.frame(build);
        f.release(at);
        f.frame(build);
        apply();
    };
    click(0);
    EXPECT_TRUE(s.wifi);
    click(0);
    EXPECT_FALSE(s.wifi) << "a second click clears it";
    click(1);
    EXPECT_TRUE(s.dark);
    click(3);
    EXPECT_EQ(s.size, 1);
    click(3);
    EXPECT_EQ(picks, 1) << "the chosen radio chosen again says nothing";
    // The keyboard: from the last radio, Shift+Tab twice reaches the toggle; Space flips it.
    f.tap(Key::Tab, false, true);
    // Each Tab needs a frame of its own, since the input holds one pressed flag per key. The focus
    // moves from index 3 to 2, then to 1.
    f.frame(build);
    f.tap(Key::Tab, false, true);
    f.frame(build);
    // tap with its defaults also lets go of Ctrl and Shift.
    f.tap(Key::Space);
    v = f.frame(build);
    apply();
    EXPECT_FALSE(s.dark) << "Space on the focused toggle";
    EXPECT_TRUE(std::get<View_Toggle>(std::get<View_Stack>(v.v).children[1].v).focused);
}

TEST(Morrin_Widgets, SelectFieldsAndLinksClick) {
    Frames f;
    bool open = false;
    auto build = [&](Ctx& ctx) {
        View_Stack col{.spacing = 10};
        col.children.push_back(select_field(ctx, "", Clicked{1}, 5, {.placeholder = "Pick", .open = open}));
        col.children.push_back(text_link(ctx, "Details", Clicked{2}, 6));
        return View{std::move(col)};
    };
    View v = f.frame(build);
    const auto& sel = std::get<View_Select>(std::get<View_Stack>(v.v).children[0].v);
    EXPECT_EQ(sel.placeholder, "Pick");
    EXPECT_EQ(view_size(f.c.r, std::get<View_Stack>(v.v).children[0])[0], 160);
    // Copied, and the id read now, because sel refers into v, which is assigned again below.
    const Rect sr = f.c.store.states[sel.id].last_rect;
    f.press({sr.x + 20, sr.y + 5});
    f.frame(build);
    f.release({sr.x + 20, sr.y + 5});
    f.frame(build);
    // take also empties the list, so the second take further down sees only the link's message.
    auto got = f.take<Clicked>();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].which, 1);
    // build captures open by reference, so the next frame shows the field open.
    open = true;
    v = f.frame(build);
    EXPECT_TRUE(std::get<View_Select>(std::get<View_Stack>(v.v).children[0].v).open);
    const auto& link = std::get<View_Link>(std::get<View_Stack>(v.v).children[1].v);
    const Rect lr = f.c.store.states[link.id].last_rect;
    // Only the pointer moves, with no button down, so this frame tests hovering apart from
    // clicking.
    f.in.mouse_pos = {lr.x + 2, lr.y + 2};
    v = f.frame(build);
    EXPECT_TRUE(std::get<View_Link>(std::get<View_Stack>(v.v).children[1].v).hover);
    EXPECT_EQ(f.c.store.wants_cursor, Cursor_Shape::Pointer);
    f.press({lr.x + 2, lr.y + 2});
    f.frame(build);
    f.release({lr.x + 2, lr.y + 2});
    f.frame(build);
    got = f.take<Clicked>();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].which, 2);
}

}  // namespace
