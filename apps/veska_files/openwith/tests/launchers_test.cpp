// Desktop launchers: shown by their entry's own Name and Icon, an installed application's
// icon matched by icon name or desktop id once the application list is in, one load per
// application, read again after the file changes, and the kind's icon when nothing matched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/appdb/appdb.hpp"
#include "apps/veska_files/openwith/openwith.hpp"
#include "apps/veska_files/testing/view_rig.hpp"
#include "apps/veska_files/thumbs/tests/fixtures.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::launchers_test {
namespace {

namespace fs = std::filesystem;

// Each case hands a whole launcher text straight to read_launcher, so no file, home or application
// list is involved. The checks after the table cover launcher_id, which works on a look's key
// instead of on the text.
TEST(Launchers, TheEntrysOwnNameAndIcon) {
    struct Case {
        std::string_view what, text, name, icon;
    };
    // In the third case the entry group is opened twice: Icon comes from its first part and Name
    // from its second, with the action's Name between them passed over. In the fourth, "Stray"
    // stands before the group, the next Name is blank once trimmed, and " Name = Spaced" doesn't
    // count because of the blank before its equals sign, which leaves "Real Name".
    const Case cases[] = {
        {"localised keys before the plain ones don't count",
         "[Desktop Entry]\nName[de]=Bearbeiter\nIcon[de]=de-icon\nName=Editor\nIcon=editor\n", "Editor", "editor"},
        {"only localised names: none", "[Desktop Entry]\nName[fr]=Lecteur\n", "", ""},
        {"an action's group keeps its own Name",
         "[Desktop Entry]\nIcon=app\nActions=new;\n[Desktop Action new]\nName=New Window\n[Desktop Entry]\nName=App\n",
         "App", "app"},
        {"lines before the group, blanks, CR and empty values",
         "Name=Stray\n[Desktop Entry]\r\n  Name=  \r\n Name = Spaced\nName= Real Name \r\nIcon=\nIcon=/x/y.png\n",
         "Real Name", "/x/y.png"},
        {"no entry group at all", "[Other]\nName=No\n", "", ""},
    };
    for (const Case& c : cases) {
        const Launcher_Entry e = read_launcher(c.text);
        EXPECT_EQ(e.name, c.name) << c.what;
        EXPECT_EQ(e.icon, c.icon) << c.what;
    }
    // The key is cut at its last colon, not its first: "/d/a:b.desktop:9" loses ":9" and keeps
    // "a:b", since a file name may hold colons itself.
    EXPECT_EQ(launcher_id("/home/u/Desktop/Org.Viewer.desktop:123"), "org.viewer");
    EXPECT_EQ(launcher_id("/d/a:b.desktop:9"), "a:b");
    EXPECT_EQ(launcher_id("x.desktop"), "x") << "no colon: the whole key";
}

// A private home with two installed applications and six launchers on its desktop, each launcher
// reaching its name and icon by another way. The paths are built from dir.path, so dir must stay
// declared before home and desk.
struct Desk {
    testkit::Temp_Dir dir{"files-launchers"};
    fs::path home = dir.path / "home", desk = home / "Desktop";
    testkit::Env_Guard env;
    Desk() {
        env.set("HOME", home.string());
        env.set("XDG_CONFIG_HOME", (home / ".config").string());
        env.set("XDG_DATA_HOME", (home / ".local/share").string());
        // This folder is never created, so the machine's own applications stay out of the list.
        // The exact icon counts below rest on that.
        env.set("XDG_DATA_DIRS", (dir.path / "none").string());
        const fs::path apps = home / ".local/share/applications", pics = dir.path / "pics";
        // The three colours differ enough that one byte of the first pixel tells which picture was
        // loaded: its red is 10, 200 or 0, its green 20, 0 or 200.
        testing_fixtures::write_png(pics / "own.png", 16, 16, {10, 20, 30});
        testing_fixtures::write_png(pics / "editor.png", 16, 16, {200, 0, 0});
        testing_fixtures::write_png(pics / "viewer.png", 16, 16, {0, 200, 0});
        entry(apps / "fixture-editor.desktop",
              "Name=Fixture Editor\nExec=fixture-editor %F\nIcon=" + (pics / "editor.png").string() + "\n");
        entry(apps / "viewer.desktop",
              "Name=Fixture Viewer\nExec=fixture-viewer %F\nIcon=" + (pics / "viewer.png").string() + "\n");
        // one application by its desktop id in either letter case: one load
        entry(desk / "fixture-editor.desktop", "Name=My Editor\nIcon=fixture-editor\n");
        entry(desk / "Fixture-Editor.desktop", "Name=Second Editor\nIcon=fixture-editor\n");
        entry(desk / "mine.desktop", "Name=Own Picture\nIcon=" + (pics / "own.png").string() + "\n");
        // No application has this icon name, so only the file name, taken as the desktop id
        // "viewer", can lead to Fixture Viewer.
        entry(desk / "viewer.desktop", "Name=Pictures\nIcon=something-else\n");
        // Neither the icon name nor the id "nothing" fits an installed application. The test later
        // swaps in a list whose one application has this icon name.
        entry(desk / "nothing.desktop", "Name=Unmatched\nIcon=no-such-icon\n");
        entry(desk / "Plain Launcher.desktop", "Exec=true\n");
    }
    static void entry(const fs::path& p, const std::string& body) {
        // Called again for the same path, it replaces the whole file, which is how the test edits
        // a launcher.
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "[Desktop Entry]\nType=Application\n" << body;
    }
};

// The answer is nullptr both for a name the window doesn't list and for a launcher whose look
// hasn't been read.
const Launcher_Look* look_of(const State& s, std::string_view name) {
    for (const File_Entry& e : s.win->entries)
        if (e.name == name) return launcher_look_for(s, e);
    return nullptr;
}

// The steps build on each other in one state: looks read without an application list, the list
// arriving, another list swapped in, a file edited, and a late read.
TEST(Launchers, ReadOnTheDesktopAndMatchedOnceTheApplicationsAreIn) {
    Desk d;
    testing::View_Rig v(d.desk.string());
    State& s = v.s;
    // Only a desktop window has its launchers read, so this is set before thumbs_for is asked for
    // them.
    s.win->desktop = true;
    s.win->grid = true;
    testing::settle(s, load(s));

    testing::settle(s, thumbs_for(s));
    ASSERT_NE(look_of(s, "mine.desktop"), nullptr);
    EXPECT_EQ(look_of(s, "mine.desktop")->name, "Own Picture");
    ASSERT_NE(look_of(s, "mine.desktop")->picture, nullptr) << "an icon given as a picture's path needs no application";
    EXPECT_EQ(look_of(s, "mine.desktop")->picture->pixels[0], 10);
    EXPECT_EQ(look_of(s, "Plain Launcher.desktop")->name, "Plain Launcher") << "no Name: the file's";
    // app is a position in the application list, and -1 stands for no match.
    EXPECT_EQ(look_of(s, "viewer.desktop")->app, -1) << "no application list yet";
    EXPECT_TRUE(s.app_icons.empty()) << "no application icon asked for";
    // asked once: the looks are not read again while the files stay the same
    EXPECT_EQ(testing::settle(s, thumbs_for(s)).jobs, 0);

    testing::settle(s, icons_start());
    ASSERT_TRUE(s.apps_ready);
    // each application's icon asked for once (an entry per position)
    EXPECT_EQ(s.app_icons.size(), 2u) << "the editor's icon once for both launchers, and the viewer's";
    // Three launchers are matched, yet only two icons were asked for: both editor files give the
    // id "fixture-editor" once lower-cased, so they share one position and one load.
    const Launcher_Look* editor = look_of(s, "fixture-editor.desktop");
    const Launcher_Look* second = look_of(s, "Fixture-Editor.desktop");
    const Launcher_Look* viewer = look_of(s, "viewer.desktop");
    ASSERT_TRUE(editor && second && viewer);
    EXPECT_GE(editor->app, 0);
    EXPECT_EQ(editor->app, second->app);
    EXPECT_EQ(s.apps->apps[std::size_t(viewer->app)].id, "viewer") << "matched by its desktop id";
    ASSERT_NE(launcher_picture(s, *viewer), nullptr);
    EXPECT_GT(launcher_picture(s, *viewer)->pixels[1], 100) << "the viewer's green";
    EXPECT_EQ(look_of(s, "nothing.desktop")->app, -1);
    EXPECT_EQ(launcher_picture(s, *look_of(s, "nothing.desktop")), nullptr);

    // the view names the launchers by their entries
    v.build();
    EXPECT_TRUE(v.shows("My Editor"));
    EXPECT_TRUE(v.shows("Unmatched"));
    EXPECT_TRUE(v.shows("Plain Launcher"));
    EXPECT_FALSE(v.shows("fixture-editor.desktop"));

    // matched by the icon's name too, when the desktop id names nothing
    appdb::App_List named;
    named.apps.push_back({.name = "Iconic", .icon = "no-such-icon", .icon_path = (d.dir.path / "pics/own.png").string(), .id = "iconic"});
    s.apps = std::make_shared<const appdb::App_List>(std::move(named));
    // Emptied so that the count below shows only what is asked for from here on. Launchers matched
    // earlier still hold their positions from the replaced list and ask for nothing, so the one
    // new entry belongs to nothing.desktop.
    s.app_icons.clear();
    testing::settle(s, launchers_apps_ready(s));
    EXPECT_EQ(look_of(s, "nothing.desktop")->app, 0);
    EXPECT_EQ(s.app_icons.size(), 1u) << "the looks matched before keep their applications";

    // an edited launcher has a new key and is read again
    Desk::entry(d.desk / "nothing.desktop", "Name=Renamed\n");
    // Rewriting the file so soon might leave its write time too close to the old one to tell
    // apart. Five seconds more make sure the key changes; under the same key the old look would
    // stay.
    fs::last_write_time(d.desk / "nothing.desktop", fs::last_write_time(d.desk / "nothing.desktop") + std::chrono::seconds(5));
    testing::settle(s, load(s));
    testing::settle(s, thumbs_for(s));
    ASSERT_NE(look_of(s, "nothing.desktop"), nullptr);
    EXPECT_EQ(look_of(s, "nothing.desktop")->name, "Renamed");

    // a read whose launcher left meanwhile is dropped
    msg::Launcher_Ready late{"/gone.desktop:1", "Gone", "", nullptr};
    // No look was ever stored under this key, so the result must neither start more work nor
    // create a look for a launcher that isn't there.
    EXPECT_EQ(launcher_ready(s, late).core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(s.launcher_looks.contains("/gone.desktop:1"));
}

}  // namespace
}  // namespace veska_files::launchers_test
