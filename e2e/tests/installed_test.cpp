// The desktop as an install gives it: the test tree installed with `cmake --install` into a
// prefix of the test's own with the caches a package makes, and the session started from
// there as ./dev run starts it from its staged prefix: the prefix's compositor in shell mode
// on a private session bus, the prefix's bin first on PATH and its share first on
// XDG_DATA_DIRS, so every program, entry, icon and helper comes from the install. Through
// the seat and the captures: the start menu's pins and its list of every program with its
// own icon, "music" typed and Enter starting the music player, Super+E the file manager,
// and a PDF opened from the file manager reaching the document viewer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#include "apps/appdb/appdb.hpp"
#include "comp/ipc/ipc.hpp"
#include "e2e/tests/desktop.hpp"
#include "sys/atspi/testing/bus.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"
#include "testkit/testkit.hpp"
#include "tools/install_check/check.hpp"

namespace installed_test {

namespace {

using namespace shelltest;
using namespace desktoptest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The test tree's shared install (installcheck::shared_install), with its caches.
struct Install {
    fs::path root;
    std::string failed;
    Install() {
        if (auto r = installcheck::shared_install(TANVO_BUILD_DIR))
            root = *r;
        else
            failed = r.error();
    }
};
Install& install() {
    static Install* once = new Install;
    return *once;
}

struct Entry {
    std::string id, name;
};
// The prefix's entries the launcher shows (those without NoDisplay).
std::vector<Entry> shown_entries(const fs::path& root) {
    std::vector<Entry> out;
    for (const auto& e : fs::directory_iterator(root / prefix::share_folder() / "applications")) {
        if (e.path().extension() != ".desktop") continue;
        bool ok = false, hidden = false;
        const std::string text = files::read_small_file(e.path().string(), 1u << 20, &ok);
        std::string name;
        for (const files::Ini_Line& l : files::ini_parse(text)) {
            if (l.section != "Desktop Entry") continue;
            if (l.key == "Name") name = l.value;
            if (l.key == "NoDisplay" && l.value == "true") hidden = true;
        }
        if (ok && !hidden) out.push_back({e.path().stem().string(), name});
    }
    std::ranges::sort(out, {}, &Entry::id);
    return out;
}

// The session of the installed tree on the bus at `bus_address`, once its bars are drawn.
struct Installed_Session {
    std::unique_ptr<Session> s;
    std::vector<Screen_Seen> screens;
    std::string why;

    Installed_Session(const std::string& bus_address, const std::map<std::string, std::string>& files) {
        const Install& in = install();
        if (!in.failed.empty()) {
            why = in.failed;
            return;
        }
        const fs::path bin = in.root / prefix::bin_folder();
        comptest::Comp_Options o{.outputs = 1, .config_files = files, .binary = bin / "tanvo-comp-pixman"};
        o.env = {"TANVO_SHELL=1",
                 "TANVO_STARTUP=tanvo-shell",
                 "DBUS_SESSION_BUS_ADDRESS=" + bus_address,
                 "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket",
                 "SHELLD_RFKILL_DEVICE=/nonexistent",
                 "SHELLD_BACKLIGHT_DIR=/nonexistent",
                 "XDG_SESSION_ID=",
                 "PATH=" + bin.string() + ":/usr/bin:/bin",
                 "XDG_DATA_DIRS=" + (in.root / prefix::share_folder()).string() + ":/usr/share"};
        s = std::make_unique<Session>();
        s->comp = comptest::start_comp(o);
        if (!s->comp) {
            why = "the installed compositor did not start";
            s.reset();
            return;
        }
        s->log = s->comp->dir.path / "comp.log";
        s->program = bin / "tanvo-shell";
        const bool bars = eventually(
            [&] {
                screens = s->screens();
                for (const Layer_Seen& l : s->layers())
                    if (l.ns == "tanvo-shell" && l.mapped && !screens.empty() && screens[0].usable != screens[0].rect)
                        return true;
                return false;
            },
            90s);
        if (!bars) why = "the installed shell drew no bar: " + s->shell_log();
    }
    explicit operator bool() const { return s && why.empty(); }
    std::string capture_kept(const char* name) const {
        auto p = s->capture(screens[0].name);
        if (!p) return " (no capture)";
        e2e::write_png(*p, e2e::artifact_dir() / name);
        return e2e::keep(*p, name);
    }
};

// A window's box in the layout and its title (all zero and empty when there is none).
struct Window_Box {
    int x = 0, y = 0;
    std::string title;
};
Window_Box window_box(const Session& s, std::string_view app_id) {
    comptest::Conn ipc = comptest::dial(*s.comp);
    comptest::Json j(comptest::query(ipc.fd, comp::ZVO_MSG_GET_WINDOWS));
    if (!j.doc) return {};
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (comptest::str(w, "app_id") != app_id) continue;
        yyjson_val* r = yyjson_obj_get(w, "rect");
        return {int(comptest::num(r, "x")), int(comptest::num(r, "y")), comptest::str(w, "title")};
    }
    return {};
}
// How many windows of the app id the compositor has.
std::size_t windows_of(const Session& s, std::string_view app_id) {
    comptest::Conn ipc = comptest::dial(*s.comp);
    comptest::Json j(comptest::query(ipc.fd, comp::ZVO_MSG_GET_WINDOWS));
    if (!j.doc) return 0;
    std::size_t i, n, count = 0;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) count += comptest::str(w, "app_id") == app_id;
    return count;
}
// Pixels of the picture in a hue band (degrees) that are clearly coloured: the icons' sky
// blues and dawn purples, which nothing else of the start menu is drawn in.
int coloured(const compipc::Picture& p, float hue_from, float hue_to) {
    int n = 0;
    for (std::size_t i = 0; i + 3 < p.px.size(); i += 4) {
        const float r = p.px[i] / 255.0f, g = p.px[i + 1] / 255.0f, b = p.px[i + 2] / 255.0f;
        const float hi = std::max({r, g, b}), lo = std::min({r, g, b});
        if (hi < 0.2f || hi - lo < 0.25f * hi) continue;
        float h = hi == r   ? 60 * (g - b) / (hi - lo)
                  : hi == g ? 60 * (2 + (b - r) / (hi - lo))
                            : 60 * (4 + (r - g) / (hi - lo));
        if (h < 0) h += 360;
        if (h >= hue_from && h <= hue_to) ++n;
    }
    return n;
}

// The applications the session's programs find: the prefix's share first on XDG_DATA_DIRS.
std::size_t applications_found() {
    const char* saved = std::getenv("XDG_DATA_DIRS");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_DATA_DIRS", ((install().root / prefix::share_folder()).string() + ":/usr/share").c_str(), 1);
    const std::size_t n = appdb::scan(appdb::app_dirs(), false).apps.size();
    if (saved)
        ::setenv("XDG_DATA_DIRS", keep.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_DIRS");
    return n;
}

struct Reader {
    dbus::Connection_Ptr c;
    std::optional<atspi::testing::Object> app;
    std::vector<atspi::testing::Seen> all;
    // Waits for the application of that name (the shell's is "Tanvo Shell"; the desktop
    // icons' program registers too).
    bool find(std::string_view name) {
        return eventually(
            [&] {
                for (const atspi::testing::Object& o : atspi::testing::objects_of(
                         atspi::testing::ask(*c, {"org.a11y.atspi.Registry", std::string(atspi::root_path)},
                                             "org.a11y.atspi.Accessible", "GetChildren")))
                    if (atspi::testing::string_of(atspi::testing::ask(
                            *c, o, "org.freedesktop.DBus.Properties", "Get",
                            {std::string("org.a11y.atspi.Accessible"), std::string("Name")})) == name)
                        app = o;
                return app.has_value();
            },
            30s);
    }
    bool find_shell() { return find("Tanvo Shell"); }
    // Waits until every one of `names` is heard; the tree as last read.
    bool hears(const std::vector<std::string>& names, std::chrono::milliseconds deadline = 30s) {
        return eventually(
            [&] {
                all = atspi::testing::tree_of(*c, *app);
                return std::ranges::all_of(names, [&](const std::string& n) {
                    return std::ranges::any_of(all, [&](const atspi::testing::Seen& x) { return x.name == n; });
                });
            },
            deadline);
    }
};

TEST(Installed_Desktop, TheLauncherListsEveryProgramWithItsIconStartsMusicAndTheStartMenuHasThePins) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    Installed_Session d(bus->session.address, {});
    ASSERT_TRUE(d) << d.why;
    const std::vector<Entry> ours = shown_entries(install().root);
    ASSERT_GE(ours.size(), 24u);
    const std::size_t every = applications_found();

    // A Super tap opens the launcher, which lists every application with an empty search.
    ASSERT_TRUE(eventually(
        [&] {
            EXPECT_TRUE(d.s->command("seat key-in focused Super_L"));
            return eventually([&] { return launcher_layer(*d.s, d.screens).has_value(); }, 3s);
        },
        60s))
        << d.s->shell_log();
    Reader r;
    auto c = dbus::connect_address(bus->address, 5000);
    ASSERT_TRUE(c);
    r.c = std::move(*c);
    ASSERT_TRUE(r.find_shell()) << d.s->shell_log();
    EXPECT_TRUE(r.hears({std::to_string(every) + " results", ours.front().name}))
        << "the launcher should list the " << every << " applications found, " << ours.size()
        << " of them the desktop's own\n"
        << atspi::testing::listing(r.all) << d.capture_kept("installed-launcher.png");
    std::printf("the launcher lists %zu applications, %zu of them the desktop's own\n", every, ours.size());
    // Their rows with their own icons: the sky-blue tiles (clips, code) and the dawn ones
    // (books, camera), which nothing else of the launcher is drawn in.
    std::optional<compipc::Picture> pic;
    EXPECT_TRUE(eventually(
        [&] {
            pic = d.s->capture(d.screens[0].name);
            return pic && coloured(*pic, 195, 225) > 300 && coloured(*pic, 270, 340) > 300;
        },
        30s))
        << (pic ? e2e::keep(*pic, "installed-launcher.png") : "");
    d.capture_kept("installed-launcher.png");

    // "music" and Enter: the music player's window, by its app id.
    ASSERT_TRUE(d.s->command("seat type-in focused " + comptest::hex_of("music")));
    ASSERT_TRUE(eventually(
        [&] {
            r.all = atspi::testing::tree_of(*r.c, *r.app);
            return std::ranges::none_of(r.all, [&](const auto& x) { return x.name == std::to_string(every) + " results"; }) &&
                   std::ranges::any_of(r.all, [](const auto& x) { return x.name == "Music"; });
        },
        20s))
        << atspi::testing::listing(r.all) << d.capture_kept("installed-music-typed.png");
    d.capture_kept("installed-music-typed.png");
    ASSERT_TRUE(d.s->command("seat key-in focused Return"));
    EXPECT_TRUE(eventually([&] { return window_of(*d.s, "tanvo-music").has_value(); }, 90s))
        << d.s->shell_log() << d.capture_kept("installed-music.png");
    d.capture_kept("installed-music.png");

    // The start menu (the launcher's other form) opens on the bar with the default pins that
    // are installed, each with its own icon.
    d.s->write("launcher.conf", "launcher_mode = startmenu\n");
    const std::vector<std::string> pins = {"Files", "Terminal", "Settings", "Text Editor", "Notes", "Music", "Software"};
    bool shown = false;
    for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
        ASSERT_TRUE(d.s->command("seat key-in focused Super_L"));
        shown = r.hears(pins, 3s);
    }
    EXPECT_TRUE(shown) << atspi::testing::listing(r.all) << d.capture_kept("installed-start-menu.png");
    EXPECT_TRUE(eventually(
        [&] {
            pic = d.s->capture(d.screens[0].name);
            return pic && coloured(*pic, 195, 225) > 300 && coloured(*pic, 270, 340) > 100;
        },
        30s))
        << (pic ? e2e::keep(*pic, "installed-start-menu.png") : "");
    d.capture_kept("installed-start-menu.png");
}

// Two terminals that Super+Enter opens group on the taskbar under their entry's name
// ("Terminal", found by their app id), not as anonymous windows ("Window").
TEST(Installed_Desktop, TwoTerminalsGroupOnTheTaskbarUnderTheirEntrysName) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    Installed_Session d(bus->session.address, {});
    ASSERT_TRUE(d) << d.why;
    for (std::size_t want : {1u, 2u}) {
        ASSERT_TRUE(d.s->command("seat key-in bindings super+Return"));
        ASSERT_TRUE(eventually([&] { return windows_of(*d.s, "tanvo-console") >= want; }, 90s))
            << d.s->shell_log() << d.capture_kept("installed-terminals.png");
    }
    Reader r;
    auto c = dbus::connect_address(bus->address, 5000);
    ASSERT_TRUE(c);
    r.c = std::move(*c);
    ASSERT_TRUE(r.find_shell()) << d.s->shell_log();
    EXPECT_TRUE(r.hears({"Terminal"})) << atspi::testing::listing(r.all) << d.capture_kept("installed-terminals.png");
    EXPECT_TRUE(std::ranges::none_of(r.all, [](const atspi::testing::Seen& x) { return x.name == "Window"; }))
        << atspi::testing::listing(r.all);
    d.capture_kept("installed-terminals.png");
}

TEST(Installed_Desktop, SuperEOpensTheFileManagerAndAPdfOpensInTheDocumentViewer) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home && *home);
    const fs::path docs = fs::path(home) / "Documents";
    fs::create_directories(docs);
    fs::copy_file(testkit::source_dir() / "apps/pdfhelper/fuzz/corpus/structure/cairo.pdf", docs / "report.pdf",
                  fs::copy_options::overwrite_existing);
    Installed_Session d(bus->session.address, {});
    ASSERT_TRUE(d) << d.why;

    ASSERT_TRUE(d.s->command("seat key-in bindings super+e"));
    ASSERT_TRUE(eventually([&] { return window_of(*d.s, "tanvo-files").has_value(); }, 90s))
        << d.s->shell_log() << d.capture_kept("installed-files.png");
    Reader r;
    auto c = dbus::connect_address(bus->address, 5000);
    ASSERT_TRUE(c);
    r.c = std::move(*c);
    ASSERT_TRUE(r.find("Files")) << d.s->shell_log();

    // One double click on a file's tile in the folder's grid once the listing holds it and has
    // laid it out, at the middle of its box as the reader hears it.
    auto double_click = [&](const std::string& name, const char* picture) {
        std::optional<std::array<int, 4>> box;
        std::vector<atspi::testing::Seen> tiles;
        const bool listed = eventually(
            [&] {
                r.all = atspi::testing::tree_of(*r.c, *r.app);
                const atspi::testing::Seen* grid = atspi::testing::named(r.all, "list", "Files");
                tiles = grid ? atspi::testing::tree_of(*r.c, grid->at) : std::vector<atspi::testing::Seen>{};
                const atspi::testing::Seen* tile = atspi::testing::named(tiles, "list item", name);
                box = tile ? atspi::testing::window_extents(*r.c, tile->at) : std::nullopt;
                return box && (*box)[2] > 0 && (*box)[3] > 0;
            },
            60s);
        EXPECT_TRUE(listed) << "no tile of " << name << " in the grid\n"
                            << atspi::testing::listing(r.all) << d.capture_kept(picture);
        if (!listed) return false;
        const Window_Box w = window_box(*d.s, "tanvo-files");
        return d.s
            ->command("seat dblclick " + std::to_string(w.x + (*box)[0] + (*box)[2] / 2) + " " +
                      std::to_string(w.y + (*box)[1] + (*box)[3] / 2))
            .has_value();
    };
    d.capture_kept("installed-files.png");

    // In the home folder Documents, then there the PDF: the document viewer the desktop's MIME
    // defaults name opens it.
    ASSERT_TRUE(double_click("Documents", "installed-files-home.png"));
    ASSERT_TRUE(eventually([&] { return window_box(*d.s, "tanvo-files").title.starts_with("Documents"); }, 30s))
        << d.capture_kept("installed-files-home.png");
    ASSERT_TRUE(double_click("report.pdf", "installed-files-documents.png"));
    EXPECT_TRUE(eventually([&] { return window_of(*d.s, "tanvo-documents").has_value(); }, 90s))
        << d.s->shell_log() << d.capture_kept("installed-pdf.png");
    d.capture_kept("installed-pdf.png");
}

}  // namespace

}  // namespace installed_test
