// The paint bounds check: what a node draws outside what a repaint of it clears is
// reported once per build site and command kind, and only with the switch on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "veska/paint/paint.hpp"
#include "veska/testing/layout_helpers.hpp"

using namespace vt;

namespace {

// The commands a test node paints, before or over its children.
struct Painted {
    std::vector<Draw_Cmd> cmds;
};
// Copies the node's list into the layer on every paint and leaves the list itself alone, so a
// second emission draws the same commands again.
void paint_given(Tree&, Node, Node_Data& nd, Layer& out) {
    for (const Draw_Cmd& c : static_cast<Painted*>(std::get<Custom_Kind>(nd.kind).user)->cmds) out.cmds.push_back(c);
}

// A stand-in text engine: 8 px per byte on one line, lines 1.25 × the size high.
bool engine_ready(const Text_Engine*) {
    return true;
}
Text_Lines_Summary engine_lines(Text_Engine*, std::string_view s, Font_Weight, bool, bool, Family_Id, bool, float,
                                float) {
    // The summary is one line whatever the wrap width, so expected widths follow from the string
    // alone: the ten bytes of "abcdefghij" make 80 pixels.
    return {1, 8.0f * static_cast<float>(s.size())};
}
float engine_line_height(Text_Engine*, bool, Family_Id, float size) {
    return size * 1.25f;
}
const Text_Engine_Ops stand_in_engine{.ready = engine_ready, .line_height = engine_line_height, .lines = engine_lines};
// Its address serves as a non-null engine pointer. The functions above ignore the pointer they are
// given, so the cast object is not read as a Text_Engine by them.
int engine_object = 0;

// A root of 200 × 100 with painting nodes at (50, 20, 40, 30) under it.
struct Bounds_Fixture : Layout_Fixture {
    // Nodes keep raw pointers to these through Custom_Kind::user. Each list is allocated on its
    // own, so growth of the vector does not move it, and it lives as long as the fixture.
    std::vector<std::unique_ptr<Painted>> painted;
    // No layout runs in these tests: the rectangles are written by hand, and the check is switched
    // on here for the tests that want it.
    Bounds_Fixture() {
        d(t.root).abs = {0, 0, 200, 100};
        t.debug_bounds = true;
        t.text = reinterpret_cast<Text_Engine*>(&engine_object);
        t.text_ops = &stand_in_engine;
    }
    // Gives a node a fixed list to paint, before its children or over them. Without a node it
    // makes one through fixed(), so such nodes share one build site; a test that needs another
    // site passes its own node.
    Node painter(std::vector<Draw_Cmd> cmds, bool over = false, Node n = no_node) {
        if (n == no_node) n = fixed(t.root, 40, 30);
        d(n).abs = {50, 20, 40, 30};
        painted.push_back(std::make_unique<Painted>(Painted{std::move(cmds)}));
        Custom_Kind& ck = custom_kind(n);
        ck.user = painted.back().get();
        (over ? ck.paint_over : ck.paint) = paint_given;
        return n;
    }
    // Marking the root dirty first gives emit_dirty_layers something to repaint, so a second call
    // paints the same nodes again.
    void emit() {
        mark_paint_dirty(t, t.root);
        emit_dirty_layers(t);
    }
};

// Rectangles are compared as text with six decimals, so a failed expectation prints the numbers.
std::string rect_of(Rect r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," + std::to_string(r.h);
}

}  // namespace

// Runs one painting node per case and compares the fault recorded in the tree, and the line on
// stderr, with what the case expects.
TEST(Bounds_Check, WhatEachCommandIsCheckedFor) {
    const Draw_Clip_Push small{{55, 25, 10, 10}};
    struct Case {
        const char* name;
        std::vector<Draw_Cmd> cmds;
        const char* kind;  // the fault reported; null: none
        // Compared just for cases with a kind; the passing cases leave it empty even where they
        // set an overhang after it.
        Rect drawn{};
        float overhang = 0;
        bool over = false, clips = false;
    };
    // The node covers x 50 to 90 and y 20 to 50, with one pixel of tolerance. A wave at y 48 ends
    // at 51 and passes; at 49 it ends at 52 and is reported. End-aligned text of 64 pixels in a
    // box ending at 90 starts at 26. The shadow's blur of 6 is expected to reach 10 pixels out,
    // past the overhang of 4 and the tolerance. Nine pushes followed by eight pops leave one clip
    // in force, so the large rectangle after them must still count as clipped.
    std::vector<Case> cases = {
        {"inside", {Draw_Rect{.rect = {50, 20, 40, 30}}}, nullptr},
        {"one pixel out is allowed", {Draw_Rect{.rect = {49, 19, 42, 32}}}, nullptr},
        {"two pixels out", {Draw_Rect{.rect = {48, 20, 10, 10}}}, "Draw_Rect", {48, 20, 10, 10}},
        {"larger, but clipped inside", {small, Draw_Rect{.rect = {0, 0, 200, 100}}, Draw_Clip_Pop{}}, nullptr},
        {"the clip ends with its pop",
         {small, Draw_Clip_Pop{}, Draw_Rect{.rect = {0, 0, 60, 60}}},
         "Draw_Rect",
         {0, 0, 60, 60}},
        {"pushes deeper than the saved clips",
         {small, small, small, small, small, small, small, small, small, Draw_Clip_Pop{}, Draw_Clip_Pop{},
          Draw_Clip_Pop{}, Draw_Clip_Pop{}, Draw_Clip_Pop{}, Draw_Clip_Pop{}, Draw_Clip_Pop{}, Draw_Clip_Pop{},
          Draw_Rect{.rect = {0, 0, 200, 100}}, Draw_Clip_Pop{}},
         nullptr},
        {"a shadow spills by its blur",
         {Draw_Shadow{.rect = {50, 20, 40, 30}, .blur = 6, .color = {0, 0, 0, 1}}},
         "Draw_Shadow",
         {40, 10, 60, 50},
         4},
        {"a shadow within the overhang", {Draw_Shadow{.rect = {50, 20, 40, 30}, .blur = 2}}, nullptr, {}, 4},
        {"a line reaches half its width beyond its ends",
         {Draw_Line{.a = {50, 40}, .b = {90, 40}, .width = 4}},
         "Draw_Line",
         {48, 38, 44, 4}},
        {"a wave is 3 px high", {Draw_Wave{.pos = {50, 48}, .width = 40}}, nullptr},
        {"a wave below the bounds", {Draw_Wave{.pos = {50, 49}, .width = 40}}, "Draw_Wave", {50, 49, 40, 3}},
        {"an icon by its size", {Draw_Icon{.pos = {80, 20}, .size = 16}}, "Draw_Icon", {80, 20, 16, 16}},
        {"text wider than the node",
         {Draw_Text{.pos = {50, 20}, .str = "abcdefghij", .size = 10}},
         "Draw_Text",
         {50, 20, 80, 12.5f}},
        {"centred text inside its box",
         {Draw_Text{.pos = {50, 20}, .str = "abcd", .size = 10, .align = Text_Align::Center, .box_w = 40}},
         nullptr},
        {"end-aligned text runs out to the left",
         {Draw_Text{.pos = {50, 20}, .str = "abcdefgh", .size = 10, .align = Text_Align::End, .box_w = 40}},
         "Draw_Text",
         {26, 20, 64, 12.5f}},
        {"text of no size draws nothing", {Draw_Text{.pos = {0, 0}, .str = "abcdefgh", .size = 0}}, nullptr},
        {"glows are not checked", {Draw_Glow_Push{}, Draw_Glow_Pop{}}, nullptr},
        {"over the children", {Draw_Rect{.rect = {0, 0, 60, 60}}}, "Draw_Rect", {0, 0, 60, 60}, 0, true},
        {"over the children, under its own clip", {Draw_Rect{.rect = {0, 0, 200, 100}}}, nullptr, {}, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for every case: a kind is reported once per build site, and these nodes
        // share a site, so a fault from an earlier case would silence a later one.
        Bounds_Fixture f;
        Node n = f.painter(c.cmds, c.over);
        f.custom_kind(n).overhang = c.overhang;
        // With this flag the node's own clip also holds what it paints over its children, so the
        // 200 × 100 rectangle passes.
        if (c.clips) f.d(n).set(Node_Flag::Clips);
        testing::internal::CaptureStderr();
        f.emit();
        std::string said = testing::internal::GetCapturedStderr();
        // A case without a fault must leave both the record and stderr empty.
        if (!c.kind) {
            EXPECT_TRUE(f.t.bounds_faults.empty());
            EXPECT_EQ(said, "");
            continue;
        }
        ASSERT_EQ(f.t.bounds_faults.size(), 1u);
        const Bounds_Fault& fault = f.t.bounds_faults[0];
        EXPECT_EQ(draw_cmd_name(fault.cmd), c.kind);
        EXPECT_EQ(rect_of(fault.drawn), rect_of(c.drawn));
        // The recorded bounds include the overhang but not the pixel of tolerance: an overhang of
        // 4 gives (46, 16, 48, 38).
        Rect bounds = rect_grow(Rect{50, 20, 40, 30}, c.overhang);
        EXPECT_EQ(rect_of(fault.bounds), rect_of(bounds));
        EXPECT_NE(said.find(std::string("draws a ") + c.kind), std::string::npos) << said;
    }
}

// Three nodes from two build sites draw outside their bounds; repeats of a site and kind must stay
// silent, within one emission and in the next.
TEST(Bounds_Check, EachBuildSiteAndKindIsReportedOnce) {
    Bounds_Fixture f;
    // The first rectangle lies left of the bounds, the icon ends at 95 and the last rectangle at
    // 100, both past 90. The two rectangles are one kind, so this list yields two reports.
    const std::vector<Draw_Cmd> spill = {Draw_Rect{.rect = {40, 20, 10, 10}}, Draw_Icon{.pos = {85, 20}, .size = 10},
                                         Draw_Rect{.rect = {90, 20, 10, 10}}};
    Node first = f.painter(spill);
    f.d(first).builder = "sample_widget";
    f.painter(spill);  // built at the same line as the first
    // The location is taken in this file, unlike that of nodes made by fixed() in
    // layout_helpers.hpp, which makes this a second build site.
    Node elsewhere = node_new(f.t, Kind_Tag::Custom, std::source_location::current());
    node_insert_before(f.t, f.t.root, elsewhere, no_node);
    f.painter({Draw_Rect{.rect = {40, 20, 10, 10}}}, false, elsewhere);

    testing::internal::CaptureStderr();
    f.emit();
    std::string said = testing::internal::GetCapturedStderr();
    // Two faults come from the first node, none from the second with the same site, and one from
    // the node built here, in that order.
    ASSERT_EQ(f.t.bounds_faults.size(), 3u);
    EXPECT_EQ(draw_cmd_name(f.t.bounds_faults[0].cmd), "Draw_Rect");
    EXPECT_EQ(draw_cmd_name(f.t.bounds_faults[1].cmd), "Draw_Icon");
    EXPECT_EQ(draw_cmd_name(f.t.bounds_faults[2].cmd), "Draw_Rect");
    EXPECT_EQ(f.t.bounds_faults[2].loc.line(), f.d(elsewhere).loc.line());
    // Each report is a single line, so line ends count reports.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
    EXPECT_NE(said.find("veska/bounds: sample_widget built at layout_helpers.hpp:"), std::string::npos) << said;
    EXPECT_NE(said.find("bounds_check_test.cpp:"), std::string::npos) << said;
    EXPECT_NE(said.find("a repaint of it clears\n"), std::string::npos) << said;
    // The message prefix "veska/bounds" has no slash before it and so does not match this search;
    // a full source path would.
    EXPECT_EQ(said.find("/veska/"), std::string::npos) << "build sites are shown without directories: " << said;

    testing::internal::CaptureStderr();
    f.emit();  // a repaint reports nothing again
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(f.t.bounds_faults.size(), 3u);
}

TEST(Bounds_Check, OffUnlessSwitchedOn) {
    Bounds_Fixture f;
    // Switched off after the fixture's constructor switched it on. The rectangle below covers the
    // whole root and would be reported otherwise.
    f.t.debug_bounds = false;
    f.painter({Draw_Rect{.rect = {0, 0, 200, 100}}});
    testing::internal::CaptureStderr();
    f.emit();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(f.t.bounds_faults.empty());
}
