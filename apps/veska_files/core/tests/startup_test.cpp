// The command line into a start folder and a name to select, on a fixture tree of real
// files; and the state the first window gets.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/appdb/testing/entry_argv.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "sys/uri/uri.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::startup_test {
namespace {

namespace fs = std::filesystem;
using testing::put;

// Follows a command line from its words to what the first window shows. The table tests call
// startup_path() directly and compare the folder, the name to select and the refusal text. The
// later ones go through state_for(), where the name waits in keep_names and a refusal becomes a
// toast. One of them goes on to settle start(), after which the listing has turned the waiting
// name into a selection and a reveal.
TEST(Startup, CommandLines) {
    testkit::Temp_Dir t("files-start");
    const std::string T = t.path.string(), home = "/home/someone";
    put(T + "/etc/hostname", "box\n");
    put(T + "/music.zip");
    // The name tells apart text that is decoded and text that isn't: decoding it would give
    // "100A". As a URI it is written "100%2541", where one decoding turns "%25" into "%" and must
    // stop there.
    put(T + "/100%41");
    struct Case {
        std::vector<std::string> args;
        std::string folder, select;
    };
    const Case cases[] = {
        {{}, home, ""},
        {{"--decode-picture", "a", "b"}, home, ""},  // too few words for the decoder: an ordinary start
        {{T, "--desktop"}, T, ""},                   // --desktop counts only first
        {{"--select", T + "/etc/hostname"}, T + "/etc", "hostname"},
        {{"--select", T + "/etc/"}, T, "etc"},
        {{"--select", T + "/missing"}, home, ""},
        {{"--select"}, home, ""},
        {{"--usage"}, "usage://", ""},
        {{"--usage", "/"}, "usage:///", ""},
        {{"--usage", T + "/etc/hostname"}, "usage://", ""},
        {{"--usage", T + "/etc/"}, "usage://" + T + "/etc", ""},
        {{"file://" + T + "/"}, T, ""},
        {{T + "///"}, T, ""},
        {{"/"}, "/", ""},
        {{"docs"}, home, ""},
        {{"smb://host/share"}, home, ""},
        {{"file://elsewhere.example" + T}, home, ""},
        {{"--frobnicate", T}, T, ""},
        {{"", T + "/etc"}, T + "/etc", ""},
        {{T + "/etc/hostname"}, T + "/etc", "hostname"},
        {{T + "/music.zip"}, "archive:" + T + "/music.zip!", ""},
        {{"backup://2026-12-01/Documents"}, "backup://2026-12-01/Documents", ""},
        {{"backup://"}, "backup://", ""},  // the backups' top
        // A plain path is the file's own name: "%41" in it is not an escape.
        {{T + "/100%41"}, T, "100%41"},
        {{"file://" + T + "/100%2541"}, T, "100%41"},
    };
    for (const Case& c : cases) {
        // The joined words label a failure and also decide below whether a refusal is expected.
        std::string line;
        for (const auto& a : c.args) line += "[" + a + "] ";
        Start_Request r = startup_path(c.args, home);
        EXPECT_EQ(r.folder, c.folder) << line;
        EXPECT_EQ(r.select, c.select) << line;
        // Only addresses of another scheme or another host are refused with words; a missing path
        // goes home silently. A new refused case must contain "smb:" or "elsewhere", or this
        // condition has to grow with it.
        EXPECT_EQ(r.refused.empty(), !line.contains("smb:") && !line.contains("elsewhere")) << line;
    }
    EXPECT_EQ(startup_path({"sftp://host/home"}, home).refused,
              "\u201csftp://host/home\u201d can't be opened: only files on this computer can, not \u201csftp:\u201d "
              "addresses.");
}

// A relative path is taken from the folder Files was started in: "." is that folder.
TEST(Startup, RelativePathsAreFromTheStartFolder) {
    testkit::Temp_Dir t("files-start");
    // The current folder is reported with its symbolic links resolved, so the expected paths must
    // be spelled the same way in case the temporary folder is reached through a link.
    const std::string T = fs::weakly_canonical(t.path).string(), home = "/home/someone";
    put(T + "/etc/hostname", "box\n");
    // The current folder belongs to the whole process, so it is put back at the end for the tests
    // that follow. The loop uses EXPECT, not ASSERT, because a failed ASSERT would return before
    // that line.
    const fs::path was = fs::current_path();
    fs::current_path(T);
    const struct {
        std::vector<std::string> args;
        std::string folder, select;
    } cases[] = {
        {{"."}, T, ""},
        {{"./"}, T, ""},
        {{"etc"}, T + "/etc", ""},
        {{"etc/../etc/hostname"}, T + "/etc", "hostname"},
        {{"--select", "etc/hostname"}, T + "/etc", "hostname"},
        {{"nothing-here"}, home, ""},
    };
    for (const auto& c : cases) {
        const Start_Request r = startup_path(c.args, home);
        EXPECT_EQ(r.folder, c.folder) << c.args.back();
        EXPECT_EQ(r.select, c.select) << c.args.back();
    }
    fs::current_path(was);
}

// What the launcher and Open With hand over: the entry's Exec line with a folder's or a
// file's URI, and the path itself, open the folder (the file selected in its own); an
// address of another kind opens the home folder and says why.
TEST(Startup, OpensWhatItsEntryHandsOver) {
    testkit::Temp_Dir t("files-start");
    const std::string folder = t.path.string() + "/" + appdb_testing::awkward_name;
    // The awkward name is used for both the folder and the file, so the parent and the selected
    // name each have to survive quoting and URI escapes.
    const std::string file = folder + "/" + appdb_testing::awkward_name + ".txt";
    put(file);
    const std::string entry = appdb_testing::source_entry("veska_files", "tanvo-files");
    struct Case {
        std::string named, folder, select;
    } cases[] = {{folder, folder, ""}, {file, folder, std::string(appdb_testing::awkward_name) + ".txt"}};
    for (const Case& c : cases) {
        const auto by_entry = appdb_testing::entry_argv(entry, c.named);
        // The entry hands over a URI, not a path; the loop below then tries both forms and expects
        // the same window from each.
        ASSERT_EQ(by_entry, (std::vector<std::string>{"tanvo-files", uri::file_uri(c.named)}));
        for (const auto& argv : {by_entry, std::vector<std::string>{"tanvo-files", c.named}}) {
            // state_for() takes the words after the program's name, so the first one is left out.
            State s = testing::state_for({argv.begin() + 1, argv.end()});
            EXPECT_EQ(s.win->path, c.folder) << argv[1];
            EXPECT_EQ(s.win->keep_names,
                      c.select.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.select})
                << argv[1];
            EXPECT_TRUE(s.win->toasts.empty()) << argv[1];
        }
    }
    // The refusal reaches the user as a toast in the home folder's window.
    State s = testing::state_for({"https://example.org/" + std::string(appdb_testing::awkward_name)});
    EXPECT_EQ(s.win->path, s.home);
    ASSERT_EQ(s.win->toasts.size(), 1u);
    EXPECT_TRUE(s.win->toasts[0].text.contains("can't be opened: only files on this computer can"));
}

TEST(Startup, TheFirstWindowSelectsWhatTheCommandLineNamed) {
    testkit::Temp_Dir t("files-start");
    const std::string T = t.path.string();
    put(T + "/Music/song.ogg");
    State s = testing::state_for({"--select", T + "/Music/song.ogg"});
    ASSERT_EQ(s.windows.size(), 1u);
    EXPECT_EQ(s.win, s.windows[0].get());
    EXPECT_EQ(s.win->path, T + "/Music");
    EXPECT_EQ(s.win->title, "Music \u2014 Files");
    EXPECT_EQ(s.win->keep_names, std::vector<std::string>{"song.ogg"});
    // Added after the state is made but before start() lists the folder. It sorts ahead of
    // "song.ogg", so the reveal has to use row 1 from the finished listing.
    testing::put(T + "/Music/a-first.ogg");
    auto r = testing::settle(s, start(s));
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{"a-first.ogg", "song.ogg"}));
    ASSERT_EQ(r.reveals.size(), 1u) << "the named file is brought into view";
    EXPECT_EQ(r.reveals[0].index, 1);
    EXPECT_TRUE(r.reveals[0].for_grid) << "icons are the default view";
    EXPECT_EQ(r.reveals[0].key, (0x47524944ull << 32) | 1);
    EXPECT_EQ(testing::selected(s), std::vector<std::string>{"song.ogg"});
    // The name is used up once its row is selected, so it isn't waiting for the next listing.
    EXPECT_TRUE(s.win->keep_names.empty());
}

TEST(Startup, DefaultsWithoutAPreferencesFile) {
    State s = testing::state_for({});
    EXPECT_EQ(s.zoom, 1.0f);
    EXPECT_EQ(s.side_w, 224);
    EXPECT_EQ(s.preview_w, 300);
    // View 2 is the icon grid, which is why the first window has grid set.
    EXPECT_EQ(s.default_view, 2);
    EXPECT_TRUE(s.win->grid);
    EXPECT_EQ(s.win->path, s.home);
    EXPECT_EQ(s.win->title, "Home \u2014 Files");
    // Only the two ends of the list and a minimum length are fixed here, which leaves room for
    // other places in between.
    ASSERT_GE(s.places.size(), 4u);
    EXPECT_EQ(s.places.front().path, "recent://");
    EXPECT_EQ(s.places.back().label, "Disk Usage");
    EXPECT_FALSE(keep_running(s));
}

}  // namespace
}  // namespace veska_files::startup_test
