// tanvo-files --desktop end to end on the project's compositor with two screens: the Desktop
// folder's two files as icons on one screen only, the compositor's menu on a right click of
// the background, New folder chosen from it, and an icon's place kept after a drag; icons
// double-clicked open in the desktop's own programs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <yyjson.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/compipc/compipc.hpp"
#include "apps/compipc/frame.hpp"
#include "apps/screens/outputs.hpp"
#include "apps/veska_files/thumbs/tests/fixtures.hpp"
#include "comp/ipc/ipc.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace veska_files::desktop_e2e_test {
namespace {

std::optional<compipc::Picture> screen_shot(Session& s, const std::string& name) {
    auto p = compipc::capture(s.ipc, "out " + name + " 0");
    if (!p) return std::nullopt;
    return std::move(*p);
}

// The bands of rows, going down the desktop's first column of tiles, where the picture
// differs from the bare screen; bands closer than `join` pixels count as one (an icon and
// its label).
std::vector<std::pair<int, int>> tiles_down(const compipc::Picture& now, const compipc::Picture& bare, int join) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < now.h; ++y) {
        if (count_changed(now, bare, 16, y, 104, 1, 30) == 0) continue;
        if (!out.empty() && y - out.back().second <= join)
            out.back().second = y + 1;
        else
            out.push_back({y, y + 1});
    }
    return out;
}

int changed(const compipc::Picture& now, const compipc::Picture& bare) {
    return count_changed(now, bare, 0, 0, now.w, now.h, 30);
}

// Starts `tanvo-files --desktop` with its home folder at `home` (its Desktop folder holding
// `files`) and the compositor socket `socket`.
bool start_desktop(Session& s, const fs::path& home, std::initializer_list<const char*> files,
                   const std::string& socket, std::string& error, std::vector<std::string> env = {}) {
    fs::create_directories(home / "Desktop");
    for (const char* f : files) std::ofstream(home / "Desktop" / f) << f;
    env.insert(env.end(),
               {"TANVOSOCK=" + socket, "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string()});
    return run_app(s, {(bin_dir() / "tanvo-files").string(), "--desktop"}, env, error);
}

TEST(Files_End_To_End, DesktopIconsOnOneOfTwoScreensTheMenuAndAPlaceKept) {
    std::string error;
    auto s = start_session(error, {.outputs = 2});
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 position 0 0")) << s->comp->log();
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-2 position 1280 0")) << s->comp->log();
    auto outs = screens::parse_outputs(compipc::request(s->ipc, comp::ZVO_MSG_GET_OUTPUTS).value_or(""));
    ASSERT_TRUE(outs && outs->size() == 2);
    std::map<std::string, screens::Rect> at;
    for (const screens::Output& o : *outs) at[o.name] = o.rect;
    ASSERT_TRUE(wallpapers_settled(*s)) << s->comp->log();

    std::map<std::string, compipc::Picture> bare;
    for (const auto& [name, r] : at) {
        auto p = screen_shot(*s, name);
        ASSERT_TRUE(p) << name;
        bare[name] = std::move(*p);
    }

    const fs::path home = s->dir.path / "home";
    fs::create_directories(home / ".config" / "gtk-3.0");
    std::ofstream(home / ".config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-icon-theme-name=Adwaita\n";
    ASSERT_TRUE(start_desktop(*s, home, {"alpha.txt", "beta.txt"}, comptest::ipc_path(*s->comp).string(), error))
        << error;

    // Both icons show on exactly one screen, each once.
    std::string on;
    std::map<std::string, compipc::Picture> shot;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            on.clear();
            int with = 0;
            for (const auto& [name, r] : at) {
                auto p = screen_shot(*s, name);
                if (!p) return false;
                shot[name] = std::move(*p);
                if (tiles_down(shot[name], bare[name], 10).size() >= 2) {
                    on = name;
                    ++with;
                }
            }
            return with == 1;
        },
        60s))
        << s->log();
    for (const auto& [name, p] : shot) keep(p, ("desktop-" + name + ".png").c_str());
    const std::string off = on == "HEADLESS-1" ? "HEADLESS-2" : "HEADLESS-1";
    EXPECT_EQ(tiles_down(shot[on], bare[on], 10).size(), 2u) << keep(shot[on], "desktop-icons.png");
    EXPECT_EQ(changed(shot[off], bare[off]), 0) << keep(shot[off], "desktop-empty.png");

    // A right click on the background: the compositor's menu shows, with this program's
    // items under its title.
    const screens::Rect r = at[on];
    ASSERT_TRUE(compipc::command(s->ipc, "seat click right " + std::to_string(r.x + 700) + " " +
                                             std::to_string(r.y + 400)));
    std::optional<Menu_Row> own;
    ASSERT_TRUE(testkit::wait_for([&] { return (own = menu_row(*s, "Desktop")).has_value(); }, 20s))
        << compipc::request(s->ipc, comp::ZVO_MSG_MENU_STATE).value_or("") << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat click left " + std::to_string(own->x) + " " + std::to_string(own->y)));
    std::optional<Menu_Row> row;
    ASSERT_TRUE(testkit::wait_for([&] { return (row = menu_row(*s, "New folder", 1)).has_value(); }, 20s))
        << compipc::request(s->ipc, comp::ZVO_MSG_MENU_STATE).value_or("");
    auto menu = screen_shot(*s, on);
    ASSERT_TRUE(menu);
    keep(*menu, "desktop-menu.png");
    EXPECT_TRUE(menu_row(*s, "Tidy up", 1).has_value());
    EXPECT_TRUE(menu_row(*s, "Change wallpaper\u2026", 1).has_value());

    // New folder: it is made in the Desktop folder and shows as a third icon.
    ASSERT_TRUE(compipc::command(s->ipc, "seat click left " + std::to_string(row->x) + " " + std::to_string(row->y)));
    ASSERT_TRUE(testkit::wait_for([&] { return fs::is_directory(home / "Desktop" / "untitled folder"); }, 20s))
        << s->log();
    std::optional<compipc::Picture> three;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            bool open = true;
            menu_row(*s, "", 0, &open);
            three = screen_shot(*s, on);
            return !open && three && tiles_down(*three, bare[on], 10).size() == 3;
        },
        20s))
        << keep(*three, "desktop-new-folder.png");
    keep(*three, "desktop-new-folder.png");
    // The new folder's name is open for editing, its box wider than the tile: a click on the
    // bare desktop keeps the name and closes it.
    ASSERT_TRUE(compipc::command(s->ipc, "seat click left " + std::to_string(r.x + 900) + " " + std::to_string(r.y + 600)));
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            three = screen_shot(*s, on);
            return three && tiles_down(*three, bare[on], 10).size() == 3 &&
                   count_changed(*three, bare[on], 130, 0, 200, 200, 30) == 0;
        },
        20s))
        << keep(*three, "desktop-named.png");

    // A drag of the first icon to the middle of the screen: its place is kept in the layout
    // file, on this screen.
    const auto tiles = tiles_down(*three, bare[on], 10);
    const int from_x = r.x + 68, from_y = r.y + (tiles[0].first + tiles[0].second) / 2;
    const int to_x = r.x + 640, to_y = r.y + 360;
    auto xy = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    const fs::path layout = home / ".config" / "tanvo" / "desktop-layout.conf";
    std::string text;
    auto placed = [&] {
        text = file_text(layout);
        return text.find(" " + on + "\n") != std::string::npos;
    };
    // Pressed on the icon and carried over in steps, as a hand does: the program hands the
    // drag to the compositor, which must have it before the button is let go. Tried again
    // only when the place wasn't kept (a loaded machine can start the drag late).
    for (int attempt = 0; attempt < 3 && !placed(); ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat press left " + xy(from_x, from_y)));
        for (int dx : {8, 16, 40}) {
            ASSERT_TRUE(compipc::command(s->ipc, "seat move " + xy(from_x + dx, from_y + 4)));
            std::this_thread::sleep_for(50ms);
        }
        for (int step = 1; step <= 8; ++step) {
            ASSERT_TRUE(compipc::command(s->ipc, "seat move " + xy(from_x + 40 + (to_x - from_x - 40) * step / 8,
                                                                   from_y + (to_y - from_y) * step / 8)));
            std::this_thread::sleep_for(30ms);
        }
        for (int wiggle = 0; wiggle < 6; ++wiggle) {
            ASSERT_TRUE(compipc::command(s->ipc, "seat move " + xy(to_x + (wiggle % 2) * 6, to_y)));
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(compipc::command(s->ipc, "seat release left"));
        testkit::wait_for(placed, 15s);
    }
    ASSERT_TRUE(placed()) << text << s->log();
    EXPECT_TRUE(text.starts_with("# desktop icon positions")) << text;
    // The icon is drawn where it was dropped.
    std::optional<compipc::Picture> moved;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            moved = screen_shot(*s, on);
            return moved && count_changed(*moved, bare[on], 540, 260, 200, 200, 30) > 0;
        },
        20s))
        << text;
    if (moved) keep(*moved, "desktop-moved.png");
}

// The application app_id's window title once it has one; empty while there is none.
std::string title_of(Session& s, std::string_view app_id) {
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    if (!j.doc) return {};
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (comptest::str(w, "app_id") == app_id) return std::string(comptest::str(w, "title"));
    }
    return {};
}

// A double click on a desktop icon opens the file in the program the desktop's own choices
// name for its type, as a window of Files does: a text file in the text editor, a PNG in
// the image viewer. The system's other programs for those types (Geany, ImageMagick's
// display) are installed beside them, and the desktop's programs are found as installed.
TEST(Files_End_To_End, DesktopIconsOpenFilesInTheDesktopsOwnPrograms) {
    std::string error;
    auto s = start_session(error, {.outputs = 1});
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(wallpapers_settled(*s)) << s->comp->log();
    const std::string screen = output_names(*s).at(0);
    auto bare = screen_shot(*s, screen);
    ASSERT_TRUE(bare);
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();

    // The desktop's entries and defaults, as an install puts them first on XDG_DATA_DIRS.
    const fs::path share = s->dir.path / "share", apps = share / "applications", home = s->dir.path / "home";
    fs::create_directories(apps);
    for (const char* entry : {"apps/veska_editor/data/tanvo-editor.desktop", "apps/tanvo_view/data/tanvo-view.desktop",
                              "apps/appdb/data/tanvo-mimeapps.list"})
        fs::copy_file(testkit::source_dir() / entry, apps / fs::path(entry).filename());
    fs::create_directories(home / "Desktop");
    std::ofstream(home / "Desktop" / "notes.txt") << "first line\n";
    veska_files::testing_fixtures::write_png(home / "Desktop" / "picture.png", 64, 48, {200, 60, 30});
    const char* path = std::getenv("PATH");
    ASSERT_TRUE(start_desktop(
        *s, home, {}, comptest::ipc_path(*s->comp).string(), error,
        {"PATH=" + bin_dir().string() + ":" + (path ? path : "/usr/bin:/bin"),
         "XDG_DATA_DIRS=" + share.string() + ":/usr/share", "XDG_CURRENT_DESKTOP=Tanvo",
         "DBUS_SESSION_BUS_ADDRESS=" + bus->address, "XDG_STATE_HOME=" + (s->dir.path / "state").string()}))
        << error;
    std::optional<compipc::Picture> shot;
    std::vector<std::pair<int, int>> tiles;
    ASSERT_TRUE(testkit::wait_for(
        // Each tile: its icon or thumbnail, then its name some 20 pixels below.
        [&] { return (shot = screen_shot(*s, screen)) && (tiles = tiles_down(*shot, *bare, 30)).size() == 2; }, 60s))
        << ::testing::PrintToString(tiles) << (shot ? keep(*shot, "desktop-opens.png") : "") << s->log();
    keep(*shot, "desktop-opens.png");

    // The icons in name order down the first column: notes.txt, then picture.png.
    struct Case {
        std::size_t tile;
        const char* program;
        const char* file;
    } cases[] = {{0, "tanvo-editor", "notes.txt"}, {1, "tanvo-view", "picture.png"}};
    for (const Case& c : cases) {
        const int y = (tiles[c.tile].first + tiles[c.tile].second) / 2;
        ASSERT_TRUE(compipc::command(s->ipc, "seat dblclick left 68 " + std::to_string(y)));
        auto win = wait_window(*s, c.program);
        ASSERT_TRUE(win) << c.file << " opened in no window of " << c.program << "\n"
                         << compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("") << s->log();
        EXPECT_TRUE(testkit::wait_for([&] { return title_of(*s, c.program).starts_with(c.file); }))
            << title_of(*s, c.program);
        ASSERT_TRUE(settle(*s, win->id));
        if (auto opened = capture_window(*s, win->id))
            keep(*opened, (std::string("desktop-opened-") + c.program + ".png").c_str());
    }
    for (const char* other : {"geany", "display", "org.imagemagick.display"})
        EXPECT_EQ(title_of(*s, other), "") << other << " has a window";
}

// A compositor socket that refuses every request, as one without the desktop menu does.
struct Refusing_Ipc {
    testkit::Temp_Dir dir{"files-refusing-ipc"};
    std::string path = dir.path.string() + "/ipc.sock";
    int fd = -1;
    std::thread th;
    explicit Refusing_Ipc() {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_EQ(::listen(fd, 8), 0);
        th = std::thread([this] {
            for (;;) {
                const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                char head[compipc::header_size];
                if (::recv(c, head, sizeof head, MSG_WAITALL) == ssize_t(sizeof head))
                    if (auto h = compipc::decode_header(head, compipc::max_request)) {
                        std::string body(h->length, '\0');
                        if (h->length == 0 || ::recv(c, body.data(), body.size(), MSG_WAITALL) == ssize_t(body.size())) {
                            const std::string no =
                                compipc::encode(h->type, R"({"success":false,"error":"unknown message type"})");
                            (void)!::write(c, no.data(), no.size());
                        }
                    }
                ::close(c);
            }
        });
    }
    ~Refusing_Ipc() {
        ::shutdown(fd, SHUT_RDWR);
        th.join();
        ::close(fd);
    }
};

TEST(Files_End_To_End, DesktopMenuOfItsOwnWhenTheCompositorRefuses) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto outs = screens::parse_outputs(compipc::request(s->ipc, comp::ZVO_MSG_GET_OUTPUTS).value_or(""));
    ASSERT_TRUE(outs && outs->size() == 1);
    const std::string screen = outs->front().name;
    auto bare = screen_shot(*s, screen);
    ASSERT_TRUE(bare);

    Refusing_Ipc refusing;
    const fs::path home = s->dir.path / "home";
    ASSERT_TRUE(start_desktop(*s, home, {"alpha.txt"}, refusing.path, error)) << error;
    std::optional<compipc::Picture> shown;
    ASSERT_TRUE(testkit::wait_for(
        [&] { return (shown = screen_shot(*s, screen)) && changed(*shown, *bare) > 0; }, 60s))
        << (shown ? keep(*shown, "desktop-refusing.png") : "") << s->log();

    // The right click: the program's own menu opens at the pointer, over the desktop.
    ASSERT_TRUE(compipc::command(s->ipc, "seat click right 500 150"));
    std::optional<compipc::Picture> menu;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            menu = screen_shot(*s, screen);
            return menu && count_changed(*menu, *bare, 500, 150, 200, 300, 30) > 4000;
        },
        20s))
        << s->log();
    keep(*menu, "desktop-own-menu.png");
    bool open = true;
    menu_row(*s, "", 0, &open);
    EXPECT_FALSE(open);  // not the compositor's

    // Its first row, just below the pointer, is New folder.
    ASSERT_TRUE(compipc::command(s->ipc, "seat click left 560 173"));
    EXPECT_TRUE(testkit::wait_for([&] { return fs::is_directory(home / "Desktop" / "untitled folder"); }, 20s))
        << keep(*screen_shot(*s, screen), "desktop-own-menu-after.png");
}

// Pixels of the picture unlike its bottom-right corner, the bare screen there.
int drawn(const compipc::Picture& p) {
    const std::array<int, 4> c = p.at(p.w - 1, p.h - 1);
    return count_unlike(p, 0, 0, p.w, p.h, {c[0], c[1], c[2], 255}, 30);
}

// A new home has no Desktop folder: the one made after the desktop started is watched from
// then on, so what comes into it and goes from it shows.
TEST(Files_End_To_End, ADesktopFolderMadeAfterTheStartIsFollowed) {
    std::string error;
    auto s = start_session(error, {.outputs = 1});
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(wallpapers_settled(*s)) << s->comp->log();
    const std::string screen = output_names(*s).at(0);
    auto bare = screen_shot(*s, screen);
    ASSERT_TRUE(bare);
    const fs::path home = s->dir.path / "home";
    fs::create_directories(home / ".config");
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-files").string(), "--desktop"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "HOME=" + home.string(),
                         "XDG_CONFIG_HOME=" + (home / ".config").string()},
                        error))
        << error;
    // The desktop runs once its own items are in the compositor's menu of the background
    // (asked again while the menu opens without them: the program is still starting).
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            if (!compipc::command(s->ipc, "seat click right 700 400")) return false;
            if (testkit::wait_for([&] { return menu_row(*s, "Desktop").has_value(); }, 2s)) return true;
            (void)compipc::command(s->ipc, "seat click left 100 100");  // outside the menu: it closes
            testkit::wait_for([&] { return !menu_row(*s, "Settings").has_value(); }, 5s);
            return false;
        },
        60s))
        << compipc::request(s->ipc, comp::ZVO_MSG_MENU_STATE).value_or("") << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat click left 100 100"));
    ASSERT_TRUE(testkit::wait_for([&] { return !menu_row(*s, "Desktop").has_value(); }, 20s));
    ASSERT_FALSE(fs::exists(home / "Desktop"));

    auto tiles = [&] {
        auto p = screen_shot(*s, screen);
        return p ? tiles_down(*p, *bare, 40).size() : std::size_t(99);  // an icon and its label as one
    };
    auto kept = [&] {
        auto p = screen_shot(*s, screen);
        return p ? keep(*p, "desktop-made-later.png") : std::string();
    };
    fs::create_directories(home / "Desktop");
    std::ofstream(home / "Desktop" / "first.txt") << "1";
    EXPECT_TRUE(testkit::wait_for([&] { return tiles() == 1; }, 20s)) << kept() << s->log();
    std::ofstream(home / "Desktop" / "second.txt") << "2";
    EXPECT_TRUE(testkit::wait_for([&] { return tiles() == 2; }, 20s)) << kept() << s->log();
    fs::remove(home / "Desktop" / "first.txt");
    EXPECT_TRUE(testkit::wait_for([&] { return tiles() == 1; }, 20s)) << kept() << s->log();
    // Removed and made again: still followed.
    fs::remove_all(home / "Desktop");
    EXPECT_TRUE(testkit::wait_for([&] { return tiles() == 0; }, 20s)) << kept() << s->log();
    fs::create_directories(home / "Desktop");
    std::ofstream(home / "Desktop" / "third.txt") << "3";
    std::ofstream(home / "Desktop" / "fourth.txt") << "4";
    EXPECT_TRUE(testkit::wait_for([&] { return tiles() == 2; }, 20s)) << kept() << s->log();
    kept();
    EXPECT_EQ(wait_exit(*s, std::chrono::milliseconds(0)), -1) << s->log();
}

TEST(Files_End_To_End, DesktopIconsFollowTheirScreenComingAndGoing) {
    std::string error;
    auto s = start_session(error, {.outputs = 2});
    ASSERT_TRUE(s) << error;
    std::vector<std::string> two = output_names(*s);
    ASSERT_EQ(two.size(), 2u);
    std::map<std::string, compipc::Picture> bare;
    for (const std::string& n : two) bare[n] = *screen_shot(*s, n);
    // The icon was put on a third screen, which is not there yet.
    const fs::path home = s->dir.path / "home";
    fs::create_directories(home / ".config" / "tanvo");
    std::ofstream(home / ".config" / "tanvo" / "desktop-layout.conf") << "alpha.txt = 3 2 HEADLESS-3\n";
    ASSERT_TRUE(start_desktop(*s, home, {"alpha.txt"}, comptest::ipc_path(*s->comp).string(), error)) << error;
    // Where the icon shows, going by the screens' pictures.
    auto showing = [&] {
        std::vector<std::string> out;
        for (const std::string& n : output_names(*s)) {
            auto p = screen_shot(*s, n);
            if (!p) continue;
            const bool has = bare.contains(n) ? changed(*p, bare[n]) > 0 : drawn(*p) > 0;
            if (has) out.push_back(n);
        }
        return out;
    };
    std::vector<std::string> at;
    auto kept = [&] {
        std::string where;
        for (const std::string& n : output_names(*s))
            if (auto p = screen_shot(*s, n)) where += keep(*p, ("desktop-follow-" + n + ".png").c_str()) + " ";
        return where;
    };
    ASSERT_TRUE(testkit::wait_for([&] { return (at = showing()).size() == 1; }, 60s))
        << ::testing::PrintToString(at) << " " << kept() << s->log();
    const std::string first = at[0];

    // The third screen comes: the icon goes over to it, at its cell, and nowhere else.
    ASSERT_TRUE(compipc::command(s->ipc, "virtual-output 800x600")) << s->comp->log();
    ASSERT_TRUE(testkit::wait_for([&] { return output_names(*s).size() == 3; }, 20s));
    ASSERT_TRUE(std::ranges::count(output_names(*s), std::string("HEADLESS-3")) == 1);
    EXPECT_TRUE(testkit::wait_for([&] { return showing() == std::vector<std::string>{"HEADLESS-3"}; }, 20s))
        << ::testing::PrintToString(showing());
    auto third = screen_shot(*s, "HEADLESS-3");
    ASSERT_TRUE(third);
    keep(*third, "desktop-third-screen.png");
    // Column 3 and row 2 of 104 × 112 tiles from the 16-pixel margin: the tile's middle.
    EXPECT_GT(drawn(*third), 0);
    const std::array<int, 4> corner = third->at(third->w - 1, third->h - 1);
    EXPECT_GT(count_unlike(*third, 16 + 3 * 104, 16 + 2 * 112, 130, 130, {corner[0], corner[1], corner[2], 255}, 30),
              0)
        << keep(*third, "desktop-third-screen.png");

    // It goes again: the icon is back on the screen it showed on before.
    ASSERT_TRUE(compipc::command(s->ipc, "virtual-output off"));
    ASSERT_TRUE(testkit::wait_for([&] { return output_names(*s).size() == 2; }, 20s));
    EXPECT_TRUE(testkit::wait_for([&] { return showing() == std::vector<std::string>{first}; }, 20s))
        << ::testing::PrintToString(showing());
    EXPECT_EQ(wait_exit(*s, std::chrono::milliseconds(0)), -1) << s->log();
}

}  // namespace
}  // namespace veska_files::desktop_e2e_test
