// The taskbar's groups: pins and windows into the ordered groups of one bar, and what a
// group is called, shows and pins.
#include "apps/tanvo_shell/taskbar/taskbar.hpp"

#include <gtest/gtest.h>

#include <map>

#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/notifs/notifs.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"

namespace {

using namespace tanvo_shell;

// The default output "A" is the screen most tests ask for, so a window shows there unless a case
// places it elsewhere.
veska::Toplevel_Info win(std::uint64_t id, std::string app, std::string title = "",
                         std::vector<std::string> on = {"A"}) {
    return {.id = id, .title = std::move(title), .app_id = std::move(app), .outputs = std::move(on)};
}

// Files and Mail installed.
State installed() {
    // Index keys are in lower case although the app's own id isn't, and Files is reachable by its
    // full id and by its last part. Mail has no icon on purpose, which lets a test see its id used
    // in place of one.
    State s;
    auto db = std::make_shared<App_Db>();
    auto list = std::make_shared<appdb::App_List>();
    list->apps.push_back(appdb::App{.name = "Files", .icon = "system-file-manager", .id = "org.example.Files"});
    list->apps.push_back(appdb::App{.name = "Mail", .icon = "", .id = "mail"});
    list->index["org.example.files"] = 0;
    list->index["files"] = 0;
    list->index["mail"] = 1;
    db->list = list;
    s.apps = db;
    return s;
}

// Each group as "id[p]:window ids", pinned ones marked p.
std::vector<std::string> shown(const std::vector<Taskbar_Group>& gs) {
    std::vector<std::string> out;
    for (const Taskbar_Group& g : gs) {
        std::string t = g.id + (g.pinned ? "[p]" : "") + ":";
        // Window ids stay in the group's own order, so "term:8,6" also checks that members aren't
        // sorted.
        for (std::size_t i = 0; i < g.windows.size(); ++i) t += (i ? "," : "") + std::to_string(g.windows[i].id);
        out.push_back(t);
    }
    return out;
}

TEST(Taskbar_Groups, PinsAndWindowsInOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> pins;
        std::vector<veska::Toplevel_Info> windows;
        const char* bar;
        const char* screen;
        std::vector<std::string> want;
    };
    // Its app id matches the Files pin, so only the parent can keep it out of the group.
    veska::Toplevel_Info dialog = win(9, "org.example.Files");
    dialog.parent = 1;
    // Pins come first in their own order, then the other groups by their lowest window id: viewer
    // has 3 and term has 6, so viewer leads although window 8 of term is listed first. Inside a
    // group the windows keep the order of the list. With one entry per window, a pinned
    // application still comes before the rest, even when its window has the highest id.
    const Case cases[] = {
        {"nothing", {}, {}, "", "A", {}},
        {"a window joins its pin ignoring case; a dialog never shows",
         {"org.example.Files"},
         {win(1, "ORG.EXAMPLE.FILES"), dialog},
         "",
         "A",
         {"org.example.Files[p]:1"}},
        {"the earlier of two matching groups takes the window",
         {"files", "org.example.Files"},
         {win(3, "org.example.files")},
         "",
         "A",
         {"files[p]:3", "org.example.Files[p]:"}},
        {"an uninstalled pin shows only with a window",
         {"gone", "gone-too"},
         {win(4, "gone-too")},
         "",
         "A",
         {"gone-too[p]:4"}},
        {"windows without app ids group by title, else stand alone",
         {},
         {win(5, "", "Notes"), win(2, "", "Notes"), win(7, "")},
         "",
         "A",
         {"title:Notes:5,2", "window:7:7"}},
        {"unpinned groups by their earliest window, whatever the list's order",
         {"mail"},
         {win(8, "term"), win(3, "viewer"), win(6, "term"), win(2, "mail")},
         "",
         "A",
         {"mail[p]:2", "viewer:3", "term:8,6"}},
        {"a window only on another screen stays off this bar",
         {},
         {win(1, "term", "", {"B"}), win(2, "viewer", "", {"A", "B"})},
         "",
         "A",
         {"viewer:2"}},
        {"all workspaces: every window",
         {},
         {win(1, "term", "", {"B"})},
         "taskbar.all_workspaces = true\n",
         "A",
         {"term:1"}},
        {"no screen name: every window", {}, {win(1, "term", "", {"B"})}, "", "", {"term:1"}},
        {"one entry per window",
         {"mail"},
         {win(1, "term"), win(2, "term"), win(3, "term"), win(4, "mail")},
         "taskbar.group = window\n",
         "A",
         {"mail[p]:4", "term:1", "term:2", "term:3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new state for each case, so that pins don't carry over.
        State s = installed();
        s.pins = c.pins;
        panelconf::Bar bar = shelltest::bar("b", c.bar);
        EXPECT_EQ(shown(taskbar_entries(s, bar, c.screen, c.windows)), c.want);
    }
}

TEST(Taskbar_Groups, KeysStayWithTheGroupAndSplitPerWindow) {
    State s = installed();
    std::vector<veska::Toplevel_Info> ws = {win(1, "term"), win(2, "term"), win(3, "term")};
    // A group's key ignores case, so a pin and a window that spell the id differently share one.
    EXPECT_EQ(taskbar_key("Org.Example.Files"), taskbar_key("org.example.files"));
    EXPECT_NE(taskbar_key("term"), 0u);
    auto each = taskbar_entries(s, shelltest::bar("b", "taskbar.group = window\n"), "A", ws);
    ASSERT_EQ(each.size(), 3u);
    EXPECT_EQ(each[0].key, taskbar_key("term"));
    // The first entry keeps the group's plain key, and a later one mixes in its window id. The
    // multiplier is odd, so different ids give different products modulo 2^64 and the entries
    // can't share a key.
    EXPECT_EQ(each[1].key, taskbar_key("term") ^ (2 * 0x9e3779b97f4a7c15ull));
    EXPECT_NE(each[1].key, each[2].key);
    auto one = taskbar_entries(s, shelltest::bar("b", ""), "A", ws);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].first, 1u);
    EXPECT_FALSE(one[0].active);
    // One activated window is enough to make the whole group active, even when it is the last of
    // three.
    ws[2].activated = true;
    EXPECT_TRUE(taskbar_entries(s, shelltest::bar("b", ""), "A", ws)[0].active);
}

// Each window joins the first group whose id is its key or names its application
// (appdb::ids_match), tried in turn: the rule the groups are found by, on ids that differ
// in case, dots and last parts, several matching one window.
TEST(Taskbar_Groups, WindowsJoinTheFirstMatchingGroupAsTriedInTurn) {
    // The empty id must stay last: pins are drawn from all but the last entry, while windows may
    // draw it too and are then grouped by title or by their own id.
    const std::vector<std::string> ids = {"viewer", "Viewer", "org.a.viewer", "org.b.Viewer", "a.viewer.x",        "x",
                                          "org.a",  "org.a.", ".viewer",      "files",        "org.example.Files", ""};
    // A fixed seed, so a round that fails comes back when the same build runs again. The unsigned
    // arithmetic wraps by definition.
    std::uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 300; ++round) {
        State s = installed();
        // Up to three pins, and the same id may be drawn twice. The count is drawn once, when the
        // loop starts.
        for (std::uint32_t n = next() % 4; n > 0; --n) s.pins.push_back(ids[next() % (ids.size() - 1)]);
        std::vector<veska::Toplevel_Info> ws;
        for (std::uint64_t id = 1, n = 1 + next() % 8; id <= n; ++id)
            ws.push_back(win(id, ids[next() % ids.size()], next() % 2 ? "Notes" : ""));
        // The rule, group by group.
        std::vector<std::pair<std::string, std::vector<std::uint64_t>>> want;
        // Pins go in before any window is placed, so a pin wins over a group that a window opened.
        for (const std::string& p : s.pins) want.push_back({p, {}});
        for (const veska::Toplevel_Info& w : ws) {
            const std::string key = window_key(w);
            // Takes the first match from the front. A window without an app id can match by its
            // key alone, so `ids_match` is never asked about an empty one.
            auto g = std::ranges::find_if(want, [&](const auto& g) {
                return g.first == key || (!w.app_id.empty() && appdb::ids_match(g.first, w.app_id));
            });
            // Inserting may move the vector's storage, so `g` is taken anew from `insert`. The new
            // group is named by the window's key, and later windows can join it.
            if (g == want.end()) g = want.insert(want.end(), {key, {}});
            g->second.push_back(w.id);
        }
        // Collected by id, so this compares who is in a group, not where the groups stand.
        std::map<std::string, std::vector<std::uint64_t>> got;
        for (const Taskbar_Group& g : taskbar_entries(s, shelltest::bar("b", ""), "A", ws))
            for (const auto& w : g.windows) got[g.id].push_back(w.id);
        for (const auto& [id, members] : want) {
            // A pin drawn twice has all its windows in the first copy. Comparing the empty second
            // copy with `got`, which holds both under one id, would fail.
            if (members.empty()) continue;
            SCOPED_TRACE("round " + std::to_string(round) + ", group " + id);
            EXPECT_EQ(got[id], members);
        }
    }
}

TEST(Taskbar_Groups, NamesIconsPinIdsAndBadges) {
    State s = installed();
    auto group = [&](std::string id, std::vector<veska::Toplevel_Info> ws = {}) {
        // Members in braces are initialised from left to right, so the key is computed before `id`
        // is moved away.
        return Taskbar_Group{.key = taskbar_key(id), .id = std::move(id), .windows = std::move(ws)};
    };
    struct Case {
        Taskbar_Group g;
        const char *label, *name, *icon, *pin;
    };
    // A single window gives the label its title, while two windows fall back to the application's
    // name. Mail without an icon uses its id, as does an application that isn't installed. Groups
    // made from a title or a lone window have no application, so their icon and pin id are empty.
    // The pin id of "files" is the full id of the installed application.
    const Case cases[] = {
        {group("files", {win(1, "files", "Home")}), "Home", "Files", "system-file-manager", "org.example.Files"},
        {group("files", {win(1, "files", "Home"), win(2, "files", "Work")}), "Files", "Files", "system-file-manager",
         "org.example.Files"},
        {group("mail"), "Mail", "Mail", "mail", "mail"},
        {group("title:Notes", {win(5, "", "Notes")}), "Notes", "Notes", "", ""},
        {group("window:7", {win(7, "")}), "Window", "Window", "", ""},
        {group("unknown-app", {win(3, "unknown-app")}), "Window", "Window", "unknown-app", "unknown-app"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g.id);
        Taskbar_Names n = taskbar_names(s, c.g);
        EXPECT_EQ(n.label, c.label);
        EXPECT_EQ(n.name, c.name);
        EXPECT_EQ(taskbar_icon(s, c.g), c.icon);
        EXPECT_EQ(taskbar_pin_id(s, c.g), c.pin);
    }
    // Asked before any snapshot is set: without services there is no badge.
    EXPECT_FALSE(taskbar_badge(s, group("files")));
    auto snap = std::make_shared<Services_Snapshot>();
    // The entry that matches no group stands first, so taking simply the first badge would fail.
    snap->badges = {App_Badge{.id = "other", .count = 1}, App_Badge{.id = "ORG.example.FILES", .count = 4},
                    App_Badge{.id = "Tool", .count = 2}};
    s.services = snap;
    // By the app's desktop id in any case; an id of no app with its ".desktop" ending dropped.
    auto b = taskbar_badge(s, group("files"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->count, 4);
    auto t = taskbar_badge(s, group("tool.desktop"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->count, 2);
    EXPECT_FALSE(taskbar_badge(s, group("mail")));
}

TEST(Taskbar_Groups, ApplicationsAreFoundByTheirIdThenByItsLastPart) {
    State s = installed();
    // "com.other.files" is not in the index and is found by its last part, "files". "org.example."
    // ends in a dot, so its last part is empty and finds nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"Org.Example.Files", "Files"}, {"com.other.files", "Files"},
        {"files.desktop", "Files"},     {"MAIL", "Mail"},
        {"org.example.", ""},           {"", ""},
        {"nothing.here", ""},
    };
    for (auto [id, name] : cases) {
        SCOPED_TRACE(id);
        const appdb::App* app = apps_lookup(s, id);
        // A null result reads as an empty name, which is how the table marks ids that find
        // nothing.
        EXPECT_EQ(app ? app->name : "", name);
    }
    // A state without an application list gives null, not a crash.
    EXPECT_FALSE(apps_lookup(State{}, "files"));
}

}  // namespace
