// tanvo-dock end to end on the project's compositor (two headless outputs): the shelf with
// two pins and a running window is drawn at the bottom of its output, hovering magnifies,
// clicking a pin runs tanvo-launch with its command, and a missing output ends it with 69.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "apps/json/json.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const Rgba red{230, 30, 30, 255};

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int w() const { return x1 - x0 + 1; }
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
    bool found() const { return x1 >= 0; }
};
// The box of the pixels near `c` in the bottom band of the picture.
Box box_of(const compipc::Picture& p, Rgba c, int band) {
    Box b;
    for (int y = p.h - band; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (distance(p.at(x, y), c) <= 40) {
                b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
            }
    return b;
}

struct Dock_Session {
    std::optional<Session> s;
    fs::path home, data, launched;
    std::unique_ptr<comptest::Client> client;
    std::vector<std::unique_ptr<comptest::Window>> terms;
    std::string bus;  // DBUS_SESSION_BUS_ADDRESS for the dock, when set
    std::vector<std::string> with_mails_icon;  // more applications installed, each with Mail's icon

    std::string output;      // where the running window is
    int origin_x = 0, origin_y = 0;  // that output's place in the layout

    // The dock on the output of the running window (`name` empty), or on `name`; without
    // dock.conf when `dock_conf` is empty.
    bool start(std::string& error, const std::string& name = "",
               const std::string& dock_conf = "pins = mail, web\nmagnify = true\nvisibility = always\n", int windows = 1,
               int window_h = 200) {
        comptest::Comp_Options o;
        o.outputs = 2;
        s = start_session(error, o);
        if (!s) return false;
        home = s->dir.path / "home";
        data = s->dir.path / "share";
        launched = s->dir.path / "launched";
        // Mail has an icon (a red square), Web has none.
        compipc::Picture icon{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
        for (std::size_t i = 0; i < icon.px.size(); i += 4) {
            icon.px[i] = 230, icon.px[i + 1] = 30, icon.px[i + 2] = 30, icon.px[i + 3] = 255;
        }
        fs::create_directories(data / "applications");
        if (!write_png(icon, data / "mail.png")) return error = "no icon written", false;
        write_file(data / "applications/mail.desktop",
                   "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail-app --inbox\nIcon=" +
                       (data / "mail.png").string() + "\n");
        write_file(data / "applications/web.desktop", "[Desktop Entry]\nType=Application\nName=Web\nExec=web-app %U\n");
        for (const std::string& id : with_mails_icon)
            write_file(data / "applications" / (id + ".desktop"), "[Desktop Entry]\nType=Application\nName=" + id +
                                                                      "\nExec=" + id +
                                                                      "\nIcon=" + (data / "mail.png").string() + "\n");
        if (!dock_conf.empty()) write_file(home / ".config/tanvo/dock.conf", dock_conf);
        write_file(home / ".config/tanvo/compositor.conf", "animations = false\n");
        write_file(s->dir.path / "shim/tanvo-launch", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + launched.string() + "'\n");
        fs::permissions(s->dir.path / "shim/tanvo-launch", fs::perms::owner_all);
        client = comptest::connect(*s->comp);
        if (!client) return error = "no test client", false;
        for (int k = 0; k < windows; ++k) {
            terms.push_back(comptest::open_window(*client, "term", 300, window_h));
            if (!terms.back()) return error = "no test window", false;
        }
        if (!wait_window(*s, "term")) return error = "no test window", false;
        output = name;
        if (output.empty()) {
            json::Doc windows(compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
            output = json::str(yyjson_arr_get_first(windows.root()), "output");
        }
        json::Doc outputs(compipc::request(s->ipc, comp::ZVO_MSG_GET_OUTPUTS).value_or(""));
        std::size_t i = 0, n = 0;
        yyjson_val* out = nullptr;
        yyjson_arr_foreach(outputs.root(), i, n, out) {
            if (json::str(out, "name") != output) continue;
            origin_x = int(json::integer(yyjson_obj_get(out, "rect"), "x"));
            origin_y = int(json::integer(yyjson_obj_get(out, "rect"), "y"));
        }
        const char* path = std::getenv("PATH");
        return run_app(*s, {(bin_dir() / "tanvo-dock").string()},
                       {"TANVO_DOCK_OUTPUT=" + output, "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                        "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                        "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_DATA_DIRS=" + data.string(),
                        "PATH=" + (s->dir.path / "shim").string() + ":" + (path ? path : "/usr/bin:/bin"),
                        "DBUS_SESSION_BUS_ADDRESS=" + bus},
                       error);
    }
    std::optional<compipc::Picture> shot() {
        auto p = compipc::capture(s->ipc, "out " + output + " 0");
        if (!p) return std::nullopt;
        return std::move(*p);
    }
    // The first capture for which `ok` holds; none after `deadline` (the last one taken
    // is kept in the artifacts as `failed`).
    template <class Ok>
    std::optional<compipc::Picture> until(Ok ok, std::chrono::milliseconds deadline = 30s,
                                          const char* failed = "dock-until-failed.png") {
        std::optional<compipc::Picture> last;
        const bool met = testkit::wait_for(
            [&] {
                client->dispatch_once(0);
                last = shot();
                return last && ok(*last);
            },
            deadline);
        if (met) return last;
        if (last && failed) keep(*last, failed);
        return std::nullopt;
    }
    // The first capture that shows Mail's icon near the bottom, once the dock is up.
    std::optional<compipc::Picture> shown(int band = 120) {
        if (!s->wait_log("layer surface configured")) return std::nullopt;
        return until([&](const compipc::Picture& p) { return box_of(p, red, band).found(); });
    }
    // A seat word at (x, y) of the dock's output.
    bool seat(const std::string& word, int x, int y) {
        return compipc::command(s->ipc, "seat " + word + " " + std::to_string(origin_x + x) + " " +
                                            std::to_string(origin_y + y))
            .has_value();
    }
};

}  // namespace

TEST(Dock_End_To_End, TheShelfShowsPinsAndARunningWindowMagnifiesAndLaunches) {
    std::string error;
    Dock_Session d;
    ASSERT_TRUE(d.start(error)) << error;
    ASSERT_TRUE(d.s->wait_log("tanvo-dock[" + d.output + "]: layer surface configured")) << d.s->log();
    // Mail's icon shows once the window list has the running window's item too: it sits
    // 2 × 66 + 17 pixels right of Mail (after Web and the separator).
    const int band = 120;
    auto first = d.until([&](const compipc::Picture& p) {
        Box m = box_of(p, red, band);
        return m.found() && m.w() >= 40 && m.w() <= 52;
    });
    ASSERT_TRUE(first) << d.s->log();
    keep(*first, "dock-shelf.png");
    const Box mail = box_of(*first, red, band);
    const int H = first->h;
    // The shelf stands behind the icons: its fill differs from the empty screen above it.
    const Rgba empty = first->at(first->w / 2, H - 200);
    EXPECT_GT(count_unlike(*first, mail.x0 - 12, H - 70, 10, 40, empty, 8), 300) << keep(*first, "dock-shelf-bad.png");
    // The running indicator under Term's cell; none under Web, which is not running.
    const int web_cx = mail.cx() + 66, term_cx = mail.cx() + 66 * 2 + 17;
    const Rgba shelf = first->at(web_cx - 20, H - 23);
    EXPECT_GT(count_unlike(*first, term_cx - 4, H - 25, 9, 4, shelf, 20), 10) << keep(*first, "dock-indicator-bad.png");
    EXPECT_EQ(count_unlike(*first, web_cx - 4, H - 25, 9, 4, shelf, 20), 0) << keep(*first, "dock-indicator-bad.png");
    // Web and Term show letter tiles in the accent colour: ink in their icon boxes.
    EXPECT_GT(count_unlike(*first, web_cx - 20, mail.y0 + 4, 40, 40, shelf, 30), 400);

    // Hovering Mail magnifies it.
    ASSERT_TRUE(d.seat("move", mail.cx(), mail.cy()));
    auto hovered = d.until([&](const compipc::Picture& p) { return box_of(p, red, 160).w() >= 64; });
    ASSERT_TRUE(hovered);
    keep(*hovered, "dock-magnified.png");
    EXPECT_GE(box_of(*hovered, red, 160).w(), 64) << keep(*hovered, "dock-magnified-bad.png");

    // Away from the dock the shelf shrinks back; a click on Web launches its command.
    ASSERT_TRUE(d.seat("move", mail.cx(), 100));
    ASSERT_TRUE(d.until([&](const compipc::Picture& p) { return box_of(p, red, band).w() <= 52; }));
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            d.seat("click left", web_cx, mail.cy());
            return testkit::wait_for([&] { return !file_text(d.launched).empty(); }, 2s);
        },
        30s))
        << d.s->log();
    EXPECT_EQ(file_text(d.launched), "web-app\n");

    // A window opened now reaches the shelf through the compositor's events: the shelf
    // grows by one cell (62 + 4), measured along a row of its bottom padding.
    ASSERT_TRUE(d.seat("move", mail.cx(), 100));
    auto shelf_width = [&](const compipc::Picture& p) {
        auto row = runs_across(p, H - 14, 0, p.w, 8);
        int width = 0;
        for (const auto& r : row)
            if (distance(r.color, empty) > 8) width += r.length;
        return width;
    };
    auto settled = d.until([&](const compipc::Picture& p) { return box_of(p, red, band).w() <= 52; });
    ASSERT_TRUE(settled);
    const int before = shelf_width(*settled);
    auto late = comptest::open_window(*d.client, "late", 200, 150);
    ASSERT_TRUE(late);
    // The shelf slides out to its new width: wait for the width, not for the first step of it.
    auto grown = d.until([&](const compipc::Picture& p) { return std::abs(shelf_width(p) - before - 66) <= 3; });
    ASSERT_TRUE(grown);
    EXPECT_NEAR(shelf_width(*grown) - before, 66, 3) << keep(*grown, "dock-late-bad.png");
    keep(*grown, "dock-late.png");
}

// A fresh home has no dock.conf: the dock pins the desktop's own programs that are installed
// (here Files alone, with Mail's red icon; Mail is no pin of the desktop's) and writes them.
TEST(Dock_End_To_End, AFreshHomesDockShowsTheDesktopsOwnPins) {
    std::string error;
    Dock_Session d;
    d.with_mails_icon = {"tanvo-files"};
    ASSERT_TRUE(d.start(error, "", "")) << error;
    ASSERT_TRUE(d.s->wait_log("tanvo-dock[" + d.output + "]: layer surface configured")) << d.s->log();
    auto shown = d.until([&](const compipc::Picture& p) {
        Box b = box_of(p, red, 120);
        return b.found() && b.w() >= 40 && b.w() <= 52;
    });
    ASSERT_TRUE(shown) << d.s->log();
    keep(*shown, "dock-fresh-pins.png");
    EXPECT_EQ(file_text(d.home / ".config/tanvo/dock.conf"),
              "# Tanvo dock (pins managed by the dock; the rest by Tanvo Settings)\npins = tanvo-files\n");
}

TEST(Dock_End_To_End, AMissingOutputEndsWithSixtyNine) {
    std::string error;
    Dock_Session d;
    ASSERT_TRUE(d.start(error, "NOPE-7")) << error;
    const int status = wait_exit(*d.s, 60s);
    ASSERT_TRUE(WIFEXITED(status)) << status << d.s->log();
    EXPECT_EQ(WEXITSTATUS(status), 69) << d.s->log();
    EXPECT_TRUE(d.s->log_has("tanvo-dock[NOPE-7]: can't make the dock: no such screen (switched off or unplugged)"))
        << d.s->log();
}

TEST(Dock_End_To_End, ThePreviewShowsThumbnailsClosesAWindowAndLeavesNoDescriptor) {
    std::string error;
    Dock_Session d;
    // Windows short enough that the compositor, placing each apart from the others around the
    // screen's centre, leaves most of the strip above the shelf, where the preview opens, free.
    ASSERT_TRUE(d.start(error, "", "pins = mail\nvisibility = always\n", 3, 100)) << error;
    ASSERT_TRUE(d.s->wait_log("layer surface configured")) << d.s->log();
    const int band = 120;
    // Three dots under Term once all three windows are listed.
    auto first = d.until([&](const compipc::Picture& p) {
        Box m = box_of(p, red, band);
        if (!m.found()) return false;
        const int term_cx = m.cx() + 66 + 17;
        return count_unlike(p, term_cx - 12, p.h - 25, 24, 4, p.at(term_cx - 20, p.h - 23), 20) >= 36;
    });
    ASSERT_TRUE(first) << d.s->log();
    const Box mail = box_of(*first, red, band);
    const int W = first->w, H = first->h, term_cx = mail.cx() + 66 + 17;
    const int fds = testkit::open_fd_count(d.s->app.pid);
    ASSERT_GT(fds, 0);

    // A click opens the preview above the shelf: 572 × 146 for three windows.
    const int x0 = std::clamp(term_cx - 286, 8, W - 580), y0 = H - 86 - 146;
    const Rgba blue{51, 102, 153, 255};
    auto thumbs = [&](const compipc::Picture& p) { return count_like(p, x0, y0, 572, 146, blue, 12); };
    // What the windows themselves show of that strip, with no preview open.
    const int uncovered = thumbs(*first);
    ASSERT_LT(uncovered, 3 * 8000) << keep(*first, "dock-preview-bad.png");
    std::optional<compipc::Picture> shown;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            if (!d.seat("click left", term_cx, mail.cy())) return false;
            shown = d.until([&](const compipc::Picture& p) { return thumbs(p) > 3 * 8000; }, 3s, nullptr);
            return shown && thumbs(*shown) > 3 * 8000;
        },
        30s))
        << d.s->log() << (shown ? keep(*shown, "dock-preview-bad.png") : "");
    keep(*shown, "dock-preview.png");

    // The first card's close box closes that window; the preview stays open.
    ASSERT_TRUE(d.seat("click left", x0 + 8 + 164, y0 + 8 + 16));
    EXPECT_TRUE(d.client->until([&] {
        return std::any_of(d.terms.begin(), d.terms.end(), [](const auto& w) { return w->closed; });
    }, 20000));

    // Closing the preview releases the thumbnails; the dock holds no descriptor more than before.
    ASSERT_TRUE(d.seat("click left", term_cx, mail.cy()));
    auto closed = d.until([&](const compipc::Picture& p) { return thumbs(p) < uncovered + 100; });
    ASSERT_TRUE(closed);
    EXPECT_LT(thumbs(*closed), uncovered + 100) << keep(*closed, "dock-preview-closed-bad.png");
    EXPECT_TRUE(testkit::wait_for([&] { return testkit::open_fd_count(d.s->app.pid) <= fds; }, 10s))
        << testkit::open_fd_count(d.s->app.pid) << " against " << fds;
}

TEST(Dock_End_To_End, ALauncherEntryCountShowsAsABadge) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    std::string error;
    Dock_Session d;
    d.bus = bus->address;
    ASSERT_TRUE(d.start(error, "", "pins = mail, web\nvisibility = always\n")) << error;
    const int band = 120;
    auto before = d.shown(band);
    ASSERT_TRUE(before) << d.s->log();
    const Box mail = box_of(*before, red, band);
    // Web's cell: its right edge and top.
    const int x1 = mail.cx() + 66 + 31, y0 = before->h - 78;
    auto badge = [&](const compipc::Picture& p) { return count_changed(*before, p, x1 - 26, y0, 26, 20, 40); };
    std::optional<compipc::Picture> after;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            testkit::run({"gdbus", "emit", "--session", "--object-path", "/", "--signal",
                          "com.canonical.Unity.LauncherEntry.Update", "application://web.desktop",
                          "{'count': <int64 3>, 'count-visible': <true>}"},
                         {"DBUS_SESSION_BUS_ADDRESS=" + bus->address});
            after = d.until([&](const compipc::Picture& p) { return badge(p) > 40; }, 2s, nullptr);
            return after && badge(*after) > 40;
        },
        30s))
        << d.s->log() << (after ? keep(*after, "dock-badge-bad.png") : "");
    keep(*after, "dock-badge.png");
    // Mail has no badge.
    EXPECT_LT(count_changed(*before, *after, mail.x1 - 26, y0, 26, 20, 40), 5);
}

TEST(Dock_End_To_End, IntellihideHidesUnderAWindowAndTheEdgeRevealsIt) {
    std::string error;
    Dock_Session d;
    ASSERT_TRUE(d.start(error, "", "pins = mail\n")) << error;
    const int band = 120;
    auto shown = d.shown(band);
    ASSERT_TRUE(shown) << d.s->log();
    const Box mail = box_of(*shown, red, band);
    const int H = shown->h;
    auto term = wait_window(*d.s, "term");
    ASSERT_TRUE(term);
    // The window moved over the dock's band: the dock slides away.
    ASSERT_TRUE(compipc::command(d.s->ipc, "position id:" + std::to_string(term->id) + " " +
                                               std::to_string(d.origin_x + mail.cx() - 150) + " " +
                                               std::to_string(d.origin_y + H - 150)));
    auto hidden = d.until([&](const compipc::Picture& p) { return !box_of(p, red, band).found(); });
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(box_of(*hidden, red, band).found()) << keep(*hidden, "dock-intellihide-bad.png");
    keep(*hidden, "dock-hidden.png");
    // The pointer at the screen edge brings it back over the window, and leaving hides it again.
    ASSERT_TRUE(d.seat("move", mail.cx() + 200, H - 1));
    auto back = d.until([&](const compipc::Picture& p) { return box_of(p, red, band).found(); });
    ASSERT_TRUE(back);
    EXPECT_TRUE(box_of(*back, red, band).found()) << keep(*back, "dock-reveal-bad.png");
    ASSERT_TRUE(d.seat("move", mail.cx() + 200, 100));
    EXPECT_TRUE(d.until([&](const compipc::Picture& p) { return !box_of(p, red, band).found(); }).has_value());
}

TEST(Dock_End_To_End, APinDraggedOntoTheNextSlotAndAnUnpinFromTheMenuRewriteThePins) {
    std::string error;
    Dock_Session d;
    ASSERT_TRUE(d.start(error, "", "pins = mail, web\nvisibility = always\n")) << error;
    const int band = 120;
    auto first = d.shown(band);
    ASSERT_TRUE(first) << d.s->log();
    const Box mail = box_of(*first, red, band);
    const int W = first->w, H = first->h;
    const fs::path conf = d.home / ".config/tanvo/dock.conf";

    // Press on Mail and move along the dock: past 12 pixels it is a drag, and Mail is drawn
    // at the slot under the pointer (Web's); the release drops it there.
    ASSERT_TRUE(d.seat("move", mail.cx(), mail.cy()));
    ASSERT_TRUE(d.seat("press left", mail.cx(), mail.cy()));
    ASSERT_TRUE(d.seat("move", mail.cx() + 30, mail.cy()));
    ASSERT_TRUE(d.seat("move", mail.cx() + 66, mail.cy()));
    auto dragging = d.until([&](const compipc::Picture& p) { return std::abs(box_of(p, red, band).cx() - (mail.cx() + 66)) <= 2; });
    ASSERT_TRUE(dragging) << d.s->log();
    keep(*dragging, "dock-drag.png");
    ASSERT_TRUE(compipc::command(d.s->ipc, "seat release left"));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(conf).find("pins = web, mail\n") != std::string::npos; }, 20s))
        << file_text(conf);
    EXPECT_EQ(file_text(conf), "pins = web, mail\nvisibility = always\n");
    EXPECT_TRUE(file_text(d.launched).empty()) << "a drop launches nothing";

    // Web's context menu, above its cell (now the first): "Launch", "Unpin from dock".
    const int web_cx = mail.cx();
    ASSERT_TRUE(d.seat("click right", web_cx, mail.cy()));
    const int x0 = std::clamp(web_cx - 105, 8, W - 218), y0 = H - 78 - 88 - 8;
    auto menu = d.until([&](const compipc::Picture& p) {
        return count_unlike(p, x0 + 10, y0 + 10, 190, 68, first->at(x0 + 10, y0 + 10), 10) > 200;
    });
    ASSERT_TRUE(menu) << d.s->log();
    keep(*menu, "dock-menu.png");
    ASSERT_TRUE(d.seat("click left", x0 + 60, y0 + 6 + 38 + 19));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(conf).find("pins = mail\n") != std::string::npos; }, 20s))
        << file_text(conf);
    // Web leaves the shelf: Mail moves into the first slot's place, the shelf centred again.
    auto after = d.until([&](const compipc::Picture& p) { return box_of(p, red, band).found() && box_of(p, red, band).cx() != mail.cx() + 66; });
    ASSERT_TRUE(after);
}

TEST(Dock_End_To_End, TheShelfStandsOnTheChosenSideEdge) {
    for (const char* edge : {"left", "right"}) {
        std::string error;
        Dock_Session d;
        ASSERT_TRUE(d.start(error, "", std::string("pins = mail, web\nedge = ") + edge + "\n")) << error;
        ASSERT_TRUE(d.s->wait_log("layer surface configured")) << d.s->log();
        // The whole output is searched: Mail's icon in the column along the edge. Mail, Web,
        // the separator and Term along the edge, centred: 3 × 60 + 16 + 2 × 4 + 17 long; Mail's
        // icon 2.5 above its cell's middle (the indicator row is under it). The shelf is waited
        // for until it stands there, and where Mail's icon was is told when it never does.
        Box mail;
        auto placed = [&](const compipc::Picture& p) {
            mail = box_of(p, red, p.h);
            const double x = edge == std::string("left") ? 10 + 8 + 31 : p.w - 10 - 8 - 31;
            return mail.found() && std::abs(mail.cy() - ((p.h - 221) / 2.0 + 8 + 30 - 2.5)) <= 2 &&
                   std::abs(mail.cx() - x) <= 3;
        };
        auto shot = d.until(placed, 30s, (std::string("dock-edge-") + edge + "-failed.png").c_str());
        const std::string where =
            mail.found() ? "at " + std::to_string(mail.cx()) + ", " + std::to_string(mail.cy()) : "not found";
        ASSERT_TRUE(shot) << edge << ": Mail's icon " << where << "\n" << d.s->log();
        keep(*shot, (std::string("dock-edge-") + edge + ".png").c_str());
    }
}

// The output's mode changed with a window open: the shelf is shown again along the new bottom
// edge, centred on the new width, and a window in the screen's middle (far above it) does not
// hide it. The surface takes the new depth too: before, it kept the old one, and the window's
// place, compared with the surface's as if both began at the top, counted as over the shelf.
TEST(Dock_End_To_End, TheShelfFollowsItsOutputToANewSize) {
    std::string error;
    Dock_Session d;
    ASSERT_TRUE(d.start(error, "", "pins = mail, web\nmagnify = false\n")) << error;
    auto first = d.shown();
    ASSERT_TRUE(first) << d.s->log();
    const int to_w = first->w == 1920 ? 1600 : 1920, to_h = first->w == 1920 ? 900 : 1080;
    ASSERT_TRUE(
        compipc::command(d.s->ipc, "output " + d.output + " mode " + std::to_string(to_w) + "x" + std::to_string(to_h)))
        << d.s->log();
    json::Doc windows(compipc::request(d.s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    const std::string id = "id:" + std::to_string(json::integer(yyjson_arr_get_first(windows.root()), "id"));
    ASSERT_TRUE(compipc::command(d.s->ipc, "position " + id + " " + std::to_string(d.origin_x + to_w / 2 - 150) + " " +
                                               std::to_string(d.origin_y + to_h / 2 - 40)));
    const auto centred_at_bottom = [&](const compipc::Picture& p) {
        const Box mail = box_of(p, red, 120);
        return p.w == to_w && p.h == to_h && mail.found() && mail.y0 > to_h - 120 &&
               std::abs((mail.x0 + 66) - to_w / 2) < 140;
    };
    auto after = d.until(centred_at_bottom, 30s, "dock-resized-failed.png");
    ASSERT_TRUE(after) << d.s->log();
    keep(*after, "dock-resized.png");
}
