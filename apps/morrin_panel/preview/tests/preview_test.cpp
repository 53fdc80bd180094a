// The window preview without a compositor of its own: which windows get tiles, the sizes
// thumbnails are shown at, the hover and click rules on a clock the test moves, and the
// thumbnails asked of a scripted compositor that hands them over in memory files.
#include <gtest/gtest.h>

#include <dirent.h>

#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/core/state.hpp"
#include "apps/morrin_panel/loop/loop.hpp"
#include "apps/morrin_panel/testing/peer.hpp"
#include "testkit/env.hpp"

namespace mp = morrin_panel;

namespace {

mp::Window win(std::int64_t id, std::string app, std::string output = "HEADLESS-1") {
    return {.id = id, .app_id = std::move(app), .title = "t" + std::to_string(id), .output = std::move(output)};
}

int open_fds() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

TEST(PanelPreview, TheGroupsWindowsOnThisOutputByIdFiveTilesAndTheRestCounted) {
    mp::Panel p;
    p.my_output = "HEADLESS-1";
    p.pop_app = "foot";
    std::vector<mp::Window> all{win(9, "foot"), win(3, "foot"), win(4, "other"), win(7, "foot", "HEADLESS-2"),
                                win(1, "foot"), win(12, "foot"), win(5, "foot"), win(6, "foot"), win(2, "foot")};
    std::vector<mp::Window> shown = mp::pop_windows(p, all);
    std::vector<std::int64_t> ids;
    for (const mp::Window& w : shown) ids.push_back(w.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 5, 6, 9, 12}));
    EXPECT_EQ(mp::preview_more_text(int(shown.size())), "+2 more");
    EXPECT_EQ(mp::preview_more_text(5), "");
    // A window without an application id is grouped by its title.
    p.pop_app = "t4";
    EXPECT_TRUE(mp::pop_windows(p, {win(4, "")}).size() == 1);
    p.my_output.clear();  // no output named: every output's windows
    p.pop_app = "foot";
    EXPECT_EQ(mp::pop_windows(p, all).size(), 8u);
}

TEST(PanelPreview, ThumbnailsAre184WideAndAtMost124High) {
    struct Case {
        float w, h, shown_w, shown_h;
    } cases[] = {{1920, 1080, 184, 103.5f}, {600, 1000, 184, 124}, {184, 10, 184, 10}, {0, 100, 0, 0}};
    for (const Case& c : cases) {
        auto s = mp::thumb_shown_size(c.w, c.h);
        EXPECT_FLOAT_EQ(s[0], c.shown_w);
        EXPECT_FLOAT_EQ(s[1], c.shown_h) << c.w << "x" << c.h;
    }
    EXPECT_FLOAT_EQ(mp::popover_width(1), 220);
    EXPECT_FLOAT_EQ(mp::popover_width(2), 2 * (8 + 184 + 4) + 8 + 16);
}

TEST(PanelPreview, HoverOpensAfterARestSwitchesAtOnceAndClosesAfterLeaving) {
    mp::Panel p;
    p.hover_key = "foot";
    mp::preview_turn(p, 1000, false);
    mp::preview_turn(p, 1349, false);
    EXPECT_TRUE(p.pop_app.empty());
    mp::preview_turn(p, 1350, false);
    EXPECT_EQ(p.pop_app, "foot");
    EXPECT_FALSE(p.pop.sticky);
    p.pop.rect = {100, 44, 400, 1080};
    // Another running button: at once.
    p.hover_key = "mpv";
    mp::preview_turn(p, 1400, false);
    EXPECT_EQ(p.pop_app, "mpv");
    // Away from both: closes 220 ms later; coming back in time keeps it.
    p.hover_key.clear();
    p.px = 1500, p.py = 20;
    mp::preview_turn(p, 2000, false);
    mp::preview_turn(p, 2219, false);
    EXPECT_EQ(p.pop_app, "mpv");
    p.px = 200, p.py = 300;  // over the card
    mp::preview_turn(p, 2300, false);
    EXPECT_EQ(p.pop_app, "mpv");
    p.px = 1500, p.py = 20;
    mp::preview_turn(p, 3000, false);
    mp::preview_turn(p, 3220, false);
    EXPECT_TRUE(p.pop_app.empty());
    // Another pop-up closes a hover pop-up but not a clicked one.
    p.hover_key = "foot";
    mp::preview_turn(p, 4000, false);
    mp::preview_turn(p, 4400, false);
    ASSERT_EQ(p.pop_app, "foot");
    mp::preview_turn(p, 4410, true);
    EXPECT_TRUE(p.pop_app.empty());
    mp::update(p, 0, {.kind = mp::Kind::Window_Preview_Toggle, .name = "foot"});
    EXPECT_TRUE(p.pop.sticky);
    mp::preview_turn(p, 4500, true);
    p.hover_key.clear();
    mp::preview_turn(p, 9000, false);
    EXPECT_EQ(p.pop_app, "foot") << "a clicked pop-up stays";
    mp::update(p, 0, {.kind = mp::Kind::Window_Preview_Toggle, .name = "foot"});
    EXPECT_TRUE(p.pop_app.empty());
}

TEST(PanelPreview, ThumbnailsComeOnceInMemoryFilesWhoseDescriptorsAreClosed) {
    panel_testing::Ipc_Peer peer;
    peer.thumbs = {{1, {1920, 1080}}, {2, {64, 48}}, {3, {32, 32}}};
    testkit::Env_Guard env;
    env.set("TANVOSOCK", peer.path);
    env.unset("TANVOSOCK_FALLBACK");
    mp::Panel p;
    mp::connect_compositor(p);
    ASSERT_FALSE(p.ipc.path.empty());
    std::vector<std::string> loaded, dropped;
    mp::Thumb_Store store{.load =
                              [&](const std::string& key, std::uint32_t w, std::uint32_t h,
                                  std::span<const std::uint8_t> px) {
                                  EXPECT_EQ(px.size(), std::size_t(w) * h * 4);
                                  loaded.push_back(key);
                                  return key != "thumb:3";  // one the renderer refuses
                              },
                          .drop = [&](const std::string& key) { dropped.push_back(key); }};
    int before = open_fds();
    std::vector<mp::Window> shown{win(1, "a"), win(2, "a"), win(3, "a"), win(4, "a")};  // 4 has none
    mp::thumb_import(p, shown, store);
    ASSERT_TRUE(testkit::wait_for([&] {
        std::lock_guard lock(peer.mu);
        return peer.thumbs_sent == 3;
    }));
    EXPECT_EQ(loaded, (std::vector<std::string>{"thumb:1", "thumb:2", "thumb:3"}));
    ASSERT_EQ(p.pop.thumbs.size(), 2u);
    EXPECT_FLOAT_EQ(p.pop.thumbs[1][0], 1920);
    // Kept ones are not asked again; the refused and the missing are.
    loaded.clear();
    mp::thumb_import(p, shown, store);
    EXPECT_EQ(loaded, std::vector<std::string>{"thumb:3"});
    ASSERT_TRUE(testkit::wait_for([&] {
        std::lock_guard lock(peer.mu);
        return peer.thumbs_sent == 4;
    }));
    // A window no longer shown lets its thumbnail go; closing drops the rest.
    mp::thumb_import(p, {win(2, "a")}, store);
    EXPECT_EQ(dropped, std::vector<std::string>{"thumb:1"});
    mp::thumbs_clear(p, store);
    EXPECT_EQ(dropped, (std::vector<std::string>{"thumb:1", "thumb:2"}));
    EXPECT_TRUE(p.pop.thumbs.empty());
    EXPECT_EQ(open_fds(), before) << "every descriptor received was closed";
}

TEST(PanelPreview, AThumbnailLargerThanTheCapIsNotMapped) {
    panel_testing::Ipc_Peer peer;
    peer.thumbs = {{8, {1024, 1024}}};  // 4 MiB, over a cap of 1 MiB
    testkit::Env_Guard env;
    env.set("TANVOSOCK", peer.path);
    env.unset("TANVOSOCK_FALLBACK");
    mp::Panel p;
    mp::connect_compositor(p);
    int loads = 0, before = open_fds();
    mp::thumb_import(
        p, {win(8, "a")},
        {.load = [&](const std::string&, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
            return ++loads, true;
        }},
        1u << 20);
    // The peer (a thread of this process) has let go of its copy.
    ASSERT_TRUE(testkit::wait_for([&] {
        std::lock_guard lock(peer.mu);
        return peer.thumbs_sent == 1;
    }));
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(p.pop.thumbs.empty());
    EXPECT_EQ(open_fds(), before);
}

}  // namespace
