// The Snapshots pane end to end: tanvo-settings in the software compositor on a machine that
// looks like a btrfs root with snapper (stat and snapper are shims printing captured
// outputs). A reader on the accessibility bus finds the rows and the button; the capture
// shows the three snapshots, and the click through the compositor's seat reaches a pkexec
// that writes down what it is asked to run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr const char* list_json = R"({"root": [
  {"number": 0, "type": "single", "date": "", "description": "current"},
  {"number": 4, "type": "pre", "date": "2024-03-01 10:00:00", "description": "apt"},
  {"number": 5, "type": "post", "date": "2024-03-01 10:02:11", "description": "Manual snapshot"},
  {"number": 9, "type": "single", "date": "2024-03-04 09:30:00", "description": "Taken by you"}
]})";

}  // namespace

TEST(Snapshots_End_To_End, ThreeSnapshotsShownAndTakingOneAsksPkexec) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir place{"snapshots-e2e"};
    const fs::path bin = place.path / "bin", asked = place.path / "pkexec.log";
    fs::create_directories(bin);
    std::ofstream(place.path / "list.json") << list_json;
    write_script(bin / "stat", "if [ \"$*\" = '-f -c %T /' ]; then echo btrfs; else exec /usr/bin/stat \"$@\"; fi\n");
    write_script(bin / "snapper", "case \"$*\" in\n"
                            "  '--jsonout -c root list') cat '" + (place.path / "list.json").string() + "';;\n"
                            "  '-c root get-config') printf 'NUMBER_LIMIT | 10\\n';;\n"
                            "  *) exit 1;;\n"
                            "esac\n");
    write_script(bin / "pkexec", "printf '%s\\n' \"$*\" >> '" + asked.string() + "'\n");

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=snapshots"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "DBUS_SESSION_BUS_ADDRESS=" + bus->session.address,
                         "PATH=" + bin.string() + ":" + env("PATH"), "VESKA_A11Y_DEBUG=1"},
                        error))
        << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;

    const char* titles[] = {"#9 · 2024-03-04 09:30:00 · Taken by you", "#5 · 2024-03-01 10:02:11 · after an update",
                            "#4 · 2024-03-01 10:00:00 · apt"};
    std::vector<Seen> all;
    ASSERT_TRUE(wait_tree(c, *app, all,
                          [&](const std::vector<Seen>& now) {
                              return named(now, "", "3 snapshots. The newest is the one at the top.") &&
                                     named(now, "", titles[2]);
                          }))
        << listing(all) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto shot = capture_window(*s, win->id);
    ASSERT_TRUE(shot);
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "settings-snapshots.png"));
    std::printf("capture of the Snapshots pane: %s\n", (artifact_dir() / "settings-snapshots.png").c_str());

    // Each snapshot's row is drawn: its title's letters stand out from the card under them.
    int rows_drawn = 0;
    std::vector<int> tops;
    for (const char* title : titles) {
        const Seen* row = named(all, "", title);
        ASSERT_NE(row, nullptr) << title << "\n" << listing(all);
        auto box = window_extents(c, row->at);
        ASSERT_TRUE(box) << title;
        auto [x, y, w, h] = *box;
        ASSERT_GT(w, 0);
        ASSERT_TRUE(x >= 0 && y >= 2 && x + w <= shot->w && y + h <= shot->h) << title;
        const Rgba card = shot->at(x, y - 2);  // the row's own fill, just above its title
        if (count_unlike(*shot, x, y, w, h, card) > 40) ++rows_drawn;
        tops.push_back(y);
    }
    EXPECT_EQ(rows_drawn, 3) << keep(*shot, "settings-snapshots-failed.png");
    EXPECT_TRUE(tops[0] < tops[1] && tops[1] < tops[2]) << "newest first, one row under the other";

    const Seen* take = named(all, "push button", "Take one now");
    ASSERT_NE(take, nullptr) << listing(all);
    ASSERT_TRUE(click_seen(*s, *win, c, *take));
    ASSERT_TRUE(testkit::wait_for([&] { return !file_text(asked).empty(); }, std::chrono::seconds(30)))
        << s->log() << keep(*capture_window(*s, win->id), "settings-snapshots-failed.png");
    EXPECT_EQ(file_text(asked), "snapper -c root create --description Taken by you --cleanup-algorithm number\n");
    dbus::disconnect(heard->reader);
}
