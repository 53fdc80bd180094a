// The Devices pane end to end: tanvo-settings in the software compositor, its controls
// found through the accessibility bus, a capture kept, and one click through the
// compositor's seat that turns natural scrolling on in input.conf.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "drive.hpp"
#include "settings_heard.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"

using namespace e2e;
using atspi::testing::ask;
using atspi::testing::Object;
using atspi::testing::Seen;
using atspi::testing::objects_of;
using atspi::testing::string_of;
namespace fs = std::filesystem;

namespace {



std::string text_of(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(Devices_End_To_End, ThePaneShowsItsSectionsAndATogglesClickReachesInputConf) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    const fs::path input = fs::path(env("XDG_CONFIG_HOME")) / "tanvo/input.conf";
    fs::create_directories(input.parent_path());
    std::ofstream(input) << "# hand-written\nkeyboard_options = caps:escape\nnatural_scroll = false\n";

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=devices"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "DBUS_SESSION_BUS_ADDRESS=" + bus->session.address, "VESKA_A11Y_DEBUG=1"},
                        error))
        << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;

    std::vector<Seen> all;
    auto find = [&](std::string_view name) -> const Seen* {
        for (const Seen& x : all)
            if (x.name == name) return &x;
        return nullptr;
    };
    auto listing = [&] {
        std::string out;
        for (const Seen& x : all) out += x.role + " \"" + x.name + "\"\n";
        return out;
    };
    // Every section, the Bluetooth text without a daemon, and CUPS's answer (none runs here).
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            all = atspi::testing::tree_of(c, *app);
            return find("Printers") && find("No printer is set up on this machine yet.") && find("Natural scrolling");
        },
        std::chrono::seconds(60)))
        << listing() << s->log();
    for (const char* t : {"Mouse", "Keyboard", "Bluetooth", "Speed", "Holding a key waits",
                          "The Bluetooth service isn't running, so there's nothing to show."})
        EXPECT_TRUE(find(t)) << t << "\n" << listing();
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(write_png(*before, artifact_dir() / "settings-devices.png"));
    std::printf("capture of the Devices pane: %s\n", (artifact_dir() / "settings-devices.png").c_str());
    // The pane is drawn, not blank: ink right of the sidebar.
    const Rgba bg = before->at(before->w - 30, before->h - 10);
    EXPECT_GT(count_unlike(*before, 280, 60, before->w - 320, before->h - 120, bg), 2000) << keep(*before, "devices.png");

    // The mouse's natural-scrolling toggle, clicked where the reader says it is.
    const Seen* toggle = nullptr;
    for (const Seen& x : all)
        if (x.name == "Natural scrolling" && (x.role == "toggle button" || x.role == "check box" || x.role == "switch"))
            toggle = &x;
    ASSERT_NE(toggle, nullptr) << listing();
    auto ext = ask(c, toggle->at, "org.a11y.atspi.Component", "GetExtents", {std::uint32_t{1}});
    ASSERT_EQ(ext.size(), 1u);
    const dbus::Struct* box = dbus::as_struct(ext[0]);
    ASSERT_TRUE(box && box->fields.size() == 4);
    auto field = [&](int i) { return *dbus::as<std::int32_t>(box->fields[std::size_t(i)]); };
    const int x = win->x + field(0) + field(2) / 2, y = win->y + field(1) + field(3) / 2;
    ASSERT_TRUE(compipc::command(s->ipc, "seat click left " + std::to_string(x) + " " + std::to_string(y)));

    ASSERT_TRUE(testkit::wait_for([&] { return text_of(input).find("natural_scroll = true\n") != std::string::npos; },
                                  std::chrono::seconds(30)))
        << text_of(input) << s->log();
    const std::string written = text_of(input);
    EXPECT_TRUE(written.starts_with("# hand-written\nkeyboard_options = caps:escape\n")) << written;
    EXPECT_NE(written.find("tap_to_click = true\n"), std::string::npos) << written;
    auto after = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return p.w == before->w && p.h == before->h && count_changed(*before, p, field(0), field(1), field(2), field(3)) > 20;
    });
    ASSERT_TRUE(after);
    EXPECT_GT(count_changed(*before, *after, field(0), field(1), field(2), field(3)), 20)
        << "the toggle is drawn on: " << keep(*after, "devices-after.png");
}
