// Locations, file URIs, the user's folders and the labels of windows.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_files::paths_test {
namespace {

// A URI naming another host gives an empty string, while text without the scheme comes back byte
// for byte, even with a lone "%" at its end.
TEST(Paths, UriToPath) {
    const std::pair<std::string, std::string> cases[] = {
        {"file:///", "/"},
        {"file://localhost", "/"},
        {"file://localhost/srv/x", "/srv/x"},
        {"file://", ""},
        {"file://nas.example/srv", ""},
        {"file:///a%20b", "/a b"},
        {"/plain%20name", "/plain%20name"},
        {"/ends%", "/ends%"},
        {"relative", "relative"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(uri_to_path(in), want) << in;
}

TEST(Paths, UriEscape) {
    EXPECT_EQ(uri_escape("a b", true), "a%20b");
    EXPECT_EQ(uri_escape("/x/y", false), "%2Fx%2Fy");
    EXPECT_EQ(uri_escape("/x/y", true), "/x/y");
    // The two bytes of a UTF-8 "é" are escaped one by one, in upper-case hex.
    EXPECT_EQ(uri_escape("\xc3\xa9-._~", true), "%C3%A9-._~");
    EXPECT_EQ(uri_escape("", true), "");
}

TEST(Paths, UserFolders) {
    const std::string home = xdg::env("HOME"), conf = xdg::config_home();
    // The test makes its folder under HOME, so an empty value must stop it before "/Desk top" is
    // created at the root.
    ASSERT_FALSE(home.empty());
    std::filesystem::create_directories(home + "/Desk top");
    struct Case {
        std::string line, want;
    };
    // In order: a folder with a space, the same space escaped by a backslash, the home folder
    // itself, a value that is neither absolute nor under $HOME, a folder that doesn't exist, and a
    // line for a different key.
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n", home + "/Desk top"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desk\\ top\"\n", home + "/Desk top"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", ""},
        {"XDG_DESKTOP_DIR=\"Desktop\"\n", ""},
        {"XDG_DESKTOP_DIR=\"$HOME/Not There\"\n", ""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Desk top\"\n", ""},
    };
    for (const Case& c : cases) {
        // user_dir reads the file again on each call, so the line just written is the one tested.
        testing::put(conf + "/user-dirs.dirs", c.line);
        EXPECT_EQ(user_dir(home, "DESKTOP"), c.want) << c.line;
    }
    // With no file to read the answer is empty, as for an unset key.
    std::filesystem::remove(conf + "/user-dirs.dirs");
    EXPECT_EQ(user_dir(home, "DESKTOP"), "");
}

TEST(Paths, LocationsAndLabels) {
    EXPECT_EQ(parent_of("/a/b"), "/a");
    EXPECT_EQ(parent_of("/a"), "/");
    EXPECT_EQ(parent_of("a"), "/");
    // A trailing slash counts as the last "/", so only that slash is dropped and the folder itself
    // remains.
    EXPECT_EQ(parent_of("/a/b/"), "/a/b");
    for (std::string_view v : {"recent://", "search://", "network://", "uri:smb://nas", "usage://", "usage:///x",
                               "archive:/x.zip!", "backup://", "backup://s/a"})
        EXPECT_TRUE(is_virtual(v)) << v;
    for (std::string_view v : {"/recent://", "recent://x", "/srv", "archive:x"}) EXPECT_FALSE(is_virtual(v)) << v;
    const std::string home = "/home/u", bin = "/home/u/.local/share/Trash/files";
    // The home and bin labels depend on the two paths passed in, so the same text can be labelled
    // differently for another user.
    const std::pair<std::string, std::string> labels[] = {
        {"usage://", "Disk Usage"},
        {"usage:///home/u", "Disk Usage: Home"},
        {"network://", "Network"},
        {"recent://", "Recent"},
        {"/home/u", "Home"},
        {"/", "Filesystem"},
        {bin, "Rubbish Bin"},
        {"/srv/Music", "Music"},
        {"archive:/d/a.zip!", "a.zip"},
        {"archive:/d/a.zip!/in/deep", "deep"},
        {"", "."},
    };
    for (const auto& [l, want] : labels) EXPECT_EQ(folder_label(l, home, bin), want) << l;
    EXPECT_EQ(window_title("/srv/Music", home, bin), "Music \u2014 Files");
    // A line feed and bytes that aren't UTF-8 show as U+FFFD, as the other programs' titles
    // show them; the rows show names the same way, without a copy of a plain one.
    EXPECT_EQ(window_title("/srv/two\nlines", home, bin), "two\uFFFDlines \u2014 Files");
    EXPECT_EQ(window_title("/srv/bad-\xff", home, bin), "bad-\uFFFD \u2014 Files");
    std::string scratch;
    const std::string plain = "notes.txt";
    // Comparing the data pointers, not the text, shows that a plain name is returned as the
    // caller's own bytes.
    EXPECT_EQ(shown_name(plain, scratch).data(), plain.data());
    // The line feed, the tab and the stray byte each become one U+FFFD; the letters around them
    // stay.
    EXPECT_EQ(shown_name("new\nline\t\xff.txt", scratch), "new\uFFFDline\uFFFD\uFFFD.txt");
    EXPECT_EQ(shown_name("caf\u00e9.txt", scratch), "caf\u00e9.txt");
}

}  // namespace
}  // namespace veska_files::paths_test
