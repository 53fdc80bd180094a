// The Disk Usage place through update: measuring, moving around in the kept scan without
// reading the disk, stale and cancelled results, the node actions, the ring chart's
// segments, picture and hit test, and the names the pages show.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/usage/usage.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::usage_test {
namespace {

namespace fs = std::filesystem;

void put_mb(const fs::path& p, int mb) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(std::size_t(mb) << 20, 'x');
}

// Three folders of 10, 20 and 70 MB, one with a folder inside, and a small file.
struct Tree {
    testkit::Temp_Dir t{"files-usage"};
    std::string root = t.path.string();
    State s = testing::state_for({root});
    Tree() {
        put_mb(t.path / "ten/a.bin", 10);
        put_mb(t.path / "twenty/b.bin", 20);
        put_mb(t.path / "seventy/deep/c.bin", 70);
        testing::put(root + "/note.txt", "hello");
        testing::settle(s, start(s));
    }
    Usage_State& u() { return usage_of(*s.win); }
    const duscan::Scan& scan() { return *usage_scan(*s.win); }
    std::int32_t node(const std::string& rel) { return duscan::find(scan(), rel.empty() ? root : root + "/" + rel); }
};

TEST(Usage_Place, MeasuresOnceAndMovesAroundWithoutReadingTheDisk) {
    Tree f;
    State& s = f.s;
    auto ran = testing::settle(s, update(s, Msg(msg::Usage_Here{})));
    EXPECT_EQ(s.win->path, "usage://" + f.root);
    EXPECT_EQ(ran.jobs, 1);
    EXPECT_EQ(ran.cancels.front(), job_tag(s.win->id, Job_Kind::Disk_Usage));
    ASSERT_NE(usage_scan(*s.win), nullptr);
    EXPECT_FALSE(f.u().busy);
    const duscan::Node& root = f.scan().nodes[0];
    EXPECT_EQ(root.files, 4);
    EXPECT_EQ(f.scan().nodes[std::size_t(root.kids[0])].name, "seventy") << "largest first";

    // The tree on disk is gone; moving inside the scan still shows it and starts nothing.
    fs::remove_all(f.t.path / "seventy");
    for (const std::string& to : {f.root + "/seventy", f.root + "/seventy/deep", f.root}) {
        auto moved = testing::settle(s, update(s, Msg(msg::Nav_To{"usage://" + to})));
        EXPECT_EQ(moved.jobs, 0) << to;
        EXPECT_GE(duscan::find(f.scan(), to), 0) << to;
    }
    auto back = testing::settle(s, update(s, Msg(msg::Go_Back{})));
    EXPECT_EQ(back.jobs, 0);
    // A folder outside the scan is measured.
    auto outside = testing::settle(s, update(s, Msg(msg::Nav_To{"usage://" + fs::path(f.root).parent_path().string()})));
    EXPECT_EQ(outside.jobs, 1);
    // Reload in the place measures again.
    EXPECT_EQ(testing::settle(s, update(s, Msg(msg::Reload{}))).jobs, 1);
}

TEST(Usage_Place, StaleCancelledAndOrphanedResultsAreDropped) {
    Tree f;
    State& s = f.s;
    testing::settle(s, update(s, Msg(msg::Usage_Here{})));
    const duscan::Scan* shown = usage_scan(*s.win);
    // A second measurement starts; the first one's late answers carry the old generation.
    Cmd second = update(s, Msg(msg::Nav_To{"usage://" + f.root + "/ten/x"}));
    EXPECT_TRUE(f.u().busy);
    const std::int64_t now = f.u().gen;
    auto old = std::make_shared<Usage_Scan>();
    old->scan = duscan::measure(f.root + "/ten");
    testing::run(update(s, Msg(msg::Usage_Progress{s.win->id, now - 1, 99, 99, 99})));
    EXPECT_EQ(f.u().files, 0);
    testing::run(update(s, Msg(msg::Usage_Done{s.win->id, now - 1, old, false})));
    EXPECT_EQ(usage_scan(*s.win), shown);
    EXPECT_TRUE(f.u().busy);
    // A cancelled answer of the current generation ends the busy state and shows nothing new.
    testing::run(update(s, Msg(msg::Usage_Done{s.win->id, now, old, true})));
    EXPECT_EQ(usage_scan(*s.win), shown);
    EXPECT_FALSE(f.u().busy);
    // Stop with nothing running does nothing; while measuring it cancels the job.
    EXPECT_TRUE(testing::run(update(s, Msg(msg::Usage_Cancel{}))).cancels.empty());
    testing::run(update(s, Msg(msg::Usage_Rescan{})));
    auto stopped = testing::run(update(s, Msg(msg::Usage_Cancel{})));
    EXPECT_EQ(stopped.cancels, std::vector<std::uint64_t>{job_tag(s.win->id, Job_Kind::Disk_Usage)});
    EXPECT_FALSE(f.u().busy);
    // A result for a window that is gone lands on the spare window and is freed.
    testing::run(update(s, Msg(msg::Usage_Done{12345, 1, old, false})));
    EXPECT_EQ(usage_scan(*s.spare_win), nullptr);
    EXPECT_EQ(old.use_count(), 1) << "only this test holds it";
}

TEST(Usage_Place, NodeActions) {
    Tree f;
    State& s = f.s;
    testing::settle(s, update(s, Msg(msg::Usage_Here{})));
    const std::int32_t seventy = f.node("seventy");
    ASSERT_GT(seventy, 0);
    testing::settle(s, update(s, Msg(msg::Usage_Go{seventy})));
    EXPECT_EQ(s.win->path, "usage://" + f.root + "/seventy");
    testing::settle(s, update(s, Msg(msg::Usage_Go{std::int64_t(f.scan().nodes.size())})));
    EXPECT_EQ(s.win->path, "usage://" + f.root + "/seventy") << "an index outside the scan does nothing";

    // The smaller-files node and the root are never binned; a folder is taken out at once.
    testing::settle(s, update(s, Msg(msg::Nav_To{"usage://" + f.root})));
    std::int32_t small = -1;
    for (std::int32_t k : f.scan().nodes[0].kids)
        if (f.scan().nodes[std::size_t(k)].kind == duscan::Kind::Small) small = k;
    ASSERT_GT(small, 0);
    const std::int64_t total = f.scan().nodes[0].size;
    for (std::int64_t n : {std::int64_t(0), std::int64_t(small)}) {
        Cmd c = update(s, Msg(msg::Usage_Trash{n}));
        EXPECT_EQ(c.core.kind, veska::Cmd_Kind::None) << n;
    }
    const std::int32_t ten = f.node("ten");
    const std::int64_t ten_size = f.scan().nodes[std::size_t(ten)].size;
    Cmd bin = update(s, Msg(msg::Usage_Trash{ten}));  // the transfer is not run here
    EXPECT_NE(bin.core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(f.scan().nodes[0].size, total - ten_size);
    EXPECT_EQ(f.node("ten"), -1);
    // Binned once: a second ask (a menu built before the first answer) bins nothing, not
    // whatever has come to lie at that path since.
    Cmd again = update(s, Msg(msg::Usage_Trash{ten}));
    EXPECT_EQ(again.core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(f.scan().nodes[0].size, total - ten_size);

    // Show in Its Folder: the file selected in its folder's listing.
    std::int32_t deep = f.node("seventy/deep");
    const std::int32_t file = f.scan().nodes[std::size_t(deep)].kids[0];
    testing::settle(s, update(s, Msg(msg::Usage_Open{file})));
    EXPECT_EQ(s.win->path, f.root + "/seventy/deep");
    EXPECT_EQ(testing::selected(s), std::vector<std::string>{"c.bin"});

    // The start cards: home, the computer, and a device entry or "/" when there is none.
    s.devices = {{"Stick", "/media/stick"}, {"Root", "/"}};
    for (auto [value, want] : {std::pair<std::uint64_t, std::string>{0, s.home}, {1, "/"}, {2, "/media/stick"}, {5, "/"}}) {
        Cmd c = update(s, Msg(msg::Usage_Measure{value}));  // the measurement is not run here
        EXPECT_EQ(s.win->path, "usage://" + want) << value;
    }
}

TEST(Usage_Ring, SegmentsHitTestAndClick) {
    Tree f;
    State& s = f.s;
    testing::settle(s, update(s, Msg(msg::Usage_Here{})));
    Usage_State& u = f.u();
    ring_draw(u, f.scan(), 0, s.theme, 340);
    ASSERT_TRUE(u.ring_ok);
    ASSERT_GE(u.segments.size(), 4u);
    const Ring_Segment& first = u.segments[0];
    EXPECT_EQ(first.node, f.node("seventy"));
    EXPECT_EQ(first.start, 0.0f);
    const float turn = 2 * std::numbers::pi_v<float>;
    EXPECT_NEAR(first.end / turn, 0.70, 0.02) << "70 of about 100 MB";
    EXPECT_EQ(u.segments[1].depth, 2) << "the folder's own child follows it, one ring out";

    auto at = [](float x, float y) { return veska::Pointer_At{.pos = {x, y}, .size = {340, 340}, .inside = true}; };
    const float R = 340.0f / 2 - 2, h = 0.28f * R, b = (R - h) / 3;
    EXPECT_EQ(ring_hit(u, at(170, 170)), 0) << "the centre disc";
    EXPECT_EQ(ring_hit(u, at(170.01f, 170 - h - b / 2)), f.node("seventy")) << "twelve o'clock, ring 1";
    EXPECT_EQ(ring_hit(u, at(1, 1)), -1) << "the corner, outside ring 3";
    EXPECT_EQ(ring_hit(u, veska::Pointer_At{.pos = {170, 170}, .size = {340, 340}}), -1) << "not inside";
    // Just before and after the end of the largest arc on ring 1.
    const float r1 = h + b / 2;
    auto on_ring = [&](float a) { return at(170 + r1 * std::sin(a), 170 - r1 * std::cos(a)); };
    EXPECT_EQ(ring_hit(u, on_ring(first.end - 0.01f)), first.node);
    EXPECT_NE(ring_hit(u, on_ring(first.end + 0.01f)), first.node);

    // The picture: the centre disc faint, the corner clear, the largest arc in its colour.
    auto px = [&](int x, int y) { return &u.ring->pixels[(std::size_t(y) * 340 + std::size_t(x)) * 4]; };
    EXPECT_EQ(px(170, 170)[3], std::uint8_t(std::lround(0.08 * 255)));
    EXPECT_EQ(px(0, 0)[3], 0);
    const veska::Color top = ring_colour(f.scan(), 0, first.node, s.theme, false);
    EXPECT_GT(top[2], top[0]) << "hue 0.58 is blue";
    EXPECT_EQ(px(180, int(170 - r1))[3], 255);
    const std::shared_ptr<veska::Image> kept = u.ring;
    ring_draw(u, f.scan(), 0, s.theme, 340);
    EXPECT_EQ(u.ring, kept) << "an unchanged key keeps the picture";

    // Hover and click: the hovered arc is lighter; a click goes into it, the centre goes up.
    testing::run(update(s, Msg(msg::Usage_Hover{on_ring(0.5f)})));
    EXPECT_EQ(u.hover, first.node);
    ring_draw(u, f.scan(), 0, s.theme, 340);
    EXPECT_NE(u.ring, kept);
    const veska::Color lit = ring_colour(f.scan(), 0, first.node, s.theme, true);
    EXPECT_GT(lit[0] + lit[1] + lit[2], top[0] + top[1] + top[2]);
    testing::settle(s, update(s, Msg(msg::Usage_Click{})));
    EXPECT_EQ(s.win->path, "usage://" + f.root + "/seventy");
    ring_draw(u, f.scan(), f.node("seventy"), s.theme, 340);
    testing::run(update(s, Msg(msg::Usage_Hover{at(170, 170)})));
    testing::settle(s, update(s, Msg(msg::Usage_Click{})));
    EXPECT_EQ(s.win->path, "usage://" + f.root);
}

TEST(Usage_Ring, AChildlessCentreDrawsOnlyTheDisc) {
    testkit::Temp_Dir t("files-usage");
    auto scan = duscan::measure(t.path.string());
    Usage_State u;
    veska::Theme th;
    ring_draw(u, *scan, 0, th, 340);
    ASSERT_TRUE(u.ring_ok);
    EXPECT_TRUE(u.segments.empty());
    std::size_t lit = 0;
    for (std::size_t i = 3; i < u.ring->pixels.size(); i += 4) lit += u.ring->pixels[i] != 0;
    const double disc = std::numbers::pi * std::pow(0.28 * 168, 2);
    EXPECT_NEAR(double(lit), disc, disc * 0.05);
}

TEST(Usage_Page, NodeNames) {
    duscan::Node small{.kind = duscan::Kind::Small, .files = 1};
    EXPECT_EQ(node_name(small), "1 smaller file");
    small.files = 1234;
    EXPECT_EQ(node_name(small), "1,234 smaller files");
    EXPECT_EQ(node_name({.name = "/", .parent = -1}), "");
    EXPECT_EQ(node_name({.name = "/home/me", .parent = -1}), "me");
    EXPECT_EQ(node_name({.name = "", .parent = -1}), ".");
    EXPECT_EQ(node_name({.name = "pics", .parent = 3}), "pics");
}

}  // namespace
}  // namespace veska_files
