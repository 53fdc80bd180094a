// The Recording pane end to end: tanvo-settings in the software compositor, a reader on the
// accessibility bus finding its rows; the pane captured with the format, size and rate
// selects inked, then another frame rate chosen through the compositor's seat, which
// recorder.conf holds at once.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/conf/conf.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"

using namespace e2e;

// Runs the settings program against a private accessibility bus and a compositor session, then
// checks it by three routes. The bus gives the rows by role and name and their places in the
// window. Those places steer both the pixel check on the capture and the click that opens the
// menu. The file on disk, polled at the end, proves the choice was saved.
TEST(Recording_End_To_End, ThePaneShowsItsRowsAndAChosenRateIsWrittenAtOnce) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    std::string error;
    comptest::Comp_Options o;
    // The seeded rate differs from the 60 chosen later, so reading 60 back can only come from a
    // write made during the test.
    o.config_files = {{"recorder.conf", "speech_model = small\nfps = 30\nformat = mkv\n"}};
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    // The program gets the same config folder as XDG_CONFIG_HOME, so both sides use one file.
    const std::string rec_conf = (s->comp->config / "tanvo" / "recorder.conf").string();
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=recording"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string(),
                         "DBUS_SESSION_BUS_ADDRESS=" + bus->session.address, "VESKA_A11Y_DEBUG=1"},
                        error))
        << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;

    std::vector<Seen> all;
    ASSERT_TRUE(wait_named(c, *app, all, "combo box", "Frames a second")) << listing(all) << s->log();
    const Seen* format = named(all, "combo box", "Recording format");
    const Seen* size = named(all, "combo box", "Recording size");
    const Seen* rate = named(all, "combo box", "Frames a second");
    ASSERT_TRUE(format && size && rate) << listing(all);
    // Each row's title beside its select of the same name.
    for (std::string_view title : {"Recording format", "Recording size", "Frames a second"})
        EXPECT_GE(std::ranges::count_if(all, [&](const Seen& o) { return o.name == title; }), 2)
            << title << "\n" << listing(all);
    // Places are taken now because the later wait for the menu item fills the list anew, and the
    // three pointers came from its present contents.
    auto format_box = window_extents(c, format->at), size_box = window_extents(c, size->at),
         rate_box = window_extents(c, rate->at);
    ASSERT_TRUE(format_box && size_box && rate_box);

    ASSERT_TRUE(settle(*s, win->id));
    auto shown = capture_window(*s, win->id);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(write_png(*shown, artifact_dir() / "settings-recording.png"));
    std::printf("capture of the Recording pane: %s\n", (artifact_dir() / "settings-recording.png").c_str());
    // Background sample 16 pixels left of the rate select at mid-height: a box at 300,200 that is
    // 40 high gives pixel 284,220. The clamp keeps x from going negative.
    const Rgba pane_bg = shown->at(std::max(0, (*rate_box)[0] - 16), (*rate_box)[1] + (*rate_box)[3] / 2);
    // More than a twentieth of each box must differ from that one sample: a 200 by 40 box needs at
    // least 401 such pixels.
    for (const auto& box : {*format_box, *size_box, *rate_box})
        EXPECT_GT(count_unlike(*shown, box[0], box[1], box[2], box[3], pane_bg, 30), box[2] * box[3] / 20)
            << keep(*shown, "settings-recording-blank.png") << " at " << box[0] << "," << box[1];

    // The rate select opened through the seat, and "60" chosen in its menu.
    ASSERT_TRUE(click_centre(*s, *win, *rate_box));
    const Seen* sixty = wait_named(c, *app, all, "menu item", "60", std::chrono::seconds(30));
    ASSERT_TRUE(sixty) << listing(all);
    // The menu must have finished drawing before its item is clicked.
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(click_seen(*s, *win, c, *sixty));
    ASSERT_TRUE(testkit::wait_for([&] { return conf::get(rec_conf, "fps") == "60"; }, std::chrono::seconds(30)))
        << "fps = " << conf::get(rec_conf, "fps").value_or("(none)") << "\n"
        << s->log();
    EXPECT_EQ(conf::get(rec_conf, "format"), "mkv");
    EXPECT_EQ(conf::get(rec_conf, "speech_model"), "small") << "the sound recorder's key is kept";
    dbus::disconnect(heard->reader);
}
