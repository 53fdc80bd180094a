// The welcome program end to end on the project's compositor, with a private settings
// folder: the Hello page with both start cards, then through the seat "Start fresh",
// Next and "Tiling": compositor.conf says tiling at once, the compositor's workspaces
// query reports tiling for workspaces 1 to 9, and the Tiling card is shown chosen. The
// restore flow from the drive page to the account of what came back, on a repository the
// backup engine made and a stand-in tool that replays a restore.
#include <gtest/gtest.h>

#include <yyjson.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

#include <thread>

#include "apps/panelconf/panelconf.hpp"
#include "apps/remembered/remembered.hpp"
#include "apps/tanvo-backup/tests/support.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "testkit/env.hpp"
#include "veska/testing/cmd_kit.hpp"

using namespace e2e;
using compipc::Picture;
namespace fs = std::filesystem;

namespace veska_welcome {
namespace {

// Workspace number → its layout word, from the workspaces query.
std::map<int, std::string> layouts(Session& s) {
    std::map<int, std::string> out;
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WORKSPACES).value_or(""));
    if (!j.doc) return out;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        out[int(yyjson_get_int(yyjson_obj_get(w, "num")))] = std::string(comptest::str(w, "layout"));
    }
    return out;
}

bool wait_for(const auto& ok, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!ok()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Two captures in a row alike.
std::optional<Picture> settled(Session& s, std::uint32_t id) {
    std::optional<Picture> last;
    return capture_until(s, id, [&](const Picture& p) {
        bool same = last && last->w == p.w && last->h == p.h && count_changed(*last, p, 0, 0, p.w, p.h, 8) == 0;
        last = p;
        return same;
    });
}

// tanvo-welcome in the session with its settings in the compositor's folder; its window.
std::optional<Window> start_welcome(Session& s, std::string& error, std::vector<std::string> env = {}) {
    env.insert(env.end(), {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(),
                           "XDG_CONFIG_HOME=" + s.comp->config.string(),
                           "XDG_CACHE_HOME=" + (s.dir.path / "cache").string()});
    if (!run_app(s, {(bin_dir() / "tanvo-welcome").string()}, env, error))
        return std::nullopt;
    auto win = wait_window(s, "tanvo-welcome");
    if (!win) error = "no window\n" + s.log();
    return win;
}

// Whether the process runs (a zombie waiting to be reaped does not).
bool running(int pid) {
    const std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The step marks of the footer: the most small marks met across one row near the bottom.
int step_marks(const Picture& p) {
    const Rgba bg = p.at(p.w / 2, p.h - 4);
    int best = 0;
    for (int y = p.h - 80; y < p.h; ++y) {
        int marks = 0;
        for (const Run& r : runs_across(p, y, 250, 650, 10))
            if (r.length >= 5 && r.length <= 20 && distance(r.color, bg) > 10) ++marks;
        best = std::max(best, marks);
    }
    return best;
}

TEST(Welcome_End_To_End, ASecondScreenAddsTheScreensPage) {
    for (int outputs : {1, 2}) {
        comptest::Comp_Options o;
        o.outputs = outputs;
        std::string error;
        auto s = start_session(error, o);
        ASSERT_TRUE(s) << error;
        auto win = start_welcome(*s, error);
        ASSERT_TRUE(win) << error;
        const int want = outputs == 1 ? 6 : 7;
        auto p = capture_until(*s, win->id, [&](const Picture& p) { return step_marks(p) == want; },
                               std::chrono::seconds(20));
        ASSERT_TRUE(p);
        const std::string png = keep(*p, outputs == 1 ? "welcome-one-screen.png" : "welcome-two-screens.png");
        EXPECT_EQ(step_marks(*p), want) << outputs << " " << png;
    }
}

TEST(Welcome_End_To_End, ReturnWalksFromHelloToReadyAndFinishes) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path conf = s->comp->config / "tanvo";
    auto win = start_welcome(*s, error);
    ASSERT_TRUE(win) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    auto last = settled(*s, win->id);
    ASSERT_TRUE(last);
    // Hello, Layout, Windows, Look, Wallpaper, Ready: each Return shows the next page.
    for (int step = 1; step <= 5; ++step) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
        auto changed = [&](const Picture& p) { return count_changed(*last, p, 0, 0, p.w, p.h - 100, 8) > 2000; };
        auto next = capture_until(*s, win->id, changed, std::chrono::seconds(20));
        ASSERT_TRUE(next && changed(*next)) << "page " << step;
        last = settled(*s, win->id);
        ASSERT_TRUE(last) << step;
        static const char* names[] = {"", "welcome-layout.png", "welcome-windows-page.png", "welcome-look.png",
                                      "welcome-wallpaper.png", "welcome-ready.png"};
        keep(*last, names[step]);
    }
    const std::string ready_png = "the Ready page: " + (artifact_dir() / "welcome-ready.png").string();
    EXPECT_FALSE(fs::exists(conf / "welcomed"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
    const int status = wait_exit(*s, std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << ready_png << s->log();
    EXPECT_TRUE(fs::exists(conf / "welcomed")) << ready_png;
}

TEST(Welcome_End_To_End, QuittingWhileAThumbnailerHangsEndsItAndTheProgram) {
    comptest::Comp_Options o;
    // A thumbnailer that never ends, noting its process id.
    o.programs = {{"gdk-pixbuf-thumbnailer", "echo $$ >> \"$(dirname \"$0\")/hung.pids\"\nexec sleep 600"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const fs::path data = s->dir.path / "data";
    for (const char* name : {"dunes.png", "sea.jpg"}) write_file(data / "tanvo/wallpapers" / name, "picture");
    auto win = start_welcome(*s, error,
                             {"XDG_DATA_DIRS=" + data.string(), "PATH=" + s->comp->bin.string() + ":/usr/bin:/bin"});
    ASSERT_TRUE(win) << error;
    const fs::path pids = s->comp->bin / "hung.pids";
    ASSERT_TRUE(wait_for([&] { return std::ranges::count(file_text(pids), '\n') == 2; })) << file_text(pids);
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    ASSERT_TRUE(settled(*s, win->id));
    // Skip: the program quits at once, and the thumbnailers go with it.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(click_centre(*s, *win, {24, 646, 56, 30}));
    const int status = wait_exit(*s, std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s->log();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    std::istringstream in(file_text(pids));
    for (int pid; in >> pid;)
        EXPECT_TRUE(wait_for([&] { return !running(pid); }, std::chrono::seconds(5))) << "thumbnailer " << pid;
}

// The accent swatches: the most circles of swatch size met across one row of the page.
int swatches(const Picture& p) {
    const Rgba bg = p.at(p.w / 2, p.h - 4);
    int best = 0;
    for (int y = 300; y < p.h - 100; ++y) {
        int n = 0;
        for (const Run& r : runs_across(p, y, 0, 520, 10))
            if (r.length >= 24 && r.length <= 36 && distance(r.color, bg) > 24) ++n;
        best = std::max(best, n);
    }
    return best;
}

TEST(Welcome_End_To_End, ThePelletCardSwitchesTheDesktopStyle) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = dim\naccent = 3399ff\n"}, {"compositor.conf", "glow = true\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const fs::path conf = s->comp->config / "tanvo";
    auto win = start_welcome(*s, error);
    ASSERT_TRUE(win) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    auto last = settled(*s, win->id);
    ASSERT_TRUE(last);
    for (int step = 1; step <= 3; ++step) {  // Layout, Windows, Look
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
        auto changed = [&](const Picture& p) { return count_changed(*last, p, 0, 0, p.w, p.h - 100, 8) > 2000; };
        ASSERT_TRUE(capture_until(*s, win->id, changed, std::chrono::seconds(20))) << step;
        last = settled(*s, win->id);
        ASSERT_TRUE(last);
    }
    const std::string tanvo_png = keep(*last, "welcome-look-tanvo.png");
    EXPECT_EQ(swatches(*last), 9) << tanvo_png;

    ASSERT_TRUE(click_centre(*s, *win, {456, 140, 420, 100}));
    ASSERT_TRUE(wait_for([&] { return file_text(conf / "appearance.conf").find("desktop_style = pellet\n") !=
                                      std::string::npos; }))
        << file_text(conf / "appearance.conf");
    EXPECT_NE(file_text(conf / "styles/tanvo.conf").find("appearance.accent = 3399ff\n"), std::string::npos);
    EXPECT_NE(file_text(conf / "compositor.conf").find("glow = false\n"), std::string::npos);
    ASSERT_TRUE(compipc::command(s->ipc, "seat move " + std::to_string(win->x + 450) + " " + std::to_string(win->y + 660))
                    .has_value());
    auto pellet = capture_until(*s, win->id, [&](const Picture& p) { return swatches(p) == 10; },
                                std::chrono::seconds(20));
    ASSERT_TRUE(pellet);
    pellet = settled(*s, win->id);
    const std::string pellet_png = keep(*pellet, "welcome-look-pellet.png");
    EXPECT_EQ(swatches(*pellet), 10) << "Pellet's grey comes first: " << pellet_png;
}

// "Your desktop": at the window's size every card and the desktop-icons switch show
// whole, none under the page's scrollbar; the card of the layout in use is marked; at 565
// pixels wide the cards wrap and nothing leaves the page.
TEST(Welcome_End_To_End, TheLayoutPageFitsItsWindowAndMarksTheLayoutInUse) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = dim\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(panelconf::apply_preset((s->comp->config / "tanvo").string(), panelconf::Preset::Tanvo));
    auto win = start_welcome(*s, error, {"DBUS_SESSION_BUS_ADDRESS=" + bus->session.address, "VESKA_A11Y_DEBUG=1"});
    ASSERT_TRUE(win) << error;
    auto heard = hear_settings(*s, bus->address, "tanvo-welcome");
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& c = *heard->reader;
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());  // Hello → Your desktop
    std::vector<Seen> all;
    ASSERT_TRUE(wait_tree(c, heard->app, all, [&](const std::vector<Seen>& now) {
        return switch_named(now, "Files on the desktop") && named(now, "push button", "Use the Pellet layout");
    })) << listing(all);
    for (const int width : {0, 565}) {
        SCOPED_TRACE(width ? "565 pixels wide" : "at its own size");
        if (width) {
            ASSERT_TRUE(compipc::command(s->ipc, "resize id:" + std::to_string(win->id) + " 565 690").has_value());
            ASSERT_TRUE(capture_until(*s, win->id, [](const Picture& p) { return p.w == 565; }));
        }
        ASSERT_TRUE(settled(*s, win->id));
        auto pic = settled(*s, win->id);
        ASSERT_TRUE(pic);
        const std::string png = keep(*pic, width ? "welcome-layout-565.png" : "welcome-layout.png");
        all = atspi::testing::tree_of(c, heard->app);
        const Seen* page = nullptr;
        for (const Seen& seen : all)
            if (seen.role == "scroll pane") page = &seen;
        ASSERT_TRUE(page) << listing(all);
        // The scrollbar's room on the right: 10 pixels and 3 on each side of it.
        const auto outside = controls_outside(c, *page, 16, width != 0);
        EXPECT_TRUE(outside.empty()) << testing::PrintToString(outside) << png;
        // The Tanvo card marked, in another fill than the Minimal one's.
        auto marked = window_extents(c, named(all, "push button", "Use the Tanvo layout")->at);
        auto plain = window_extents(c, named(all, "push button", "Use the Minimal layout")->at);
        ASSERT_TRUE(marked && plain);
        EXPECT_GT(distance(pic->at((*marked)[0] + 4, (*marked)[1] + (*marked)[3] / 2),
                           pic->at((*plain)[0] + 4, (*plain)[1] + (*plain)[3] / 2)),
                  12)
            << png;
    }
}

TEST(Welcome_End_To_End, TheWallpapersShowTheirThumbnailsAndOneIsChosen) {
    const fs::path share = bin_dir().parent_path() / "share";
    ASSERT_TRUE(fs::exists(share / "tanvo/wallpapers/Tanvo.png")) << share;
    std::vector<std::string> walls;
    for (const auto& e : fs::directory_iterator(share / "tanvo/wallpapers"))
        if (e.path().extension() == ".png" || e.path().extension() == ".jpg") walls.push_back(e.path().string());
    std::ranges::sort(walls);
    ASSERT_FALSE(walls.empty());
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path conf = s->comp->config / "tanvo", large = s->dir.path / "cache/thumbnails/large";
    // The system's data folders stay after the build's: the thumbnailer finds its loaders there.
    auto win = start_welcome(*s, error, {"XDG_DATA_DIRS=" + share.string() + ":/usr/local/share:/usr/share"});
    ASSERT_TRUE(win) << error;
    // Every wallpaper gets its thumbnail in the cache, under the name the cache gives it.
    ASSERT_TRUE(wait_for([&] {
        for (const std::string& w : walls)
            if (!fs::exists(large / remembered::thumb_name(w))) return false;
        return true;
    })) << [&] {
        std::string seen = "cache:";
        std::error_code ec;
        for (fs::recursive_directory_iterator it(s->dir.path / "cache", ec), end; !ec && it != end; it.increment(ec))
            seen += " " + it->path().string();
        return seen + "\n" + s->log();
    }();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    auto last = settled(*s, win->id);
    ASSERT_TRUE(last);
    for (int step = 1; step <= 4; ++step) {  // Layout, Windows, Look, Wallpaper
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
        auto changed = [&](const Picture& p) { return count_changed(*last, p, 0, 0, p.w, p.h - 100, 8) > 2000; };
        ASSERT_TRUE(capture_until(*s, win->id, changed, std::chrono::seconds(20))) << step;
        last = settled(*s, win->id);
        ASSERT_TRUE(last);
    }
    const std::string page_png = keep(*last, "welcome-wallpapers.png");
    // The first tile shows a picture, not the flat placeholder: many colours in it.
    std::set<std::uint32_t> colours;
    for (int y = 110; y < 230; y += 3)
        for (int x = 30; x < 260; x += 3) {
            const Rgba c = last->at(x, y);
            colours.insert(std::uint32_t(c[0] >> 3) << 10 | std::uint32_t(c[1] >> 3) << 5 | std::uint32_t(c[2] >> 3));
        }
    EXPECT_GT(colours.size(), 20u) << page_png;

    ASSERT_TRUE(click_centre(*s, *win, {24, 100, 248, 143}));
    ASSERT_TRUE(wait_for([&] { return file_text(conf / "appearance.conf").find("wallpaper = " + walls[0] + "\n") !=
                                      std::string::npos; }))
        << file_text(conf / "appearance.conf");
}

TEST(Welcome_End_To_End, HelloThenStartFreshNextAndTiling) {
    comptest::Comp_Options o;
    // Nine named workspaces, so that all of them exist from the start.
    std::string named;
    for (int ws = 1; ws <= 9; ++ws) named += std::to_string(ws) + " = W" + std::to_string(ws) + "\n";
    o.config_files = {{"appearance.conf", "theme = dim\n"},
                      {"compositor.conf", "default_layout = floating\n"},
                      {"workspaces.conf", named}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const fs::path conf = s->comp->config / "tanvo";
    auto win = start_welcome(*s, error);
    ASSERT_TRUE(win) << error;
    // 900 × 700 does not fit under a title bar on the 720-pixel output: the compositor may fit
    // the window to 690 a moment after it first shows. Wait until its size has held a second.
    std::optional<Picture> hello;
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for([&] {
        auto p = capture_window(*s, win->id);
        if (!p) return false;
        if (!hello || hello->w != p->w || hello->h != p->h) since = std::chrono::steady_clock::now();
        hello = p;
        return std::chrono::steady_clock::now() - since > std::chrono::seconds(1);
    }));
    hello = settled(*s, win->id);
    ASSERT_TRUE(hello);
    const std::string hello_png = keep(*hello, "welcome-hello.png");
    ASSERT_EQ(hello->w, 900) << hello_png;
    ASSERT_TRUE(hello->h == 700 || hello->h == 690) << hello->h << " " << hello_png;
    // Both start cards, side by side below the welcome lines: the chosen one ("Start
    // fresh") in the selected fill, the other in the plain card fill, both unlike the page.
    const Rgba page_bg = hello->at(450, 520), chosen = hello->at(300, 360), plain = hello->at(750, 366);
    EXPECT_GT(distance(chosen, page_bg), 12) << hello_png;
    EXPECT_GT(distance(plain, page_bg), 6) << hello_png;
    EXPECT_GT(distance(chosen, plain), 12) << hello_png;
    EXPECT_GT(count_like(*hello, 30, 270, 400, 100, chosen, 4), 20000) << hello_png;
    EXPECT_GT(count_like(*hello, 462, 270, 400, 100, plain, 4), 20000) << hello_png;

    // Start fresh, then Next to the layouts and Next to the windows page.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    ASSERT_TRUE(click_centre(*s, *win, {24, 266, 420, 110}));
    ASSERT_TRUE(click_centre(*s, *win, {820, 646, 56, 30}));
    auto layout = capture_until(
        *s, win->id, [&](const Picture& p) { return count_changed(*hello, p, 0, 250, 900, 150, 8) > 5000; },
        std::chrono::seconds(20));
    ASSERT_TRUE(layout && count_changed(*hello, *layout, 0, 250, 900, 150, 8) > 5000) << "the Layout page";
    ASSERT_TRUE(settled(*s, win->id));
    // A second press at the same place soon after the first would count as a double click.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(click_centre(*s, *win, {820, 646, 56, 30}));
    ASSERT_TRUE(capture_until(
        *s, win->id, [&](const Picture& p) { return count_changed(*layout, p, 0, 80, 900, 400, 8) > 5000; },
        std::chrono::seconds(20)));
    auto before = settled(*s, win->id);
    ASSERT_TRUE(before);
    const std::string windows_png = keep(*before, "welcome-windows.png");
    // The Floating card is chosen (the file says floating), the Tiling card is not.
    EXPECT_LE(distance(before->at(200, 340), chosen), 4) << windows_png;
    EXPECT_LE(distance(before->at(650, 340), plain), 4) << windows_png;
    auto l0 = layouts(*s);
    EXPECT_EQ(l0.size(), 9u) << compipc::request(s->ipc, comp::ZVO_MSG_GET_WORKSPACES).value_or("");

    ASSERT_TRUE(click_centre(*s, *win, {456, 100, 420, 260}));
    ASSERT_TRUE(wait_for([&] { return file_text(conf / "compositor.conf").find("default_layout = tiling\n") !=
                                      std::string::npos; }))
        << file_text(conf / "compositor.conf");
    ASSERT_TRUE(wait_for([&] {
        auto l = layouts(*s);
        for (int ws = 1; ws <= 9; ++ws)
            if (l[ws] != "tiling") return false;
        return true;
    })) << compipc::request(s->ipc, comp::ZVO_MSG_GET_WORKSPACES).value_or("");
    // The pointer off the cards, so that no hover tint is on them: at the window's place as it
    // is now, read until two readings agree, since the new layout may have moved the window
    // under a pointer that stays where it was.
    std::optional<Window> placed;
    ASSERT_TRUE(wait_for([&] {
        auto a = wait_window(*s, "tanvo-welcome");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto b = wait_window(*s, "tanvo-welcome");
        if (!a || !b || a->x != b->x || a->y != b->y) return false;
        placed = b;
        return true;
    }));
    ASSERT_TRUE(compipc::command(s->ipc, "seat move " + std::to_string(placed->x + 450) + " " +
                                             std::to_string(placed->y + 500))
                    .has_value());
    // The hover tint leaves the card only when the compositor has passed the move on: wait for
    // the cards to show the choice without it rather than for the first change.
    const auto shows_tiling = [&](const Picture& p) {
        return count_changed(*before, p, 0, 80, 900, 400, 8) > 5000 && distance(p.at(650, 340), chosen) <= 4 &&
               distance(p.at(200, 340), plain) <= 4;
    };
    auto after = capture_until(*s, win->id, shows_tiling, std::chrono::seconds(20));
    ASSERT_TRUE(after && count_changed(*before, *after, 0, 80, 900, 400, 8) > 5000) << "the cards change";
    after = settled(*s, win->id);
    const std::string tiling_png = keep(*after, "welcome-tiling.png");
    // The Tiling card now in the selected fill, the Floating card in the plain one.
    EXPECT_LE(distance(after->at(650, 340), chosen), 4) << tiling_png;
    EXPECT_LE(distance(after->at(200, 340), plain), 4) << tiling_png;
}

// A restore tool that notes its arguments and standard input, then tells of the five
// steps, stopping twice until the test lets it go on (a FIFO for each stop: one reopened
// while the test still holds it would read its end at once).
constexpr const char* replaying_tool = R"sh(d="$(dirname "$0")"
printf '%s\n' "$@" > "$d/argv.txt"
cat > "$d/stdin.txt"
echo "Restoring the backup from today (desk, 40 files) into $HOME."
echo "1. Your files…"
echo "   12 of 40 files…"
read _ < "$d/go1"
echo "   40 files back (3.2 MB); 0 were there already; 1 moved to the Trash first."
echo "   1 file of the old computer's own left out: the record of its backups (backup.json)."
echo "2. Your saved passwords and sign-ins…"
read _ < "$d/go2"
echo "   4 back in your keyring."
echo "3. Your Wi-Fi and VPN connections…"
echo "   1 added, 0 here already."
echo "4. Your apps…"
echo "   This backup didn't keep a list of apps."
echo "This computer will keep backing up to it…"
echo "This computer now backs up to Blue Drive every day.")sh";

// Lets the replaying tool past one stop: a line into its FIFO once it reads there.
bool let_go(const fs::path& fifo) {
    int fd = -1;
    if (!wait_for([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; })) return false;
    const bool ok = ::write(fd, "\n", 1) == 1;
    ::close(fd);
    return ok;
}

std::string host_name() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// The footer's wide step mark, the page shown, is in the theme's primary colour.
std::optional<Rgba> primary_of(const Picture& p) {
    const Rgba bg = p.at(p.w / 2, p.h - 4);
    for (int y = p.h - 80; y < p.h; ++y)
        for (const e2e::Run& r : runs_across(p, y, 250, 650, 10))
            if (r.length >= 16 && r.length <= 20 && distance(r.color, bg) > 10) return r.color;
    return std::nullopt;
}

// Whether the box changes between captures taken over a while: a spinner turning.
bool turning(Session& s, std::uint32_t id, const std::array<int, 4>& box) {
    auto first = capture_window(s, id);
    if (!first) return false;
    auto moved = capture_until(
        s, id, [&](const Picture& p) { return count_changed(*first, p, box[0], box[1], box[2], box[3], 24) > 4; },
        std::chrono::seconds(3));
    return moved && count_changed(*first, *moved, box[0], box[1], box[2], box[3], 24) > 4;
}

TEST(Welcome_End_To_End, TheRestoreFlowFromTheDriveToWhatCameBack) {
    comptest::Comp_Options o;
    o.programs = {{"tanvo-backup", replaying_tool}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const fs::path conf = s->comp->config / "tanvo", drives = s->dir.path / "drives";
    for (const char* stop : {"go1", "go2"}) ASSERT_EQ(::mkfifo((s->comp->bin / stop).c_str(), 0600), 0);
    // Blue Drive holds two backups: this computer's, and a newer one from a laptop.
    const std::string root = (drives / "Blue Drive/Tanvo Backups").string();
    backuptool::test::make_repo(root);
    testkit::Temp_Dir home{"home-a"};
    write_file(home.path / "Documents/letter.txt", "Dear Ann,\n");
    // Its apps list names an app from a software source that brings its own signing key.
    const auto ours = backuptool::test::add_backup(
        root, home.path.string(), 1767000000, host_name(),
        R"({"v":1,"apt":[{"name":"vendor-app","arch":"all"}],"sources":[{"file":"/etc/apt/sources.list.d/)"
        R"(vendor.list","text":"deb https://vendor.example/ stable main\n","keys":[{"path":)"
        R"("/etc/apt/keyrings/vendor.gpg","data":"AAAA"}]}]})");
    backuptool::test::add_backup(root, home.path.string(), 1767003600, "laptop");
    auto win = start_welcome(*s, error,
                             {"TANVO_WELCOME_DRIVES=" + (drives / "Blue Drive").string(),
                              "PATH=" + s->comp->bin.string() + ":/usr/bin:/bin"});
    ASSERT_TRUE(win) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    auto hello = settled(*s, win->id);
    ASSERT_TRUE(hello);
    const Rgba chosen = hello->at(300, 360), plain = hello->at(750, 366), page_bg = hello->at(450, 520);

    // "Restore from a backup", then Next: the drive page with the one place, picked.
    ASSERT_TRUE(click_centre(*s, *win, {456, 266, 420, 110}));
    // The pointer to the footer's empty middle, so that no hover tint is on what is checked.
    ASSERT_TRUE(compipc::command(s->ipc, "seat move " + std::to_string(win->x + 250) + " " + std::to_string(win->y + 650))
                    .has_value());
    auto marked = capture_until(*s, win->id, [&](const Picture& p) {
        return step_marks(p) == 7 && distance(p.at(750, 366), chosen) <= 4;
    });
    ASSERT_TRUE(marked && distance(marked->at(750, 366), chosen) <= 4) << keep(*marked, "welcome-restore-hello.png");
    // The capture once `ok` holds, and then settled unless a spinner turns in it.
    auto step_to = [&](const char* name, auto ok, bool settles = true) -> std::optional<Picture> {
        auto p = capture_until(*s, win->id, ok, std::chrono::seconds(30));
        if (!p || !ok(*p)) {
            ADD_FAILURE() << name << ": " << (p ? keep(*p, name) : "no capture") << "\n" << s->log();
            return std::nullopt;
        }
        if (settles) p = settled(*s, win->id);
        if (p) keep(*p, name);
        return p;
    };
    // A card in the picked fill at least `rows` high, under the headline.
    auto picked_rows = [&](const Picture& p) { return count_like(p, 30, 90, 840, 300, chosen, 3); };
    // Next by pointer: Return would go to the card, which has the keyboard after the click.
    ASSERT_TRUE(click_centre(*s, *win, {820, 646, 56, 30}));
    ASSERT_TRUE(compipc::command(s->ipc, "seat move " + std::to_string(win->x + 250) + " " + std::to_string(win->y + 650))
                    .has_value());
    auto drive = step_to("welcome-restore-drive.png", [&](const Picture& p) {
        return count_changed(*marked, p, 0, 250, 900, 150, 8) > 5000 && picked_rows(p) > 20000;
    });
    ASSERT_TRUE(drive);

    // The drive picked and Next, the password typed and Enter: both backups listed, this
    // computer's picked.
    ASSERT_TRUE(click_centre(*s, *win, {24, 96, 852, 72}));
    ASSERT_TRUE(click_centre(*s, *win, {820, 646, 56, 30}));
    ASSERT_TRUE(compipc::command(s->ipc, "seat move " + std::to_string(win->x + 250) + " " + std::to_string(win->y + 650))
                    .has_value());
    auto unlock =
        step_to("welcome-restore-unlock.png", [&](const Picture& p) { return picked_rows(p) < 2000; });
    ASSERT_TRUE(unlock);
    ASSERT_TRUE(seat_type(*s, backuptool::test::password));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
    auto pick = step_to("welcome-restore-pick.png", [&](const Picture& p) { return picked_rows(p) > 20000; });
    ASSERT_TRUE(pick);
    const std::string pick_png = (artifact_dir() / "welcome-restore-pick.png").string();
    // Going down the list: the laptop's newer backup in the plain fill, then ours, picked.
    int plain_y = -1, chosen_y = -1, at = 90;
    for (const e2e::Run& r : runs_down(*pick, 600, 90, 500, 3)) {
        if (r.length >= 40 && distance(r.color, plain) <= 3 && plain_y < 0) plain_y = at;
        if (r.length >= 40 && distance(r.color, chosen) <= 3 && chosen_y < 0) chosen_y = at;
        at += r.length;
    }
    EXPECT_GE(plain_y, 0) << pick_png;
    EXPECT_GT(chosen_y, plain_y) << "the second row, this computer's, is picked: " << pick_png;

    // Next to the summary, then Restore: the Restoring page follows the tool's lines.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
    auto summary = step_to("welcome-restore-summary.png", [&](const Picture& p) {
        return count_changed(*pick, p, 0, 80, 900, 400, 8) > 5000;
    });
    ASSERT_TRUE(summary);
    auto primary = primary_of(*summary);
    ASSERT_TRUE(primary) << "the footer's mark";
    const Rgba card = summary->at(600, 300);
    // Each step's mark, 22 across at the card's left, one row under the other; a row is
    // lower by the lines under the steps above it.
    auto mark = [](int y) { return std::array<int, 4>{40, y - 11, 22, 22}; };
    auto dot_at = [&](const Picture& p, int y) { return count_unlike(p, 40, y - 11, 22, 22, card, 6) > 40; };
    auto ticked_at = [&](const Picture& p, int y) { return count_like(p, 39, y - 11, 22, 22, *primary, 40) > 30; };
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
    ASSERT_TRUE(wait_for([&] { return fs::exists(s->comp->bin / "stdin.txt"); })) << s->log();
    // The files step with its progress line under it.
    auto files_running = step_to(
        "welcome-restoring-files.png",
        [&](const Picture& p) { return count_changed(*summary, p, 0, 80, 900, 400, 8) > 5000 && dot_at(p, 184); },
        false);
    ASSERT_TRUE(files_running);
    const std::string files_png = (artifact_dir() / "welcome-restoring-files.png").string();
    EXPECT_TRUE(turning(*s, win->id, mark(140))) << "the files step runs: " << files_png;
    EXPECT_FALSE(turning(*s, win->id, {40, 173, 22, 124})) << "the other steps wait: " << files_png;
    for (int y : {184, 218, 252, 286}) {
        EXPECT_TRUE(dot_at(*files_running, y)) << y << " a dot: " << files_png;
        EXPECT_EQ(count_like(*files_running, 40, y - 11, 22, 22, *primary, 40), 0) << y << " not done: " << files_png;
    }
    EXPECT_EQ(file_text(s->comp->bin / "stdin.txt"), backuptool::test::password) << "exactly the typed bytes";
    EXPECT_EQ(file_text(s->comp->bin / "argv.txt"),
              "restore-all\n" + root + "\n" + ours.name + "\n--password-stdin\n--remember\n");
    ASSERT_TRUE(let_go(s->comp->bin / "go1"));
    // The files step ticked, the secrets step running with its line under it.
    auto secrets_running = step_to(
        "welcome-restoring-secrets.png", [&](const Picture& p) { return ticked_at(p, 140) && dot_at(p, 244); }, false);
    ASSERT_TRUE(secrets_running);
    const std::string secrets_png = (artifact_dir() / "welcome-restoring-secrets.png").string();
    EXPECT_FALSE(turning(*s, win->id, mark(140))) << "the files step is done: " << secrets_png;
    EXPECT_TRUE(turning(*s, win->id, mark(200)))
        << "the secrets step runs, below the files' two lines: " << secrets_png;
    EXPECT_FALSE(turning(*s, win->id, mark(244))) << secrets_png;
    ASSERT_TRUE(let_go(s->comp->bin / "go2"));
    auto restored = step_to("welcome-restored.png", [&](const Picture& p) {
        return count_changed(*secrets_running, p, 0, 0, 900, 80, 8) > 2000;
    });
    ASSERT_TRUE(restored);
    const std::string restored_png = (artifact_dir() / "welcome-restored.png").string();
    // The files' account, naming the file left out, takes two lines.
    for (int y : {138, 186, 218, 250, 282}) EXPECT_TRUE(ticked_at(*restored, y)) << y << " ticked: " << restored_png;
    EXPECT_TRUE(fs::exists(conf / "welcomed")) << "a restore run marks the first run done";
    EXPECT_LE(distance(restored->at(450, 400), page_bg), 4) << restored_png;
}

// Log Out Now asks the compositor to end the session, and it ends.
TEST(Welcome_End_To_End, LogOutNowEndsTheSession) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    testkit::Env_Guard sock{"TANVOSOCK", comptest::ipc_path(*s->comp).string()};
    testkit::Temp_Dir conf{"welcome"};
    State st;
    st.conf_dir = (conf.path / "tanvo").string();
    veska_test::Cmd_Runtime<State, Msg> rt(st, update);
    rt.send(msg::Log_Out{});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(st.logout_note, "") << "the compositor answered";
    EXPECT_NE(s->comp->wait_exit(10000), -1) << s->comp->log();
    EXPECT_TRUE(fs::exists(conf.path / "tanvo/welcomed"));
}

// A whole restore cut short (the backup tool's mark left in the state folder): at the next
// login the compositor starts Welcome though the first run was done, and Hello says the
// restore didn't finish above the start cards, "Restore from a backup" chosen.
TEST(Welcome_End_To_End, ALoginAfterARestoreCutShortStartsWelcomeSayingSo) {
    testkit::Temp_Dir state{"welcome-state"};
    {
        testkit::Env_Guard at{"XDG_STATE_HOME", state.path.string()};
        ASSERT_TRUE(backuptool::write_restore_begun({.backups = (state.path / "gone/Tanvo Backups").string(),
                                                     .snapshot = "2026-03-05T0907-b",
                                                     .made = 1772701620,
                                                     .started = 1772800000,
                                                     .files = 140046}));
    }
    comptest::Comp_Options o;
    o.env = {"PATH=" + bin_dir().string() + ":/usr/bin:/bin", "TANVO_STARTUP=true",
             "XDG_STATE_HOME=" + state.path.string()};
    o.config_files = {{"welcomed", "1\n"},
                      {"appearance.conf", "theme = dim\n"},
                      {"compositor.conf", "desktop_icons = false\n"},
                      {"dock.conf", "enabled = false\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    auto win = wait_window(*s, "tanvo-welcome");
    ASSERT_TRUE(win) << "the compositor started no welcome program\n" << s->log();
    std::optional<Picture> hello;
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for([&] {
        auto p = capture_window(*s, win->id);
        if (!p) return false;
        if (!hello || hello->w != p->w || hello->h != p->h) since = std::chrono::steady_clock::now();
        hello = p;
        return std::chrono::steady_clock::now() - since > std::chrono::seconds(1);
    }));
    hello = settled(*s, win->id);
    ASSERT_TRUE(hello);
    const std::string png = keep(*hello, "welcome-restore-cut-short.png");
    ASSERT_EQ(hello->w, 900) << png;
    EXPECT_EQ(step_marks(*hello), 7) << "the restore flow's pages " << png;
    // The note in a box of its own between the welcome lines and the cards, which come below
    // it: "Restore from a backup" on the right in the chosen fill, "Start fresh" plain.
    const Rgba page_bg = hello->at(450, 360), box = hello->at(845, 270);
    EXPECT_GT(distance(box, page_bg), 6) << png;
    EXPECT_GT(count_like(*hello, 30, 262, 820, 70, box, 4), 30000) << png;
    const Rgba chosen = hello->at(750, 485), plain = hello->at(300, 485);
    EXPECT_GT(distance(chosen, plain), 12) << png;
    EXPECT_GT(distance(plain, page_bg), 6) << png;
    EXPECT_GT(count_like(*hello, 462, 395, 380, 100, chosen, 4), 20000) << png;
}

}  // namespace
}  // namespace veska_welcome
