// Snap zones, drop zones, HUD landing boxes, resize bands and the divider as plain data.
#include "comp/wm/snap.hpp"

#include <gtest/gtest.h>
#include <string>

using namespace comp;

TEST(CompSnap, EdgeZones) {
    // The area starts at y 30, as under a panel, so its lower edge is 30 + 1050 = 1080. An origin
    // other than 0 shows up code that forgets to add it.
    const Box u = {0, 30, 1920, 1050};
    struct Case {
        const char* what;
        double x, y;
        snap_zone zone;
        Box box;
    };
    // An edge counts up to and including 24 pixels in: y 54 is 30 + 24, and x 1900 is past 1920 -
    // 24 = 1896. Two edges at once make a corner. Above or below the area only the side edges
    // still count, which is why y 1080 gives a corner but 1085 the left half.
    const Case cases[] = {
        {"top-left corner", 0, 30, SNAP_TL, {0, 30, 960, 525}},
        {"24 pixels from the left still counts", 24, 54, SNAP_TL, {0, 30, 960, 525}},
        {"25 does not: top", 25, 54, SNAP_TOP, {0, 30, 1920, 525}},
        {"top-right", 1900, 40, SNAP_TR, {960, 30, 960, 525}},
        {"left half", 10, 500, SNAP_LEFT, {0, 30, 960, 1050}},
        {"right half", 1919, 500, SNAP_RIGHT, {960, 30, 960, 1050}},
        {"bottom-left", 5, 1070, SNAP_BL, {0, 555, 960, 525}},
        {"bottom-right", 1915, 1075, SNAP_BR, {960, 555, 960, 525}},
        {"bottom", 900, 1060, SNAP_BOTTOM, {0, 555, 1920, 525}},
        {"middle", 900, 500, SNAP_NONE, {}},
        {"below the area near the left: left", 3, 1085, SNAP_LEFT, {0, 30, 960, 1050}},
        {"at the bottom edge near the left: bottom-left", 3, 1080, SNAP_BL, {0, 555, 960, 525}},
        {"below the area in the middle", 900, 1085, SNAP_NONE, {}},
        {"over a top panel near the left: left", 10, 10, SNAP_LEFT, {0, 30, 960, 1050}},
        {"over a top panel in the middle", 900, 10, SNAP_NONE, {}},
    };
    for (const Case& c : cases) {
        Box got{};
        EXPECT_EQ(snap_zone_for(u, c.x, c.y, &got), c.zone) << c.what;
        // For SNAP_NONE the box carries no meaning, so it is not compared.
        if (c.zone != SNAP_NONE) {
            EXPECT_EQ(got, c.box) << c.what;
        }
    }
    Box odd{};
    snap_zone_for({0, 0, 1001, 501}, 1000, 200, &odd);
    // 1001 / 2 is 500, so the right half starts at 500 and ends at 1000. The height is not halved
    // and keeps all of its 501 pixels.
    EXPECT_EQ(odd, (Box{500, 0, 500, 501})) << "an odd width loses its last pixel";
    // An area without width has no zones, even for a point on its corner.
    EXPECT_EQ(snap_zone_for({0, 0, 0, 100}, 0, 0, &odd), SNAP_NONE);
}

TEST(CompSnap, DropZonesOverATile) {
    // The title bar covers y 100 to 130, and the middle of the whole box is at y 100 + 165 = 265.
    const Box t = {100, 100, 400, 330};  // title bar of 30 included
    EXPECT_EQ(zone_at(t, 30, 300, 110), DROP_STACK) << "10 pixels below the top of the title bar";
    EXPECT_EQ(zone_at(t, 30, 300, 131), DROP_STACK);
    // Stacking reaches just past the title bar's end at 130: y 131 still stacks and y 132 no
    // longer does.
    EXPECT_EQ(zone_at(t, 30, 300, 132), DROP_BEFORE);
    EXPECT_EQ(zone_at(t, 30, 300, 265), DROP_SWAP) << "the middle";
    EXPECT_EQ(zone_at(t, 30, 300, 400), DROP_AFTER) << "low in the target";
    EXPECT_EQ(zone_at(t, 30, 110, 270), DROP_AFTER) << "the left edge below the middle";
    EXPECT_EQ(zone_at({0, 0, 0, 0}, 0, 5, 5), DROP_AFTER) << "an empty box counts as 1";
}

TEST(CompSnap, HudZoneLandings) {
    const Box u = {0, 0, 1920, 1080};
    // Half the gap of 8 comes off each side. The middle third starts at 640, so the box starts at
    // 644 and is 640 - 8 = 632 wide. The zone numbers are indexes into mt_zones, so reordering
    // that table changes what these lines check.
    EXPECT_EQ(mt_zone_landing(9, u, 8), (Box{644, 4, 632, 1072})) << "the THIRDS middle";
    EXPECT_EQ(mt_zone_landing(0, u, 8), (Box{4, 4, 952, 1072}));
    EXPECT_EQ(mt_zone_landing(12, u, 8), (Box{1444, 4, 472, 1072})) << "the 25 of 75/25";
    EXPECT_EQ(mt_zone_landing(14, u, 8), (Box{4, 4, 1912, 1072})) << "MAX";
    // Half of 60 less the gap would be far below 50, so the minimum applies, even though the box
    // then nearly fills the area.
    EXPECT_EQ(mt_zone_landing(4, {0, 0, 60, 60}, 8), (Box{4, 4, 50, 50})) << "at least 50 each way";
    // The std::string makes this compare the text and not two pointers.
    EXPECT_EQ(mt_pads[mt_zones[13].pad].label, std::string("INSERT"));
}

TEST(CompSnap, ResizeBandsAndCursors) {
    // The box's right edge is at 500 and its lower edge at 400.
    const Box b = {100, 100, 400, 300};
    struct Case {
        const char* what;
        double x, y;
        bool room;
        std::uint32_t edges;
        const char* cursor;
    };
    // A side with room has a band of 3 pixels and one without has 8. Corners reach further along
    // an edge: x 105 is outside the left band of 3 yet gives bottom-left, and y 395 does the same
    // on the right side.
    const Case cases[] = {
        {"left band with room is 3 wide", 102, 200, true, edge_left, "left_side"},
        {"4 pixels in with room: nothing", 104, 200, true, 0, "default"},
        {"against a screen edge the band is 8", 107, 200, false, edge_left, "left_side"},
        {"right band", 498, 200, true, edge_right, "right_side"},
        {"bottom band near the left corner", 105, 398, true, edge_bottom | edge_left, "bottom_left_corner"},
        {"bottom in the middle", 300, 399, true, edge_bottom, "bottom_side"},
        {"right side low gains the bottom", 499, 395, true, edge_right | edge_bottom, "bottom_right_corner"},
        {"no top band", 300, 100, true, 0, "default"},
        {"outside the box", 99, 200, false, 0, "default"},
    };
    for (const Case& c : cases) {
        const std::uint32_t e = resize_band_edges(b, c.x, c.y, c.room, c.room, c.room);
        EXPECT_EQ(e, c.edges) << c.what;
        // The cursor is looked up from the edges just computed, so each row checks both functions
        // together.
        EXPECT_STREQ(resize_cursor_name(e), c.cursor) << c.what;
    }
    // The band around a floating window: below it, near its left edge, is the corner.
    EXPECT_EQ(resize_outside_edges(b, 70, 104, 405), edge_bottom | edge_left);
    // Here 70 is the top of the title bar, above the box's own top at 100. A point 5 pixels
    // outside still counts and one 9 pixels outside does not; y 80 is beside the title bar and y
    // 60 above it, where there is no band.
    EXPECT_EQ(resize_outside_edges(b, 70, 95, 200), edge_left);
    EXPECT_EQ(resize_outside_edges(b, 70, 505, 80), edge_right) << "beside the title bar";
    EXPECT_EQ(resize_outside_edges(b, 70, 91, 200), 0u) << "9 pixels out";
    EXPECT_EQ(resize_outside_edges(b, 70, 300, 409), 0u);
    EXPECT_EQ(resize_outside_edges(b, 70, 300, 60), 0u) << "above the title bar";
}

TEST(CompSnap, DividerAndUnsnap) {
    // With three gaps of 8 taken off, 1896 pixels are left to share. 0.55 of that is 1042.8,
    // rounded to 1043, and 1043 / 1896 is 0.5501, hence the tolerance.
    const Box u = {0, 0, 1920, 1080};
    // The divider of a 0.55 master sits at 8 + 1043: the ratio comes back.
    EXPECT_NEAR(divider_ratio(u, 8, 8 + 1043), 0.55, 1e-3);
    // The ratio stays within 0.2 and 0.8, so a divider dragged to either edge still leaves room on
    // both sides.
    EXPECT_DOUBLE_EQ(divider_ratio(u, 8, 10), 0.2) << "clamped low";
    EXPECT_DOUBLE_EQ(divider_ratio(u, 8, 1919), 0.8) << "clamped high";
    // A maximized 1280-wide window grabbed at 25 % restores to 800 wide, 200 left of the pointer.
    EXPECT_EQ(unsnap_box(700, 15, 0.25, 800, 600, 30), (Box{500, 45, 800, 600}));
}
