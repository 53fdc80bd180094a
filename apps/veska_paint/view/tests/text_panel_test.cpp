// The side panel's properties of a text or shape layer on the run loop's view pass: words
// typed into the text panel reaching the layer, the words reloaded for another layer, the
// font list and its filter, the style controls' states and messages; the shape's colours;
// the Text and Shape tools' rows of the options bar; the history list's first row and its
// undone steps.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/view/vector_panel.hpp"
#include "veska/rich/document.hpp"
#include "veska/testing/tree_texts.hpp"
#include "apps/veska_paint/view/tests/panel_rig.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/tree/tree.hpp"

using namespace veska_paint;
using imagecore::Layer_Kind;

namespace text_panel_test {
namespace {

// Adds layer and click helpers to the shared rig. Its deliver and shows hide the base versions by
// name: this deliver runs one view pass, not two, and returns the messages it handed on, and this
// shows leaves the overlays out unless asked.
struct Panel_Rig : Paint_View_Rig {
    Panel_Rig() : Paint_View_Rig(320, 240) {
        build();
    }
    // Follows the document's active layer at the moment of the call and does not check for null,
    // so a picture with an active layer must be there.
    imagecore::Layer& active() { return *imagecore::layer(*s.doc, s.doc->active); }
    // Hands what the view sent to the update step, then builds again.
    std::vector<Msg> deliver() {
        std::vector<Msg> sent;
        for (veska::Msg_Box& b : ui().msgs)
            if (Msg* m = veska::msg_get<Msg>(b)) sent.push_back(*m);
        ui().msgs.clear();
        // Each message is copied into m before the move, so the list returned to the test keeps
        // its contents. The Ui's queue was emptied above, so a later deliver cannot apply the same
        // message twice.
        for (Msg m : sent) update(s, std::move(m));
        build();
        return sent;
    }
    // Leaving the overlays out lets a test tell a word on the panel from the same word in an open
    // list, as with the family name on the font button.
    bool shows(std::string_view text, bool overlays = false) {
        const auto all = veska_test::tree_texts(t(), overlays);
        return std::ranges::find(all, text) != all.end();
    }
    // A missing name is recorded as a failure but does not stop the test: the empty node goes back
    // to the caller.
    veska::Node named(std::string_view name) {
        const veska::Node n = veska_test::find_named(t(), name);
        EXPECT_NE(n, veska::Node{}) << name;
        return n;
    }
    // On return the update step and one view pass are done, so both the state and the tree can be
    // checked straight away.
    std::vector<Msg> click_named(std::string_view name) {
        click(centre(named(name)));
        return deliver();
    }
    bool pressed(std::string_view name) {
        return veska::has_state(*veska::node_get(t(), named(name)), veska::A11y_State::Pressed);
    }
    // Writes the layer straight into the document without a message, and it becomes the active
    // one. Only layer_add makes an undo step; the words and style set after it make none, which
    // the undo test counts on. The colour is white with alpha 0, which the swatch test needs.
    std::uint32_t text_layer(std::string_view words) {
        const std::uint32_t id = *imagecore::layer_add(*s.doc, Layer_Kind::Text, "Words");
        imagecore::Text_Props& p = imagecore::layer(*s.doc, id)->props.text;
        imagecore::text_set(p, words);
        p.size = 20, p.weight = 400, p.colour = {1, 1, 1, 0};
        build();
        return id;
    }
};

TEST(Paint_Text_Panel, WordsTypedAfterAClickOfTheTextToolReachTheLayer) {
    Panel_Rig r;
    update(r.s, msg::Pick_Tool{Tool::Text});
    text_press(r.s, {40, 60});
    r.build();
    r.build();
    // text_focus is a request that the view passes use up once the editor has the keyboard, while
    // text_editing stays set for as long as the editor is open.
    EXPECT_FALSE(r.s.text_focus);
    EXPECT_TRUE(r.s.text_editing);
    EXPECT_EQ(r.t().focus, r.named("The words on the picture")) << "the editor over the canvas took the keyboard";
    r.text("Hi there");
    // Typing changes the editor's document at once; the layer gets the words only when the queued
    // messages are delivered.
    EXPECT_EQ(veska::document_text(*r.s.text_doc), "Hi there");
    r.deliver();
    EXPECT_EQ(imagecore::text_of(r.active().props.text), "Hi there");
    EXPECT_EQ(r.active().props.name, "Hi there");
    EXPECT_EQ(r.active().props.text.at, (std::array<float, 2>{40, 60}));
    r.key(platform::Key::Enter);
    r.text("again");
    r.deliver();
    EXPECT_EQ(imagecore::text_of(r.active().props.text), "Hi there\nagain");
    // The layer is named after the first line of its words alone, so "again" on the second line
    // leaves the name as it was.
    EXPECT_EQ(r.active().props.name, "Hi there");
    // The panel shows the same words and edits them too.
    r.click(r.centre(r.named("The words")));
    // The click puts the caret wherever the pointer fell in the words. Ctrl+End takes it to the
    // end of the whole text, so that "!" lands after "again".
    r.key(platform::Key::End, platform::Mods{platform::Mod::Ctrl});
    r.text("!");
    r.deliver();
    EXPECT_EQ(imagecore::text_of(r.active().props.text), "Hi there\nagain!");
    EXPECT_EQ(veska::document_text(*r.s.text_doc), "Hi there\nagain!");
}

TEST(Paint_Text_Panel, TheEditorOverTheCanvasLiesUnderTheWordsAndClosesWhenDone) {
    Panel_Rig r;
    update(r.s, msg::Pick_Tool{Tool::Text});
    update(r.s, msg::Zoom_Fit{});
    text_press(r.s, {40, 60});
    r.build();
    const auto box = text_editor_box(r.s);
    ASSERT_TRUE(box);
    const std::uint32_t id = r.active().id;
    const float size = r.active().props.text.size;
    // The box is x, y, width and height in view units. Its top less a gap of 6 units, turned into
    // picture coordinates, must be the foot of the first line: for words at y = 60 with a size of
    // 20, that is 80.
    const auto words = picture_point(r.s, {(*box)[0], (*box)[1] - 6});
    EXPECT_NEAR(words[0], 40, 0.01f) << "under where the empty words start";
    EXPECT_NEAR(words[1], 60 + size, 0.01f);
    // A press on the editor is the editor's: no new text layer under it.
    const std::size_t layers = r.s.doc->stack.size();
    veska::Pointer_Sample p;
    p.kind = veska::Sample_Kind::Press;
    p.button = veska::Mouse_Button::Left;
    p.buttons = {veska::Mouse_Button::Left};
    p.pos = {(*box)[0] + 10, (*box)[1] + 10};
    update(r.s, msg::Samples{{p}});
    EXPECT_EQ(r.s.doc->stack.size(), layers);
    // Far off the picture's middle the editor stays inside the canvas area.
    r.s.doc->active = id;
    imagecore::layer(*r.s.doc, id)->props.text.at = {5000, 5000};
    const auto kept = text_editor_box(r.s);
    ASSERT_TRUE(kept);
    // The left edge plus the width may be at most 800 and the top plus the height at most 600,
    // though the words start at 5000 in a picture of 320 × 240.
    EXPECT_LE((*kept)[0] + (*kept)[2], r.s.view_size[0]);
    EXPECT_LE((*kept)[1] + (*kept)[3], r.s.view_size[1]);
    // Near the picture's foot it lies above the words.
    imagecore::layer(*r.s.doc, id)->props.text.at = {40, 230};
    const auto above = text_editor_box(r.s);
    ASSERT_TRUE(above);
    // The editor's bottom edge, in picture coordinates, must not pass y = 230, where the words
    // start; only 10 rows of the picture are left below that.
    EXPECT_LE(picture_point(r.s, {(*above)[0], (*above)[1] + (*above)[3]})[1], 230.0f);
    imagecore::layer(*r.s.doc, id)->props.text.at = {40, 60};

    // Escape closes it, and the words keep the keyboard no more.
    update(r.s, msg::Cancel_Stroke{});
    r.build();
    EXPECT_FALSE(r.s.text_editing);
    // This hint is shown only with the editor, so it tells whether the editor is in the tree,
    // apart from the flag in the state.
    EXPECT_FALSE(r.shows("Escape when done."));
    // Another tool, or another layer, closes it too.
    text_press(r.s, {40, 60});
    r.build();
    EXPECT_TRUE(r.shows("Escape when done."));
    update(r.s, msg::Pick_Tool{Tool::Brush});
    EXPECT_FALSE(r.s.text_editing);
    update(r.s, msg::Pick_Tool{Tool::Text});
    text_press(r.s, {40, 60});
    ASSERT_TRUE(r.s.text_editing);
    update(r.s, msg::Layer_New{Layer_Kind::Pixels});
    EXPECT_FALSE(r.s.text_editing);
    // With the Text tool, choosing the text layer opens it again; with another tool, not.
    update(r.s, msg::Layer_Select{id});
    EXPECT_TRUE(r.s.text_editing);
    EXPECT_TRUE(r.s.text_focus);
    update(r.s, msg::Pick_Tool{Tool::Move});
    update(r.s, msg::Layer_Select{id});
    EXPECT_FALSE(r.s.text_editing);
}

TEST(Paint_Text_Panel, TheWordsAreReloadedForAnotherLayerOrAfterAnUndo) {
    Panel_Rig r;
    const std::uint32_t a = r.text_layer("Alpha");
    ASSERT_TRUE(r.s.text_doc);
    EXPECT_EQ(veska::document_text(*r.s.text_doc), "Alpha");
    const std::int64_t serial = r.s.text_serial;
    veska::document_set_text(r.s.text_doc.get(), "Alphabet");
    // The message carries no words: the update step reads them from text_doc, which was changed
    // just above in place of typing.
    update(r.s, msg::Vector{msg::Text_Edit{}});
    r.build();
    EXPECT_EQ(r.s.text_serial, serial) << "the same layer keeps its edited words";
    r.text_layer("Beta");
    EXPECT_EQ(veska::document_text(*r.s.text_doc), "Beta");
    // The serial goes up by one when another layer's words are loaded and stays the same through
    // edits.
    EXPECT_EQ(r.s.text_serial, serial + 1);
    update(r.s, msg::Layer_Select{a});
    r.build();
    EXPECT_EQ(veska::document_text(*r.s.text_doc), "Alphabet");
    // An undo brings the layer's old words back into the panel, so typing goes on from them.
    ASSERT_TRUE(imagecore::undo(*r.s.doc));  // the second layer
    ASSERT_TRUE(imagecore::undo(*r.s.doc));  // "Alphabet"
    // The undos went to the document directly, past the update step, so it is the view pass that
    // must notice that the layer's words differ from the panel's and load them again.
    r.build();
    EXPECT_EQ(veska::document_text(*r.s.text_doc), "Alpha");
}

TEST(Paint_Text_Panel, TheStyleControlsShowTheLayerAndSendTheOpposite) {
    Panel_Rig r;
    r.text_layer("Words");
    EXPECT_TRUE(r.shows("The desktop's typeface")) << "no family";
    EXPECT_TRUE(r.shows("1.20")) << "a line of 0 shows the usual spacing";
    struct Case {
        int weight;
        bool pressed, sends;
    } cases[] = {{599, false, true}, {600, true, false}, {700, true, false}, {400, false, true}};
    // A weight of 600 or more counts as bold. So 599 shows the button up and a click gives 700,
    // while 600 shows it pressed and a click gives 400. The weight is set directly, so a build
    // must come before the button is read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        r.active().props.text.weight = std::uint16_t(c.weight);
        r.build();
        EXPECT_EQ(r.pressed("Bold"), c.pressed);
        r.click_named("Bold");
        EXPECT_EQ(r.active().props.text.weight, c.sends ? 700 : 400);
    }
    r.click_named("Italic");
    EXPECT_TRUE(r.active().props.text.italic);
    EXPECT_TRUE(r.pressed("Italic"));
    r.click_named("Right");
    EXPECT_EQ(r.active().props.text.align, 2);
    r.s.fg = {0, 1, 0, 1};
    r.click_named("Use the foreground colour");
    // i % 2 gives 0, 1, 0, 1, the opaque green set as the foreground; the layer's alpha of 0 is
    // replaced too.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(r.active().props.text.colour[i], i % 2, 1e-5);
}

TEST(Paint_Text_Panel, TheSwatchShowsTheColourOpaque) {
    Panel_Rig r;
    r.text_layer("Words");  // white with alpha 0
    const veska::Node button = r.named("Use the foreground colour");
    // The swatch has no name to find it by, so it is reached as the first child of the button's
    // parent. A change to the order of that row breaks this lookup.
    const veska::Node swatch = veska::node_get(r.t(), veska::node_get(r.t(), button)->parent)->first;
    const veska::Color c = veska::node_get(r.t(), swatch)->style.bg;
    EXPECT_EQ(c, (veska::Color{1, 1, 1, 1}));
}

TEST(Paint_Text_Panel, TheFontListFiltersFamiliesAndPicks) {
    Panel_Rig r;
    r.text_layer("Words");
    r.s.font_families = {{"DejaVu Sans", false}, {"dejavu sans mono", true}, {"Noto Serif", false}};
    // With the list marked as built, the three families above are the ones shown, whatever fonts
    // the machine has.
    r.s.font_families_built = true;
    r.click_named("The desktop's typeface");
    EXPECT_TRUE(r.s.font_open);
    EXPECT_TRUE(r.shows("Noto Serif", true));
    EXPECT_TRUE(r.shows("Find a font", true));
    update(r.s, msg::Vector{msg::Font_Filter{"SANS"}});
    r.build();
    EXPECT_TRUE(r.shows("dejavu sans mono", true)) << "capitals match lower case";
    EXPECT_FALSE(r.shows("Noto Serif", true));
    EXPECT_TRUE(r.shows("The desktop's typeface", true)) << "the first row stays";
    update(r.s, msg::Vector{msg::Font_Filter{"erif"}});
    r.build();
    EXPECT_TRUE(r.shows("Noto Serif", true)) << "inside a name, not only at its start";
    const veska::Node row = veska_test::find_named(r.t(), "Noto Serif");
    ASSERT_NE(row, veska::Node{});
    r.click(r.centre(row));
    r.deliver();
    EXPECT_EQ(imagecore::family_of(r.active().props.text), "Noto Serif");
    EXPECT_FALSE(r.s.font_open);
    EXPECT_TRUE(r.shows("Noto Serif")) << "the font button names the family";
}

TEST(Paint_Text_Panel, FontRowsKeepTheListsOrderAndStopAt300) {
    std::vector<veska::Font_Choice> many;
    for (int i = 0; i < 400; ++i) many.push_back({"Family " + std::to_string(i), false});
    EXPECT_EQ(font_rows(many, "").size(), font_rows_max);
    const auto some = font_rows(many, "LY 3");
    ASSERT_EQ(some.size(), 111u);  // 3, 30…39 and 300…399
    // As text, "Family 300" would sort before "Family 39", so this holds because the rows follow
    // the list's own order and not the names.
    EXPECT_TRUE(std::ranges::is_sorted(some));
    EXPECT_TRUE(font_rows(many, "serif").empty());
}

TEST(Paint_Text_Panel, AShapeShowsItsColoursAndLinesNoFill) {
    Panel_Rig r;
    r.s.fg = {1, 0, 0, 1};
    for (auto kind : {imagecore::Shape_Kind::Rectangle, imagecore::Shape_Kind::Line}) {
        update(r.s, msg::Vector{msg::Shape_Kind_Set{kind}});
        shape_press(r.s, {10, 10});
        shape_drag(r.s, {50, 40}, {});
        shape_release(r.s);
        // The shape calls are made directly and not through pointer samples, so the test ends the
        // drag itself before the next shape.
        r.s.drag = Canvas_Drag::None;
        r.build();
        const bool line = kind == imagecore::Shape_Kind::Line;
        EXPECT_EQ(r.shows("Fill with the foreground colour"), !line);
        EXPECT_TRUE(r.shows("Outline in the background colour"));
        EXPECT_TRUE(r.shows("Its shape, fill, outline and width are in the Shape tool's bar (U)."));
    }
    update(r.s, msg::Vector{msg::Shape_Kind_Set{imagecore::Shape_Kind::Ellipse}});
    r.build();
    r.s.bg = {0, 0, 1, 1};
    r.click_named("Outline in the background colour");
    EXPECT_TRUE(r.active().props.shape.stroke_on);
    // The expected values are 0, 0, 1, 1: the opaque blue of the background.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(r.active().props.shape.stroke[i], i >= 2 ? 1 : 0, 1e-5);
}

TEST(Paint_Text_Panel, TheTextAndShapeToolsBarRows) {
    Panel_Rig r;
    update(r.s, msg::Pick_Tool{Tool::Text});
    r.build();
    EXPECT_TRUE(r.shows("Click to start a text layer, or on some words to change them; type in Properties."));
    update(r.s, msg::Pick_Tool{Tool::Shape});
    r.build();
    // fill stands for the Outline button as well, since a line and an arrow have neither and keep
    // only the width.
    struct Case {
        imagecore::Shape_Kind kind;
        bool fill, radius;
    } cases[] = {{imagecore::Shape_Kind::Rectangle, true, false},
                 {imagecore::Shape_Kind::Rounded, true, true},
                 {imagecore::Shape_Kind::Line, false, false},
                 {imagecore::Shape_Kind::Arrow, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        update(r.s, msg::Vector{msg::Shape_Kind_Set{c.kind}});
        r.build();
        EXPECT_EQ(r.shows("Fill"), c.fill);
        EXPECT_EQ(r.shows("Outline"), c.fill);
        EXPECT_TRUE(r.shows("Outline width"));
        EXPECT_EQ(r.shows("Corner radius"), c.radius);
    }
    // The loop ends on Arrow, which has no Outline button; choosing the ellipse brings it back for
    // the click below.
    r.click_named("Ellipse");
    EXPECT_EQ(r.s.shape.kind, imagecore::Shape_Kind::Ellipse);
    r.click_named("Outline");
    EXPECT_TRUE(r.s.shape.stroke_on);
}

TEST(Paint_Side_Panel, TheHistoryNamesItsStartAndMarksUndoneSteps) {
    Panel_Rig r;
    update(r.s, msg::Side_Tab{7});
    EXPECT_EQ(r.s.side_tab, 1) << "held within the two panels";
    r.build();
    EXPECT_TRUE(r.shows("New picture"));
    update(r.s, msg::Side_Tab{0});
    for (const char* name : {"A", "B", "C"}) {
        const auto id = imagecore::layer_add(*r.s.doc, Layer_Kind::Pixels, name);
        ASSERT_TRUE(id);
        // Each turn makes two history steps, the new layer and its hiding, so three turns make
        // six.
        update(r.s, msg::Layer_Visible{*id, false});
    }
    r.s.opened_from = "/pictures/cat.png";
    ASSERT_TRUE(imagecore::undo(*r.s.doc));
    ASSERT_TRUE(imagecore::undo(*r.s.doc));
    r.build();
    EXPECT_FALSE(r.shows("Opened")) << "the layers are shown first";
    EXPECT_TRUE(r.shows("Background"));
    r.click_named("History");
    EXPECT_EQ(r.s.side_tab, 1);
    EXPECT_TRUE(r.shows("Opened"));
    EXPECT_FALSE(r.shows("Background")) << "the history in place of the layers";
    const auto names = imagecore::history_names(*r.s.doc);
    ASSERT_EQ(names.names.size(), 6u);
    // Six steps less two undone leave the cursor at 4. It counts the steps still in force, so
    // names[4] is the first undone one.
    ASSERT_EQ(names.cursor, 4);
    // Steps 5 and 6 are undone, and say a click redoes them; the others say nothing.
    std::vector<std::string> tips;
    // The lambda takes itself as a parameter in order to recurse: the loop goes along the siblings
    // and the call goes down to the children. A node comes before its children and later siblings,
    // so the tips are gathered in the order of the rows.
    auto walk = [&](auto& self, veska::Node n) -> void {
        for (const veska::Node_Data* d; (d = veska::node_get(r.t(), n)); n = d->next) {
            if (d->access.describe == "Undone: click to redo up to here") tips.emplace_back(d->access.name);
            self(self, d->first);
        }
    };
    walk(walk, r.t().root);
    EXPECT_EQ(tips, (std::vector<std::string>{std::string(names.names[4]), std::string(names.names[5])}));
}

}  // namespace

}  // namespace text_panel_test
