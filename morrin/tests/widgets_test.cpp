// The widgets driven frame by frame as the loop drives them: input in, the view built,
// drawn into the draw list (so the store learns the rectangles), messages out.
#include <gtest/gtest.h>

#include <any>
#include <cstring>

#include "morrin/testing/widget_frames.hpp"
#include "morrin/view.hpp"
#include "morrin/widgets.hpp"

using namespace morrin;
using testing_text::Cpu_Text;
using testing_text::Frames;

namespace {

struct Clicked {
    int which = 0;
};

TEST(Morrin_Widgets, ButtonsClickOnReleaseOverThem) {
    Frames f;
    // The same builder runs once per frame. A click needs two of them, one that sees the press and
    // one that sees the release.
    auto ok = [&](Ctx& ctx) { return button(ctx, "OK", Clicked{1}, 5, {.width = 80}); };
    View v = f.frame(ok);
    const auto& b = std::get<View_Button>(v.v);
    EXPECT_EQ(b.color, f.theme.accent) << "no colour given: the accent";
    EXPECT_EQ(b.color_focus, f.theme.on_accent);
    // The frame above has drawn the button, so the store knows its rectangle and this press can
    // hit it.
    f.press({10, 10});
    f.frame(ok);
    f.release({300, 200});
    f.frame(ok);
    EXPECT_TRUE(f.take<Clicked>().empty()) << "released outside";
    f.press({10, 10});
    f.frame(ok);
    f.release({12, 12});
    f.frame(ok);
    EXPECT_EQ(f.take<Clicked>().size(), 1u);
    // The click above left the button focused, which is why the keys reach it without a Tab first.
    f.tap(Key::Enter);
    f.frame(ok);
    f.tap(Key::Space);
    v = f.frame(ok);
    EXPECT_EQ(f.take<Clicked>().size(), 2u) << "Enter and Space while focused";
    EXPECT_TRUE(std::get<View_Button>(v.v).focused);
    // With a grey background of its own the button takes the accent as its focus colour, where the
    // accent-coloured one needed on_accent to stand out.
    View grey = f.frame([&](Ctx& ctx) { return button(ctx, "No", Clicked{2}, 6, {.bg = {0.3f, 0.3f, 0.3f, 1}}); });
    EXPECT_EQ(std::get<View_Button>(grey.v).color_focus, f.theme.accent);
}

TEST(Morrin_Widgets, SliderDragsInStepsAndTakesKeys) {
    Frames f;
    float value = 0;
    auto build = [&](Ctx& ctx) {
        // A width of 216 less 8 at either end leaves a track of 200. A press at x 57 gives 49 /
        // 200 = 0.245, or 12.25 steps of 0.02, which rounds to 12 steps and 0.24.
        return slider_simple<float>(ctx, value, [](float v) { return v; }, 9, {.step = 0.02f, .width = 216});
    };
    f.frame(build);
    f.press({57, 10});
    f.frame(build);
    auto sent = f.take<float>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NEAR(sent[0], 0.24f, 1e-5) << "t = (57 - 8) / 200";
    // The slider only sends its value. The test stores it, as a program's update would, so that
    // the next frame is built from it.
    value = sent[0];
    f.release({57, 10});
    f.frame(build);
    // Starting this close to the end shows that Page Up stops at 1 instead of passing it.
    value = 0.95f;
    f.tap(Key::Page_Up);
    f.frame(build);
    EXPECT_EQ(f.take<float>(), std::vector<float>{1});
    value = 0.5f;
    // Both keys arrive in one frame and are applied in order, yet a single message leaves with the
    // final value.
    f.tap(Key::Left);
    f.tap(Key::End);
    f.frame(build);
    EXPECT_EQ(f.take<float>(), std::vector<float>{1}) << "End after the step";
}

TEST(Morrin_Widgets, ZonesCountClicksAndRightPressesFireAtOnce) {
    Frames f;
    auto build = [&](Ctx& ctx) {
        return clickable_lr(ctx, View{View_Rect{.size = {50, 50}}}, Clicked{1}, Clicked{2}, 3);
    };
    f.frame(build);
    f.press({10, 10}, Mouse_Button::Right);
    f.frame(build);
    auto got = f.take<Clicked>();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].which, 2);
    // The right release and the left press share a frame, and neither of them sends a message.
    f.release({10, 10}, Mouse_Button::Right);
    f.press({10, 10});
    f.frame(build);
    EXPECT_TRUE(f.take<Clicked>().empty()) << "the left click waits for its release";
    f.release({10, 10});
    f.frame(build);
    EXPECT_EQ(f.take<Clicked>().size(), 1u);
    Zone_Clicks clicks;
    auto zone = [&](Ctx& ctx) { return zone_core(ctx, View{View_Rect{.size = {50, 50}}}, 4, clicks); };
    f.frame(zone);
    // The click count of 2 is given with the press. The release names none, so the 2 read
    // afterwards shows that the zone kept it from the press.
    f.press({5, 5}, Mouse_Button::Left, 2);
    f.frame(zone);
    f.release({5, 5});
    f.frame(zone);
    EXPECT_TRUE(clicks.fired[0]);
    EXPECT_EQ(clicks.count[0], 2);
}

TEST(Morrin_Widgets, TooltipShowsAfterResting) {
    Frames f;
    View v;
    auto build = [&](Ctx& ctx) { return tooltip(ctx, View{View_Rect{.size = {40, 20}}}, "Hint", 77); };
    std::int64_t start = 0;
    // Sets the store's clock to a number of milliseconds after the first frame, before the widget
    // is built, so the wait is tested without sleeping.
    auto at = [&](std::int64_t ms) {
        return f.frame([&](Ctx& ctx) {
            if (start == 0) start = f.c.store.now_ns;
            f.c.store.now_ns = start + ms * 1'000'000;
            return build(ctx);
        });
    };
    at(0);
    f.in.mouse_pos = {10, 10};
    v = at(10);
    EXPECT_FALSE(std::get<View_Tooltip>(v.v).show);
    // The pointer arrived at 10 ms and the tip waits 500 ms, so it is due at 510 ms. At 400 ms it
    // has rested for 390 and stays hidden; at 520 ms it has rested for 510 and shows.
    EXPECT_EQ(f.c.store.next_frame_deadline_ns, start + 510'000'000) << "drawn again when it is due";
    v = at(400);
    EXPECT_FALSE(std::get<View_Tooltip>(v.v).show);
    v = at(520);
    EXPECT_TRUE(std::get<View_Tooltip>(v.v).show);
    EXPECT_EQ(f.c.t.overlays.size(), 1u) << "its text box is a layer";
    f.in.mouse_pos = {200, 200};
    v = at(530);
    EXPECT_FALSE(std::get<View_Tooltip>(v.v).show);
}

// A tip a press or key hid stays hidden while the pointer stays on its widget (the start
// button's click opens the launcher, Escape closes it), and none shows once the pointer has
// left the window, wherever it last was.
TEST(Morrin_Widgets, TooltipHidesOnAPressAKeyOrThePointerLeaving) {
    Frames f;
    auto build = [&](Ctx& ctx) { return tooltip(ctx, View{View_Rect{.size = {40, 20}}}, "Hint", 77); };
    std::int64_t start = 0, ms = 0;
    // Moves a running clock on by the given milliseconds, builds one frame at that time and tells
    // whether the tip shows.
    auto later = [&](std::int64_t by) {
        ms += by;
        View v = f.frame([&](Ctx& ctx) {
            if (start == 0) start = f.c.store.now_ns;
            f.c.store.now_ns = start + ms * 1'000'000;
            return build(ctx);
        });
        return std::get<View_Tooltip>(v.v).show;
    };
    later(0);
    f.in.mouse_pos = {10, 10};
    // This frame lets the tooltip notice the pointer and start its wait, so the 600 ms after it
    // exceed the 500 needed.
    later(10);
    EXPECT_TRUE(later(600));
    f.press({10, 10});
    EXPECT_FALSE(later(10)) << "the press hides it";
    f.release({10, 10});
    EXPECT_FALSE(later(60'000)) << "and it stays hidden while the pointer rests there";
    // One frame with the pointer elsewhere ends the hiding. Without it the tip would stay away, as
    // the minute of rest above shows.
    f.in.mouse_pos = {200, 200};
    later(10);
    f.in.mouse_pos = {10, 10};
    later(10);
    EXPECT_TRUE(later(600)) << "back on the widget after leaving it, the tip comes again";
    f.tap(Key::Escape);
    EXPECT_FALSE(later(10)) << "a key hides it";
    EXPECT_FALSE(later(60'000));
    f.in.mouse_pos = {200, 200};
    later(10);
    f.in.mouse_pos = {10, 10};
    later(10);
    EXPECT_TRUE(later(600));
    // The position stays at 10, 10, still over the widget, so only mouse_in can tell that the
    // pointer is gone.
    f.in.mouse_in = false;  // the pointer went to another window, last seen over the widget
    EXPECT_FALSE(later(10));
    EXPECT_FALSE(later(60'000));
}

TEST(Morrin_Widgets, ScrollKeysAndTheInnermostWheel) {
    Frames f;
    auto tall = [](float h) { return View{View_Rect{.size = {0, h}, .color = {1, 1, 1, 1}}}; };
    auto list = [&](Ctx& ctx) { return scroll(ctx, {200, 250}, tall(1000), 1, {.focusable = true}); };
    f.frame(list);
    // The second frame is built with the sizes and rectangles that drawing the first one recorded.
    f.frame(list);
    // The store keeps the scroll's state under the given id with the top bit set, so a test that
    // reaches into the store must set that bit too.
    f.c.store.focused_id = 1 | (Widget_ID{1} << 63);
    f.tap(Key::Page_Down);
    View v = f.frame(list);
    // Page Down moves by the viewport's height, 250 here, well within the 750 that the content of
    // 1000 allows.
    EXPECT_EQ(std::get<View_Scroll>(v.v).offset_y, 250);
    // A list inside a page: the wheel over the list scrolls only the list.
    auto page = [&](Ctx& ctx) {
        // The inner list fills the top 100 of the page and has 400 of content, so at y 20 both
        // could scroll and at y 200 only the page can.
        View inner = scroll(ctx, {150, 100}, tall(400), 2);
        View content{View_Stack{.children = {inner, tall(900)}}};
        return scroll(ctx, {200, 250}, content, 3);
    };
    for (int i = 0; i < 3; ++i) f.frame(page);
    f.in.mouse_pos = {20, 20};
    // One notch down scrolls by 40.
    f.in.scroll = {0, -1};
    f.frame(page);
    auto& states = f.c.store.states;
    EXPECT_EQ(states[2 | (Widget_ID{1} << 63)].scroll_y, 40);
    EXPECT_EQ(states[3 | (Widget_ID{1} << 63)].scroll_y, 0);
    f.in.mouse_pos = {20, 200};
    f.in.scroll = {0, -1};
    f.frame(page);
    EXPECT_EQ(states[3 | (Widget_ID{1} << 63)].scroll_y, 40);
}

TEST(Morrin_Widgets, ScrollBringsTheFocusedWidgetIntoView) {
    Frames f;
    auto list = [&](Ctx& ctx) {
        View_Stack rows{.spacing = 10};
        for (int i = 0; i < 20; ++i)
            rows.children.push_back(
                button(ctx, "Row " + std::to_string(i), Clicked{i}, Widget_ID(100 + i), {.width = 150}));
        return scroll(ctx, {200, 200}, View{std::move(rows)}, 5, {.reveal_focus = true});
    };
    for (int i = 0; i < 3; ++i) f.frame(list);
    // Row 15 has the id 100 + 15, again with the top bit set as the store keeps it.
    Widget_ID row15 = 115 | (Widget_ID{1} << 63);
    f.c.store.focused_id = row15;
    View v = f.frame(list);
    float offset = std::get<View_Scroll>(v.v).offset_y;
    Rect b = f.c.store.states[row15].last_rect;  // where it was drawn, scrolled
    EXPECT_GT(offset, 0);
    // The viewport ends at 200, and the extra half pixel allows for rounding.
    EXPECT_LE(b.y + b.h + 8, 200.5f) << "its bottom and a margin inside the viewport";
    // Once per focus move: the program may scroll away again.
    f.c.store.states[5 | (Widget_ID{1} << 63)].scroll_y = 0;
    // Focus has not moved since the last frame, so row 15 is not revealed again and the offset set
    // by hand stands.
    v = f.frame(list);
    EXPECT_EQ(std::get<View_Scroll>(v.v).offset_y, 0);
}

// A text field whose program keeps the value as the messages bring it.
struct Field {
    Frames f;
    std::string value;
    std::string clip;
    Field() {
        // The field is stretched over the frame, and the press and release below give it the focus
        // that every later key needs.
        f.fill = Cross_Align::Stretch;
        // The hooks hold this object's address, so a Field must stay where it was made and clear
        // them when it goes.
        clipboard_hooks() = {[this](std::string_view t) { clip = std::string(t); }, [this] { return clip; }};
        frame();
        f.press({20, 10});
        frame();
        f.release({20, 10});
        frame();
    }
    ~Field() { clipboard_hooks() = {}; }
    View frame() {
        View v = f.frame([&](Ctx& ctx) {
            return text_input_simple<std::string>(ctx, value, [](std::string s) { return s; }, 11, {.font_size = 14});
        });
        // Messages are applied after the view was built, so the returned view still shows the
        // value from before this frame's input. A test that wants to see the outcome draws once
        // more.
        for (auto& s : f.take<std::string>()) value = s;
        return v;
    }
    void type(std::string_view t) {
        f.in.text = t;
        frame();
    }
    void keys(Key k, bool ctrl = false, bool shift = false) {
        f.tap(k, ctrl, shift);
        frame();
    }
};

TEST(Morrin_Widgets, TextFieldEditsByClusters) {
    Field t;
    t.type("h");
    t.type("\xC3\xA9");
    t.type("llo ");
    t.type("\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_EQ(t.value, "h\xC3\xA9llo \xE4\xBD\xA0\xE5\xA5\xBD");
    // A family emoji is one cluster of several code points.
    std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    t.type(family);
    // One Backspace takes the whole family, five code points in 18 bytes, and leaves the text
    // before it untouched.
    t.keys(Key::Backspace);
    EXPECT_EQ(t.value, "h\xC3\xA9llo \xE4\xBD\xA0\xE5\xA5\xBD");
    // Left steps over the last character as a whole, three bytes, so Backspace removes the one
    // before it and not a part of either.
    t.keys(Key::Left);
    t.keys(Key::Backspace);
    EXPECT_EQ(t.value, "h\xC3\xA9llo \xE5\xA5\xBD");
    t.keys(Key::Home);
    t.keys(Key::Delete);
    EXPECT_EQ(t.value, "\xC3\xA9llo \xE5\xA5\xBD");
}

TEST(Morrin_Widgets, TextFieldUndoGroupsAndRedo) {
    Field t;
    t.type("a");
    t.type("b");
    t.type("c");
    // Moving the caret closes the group of a, b and c, and X then opens a second one.
    t.keys(Key::Left);
    t.type("X");
    EXPECT_EQ(t.value, "abXc");
    t.keys(Key::Z, true);
    EXPECT_EQ(t.value, "abc") << "typing after a caret move is a group of its own";
    t.keys(Key::Z, true);
    EXPECT_EQ(t.value, "") << "three letters typed in a row are one group";
    t.keys(Key::Y, true);
    EXPECT_EQ(t.value, "abc");
    // Two groups were undone and one redone, so the redo list still holds the X group when d is
    // typed.
    t.type("d");
    t.keys(Key::Y, true);
    EXPECT_EQ(t.value.size(), 4u) << "a new edit empties the redo list";
}

TEST(Morrin_Widgets, TextFieldClipboardAndLineBreaks) {
    Field t;
    // The carriage return is dropped on pasting and the line feed in the frame after, so the value
    // takes two frames to settle.
    t.clip = "one\r\ntwo";
    t.keys(Key::V, true);
    EXPECT_EQ(t.value, "one\ntwo") << "the pasted line feed reaches the program";
    View v = t.frame();
    EXPECT_EQ(t.value, "onetwo") << "the field shows and sends it without";
    EXPECT_EQ(std::get<View_Text_Input>(v.v).text, "onetwo");
    t.keys(Key::A, true);
    t.keys(Key::C, true);
    EXPECT_EQ(t.clip, "onetwo");
    t.keys(Key::X, true);
    EXPECT_EQ(t.value, "");
}

TEST(Morrin_Widgets, TextFieldDoubleClickSelectsAWord) {
    Field t;
    t.value = "foo_bar.baz";
    t.frame();
    // The text starts 12 from the field's left edge, and one pixel past the measured f falls
    // inside the word.
    float x = 12 + measure_text(t.f.c.r, "f", 0, 14).w + 1;  // between the f and the first o
    t.f.press({x, 10}, Mouse_Button::Left, 2);
    View v = t.frame();
    auto& in = std::get<View_Text_Input>(v.v);
    // The smaller and larger ends are compared because either the caret or the anchor may be the
    // left one. The underscore belongs to the word and the dot ends it, giving 0 to 7.
    EXPECT_EQ(std::min(in.cursor_pos, in.selection_anchor), 0);
    EXPECT_EQ(std::max(in.cursor_pos, in.selection_anchor), 7) << "foo_bar";
    t.f.release({x, 10});
    t.frame();
    // A third click selects the whole text, 11 bytes, with the anchor at its start.
    t.f.press({x, 10}, Mouse_Button::Left, 3);
    v = t.frame();
    EXPECT_EQ(std::get<View_Text_Input>(v.v).cursor_pos, 11);
    EXPECT_EQ(std::get<View_Text_Input>(v.v).selection_anchor, 0);
    // Positions left of the text or beyond its end are held to the first and last index.
    EXPECT_EQ(resolve_click_idx(&t.f.c.r, "abc", 14, -3), 0);
    EXPECT_EQ(resolve_click_idx(&t.f.c.r, "abc", 14, 500), 3);
}

// A memory resource that checks every block it gets back is all zero.
struct Zero_Check : std::pmr::memory_resource {
    int blocks = 0, dirty = 0;
    void* do_allocate(std::size_t n, std::size_t a) override {
        ++blocks;
        return std::pmr::new_delete_resource()->allocate(n, a);
    }
    void do_deallocate(void* p, std::size_t n, std::size_t a) override {
        auto* b = static_cast<const unsigned char*>(p);
        // The bytes must be read before the block is handed back, as it may not be touched
        // afterwards. All n bytes are checked, not only those the text used.
        if (std::any_of(b, b + n, [](unsigned char c) { return c != 0; })) ++dirty;
        std::pmr::new_delete_resource()->deallocate(p, n, a);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

TEST(Morrin_Widgets, SecretFieldsKeepNothing) {
    Zero_Check mem;
    {
        // The inner scope destroys the fields, messages and value before the blocks are counted.
        // The memory resource stands outside it because it must outlive everything allocated from
        // it.
        Frames f;
        f.fill = Cross_Align::Stretch;
        std::string clip = "untouched";
        clipboard_hooks() = {[&](std::string_view t) { clip = std::string(t); }, [&] { return std::string("PASTE"); }};
        Secret_Text value{secret::Allocator<char>(&mem)};
        auto frame = [&] {
            View v = f.frame([&](Ctx& ctx) {
                return text_input_secret<Secret_Text>(
                    ctx, value, [](Secret_Text s) { return s; }, 12);
            });
            // The messages are read in place and cleared at once, so no copy of the secret lingers
            // in the list until a later frame.
            for (auto& m : f.msgs)
                if (auto* s = std::any_cast<Secret_Text>(&m)) value = *s;
            f.msgs.clear();
            return v;
        };
        frame();
        f.press({20, 10});
        frame();
        f.release({20, 10});
        frame();
        for (std::string_view c : {"h", "u", "n", "t", "3", "r"}) {
            f.in.text = c;
            frame();
        }
        EXPECT_EQ(std::string_view(value), "hunt3r");
        f.tap(Key::Z, true);
        View v = frame();
        EXPECT_EQ(std::string_view(value), "hunt3r") << "no undo";
        const auto& shown = std::get<View_Text_Input>(v.v);
        EXPECT_EQ(shown.text.find("hunt3r"), std::string::npos);
        // The dot takes three bytes in UTF-8, so six characters show as 18 bytes. The caret counts
        // bytes of the shown text and stands at 18 as well.
        EXPECT_EQ(shown.text.size(), 6 * 3u) << "one dot per character";
        EXPECT_EQ(shown.cursor_pos, 18);
        // Everything is selected so that copy and cut have something to take. The selection
        // outlasts both, and the single Backspace further down empties the field.
        f.tap(Key::A, true);
        frame();
        f.tap(Key::C, true);
        frame();
        f.tap(Key::X, true);
        frame();
        EXPECT_EQ(clip, "untouched") << "never copied out";
        EXPECT_EQ(std::string_view(value), "hunt3r") << "nor cut";
        // Twelve does not have the top bit, so the exclusive or sets it just as the or does in the
        // other tests.
        EXPECT_FALSE(f.c.store.states[12 ^ (Widget_ID{1} << 63)].undo);
        f.tap(Key::Backspace);
        frame();
        EXPECT_TRUE(value.empty());
        // The hooks refer to clip, a local of this scope, so they must be cleared before it ends.
        clipboard_hooks() = {};
    }
    // Without a single block the zero count below would prove nothing.
    EXPECT_GT(mem.blocks, 0);
    EXPECT_EQ(mem.dirty, 0) << "every block that held the secret was zeroed";
}

}  // namespace
