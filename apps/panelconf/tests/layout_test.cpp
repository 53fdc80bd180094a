// Writing the panel layout: bar files and the order, new bars of each shape, presets and
// the earlier layouts kept in panels-saved.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/panelconf/panelconf.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace panelconf;
namespace fs = std::filesystem;

void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// A file that is missing reads as empty text, so a comparison with known text also proves the file
// is there.
std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> names(const std::vector<Snapshot>& list) {
    std::vector<std::string> out;
    for (const Snapshot& s : list) out.push_back(s.name);
    return out;
}

TEST(PanelconfWrite, BarFileReadsBackAndKeepsComments) {
    testkit::Temp_Dir dir;
    std::string cfg = dir.path.string();
    fs::path file = dir.path / "panels" / "top.conf";
    // Goes in with a comment, a line without a pair, a blank line and pairs of an older bar. The
    // first two survive the write; the pairs are rebuilt from the Bar, so size = 30 becomes 44 and
    // stale.key goes.
    write(file, "# my top bar\nsize = 30\nstale.key = 1\n\nnote without pair\nstart = clock\n");

    Bar bar = bar_make("top", Style::Bar);
    bar.edge = Edge::Top;
    bar.lanes = 2;
    zone_set(bar, Zone::Start, {"launcher", "taskbar"});
    zone_set(bar, Zone::End, {"clock"});
    set_option(bar, "taskbar.mode", "icon");
    set_option(bar, "background", "dark");
    ASSERT_TRUE(write_bar(cfg, bar));
    EXPECT_EQ(read(file),
              "# my top bar\nnote without pair\n"
              "style = bar\nedge = top\noutputs = all\nsize = 44\nlength = fill\nalign = center\n"
              "floating = false\nrounded = true\nexclusive = true\nautohide = never\nlanes = 2\n"
              "start = launcher, taskbar\ncenter = \nend = clock\n"
              "taskbar.mode = icon\nbackground = dark\n");
    EXPECT_EQ(read_bar(cfg, "top"), bar);

    // Round trips: each bar written reads back as itself, a file without lanes keeps none.
    Bar dock = parse_bar("dock",
                         "style = dock\nedge = left\nsize = 80\nautohide = always\ncenter = taskbar\n"
                         "magnify = true\nmagnify_max = 2.0\n");
    // plain has lanes 0, the value of a bar whose file names none. write_bar leaves the key out,
    // because lanes = 0 in a file would read back as 1.
    Bar plain = bar_make("plain", Style::Bar);
    for (const Bar& b : {dock, plain}) {
        ASSERT_TRUE(write_bar(cfg, b)) << b.name;
        EXPECT_EQ(read_bar(cfg, b.name), b) << b.name;
    }
    EXPECT_EQ(read(dir.path / "panels" / "plain.conf").find("lanes"), std::string::npos);
}

TEST(PanelconfWrite, RefusesWhatCannotBeWritten) {
    testkit::Temp_Dir dir;
    std::string cfg = dir.path.string();
    // Covers an upper-case letter, a way out of the folder, an empty name and a slash; the two
    // checks below look where such files would have landed.
    for (std::string_view name : {"Top", "../x", "", "a/b"})
        EXPECT_FALSE(write_bar(cfg, bar_make(name, Style::Bar))) << name;
    EXPECT_FALSE(fs::exists(dir.path / "panels" / "Top.conf"));
    EXPECT_FALSE(fs::exists(dir.path / "x.conf"));

    // A value that would read back cut or set keys of its own leaves the old file.
    Bar bar = bar_make("b", Style::Bar);
    ASSERT_TRUE(write_bar(cfg, bar));
    std::string before = read(dir.path / "panels" / "b.conf");
    // "#fff" would read back empty because # starts a comment, and the line feed would add a size
    // = 20 line of its own.
    for (std::string_view value : {"#fff", "x\nsize = 20"}) {
        Bar bad = bar;
        set_option(bad, "background", value);
        EXPECT_FALSE(write_bar(cfg, bad)) << value;
        EXPECT_EQ(read(dir.path / "panels" / "b.conf"), before);
    }
}

TEST(PanelconfWrite, OrderKeepsOtherKeysAndLoadSkipsMissingBars) {
    testkit::Temp_Dir dir;
    std::string cfg = dir.path.string() + "/new";  // made by the write
    EXPECT_FALSE(load(cfg).found);
    ASSERT_TRUE(write_order(cfg, {"panel", "dock"}));
    EXPECT_EQ(read(cfg + "/panels.conf"), "version = 3\norder = panel, dock\n");
    // Replaces the file by hand with a foreign key and an older order: theme must survive, and the
    // version and order lines are written anew after it.
    write(cfg + "/panels.conf", "theme = x\norder = old\n");
    // gone gets no bar file, so write_order accepts it and load later leaves it out: three names,
    // two bars.
    ASSERT_TRUE(write_order(cfg, {"panel", "gone", "dock"}));
    EXPECT_EQ(read(cfg + "/panels.conf"), "theme = x\nversion = 3\norder = panel, gone, dock\n");

    write(cfg + "/panels/panel.conf", "edge = top\n");
    write(cfg + "/panels/dock.conf", "style = dock\n");
    Layout layout = load(cfg);
    EXPECT_TRUE(layout.found);
    ASSERT_EQ(layout.bars.size(), 2u);
    EXPECT_EQ(layout.bars[0].name, "panel");
    EXPECT_EQ(layout.bars[0].edge, Edge::Top);
    EXPECT_EQ(layout.bars[1], bar_make("dock", Style::Dock));
}

// Each preset's files against the golden copies in tests/presets/<title>, spaces as "_": every bar file of
// the preset, and panels.conf.
TEST(PanelconfShapes, PresetsMatchTheirGoldenFiles) {
    fs::path golden = testkit::source_dir() / "apps/panelconf/tests/presets";
    for (std::size_t i = 0; i < preset_count; ++i) {
        testkit::Temp_Dir dir;
        std::string cfg = dir.path.string();
        // A bar file of no preset, to show that applying one neither deletes nor lists it.
        write(dir.path / "panels" / "old.conf", "edge = right\n");
        ASSERT_TRUE(apply_preset(cfg, Preset(i)));
        std::string title(preset_titles[i]);
        std::ranges::replace(title, ' ', '_');
        fs::path want = golden / title;
        std::size_t files = 0;
        for (const auto& e : fs::directory_iterator(want / "panels")) {
            ++files;
            EXPECT_EQ(read(dir.path / "panels" / e.path().filename()), read(e.path()))
                << title << " " << e.path().filename();
        }
        // The one more is old.conf, so a preset that writes a file without a golden copy fails
        // here.
        EXPECT_EQ(files + 1, std::distance(fs::directory_iterator(dir.path / "panels"), {})) << title;
        EXPECT_EQ(read(dir.path / "panels.conf"), read(want / "panels.conf")) << title;
        // What is written loads as the preset's bars; the old bar file stays, unlisted.
        Layout layout = load(cfg);
        EXPECT_EQ(layout.bars, preset_bars(Preset(i))) << title;
        EXPECT_TRUE(fs::exists(dir.path / "panels" / "old.conf"));
    }
}

// Which preset the layout on disk is: each preset right after it is written; none once a
// bar of it is changed, and none without a layout.
TEST(PanelconfShapes, ThePresetInUseIsFoundFromTheFiles) {
    testkit::Temp_Dir dir;
    const std::string cfg = dir.path.string();
    // An empty folder first, then each preset over the files of the one before, so leftover bar
    // files must not disturb the match.
    EXPECT_EQ(preset_in_use(cfg), std::nullopt);
    for (std::size_t i = 0; i < preset_count; ++i) {
        ASSERT_TRUE(apply_preset(cfg, Preset(i)));
        EXPECT_EQ(preset_in_use(cfg), Preset(i)) << preset_titles[i];
    }
    // The last size line of a file counts, so this sets 41, which no preset uses for its panel.
    write(dir.path / "panels" / "panel.conf", read(dir.path / "panels" / "panel.conf") + "size = 41\n");
    EXPECT_EQ(preset_in_use(cfg), std::nullopt) << "a bar changed since";
}

// Walks each zone of each bar of each preset, so a misspelt applet id in preset_bars shows up as a
// missing catalogue row.
TEST(PanelconfApplets, PresetsUseBuiltInApplets) {
    for (std::size_t i = 0; i < preset_count; ++i)
        for (const Bar& b : preset_bars(Preset(i)))
            for (const auto& zone : b.zones)
                for (const std::string& id : zone) EXPECT_TRUE(catalogue_row(id)) << id;
}

// A live layout of two bars plus a file that is not a bar, made anew for each test. cfg and saved
// are built from dir, so dir has to stay declared first.
struct Saved_Layout : ::testing::Test {
    testkit::Temp_Dir dir;
    std::string cfg = dir.path.string();
    fs::path saved = dir.path / "panels-saved";
    void SetUp() override {
        write(dir.path / "panels.conf", "order = panel, side\n");
        write(dir.path / "panels" / "panel.conf", "edge = top\n");
        write(dir.path / "panels" / "side.conf", "edge = left\n");
        write(dir.path / "panels" / "README", "not a bar\n");
    }
};

TEST_F(Saved_Layout, SavingCopiesTheLayoutAndListsNewestFirst) {
    // Both saves can fall in one second; the second then gets the -2 counter, and the list still
    // has to put it first.
    auto first = snapshot_save(cfg, "Tanvo");
    auto second = snapshot_save(cfg, "Pellet");
    ASSERT_TRUE(first && second);
    // The folder is fresh, so the first name is the bare stamp without a counter.
    EXPECT_EQ(first->size(), 19u);
    EXPECT_TRUE(valid_snapshot_name(*first));
    EXPECT_EQ(read(saved / *first / "panels.conf"), "order = panel, side\n");
    EXPECT_EQ(read(saved / *first / "panels" / "side.conf"), "edge = left\n");
    EXPECT_FALSE(fs::exists(saved / *first / "panels" / "README"));
    EXPECT_EQ(read(saved / *first / "about"), "before = Tanvo\n");
    auto list = snapshot_list(cfg);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (Snapshot{*second, "Pellet"}));
    EXPECT_EQ(list[1], (Snapshot{*first, "Tanvo"}));

    // Not snapshots: hidden folders, folders without panels.conf; an about without
    // `before` lists with an empty one.
    write(saved / ".9999-01-01_00-00-00.tmp" / "panels.conf", "");
    // Its year would put it first in the list, so the count of three below shows that it was left
    // out and not just sorted lower.
    write(saved / "9999-01-01_00-00-00" / "about", "before = x\n");
    write(saved / "0000-01-01_00-00-00" / "panels.conf", "");
    list = snapshot_list(cfg);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2], (Snapshot{"0000-01-01_00-00-00", ""}));
}

TEST_F(Saved_Layout, ElevenSavesKeepTheTenNewest) {
    std::vector<std::string> made;
    for (int i = 0; i < 11; ++i) {
        auto name = snapshot_save(cfg, "Tanvo");
        ASSERT_TRUE(name);
        made.push_back(*name);
    }
    // Saves within one second count up ("-2" … "-11"): the order follows the count.
    std::vector<std::string> want(made.rbegin(), made.rbegin() + 10);
    EXPECT_EQ(names(snapshot_list(cfg)), want);
    EXPECT_FALSE(fs::exists(saved / made[0]));

    // Putting back the oldest with a save first: the save does not prune it away.
    std::string oldest = made[1];
    // Changes the live layout, so the copy made by save_first can be told from the one that is put
    // back.
    write(dir.path / "panels.conf", "order = panel\n");
    // Ten are kept, and the save makes eleven. The first prune spares `oldest`, leaving it and ten
    // others; the second, after the copy is live, drops it, so the list is back at ten.
    ASSERT_TRUE(snapshot_restore(cfg, oldest, true));
    EXPECT_EQ(read(dir.path / "panels.conf"), "order = panel, side\n");
    auto list = snapshot_list(cfg);
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0].before, "restoring an earlier layout");
    EXPECT_EQ(read(saved / list[0].name / "panels.conf"), "order = panel\n");
}

TEST_F(Saved_Layout, PuttingBackReplacesBarFilesThenTheOrder) {
    auto name = snapshot_save(cfg, "Tanvo");
    ASSERT_TRUE(name);
    // One bar changed, one added and one removed since the save: putting back has to undo all
    // three kinds of change.
    write(dir.path / "panels.conf", "order = panel, dock\n");
    write(dir.path / "panels" / "panel.conf", "edge = bottom\n");
    write(dir.path / "panels" / "dock.conf", "style = dock\n");
    fs::remove(dir.path / "panels" / "side.conf");
    ASSERT_TRUE(snapshot_restore(cfg, *name, false));
    EXPECT_EQ(read(dir.path / "panels.conf"), "order = panel, side\n");
    EXPECT_EQ(read(dir.path / "panels" / "panel.conf"), "edge = top\n");
    EXPECT_EQ(read(dir.path / "panels" / "side.conf"), "edge = left\n");
    EXPECT_FALSE(fs::exists(dir.path / "panels" / "dock.conf"));
    EXPECT_EQ(snapshot_list(cfg).size(), 1u);  // no save was asked for
}

TEST_F(Saved_Layout, NamesOutsideTheFolderAreRefused) {
    // x holds a panels.conf just as a snapshot does, so what refuses ../x is the check of the name
    // and not a missing file.
    write(dir.path / "x" / "panels.conf", "order = evil\n");
    write(saved / "0000-00-00_00-00-00" / "panels.conf", "order = kept\n");
    // 2026-01-01 has allowed characters throughout but 10 of them instead of at least 19; the
    // others hold a dot or a slash. Forgetting is tried as well, as it would delete the folder a
    // name leads to.
    for (std::string_view bad :
         {"../x", "0000-00-00_00-00-00/..", "2026-01-01", "../../../../../../tmp/x", "0000-00-00_00-00-00/../../x"}) {
        EXPECT_FALSE(snapshot_restore(cfg, bad, false)) << bad;
        snapshot_forget(cfg, bad);
    }
    EXPECT_TRUE(fs::exists(dir.path / "x" / "panels.conf"));
    EXPECT_EQ(read(dir.path / "panels.conf"), "order = panel, side\n");
    EXPECT_FALSE(snapshot_restore(cfg, "1111-11-11_11-11-11", false));  // not there
    snapshot_forget(cfg, "0000-00-00_00-00-00");
    EXPECT_FALSE(fs::exists(saved / "0000-00-00_00-00-00"));
}

TEST_F(Saved_Layout, TryingAPresetSavesFirstAndUndoesAFailure) {
    Tried ok = apply_layout(cfg, Preset::Minimal);
    ASSERT_TRUE(ok.applied);
    EXPECT_EQ(read_order(cfg), (std::vector<std::string>{"panel"}));
    EXPECT_EQ(snapshot_list(cfg).at(0), (Snapshot{ok.snapshot, "Minimal"}));
    // Back to the two bars, so that the failure below starts from the fixture's layout.
    ASSERT_TRUE(snapshot_restore(cfg, ok.snapshot, false));

    // A bar file the preset cannot write: the layout saved before it comes back.
    fs::create_directories(dir.path / "panels" / "dock.conf");  // a folder in the way
    // Tanvo writes panel.conf and then fails at dock.conf, so the restore has a changed panel.conf
    // to undo. The folder itself is passed over, as bar_files lists no folders.
    Tried failed = apply_layout(cfg, Preset::Tanvo);
    EXPECT_FALSE(failed.applied);
    EXPECT_FALSE(failed.snapshot.empty());
    EXPECT_EQ(read(dir.path / "panels.conf"), "order = panel, side\n");
    EXPECT_EQ(read(dir.path / "panels" / "panel.conf"), "edge = top\n");

    // Without panels.conf nothing is saved and nothing applied.
    testkit::Temp_Dir empty;
    // apply_layout saves first, and save gives up before it makes panels-saved; that is why
    // neither folder appears.
    Tried none = apply_layout(empty.path.string(), Preset::Tanvo);
    EXPECT_FALSE(none.applied);
    EXPECT_TRUE(none.snapshot.empty());
    EXPECT_FALSE(fs::exists(empty.path / "panels-saved"));
    EXPECT_FALSE(fs::exists(empty.path / "panels"));
}

}  // namespace
