// How a single-line field is painted: the placeholder that does not scroll, the selection
// drawn over the text, the Caps Lock sign, and the blinking caret with its caret-only
// repaints, on an injected clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/paint/paint.hpp"
#include "veska/testing/helpers.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/anim.hpp"
#include "veska/widgets/widget_text_input.hpp"

using namespace vt;

namespace {

// The reference t points into the struct's own ui, and opts.value into its own value, so a copied
// or moved field would still refer to the old one. Create it in place and leave it there.
struct Painted_Field {
    Ui ui;
    Tree& t = ui.tree;
    Text value;
    Node n{};
    Text_Input_Options opts;
    // Two builds are needed: the first creates the node that set_focus takes, the second builds
    // the field with the focus on it. The clock is set before either, so blink times in the tests
    // count from 1000.
    explicit Painted_Field(Text_Input_Options o = {}) : opts(o) {
        opts.value = &value;
        if (opts.placeholder.empty()) opts.placeholder = "Search";
        if (opts.width == 0) opts.width = 120;
        t.now_ms = 1000;
        build();
        set_focus(t, n, false);
        build();
    }
    void build() {
        build_begin(ui);
        n = text_input(ui, opts);
        build_finish(ui);
        layout(ui, {400, 100});
    }
    // Needs a built field: the pointer is not checked for null.
    Text_Input_State& s() { return *text_input_state(t, n); }
    // The root layer's list after repainting the field.
    std::span<const Draw_Cmd> paint() {
        // The returned span views the layer's own list. Copy what you need, as all_of does, before
        // painting again.
        mark_paint_dirty(t, n);
        emit_dirty_layers(t);
        return t.layers.find(t.root)->cmds;
    }
    // Padding runs top, right, bottom, left, so p[3] moves the left edge and p[1] + p[3] come off
    // the width.
    Rect inner() {
        const Node_Data& d = at(ui, n);
        const auto& p = d.layout.padding;
        return {d.abs.x + p[3], d.abs.y + p[0], d.abs.w - p[1] - p[3], d.abs.h - p[0] - p[2]};
    }
};

// Keeps the order of drawing, which the tests rely on when they index the result.
template <class T>
std::vector<T> all_of(std::span<const Draw_Cmd> cmds) {
    std::vector<T> out;
    for (const Draw_Cmd& c : cmds)
        if (const T* x = std::get_if<T>(&c)) out.push_back(*x);
    return out;
}
// The caret: a filled rectangle as wide as the look's caret, in its colour.
std::vector<Draw_Rect> carets(const Tree& t, std::span<const Draw_Cmd> cmds) {
    Field_Look look = field_look(t.theme);
    std::vector<Draw_Rect> out;
    for (const Draw_Rect& r : all_of<Draw_Rect>(cmds))
        if (r.rect.w == look.caret_width && r.color == look.caret) out.push_back(r);
    return out;
}

}  // namespace

TEST(Text_Input_Paint, ThePlaceholderStaysAtTheLeftWhenAScrolledFieldIsEmptied) {
    Painted_Field f;
    text_event(f.ui, "a long line of text that cannot fit in the field at all");
    f.build();
    f.paint();
    EXPECT_GT(f.s().scroll_x, 0) << "scrolled to keep the caret in view";
    std::vector<Draw_Text> texts = all_of<Draw_Text>(f.paint());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].pos.x, f.inner().x - f.s().scroll_x);

    // Emptying the field with a key leaves the state as the long text scrolled it, so a
    // placeholder drawn with the old offset would land left of the inner edge.
    text_input_select_all(f.ui, f.n);
    text_input_key(f.ui, Key::Backspace, {});
    f.build();
    texts = all_of<Draw_Text>(f.paint());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].str, "Search");
    EXPECT_EQ(texts[0].pos.x, f.inner().x);
    EXPECT_EQ(texts[0].color, field_look(f.t.theme).placeholder);
    EXPECT_EQ(f.s().scroll_x, 0) << "clamped back";
}

TEST(Text_Input_Paint, SelectedTextIsDrawnAgainOnTheHighlightInItsContrastingColour) {
    Painted_Field f;
    text_event(f.ui, "hello world");
    f.build();
    Text_Input_State& s = f.s();
    // Bytes 0 to 5 are "hello". Writing the state directly is enough here, since the paint reads
    // the selection from it.
    s.anchor = 0;
    s.caret = 5;
    std::span<const Draw_Cmd> cmds = f.paint();
    std::vector<Draw_Text> texts = all_of<Draw_Text>(cmds);
    ASSERT_EQ(texts.size(), 2u) << "the text, then again inside the selection";
    Field_Look look = field_look(f.t.theme);
    Color highlight{};
    // selection_pair returns the text colour and writes the band's colour into its last argument.
    Color ink = selection_pair(f.t.theme, std::nullopt, std::nullopt, highlight);
    EXPECT_EQ(texts[0].color, look.ink);
    EXPECT_EQ(texts[1].color, ink);
    // The first clip belongs to the field and the second to the selection, which confines the
    // second drawing of the whole text to the selected part.
    std::vector<Draw_Clip_Push> clips = all_of<Draw_Clip_Push>(cmds);
    ASSERT_EQ(clips.size(), 2u);
    Rect sel = clips[1].rect;
    float x0 = f.inner().x - s.scroll_x;
    EXPECT_FLOAT_EQ(sel.x, x0 + input_caret_x(f.t, s, 0));
    EXPECT_FLOAT_EQ(sel.w, input_caret_x(f.t, s, 5) - input_caret_x(f.t, s, 0));
    bool band = false;
    for (const Draw_Rect& r : all_of<Draw_Rect>(cmds)) band = band || (r.rect == sel && r.color == highlight);
    EXPECT_TRUE(band);

    // Without focus the selection is not shown.
    set_focus(f.t, no_node, false);
    f.build();
    EXPECT_EQ(all_of<Draw_Text>(f.paint()).size(), 1u);
}

TEST(Text_Input_Paint, CapsLockShowsItsSignAtTheRightAndNarrowsTheText) {
    Painted_Field f({.password = true});
    f.s().caps = true;
    std::span<const Draw_Cmd> cmds = f.paint();
    std::vector<Draw_Icon> icons = all_of<Draw_Icon>(cmds);
    ASSERT_EQ(icons.size(), 1u);
    // The sign is a square as wide as the text size, with an xs gap before it. With an inner width
    // of 100, a size of 14 and a gap of 4, the text keeps 82 and the sign runs from 86 to 100.
    const float xs = space_of(f.t.theme, Space_Token::xs), size = f.s().size;
    const float w = f.inner().w - size - xs;
    EXPECT_EQ(icons[0].icon, Icon::Arrow_Big_Up_Dash);
    EXPECT_FLOAT_EQ(icons[0].pos.x, f.inner().x + w + xs);
    std::vector<Draw_Clip_Push> clips = all_of<Draw_Clip_Push>(cmds);
    ASSERT_FALSE(clips.empty());
    EXPECT_FLOAT_EQ(clips[0].rect.w, w);
    EXPECT_EQ(clips[0].rect.h, at(f.ui, f.n).abs.h) << "the clip spans the field's height";
}

TEST(Text_Input_Paint, TheCaretBlinksOnTheClockAndItsRepaintsDamageOnlyTheCaret) {
    Painted_Field f;
    ASSERT_EQ(carets(f.t, f.paint()).size(), 1u) << "shown at once on focus";
    EXPECT_EQ(f.t.wake_at_ms, 1000 + 530);
    ASSERT_TRUE(f.t.blink_said);
    Rect caret = carets(f.t, f.paint())[0].rect;
    EXPECT_EQ(f.t.blink_rect, rect_grow(caret, 1));

    // The blink wakes the loop: the caret is gone and only its place is damaged.
    f.t.damage.clear();
    // One millisecond past the wake-up, so the clock is in the second phase of 530 ms. The layers
    // are then emitted without paint(), which would mark the whole field dirty and hide the
    // caret-only path.
    anim_tick(f.ui, 1000 + 531);
    EXPECT_TRUE(node_has(f.t, f.n, Node_Flag::Blink_Only));
    emit_dirty_layers(f.t);
    EXPECT_TRUE(carets(f.t, f.t.layers.find(f.t.root)->cmds).empty()) << "hidden in the odd phase";
    ASSERT_EQ(f.t.damage.size(), 1u);
    EXPECT_EQ(f.t.damage[0], rect_grow(caret, 1));

    // After the timeout it stays and asks for no more wake-ups.
    f.t.now_ms = 1000 + 10000;
    // Old timers are dropped so that one found afterwards can only come from this paint. That
    // check carries the test: 10000 ms falls in phase 18, an even one, where a blinking caret
    // would show too.
    f.t.timers.clear();
    f.t.wake_at_ms = 0;
    EXPECT_EQ(carets(f.t, f.paint()).size(), 1u);
    EXPECT_TRUE(f.t.timers.empty());

    // A steady caret never blinks.
    Painted_Field steady;
    steady.t.a11y.steady_caret = true;
    steady.paint();
    // The same odd phase in which the blinking caret above was hidden.
    steady.t.now_ms += 531;
    EXPECT_EQ(carets(steady.t, steady.paint()).size(), 1u);
}
