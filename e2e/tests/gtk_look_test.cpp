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

    // The export: both GTK versions prefer the dark look in the Dim style, with the accent.
    auto exported = testkit::run({(e2e::bin_dir() / "tanvo-settings").string(), "--apply-gtk"},
                                 {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}, 60s);
    ASSERT_EQ(exported.status, 0) << exported.output;
    for (const char* gtk : {"gtk-3.0", "gtk-4.0"})
        EXPECT_NE(text_of(config / gtk / "settings.ini").find("gtk-application-prefer-dark-theme=1\n"),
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
    EXPECT_NE(text_of(config / "gtk-3.0/settings.ini").find("gtk-application-prefer-dark-theme=0\n"),
              std::string::npos);
}

}  // namespace gtk_look_test
