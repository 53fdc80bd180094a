/*
 * Pins down the configuration rules, the choice of the login screen, the surface tags, the flags
 * and the memory used for typed secrets. The tests call the functions directly, with files in a
 * temporary folder where one is needed, so no compositor or login service takes part.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_greeter/core/program.hpp"
#include "testkit/testkit.hpp"

namespace veska_greeter {
namespace {

TEST(GreeterConfig, ListUsersFirstLineCountsAndOnlyNoWordsTurnTilesOff) {
    testkit::Temp_Dir d;
    const std::string path = (d.path / "greeter.conf").string();
    // "off" and "2" are not among the words that turn the tiles off, so they leave them on. In the
    // two-line cases the first line decides. The "#" line is no comment in this format: its key is
    // simply not list_users, and the default of true applies.
    const std::pair<const char*, bool> cases[] = {
        {"list_users = No\n", false},
        {"list_users=FALSE\n", false},
        {"  list_users =  0  \n", false},
        {"list_users = 2\n", true},
        {"list_users = off\n", true},
        {"list_users = no\nlist_users = yes\n", false},
        {"list_users = yes\nlist_users = no\n", true},
        {"# list_users = no\n", true},
        {"wallpaper = /a.png\n", true},
    };
    for (auto [text, want] : cases) {
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // the text is on disk before the next line reads it.
        std::ofstream(path) << text;
        EXPECT_EQ(read_list_users(path), want) << text;
    }
    EXPECT_TRUE(read_list_users((d.path / "missing.conf").string()));
    std::ofstream(path) << "wallpaper = /first.png\nwallpaper = /second.png\n";
    EXPECT_EQ(read_wallpaper_setting(path), "/first.png");
}

TEST(GreeterConfig, TheActiveScreenIsTheRememberedThenThePrimaryThenTheFirst) {
    // One state is changed step by step, so each expectation builds on the assignments above it.
    // At the end both names are gone and the first output wins.
    State s;
    const std::vector<std::string> two = {"DP-1", "HDMI-A-1"};
    EXPECT_EQ(active_screen(s, {}), "");
    EXPECT_EQ(active_screen(s, two), "DP-1");
    s.primary = "HDMI-A-1";
    EXPECT_EQ(active_screen(s, two), "HDMI-A-1");
    s.screen = "DP-1";
    EXPECT_EQ(active_screen(s, two), "DP-1");
    s.screen = "gone";
    EXPECT_EQ(active_screen(s, two), "HDMI-A-1");
    s.primary = "also-gone";
    EXPECT_EQ(active_screen(s, two), "DP-1");
}

TEST(GreeterConfig, SurfaceTagsAreFnv1aOfTheScreenName) {
    EXPECT_EQ(screen_tag(""), 0xcbf29ce484222325u);
    // One round by hand: the start value's last byte 0x25 exclusive-or 0x61 gives 0x44, and
    // multiplying by the prime gives the expected tag. The empty name above takes no round and
    // returns the start value.
    EXPECT_EQ(screen_tag("a"), 0xaf63dc4c8601ec8cu);
    EXPECT_NE(screen_tag("HEADLESS-1"), screen_tag("HEADLESS-2"));
}

TEST(GreeterConfig, CommandLineFlagsInAnyOrder) {
    // Mixes a repeated flag, a bare word and an unknown option to show that none of them stops the
    // parsing. The const_cast is harmless because parse_args only reads the strings.
    const char* argv[] = {"tanvo-greeter", "--demo", "x", "--preview", "--demo", "--decode-picture"};
    Args a = parse_args(6, const_cast<char**>(argv));
    EXPECT_TRUE(a.demo);
    EXPECT_TRUE(a.preview);
    const char* none[] = {"tanvo-greeter", "--previews"};
    Args b = parse_args(2, const_cast<char**>(none));
    EXPECT_FALSE(b.demo || b.preview);
}

TEST(GreeterConfig, TheStateKeepsTypedSecretsInSecretPages) {
    State s;
    EXPECT_TRUE(s.password.secret);
    EXPECT_EQ(s.password.mem, secret::locked_pages());
    EXPECT_EQ(s.answer.mem, secret::locked_pages());
    // A move must carry the locked memory along; otherwise a password typed after it would land in
    // ordinary memory.
    State moved = std::move(s);
    EXPECT_EQ(moved.password.mem, secret::locked_pages());
}

}  // namespace
}  // namespace veska_greeter
