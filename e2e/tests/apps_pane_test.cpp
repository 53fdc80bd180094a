// The Apps pane end to end: tanvo-settings in the software compositor with two picture
// viewers installed in a private data folder; its Opens-with rows found through the
// accessibility bus and captured, the Images choice opened and the other viewer picked
// through the compositor's seat, and the real gio's associations then read back with
// xdg-mime.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"

namespace apps_pane_test {

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// What xdg-mime says opens `type` for the user whose folders are given.
std::string xdg_default(const std::vector<std::string>& vars, const std::string& type) {
    // Builds a shell line such as env 'HOME=/tmp/x' xdg-mime query default image/png. The single
    // quotes keep spaces in a folder's path together; a value with a single quote in it would end
    // the quoting early.
    std::string line;
    for (const std::string& v : vars) line += "'" + v + "' ";
    line = "env " + line + "xdg-mime query default " + type + " 2>/dev/null";
    std::string out;
    // A failed popen, a failed query and a type without a default all give an empty string,
    // because the error output is dropped and the exit status is not looked at.
    if (FILE* f = ::popen(line.c_str(), "r")) {
        char buf[256];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
        ::pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

// Two viewers claim the same five types, and Photos starts as the default. One choice in the
// Images row must move all five types to Pixview, as read back by a separate program.
TEST(Apps_End_To_End, ThePaneShowsWhatOpensPicturesAndAnotherViewerChosenThroughTheSeatIsWhatXdgMimeNames) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir home{"apps-e2e-home"};
    const fs::path apps = home.path / ".local/share/applications";
    const std::string types = "image/png;image/jpeg;image/gif;image/webp;image/bmp";
    // The file names become the desktop ids that xdg-mime prints, for example
    // org.example.Pixview.desktop. Exec names a program that exists, since gio does not load an
    // entry whose program it cannot find.
    for (const char* name : {"Photos", "Pixview"})
        write_file(apps / ("org.example." + std::string(name) + ".desktop"),
                   "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
                       "\nExec=/bin/cat %f\nMimeType=" + types + ";\n");
    // The index the distribution's update-desktop-database keeps, which gio reads.
    std::string cache = "[MIME Cache]\n";
    // Photos comes first for each type, and with no association chosen by the user that order
    // makes it the default.
    for (const char* t : {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"})
        cache += std::string(t) + "=org.example.Photos.desktop;org.example.Pixview.desktop;\n";
    write_file(apps / "mimeinfo.cache", cache);
    // An empty folder serves as the system data folder, so viewers installed on the machine do not
    // appear among the choices.
    fs::create_directories(home.path / "system");
    const std::string config = (home.path / ".config").string();
    fs::create_directories(home.path / ".config/tanvo");
    // The program and xdg_default are given these same folders; with different ones the query
    // would not see the association the program writes.
    const std::vector<std::string> folders = {
        "HOME=" + home.path.string(), "XDG_DATA_HOME=" + (home.path / ".local/share").string(),
        "XDG_DATA_DIRS=" + (home.path / "system").string(), "XDG_CONFIG_HOME=" + config};
    // Establishes the starting point: if Pixview were already the default, the final check would
    // pass without any click.
    ASSERT_EQ(xdg_default(folders, "image/png"), "org.example.Photos.desktop");

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    std::vector<std::string> app_env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                        "DBUS_SESSION_BUS_ADDRESS=" + bus->session.address, "VESKA_A11Y_DEBUG=1"};
    app_env.insert(app_env.end(), folders.begin(), folders.end());
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=apps"}, app_env, error)) << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;

    // The listing has come: the Images row offers both viewers, the default chosen.
    std::vector<Seen> all;
    ASSERT_TRUE(wait_tree(c, *app, all,
                          [](const std::vector<Seen>& now) {
                              return named(now, "combo box", "Images") && named(now, "", "Photos and pictures.");
                          }))
        << listing(all) << s->log();
    for (const char* t : {"Opens with", "Web pages", "Terminal", "When you log in", "What starts"})
        EXPECT_TRUE(named(all, "", t)) << t << "\n" << listing(all);
    // The box is relative to the window, so it serves both for reading pixels in the capture and
    // for the click.
    auto images = window_extents(c, named(all, "combo box", "Images")->at);
    ASSERT_TRUE(images);
    const auto [ix, iy, iw, ih] = *images;
    // An object can be in the accessibility tree while scrolled out of view, and a click at its
    // place would then miss it.
    ASSERT_TRUE(iy > 0 && iy + ih < win->h) << "the Images choice is on screen at " << iy;

    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(write_png(*before, artifact_dir() / "settings-apps.png"));
    std::printf("capture of the Apps pane: %s\n", (artifact_dir() / "settings-apps.png").c_str());
    // The background colour is sampled 16 pixels left of the box at half its height, held at 0 so
    // that it stays inside the picture.
    const Rgba pane_bg = before->at(std::max(0, ix - 16), iy + ih / 2);
    // At least a twentieth of the box must differ from the background: for a box of 200 by 32,
    // more than 320 of 6400 pixels.
    EXPECT_GT(count_unlike(*before, ix, iy, iw, ih, pane_bg, 30), iw * ih / 20)
        << "the choice is drawn " << keep(*before, "settings-apps-blank.png");

    ASSERT_TRUE(click_centre(*s, *win, *images));
    // The menu item is looked for only after the click that opens the menu. The pointer refers
    // into all, so it is used before the tree is read again.
    const Seen* other = wait_named(c, *app, all, "menu item", "Pixview", std::chrono::seconds(30));
    ASSERT_TRUE(other) << listing(all);
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(click_seen(*s, *win, c, *other));

    // Each type is polled on its own, because the associations may not all be written by the time
    // the first one is. A change to image/png alone would fail the other four.
    for (const char* t : {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"})
        EXPECT_TRUE(testkit::wait_for([&] { return xdg_default(folders, t) == "org.example.Pixview.desktop"; },
                                      std::chrono::seconds(30)))
            << t << ": " << xdg_default(folders, t) << "\n"
            << s->log();
    dbus::disconnect(heard->reader);
}

}  // namespace apps_pane_test
