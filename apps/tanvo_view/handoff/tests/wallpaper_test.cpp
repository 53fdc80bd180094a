// The wallpaper: which screen is the viewer's, appearance.conf rewritten with the earlier
// lines kept for Undo, paths the settings can't keep refused, and the real compositor
// showing the picture on one screen or on all and back after Undo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "apps/picdecode/testing/fixtures.hpp"
#include "apps/screens/outputs.hpp"
#include "apps/tanvo_view/handoff/wallpaper.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace tanvo_view;

namespace {

// Output name to wallpaper path, as the compositor reports it now. A failed request or an
// unreadable reply gives an empty map, so the polling lambdas below read "" through operator[] and
// try again instead of crashing.
std::map<std::string, std::string> wallpapers(const compipc::Connection& ipc) {
    std::map<std::string, std::string> out;
    auto reply = compipc::request(ipc, comp::ZVO_MSG_GET_OUTPUTS);
    if (!reply) return out;
    if (auto outs = screens::parse_outputs(*reply))
        for (const auto& o : *outs) out[o.name] = o.wallpaper;
    return out;
}

}  // namespace

TEST(Wallpaper, TheViewersScreen) {
    // In order: a focused window of another app doesn't count, so the only viewer window wins; of
    // two viewers the focused one wins; two without focus are ambiguous and give ""; the app id
    // must match whole, not as a prefix; a root that is an object or no JSON at all gives no
    // windows.
    const struct {
        const char* json;
        const char* screen;
    } cases[] = {
        {R"([{"app_id":"tanvo-files","output":"A","focused":true},{"app_id":"tanvo-view","output":"B"}])", "B"},
        {R"([{"app_id":"tanvo-view","output":"A"},{"app_id":"tanvo-view","output":"B","focused":true}])", "B"},
        {R"([{"app_id":"tanvo-view","output":"A"},{"app_id":"tanvo-view","output":"B"}])", ""},
        {R"([{"app_id":"tanvo-viewer","output":"A","focused":true}])", ""},
        {R"({"app_id":"tanvo-view","output":"A"})", ""},
        {"not json", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(viewer_screen(parse_windows(c.json)), c.screen) << c.json;
}

TEST(Wallpaper, UndoPutsBackTheExactLinesAndOddPathsAreRefused) {
    testkit::Temp_Dir dir;
    const fs::path conf = dir.path / "appearance.conf";
    // DP-1 has a padded picture line but no mode or interval of its own, and the file has no
    // interval at all. One call therefore goes through every source of a value: the mode comes
    // from the plain key, the interval from the built-in fallback.
    const std::string old = "# looks\ntheme = dark\nwallpaper.DP-1 =   /old/one.png  \nwallpaper_mode = center\n";
    std::ofstream(conf) << old;
    msg::Done d = wallpaper_now("/p/new.png", conf, "DP-1");
    EXPECT_FALSE(d.bad) << d.text;
    EXPECT_EQ(d.text, "Set as this screen's wallpaper");
    // The old DP-1 line is gone from its place and the new block stands at the end. The plain
    // wallpaper_mode line isn't one of the replaced keys and stays.
    EXPECT_EQ(e2e::file_text(conf), "# looks\ntheme = dark\nwallpaper_mode = center\nwallpaper.DP-1 = /p/new.png\n"
                             "wallpaper_mode.DP-1 = center\nwallpaper_interval.DP-1 = 600\n");
    ASSERT_EQ(d.undo.kind, Undo_Kind::Wallpaper);
    // Only the picture line existed, so only it is kept, with the padding around its value trimmed
    // away.
    EXPECT_EQ(d.undo.before, "wallpaper.DP-1 = /old/one.png\n");
    msg::Done back = wallpaper_undo_now(d.undo);
    EXPECT_EQ(back.text, "The wallpaper is back as it was");
    // Undo names all three keys, so the mode and interval lines that weren't there before are
    // removed. The picture line returns at the end of the file, not where it first stood.
    EXPECT_EQ(e2e::file_text(conf), "# looks\ntheme = dark\nwallpaper_mode = center\nwallpaper.DP-1 = /old/one.png\n");
    // Every screen: the mode line it had comes back, the picture and interval lines go.
    msg::Done all = wallpaper_now("/p/b.png", conf, "");
    EXPECT_EQ(all.text, "Set as the wallpaper");
    // The search text starts with a line break, so the plain key has to begin a line and can't be
    // found inside another one.
    EXPECT_NE(e2e::file_text(conf).find("\nwallpaper = /p/b.png\nwallpaper_mode = center\nwallpaper_interval = 600\n"),
              std::string::npos)
        << e2e::file_text(conf);
    (void)wallpaper_undo_now(all.undo);
    // The DP-1 line is untouched by a change for every screen. The mode line has moved behind it,
    // because it was taken out and put back at the end.
    EXPECT_EQ(e2e::file_text(conf), "# looks\ntheme = dark\nwallpaper.DP-1 = /old/one.png\nwallpaper_mode = center\n");
    // A path the settings would keep cut is refused, and the file stays as it was.
    const std::string kept = e2e::file_text(conf);
    // A comment sign, a line break that would add a second wallpaper line, and a lone carriage
    // return: one path for each character that is refused.
    for (const char* path : {"/p/#1.png", "/p/a\nwallpaper = /x.png", "/p/a\r.png"}) {
        msg::Done refused = wallpaper_now(path, conf, "");
        EXPECT_TRUE(refused.bad) << path;
        EXPECT_EQ(refused.undo.kind, Undo_Kind::None);
        EXPECT_EQ(e2e::file_text(conf), kept) << path;
    }
    // A settings file that can't be written.
    msg::Done nowhere = wallpaper_now("/p/a.png", (dir.path / "no/such/folder/appearance.conf").string(), "");
    // The path itself is fine here, so this is the short message of a failed write, not the one
    // about characters.
    EXPECT_EQ(nowhere.text, "The wallpaper couldn't be set");
}

TEST(Wallpaper, OnTheCompositorOneScreenOrAll) {
    testkit::Temp_Dir dir;
    const fs::path a = dir.path / "a.png", b = dir.path / "b.png";
    ASSERT_EQ(picdecode::testing::tool({"magick", "-size", "64x48", "xc:#ff0000", a.string()}), "");
    ASSERT_EQ(picdecode::testing::tool({"magick", "-size", "64x48", "xc:#0000ff", b.string()}), "");
    std::string error;
    comptest::Comp_Options o;
    // Two screens are the fewest that can tell a change of one from a change of all.
    o.outputs = 2;
    o.config_files["appearance.conf"] = "wallpaper = " + a.string() + "\n";
    auto s = e2e::start_session(error, o);
    ASSERT_TRUE(s) << error;
    // wallpaper_now tells the compositor to reload without being handed a connection, so the
    // environment has to name this session's socket first.
    const std::string sock = comptest::ipc_path(*s->comp).string();
    ::setenv("TANVOSOCK", sock.c_str(), 1);
    const std::string settings = (s->comp->config / "tanvo/appearance.conf").string();
    auto before = wallpapers(s->ipc);
    // Asserted, not expected: the next line dereferences the first and second entries.
    ASSERT_EQ(before.size(), 2u);
    const std::string one = before.begin()->first, other = std::next(before.begin())->first;
    // The starting picture must have arrived before anything changes, or the later checks for it
    // after Undo would prove nothing.
    ASSERT_TRUE(testkit::wait_for([&] { return wallpapers(s->ipc)[one] == a.string(); }))
        << wallpapers(s->ipc)[one] << s->comp->log();

    // The viewer's screen alone.
    msg::Done d = wallpaper_now(b, settings, one);
    ASSERT_FALSE(d.bad) << d.text;
    EXPECT_TRUE(testkit::wait_for([&] { return wallpapers(s->ipc)[one] == b.string(); })) << s->comp->log();
    // One look is enough: the wait above has already seen the reload take effect, and this screen
    // has no key of its own, so it still follows the plain one.
    EXPECT_EQ(wallpapers(s->ipc)[other], a.string());
    (void)wallpaper_undo_now(d.undo);
    // No key for this screen existed before, so Undo only removes the three lines, and the screen
    // falls back to the plain wallpaper.
    EXPECT_TRUE(testkit::wait_for([&] { return wallpapers(s->ipc)[one] == a.string(); }));
    // Every screen.
    msg::Done all = wallpaper_now(b, settings, "");
    ASSERT_FALSE(all.bad);
    // Both names are looked up in one reply, so the two screens must show the picture at the same
    // moment.
    EXPECT_TRUE(testkit::wait_for([&] {
        auto w = wallpapers(s->ipc);
        return w[one] == b.string() && w[other] == b.string();
    }));
    (void)wallpaper_undo_now(all.undo);
    EXPECT_TRUE(testkit::wait_for([&] {
        auto w = wallpapers(s->ipc);
        return w[one] == a.string() && w[other] == a.string();
    }));
    // After both undos the file is the starting one to the byte, with no mode or interval line
    // left behind.
    EXPECT_EQ(e2e::file_text(settings), "wallpaper = " + a.string() + "\n");
    ::unsetenv("TANVOSOCK");
}
