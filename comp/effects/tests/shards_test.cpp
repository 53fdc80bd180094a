// The effects that break a window into moving cells, as plain data: the cells tile the
// window, the window stands whole at the effect's start and is gone at its end, the cells
// stay in the room the effect may draw in, and the genie pours the nearest rows first.
#include "comp/effects/shards.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace comp;

namespace {

// The kinds that play in cells. Tests loop over this list, so a new kind added here is held to the
// same rules.
constexpr int kinds[] = {Sh_Shatter, Sh_Explode, Sh_Dissolve, Sh_Glitch, Sh_Melt, Sh_Genie, Sh_Pixelate};

// A 400 × 324 window (title bar included) with its effect's room, aiming at a spot on a
// bar below it.
Shard_Scene scene_of(int kind, int w = 400, int h = 324) {
    Shard_Scene s;
    s.kind = kind;
    s.w = w, s.h = h;
    s.room = fx_shader_margins(kind, {100, 76, w, h}, 1080, {560, 1040, 40, 30});
    s.target = {460, 964, 40, 30};
    s.seed = 0.37f;
    return s;
}

}  // namespace

TEST(CompShards, TheCellsTileTheWindowWithoutGapsOrOverlaps) {
    struct Size {
        int w, h;
    };
    // The odd sizes try the limits of the cutting: a single pixel, a very tall strip and a very
    // flat one must still give cells with a real area.
    for (int kind : kinds)
        for (const Size z : {Size{1, 1}, Size{400, 324}, Size{1920, 1080}, Size{37, 5000}, Size{853, 17}}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " " << z.w << "×" << z.h);
            const std::vector<Fbox> cells = shard_cells(kind, z.w, z.h);
            ASSERT_FALSE(cells.empty());
            EXPECT_LE(cells.size(), 1200u) << "few enough scene nodes to cut again at every tick";
            double area = 0;
            for (const Fbox& c : cells) {
                EXPECT_GT(c.w, 0);
                EXPECT_GT(c.h, 0);
                EXPECT_GE(c.x, -1e-9);
                EXPECT_GE(c.y, -1e-9);
                EXPECT_LE(c.x + c.w, z.w + 1e-9);
                EXPECT_LE(c.y + c.h, z.h + 1e-9);
                area += c.w * c.h;
            }
            // Inside the window and adding up to it: no cell overlaps another.
            EXPECT_NEAR(area, double(z.w) * z.h, 1e-6 * z.w * z.h);
        }
    // A zero or negative side gives no cells rather than empty or inverted ones.
    EXPECT_TRUE(shard_cells(Sh_Shatter, 0, 300).empty());
    EXPECT_TRUE(shard_cells(Sh_Genie, 400, -3).empty());
}

TEST(CompShards, TheWindowStandsWholeAtTheStartAndIsGoneAtTheEnd) {
    for (int kind : kinds) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        const Shard_Scene s = scene_of(kind);
        const std::vector<Fbox> cells = shard_cells(kind, s.w, s.h);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Fbox& c = cells[i];
            // The index goes in with the cell because cells can move differently from one another.
            // At progress 0 that difference must vanish, or the window would jump when the effect
            // begins.
            const Shard_Place whole = shard_at(s, c, int(i), 0);
            EXPECT_NEAR(whole.box.x, c.x, 1e-9);
            EXPECT_NEAR(whole.box.y, c.y, 1e-9);
            EXPECT_NEAR(whole.box.w, c.w, 1e-9);
            EXPECT_NEAR(whole.box.h, c.h, 1e-9);
            EXPECT_EQ(whole.alpha, 1);
            EXPECT_EQ(whole.focus, 0);
            EXPECT_EQ(shard_at(s, c, int(i), 1).alpha, 0) << "cell " << i;
            // Out-of-range progress is held at the ends.
            EXPECT_EQ(shard_at(s, c, int(i), -0.5).alpha, 1);
            EXPECT_EQ(shard_at(s, c, int(i), 7).alpha, 0);
            // NaN compares false with any number, so an ordinary range check lets it through. It
            // has to count as the end, where nothing is drawn.
            EXPECT_EQ(shard_at(s, c, int(i), std::nan("")).alpha, 0);
        }
    }
}

TEST(CompShards, CellsStayInTheRoomTheEffectDrawsIn) {
    for (int kind : kinds) {
        if (kind == Sh_Genie) continue;  // it aims at its target (below)
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        const Shard_Scene s = scene_of(kind);
        const std::vector<Fbox> cells = shard_cells(kind, s.w, s.h);
        bool moved_out = false;
        // Steps of 0.02 through the effect, since a cell on a curved path may be farthest out
        // somewhere in the middle.
        for (int step = 0; step <= 50; ++step) {
            const double g = step / 50.0;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const Shard_Place p = shard_at(s, cells[i], int(i), g);
                // A cell that is no longer visible may be anywhere.
                if (p.alpha <= 0) continue;
                // The room is given as distances outward, so the left limit is at -room.left and
                // the right one at the width plus room.right.
                EXPECT_GE(p.box.x, -s.room.left - 1e-6) << "g " << g << " cell " << i;
                EXPECT_GE(p.box.y, -s.room.top - 1e-6) << "g " << g << " cell " << i;
                EXPECT_LE(p.box.x + p.box.w, s.w + s.room.right + 1e-6) << "g " << g << " cell " << i;
                EXPECT_LE(p.box.y + p.box.h, s.h + s.room.bottom + 1e-6) << "g " << g << " cell " << i;
                moved_out |= p.box.x < 0 || p.box.y < 0 || p.box.x + p.box.w > s.w || p.box.y + p.box.h > s.h;
            }
        }
        // The kinds with room use it; dissolve and pixelate stay inside the window.
        const bool has_room = s.room.left || s.room.top || s.room.right || s.room.bottom;
        // Checks both ways: an effect given room must use it, and one given none must keep its
        // cells inside the window.
        EXPECT_EQ(moved_out, has_room);
    }
}

TEST(CompShards, TheGeniePoursTheRowsNearestItsTargetFirstAndEndsInsideIt) {
    for (const bool below : {true, false}) {
        SCOPED_TRACE(below ? "spot below" : "spot above");
        Shard_Scene s = scene_of(Sh_Genie);
        // Puts the spot above the window, from y = -400 to -370, so the pouring has to start from
        // the other end.
        if (!below) s.target = {460, -400, 40, 30};
        const std::vector<Fbox> rows = shard_cells(Sh_Genie, s.w, s.h);
        ASSERT_GE(rows.size(), 16u);
        // Rows are numbered from the top, so the one nearest a spot below is the last and the one
        // nearest a spot above is the first.
        const std::size_t nearest = below ? rows.size() - 1 : 0, farthest = below ? 0 : rows.size() - 1;
        const Shard_Place near = shard_at(s, rows[nearest], int(nearest), 0.3),
                          far = shard_at(s, rows[farthest], int(farthest), 0.3);
        EXPECT_LT(near.box.w, far.box.w * 0.8) << "the nearest row narrows first";
        // An exact comparison is right here, because a row that has not started keeps its width
        // unchanged.
        EXPECT_EQ(far.box.w, rows[farthest].w) << "the farthest has not begun";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // At the end the rows are clear, but their boxes must still lie in the spot, give or
            // take half a pixel, or the last visible frames would miss it.
            const Shard_Place p = shard_at(s, rows[i], int(i), 1);
            EXPECT_GE(p.box.x, s.target.x - 0.5);
            EXPECT_LE(p.box.x + p.box.w, s.target.x + s.target.w + 0.5);
            EXPECT_GE(p.box.y, s.target.y - 0.5);
            EXPECT_LE(p.box.y + p.box.h, s.target.y + s.target.h + 0.5);
        }
    }
}

TEST(CompShards, PixelatedBlocksFlattenBeforeTheyGo) {
    const Shard_Scene s = scene_of(Sh_Pixelate);
    const std::vector<Fbox> blocks = shard_cells(Sh_Pixelate, s.w, s.h);
    int gone_half = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Flattening runs ahead of the progress: past 0.2 at 0.2 and complete at 0.4. Only after
        // that may blocks disappear, so a block does not go while it still shows detail.
        EXPECT_GT(shard_at(s, blocks[i], int(i), 0.2).focus, 0.2);
        const Shard_Place flat = shard_at(s, blocks[i], int(i), 0.4);
        EXPECT_EQ(flat.focus, 1) << "one colour per block";
        EXPECT_EQ(flat.alpha, 1) << "and every block still there";
        // Adds 1 for each block already clear at 0.7, late enough for some to be gone and early
        // enough for some to be left.
        gone_half += shard_at(s, blocks[i], int(i), 0.7).alpha == 0;
    }
    // They go one by one, not all at once.
    EXPECT_GT(gone_half, 0);
    EXPECT_LT(gone_half, int(blocks.size()));
}

TEST(CompShards, EffectSettingsNameTheirShaderKindAndTime) {
    // Settings without a shader kind still give 700 ms. Two settings may share a kind, as 5 and 16
    // both do with the burn.
    struct Case {
        int fx, kind, ms;
    };
    for (const Case c : {Case{1, Sh_None, 700}, Case{4, Sh_None, 700}, Case{5, Sh_Burn, 700}, Case{15, Sh_None, 700},
                         Case{16, Sh_Burn, 700}, Case{17, Sh_Dissolve, 560}, Case{18, Sh_Pixelate, 460},
                         Case{19, Sh_Glitch, 400}, Case{24, Sh_Melt, 850}, Case{26, Sh_Suck, 460},
                         Case{27, Sh_Genie, 560}, Case{28, Sh_Shatter, 1100}, Case{29, Sh_Explode, 800},
                         Case{30, Sh_None, 700}}) {
        EXPECT_EQ(fx_shader_kind(c.fx), c.kind) << c.fx;
        EXPECT_EQ(fx_shader_ms(c.fx), c.ms) << c.fx;
    }
    // Sh_None is in the list as well, so that having no effect does not cut the window into cells.
    for (int kind : {Sh_Burn, Sh_Switch, Sh_Portal, Sh_Lightning, Sh_Dust, Sh_Black_Hole, Sh_Suck, Sh_None})
        EXPECT_FALSE(plays_in_shards(kind)) << kind << " needs a shader of its own";
}
