// The clipboard history over a store folder of its own (in a data folder whose name holds a
// quote and a command), with wl-copy, zenity and tanvo-clip-store stand-ins on PATH that
// record the argument vector they get.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/morrin_panel/clipboard/clipboard.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

namespace morrin_panel {
namespace {

namespace fs = std::filesystem;

struct Store : ::testing::Test {
    testkit::Temp_Dir tmp;
    fs::path data, dir, bin, logs;
    std::string old_path, old_data;
    Clip_State c;

    void SetUp() override {
        // A shell line built from this path would break at the quote or run the command, leaving a
        // file named x behind.
        data = tmp.path / "it's $(touch x)";
        dir = data / "tanvo/clipboard";
        bin = tmp.path / "bin";
        logs = tmp.path / "logs";
        for (const fs::path& p : {dir / "items", bin, logs}) fs::create_directories(p);
        for (const char* name : {"wl-copy", "zenity", "tanvo-clip-store"}) {
            // Each script writes its arguments one a line to a .tmp file and renames it as its
            // last step, so a reader that sees the .args file sees it whole. The wl-copy one saves
            // its standard input first; the zenity one prints the path a user would have chosen.
            std::ofstream(bin / name) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                             (logs / name).string() + ".args.tmp\"\n" +
                                             (std::string(name) == "wl-copy"
                                                  ? "cat > \"" + (logs / name).string() + ".in\"\n"
                                                  : std::string(name) == "zenity"
                                                        ? "printf '%s\\n' \"" + (tmp.path / "saved").string() + "\"\n"
                                                        : "") +
                                             "mv \"" + (logs / name).string() + ".args.tmp\" \"" +
                                             (logs / name).string() + ".args\"\n";
            fs::permissions(bin / name, fs::perms::owner_all);
        }
        // Copied into strings before the setenv calls, which may make getenv's pointers invalid.
        old_path = std::getenv("PATH");
        if (const char* d = std::getenv("XDG_DATA_HOME")) old_data = d;
        ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        // A command run by mistake would drop its file in the current folder, so that has to be
        // one the tests can look in.
        ASSERT_EQ(::chdir(tmp.path.c_str()), 0);
    }
    // A variable that was not set before comes back as an empty one.
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", old_data.c_str(), 1);
    }
    void item(const std::string& id, const std::string& bytes) { std::ofstream(dir / "items" / id) << bytes; }
    void index(const std::string& text) { std::ofstream(dir / "index") << text; }
    void pins(const std::string& text) { std::ofstream(dir / "pins") << text; }
    // Waits for the tool's run to finish, then removes the record so that the next call waits for
    // a new run. The list is empty when the tool got no arguments, and also when no run showed up
    // in time.
    std::vector<std::string> args(const std::string& name) {
        std::vector<std::string> out;
        fs::path p = logs / (name + ".args");
        if (!testkit::wait_for([&] { return fs::exists(p); })) return {};
        std::ifstream in(p);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        fs::remove(p);
        return out;
    }
    // The ids in the order of the rows: `view` holds positions in `entries`, so each is looked up
    // there.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (int i : c.view) out.push_back(c.entries[std::size_t(i)].id);
        return out;
    }
};

TEST_F(Store, SearchPinsFirstAndTheSelectionFollowsDeletes) {
    item("a1", "Alpha ABC text");
    item("b2", "beta");
    item("c3", "gamma abc");
    item("d4", "delta");
    // The last line lacks its size field and gives no entry. Likewise, the pin for an id the index
    // doesn't hold adds no row.
    index("a1\ttext\t14\nb2\ttext\t4\nc3\ttext\t9\nd4\ttext\t5\nshort\ttext\n");
    pins("c3\nnot-listed\n");
    load_clip_index(c);
    EXPECT_EQ(dir.string(), clip_dir(c));
    // c3 moves to the front as the one pinned entry; the others keep the index's order. `entries`
    // itself is not reordered, so position 0 is still a1.
    EXPECT_EQ(shown(), (std::vector<std::string>{"c3", "a1", "b2", "d4"}));
    EXPECT_EQ(c.entries[0].preview, "Alpha ABC text");
    EXPECT_EQ(c.entries[0].size, 14);

    set_clip_query(c, "abc");
    EXPECT_EQ(shown(), (std::vector<std::string>{"c3", "a1"}));
    set_clip_query(c, "ALPHA");
    EXPECT_EQ(shown(), (std::vector<std::string>{"a1"}));
    set_clip_query(c, "zzz");
    EXPECT_TRUE(c.view.empty());
    set_clip_query(c, "");

    // Pinning moves the entry into the pinned group at once.
    ASSERT_TRUE(clip_pin_toggle(c, 3));
    EXPECT_EQ(args("tanvo-clip-store"), (std::vector<std::string>{"pin", "d4"}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"c3", "d4", "a1", "b2"}));

    // Deleting the selected last row moves the selection to the new last row.
    c.sel = 3;
    // The 1 is a position in `entries`, not a row: b2 is shown in row 3, the last. Three rows
    // remain after it goes, so the selection drops from 3 to 2.
    ASSERT_TRUE(clip_delete(c, 1));  // b2
    EXPECT_EQ(args("tanvo-clip-store"), (std::vector<std::string>{"delete", "b2"}));
    EXPECT_EQ(c.sel, 2);
    EXPECT_FALSE(clip_delete(c, 9));
    EXPECT_FALSE(clip_copy(c, -1));
    while (!c.entries.empty()) clip_delete(c, 0);
    // An emptied list leaves the selection at 0, not at -1.
    EXPECT_EQ(c.sel, 0);
}

TEST_F(Store, IdsAndPathsReachTheToolsAsOneWordAndRunNothing) {
    // The item file exists, so the entry can be left out only for its id.
    item("$(touch x)", "evil");
    item("ok-1", "plain text");
    item("pic", "\x89PNG\r\n\x1a\n....");
    // Of four lines the first two have ids outside the allowed letters, which leaves ok-1 at
    // position 0 and pic at 1. The extra tab ending the last line does no harm.
    index("'$(touch x)'\ttext\t4\n$(touch x)\ttext\t4\nok-1\ttext\t10\npic\timage\t10240\t\n");
    load_clip_index(c);
    ASSERT_EQ(c.entries.size(), 2u);  // ids the store never makes are left out
    EXPECT_EQ(c.entries[1].id, "pic");
    EXPECT_TRUE(c.entries[1].image);
    // The size is the index's figure; the item file holds just 12 bytes.
    EXPECT_EQ(c.entries[1].size, 10240);

    ASSERT_TRUE(clip_copy(c, 0));
    // Text goes without a type argument. Since args() also gives an empty list when nothing ran,
    // the check of the standard input below is what shows that the tool was started.
    EXPECT_EQ(args("wl-copy"), std::vector<std::string>{});
    EXPECT_TRUE(testkit::wait_for([&] { return files::read_small_file((logs / "wl-copy.in").string(), 100) == "plain text"; }));
    ASSERT_TRUE(clip_copy(c, 1));
    EXPECT_EQ(args("wl-copy"), (std::vector<std::string>{"--type", "image/png"}));

    EXPECT_FALSE(clip_save(c, 0));  // a text entry is not saved
    ASSERT_TRUE(clip_save(c, 1));
    std::vector<std::string> z = args("zenity");
    ASSERT_FALSE(z.empty());
    std::string home = std::getenv("HOME");
    EXPECT_NE(std::ranges::find(z, "--filename=" + home + "/Pictures/clip-pic.png"), z.end());
    EXPECT_TRUE(testkit::wait_for([&] { return fs::exists(tmp.path / "saved.png"); }));
    EXPECT_EQ(files::read_small_file((tmp.path / "saved.png").string(), 100), "\x89PNG\r\n\x1a\n....");

    // Looks in both folders a stray touch could have run in: the current one and the data folder.
    EXPECT_FALSE(fs::exists(tmp.path / "x"));
    EXPECT_FALSE(fs::exists(data / "x"));
}

TEST_F(Store, ClearTakesOnlyTheStoresItemsAndPrivateModeIsTheFile) {
    // A folder beside the data folder whose name a broken quote would reach.
    fs::create_directories(tmp.path / "items");
    std::ofstream(tmp.path / "items/keep") << "k";
    item("a1", "x");
    index("a1\ttext\t1\n");
    pins("a1\n");
    load_clip_index(c);
    clip_clear(c);
    EXPECT_TRUE(c.entries.empty());
    EXPECT_FALSE(fs::exists(dir / "index"));
    EXPECT_TRUE(fs::is_directory(dir / "items"));
    EXPECT_TRUE(fs::is_empty(dir / "items"));
    // Clearing keeps the pins file even though the item it names is gone.
    EXPECT_TRUE(fs::exists(dir / "pins"));
    EXPECT_TRUE(fs::exists(tmp.path / "items/keep"));

    EXPECT_FALSE(clip_paused(c));
    clip_toggle_private(c);
    EXPECT_TRUE(clip_paused(c));
    clip_toggle_private(c);
    EXPECT_FALSE(clip_paused(c));
}

TEST_F(Store, ThePollRereadsAChangedIndexAtMostOnceASecond) {
    item("a1", "one");
    index("a1\ttext\t3\n");
    // A fresh state has seen no index, so the first poll counts as a change and loads it.
    EXPECT_TRUE(clip_poll(c, 5000));
    EXPECT_EQ(c.entries.size(), 1u);
    item("b2", "two");
    index("b2\ttext\t3\na1\ttext\t3\n");
    // The poll goes by the index's modification time, so the rewritten file is stamped with the
    // present time explicitly.
    struct timespec ts[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ::utimensat(AT_FDCWD, (dir / "index").c_str(), ts, 0);
    EXPECT_FALSE(clip_poll(c, 5500));  // within the second
    // 6100 is 1100 ms after the poll at 5000 but only 600 after the one at 5500, so a poll turned
    // away for being early doesn't restart the second.
    EXPECT_TRUE(clip_poll(c, 6100));
    EXPECT_EQ(c.entries.size(), 2u);
    // Enough time has passed since 6100, so this false comes from the unchanged index.
    EXPECT_FALSE(clip_poll(c, 7200));  // unchanged
}

// Set but empty counts as not set. The state's own `dir` is empty too, so the path comes from the
// environment.
TEST(PanelClipboard, XdgDataHomeEmptyFallsBackToHome) {
    std::string old = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", "", 1);
    Clip_State c;
    EXPECT_EQ(clip_dir(c), std::string(std::getenv("HOME")) + "/.local/share/tanvo/clipboard");
    ::setenv("XDG_DATA_HOME", old.c_str(), 1);
}

}  // namespace
}  // namespace morrin_panel
