// The options bar on the run loop's view pass: each tool's settings, each control's click
// reaching the state through its message, the subject button's waiting words, and the
// smart tools' hover preview tinted over the canvas and the status line's Stop; the free
// transform's bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"
#include "apps/veska_paint/view/options_bar.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/tree/tree.hpp"

using namespace veska_paint;

namespace options_bar_test {
namespace {

// Runs the whole window's view over a `State` that tests may also write to directly. An event
// given to the rig leaves boxed messages in `ui().msgs`; `choose` unpacks them, applies them with
// `update` and builds again, so a control is checked through its message. No picture is made until
// `picture` is called, which lets a test see the bar without one.
struct Bar_Rig : vr::Event_Rig {
    veska::Canvas_Host host;
    State s;
    Bar_Rig() : Event_Rig({1600, 800}) {
        s.window = {1600, 800};
        app.msg_ops = &veska::msg_ops_of<Msg>;
        // The view holds `this` and reads `s` at every build, so a change to the state shows after
        // the next `build`, and the rig must stay where it was made.
        view = [this](veska::Ui& ui) { veska_paint::view(s, veska::Ui_Of<Msg>{&ui}); };
    }
    void picture() {
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, 32, 24));
    }
    void tool(Tool t) {
        update(s, msg::Pick_Tool{t});
        s.reading = s.looking = false;  // no look is answered here
        s.pending_ask.reset();
        s.busy_text.clear();
        build();
        build();
    }
    std::vector<std::string> texts() { return veska_test::tree_texts(t()); }
    bool shows(std::string_view text) {
        const std::vector<std::string> all = texts();
        // Whole texts are compared: "Select Subject" does not match "Select Subject (disabled)",
        // so one control's two states can be told apart.
        return std::ranges::find(all, text) != all.end();
    }
    // The first text node reading `text`, below the menu bar.
    veska::Node text_node(std::string_view text) {
        veska::Node hit{};
        // Depth first, in tree order: the loop goes along the siblings and the call goes down to
        // the first child. The lambda takes itself as `self` because it has no name to call from
        // inside. Once `hit` is set, every loop still open ends at its next test.
        auto walk = [&](auto& self, veska::Node n) -> void {
            for (const veska::Node_Data* d; hit == veska::Node{} && (d = veska::node_get(t(), n)); n = d->next) {
                if (const auto* k = std::get_if<veska::Text_Kind>(&d->kind); k && k->str == text && d->abs.y > 30)
                    hit = n;
                self(self, d->first);
            }
        };
        walk(walk, t().root);
        EXPECT_NE(hit, veska::Node{}) << text;
        return hit;
    }
    // Clicks the control showing `text` and hands what it sent to the update step.
    void choose(std::string_view text) {
        click(centre(text_node(text)));
        std::vector<Msg> sent;
        // Boxes that hold something other than a `Msg` give null and are passed over; the rest are
        // copied out, as clearing the list below ends the boxes the pointers lead into.
        for (veska::Msg_Box& b : ui().msgs)
            if (Msg* m = veska::msg_get<Msg>(b)) sent.push_back(*m);
        ui().msgs.clear();
        // A click that reached no working control is caught here, by the control's words, and not
        // later by a setting that stayed as it was.
        EXPECT_FALSE(sent.empty()) << text << " sent nothing";
        for (Msg& m : sent) update(s, std::move(m));
        build();
    }
};

TEST(Paint_Options_Bar, EachToolShowsItsOwnSettings) {
    const struct {
        Tool tool;
        std::vector<std::string_view> shown, not_shown;
    } table[] = {
        {Tool::Wand,
         {"Magic Wand", "Tolerance", "Joined only", "All layers", "New", "Intersect", "Select Subject"},
         {"Fade to transparent", "Around it"}},
        {Tool::Bucket, {"Paint Bucket", "Tolerance", "Joined only", "All layers", "Opacity", "100 %"}, {"Intersect"}},
        {Tool::Gradient,
         {"Linear", "Radial", "Reflected", "Fade to transparent", "Opacity",
          "Drag where it goes; Shift keeps it straight."},
         {"Tolerance"}},
        {Tool::Remove,
         {"Magic Erase", "Size", "24 px", "Around it", "Close", "Normal", "Wide",
          "Click a thing to erase it, or draw round it. Bits left? Wide takes more round it."},
         {"Hardness", "Tolerance"}},
        {Tool::Object,
         {"A click", "Add", "Take away", "Select Subject",
          "Point at something: what lights up is what a click selects."},
         {"Tolerance"}},
        {Tool::Brush, {"Size", "Hardness", "80 %", "Flow", "Pen:"}, {"Around it", "Alt + click where to copy from."}},
        {Tool::Clone, {"Hardness", "Alt + click where to copy from."}, {}},
        {Tool::Marquee,
         {"Rectangle", "Ellipse", "Subtract", "Feather", "px", "Shift adds, Alt takes away. A click lets go."}, {}},
        {Tool::Lasso, {"Freehand", "Point to point", "Drag round what you want. Shift adds, Alt takes away."}, {}},
        {Tool::Crop,
         {"Free", "Original", "1 : 1", "4 : 3", "3 : 2", "16 : 9", "9 : 16",
          "Drag the part to keep; drag inside it to move it; Enter crops."},
         {"Cancel", "Tolerance"}},
        {Tool::Move, {"Drag the layer, or what's selected on it. The arrow keys nudge it a pixel; with Shift, ten."},
         {"Put down"}},
    };
    for (const auto& row : table) {
        // A rig for each row, so no tool's settings or selection carry over to the next.
        Bar_Rig r;
        r.picture();
        r.tool(row.tool);
        for (std::string_view t : row.shown) EXPECT_TRUE(r.shows(t)) << TOOL_NAMES[std::size_t(row.tool)] << ": " << t;
        for (std::string_view t : row.not_shown)
            EXPECT_FALSE(r.shows(t)) << TOOL_NAMES[std::size_t(row.tool)] << ": " << t;
    }
}

TEST(Paint_Options_Bar, EachControlReachesItsSetting) {
    Bar_Rig r;
    r.picture();
    r.tool(Tool::Remove);
    r.choose("Wide");
    EXPECT_EQ(r.s.erase_reach, imagecore::Erase_Reach::Wide);
    r.choose("Close");
    EXPECT_EQ(r.s.erase_reach, imagecore::Erase_Reach::Close);

    r.tool(Tool::Gradient);
    r.choose("Reflected");
    EXPECT_EQ(r.s.gradient_kind, imagecore::Gradient_Kind::Reflected);
    r.choose("Fade to transparent");
    EXPECT_TRUE(r.s.gradient_to_clear);

    r.tool(Tool::Bucket);
    r.choose("All layers");
    EXPECT_TRUE(r.s.all_layers);
    r.choose("Joined only");
    EXPECT_FALSE(r.s.contiguous);
    EXPECT_TRUE(r.s.all_layers) << "each checkbox its own setting";

    r.tool(Tool::Object);
    r.choose("Take away");
    EXPECT_TRUE(r.s.take_away);
    // With something selected the hint changes: it now says what a click does to the selection in
    // the chosen mode, and names the key for the opposite.
    update(r.s, msg::Select_All{});
    r.build();
    EXPECT_TRUE(r.shows("Click what to take away. Shift+click adds instead."));
    r.choose("Add");
    EXPECT_FALSE(r.s.take_away);
    EXPECT_TRUE(r.shows("Click more to add them. Alt+click takes one away."));

    r.tool(Tool::Marquee);
    r.choose("Ellipse");
    EXPECT_TRUE(r.s.sel_ellipse);
    r.choose("Intersect");
    EXPECT_EQ(r.s.sel_op, imagecore::Select_Op::Intersect);
    EXPECT_TRUE(r.s.sel_ellipse);
}

TEST(Paint_Options_Bar, TheCropRowPicksTheRatioAndOffersCropAndCancelWhileABoxIsOpen) {
    Bar_Rig r;
    r.picture();
    r.tool(Tool::Crop);
    r.choose("16 : 9");
    // The number is the button's place in the row, counted from 0: Free is 0, Original 1, the
    // square 2, then come 4 : 3, 3 : 2 and, at 5, 16 : 9.
    EXPECT_EQ(r.s.crop_ratio, 5);
    r.choose("Free");
    EXPECT_EQ(r.s.crop_ratio, 0);
    // The box is put into the state without a drag; while it is active, Cancel is offered and the
    // hint is gone.
    r.s.crop = Crop_Box{.active = true, .from = {2, 2}, .to = {20, 12}};
    r.build();
    EXPECT_TRUE(r.shows("Cancel"));
    EXPECT_FALSE(r.shows("Drag the part to keep; drag inside it to move it; Enter crops."));
    r.choose("Cancel");
    EXPECT_FALSE(r.s.crop.active);
    EXPECT_TRUE(r.shows("Drag the part to keep; drag inside it to move it; Enter crops."));
}

TEST(Paint_Options_Bar, TheSizeSliderIsLogarithmicAndTheSubjectButtonWaitsForTheFinder) {
    Bar_Rig r;
    r.tool(Tool::Wand);
    EXPECT_TRUE(r.shows("Select Subject (disabled)")) << "no picture";
    r.picture();
    r.build();
    EXPECT_TRUE(r.shows("Select Subject"));
    EXPECT_FALSE(r.shows("Select Subject (disabled)"));
    // One ask on its way is enough to disable the button, change its words and bring up Stop; the
    // count is set by hand here.
    r.s.asks_out = 1;
    r.build();
    EXPECT_TRUE(r.shows("Finding the subject\u2026 (disabled)"));
    EXPECT_TRUE(r.shows("Stop")) << "the status line offers Stop while the finder works";
    r.s.asks_out = 0;
    r.build();
    EXPECT_FALSE(r.shows("Stop"));

    r.tool(Tool::Remove);
    for (float size : {1.0f, 1000.0f}) {
        update(r.s, msg::Brush_Size{size});
        r.build();
        EXPECT_TRUE(r.shows(size < 2 ? "1 px" : "1000 px"));
    }
}

// The hover answer tinted over the picture: blue for the Object tool, red for Magic Erase,
// only for the picture it was found on.
TEST(Paint_Options_Bar, TheHoverPreviewIsTintedOverThePicture) {
    Bar_Rig r;
    r.picture();
    r.tool(Tool::Object);
    State& s = r.s;
    s.pointer_in = s.hover_valid = true;
    s.hover_mask.assign(16 * 12, 0);
    // Columns 0 to 7 of row 5, which are bytes 80 to 87 of the mask: (3, 5) is inside the answer
    // and (12, 5) outside it.
    for (int x = 0; x < 8; ++x) s.hover_mask[std::size_t(5 * 16 + x)] = 255;
    s.hover_size = {16, 12};
    // The answer is tied to the picture by its serial; it is shown only while the two agree, which
    // the new layer at the end of the test breaks.
    s.hover_state = imagecore::current_serial(*s.doc);
    r.build();
    ASSERT_EQ(s.hover_picture.width, 16);
    const auto px = [&](int x, int y) {
        const std::uint8_t* p = &s.hover_picture.pixels[std::size_t(y * 16 + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // The last number is the tint's strength, 115 of 255 or about 45 percent. The colour is not
    // multiplied by it, as 229 is more than 115.
    EXPECT_EQ(px(3, 5), (std::array<int, 4>{30, 136, 229, 115}));
    EXPECT_EQ(px(12, 5)[3], 0);
    EXPECT_NE(s.hover_shown, 0u);
    const auto version = s.hover_picture.version;
    r.build();
    EXPECT_EQ(s.hover_picture.version, version) << "drawn once for one answer";

    update(s, msg::Pick_Tool{Tool::Remove});
    s.reading = false;
    s.pending_ask.reset();
    s.hover_mask.assign(16 * 12, 255);
    s.hover_size = {16, 12};
    // Zero says that no answer is drawn, so the next build draws the new mask, which now covers
    // (12, 5) as well.
    s.hover_shown = 0;
    r.build();
    EXPECT_EQ(px(12, 5), (std::array<int, 4>{230, 38, 51, 115}));

    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    s.hover_mask.assign(16 * 12, 0);
    s.hover_shown = 0;
    r.build();
    EXPECT_EQ(s.hover_shown, 0u) << "not shown for an earlier picture";
}

}  // namespace

namespace {

TEST(Paint_Options_Bar, TheTransformsFieldsShowItsSizeAndAngle) {
    // Angles are rounded to whole degrees and brought into -180 up to but not including 180: 190 -
    // 360 is -170, -350 + 360 is 10, and 180 itself becomes -180.
    const struct {
        float degrees, shown;
    } angles[] = {{190, -170}, {-180, -180}, {180, -180}, {0, 0}, {45.4f, 45}, {-45.6f, -46}, {720, 0}, {-350, 10}};
    for (const auto& a : angles)
        EXPECT_EQ(xf_degrees(a.degrees * std::numbers::pi_v<float> / 180), a.shown) << a.degrees;
    EXPECT_FLOAT_EQ(xf_percent(-1.5f), 150) << "a flipped side shows positive";
    // 0.12345 is 12.345 percent, kept to one decimal.
    EXPECT_FLOAT_EQ(xf_percent(0.12345f), 12.3f);

    Bar_Rig r;
    r.picture();
    r.tool(Tool::Remove);
    // The transform is switched on over Magic Erase, whose "Around it" would be in the bar
    // otherwise.
    r.s.xf_active = true;
    r.s.xf_scale = {-0.5f, 2};
    r.build();
    for (std::string_view t : {"Transform", "W", "H", "Angle", "Keep proportions", "Flip \u2194", "Flip \u2195",
                               "Cancel", "Apply", "Resample"})
        EXPECT_TRUE(r.shows(t)) << t;
    EXPECT_FALSE(r.shows("Around it")) << "the transform's bar, whatever the tool";
}

}  // namespace

namespace {

TEST(Paint_Canvas_Input, CtrlWithTheWheelZoomsAboutThePointerAndTheWheelAlonePans) {
    Bar_Rig r;
    r.picture();
    r.build();
    const veska::Vec2 over{400, 300};  // in the canvas area
    r.move(over);
    // Sends one turn of the wheel with the given keys held, lets the loop take it, and returns the
    // messages it left, emptying the list so the next call starts afresh.
    auto sent = [&](platform::Mods mods) {
        dispatch_event(r.rt, platform::Ev_Scroll{platform::Surface(1), {0, -48}, {over.x, over.y}, false, mods});
        r.turn();
        std::vector<Msg> out;
        for (veska::Msg_Box& b : r.ui().msgs)
            if (Msg* m = veska::msg_get<Msg>(b)) out.push_back(*m);
        r.ui().msgs.clear();
        return out;
    };
    // What the wheel sent besides the pointer's samples.
    auto of = [](const std::vector<Msg>& all) {
        std::vector<Msg> out;
        for (const Msg& m : all)
            if (!std::holds_alternative<msg::Samples>(static_cast<const Msg_Variant&>(m))) out.push_back(m);
        return out;
    };
    const auto zoom = of(sent(platform::Mods{platform::Mod::Ctrl}));
    ASSERT_EQ(zoom.size(), 1u);
    const auto* z = std::get_if<msg::Zoom_At>(&static_cast<const Msg_Variant&>(zoom[0]));
    ASSERT_TRUE(z);
    // The scroll's -48 comes out as +48: the sign is turned round on the way to the zoom.
    EXPECT_FLOAT_EQ(z->delta, 48) << "the wheel turned away zooms in";
    const auto pan = of(sent({}));
    ASSERT_EQ(pan.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<msg::Pan_By>(static_cast<const Msg_Variant&>(pan[0])));
}

}  // namespace

}  // namespace options_bar_test
