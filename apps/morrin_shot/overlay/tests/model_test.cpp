// The overlay's input and geometry without a screen: selections, clicks on windows,
// annotations, keys, the toolbar's place, the loupe, the cut-out and the JSON filters.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>
#include <filesystem>

#include "apps/morrin_shot/overlay/draw.hpp"
#include "apps/morrin_shot/overlay/model.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace morrin_shot;

// Two outputs of 1280 × 720 side by side.
Ov two_outputs() {
    Ov o;
    o.slots[0] = {.present = true, .name = "A", .x = 0, .y = 0, .w = 1280, .h = 720, .configured = true};
    o.slots[1] = {.present = true, .name = "B", .x = 1280, .y = 0, .w = 1280, .h = 720, .configured = true};
    return o;
}
void move(Ov& o, float x, float y) {
    const int slot = x >= 1280 ? 1 : 0;
    ov_on_motion(o, slot, x - float(o.slots[std::size_t(slot)].x), y);
}
void drag(Ov& o, float x0, float y0, float x1, float y1) {
    move(o, x0, y0);
    ov_on_button(o, button_left, true);
    move(o, (x0 + x1) / 2, (y0 + y1) / 2);
    move(o, x1, y1);
    ov_on_button(o, button_left, false);
}
void key(Ov& o, std::uint32_t sym, std::string_view text = "") {
    ov_on_key(o, sym, text, true);
    ov_on_key(o, sym, "", false);
}
Ov_Button button(const Ov_Layout& l, std::string_view label) {
    for (const Ov_Button& b : l.buttons)
        if (b.label == label) return b;
    ADD_FAILURE() << "no button " << label;
    return {};
}
void press_button(Ov& o, std::string_view label) {
    const Ov_Button b = button(ui_layout(o), label);
    move(o, b.r.x + 5, b.r.y + 5);
    ov_on_button(o, button_left, true);
    ov_on_button(o, button_left, false);
}

TEST(Morrin_Shot_Overlay, TheToolbarGoesToTheOutputOfTheBottomRightCorner) {
    struct Case {
        Ov_Rect sel;
        float left, top;  // the toolbar's
    };
    // Toolbar: 7 buttons → 7 × 79 + 7 = 560 wide, 48 + 38 high; the swatches (7 × 32 + 6)
    // right-aligned in it.
    const Case cases[] = {
        {{1000, 100, 500, 200}, 1280 + 7, 307},         // across both: on B, kept 7 from its left edge
        {{100, 600, 300, 120}, 7, 600 - 86 - 7},        // touching A's bottom: above it
        {{0, 0, 1280, 720}, 1280 - 560, 720 - 86 - 7},  // filling A: inside, against its bottom
        {{300, 100, 500, 50}, 800 - 560, 157},          // right-aligned under the selection
        {{2400, 100, 300, 50}, 2560 - 560 - 7, 157},    // past B's right edge
    };
    for (const Case& c : cases) {
        Ov o = two_outputs();
        o.have_sel = true;
        o.sx0 = c.sel.x, o.sy0 = c.sel.y, o.sx1 = c.sel.x + c.sel.w, o.sy1 = c.sel.y + c.sel.h;
        const Ov_Layout l = ui_layout(o);
        ASSERT_EQ(l.buttons.size(), 7u);
        ASSERT_EQ(l.swatches.size(), 7u);
        EXPECT_FLOAT_EQ(l.swatches[0].x, c.left + 560 - 230 + 6) << c.sel.x;
        EXPECT_FLOAT_EQ(l.swatches[0].y, c.top + 6) << c.sel.x;
        EXPECT_FLOAT_EQ(l.buttons[0].r.x, c.left + 7) << c.sel.x;
        EXPECT_FLOAT_EQ(l.buttons[0].r.y, c.top + 38 + 7) << c.sel.x;
        EXPECT_FLOAT_EQ(l.buttons[6].r.x, c.left + 7 + 6 * 79) << c.sel.x;
    }
    Ov rec = two_outputs();
    rec.record = true;
    rec.have_sel = true;
    rec.sx0 = 10, rec.sy0 = 10, rec.sx1 = 400, rec.sy1 = 300;
    const Ov_Layout l = ui_layout(rec);
    ASSERT_EQ(l.buttons.size(), 2u);
    EXPECT_EQ(l.buttons[0].label, "Record");
    EXPECT_EQ(l.buttons[1].label, "Cancel");
    EXPECT_TRUE(l.swatches.empty());
    EXPECT_FLOAT_EQ(l.buttons[0].r.x, 400 - (2 * 79 + 7) + 7);
}

TEST(Morrin_Shot_Overlay, AClickSelectsTheWindowAndADragOfFourStartsAnew) {
    Ov o = two_outputs();
    o.wins = {{100, 100, 400, 300, 7}, {50, 50, 900, 600, 8}};
    // A click that moves 3: the window under the pointer, the topmost.
    drag(o, 200, 200, 203, 202);
    ASSERT_TRUE(o.have_sel);
    EXPECT_EQ(o.sel_winid, 7);
    EXPECT_EQ(ov_selection(o).x, 100);
    EXPECT_EQ(ov_selection(o).w, 400);
    // With a selection: a box drawn, then a press on empty space moved 3 keeps all.
    press_button(o, "Box");
    drag(o, 150, 150, 250, 230);
    EXPECT_EQ(o.annots.size(), 1u);
    press_button(o, "Box");
    EXPECT_EQ(o.tool, Ov_Tool::None) << "Box again turns the tool off";
    move(o, 700, 500);
    ov_on_button(o, button_left, true);
    move(o, 703, 503);
    ov_on_button(o, button_left, false);
    EXPECT_TRUE(o.have_sel);
    EXPECT_EQ(o.sel_winid, 7);
    EXPECT_EQ(o.annots.size(), 1u);
    // Moved 4: a new selection from the press, the annotations gone.
    move(o, 700, 500);
    ov_on_button(o, button_left, true);
    move(o, 704, 501);
    EXPECT_TRUE(o.dragging);
    EXPECT_TRUE(o.annots.empty());
    move(o, 800, 600);
    ov_on_button(o, button_left, false);
    EXPECT_TRUE(o.have_sel);
    EXPECT_EQ(o.sel_winid, 0);
    EXPECT_EQ(ov_selection(o).x, 700);
    EXPECT_EQ(ov_selection(o).h, 100);
    // A drag two pixels wide on the bare desktop selects nothing.
    Ov bare = two_outputs();
    drag(bare, 2000, 600, 2002, 650);
    EXPECT_FALSE(bare.have_sel);
    // One over a window selects that window.
    Ov over = two_outputs();
    over.wins = {{1300, 10, 100, 100, 9}};
    drag(over, 1350, 50, 1352, 90);
    EXPECT_TRUE(over.have_sel);
    EXPECT_EQ(over.sel_winid, 9);
}

TEST(Morrin_Shot_Overlay, ShapesTextSizesAndKeys) {
    Ov o = two_outputs();
    drag(o, 100, 100, 600, 500);
    press_button(o, "Mark");
    drag(o, 150, 150, 300, 152);  // 2 high: dropped
    EXPECT_TRUE(o.annots.empty());
    drag(o, 150, 150, 300, 160);
    ASSERT_EQ(o.annots.size(), 1u);
    EXPECT_EQ(o.annots[0].kind, Ov_Tool::Mark);
    // A swatch sets the colour of what comes next.
    const Ov_Rect sw = ui_layout(o).swatches[4];
    move(o, sw.x + 3, sw.y + 3);
    ov_on_button(o, button_left, true);
    ov_on_button(o, button_left, false);
    EXPECT_EQ(o.hex, 0x2E9BF0u);
    // Text: the size scrolls within 10 to 120.
    press_button(o, "Text");
    o.size = 118;
    ov_on_axis(o, 0, -1);
    EXPECT_EQ(o.size, 120);
    ov_on_axis(o, 0, -1);
    EXPECT_EQ(o.size, 120);
    o.size = 11;
    ov_on_axis(o, 0, 1);
    EXPECT_EQ(o.size, 10);
    move(o, 200, 300);
    ov_on_button(o, button_left, true);
    ov_on_button(o, button_left, false);
    ASSERT_TRUE(o.text_active);
    key(o, 'a', "a");
    key(o, 0xe9, "\xC3\xA9");
    key(o, XKB_KEY_Tab, "\t");  // a control character: not typed
    EXPECT_EQ(o.text_buf, "a\xC3\xA9");
    key(o, XKB_KEY_BackSpace);
    EXPECT_EQ(o.text_buf, "a") << "both bytes of é went";
    key(o, XKB_KEY_Return);
    EXPECT_FALSE(o.text_active);
    ASSERT_EQ(o.annots.size(), 2u);
    EXPECT_EQ(o.annots[1].text, "a");
    EXPECT_EQ(o.annots[1].colour, 0x2E9BF0u);
    // Not typing: BackSpace takes the last annotation away, Ctrl+z the one before.
    key(o, XKB_KEY_BackSpace);
    EXPECT_EQ(o.annots.size(), 1u);
    o.ctrl = true;
    key(o, XKB_KEY_z, "z");
    o.ctrl = false;
    EXPECT_TRUE(o.annots.empty());
    key(o, XKB_KEY_s, "s");
    EXPECT_EQ(o.action, Ov_Action::Save);
    o.action = Ov_Action::None;
    key(o, XKB_KEY_Return);
    EXPECT_EQ(o.action, Ov_Action::Copy);

    // Record mode: s does nothing, Return records.
    Ov rec = two_outputs();
    rec.record = true;
    drag(rec, 10, 10, 200, 100);
    key(rec, XKB_KEY_s, "s");
    EXPECT_EQ(rec.action, Ov_Action::None);
    key(rec, XKB_KEY_KP_Enter);
    EXPECT_EQ(rec.action, Ov_Action::Record);
    key(rec, XKB_KEY_Escape);
    EXPECT_TRUE(rec.quit);
}

TEST(Morrin_Shot_Overlay, AnAnnotationIsMovedByItsBox) {
    Ov o = two_outputs();
    drag(o, 100, 100, 600, 500);
    press_button(o, "Box");
    drag(o, 200, 200, 260, 240);
    press_button(o, "Box");
    drag(o, 210, 210, 230, 250);  // grabbed by a point inside it: moved by (20, 40)
    ASSERT_EQ(o.annots.size(), 1u);
    EXPECT_EQ(o.annots[0].x0, 220);
    EXPECT_EQ(o.annots[0].y0, 240);
    EXPECT_EQ(o.annots[0].x1, 280);
    EXPECT_TRUE(o.have_sel);
}

TEST(Morrin_Shot_Overlay, TheCutOutIsBlackWhereNoOutputHasAPicture) {
    Ov o;
    o.slots[0] = {.present = true, .x = 0, .y = 0, .w = 4, .h = 2};
    o.slots[0].still = {.width = 4, .height = 2, .pixels = std::vector<std::uint8_t>(32, 200)};
    o.slots[1] = {.present = true, .x = 4, .y = 0, .w = 2, .h = 2};
    o.slots[1].still = {.width = 2, .height = 2, .pixels = std::vector<std::uint8_t>(16, 90)};
    o.have_sel = true;
    o.sx0 = 7, o.sy0 = 3, o.sx1 = 2, o.sy1 = -1;  // from right-bottom to left-top, past both
    const Picture p = crop_region(o);
    ASSERT_EQ(p.width, 5);
    ASSERT_EQ(p.height, 4);
    auto at = [&](int x, int y) { return p.pixels[(std::size_t(y) * 5 + std::size_t(x)) * 4]; };
    EXPECT_EQ(at(0, 0), 0);    // above every output
    EXPECT_EQ(at(0, 1), 200);  // (2, 0) on the first
    EXPECT_EQ(at(2, 1), 90);   // (4, 0) on the second
    EXPECT_EQ(at(4, 1), 0);    // (6, 0) right of both
    EXPECT_EQ(at(1, 3), 0);    // below
    EXPECT_EQ(p.pixels[3], 255);
    Ov none;
    none.have_sel = true;
    none.sx1 = none.sy1 = 10;
    EXPECT_TRUE(crop_region(none).empty()) << "no output has a picture";
}

TEST(Morrin_Shot_Overlay, TheLoupeFlipsAwayFromTheEdges) {
    EXPECT_EQ(loupe_origin({100, 100}, {1280, 720}), (std::array<float, 2>{122, 122}));
    EXPECT_EQ(loupe_origin({1250, 700}, {1280, 720}), (std::array<float, 2>{1085, 509}));
    EXPECT_EQ(loupe_origin({100, 10}, {200, 150}), (std::array<float, 2>{0, 0}));
}

TEST(Morrin_Shot_Overlay, CCopiesTheFrozenColourUnderThePointer) {
    testkit::Temp_Dir dir;
    e2e::write_file(dir.path / "wl-copy", "#!/bin/sh\ncat > \"$0.got\"\n");
    std::filesystem::permissions(dir.path / "wl-copy", std::filesystem::perms::owner_all);
    const std::string old = std::getenv("PATH");
    ::setenv("PATH", (dir.path.string() + ":" + old).c_str(), 1);
    Ov o = two_outputs();
    o.slots[1].still = {.width = 2, .height = 1, .pixels = {1, 2, 3, 255, 0xAB, 0x0C, 0xEF, 255}};
    move(o, 1281.7f, 0.5f);
    key(o, XKB_KEY_c, "c");
    EXPECT_TRUE(o.pick_show);
    EXPECT_EQ(o.pick, (std::array<std::uint8_t, 3>{0xAB, 0x0C, 0xEF}));
    EXPECT_EQ(e2e::file_text(dir.path / "wl-copy.got"), "#AB0CEF");
    // Nothing frozen under the pointer: nothing copied. A motion hides the notice.
    move(o, 10, 10);
    EXPECT_FALSE(o.pick_show);
    std::filesystem::remove(dir.path / "wl-copy.got");
    key(o, XKB_KEY_c, "c");
    EXPECT_FALSE(o.pick_show);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "wl-copy.got"));
    // Upper-case C is not the colour key.
    move(o, 1280, 0);
    key(o, XKB_KEY_C, "C");
    EXPECT_FALSE(o.pick_show);
    ::setenv("PATH", old.c_str(), 1);
}

std::string filter(const char* program, const std::string& json) {
    spawn::Options o{.argv = {"python3", "-c", program}};
    o.input = spawn::Input::Bytes;
    o.input_bytes = json;
    o.out = spawn::Output::Capture;
    auto r = spawn::run(o);
    return r ? r->out : std::string();
}

TEST(Morrin_Shot_Overlay, AWindowNinetyPercentCoveredIsNotOfferedAndEightyIs) {
    // 1 lies above 2 and covers 90 % of it; 3 lies above 5 and covers 80 % of it; 4 is
    // minimised, 6 skipped, 7 has no rectangle.
    const std::string json = R"([{"id":1,"rect":{"x":0,"y":0,"width":90,"height":100}},)"
                             R"({"id":2,"rect":{"x":0,"y":0,"width":100,"height":100}},)"
                             R"({"id":3,"rect":{"x":10,"y":200,"width":100,"height":100}},)"
                             R"({"id":4,"rect":{"x":10,"y":200,"width":100,"height":100},"minimized":true},)"
                             R"({"id":5,"rect":{"x":10,"y":220,"width":100,"height":100}},)"
                             R"({"id":6,"rect":{"x":500,"y":0,"width":10,"height":10},"skip":true},{"id":7}])";
    const std::vector<Ov_Win> wins = parse_windows(filter(clickable_windows, json));
    std::vector<std::int64_t> ids;
    for (const Ov_Win& w : wins) ids.push_back(w.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3, 5}));
    ASSERT_EQ(wins.size(), 3u);
    EXPECT_EQ(wins[2].y, 220);
    EXPECT_EQ(wins[2].w, 100);

    const std::string outs = filter(active_outputs, R"([{"name":"A","active":true,"rect":{"x":0,"y":0}},)"
                                                    R"({"name":"B","active":false,"rect":{"x":9,"y":9}},)"
                                                    R"({"name":"C","active":true,"rect":{"x":1280,"y":-20}}])");
    const auto pos = parse_outputs(outs);
    ASSERT_EQ(pos.size(), 2u);
    EXPECT_EQ(pos[1].name, "C");
    EXPECT_EQ(pos[1].x, 1280);
    EXPECT_EQ(pos[1].y, -20);
}

}  // namespace
