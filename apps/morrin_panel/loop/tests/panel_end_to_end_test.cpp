// The panel on the software compositor: started by it once per output in classic mode, drawn
// on lavapipe, captured through the compositor's IPC and clicked through its seat.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "apps/json/json.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "apps/morrin_panel/testing/cards.hpp"
#include "apps/morrin_panel/testing/desk.hpp"
#include "e2e/tests/drive.hpp"

namespace panel_end_to_end_test {

using namespace e2e;
using compipc::Picture;
using panel_testing::capture_output;
using panel_testing::Out;
using panel_testing::outputs_of;

namespace {

// The theme's accent as the swapchain writes it (sRGB of the default green).
constexpr Rgba accent{76, 191, 115, 255};
constexpr int bar_h = 40;

std::string panel_bin() {
    return (bin_dir() / "tanvo-panel").string();
}


struct Listed {
    std::int64_t id = 0;
    bool focused = false;
    std::string output;
};
std::optional<Listed> window_listed(Session& s, std::string_view app_id) {
    std::string reply = compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
    json::Doc doc(reply);
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(doc.root(), i, n, o) if (json::str(o, "app_id") == app_id) return Listed{
        json::integer(o, "id"), json::boolean(o, "focused"), json::str(o, "output")};
    return std::nullopt;
}

// The accent runs across the bar: the focused workspace and the taskbar's tiles.
struct Span {
    int start = 0, length = 0;
};
std::vector<Span> accent_runs(const Picture& p) {
    std::vector<Span> out;
    int x = 0;
    // Above the middle: a tile's letter (on the accent) does not cut its run there.
    for (const Run& r : runs_across(p, bar_h / 2 - 7, 0, p.w, 30)) {
        if (distance(r.color, accent) <= 30 && r.length >= 8) out.push_back({x, r.length});
        x += r.length;
    }
    return out;
}

std::optional<Session> start_panels(std::string& error, int outputs = 1, std::string panel_conf = {}) {
    return panel_testing::start_panels(error, {.outputs = outputs}, panel_conf);
}

TEST(Panel_End_To_End, AnUnknownOutputEndsStartUp) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {panel_bin()},
                        {"TANVO_PANEL_OUTPUT=HDMI-A-9", "TANVOSOCK=" + comptest::ipc_path(*s->comp).string()}, error))
        << error;
    int status = wait_exit(*s);
    ASSERT_NE(status, -1) << s->log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << s->log();
    EXPECT_TRUE(s->log_has("tanvo-panel: create_panel failed")) << s->log();
}

TEST(Panel_End_To_End, EachOutputShowsItsBarAndItsWindowsButton) {
    std::string error;
    auto s = start_panels(error, 2,
                          "height = " + std::to_string(bar_h) +
                              "\nleft = taskbar\ncenter = clock\nright = workspaces\nmigrated = tiling, remote, "
                              "weather, replay\n");
    ASSERT_TRUE(s) << error;
    auto outs = outputs_of(*s);
    ASSERT_EQ(outs.size(), 2u);

    // A window on each output: the pointer moved there first, so it opens on that output.
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    std::vector<std::unique_ptr<comptest::Window>> windows;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat move " + std::to_string(outs[i].x + outs[i].w / 2) + " " +
                                                 std::to_string(outs[i].y + outs[i].h / 2)));
        windows.push_back(comptest::open_window(*client, i == 0 ? "org.tanvo.PanelA" : "org.tanvo.PanelB"));
        ASSERT_TRUE(windows.back());
        std::string app = i == 0 ? "org.tanvo.PanelA" : "org.tanvo.PanelB";
        ASSERT_TRUE(testkit::wait_for([&] {
            client->dispatch_once(20);
            auto w = window_listed(*s, app);
            return w && w->output == outs[i].name;
        })) << app
            << " not on " << outs[i].name;
    }

    // Each bar: along the top edge, its window's tile on the left, its workspace's button
    // on the right (in the accent on the output that has the focus: the second's). The first
    // bar showed its button in the accent while its window had the focus, and is waited for
    // until it has drawn the focus gone.
    for (std::size_t i = 0; i < outs.size(); ++i) {
        const Out& out = outs[i];
        auto tile_and_button = [&](const Picture& p) {
            auto runs = accent_runs(p);
            bool tile = !runs.empty() && runs.front().start < p.w / 3;
            bool button = i == 0 ? count_unlike(p, p.w - bar_h, 6, bar_h - 8, bar_h - 12, p.at(p.w / 3, 4), 6) > 100
                                 : !runs.empty() && runs.back().start > p.w * 2 / 3;
            // One window button, and the focused workspace.
            return tile && button && runs.size() == (i == 0 ? 1u : 2u);
        };
        std::optional<Picture> shot;
        ASSERT_TRUE(testkit::wait_for(
            [&] {
                client->dispatch_once(10);
                shot = capture_output(*s, out.name);
                return shot && tile_and_button(*shot);
            },
            std::chrono::seconds(30)))
            << out.name << ": " << (shot ? accent_runs(*shot).size() : 0) << " runs in the accent"
            << (shot ? keep(*shot, ("panel-" + out.name + "-failed.png").c_str()) : "");
        std::filesystem::path png = artifact_dir() / ("panel-" + out.name + ".png");
        ASSERT_TRUE(write_png(*shot, png));
        std::printf("capture of %s's panel: %s\n", out.name.c_str(), png.c_str());
        // The bar is a strip of its own: below it the desktop.
        Rgba bar = shot->at(shot->w / 3, 4), below = shot->at(shot->w / 3, bar_h + 20);
        EXPECT_GT(distance(bar, below), 4) << keep(*shot, "panel-strip.png");
    }

    // The second window is focused; a click on the first's button focuses the first.
    auto b = window_listed(*s, "org.tanvo.PanelB");
    ASSERT_TRUE(b && b->focused);
    bool focused = false;
    for (int attempt = 0; attempt < 5 && !focused; ++attempt) {
        auto shot = capture_output(*s, outs[0].name);
        ASSERT_TRUE(shot);
        auto runs = accent_runs(*shot);
        ASSERT_FALSE(runs.empty());
        ASSERT_TRUE(seat_click(*s, outs[0].x + runs.front().start + runs.front().length / 2, outs[0].y + bar_h / 2));
        focused = testkit::wait_for(
            [&] {
                client->dispatch_once(10);
                auto a = window_listed(*s, "org.tanvo.PanelA");
                return a && a->focused;
            },
            std::chrono::seconds(5));
    }
    EXPECT_TRUE(focused) << s->comp->log();
}

TEST(Panel_End_To_End, AfterTheLauncherClosesKeysReachTheFocusedWindow) {
    std::string error;
    auto s = start_panels(error);
    ASSERT_TRUE(s) << error;
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto win = comptest::open_window(*client, "org.tanvo.Typist");
    ASSERT_TRUE(win);
    ASSERT_TRUE(client->until([&] { return client->kb_focus == win->surface; }, 20000));
    // The launcher key: the panel takes the keyboard while its launcher is open...
    ASSERT_TRUE(compipc::command(s->ipc, "launcher"));
    ASSERT_TRUE(client->until([&] { return client->kb_focus == nullptr; }, 20000))
        << "the panel did not take the keyboard\n"
        << s->comp->log();
    // ...and gives it back once Escape closed it, so typing reaches the window.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Escape"));
    ASSERT_TRUE(client->until([&] { return client->kb_focus == win->surface; }, 20000))
        << "the window did not get the keyboard back\n"
        << s->comp->log();
    client->keys.clear();
    ASSERT_TRUE(seat_type(*s, "x"));
    ASSERT_TRUE(client->until([&] { return !client->keys.empty(); }, 20000));
    EXPECT_EQ(client->keys.front().keysym, std::uint32_t('x'));
}

// The first reddish pixel below the bar (the danger row of a menu), or none.
std::optional<std::array<int, 2>> danger_text(const Picture& p) {
    for (int y = bar_h + 2; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            auto c = p.at(x, y);
            if (c[0] > c[1] + 70 && c[0] > c[2] + 70) return std::array<int, 2>{x, y};
        }
    return std::nullopt;
}

TEST(Panel_End_To_End, TheWindowMenusCloseRowClosesTheWindow) {
    std::string error;
    auto s = start_panels(error, 1,
                          "height = " + std::to_string(bar_h) +
                              "\nleft = taskbar\ncenter =\nright =\nmigrated = tiling, remote, weather, replay\n");
    ASSERT_TRUE(s) << error;
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto win = comptest::open_window(*client, "org.tanvo.Closable");
    ASSERT_TRUE(win);
    std::optional<Picture> shot;
    ASSERT_TRUE(testkit::wait_for([&] {
        client->dispatch_once(10);
        shot = capture_output(*s, "HEADLESS-1");
        return shot && !accent_runs(*shot).empty();
    })) << "no taskbar button";
    auto tile = accent_runs(*shot).front();
    int tx = tile.start + tile.length / 2;
    // A right press opens the window menu below the bar; its last row, in red, closes.
    std::optional<std::array<int, 2>> row;
    for (int attempt = 0; attempt < 5 && !row; ++attempt) {
        ASSERT_TRUE(
            compipc::command(s->ipc, "seat click right " + std::to_string(tx) + " " + std::to_string(bar_h / 2)));
        testkit::wait_for(
            [&] {
                client->dispatch_once(10);
                shot = capture_output(*s, "HEADLESS-1");
                return shot && (row = danger_text(*shot));
            },
            std::chrono::seconds(5));
    }
    ASSERT_TRUE(row) << (shot ? keep(*shot, "panel-menu-failed.png") : "");
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-window-menu.png"));
    ASSERT_TRUE(seat_click(*s, (*row)[0] + 4, (*row)[1] + 4));
    EXPECT_TRUE(client->until([&] { return win->closed; }, 20000)) << "the window was not asked to close";
}

// The panel layer's commit times (monotonic ms, the last eight) as the compositor dumps them.
std::vector<std::int64_t> panel_commits(Session& s) {
    if (!compipc::command(s.ipc, "dump-layers")) return {};
    json::Doc doc(file_text(s.comp->runtime / "tanvo-layers.json"));
    std::size_t i, n;
    yyjson_val* l;
    yyjson_arr_foreach(doc.root(), i, n, l) {
        if (json::str(l, "ns") != "tanvo-panel") continue;
        std::vector<std::int64_t> out;
        std::size_t j, m;
        yyjson_val* t;
        yyjson_arr_foreach(yyjson_obj_get(l, "commit_ms"), j, m, t) out.push_back(yyjson_get_sint(t));
        return out;
    }
    return {};
}

TEST(Panel_End_To_End, IdleItDrawsAboutOnceASecond) {
    std::string error;
    auto s = start_panels(error);
    ASSERT_TRUE(s) << error;
    // Eight commits after start-up's have settled: the ring then holds only idle frames.
    std::vector<std::int64_t> first = panel_commits(*s), idle;
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            idle = panel_commits(*s);
            return idle.size() == 8 && idle.front() > first.back() + 500;
        },
        std::chrono::seconds(40)));
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < idle.size(); ++i) gaps.push_back(idle[i] - idle[i - 1]);
    std::ranges::sort(gaps);
    EXPECT_GE(gaps.front(), 400) << "an idle panel does not draw continuously";
    EXPECT_GE(gaps[gaps.size() / 2], 800);
    EXPECT_LE(gaps[gaps.size() / 2], 1600) << "but it does redraw its clock about once a second";
}

// The launcher on the compositor: its key opens it, "fire fox" typed through the seat finds
// the fixture browser first, Enter starts its command through tanvo-launch and closes it,
// and the next key reaches the focused window.
TEST(Panel_End_To_End, TheLauncherFindsAndStartsAnApp) {
    std::string error;
    testkit::Temp_Dir home;
    std::filesystem::create_directories(home.path / ".local/share/applications");
    std::filesystem::create_directories(home.path / "Documents");
    std::ofstream(home.path / ".local/share/applications/org.fixture.Browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Firefox\nExec=fixture-browser --new-window\n";
    std::ofstream(home.path / ".local/share/applications/org.fixture.Fighter.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fire Fighter\nExec=fighter\n";
    auto log = home.path / "launched";
    comptest::Comp_Options o;
    o.env = {"TANVO_STARTUP=" + panel_bin(), "HOME=" + home.path.string(),
             "XDG_DATA_DIRS=" + (home.path / "none").string()};
    o.programs["tanvo-launch"] = "printf '%s|' \"$@\" >> '" + log.string() + "'";
    o.config_files["panel.conf"] = "height = " + std::to_string(bar_h) +
                                   "\nleft = taskbar\ncenter = clock\nright =\nmigrated = tiling, remote, weather, "
                                   "replay\n";
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->comp->wait_log("tanvo-panel[HEADLESS-1]: drawn", 60000)) << s->comp->log();
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto win = comptest::open_window(*client, "org.tanvo.Typist");
    ASSERT_TRUE(win);
    ASSERT_TRUE(client->until([&] { return client->kb_focus == win->surface; }, 20000));

    ASSERT_TRUE(compipc::command(s->ipc, "launcher"));
    ASSERT_TRUE(client->until([&] { return client->kb_focus == nullptr; }, 20000)) << s->comp->log();
    ASSERT_TRUE(seat_type(*s, "fire fox"));

    // The card: centred below the bar, its first row selected (the accent bar at its left).
    std::optional<Picture> shot;
    auto card_shows = [&](const Picture& p) {
        int left = (p.w - 660) / 2;
        int top = bar_h + 72 + 62;
        // The query replaced the placeholder: the header is bare past the short query.
        Rgba card = p.at(left + 400, bar_h + 72 + 10);
        bool typed = count_unlike(p, left + 200, bar_h + 72 + 12, 300, 40, card, 30) < 10;
        return typed && count_like(p, left, top, 40, 120, accent, 40) >= 60;
    };
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            client->dispatch_once(10);
            shot = capture_output(*s, "HEADLESS-1");
            return shot && card_shows(*shot);
        },
        std::chrono::seconds(30)))
        << (shot ? keep(*shot, "panel-launcher-failed.png") : "") << s->comp->log();
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-launcher.png"));

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    std::string got;
    ASSERT_TRUE(testkit::wait_for([&] {
        got = file_text(log);
        return got.ends_with("|");
    })) << s->comp->log();
    EXPECT_EQ(got, "fixture-browser --new-window|") << "the browser first, its command as one word";
    ASSERT_TRUE(client->until([&] { return client->kb_focus == win->surface; }, 20000))
        << "the launcher did not close\n"
        << s->comp->log();
    client->keys.clear();
    ASSERT_TRUE(seat_type(*s, "y"));
    ASSERT_TRUE(client->until([&] { return !client->keys.empty(); }, 20000));
    EXPECT_EQ(client->keys.front().keysym, std::uint32_t('y'));
}

// The launcher's card stands opaque over whatever is behind it: a bare part of its result
// list has the same colour whether a window lies under it or not.
TEST(Panel_End_To_End, TheLauncherCardHidesTheWindowBehindIt) {
    std::string error;
    auto s = start_panels(error);
    ASSERT_TRUE(s) << error;
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto win = comptest::open_window(*client, "org.tanvo.Behind", 500, 200);
    ASSERT_TRUE(win);
    ASSERT_TRUE(client->until([&] { return client->kb_focus == win->surface; }, 20000));
    const auto listed = window_listed(*s, "org.tanvo.Behind");
    ASSERT_TRUE(listed);
    const std::string id = "id:" + std::to_string(listed->id);
    ASSERT_TRUE(compipc::command(s->ipc, "launcher"));
    ASSERT_TRUE(client->until([&] { return client->kb_focus == nullptr; }, 20000)) << s->comp->log();
    // A bare stretch of the result list, right of the rows' names and left of their hints
    // (the card's words are left out: only its own colour is compared).
    const auto bare = [&](const Picture& p) {
        const int left = (p.w - 660) / 2;
        return std::array<int, 4>{left + 280, bar_h + 72 + 62 + 120, 260, 50};
    };
    const auto shot_with_window_at = [&](int x, int y) -> std::optional<Picture> {
        if (!compipc::command(s->ipc, "position " + id + " " + std::to_string(x) + " " + std::to_string(y)))
            return std::nullopt;
        const bool moved = testkit::wait_for([&] {
            json::Doc doc(compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
            std::size_t i, n;
            yyjson_val* o;
            yyjson_arr_foreach(doc.root(), i, n, o) if (json::integer(o, "id") == listed->id) {
                yyjson_val* r = yyjson_obj_get(o, "rect");
                return json::integer(r, "x") == x && json::integer(r, "y") == y;
            }
            return false;
        });
        if (!moved) return std::nullopt;
        // Two captures alike in a row: the move is drawn.
        std::optional<Picture> last, shot;
        testkit::wait_for([&] {
            client->dispatch_once(10);
            shot = capture_output(*s, "HEADLESS-1");
            const bool same = last && shot && count_changed(*last, *shot, 0, 0, shot->w, shot->h, 0) == 0;
            last = shot;
            return same;
        });
        return shot;
    };
    auto away = shot_with_window_at(0, 500);
    ASSERT_TRUE(away);
    const auto [hx, hy, hw, hh] = bare(*away);
    auto under = shot_with_window_at(hx - 100, hy - 70);
    ASSERT_TRUE(under);
    keep(*under, "panel-launcher-over-window.png");
    const Rgba fill = away->at(hx + hw / 2, hy + hh / 2);
    EXPECT_EQ(count_unlike(*under, hx, hy, hw, hh, fill, 3), 0)
        << "the window shows through the card: " << keep(*under, "panel-launcher-see-through.png");
}

}  // namespace

}  // namespace panel_end_to_end_test
