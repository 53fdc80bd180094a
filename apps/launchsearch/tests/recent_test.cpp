/*
 * Feeds hand-written XBEL bookmark text and real files in temporary folders to the recent files
 * code. The first tests take its text helpers alone: file address decoding, attribute search and
 * XML unescaping. Later ones pass whole lists to recent_files_in, which sorts, drops repeats and
 * keeps existing files up to a limit. The last two call recent_files, which finds its list and
 * privacy setting through environment variables, so these must be set before the first read. They
 * also call the remembered functions, to show that both sides use the same files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/launchsearch/recent.hpp"
#include "apps/remembered/remembered.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

using namespace launchsearch;
namespace fs = std::filesystem;

namespace {

// Replaces what the file held. The stream is a temporary, closed at the end of its statement, so
// the text is on disk before the tested code reads it.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// The values go in as they are, so a caller must escape an & itself. The modified attribute is
// written even when empty, so an empty stamp is tested rather than an absent one.
std::string bookmark(const std::string& href, const std::string& visited, const std::string& modified = "") {
    return "  <bookmark href=\"" + href + "\" added=\"2026-01-01T00:00:00Z\" modified=\"" + modified + "\" visited=\"" +
           visited + "\">\n    <info/>\n  </bookmark>\n";
}

// An environment variable set (or unset, with nullptr) for the test's length.
using Env = testkit::Env_Guard;

}  // namespace

TEST(FileUriPath, DecodesAndRefusesWhatNamesNoLocalFile) {
    struct Case {
        const char* href;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///home/u/a%20b.txt", "/home/u/a b.txt"},
        {"file:///home/u/100%.txt", "/home/u/100%.txt"},
        {"file:///home/u/x%zz", "/home/u/x%zz"},
        {"file:///home/u/%C3%BC%c3%bc", "/home/u/üü"},
        {"file:///home/u/end%4", "/home/u/end%4"},
        {"file:///home/u/a%00b", std::nullopt},     // a NUL would cut the path short
        {"file://host/share/a.txt", std::nullopt},  // names no local path
        {"file://", std::nullopt},
        {"FILE:///etc/passwd", std::nullopt},
        {"https://example.com/a", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(file_uri_path(c.href), c.path) << c.href;
}

TEST(XbelAttr, PlainSubstringSearch) {
    std::string_view tag = "<bookmark href=\"file:///a\" xvisited=\"1\" visited=\"2\"";
    EXPECT_EQ(xbel_attr(tag, "href"), "file:///a");
    EXPECT_EQ(xbel_attr(tag, "visited"), "1");  // xvisited ends with the name: it matches first
    EXPECT_EQ(xbel_attr(tag, "added"), "");
    // A value with no closing quote reads as empty, the same answer as for an absent attribute.
    EXPECT_EQ(xbel_attr("<bookmark href=\"open", "href"), "");
}

TEST(RecentFiles, NewestFourExistingFilesOnceEach) {
    testkit::Temp_Dir dir("recent");
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        // The space in the name makes each entry depend on percent decoding: without it the file
        // would not be found on disk.
        files.push_back((dir.path / ("f" + std::to_string(i) + " x.txt")).string());
        write(files.back(), "x");
    }
    // Encodes spaces only, which is all that these file names need.
    auto href = [](const std::string& p) {
        std::string out = "file://";
        for (char c : p) out += c == ' ' ? std::string("%20") : std::string(1, c);
        return out;
    };
    std::string xbel = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n";
    xbel += bookmark(href(files[0]), "2026-03-01T00:00:00Z");
    xbel += bookmark(href(files[1]), "", "2026-03-05T00:00:00Z");  // sorts by its modified stamp
    // The later stamp must count for a repeated file. With 6 March files[0] comes first; with its
    // earlier 1 March it would come last of the four.
    xbel += bookmark(href(files[0]), "2026-03-06T00:00:00Z");      // the same file again
    // This entry and the web address below have the newest stamps of all. If they were counted
    // before being dropped, they would use up two of the four places.
    xbel += bookmark(href((dir.path / "gone.txt").string()), "2026-03-09T00:00:00Z");
    xbel += bookmark("https://example.com/", "2026-03-10T00:00:00Z");
    xbel += bookmark(href(files[2]), "2026-03-02T00:00:00Z");
    xbel += bookmark(href(files[3]), "2026-03-03T00:00:00Z");
    xbel += bookmark(href(files[4]), "2026-02-01T00:00:00Z");  // the fifth: never listed
    xbel += "</xbel>\n";
    auto r = recent_files_in(xbel);
    std::vector<std::string> paths;
    for (auto& f : r) paths.push_back(f.path);
    // The stamps behind this order are 6, 5, 3 and 2 March.
    EXPECT_EQ(paths, (std::vector<std::string>{files[0], files[1], files[3], files[2]}));
    // The result carries the stamp it was sorted by, here the modified one, since visited was
    // empty.
    EXPECT_EQ(r[1].time, "2026-03-05T00:00:00Z");
}

// Decimal 233 and hex E9 are the same character, é. What names no character is left as written: an
// unknown name, the surrogate D800, an empty number and a bare &.
TEST(XmlUnescape, NamedAndNumericEscapes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a&amp;b", "a&b"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&#233;&#xE9;", "\u00e9\u00e9"},
        {"&amp;amp;", "&amp;"},  // decoded once
        {"&bogus; &#xD800; &#; &", "&bogus; &#xD800; &#; &"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(xml_unescape(in), want) << in;
}

// The file manager's longer list: the newest files up to its limit, each once, and an
// href written with an XML escape found.
TEST(RecentFiles, LimitAndEscapedHref) {
    testkit::Temp_Dir dir("recent-many");
    std::string xbel = "<xbel>";
    for (int i = 0; i < 250; ++i) {
        // Counting from 1000 gives each name and stamp four digits, so their text order is also
        // their number order.
        const std::string p = (dir.path / ("f" + std::to_string(1000 + i))).string();
        write(p, "x");
        xbel += bookmark("file://" + p, "2026-01-01T00:00:00." + std::to_string(1000 + i) + "Z");
    }
    // On disk the name holds a plain &, in the list &amp;. The entry is found only if the address
    // is unescaped before the file is looked up, and its 2027 stamp puts it first.
    write(dir.path / "a&b", "x");
    xbel += bookmark("file://" + (dir.path / "a&amp;b").string(), "2027-01-01T00:00:00Z");
    xbel += "</xbel>";
    auto r = recent_files_in(xbel, 200);
    ASSERT_EQ(r.size(), 200u);
    EXPECT_EQ(r[0].path, (dir.path / "a&b").string());
    EXPECT_EQ(r[1].path, (dir.path / "f1249").string());
    // One place goes to a&b, which leaves 199 for the numbered files: from 1249 down to 1051.
    EXPECT_EQ(r[199].path, (dir.path / "f1051").string());
    // Without a limit argument the list stops at four.
    EXPECT_EQ(recent_files_in(xbel).size(), 4u);
}

TEST(RecentFiles, PrivacySettingAndTheFilesItReads) {
    testkit::Temp_Dir dir("recent-env");
    fs::path conf = dir.path / "config", data = dir.path / "data";
    Env config_env("XDG_CONFIG_HOME", conf.string()), data_env("XDG_DATA_HOME", data.string());
    std::string file = (dir.path / "a.txt").string();
    write(file, "x");
    // The list stays in place through all the cases below, so a count of 0 there can come only
    // from the setting.
    write(data / "recently-used.xbel", "<xbel>" + bookmark("file://" + file, "2026-01-01T00:00:00Z") + "</xbel>");
    EXPECT_EQ(recent_files().size(), 1u);  // no privacy file: on
    EXPECT_TRUE(remembered::remember_recent());
    // The launcher and the Privacy pane read privacy.conf alike, as every settings file is
    // read (conf::boolean): off for false, no, off or 0 in any case; another word leaves it on.
    struct Case {
        const char* text;
        bool on;
    } cases[] = {
        {"recent_files = true\n", true},
        {"recent_files = maybe\n", true},
        {"recent_files = false\n", false},
        {"recent_files = 0\n", false},
        {"recent_files =  no \n", false},
        {"recent_files = off\n", false},
        {"recent_files = No\n", false},
        {"recent_files = FALSE\n", false},
        {"recent_files =\n", true},
        {"thumbnails_keep_days = 7\n", true},
        {"recent_files = no # for now\n", false},
        {"recent_files = false\nrecent_files = yes\n", true},  // the last line wins
        {"recent_files = yes\nrecent_files = 0\n", false},
    };
    // Each case replaces privacy.conf and asks again in the same process, so a value kept from an
    // earlier read would fail here. Both readers are checked against the same text, so they cannot
    // drift apart.
    for (const Case& c : cases) {
        write(conf / "tanvo" / "privacy.conf", c.text);
        EXPECT_EQ(remembered::remember_recent(), c.on) << c.text;
        EXPECT_EQ(recent_files().size(), c.on ? 1u : 0u) << c.text;
    }
    // With privacy.conf gone too, the setting is on again, so the empty result comes from the
    // missing list.
    fs::remove(data / "recently-used.xbel");
    fs::remove(conf / "tanvo" / "privacy.conf");
    EXPECT_TRUE(recent_files().empty());
}

TEST(RecentFiles, TheListTheSettingsProgramClears) {
    testkit::Temp_Dir dir("recent-home");
    Env home("HOME", dir.path.string()), config_env("XDG_CONFIG_HOME", (dir.path / "config").string());
    std::string file = (dir.path / "a.txt").string();
    write(file, "x");
    std::string xbel = "<xbel>" + bookmark("file://" + file, "2026-01-01T00:00:00Z") + "</xbel>";
    write(dir.path / ".local/share/recently-used.xbel", xbel);
    // A second copy lies where the relative value would lead if it were joined to the home folder.
    // Reading it by mistake would still give one entry, so only the check after the clearing tells
    // the two apart.
    write(dir.path / "share/recently-used.xbel", xbel);
    // A relative data folder is no folder: the list is the home folder's, where the Privacy
    // pane counts and empties it.
    Env data_env("XDG_DATA_HOME", "share");
    EXPECT_EQ(remembered::recent_path(), (dir.path / ".local/share/recently-used.xbel").string());
    EXPECT_EQ(recent_files().size(), 1u);
    // Clears through the path that remembered gives, then reads through recent_files: the list
    // turns up empty only if both mean the same file.
    ASSERT_TRUE(remembered::recent_clear(remembered::recent_path()));
    EXPECT_TRUE(recent_files().empty());
}
