/*
 * Checks the settings-file reader from the bottom up: line splitting, words and numbers, the
 * lookup of one key, then the folders and locks around the files. The text tests work on literals
 * in memory. The folder tests point environment variables at other places and compare the paths
 * that come back, some of them also with what is on disk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "apps/conf/conf.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace {

// Reads one text under two dialects. The plain one finds five settings: the empty line and "no
// equals" drop out, and "#b" counts as a key. With comments "#b = 2" is gone too, which leaves
// four.
TEST(ConfLines, DialectsCutCommentsAndLongLines) {
    std::string_view text = "  a = 1  # one\r\n#b = 2\n\nc=x=y\nno equals\n= empty key\nlong = 123456789\n";
    auto plain = conf::lines(text);
    ASSERT_EQ(plain.size(), 5u);
    EXPECT_EQ(plain[0].key, "a");
    EXPECT_EQ(plain[0].value, "1  # one") << "without comments a # is part of the value";
    EXPECT_EQ(plain[1].key, "#b");
    EXPECT_EQ(plain[2].key, "c");
    EXPECT_EQ(plain[2].value, "x=y") << "split at the first =";
    EXPECT_EQ(plain[3].key, "");
    // The cut comes before the comment and the trim, so "long = 123456789" keeps its first twelve
    // characters, "long = 12345"; the first line is cut inside its comment and loses nothing of
    // its value.
    auto cut = conf::lines(text, {.max_line = 12, .comments = true});
    ASSERT_EQ(cut.size(), 4u);
    EXPECT_EQ(cut[0].value, "1");
    EXPECT_EQ(cut[1].key, "c");
    EXPECT_EQ(cut[3].key, "long");
    EXPECT_EQ(cut[3].value, "12345") << "the line is cut at the dialect's length";
    std::vector<std::string_view> seen;
    // One line survives: the first is blank once trimmed and the last is empty once its comment is
    // cut.
    conf::each_line(" \t\n x \n# note\n", {.comments = true}, [&](std::string_view l) { seen.push_back(l); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "x");
}

}  // namespace

// Case is ignored and white space at the ends trimmed, but a word must match whole: "offish", "t"
// and "tru e" give nullopt rather than a guess.
TEST(ConfBoolean, ReadsTheEightWordsAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<bool> value;
    } cases[] = {
        {"true", true},
        {" yes ", true},
        {"on", true},
        {"1", true},
        {"false", false},
        {"no", false},
        {"off\t", false},
        {"0", false},
        {"", std::nullopt},
        {"True", true},
        {"2", std::nullopt},
        {"offish", std::nullopt},
        {"YES", true},
        {"Off", false},
        {"FALSE", false},
        {"t", std::nullopt},
        {"y", std::nullopt},
        {"enabled", std::nullopt},
        {"tru e", std::nullopt},
        {"\xc3\x9fno", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(conf::boolean(c.text), c.value) << c.text;
}

// Digits in base twelve run to b in either case, so "0z1B" is 12 + 11 = 23 and "0zc" is no number,
// while "0X1F" shows that the prefix letter must be lower case.
TEST(ConfWholeNumber, SignsBasePrefixesAndUnderscoresAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    } cases[] = {
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"1_000", 1000},
        {"0b101", 5},
        {"0o17", 15},
        {"0d19", 19},
        {"0x1F", 31},
        {"0z1B", 23},
        {"-0zb", -11},
        {"0zc", std::nullopt},
        {"012", 12},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"12ab", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"1__0", std::nullopt},
        {"0x", std::nullopt},
        {"0q1", std::nullopt},
        {" 42\t", 42},
        {"12 ab", std::nullopt},
        {"0X1F", std::nullopt},
        {"4503599627370496", 4503599627370496},
        {"450359962737049600", std::nullopt},
        {"-0", 0},
        {"--1", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(conf::whole_number(c.text), c.value) << c.text;
}

// `used` counts the sign, prefix and underscores, so "-0x1Fz" takes five bytes. In "0x" no digit
// follows the prefix, so the zero alone is read and one byte used, unlike "abc", where nothing is.
TEST(ConfLeadingNumber, WhatWasReadUpToAFault) {
    struct Case {
        const char* text;
        long long value;
        std::size_t used;
    } cases[] = {
        {"12ab", 12, 2}, {"-0x1Fz", -31, 5}, {"1__0", 1, 1}, {"1_000 bytes", 1000, 5},
        {"abc", 0, 0},   {"", 0, 0},         {"+", 0, 0},    {"0x", 0, 1},
    };
    for (const Case& c : cases) {
        conf::Leading_Number n = conf::leading_number(c.text);
        EXPECT_EQ(n.value, c.value) << c.text;
        EXPECT_EQ(n.used, c.used) << c.text;
    }
}

TEST(ConfFind, TheLineThatCounts) {
    constexpr std::string_view text = "a = 1\n# b = 2\nb = 3 # note\na = 4\nempty =\n";
    EXPECT_EQ(conf::find(text, "a"), "4") << "the last line wins";
    EXPECT_EQ(conf::find(text, "a", {.comments = true, .first_wins = true}), "1");
    EXPECT_EQ(conf::find(text, "b"), "3") << "a comment is cut";
    EXPECT_EQ(conf::find(text, "b", {}), "3 # note") << "or kept, as the dialect says";
    EXPECT_EQ(conf::find(text, "empty"), "");
    EXPECT_EQ(conf::find(text, "missing"), std::nullopt);
    EXPECT_EQ(conf::find(text, "A"), std::nullopt) << "keys are case-sensitive";
}

// Goes through an absolute state home, a relative one that gives way to HOME, and neither. The
// folder lies under HOME and not in a temporary one, so what an earlier run left there is removed
// first.
TEST(ConfStateDir, MadePrivateUnderTheStateHome) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(std::getenv("HOME")) / "state-dir-test";
    fs::remove_all(base);
    auto mode = [](const fs::path& p) {
        struct stat st{};
        // lstat looks at the entry itself, so a link in the folder's place cannot pass with its
        // target's mode; -1 matches no mode.
        return ::lstat(p.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    {
        testkit::Env_Guard state("XDG_STATE_HOME", (base / "state").string());
        EXPECT_EQ(conf::state_dir(), (base / "state/tanvo").string());
        EXPECT_EQ(mode(base / "state"), 0700) << "a missing parent is made private too";
        EXPECT_EQ(mode(base / "state/tanvo"), 0700);
        EXPECT_EQ(conf::state_path("backup.json"), (base / "state/tanvo/backup.json").string());
        fs::permissions(base / "state/tanvo", fs::perms(0755));
        EXPECT_EQ(conf::state_dir(), (base / "state/tanvo").string());
        EXPECT_EQ(mode(base / "state/tanvo"), 0700) << "a folder open to others is closed again";
    }
    {
        testkit::Env_Guard home("HOME", base.string()), state("XDG_STATE_HOME", "relative/state");
        EXPECT_EQ(conf::state_dir(), (base / ".local/state/tanvo").string()) << "a relative path counts for nothing";
        // The call above made a real folder here, which must go before a link can take its name.
        fs::remove_all(base / ".local/state/tanvo");
        fs::create_directories(base / "elsewhere");
        fs::create_directory_symlink(base / "elsewhere", base / ".local/state/tanvo");
        EXPECT_EQ(conf::state_dir(), "") << "a link in its place is no folder of ours";
        EXPECT_EQ(conf::state_path("x"), "");
    }
    {
        testkit::Env_Guard home("HOME", nullptr), state("XDG_STATE_HOME", nullptr);
        EXPECT_EQ(conf::state_dir(), "");
    }
}

// The folder search stops at the first entry that holds the folder, the wallpaper search at the
// first that holds the picture. Once a has an empty wallpapers folder the two answers differ: a's
// for the folder, b's for the picture.
TEST(ConfDataFolders, TheFirstDataFolderHoldingItAndTheDefaultWallpaper) {
    testkit::Temp_Dir dir{"conf-data"};
    const std::filesystem::path a = dir.path / "a", b = dir.path / "b";
    std::filesystem::create_directories(b / "tanvo/wallpapers");
    std::filesystem::create_directories(a / "tanvo");
    // Relative entries are passed over; the first that holds the folder counts.
    testkit::Env_Guard data("XDG_DATA_DIRS", ("relative:" + a.string() + ":" + b.string()).c_str());
    EXPECT_EQ(conf::system_data_folder("tanvo/wallpapers"), (b / "tanvo/wallpapers").string());
    EXPECT_EQ(conf::default_wallpaper(), "") << "no Tanvo.png there yet";
    std::ofstream(b / "tanvo/wallpapers/Tanvo.png") << "picture";
    EXPECT_EQ(conf::default_wallpaper(), (b / "tanvo/wallpapers/Tanvo.png").string());
    std::filesystem::create_directories(a / "tanvo/wallpapers");
    EXPECT_EQ(conf::system_data_folder("tanvo/wallpapers"), (a / "tanvo/wallpapers").string()) << "the first wins";
    EXPECT_EQ(conf::default_wallpaper(), (b / "tanvo/wallpapers/Tanvo.png").string()) << "the first with one";
    setenv("XDG_DATA_DIRS", "", 1);
    EXPECT_EQ(conf::system_data_folder("no/such/folder/here"), "") << "the defaults hold none";
}

TEST(ConfRewriteLock, AHoldKeepsOtherWritersOutUntilItIsDropped) {
    testkit::Temp_Dir dir{"conf-lock"};
    const std::string path = (dir.path / "dock.conf").string();
    auto other_gets_it = [&] {
        // flock belongs to the open file description and not to the process, so a second open here
        // competes as another program would. LOCK_NB turns the wait into a failure; without it the
        // probe would hang on the test's own hold.
        int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return got;
    };
    {
        conf::Rewrite_Lock held = conf::lock_for_rewrite(path);
        ASSERT_GE(held.fd, 0);
        EXPECT_FALSE(other_gets_it());
        // The move leaves -1 behind, so the lock has one owner and is dropped once, at the end of
        // this block.
        conf::Rewrite_Lock moved = std::move(held);
        EXPECT_EQ(held.fd, -1);
        EXPECT_FALSE(other_gets_it());
    }
    EXPECT_TRUE(other_gets_it());
    // A folder that does not exist gives an empty hold, not a wait.
    EXPECT_EQ(conf::lock_for_rewrite((dir.path / "none/dock.conf").string()).fd, -1);
}

// Every program names its settings files through one rule, so the panel and the settings
// program read and write the same launcher.conf.
TEST(ConfConfigDir, FollowsTheConfigHome) {
    {
        testkit::Env_Guard home("HOME", "/home/u"), config("XDG_CONFIG_HOME", "/elsewhere/cfg");
        EXPECT_EQ(conf::config_dir(), "/elsewhere/cfg/tanvo");
        EXPECT_EQ(conf::config_path("launcher.conf"), "/elsewhere/cfg/tanvo/launcher.conf");
    }
    {
        // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and the path
        // falls back to HOME.
        testkit::Env_Guard home("HOME", "/home/u"), config("XDG_CONFIG_HOME", "relative");
        EXPECT_EQ(conf::config_path("launcher.conf"), "/home/u/.config/tanvo/launcher.conf");
    }
    {
        testkit::Env_Guard home("HOME", "/home/u"), config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(conf::config_dir(), "/home/u/.config/tanvo");
    }
}
