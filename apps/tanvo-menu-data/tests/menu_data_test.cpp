// tanvo-menu-data over a private home: the three list files it writes, each row's command
// read back through the shell as the compositor runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty text, so tests that care about the difference check fs::exists
// as well.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // Binary, so that the CR LF in the bookmarks test reaches the file as written.
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        // On a last line without a break, nl is npos and the count is still larger than what is
        // left, so substr takes the rest. "a\nb\n" gives two lines, with no empty third.
        out.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

struct Menu_Data : ::testing::Test {
    testkit::Temp_Dir dir{"menu-data"};
    // These build on dir and on each other, so their order of declaration matters.
    fs::path home = dir.path / "home", run = dir.path / "run", share = dir.path / "share";
    fs::path lists = run / "tanvo-menu";

    void SetUp() override {
        fs::create_directories(home);
        fs::create_directories(run);
        fs::create_directories(share / "applications");
    }
    // Runs the program (behind `before`, a wrapper's words, when given).
    int start(std::vector<std::string> env = {}, std::vector<std::string> before = {}) {
        // The whole environment of the program, so the folders and settings of whoever runs the
        // tests don't reach it.
        std::vector<std::string> all = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + run.string(),
                                        "XDG_DATA_DIRS=" + share.string(), "PATH=/usr/bin:/bin"};
        for (const std::string& e : env) {
            // Removes the default of the same name: "HOME=" cuts to the prefix "HOME=" and
            // replaces the private home. An entry must contain its equals sign; without one, npos
            // + 1 is 0 and the empty prefix would erase every default.
            std::erase_if(all, [&](const std::string& a) { return a.starts_with(e.substr(0, e.find('=') + 1)); });
            all.push_back(e);
        }
        spawn::Options o;
        o.argv = before;
        o.argv.push_back(TANVO_MENU_DATA);
        o.env = all;
        o.out = spawn::Output::Capture;
        o.err = spawn::Output::Capture;
        auto r = spawn::run(o, std::chrono::seconds(60));
        // Each run also checks that the program prints nothing.
        EXPECT_TRUE(r && r->out.empty() && r->err.empty()) << (r ? r->err : spawn::failure_text(r.error()));
        // A program that didn't start or didn't exit by itself gives -1, which no test takes for
        // success.
        return r && r->exit.exited ? r->exit.code : -1;
    }
    void app(const std::string& file, const std::string& name, const std::string& exec, const std::string& cats) {
        write(share / "applications" / file, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
                                                 "\nCategories=" + cats + "\n");
    }
    // What the shell makes of a row's command: its words, one a line.
    std::string words(const std::string& row) {
        const std::string cmd = row.substr(row.find('\t') + 1);
        spawn::Options o;
        // "set --" makes the command's words the shell's arguments and printf writes its format
        // once for each, so the quoting is tested without running xdg-open.
        o.argv = {"/bin/sh", "-c", "set -- " + cmd + "; printf '%s\\n' \"$@\""};
        o.out = spawn::Output::Capture;
        auto r = spawn::run(o, std::chrono::seconds(10));
        return r ? r->out : std::string();
    }
};

// The entries are written out of order on purpose. "calc" comes before "Writer" although a capital
// W sorts first by byte value, so names are ordered without regard to case. The unknown category
// lands under Other, and the field codes are gone from the commands.
TEST_F(Menu_Data, ApplicationsByCategoryInTheMenusOrder) {
    app("write.desktop", "Writer", "write %U", "Office;");
    app("calc.desktop", "calc", "calc", "Office;Spreadsheet;");
    app("term.desktop", "Term\tinal", "term", "System;TerminalEmulator;");
    app("paint.desktop", "Paint", "paint --new %f", "Graphics;2DGraphics;");
    app("odd.desktop", "Odd", "odd", "Unknown;");
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(slurp(lists / "apps.conf"),
              "Graphics\n  Paint\tpaint --new\nOffice\n  calc\tcalc\n  Writer\twrite\nSystem\n  Term inal\tterm\n"
              "Other\n  Odd\todd\n");
    EXPECT_FALSE(fs::exists(lists / "apps.conf.new"));
}

TEST_F(Menu_Data, PlacesAreHomeTheUsersFoldersAndBookmarksEachOnce) {
    for (const char* f : {"Desktop", "Documents", "Music", "My Files", "it's", "Elsewhere"})
        fs::create_directories(home / f);
    fs::create_directories(home / "Bilder");
    // Pictures moves to Bilder and is labelled with that folder's own name. Downloads is the home
    // folder, already listed, so it gets no row. Music, given without $HOME, still comes out as
    // the folder in the home. Videos has no folder and is left out.
    write(home / ".config/user-dirs.dirs",
          "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_MUSIC_DIR=\"Music\"\n"
          "XDG_DOWNLOAD_DIR=\"$HOME\"\n");
    // My Files is listed once, under its first label, Work, with the CR removed. Documents already
    // has a row, gone and the evil address name no existing folder, and --help starts with a dash.
    // That leaves Work, the network share and it's.
    write(home / ".config/gtk-3.0/bookmarks",
          "file://" + home.string() + "/My%20Files Work\r\nfile://" + home.string() + "/My%20Files\n" + "file://" +
              home.string() + "/Documents Docs again\n" + "sftp://nas.local/share\n" + "file://" + home.string() +
              "/it's\n" + "file://" + home.string() + "/gone\n" + "file://" + home.string() +
              "/evil%0Axdg-open%20x\n" + "--help\n");
    ASSERT_EQ(start(), 0);
    const std::string h = home.string();
    const std::vector<std::string> want = {"Home\txdg-open '" + h + "'",
                                           "Desktop\txdg-open '" + h + "/Desktop'",
                                           "Documents\txdg-open '" + h + "/Documents'",
                                           "Music\txdg-open '" + h + "/Music'",
                                           "Bilder\txdg-open '" + h + "/Bilder'",
                                           "---",
                                           "Work\txdg-open '" + h + "/My Files'",
                                           "sftp://nas.local/share\txdg-open 'sftp://nas.local/share'",
                                           "it's\txdg-open '" + h + "/it'\\''s'"};
    const auto got = lines(slurp(lists / "places.conf"));
    EXPECT_EQ(got, want);
    // Stops here on a wrong count, as back() below needs at least one line.
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(words(got.back()), "xdg-open\n" + h + "/it's\n") << "the quote stays inside one word";
}

TEST_F(Menu_Data, WithoutBookmarksNoSeparatorAndWithoutHomeNoPlaces) {
    // The only bookmark is the home folder, which already has its row, so no bookmark is left and
    // no separator is written.
    write(home / ".config/gtk-3.0/bookmarks", "file://" + home.string() + "\n");
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(slurp(lists / "places.conf"), "Home\txdg-open '" + home.string() + "'\n");
    ASSERT_EQ(start({"HOME="}), 0);
    // The run before left a Home row in this file, so an empty text shows that the old list wasn't
    // kept.
    EXPECT_EQ(slurp(lists / "places.conf"), "");
    EXPECT_TRUE(fs::exists(lists / "apps.conf"));
    EXPECT_TRUE(fs::exists(lists / "recent.conf"));
}

TEST_F(Menu_Data, RecentFilesAreTheTwelveNewestThatExist) {
    std::string xbel = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n";
    auto mark = [&](const fs::path& p, const std::string& stamp) {
        xbel += "<bookmark href=\"file://" + p.string() + "\"" + (stamp.empty() ? "" : " modified=\"" + stamp + "\"") +
                "></bookmark>\n";
    };
    for (int i = 0; i < 20; ++i) {
        const fs::path f = home / ("f" + std::to_string(i) + ".txt");
        write(f, "x");
        // The day is padded to two digits: f8 gets 09 and f9 gets 10. The files thus run from 1
        // January for f0 to 20 January for f19.
        mark(f, "2026-01-" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1) + "T10:00:00Z");
    }
    mark(home / "f3.txt", "2026-02-01T10:00:00Z");  // named twice: listed once, at its newer place
    mark(home / "missing.txt", "2026-03-01T10:00:00Z");
    // This and the missing file are newer than the listed ones, so they would take the first rows
    // if they weren't dropped: one is a folder, the other doesn't exist.
    mark(home, "2026-03-02T10:00:00Z");
    write(home / "a&b.txt", "x");
    // Two decodings are needed, &amp; by the XML rules and %2E by those of addresses, to arrive at
    // a&b.txt.
    xbel += "<bookmark href=\"file://" + home.string() + "/a&amp;b%2Etxt\" modified=\"2026-01-15T11:00:00Z\"/>\n";
    // This file does exist and has the newest date, so it is the line break in its name that keeps
    // it out.
    write(home / "evil\nxdg-open x", "x");
    xbel += "<bookmark href=\"file://" + home.string() + "/evil%0Axdg-open%20x\" modified=\"2026-04-01T00:00:00Z\"/>\n";
    xbel += "</xbel>\n";
    write(home / ".local/share/recently-used.xbel", xbel);
    ASSERT_EQ(start(), 0);
    const auto got = lines(slurp(lists / "recent.conf"));
    ASSERT_EQ(got.size(), 12u) << slurp(lists / "recent.conf");
    EXPECT_EQ(got[0], "f3.txt\txdg-open '" + home.string() + "/f3.txt'");
    EXPECT_EQ(got[1], "f19.txt\txdg-open '" + home.string() + "/f19.txt'");
    // Row 0 is f3 and rows 1 to 5 are f19 down to f15. On 15 January a&b.txt, at 11:00, comes
    // before f14, at 10:00; f13 to f10 fill the twelve.
    EXPECT_EQ(got[6], "a&b.txt\txdg-open '" + home.string() + "/a&b.txt'");
    EXPECT_EQ(got[7], "f14.txt\txdg-open '" + home.string() + "/f14.txt'");
    for (const std::string& l : got) EXPECT_EQ(l.find("evil"), std::string::npos) << l;
}

TEST_F(Menu_Data, NoRuntimeFolderOrAReadOnlyOneWritesNothing) {
    EXPECT_EQ(start({"XDG_RUNTIME_DIR="}), 0);
    // Not even the list folder is made, because the program ends before creating it.
    EXPECT_FALSE(fs::exists(lists));
    write(lists / "places.conf", "old\n");
    // The list folder read-only even for root: a read-only bind of it.
    if (start({}, {"bwrap", "--bind", "/", "/", "--ro-bind", lists.string(), lists.string(), "--dev", "/dev", "--"}) != 0)
        GTEST_SKIP() << "bubblewrap can't make a read-only folder here";
    EXPECT_EQ(slurp(lists / "places.conf"), "old\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(lists)) names.push_back(e.path().filename().string());
    // The old list as the only name also shows that neither of the other two lists was written.
    EXPECT_EQ(names, std::vector<std::string>{"places.conf"}) << "no temporary is left";
}

}  // namespace
