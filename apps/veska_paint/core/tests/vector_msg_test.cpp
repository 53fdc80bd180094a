// The text and shape layers' settings: numbers held within their ranges, one named step
// per change, shape options kept without a shape layer, and nothing for other layers; the
// words typed into a text layer and the shapes the Shape tool drags out.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"
#include "veska/rich/document.hpp"

using namespace veska_paint;
using imagecore::Layer_Kind;
using imagecore::Shape_Kind;

namespace vector_msg_test {
namespace {

// Compares colours channel by channel within 0.00001, for values that may pick up rounding on
// their way into a layer.
bool near(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    for (std::size_t i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > 1e-5f) return false;
    return true;
}

// Each test starts with a 16 by 8 picture whose active layer holds pixels, in a view of 800 by
// 600. The host is declared before the state, so it outlives the document kept there.
struct Vector_Msgs : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    void SetUp() override {
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, 16, 8));
    }
    // Goes through update as a msg::Vector, so the tests cover the dispatch as well as the
    // handler.
    void send(msg::Vector_Msg m) { update(s, msg::Vector{std::move(m)}); }
    // Looks the layer up on every call, so it follows a change of the active layer or an undo. A
    // reference kept from an earlier call would not.
    imagecore::Layer& active() { return *imagecore::layer(*s.doc, s.doc->active); }
    imagecore::Layer& layer(std::uint32_t id) { return *imagecore::layer(*s.doc, id); }
    // The added layer also becomes the active one, which the tests rely on when they call active()
    // right after.
    std::uint32_t add(Layer_Kind kind) { return *imagecore::layer_add(*s.doc, kind, ""); }
    // Lists only the steps in effect: names past the cursor have been undone and are left out, so
    // the list gets shorter after an undo.
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        auto names = imagecore::history_names(*s.doc);
        for (std::int64_t i = 0; i < names.cursor; ++i) out.emplace_back(names.names[std::size_t(i)]);
        return out;
    }
};

TEST_F(Vector_Msgs, TextSettingsAreHeldInRangeEachItsOwnStep) {
    add(Layer_Kind::Text);
    const std::size_t before = steps().size();
    struct Case {
        const char* what;
        msg::Vector_Msg m;
        const char* step;
        // The checks capture nothing, so the lambdas convert to plain function pointers and fit in
        // the table.
        bool (*check)(const imagecore::Text_Props&);
    } cases[] = {
        {"size 0", msg::Text_Size{0}, "Text Size", [](const imagecore::Text_Props& t) { return t.size == 1; }},
        {"size 9000", msg::Text_Size{9000}, "Text Size", [](const imagecore::Text_Props& t) { return t.size == 4000; }},
        {"size NaN", msg::Text_Size{NAN}, "Text Size", [](const imagecore::Text_Props& t) { return t.size == 1; }},
        {"bold", msg::Text_Bold{true}, "Text Weight", [](const imagecore::Text_Props& t) { return t.weight == 700; }},
        {"not bold", msg::Text_Bold{false}, "Text Weight", [](const imagecore::Text_Props& t) { return t.weight == 400; }},
        {"italic", msg::Text_Italic{true}, "Text Style", [](const imagecore::Text_Props& t) { return t.italic; }},
        {"align 7", msg::Text_Align{7}, "Text Alignment", [](const imagecore::Text_Props& t) { return t.align == 2; }},
        {"align -1", msg::Text_Align{-1}, "Text Alignment", [](const imagecore::Text_Props& t) { return t.align == 0; }},
        {"line 9", msg::Text_Line{9}, "Line Spacing", [](const imagecore::Text_Props& t) { return t.line == 5; }},
        {"line -2", msg::Text_Line{-2}, "Line Spacing", [](const imagecore::Text_Props& t) { return t.line == 0; }},
        {"colour", msg::Text_Colour{}, "Text Colour",
         [](const imagecore::Text_Props& t) { return near(t.colour, {1, 0, 0, 1}); }},
        {"font", msg::Font_Pick{std::string(70, 'F')}, "Font",
         [](const imagecore::Text_Props& t) { return imagecore::family_of(t) == std::string(64, 'F'); }},
    };
    // Red shows that the colour comes from the foreground, and the alpha of 0.25 that it isn't
    // taken along: the row expects an alpha of 1.
    s.fg = {1, 0, 0, 0.25f};  // the text takes the colour opaque
    s.font_open = true;
    std::size_t n = before;  // each case changes what the one before it left
    // The order of the rows matters. The sizes end at 1, then 4000, then 1 again for NaN, so each
    // message really changes the layer and can be expected to add a step.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        send(c.m);
        EXPECT_TRUE(c.check(active().props.text));
        // Stops at the first wrong count, since every later row builds on n.
        ASSERT_EQ(steps().size(), ++n);
        EXPECT_EQ(steps().back(), c.step);
    }
    EXPECT_FALSE(s.font_open) << "picking a font closes the list";
    // The state keeps the whole name of 70 characters, while the layer's properties hold only the
    // first 64.
    EXPECT_EQ(s.font_family, std::string(70, 'F'));
}

TEST_F(Vector_Msgs, TextSettingsLeaveOtherLayersAlone) {
    const std::size_t before = steps().size();
    // A full copy, so that a change to any property would show, not only to the text ones.
    const imagecore::Props props = active().props;
    // One message of each sort: two text settings, the font, the shape colours and rasterising,
    // which has nothing to do on a layer that is pixels already.
    for (msg::Vector_Msg m : {msg::Vector_Msg{msg::Text_Size{20}}, msg::Vector_Msg{msg::Text_Bold{true}},
                              msg::Vector_Msg{msg::Font_Pick{"Serif"}}, msg::Vector_Msg{msg::Shape_Colours{true}},
                              msg::Vector_Msg{msg::Rasterize{}}})
        send(m);
    EXPECT_EQ(steps().size(), before);
    EXPECT_EQ(active().props, props);
    EXPECT_EQ(active().kind, Layer_Kind::Pixels);
    // Without a text layer the font isn't even remembered for the next one.
    EXPECT_TRUE(s.font_family.empty());
}

TEST_F(Vector_Msgs, ShapeOptionsFollowIntoTheActiveShapeAsOneStep) {
    // With a pixel layer active only the options change.
    send(msg::Shape_Width_Set{800});
    send(msg::Shape_Radius_Set{-5});
    send(msg::Shape_Kind_Set{Shape_Kind::Ellipse});
    // The stroke width is held to at most 500, so 800 ends there, and the radius to no less than
    // 0.
    EXPECT_EQ(s.shape.stroke_w, 500);
    EXPECT_EQ(s.shape.radius, 0);
    EXPECT_EQ(s.shape.kind, Shape_Kind::Ellipse);
    const std::size_t before = steps().size();
    add(Layer_Kind::Shape);
    const std::size_t added = steps().size();
    ASSERT_EQ(added, before + 1);
    // The option stands at 500 already, yet the message must still reach the new layer and record
    // one step for it.
    send(msg::Shape_Width_Set{800});
    EXPECT_EQ(active().props.shape.stroke_w, 500);
    EXPECT_EQ(steps().size(), added + 1);
    EXPECT_EQ(steps().back(), "Shape");
    // A kind past the end of the enum is brought back to the last one, Arrow, rather than stored
    // as it came.
    send(msg::Shape_Kind_Set{Shape_Kind(9)});
    EXPECT_EQ(active().props.shape.kind, Shape_Kind::Arrow);
    send(msg::Shape_Stroke_Set{true});
    EXPECT_TRUE(active().props.shape.stroke_on);
    EXPECT_TRUE(s.shape.stroke_on);

    s.fg = {1, 0, 0, 0.5f};
    s.bg = {0, 0, 1, 0.5f};
    // The fill is switched off first, to show that choosing a fill colour switches it on again.
    send(msg::Shape_Fill_Set{false});
    send(msg::Shape_Colours{true});
    EXPECT_TRUE(active().props.shape.fill_on);
    EXPECT_TRUE(near(active().props.shape.fill, {1, 0, 0, 1}));
    // True takes the foreground for the fill, false the background for the stroke. Both are stored
    // opaque, although the state's colours have an alpha of 0.5.
    send(msg::Shape_Colours{false});
    EXPECT_TRUE(near(active().props.shape.stroke, {0, 0, 1, 1}));

    // Rasterising is a single step, so one undo must bring back the shape layer with its kind.
    send(msg::Rasterize{});
    EXPECT_EQ(active().kind, Layer_Kind::Pixels);
    EXPECT_EQ(steps().back(), "Rasterize Layer");
    ASSERT_TRUE(imagecore::undo(*s.doc));
    EXPECT_EQ(active().kind, Layer_Kind::Shape);
}

TEST_F(Vector_Msgs, TheTextToolEditsTheTopVisibleTextOrStartsANewOne) {
    struct Case {
        std::int64_t w, h;
        // The starting size goes with the picture: 90 is a twelfth of 1080. A twelfth of 60 would
        // be 5, and of 8 less than 1, so both small pictures get 8 instead.
        float size;
    } cases[] = {{1920, 1080, 90}, {100, 60, 8}, {16, 8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        // A new document for each row, so no text of an earlier row can lie under the press and be
        // chosen in place of a new layer.
        ASSERT_TRUE(new_document(s, c.w, c.h, gpu::Canvas_Format::RGBA8, false));
        s.fg = {0, 1, 0, 0.5f};
        s.font_family = "Serif";
        // There is no text here yet, so the press makes a layer that starts at this very point,
        // fraction included, and holds no words.
        text_press(s, {3.5f, 4});
        const imagecore::Layer& l = active();
        EXPECT_EQ(l.kind, Layer_Kind::Text);
        EXPECT_EQ(l.props.name, "Text");
        EXPECT_EQ(l.props.text.size, c.size);
        EXPECT_EQ(l.props.text.at, (std::array<float, 2>{3.5f, 4}));
        EXPECT_EQ(l.props.text.weight, 400);
        EXPECT_EQ(l.props.text.n, 0);
        EXPECT_EQ(imagecore::family_of(l.props.text), "Serif");
        EXPECT_NEAR(l.props.text.colour[1], 1, 1e-5);
        // The alpha must be exactly 1, although the foreground has 0.5; the green above is allowed
        // a little rounding.
        EXPECT_EQ(l.props.text.colour[3], 1);
        EXPECT_EQ(steps().back(), "New Text Layer");
    }
    // Two text layers drawn over one place, the top one hidden.
    const std::uint32_t low = active().id;
    // Set by hand, as nothing draws the text in this test. The press looks for text by this
    // rectangle, and an empty one could not be hit.
    layer(low).drawn_rect = {0, 0, 10, 8};
    text_press(s, {12, 1});  // outside it: a third layer
    const std::uint32_t high = active().id;
    ASSERT_NE(high, low);
    layer(high).drawn_rect = {0, 0, 10, 8};
    // Counted once both layers exist: choosing a layer that is already there must not record
    // anything.
    const std::size_t n = steps().size();
    text_press(s, {5, 5});
    EXPECT_EQ(active().id, high) << "the top one";
    // Changed in place, without a step, so the count below still measures the presses alone.
    layer(high).props.visible = false;
    text_press(s, {5, 5});
    EXPECT_EQ(active().id, low) << "a hidden one is passed over";
    EXPECT_EQ(steps().size(), n);
}

// What the text panel holds, as if typed, handed to the layer it was loaded from.
struct Typed : Vector_Msgs {
    // Replaces all of the panel's words, rather than adding to them, and then sends Text_Edit,
    // which carries no words itself: the handler reads them from text_doc. A press or text_session
    // must have made that document first.
    void type(std::string_view words) {
        ASSERT_TRUE(s.text_doc);
        veska::document_set_text(s.text_doc.get(), words);
        send(msg::Text_Edit{});
    }
};

TEST_F(Typed, TheWordsAreKeptCutAtACharacterAndNameTheLayer) {
    text_press(s, {2, 2});
    ASSERT_EQ(active().kind, Layer_Kind::Text);
    // Remembering the id is what later keeps typed words from going to some other layer.
    EXPECT_EQ(s.text_loaded, active().id);
    EXPECT_TRUE(s.text_focus) << "a new text layer takes the keyboard";
    const std::string sixty(60, 'a');
    // "é" is two bytes: one at bytes 2047 and 2048 does not fit in 2048.
    const std::string long_text = std::string(2047, 'x') + "\u00e9" + std::string(950, 'y');
    struct Case {
        // The name is the first line, cut to 40 bytes without splitting a character. With 39
        // letters before it, the "é" would end at byte 41, so the name stops at 39. The rows work
        // on one layer, so a row with an empty first line expects the name the row before it gave.
        std::string typed, kept, name;
    } cases[] = {
        {"Hello\nworld", "Hello\nworld", "Hello"},
        {sixty + "\nmore", sixty + "\nmore", std::string(40, 'a')},
        {std::string(39, 'b') + "\u00e9z", std::string(39, 'b') + "\u00e9z", std::string(39, 'b')},
        {"\nsecond line", "\nsecond line", std::string(39, 'b')},  // an empty first line keeps the name
        {long_text, std::string(2047, 'x'), std::string(40, 'x')},
        {"", "", std::string(40, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 20));
        type(c.typed);
        EXPECT_EQ(imagecore::text_of(active().props.text), c.kept);
        EXPECT_EQ(active().props.name, c.name);
    }
}

TEST_F(Typed, TypingIsOneStepUntilAnotherSettingOrAnotherLoad) {
    text_press(s, {2, 2});
    const std::size_t made = steps().size();
    // Each call hands over the whole text so far, and all five end up in the one step.
    for (std::string_view w : {"H", "He", "Hel", "Hell", "Hello"}) type(w);
    ASSERT_EQ(steps().size(), made + 1);
    EXPECT_EQ(steps().back(), "Edit Text");
    // A different setting in between closes the typing step, so the next words can't be merged
    // into the one before it.
    send(msg::Text_Size{30});
    type("Hello there");
    const std::vector<std::string> all = steps();
    EXPECT_EQ((std::vector<std::string>(all.end() - 3, all.end())),
              (std::vector<std::string>{"Edit Text", "Text Size", "Edit Text"}));
    // Loading the words again (another session on the same layer) starts a new step.
    const std::size_t before = steps().size();
    text_session(s);
    type("Hi");
    EXPECT_EQ(steps().size(), before + 1);
    // Undo takes back only the words typed since the reload. Had they joined the earlier step,
    // "Hello there" would be gone as well.
    ASSERT_TRUE(imagecore::undo(*s.doc));
    EXPECT_EQ(imagecore::text_of(active().props.text), "Hello there");
}

TEST_F(Typed, WordsGoOnlyToTheLayerTheyWereLoadedFrom) {
    text_press(s, {2, 2});
    const std::uint32_t first = active().id;
    type("First");
    // Added without the text tool, so the panel isn't loaded from it: text_loaded still names the
    // first layer while the second is active.
    const std::uint32_t second = add(Layer_Kind::Text);
    ASSERT_EQ(s.doc->active, second);
    const std::size_t before = steps().size();
    // The words are dropped altogether: sent to the active layer they would overwrite it, and sent
    // to the first they would change a layer that isn't active.
    type("Second");  // the panel still holds the first layer's words
    EXPECT_EQ(imagecore::text_of(layer(second).props.text), "");
    EXPECT_EQ(imagecore::text_of(layer(first).props.text), "First");
    EXPECT_EQ(steps().size(), before);
    // Nor to a pixel layer, nor without a document.
    s.doc->active = s.doc->stack.front().id;
    type("Third");
    EXPECT_EQ(steps().size(), before);
    s.doc.reset();
    // Nothing can be checked afterwards, because steps() needs a document; the handler just has to
    // return without touching one.
    type("Fourth");
}

TEST_F(Typed, OpeningTheFontListEmptiesItsFilter) {
    send(msg::Font_Filter{"Sans"});
    EXPECT_EQ(s.font_filter, "Sans");
    // The filter is emptied on the change from closed to open. A second Font_Open{true} is no such
    // change, so what was typed in between stays.
    send(msg::Font_Open{true});
    EXPECT_TRUE(s.font_open);
    EXPECT_EQ(s.font_filter, "");
    send(msg::Font_Filter{"mono"});
    send(msg::Font_Open{true});
    EXPECT_EQ(s.font_filter, "mono") << "already open: the filter stays";
    send(msg::Font_Open{false});
    EXPECT_FALSE(s.font_open);
}

TEST_F(Vector_Msgs, AShapeDragAddsOneLayerOfTheChosenKind) {
    using veska::Mod;
    struct Case {
        const char* what;
        Shape_Kind kind;
        std::array<float, 2> from, to;
        veska::Mods mods;
        // Where the far end should land. With Shift a box takes the longer side for both, each
        // keeping its direction: (10, 10) to (4, 8) is -6 by -2, so it becomes -6 by -6 and ends
        // at (4, 4). A side of length zero counts as positive, so 7 by 0 ends at (9, 9). A line
        // keeps its length, 13.4536, which is 9.5131 along each axis.
        std::array<float, 2> b;
        const char* name;
    } cases[] = {
        {"rectangle", Shape_Kind::Rectangle, {2, 2}, {10, 5}, {}, {10, 5}, "Rectangle"},
        {"square up and left", Shape_Kind::Rounded, {10, 10}, {4, 8}, veska::Mods{Mod::Shift}, {4, 4},
         "Rounded Rectangle"},
        {"square on a flat drag", Shape_Kind::Ellipse, {2, 2}, {9, 2}, veska::Mods{Mod::Shift}, {9, 9}, "Ellipse"},
        // Its length, hypot(10, 9), kept along the diagonal.
        {"line at 45 degrees", Shape_Kind::Line, {0, 0}, {10, 9}, veska::Mods{Mod::Shift}, {9.5131f, 9.5131f}, "Line"},
        {"free arrow", Shape_Kind::Arrow, {1, 1}, {7, 3}, {}, {7, 3}, "Arrow"},
    };
    s.fg = {1, 0, 0, 0.5f};
    s.bg = {0, 0, 1, 0.5f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        send(msg::Shape_Kind_Set{c.kind});
        // Counted after the kind is set, because from the second row on the shape just drawn is
        // active and the kind message can add a step to it.
        const std::size_t before = steps().size();
        shape_press(s, c.from);
        EXPECT_EQ(s.drag, Canvas_Drag::Shape);
        shape_drag(s, c.to, c.mods);
        // During the drag the shape is only a preview; the release turns it into a layer and one
        // step.
        EXPECT_TRUE(s.shape_preview);
        shape_release(s);
        EXPECT_FALSE(s.shape_preview);
        ASSERT_EQ(steps().size(), before + 1);
        EXPECT_EQ(steps().back(), "New Shape Layer");
        const imagecore::Layer& l = active();
        ASSERT_EQ(l.kind, Layer_Kind::Shape);
        EXPECT_EQ(l.props.name, c.name);
        const imagecore::Shape_Props& p = l.props.shape;
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.a, c.from);
        EXPECT_NEAR(p.b[0], c.b[0], 1e-3);
        EXPECT_NEAR(p.b[1], c.b[1], 1e-3);
        EXPECT_EQ(p.stroke_w, s.shape.stroke_w);
        EXPECT_TRUE(near(p.fill, {1, 0, 0, 1}));
        // Lines and arrows take the foreground for their outline and always have one. The other
        // kinds take the background and follow the option.
        const bool line = c.kind == Shape_Kind::Line || c.kind == Shape_Kind::Arrow;
        EXPECT_EQ(p.stroke_on, line || s.shape.stroke_on) << "a line always has its outline";
        EXPECT_TRUE(near(p.stroke, line ? std::array<float, 4>{1, 0, 0, 1} : std::array<float, 4>{0, 0, 1, 1}));
        // The press, drag and release are called directly here, so the test ends the drag itself
        // before the next row.
        s.drag = Canvas_Drag::None;
    }
    // A click, or a drag under a pixel, adds nothing; one undo takes a shape away whole.
    const std::size_t before = steps().size();
    shape_press(s, {3, 3});
    // It moves 0.5 across and 0.9 down. The straight distance is about 1.03, so it's the two sides
    // that are measured against a pixel, not the length.
    shape_drag(s, {3.5f, 3.9f}, {});
    shape_release(s);
    EXPECT_EQ(steps().size(), before);
    const std::size_t layers = s.doc->stack.size();
    // The undo removes the arrow from the last row, as the small drag recorded nothing.
    ASSERT_TRUE(imagecore::undo(*s.doc));
    EXPECT_EQ(s.doc->stack.size(), layers - 1);
}

}  // namespace

}  // namespace vector_msg_test
