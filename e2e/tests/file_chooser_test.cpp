// The file chooser end to end: "Picture…" in the Appearance pane asks the desktop portal,
// which (xdg-desktop-portal with the GTK backend, chosen by portals.conf) opens its chooser
// window in the compositor; on a bus where no portal can answer, the pane says so.
#include <gtest/gtest.h>

#include "apps/json/json.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/testing/bus.hpp"

namespace file_chooser_test {

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// The application ids of the windows other than the settings window.
std::vector<std::string> other_windows(Session& s) {
    std::vector<std::string> out;
    auto reply = compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS);
    if (!reply) return out;
    json::Doc doc(*reply);
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(doc.root(), i, n, w) {
        std::string id = json::str(w, "app_id");
        if (id != "tanvo-settings") out.push_back(id);
    }
    return out;
}

struct Chooser_Run {
    std::optional<atspi::testing::Accessibility_Bus> bus;
    std::optional<Session> s;
    std::optional<Settings_Heard> heard;
    std::string error;

    // Settings on the Appearance pane at its wallpaper, with "Picture…" clicked through the seat.
    bool start(bool portal) {
        auto b = atspi::testing::start_accessibility_bus({.portal = portal});
        if (!b) return (error = b.error()), false;
        bus = std::move(*b);
        s = start_session(error);
        if (!s) return false;
        const std::string config = s->comp->config.string();
        write_file(s->comp->config / "xdg-desktop-portal/portals.conf",
                   "[preferred]\ndefault=gtk\norg.freedesktop.impl.portal.FileChooser=gtk\n");
        // What the session's compositor hands the bus for the services it starts.
        auto told = testkit::run({"dbus-update-activation-environment", "WAYLAND_DISPLAY=" + s->comp->display,
                                  "XDG_RUNTIME_DIR=" + s->comp->runtime.string(), "XDG_CONFIG_HOME=" + config,
                                  "XDG_CURRENT_DESKTOP=Tanvo", "GDK_BACKEND=wayland", "DISPLAY="},
                                 {"DBUS_SESSION_BUS_ADDRESS=" + bus->session.address});
        if (told.status != 0) return (error = "no activation environment: " + told.output), false;
        if (!run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=appearance", "--row=Wallpaper"},
                     {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + config,
                      "DBUS_SESSION_BUS_ADDRESS=" + bus->session.address, "VESKA_A11Y_DEBUG=1"},
                     error))
            return false;
        auto h = hear_settings(*s, bus->address);
        if (!h) return (error = h.error()), false;
        heard = std::move(*h);
        std::vector<Seen> all;
        const Seen* picture = wait_named(*heard->reader, heard->app, all, "push button", "Picture\xe2\x80\xa6");
        if (!picture) return (error = "no Picture\xe2\x80\xa6 button\n" + listing(all)), false;
        if (!settle(*s, heard->win.id)) return (error = "the window did not settle"), false;
        if (!click_seen(*s, heard->win, *heard->reader, *picture)) return (error = "the click was refused"), false;
        return true;
    }
};

}  // namespace

TEST(FileChooser_End_To_End, PictureOpensThePortalsChooser) {
    Chooser_Run run;
    ASSERT_TRUE(run.start(true)) << run.error;
    std::vector<std::string> others;
    ASSERT_TRUE(testkit::wait_for([&] { return !(others = other_windows(*run.s)).empty(); }, 60s))
        << "no chooser window\n" << run.s->log() << run.bus->session.daemon.log_text();
    auto list = compipc::request(run.s->ipc, comp::ZVO_MSG_GET_WINDOWS);
    std::printf("the chooser's window: %s\n", others.front().c_str());
    // The pane says nothing of a missing chooser.
    std::vector<Seen> all = atspi::testing::tree_of(*run.heard->reader, run.heard->app);
    for (const Seen& o : all) EXPECT_EQ(o.name.find("No file chooser"), std::string::npos) << listing(all);
    if (auto shot = capture_window(*run.s, run.heard->win.id)) write_png(*shot, artifact_dir() / "file-chooser.png");
    dbus::disconnect(run.heard->reader);
}

TEST(FileChooser_End_To_End, WithoutAPortalThePaneSaysSo) {
    Chooser_Run run;
    ASSERT_TRUE(run.start(false)) << run.error;
    std::vector<Seen> all;
    const Seen* note = nullptr;
    ASSERT_TRUE(wait_tree(
        *run.heard->reader, run.heard->app, all,
        [&](const std::vector<Seen>& now) {
            for (const Seen& o : now)
                if (o.name.starts_with("No file chooser can open here")) return (note = &o), true;
            return false;
        },
        30s))
        << listing(all) << run.s->log();
    EXPECT_NE(note->name.find("xdg-desktop-portal"), std::string::npos) << note->name;
    // No window opens; one that did is named, with the compositor's list of them all.
    const std::vector<std::string> others = other_windows(*run.s);
    std::string named;
    for (const std::string& id : others) named += " \"" + id + "\"";
    EXPECT_TRUE(others.empty()) << "a window opened:" << named << "\n"
                                << compipc::request(run.s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
    auto shot = capture_window(*run.s, run.heard->win.id);
    ASSERT_TRUE(shot);
    write_png(*shot, artifact_dir() / "file-chooser-missing.png");
    dbus::disconnect(run.heard->reader);
}

}  // namespace file_chooser_test
