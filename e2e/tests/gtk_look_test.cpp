// The look GTK programs are given, end to end: the export (tanvo-settings --apply-gtk, as the
// session's start and every change run it) writes the GTK 3 and GTK 4 settings, and the real
// desktop portal, with tanvo-shelld's backend first for the look, answers the colour scheme
// and the accent as a GTK window reads them (org.freedesktop.portal.Settings) and signals a
// change of style to the windows that are open.
#include <gtest/gtest.h>

#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/json/json.hpp"
#include "apps/tanvo_shell/testing/session.hpp"
#include "dbus/connection.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace gtk_look_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string text_of(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    const fs::path tmp = p.string() + ".new";
    std::ofstream(tmp) << text;
    fs::rename(tmp, p);
}

dbus::Call_Result read_one(dbus::Connection& c, const std::string& key) {
    dbus::Message m = dbus::method_call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                        "org.freedesktop.portal.Settings", "ReadOne",
                                        {std::string("org.freedesktop.appearance"), key});
    return dbus::call(c, m, 25000);
}

std::optional<std::uint32_t> scheme(dbus::Connection& c) {
    auto r = read_one(c, "color-scheme");
    if (r.error != dbus::Error::None || r.reply.body.empty()) return std::nullopt;
    const std::uint32_t* v = dbus::as<std::uint32_t>(r.reply.body[0]);
    return v ? std::optional(*v) : std::nullopt;
}

int luma(e2e::Rgba c) {
    return (c[0] * 299 + c[1] * 587 + c[2] * 114) / 1000;
}

// How dark a GTK window is drawn: the share of its opaque pixels (inside the shadow of its
// own frame) darker than mid-grey, and its header bar's colour a few rows under its top, a
// quarter across, away from the title and the buttons.
struct Gtk_Look {
    int dark_percent = 0;
    e2e::Rgba header{};
};
std::optional<Gtk_Look> look_of(const compipc::Picture& p) {
    const int x = p.w / 4;
    int top = 0;
    while (top < p.h && p.at(x, top)[3] < 250) ++top;
    long opaque = 0, dark = 0;
    for (int y = 0; y < p.h; ++y)
        for (int xx = 0; xx < p.w; ++xx)
            if (e2e::Rgba c = p.at(xx, y); c[3] >= 250) ++opaque, dark += luma(c) < 100;
    if (opaque < 10000 || top + 8 >= p.h) return std::nullopt;
    return Gtk_Look{.dark_percent = int(dark * 100 / opaque), .header = p.at(x, top + 8)};
}

// A GTK window in the session's compositor: the program that shows it and its window's id.
struct Gtk_Window {
    std::string name;
    testkit::Process proc;
    std::uint32_t id = 0;
};

// The id of a window with this title, whatever program shows it; 0 when there is none.
std::uint32_t window_titled(e2e::Session& s, std::string_view title) {
    auto reply = compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS);
    if (!reply) return 0;
    json::Doc doc(*reply);
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(doc.root(), i, n, w) {
        if (json::str(w, "title") == title) return std::uint32_t(json::integer(w, "id"));
    }
    return 0;
}

// The window once it is drawn dark (or light) and has settled (GTK eases some colours in):
// that picture, when it still is.
std::optional<compipc::Picture> settled_look(e2e::Session& s, std::uint32_t id, const std::string& name, bool dark) {
    auto shows = [&](const compipc::Picture& p) {
        auto l = look_of(p);
        return l && (dark ? l->dark_percent >= 35 : l->dark_percent <= 25);
    };
    if (!e2e::capture_until(s, id, shows)) return std::nullopt;
    e2e::settle(s, id);
    auto settled = e2e::capture_window(s, id);
    if (settled && shows(*settled)) {
        std::printf("%s: %d%% dark\n", name.c_str(), look_of(*settled)->dark_percent);
        return settled;
    }
    return std::nullopt;
}

// The pixels of a window drawn in an accent colour: GTK 3 fills the selected row and the
// check box with it.
int accent_pixels(const compipc::Picture& p, e2e::Rgba accent) {
    return e2e::count_like(p, 0, 0, p.w, p.h, accent, 10);
}
constexpr e2e::Rgba blue{0x33, 0x99, 0xff, 255}, pink{0xe0, 0x66, 0x8c, 255}, green{0x4c, 0xbf, 0x73, 255};
// GTK 4 draws nothing else in the accent: the pixels of its link's text and underline.
constexpr int link_least = 20;

}  // namespace

TEST(Gtk_Look_End_To_End, TheExportAndThePortalFollowTheStyle) {
    auto bus = testkit::start_dbus_session({.portal = true});
    ASSERT_TRUE(bus) << bus.error();
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    write(config / "tanvo/appearance.conf", "theme = dim\naccent = 3399ff\n");
    write(config / "xdg-desktop-portal/portals.conf",
          "[preferred]\ndefault=gtk\norg.freedesktop.impl.portal.Settings=tanvo;gtk\n");
    // The portal finds tanvo-shelld's portal file in the built tree's share/.
    const fs::path share = e2e::bin_dir().parent_path() / "share";
    ASSERT_TRUE(fs::exists(share / "xdg-desktop-portal/portals/tanvo.portal")) << share;
    auto told = testkit::run({"dbus-update-activation-environment", "XDG_CONFIG_HOME=" + config.string(),
                              "XDG_DATA_DIRS=" + share.string() + ":/usr/share", "XDG_CURRENT_DESKTOP=Tanvo",
                              "HOME=" + std::string(std::getenv("HOME"))},
                             {"DBUS_SESSION_BUS_ADDRESS=" + bus->address});
    ASSERT_EQ(told.status, 0) << told.output;
    testkit::Temp_Dir dir{"gtk-look"};
    auto shelld = shelltest::start_shelld(bus->address, dir.path, "org.freedesktop.impl.portal.desktop.tanvo");
    ASSERT_TRUE(shelld) << shelld.error();

    // The export: both GTK versions are given the accent's theme in the Dim style.
    auto exported = testkit::run({(e2e::bin_dir() / "tanvo-settings").string(), "--apply-gtk"},
                                 {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}, 60s);
    ASSERT_EQ(exported.status, 0) << exported.output;
    for (const char* gtk : {"gtk-3.0", "gtk-4.0"})
        EXPECT_NE(text_of(config / gtk / "settings.ini").find("gtk-theme-name=Tanvo-Accent-3399ff-dim\n"),
                  std::string::npos)
            << gtk;
    EXPECT_NE(text_of(config / "gtk-4.0/tanvo-accent.css").find("#3399ff"), std::string::npos);

    // The portal, as a GTK window asks it: dark, and the accent as three fractions.
    auto conn = dbus::connect_address(bus->address, 5000);
    ASSERT_TRUE(conn);
    dbus::Connection& c = **conn;
    std::optional<std::uint32_t> now;
    ASSERT_TRUE(testkit::wait_for([&] { return (now = scheme(c)).has_value(); }, 60s))
        << bus->daemon.log_text() << shelld->log_text();
    EXPECT_EQ(*now, 1u) << "prefer dark";
    auto accent = read_one(c, "accent-color");
    ASSERT_EQ(accent.error, dbus::Error::None) << dbus::error_text(accent.reply);
    const dbus::Struct* rgb = accent.reply.body.empty() ? nullptr : dbus::as_struct(accent.reply.body[0]);
    ASSERT_TRUE(rgb && rgb->fields.size() == 3);
    EXPECT_DOUBLE_EQ(*dbus::as<double>(rgb->fields[0]), 0x33 / 255.0);
    EXPECT_DOUBLE_EQ(*dbus::as<double>(rgb->fields[2]), 1.0);

    // A change of style reaches the windows that are open as SettingChanged, and the export
    // that follows it writes the light look.
    std::vector<std::uint32_t> heard;
    dbus::Message match = dbus::method_call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
        {std::string("type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged'")});
    ASSERT_EQ(dbus::call(c, match, 5000).error, dbus::Error::None);
    dbus::on_signal(
        c, "org.freedesktop.portal.Settings", "SettingChanged",
        [](dbus::Connection&, const dbus::Message& m, void* user) {
            if (m.body.size() == 3 && dbus::as_string(m.body[1]) == "color-scheme")
                if (const std::uint32_t* v = dbus::as<std::uint32_t>(m.body[2]))
                    static_cast<std::vector<std::uint32_t>*>(user)->push_back(*v);
        },
        &heard);
    write(config / "tanvo/appearance.conf", "theme = light\naccent = 3399ff\n");
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            pollfd p{.fd = c.fd, .events = POLLIN};
            ::poll(&p, 1, 50);
            dbus::dispatch(c);
            return !heard.empty();
        },
        30s))
        << shelld->log_text();
    EXPECT_EQ(heard, (std::vector<std::uint32_t>{2})) << "prefer light";
    EXPECT_EQ(scheme(c), 2u);
    exported = testkit::run({(e2e::bin_dir() / "tanvo-settings").string(), "--apply-gtk"},
                            {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}, 60s);
    ASSERT_EQ(exported.status, 0) << exported.output;
    EXPECT_NE(text_of(config / "gtk-3.0/settings.ini").find("gtk-theme-name=Tanvo-Accent-3399ff-light\n"),
              std::string::npos);
}

}  // namespace gtk_look_test

namespace gtk_look_test {

// Control Centre's change of style, as it makes it (appearance.conf, then the export), reaches
// the GTK 3 and GTK 4 windows that are open, Geany's and the portal's file chooser: GTK 3
// through the desktop-interface theme name in GSettings, GTK 4 through the portal's settings;
// a new accent, with the style or alone, reaches GTK 4's link through the theme of its name.
TEST(Gtk_Look_End_To_End, OpenGtkWindowsAndThePortalsChooserFollowAChangeOfStyle) {
    auto bus = testkit::start_dbus_session({.portal = true});
    ASSERT_TRUE(bus) << bus.error();
    std::string error;
    auto s = e2e::start_session(error);
    ASSERT_TRUE(s) << error;
    const char* data_home = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(data_home);
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    const fs::path share = e2e::bin_dir().parent_path() / "share";
    write(config / "tanvo/appearance.conf", "theme = dark\ndark = true\naccent = 3399ff\n");
    write(config / "xdg-desktop-portal/portals.conf",
          "[preferred]\ndefault=gtk\norg.freedesktop.impl.portal.Settings=tanvo;gtk\n");
    // One environment for the programs, the portal and dconf's service: the GSettings the
    // export writes are the ones GTK and the portal read.
    const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address,
                                          "WAYLAND_DISPLAY=" + s->comp->display,
                                          "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                          "XDG_CONFIG_HOME=" + config.string(),
                                          "XDG_DATA_HOME=" + std::string(data_home),
                                          "XDG_DATA_DIRS=" + share.string() + ":/usr/share",
                                          "XDG_CURRENT_DESKTOP=Tanvo",
                                          "HOME=" + std::string(std::getenv("HOME")),
                                          "GDK_BACKEND=wayland",
                                          "GSK_RENDERER=cairo",
                                          "DISPLAY="};
    std::vector<std::string> told = {"dbus-update-activation-environment"};
    told.insert(told.end(), env.begin() + 1, env.end());
    auto updated = testkit::run(told, {env[0]});
    ASSERT_EQ(updated.status, 0) << updated.output;
    testkit::Temp_Dir dir{"gtk-follow"};
    auto shelld = shelltest::start_shelld(bus->address, dir.path, "org.freedesktop.impl.portal.desktop.tanvo");
    ASSERT_TRUE(shelld) << shelld.error();
    auto apply = [&] {
        auto r = testkit::run({(e2e::bin_dir() / "tanvo-settings").string(), "--apply-gtk"}, env, 60s);
        return r.status == 0 ? std::string() : r.output;
    };
    ASSERT_EQ(apply(), "");
    // The windows start once GSettings reads back the theme's name (on a loaded machine a
    // GTK 3 window started right after the export once read the default, Adwaita).
    std::string named;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            named = testkit::run({"gsettings", "get", "org.gnome.desktop.interface", "gtk-theme"}, env).output;
            return named == "'Tanvo-Accent-3399ff-dark'\n";
        },
        30s))
        << named;

    // A GTK 3 and a GTK 4 window, Geany, and the portal's file chooser (GTK 3, a process of
    // the portal's own, found by the title asked for), started dark.
    const fs::path tests = testkit::source_dir() / "e2e/tests";
    const std::string peer = (tests / "gtk_window.py").string();
    const std::vector<std::string> argvs[] = {{"python3", peer, "3", "org.tanvo.test.GtkThree"},
                                              {"python3", peer, "4", "org.tanvo.test.GtkFour"},
                                              {"geany", "--new-instance", "--no-session", "--no-plugins"},
                                              {"python3", (tests / "portal_chooser.py").string()}};
    std::vector<Gtk_Window> gtk(4);
    const char* names[] = {"org.tanvo.test.GtkThree", "org.tanvo.test.GtkFour", "geany", "the file chooser"};
    for (std::size_t i = 0; i < 4; ++i) {
        gtk[i].name = names[i];
        auto p = testkit::spawn(argvs[i], {.env = env, .log = dir.path / ("peer-" + std::to_string(i) + ".log")});
        ASSERT_TRUE(p) << p.error();
        gtk[i].proc = std::move(*p);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        auto w = e2e::wait_window(*s, gtk[i].name);
        ASSERT_TRUE(w) << gtk[i].name << " has no window\n"
                       << compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("") << "\n"
                       << gtk[i].proc.log_text();
        gtk[i].id = w->id;
    }
    ASSERT_TRUE(testkit::wait_for([&] { return (gtk[3].id = window_titled(*s, "Pick a file")) != 0; }, 60s))
        << "the portal showed no chooser\n"
        << gtk[3].proc.log_text() << bus->daemon.log_text();

    auto capture = [&](std::size_t i, bool dark) { return settled_look(*s, gtk[i].id, gtk[i].name, dark); };
    auto png = [&](std::size_t i, const char* style) {
        return e2e::artifact_dir() / ("gtk-look-" + std::to_string(i) + "-" + style + ".png");
    };
    std::optional<compipc::Picture> before[4], light[4];
    for (std::size_t i = 0; i < 4; ++i) {
        before[i] = capture(i, true);
        ASSERT_TRUE(before[i]) << gtk[i].name << " did not start dark\n" << gtk[i].proc.log_text();
        e2e::write_png(*before[i], png(i, "dark"));
    }

    // Control Centre → Light, then → Dim.
    for (const char* style : {"light", "dim"}) {
        const bool to_light = std::string_view(style) == "light";
        write(config / "tanvo/appearance.conf",
              std::string("theme = ") + style + "\ndark = " + (to_light ? "false" : "true") + "\naccent = 3399ff\n");
        ASSERT_EQ(apply(), "");
        for (std::size_t i = 0; i < 4; ++i) {
            auto now = capture(i, !to_light);
            if (!now) {
                auto last = e2e::capture_window(*s, gtk[i].id);
                ADD_FAILURE() << gtk[i].name << " did not follow " << style << ": "
                              << (last ? e2e::keep(*last, "gtk-look-unfollowed.png") : "") << "\n"
                              << gtk[i].proc.log_text();
                continue;
            }
            e2e::write_png(*now, png(i, style));
            if (to_light) light[i] = std::move(now);
        }
    }
    // GTK 4's header bar follows the style; GTK 3's is drawn in the accent in either.
    if (light[1]) {
        EXPECT_GT(luma(look_of(*light[1])->header), luma(look_of(*before[1])->header) + 60);
        auto linked = e2e::capture_until(
            *s, gtk[1].id, [&](const compipc::Picture& p) { return accent_pixels(p, blue) >= link_least; });
        if (!linked) {
            auto last = e2e::capture_window(*s, gtk[1].id);
            ADD_FAILURE() << "GTK 4's link is not drawn in the accent: "
                          << (last ? e2e::keep(*last, "gtk-look-4-link-plain.png") : "");
        }
    }

    // A new accent reaches the GTK 3 windows that are open, in a theme of its name, and
    // GTK 4's accent setting (what its own styles and libadwaita's use; its built-in theme
    // draws in colours of its own).
    write(config / "tanvo/appearance.conf", "theme = light\ndark = false\naccent = e0668c\n");
    ASSERT_EQ(apply(), "");
    EXPECT_TRUE(
        testkit::wait_for([&] { return gtk[1].proc.log_text().find("rgb(224,102,140)") != std::string::npos; }, 30s))
        << gtk[1].proc.log_text();
    for (std::size_t i : {0u, 3u}) {
        const int least = i == 0 ? 1500 : 300;
        auto now = e2e::capture_until(*s, gtk[i].id, [&](const compipc::Picture& p) {
            return accent_pixels(p, pink) >= least && accent_pixels(p, blue) < 200;
        });
        if (!now) {
            auto last = e2e::capture_window(*s, gtk[i].id);
            ADD_FAILURE() << gtk[i].name
                          << " kept its accent: " << (last ? e2e::keep(*last, "gtk-look-unaccented.png") : "") << " ("
                          << (last ? accent_pixels(*last, pink) : 0) << " pink, "
                          << (last ? accent_pixels(*last, blue) : 0) << " blue)\n"
                          << gtk[i].proc.log_text();
            continue;
        }
        e2e::write_png(*now, png(i, "pink"));
        if (light[i]) {
            EXPECT_GT(e2e::distance(look_of(*now)->header, look_of(*light[i])->header), 30) << gtk[i].name;
        }
    }
    // GTK 4's link in a new accent, as the program runs, and none left in the one before.
    auto link_takes = [&](e2e::Rgba now, e2e::Rgba was, const char* name) {
        auto taken = e2e::capture_until(*s, gtk[1].id, [&](const compipc::Picture& p) {
            return accent_pixels(p, now) >= link_least && accent_pixels(p, was) < link_least / 4;
        });
        if (taken) {
            std::printf("%s: its link has %d pixels in the accent\n", gtk[1].name.c_str(), accent_pixels(*taken, now));
            e2e::write_png(*taken, png(1, name));
            return;
        }
        auto last = e2e::capture_window(*s, gtk[1].id);
        ADD_FAILURE() << "GTK 4's link kept its accent: "
                      << (last ? e2e::keep(*last, "gtk-look-4-link-unaccented.png") : "") << " ("
                      << (last ? accent_pixels(*last, now) : 0) << " in the new accent, "
                      << (last ? accent_pixels(*last, was) : 0) << " in the old)\n"
                      << gtk[1].proc.log_text();
    };
    // GTK 4 is told the new theme, its window stays light, and its link takes the accent.
    EXPECT_TRUE(testkit::wait_for(
        [&] { return gtk[1].proc.log_text().find("settings: Tanvo-Accent-e0668c-light") != std::string::npos; }, 30s))
        << gtk[1].proc.log_text();
    if (settled_look(*s, gtk[1].id, gtk[1].name, false))
        link_takes(pink, blue, "pink");
    else
        ADD_FAILURE() << "GTK 4 is not light with the accent's theme\n" << gtk[1].proc.log_text();

    // A new accent alone, the style kept (a change of style makes GTK 4 read its gtk.css and
    // lay its labels out again; a new accent only loads the accent's theme).
    write(config / "tanvo/appearance.conf", "theme = light\ndark = false\naccent = 4cbf73\n");
    ASSERT_EQ(apply(), "");
    link_takes(green, pink, "green");
}

}  // namespace gtk_look_test

namespace gtk_look_test {

// A GTK 3 program under Xwayland reads its look from the compositor's XSETTINGS manager,
// which serves what the export wrote: its window follows dark → Light → Dark, and a new
// accent, as it runs.
TEST(Gtk_Look_End_To_End, AnX11GtkWindowFollowsAChangeOfStyleAndAccent) {
    auto bus = testkit::start_dbus_session({});
    ASSERT_TRUE(bus) << bus.error();
    std::string error;
    auto s = e2e::start_session(error);
    ASSERT_TRUE(s) << error;
    // The session's configuration folder, the one the compositor follows.
    const fs::path config = s->comp->config;
    const char* data_home = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(data_home);
    const std::string mark = "XWayland on DISPLAY=";
    ASSERT_TRUE(s->comp->wait_log(mark)) << s->comp->log();
    const std::string log = s->comp->log();
    const std::size_t at = log.find(mark) + mark.size();
    const std::string display = log.substr(at, log.find_first_of(" ,\n", at) - at);
    const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address,
                                          "DISPLAY=" + display,
                                          "GDK_BACKEND=x11",
                                          "WAYLAND_DISPLAY=",
                                          "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                          "XDG_CONFIG_HOME=" + config.string(),
                                          "XDG_DATA_HOME=" + std::string(data_home),
                                          "XDG_DATA_DIRS=/usr/share",
                                          "HOME=" + std::string(std::getenv("HOME"))};
    auto apply = [&](const char* style, const char* accent) {
        write(config / "tanvo/appearance.conf",
              std::string("theme = ") + style + "\ndark = " + (std::string_view(style) == "light" ? "false" : "true") +
                  "\naccent = " + accent + "\n");
        auto r = testkit::run({(e2e::bin_dir() / "tanvo-settings").string(), "--apply-gtk"}, env, 60s);
        return r.status == 0 ? std::string() : r.output;
    };
    ASSERT_EQ(apply("dark", "4cbf73"), "");

    testkit::Temp_Dir dir{"gtk-x11"};
    const std::string peer = (testkit::source_dir() / "e2e/tests/gtk_window.py").string();
    auto gtk =
        testkit::spawn({"python3", peer, "3", "org.tanvo.test.GtkThreeX"}, {.env = env, .log = dir.path / "peer.log"});
    ASSERT_TRUE(gtk) << gtk.error();
    std::uint32_t id = 0;
    ASSERT_TRUE(testkit::wait_for([&] { return (id = window_titled(*s, "GTK 3")) != 0; }, 60s))
        << "no X11 window\n"
        << compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("") << "\n"
        << gtk->log_text() << s->comp->log();

    const std::string name = "GTK 3 under X11";
    auto first = settled_look(*s, id, name, true);
    ASSERT_TRUE(first) << "did not start dark\n" << gtk->log_text();
    e2e::write_png(*first, e2e::artifact_dir() / "gtk-look-x11-started-dark.png");
    EXPECT_GE(accent_pixels(*first, green), 1500) << "the accent it started with";
    for (const char* style : {"light", "dark"}) {
        const bool to_light = std::string_view(style) == "light";
        ASSERT_EQ(apply(style, "4cbf73"), "");
        auto now = settled_look(*s, id, name, !to_light);
        if (!now) {
            auto last = e2e::capture_window(*s, id);
            ADD_FAILURE() << "the X11 window did not follow " << style << ": "
                          << (last ? e2e::keep(*last, "gtk-look-x11-unfollowed.png") : "") << "\n"
                          << gtk->log_text() << s->comp->log();
            return;
        }
        e2e::write_png(*now, e2e::artifact_dir() / (std::string("gtk-look-x11-") + style + ".png"));
    }

    // Settings → a pink accent: the open window draws its selection and check box in it.
    ASSERT_EQ(apply("dark", "e0668c"), "");
    auto pinked = e2e::capture_until(*s, id, [](const compipc::Picture& p) {
        return accent_pixels(p, pink) >= 1500 && accent_pixels(p, green) < 200;
    });
    if (!pinked) {
        auto last = e2e::capture_window(*s, id);
        ADD_FAILURE() << "the X11 window kept its accent: "
                      << (last ? e2e::keep(*last, "gtk-look-x11-unaccented.png") : "") << "\n"
                      << gtk->log_text();
    } else {
        e2e::write_png(*pinked, e2e::artifact_dir() / "gtk-look-x11-pink.png");
        EXPECT_GT(e2e::distance(look_of(*pinked)->header, look_of(*first)->header), 30)
            << "its header bar is drawn in a shade of the accent";
    }
    // GTK heard each theme from the manager, in order.
    const std::string heard = gtk->log_text();
    const std::size_t light_at = heard.find("settings: Tanvo-Accent-4cbf73-light\n");
    EXPECT_NE(light_at, std::string::npos) << heard;
    const std::size_t dark_at = heard.find("settings: Tanvo-Accent-4cbf73-dark\n", light_at);
    EXPECT_NE(dark_at, std::string::npos) << heard;
    EXPECT_NE(heard.find("settings: Tanvo-Accent-e0668c-dark\n", dark_at), std::string::npos) << heard;
}

}  // namespace gtk_look_test
