// Items from the pins, the installed applications and the compositor's window list.
#include <gtest/gtest.h>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_dock/shelf/shelf.hpp"
#include "apps/morrin_dock/shelf/tests/fixture.hpp"

using namespace morrin_dock;
using morrin_dock::testing::Shelf_Fixture;

namespace {

std::vector<std::string> ids(const Dock& d) {
    std::vector<std::string> out;
    for (const Dock_Item& it : d.items) out.push_back(it.id);
    return out;
}

// A window on DP-1, workspace 1. `more` is spliced in as it is, so it must begin with a comma, and
// the texts must need no JSON escaping.
std::string win(int id, const std::string& app_id, const std::string& title, const std::string& more = "") {
    return "{\"id\":" + std::to_string(id) + ",\"app_id\":\"" + app_id + "\",\"title\":\"" + title +
           "\",\"output\":\"DP-1\",\"ws\":1" + more + "}";
}

}  // namespace

TEST(DockItems, WindowsAreReadWithTheirFieldsAndOddValuesAsZero) {
    auto w = parse_windows(
        R"([{"id":7.9,"app_id":"a","title":"t","focused":true,"minimized":1,"output":"DP-1","ws":2,)"
        R"("rect":{"x":10,"y":-20.5,"width":300,"height":"tall"}}, 5, {"id":"x"}])");
    // The bare 5 is dropped because it is no object, while the object with an unusable id is kept
    // with the id 0.
    ASSERT_EQ(w.size(), 2u);
    // Fractions are cut towards zero: 7.9 gives 7 here and -20.5 gives -20 below.
    EXPECT_EQ(w[0].id, 7);
    EXPECT_TRUE(w[0].focused);
    // The list has the number 1 for "minimized", and only a JSON true counts as set.
    EXPECT_FALSE(w[0].minimized);
    EXPECT_EQ(w[0].ws, 2);
    EXPECT_EQ(w[0].y, -20);
    EXPECT_EQ(w[0].height, 0);
    EXPECT_EQ(w[1].id, 0);
    EXPECT_TRUE(parse_windows("{\"id\":1}").empty());
    // The first window is complete, but the array never ends, so the whole reply is refused and no
    // part of it is used.
    EXPECT_TRUE(parse_windows("[{\"id\":1},").empty());
}

TEST(DockItems, ARunningWindowGoesByItsEntrysNameElseItsTitleAsOnThePanel) {
    Shelf_Fixture f;
    f.app("tanvo-notes", "Notes");
    f.windows_json = "[" + win(1, "tanvo-calculator", "Calculator") + "," + win(2, "tanvo-notes", "a note") + "," +
                     win(3, "tanvo-clock", "") + "]";
    rebuild_items(f.d);
    ASSERT_EQ(f.d.items.size(), 3u);
    std::vector<std::string> names;
    for (const Dock_Item& it : f.d.items) names.push_back(it.name);
    // One window for each step of the choice: the calculator has no entry and goes by its title,
    // the notes window goes by its entry although it has a title, and the clock has neither and
    // falls back to its app id.
    EXPECT_EQ(names, (std::vector<std::string>{"Calculator", "Notes", "tanvo-clock"}))
        << "no entry: the title, not the id's \"T\"";
    EXPECT_EQ(appdb::name_initial(f.d.items[0].name), "C");
}

TEST(DockItems, PinsWindowsAndButtonsInDisplayOrder) {
    Shelf_Fixture f;
    f.app("org.example.Editor", "Editor");
    f.app("files", "Files");
    f.app("mail", "Mail");
    f.launcher_picture();
    f.d.cfg.overview_btn = true;
    f.d.cfg.pins = {"files", "org.example.Editor", "gone-app"};
    f.d.my_output = "DP-1";
    f.windows_json = "[" + win(1, "mail", "Inbox") + "," + win(2, "org.example.Editor", "a.txt", ",\"focused\":true") +
                     "," + win(3, "Editor", "") + "," + win(4, "", "Notes") + "," + win(5, "", "Notes") + "," +
                     win(6, "", "") + "," + win(7, "", "") + "," + win(8, "mail", "hidden", ",\"skip\":true") + "," +
                     R"({"id":9,"app_id":"files","output":"HDMI-A-1"})" + "]";
    rebuild_items(f.d);
    // "gone-app" has no entry and no window and is left out. Behind the pins come the running
    // items in the order of their first windows. Without an app id, windows are grouped by title,
    // so 4 and 5 share "Notes", whereas 6 and 7 have no title either and get an item each.
    EXPECT_EQ(ids(f.d), (std::vector<std::string>{"__launcher", "__overview", "files", "org.example.Editor", "mail",
                                                  "Notes", "", ""}));
    const Dock_Item& editor = f.d.items[3];
    EXPECT_TRUE(editor.pinned && editor.running && editor.focused && editor.has_app);
    // Window 3 calls itself "Editor", which matches the last part of the pin's id, so it joins
    // window 2 instead of making an item of its own.
    EXPECT_EQ(editor.windows, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(editor.titles, (std::vector<std::string>{"a.txt", "Editor"}));  // an empty title shows the name
    EXPECT_EQ(editor.focused_window, 2);
    EXPECT_FALSE(f.d.items[2].running);  // its window is on another output
    EXPECT_EQ(f.d.items[2].focused_window, -1);
    EXPECT_EQ(f.d.items[5].windows.size(), 2u);
    EXPECT_EQ(f.d.items[4].windows, (std::vector<std::int64_t>{1}));  // the skipped window is not listed
    EXPECT_EQ(f.d.items[0].name, "Tanvo");
    EXPECT_EQ(f.d.items[1].name, "Overview");

    // With this set, windows on other outputs count too, so window 9 on HDMI-A-1 now makes "files"
    // run.
    f.d.cfg.all_workspaces = true;
    rebuild_items(f.d);
    EXPECT_TRUE(f.d.items[2].running);
}

TEST(DockItems, APinThatIsNotInstalledShowsOnlyWhileItsWindowExists) {
    Shelf_Fixture f;
    f.d.cfg.pins = {"org.other.Tool"};
    f.windows_json = "[" + win(4, "Tool", "x", ",\"skip\":true") + "]";
    rebuild_items(f.d);
    // The window's "Tool" is matched to the last part of the pin's id, and the item keeps the id
    // of the pin.
    ASSERT_EQ(ids(f.d), (std::vector<std::string>{"org.other.Tool"}));
    EXPECT_FALSE(f.d.items[0].has_app);
    EXPECT_FALSE(f.d.items[0].running);  // the skipped window shows the pin but does not run it
    f.windows_json = "[]";
    rebuild_items(f.d);
    EXPECT_TRUE(f.d.items.empty());
    // The pin is hidden, not removed: it stays in the settings and can show again with its next
    // window.
    EXPECT_EQ(f.d.cfg.pins.size(), 1u);
}

TEST(DockItems, TheLauncherPictureFollowsTheIconSize) {
    Shelf_Fixture f;
    struct Case {
        int size;
        // Sizes on both sides of each switch: up to 38 the 36-pixel picture, from 39 to 52 the
        // 44-pixel one, from 53 the 64-pixel one. The path is chosen by size alone, as none of
        // these files exists at this point.
        const char* file;
    } cases[] = {{38, "branding-brisle-36.png"}, {39, "branding-brisle-44.png"}, {52, "branding-brisle-44.png"},
                 {53, "branding-brisle-64.png"}};
    for (const Case& c : cases) {
        f.d.cfg.icon_px = c.size;
        EXPECT_EQ(branding_picture(f.d, false), f.d.launcher_dir + "/" + c.file);
    }
    f.d.cfg.pins.clear();
    f.d.cfg.icon_px = 60;
    f.launcher_picture();  // only the 44-pixel picture exists
    rebuild_items(f.d);
    // Size 60 asks for the 64-pixel picture. As it is absent the button is left out, and the
    // 44-pixel one is not used in its place.
    EXPECT_TRUE(f.d.items.empty());
    f.d.cfg.icon_px = 48;
    rebuild_items(f.d);
    EXPECT_EQ(ids(f.d), (std::vector<std::string>{"__launcher"}));
}

TEST(DockItems, VisibleWorkspacesAndOriginOfTheDocksOutput) {
    Shelf_Fixture f;
    f.d.my_output = "DP-2";
    f.workspaces_json = R"([{"num":1,"visible":true,"output":"DP-1"},{"num":4,"visible":true,"output":"DP-2"},)"
                        R"({"num":5,"visible":false,"output":"DP-2"}])";
    f.outputs_json = R"([{"name":"DP-1","active":true,"rect":{"x":0,"y":0}},)"
                     R"({"name":"DP-2","active":true,"rect":{"x":1920,"y":0}}])";
    refresh_ws_cache(f.d);
    // Workspace 1 is visible but on the other output, and 5 is on this output but not visible,
    // which leaves 4.
    EXPECT_EQ(f.d.vis_cache, (std::vector<std::int64_t>{4}));
    EXPECT_EQ(f.d.origin_x, 1920);
    f.outputs_json = std::string(20000, ' ') + "[]";  // cut at the buffer: ignored
    refresh_ws_cache(f.d);
    // The 20000 spaces go past small_reply_cap, 16384, so the closing "[]" is lost. An unusable
    // reply puts the origin back to 0 and does not keep the 1920 from before.
    EXPECT_EQ(f.d.origin_x, 0);
}

TEST(DockItems, OverlapCountsVisibleUnminimisedWindowsOverTheBand) {
    Shelf_Fixture f;
    f.app("files", "Files");
    f.d.cfg.pins = {"files"};
    f.d.my_output = "DP-2";
    f.d.origin_x = 1920;
    f.d.vis_cache = {3};
    rebuild_items(f.d);
    // The band on Bottom: x 921..999 (L = 78), y 994..1080.
    auto over = [&](const std::string& more, int ws = 3, const char* output = "DP-2") {
        // Unlike in win(), `more` comes without a leading comma. The calls are forced because the
        // clock stands still between them and the 700 ms limit would hold them back.
        std::string w = "[{\"id\":1,\"app_id\":\"x\",\"output\":\"" + std::string(output) +
                        "\",\"ws\":" + std::to_string(ws) + "," + more + "}]";
        auto list = parse_windows(w);
        refresh_overlap(f.d, true, &list);
        return f.d.overlap;
    };
    // Window places are in the layout, the band's in the output: 2800 - 1920 = 880, so the window
    // spans x 880 to 980 and meets the band. Its lower end at 995 is one pixel inside; in the next
    // case it ends at 994 and merely touches, which does not count.
    EXPECT_TRUE(over(R"("rect":{"x":2800,"y":900,"width":100,"height":95})"));
    EXPECT_FALSE(over(R"("rect":{"x":2800,"y":900,"width":100,"height":94})"));
    // The same limit along the edge: a width of 921 ends where the band begins, 922 reaches one
    // pixel into it.
    EXPECT_FALSE(over(R"("rect":{"x":1920,"y":0,"width":921,"height":1080})"));
    EXPECT_TRUE(over(R"("rect":{"x":1920,"y":0,"width":922,"height":1080})"));
    EXPECT_FALSE(over(R"("minimized":true,"rect":{"x":2800,"y":900,"width":100,"height":500})"));
    // A fullscreen window counts without any rectangle, but it must still be on a workspace in
    // vis_cache and on the dock's output, as the next two cases show.
    EXPECT_TRUE(over(R"("fullscreen":true)"));
    EXPECT_FALSE(over(R"("fullscreen":true)", 4));
    EXPECT_FALSE(over(R"("fullscreen":true)", 3, "DP-1"));
    // Not forced: at most once in 700 ms.
    f.d.overlap = true;
    auto none = parse_windows("[]");
    morrin_dock::testing::g_fake_now += 100;
    refresh_overlap(f.d, false, &none);
    // 100 ms after the last forced check the list is not looked at, so the value set by hand
    // stays. After 700 more it is, and the empty list clears it.
    EXPECT_TRUE(f.d.overlap);
    morrin_dock::testing::g_fake_now += 700;
    // Cleared first, so that the check below shows the changed overlap itself asking for a redraw.
    f.d.dirty = false;
    refresh_overlap(f.d, false, &none);
    EXPECT_FALSE(f.d.overlap);
    EXPECT_TRUE(f.d.dirty);
    f.d.cfg.vis = Visibility::Always;
    refresh_overlap(f.d, true, nullptr);
    EXPECT_FALSE(f.d.overlap);
}
