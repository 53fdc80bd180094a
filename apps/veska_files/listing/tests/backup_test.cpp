// Backups listed as places: the labels of the backups, a backup's folders read through the
// engine from a real repository, items gone from the home folder marked, and the sentences
// for backups, folders and repositories that can't be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "apps/veska_files/listing/backup.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::backup_test {
namespace {

namespace fs = std::filesystem;
namespace bc = backupcore;

// Noon today in the computer's zone, and a time of that day.
std::int64_t today_at(int hour, int minute) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = 0;
    return std::int64_t(std::mktime(&t));
}

bc::Snapshot snap(std::string name, std::int64_t unix_time, std::string host, std::string home = "/home/u") {
    bc::Snapshot s;
    s.name = std::move(name);
    s.unix_time = unix_time;
    s.host = std::move(host);
    s.home = std::move(home);
    return s;
}

std::vector<std::string> names_of(const std::vector<File_Entry>& es) {
    std::vector<std::string> out;
    for (const File_Entry& e : es) out.push_back(e.name + (e.is_dir ? "/" : "") + (e.gone ? " gone" : ""));
    return out;
}

TEST(Backup_Listing, LabelsTellTheTimeTheComputerAndRepeats) {
    const std::int64_t now = today_at(18, 0), nine = today_at(9, 7);
    const std::vector<bc::Snapshot> snaps = {
        snap("a", nine, "here"),      snap("b", nine + 12, "here"),
        snap("c", nine, "laptop"),    snap("d", nine - 86'400, ""),  // no computer recorded: no parentheses
        snap("e", nine + 50, "here"), snap("f", nine + 50, "here"),
    };
    std::vector<std::string> got;
    for (const Bk_Label& l : bk_snap_labels(snaps, "here", now)) got.push_back(l.name + " " + l.label);
    // Backups of one minute tell their seconds; of one second, the last in the repository's
    // order keeps the plain label and the others count up from it.
    EXPECT_EQ(got,
              (std::vector<std::string>{"a Today at 09:07:00", "b Today at 09:07:12", "c Today at 09:07 (laptop)",
                                        "d Yesterday at 09:07", "e Today at 09:07:50 (2)", "f Today at 09:07:50"}));
}

TEST(Backup_Listing, OursLinesUpAndGone) {
    const std::vector<bc::Snapshot> mine_and_old = {snap("m", 1, "here"), snap("o", 2, "old-pc")};
    const std::vector<bc::Snapshot> old_only = {snap("o", 2, "old-pc")};
    struct Case {
        bc::Snapshot s;
        const std::vector<bc::Snapshot>* all;
        std::string home, host;
        bool ours, lines_up;
    };
    const Case cases[] = {
        {snap("m", 1, "here"), &mine_and_old, "/home/u", "here", true, true},
        {snap("x", 1, "", ""), &mine_and_old, "/home/u", "here", true, true},  // nothing recorded
        {snap("m", 1, "here"), &mine_and_old, "", "here", false, false},       // no home folder
        {snap("o", 2, "old-pc"), &mine_and_old, "/home/u", "here", false, false},
        {snap("o", 2, "old-pc"), &old_only, "/home/u", "here", false, true},  // moved to a new computer
        {snap("o", 2, "old-pc", "/home/v"), &old_only, "/home/u", "here", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bk_ours(c.s, c.home, c.host), c.ours) << c.s.name << c.s.home;
        EXPECT_EQ(bk_lines_up(c.s, *c.all, c.home, c.host), c.lines_up) << c.s.name << c.s.home;
    }
    testkit::Temp_Dir t("files-bk-gone");
    testing::put((t.path / "file").string(), "x");
    fs::create_symlink(t.path / "nowhere", t.path / "dangling");
    EXPECT_FALSE(bk_gone_at((t.path / "file").string()));
    EXPECT_FALSE(bk_gone_at((t.path / "dangling").string())) << "a link is there even when its target is not";
    EXPECT_TRUE(bk_gone_at((t.path / "missing").string()));
    EXPECT_TRUE(bk_gone_at((t.path / "file/under").string()));  // ENOTDIR
}

TEST(Backup_Listing, ErrorWords) {
    EXPECT_EQ(bk_error_words(bc::Error::Damaged, "pack 3 is short"),
              "Part of the backup doesn't read back as it was written (pack 3 is short).");
    EXPECT_EQ(bk_error_words(bc::Error::Write_Failed, ""), "It couldn't be written. Is the disk full?");
    EXPECT_EQ(bk_error_words(bc::Error::None, "x"), "Your backups can't be read.");
    EXPECT_EQ(bk_error_words(bc::Error::Already_There, ""), "Your backups can't be read.");
}

// A home folder backed up by the computer before this one, then twice by this one, the
// second time without a file deleted meanwhile.
struct Backed_Up {
    testkit::Temp_Dir t{"files-bk-list"};
    std::string home = (t.path / "home").string(), repo_dir = (t.path / "repo").string();
    bc::Repo_Ptr repo;
    std::vector<bc::Snapshot> snaps;
    Backed_Up() {
        testing::put(home + "/Music/song.ogg", std::string(3000, 's'));
        testing::put(home + "/Music/Live/set.ogg", "x");
        testing::put(home + "/notes.txt", "hello");
        testing::put(home + "/caf\xe9.txt", "latin-1 name");  // kept in base64 by the engine
        testing::put(home + "/old.txt", "soon gone");
        auto r = bc::new_repo(repo_dir);
        EXPECT_TRUE(r.has_value());
        repo = std::move(*r);
        EXPECT_TRUE(bc::add_key_file(*repo, bc::Key_Kind::Password, bc::as_bytes("pw"), {64, 1, 4}));
        EXPECT_TRUE(bc::write_config(*repo));
        bc::load_index(*repo);
        auto before = bc::backup(*repo, {.home = home, .host = "old-pc", .time = today_at(8, 0) * 1'000'000'000});
        EXPECT_TRUE(before.has_value());
        auto first = bc::backup(*repo, {.home = home, .host = "here", .time = today_at(9, 7) * 1'000'000'000});
        EXPECT_TRUE(first.has_value());
        fs::remove(home + "/old.txt");
        auto second = bc::backup(*repo, {.home = home, .host = "here", .time = today_at(10, 30) * 1'000'000'000});
        EXPECT_TRUE(second.has_value());
        snaps = bc::snapshots(*repo);
        EXPECT_EQ(snaps.size(), 3u);
    }
    Backup_Listing list(std::string_view location, std::string host = "here") {
        return backup_entries(*repo, snaps, location, home, host, today_at(18, 0));
    }
};

TEST(Backup_Listing, TheBackupsAndTheirFolders) {
    Backed_Up b;
    Backup_Listing top = b.list("backup://");
    EXPECT_EQ(top.err, "");
    EXPECT_EQ(names_of(top.entries),
              (std::vector<std::string>{"Today at 08:00 (old-pc)/", "Today at 09:07/", "Today at 10:30/"}));
    ASSERT_EQ(top.entries.size(), 3u);
    EXPECT_EQ(top.entries[0].target, "backup://" + b.snaps[0].name);
    EXPECT_EQ(top.entries[2].mtime, today_at(10, 30) * 1'000'000'000);
    EXPECT_GT(top.entries[1].size, 3000);
    ASSERT_EQ(top.labels.size(), 3u);
    EXPECT_EQ(top.labels[2].label, "Today at 10:30");
    EXPECT_EQ(top.labels[0].host, "old-pc");

    // The first backup still holds the file deleted since: it is marked gone.
    auto sorted = [](std::vector<std::string> v) {
        std::ranges::sort(v);
        return v;
    };
    Backup_Listing first = b.list("backup://" + b.snaps[1].name);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(sorted(names_of(first.entries)),
              (std::vector<std::string>{"Music/", "caf\xe9.txt", "notes.txt", "old.txt gone"}));
    for (const File_Entry& e : first.entries) {
        EXPECT_EQ(e.target, "backup://" + b.snaps[1].name + "/" + e.name);
        EXPECT_EQ(e.name_lower, lower_name(e.name));
        if (e.name == "notes.txt") {
            EXPECT_EQ(e.size, 5);
        }
    }
    Backup_Listing music = b.list("backup:///" + b.snaps[2].name + "/Music/");
    EXPECT_EQ(music.err, "");
    EXPECT_EQ(sorted(names_of(music.entries)), (std::vector<std::string>{"Live/", "song.ogg"}));
    for (const File_Entry& e : music.entries) EXPECT_EQ(e.target, "backup://" + b.snaps[2].name + "/Music/" + e.name);

    // The computer before this one made a backup of the same home folder: while this one's
    // are there, it is not set against the home folder.
    Backup_Listing elsewhere = b.list("backup://" + b.snaps[0].name);
    EXPECT_EQ(sorted(names_of(elsewhere.entries)),
              (std::vector<std::string>{"Music/", "caf\xe9.txt", "notes.txt", "old.txt"}));
}

TEST(Backup_Listing, WhatIsNotThereSaysSo) {
    Backed_Up b;
    const std::string n = b.snaps[2].name;
    struct Case {
        std::string location, err;
    };
    const Case cases[] = {
        {"recent://", "That isn't a place in your backups."},
        {"backup://tidied-away", "That backup isn't on the drive any more. It may have been tidied away to make room."},
        {"backup://" + n + "/Videos", "There's no folder \u201cVideos\u201d in this backup."},
        {"backup://" + n + "/notes.txt", "There's no folder \u201cnotes.txt\u201d in this backup."},
        {"backup://" + n + "/notes.txt/x", "There's no folder \u201cnotes.txt/x\u201d in this backup."},
    };
    for (const Case& c : cases) {
        Backup_Listing l = b.list(c.location);
        EXPECT_EQ(l.err, c.err) << c.location;
        EXPECT_TRUE(l.entries.empty()) << c.location;
        // the labels of every backup come back, also for a backup tidied away
        if (c.location.starts_with("backup://")) {
            EXPECT_EQ(l.labels.size(), 3u) << c.location;
        }
    }
}

TEST(Backup_Listing, AFolderThatDoesNotReadBackIsDamaged) {
    Backed_Up b;
    // Every byte past the packs' headers turned: the folders can no longer be read back.
    for (const auto& f : fs::recursive_directory_iterator(b.repo_dir + "/packs")) {
        if (!f.is_regular_file()) continue;
        std::fstream io(f.path(), std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(io)), {});
        for (std::size_t i = bytes.size() / 2; i < bytes.size(); ++i) bytes[i] = char(~bytes[i]);
        io.seekp(0);
        io.write(bytes.data(), std::streamsize(bytes.size()));
    }
    Backup_Listing l = b.list("backup://" + b.snaps[2].name + "/Music");
    EXPECT_TRUE(l.err.starts_with("Part of the backup doesn't read back as it was written")) << l.err;
    EXPECT_TRUE(l.entries.empty());
}

TEST(Backup_Listing, AFileCopiedOutForALook) {
    Backed_Up b;
    const bc::Snapshot& first = b.snaps[1];
    const std::string out = (b.t.path / "look").string();
    auto read = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(bk_look_write(*b.repo, first, "Music/song.ogg", out, 1 << 20, false));
    EXPECT_EQ(read(out), std::string(3000, 's'));
    struct stat st{};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(bk_look_write(*b.repo, first, "notes.txt", out, 1 << 20, false)) << "never over a file there";
    fs::remove(out);
    // the start of a longer file, or nothing
    ASSERT_TRUE(bk_look_write(*b.repo, first, "/Music/song.ogg", out, 100, true));
    EXPECT_EQ(read(out), std::string(100, 's'));
    fs::remove(out);
    EXPECT_FALSE(bk_look_write(*b.repo, first, "Music/song.ogg", out, 100, false));
    EXPECT_FALSE(bk_look_write(*b.repo, first, "Music", out, 1 << 20, false)) << "a folder";
    EXPECT_FALSE(bk_look_write(*b.repo, b.snaps[2], "old.txt", out, 1 << 20, false)) << "not in that backup";
    EXPECT_FALSE(fs::exists(out));
    // a link planted where the copy goes is not followed
    fs::create_symlink(b.t.path / "elsewhere", out);
    EXPECT_FALSE(bk_look_write(*b.repo, first, "notes.txt", out, 1 << 20, false));
    EXPECT_FALSE(fs::exists(b.t.path / "elsewhere"));
    fs::remove(out);
    // data that doesn't read back (every pack's bytes turned) leaves nothing
    for (const auto& f : fs::recursive_directory_iterator(b.repo_dir + "/packs")) {
        if (!f.is_regular_file()) continue;
        std::fstream io(f.path(), std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(io)), {});
        for (char& c : bytes) c = char(~c);
        io.seekp(0);
        io.write(bytes.data(), std::streamsize(bytes.size()));
    }
    EXPECT_FALSE(bk_look_write(*b.repo, first, "Music/song.ogg", out, 1 << 20, false));
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace veska_files::backup_test
