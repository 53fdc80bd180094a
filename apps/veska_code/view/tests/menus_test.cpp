// The menu bar's entries by the window's state, their shortcuts against the keys the
// window binds, and the shortcut sheet against the same keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "apps/veska_code/view/tests/code_rig.hpp"
#include "veska/widgets/editor_actions.hpp"

namespace veska_code {
namespace {

// Looks through the top level only, not the rows of submenus, and returns the first match. The
// pointer goes into `rows`, so the caller must keep that vector alive while using it.
const Menu_Row* find(const std::vector<Menu_Row>& rows, std::string_view label) {
    for (const Menu_Row& r : rows)
        if (r.label == label) return &r;
    return nullptr;
}

// "label" for an entry shown and enabled, "-label" shown and disabled, "" none.
std::string state_of(const State& s, Win& w, std::size_t menu, std::string_view label) {
    // Kept in a local because find returns a pointer into it.
    const std::vector<Menu_Row> rows = menu_rows(s, w, menu);
    const Menu_Row* r = find(rows, label);
    if (!r) return "";
    std::string out = (r->disabled ? "-" : "") + std::string(label);
    // `checked` is optional: without a value the entry has no box at all, which differs from an
    // unticked one. A disabled, unticked entry would read "-Files [ ]".
    if (r->checked) out += *r->checked ? " [x]" : " [ ]";
    return out;
}

// The rig's loaded without a rig: it sets no text and leaves the choice of the active document to
// the caller.
Doc& loaded(State& s, Win& w, std::string_view path) {
    Doc& d = doc_add(s, w, path, false);
    d.loading = false;
    return d;
}

// Each case builds a window's state and lists what chosen entries must look like. The cases tell
// two things apart: an entry that is disabled because it can't act now, and one that is left out
// because it has no meaning here, as Rename without a project.
TEST(Code_Editor_Menus, EntriesFollowTheWindowsState) {
    struct Case {
        std::string_view name;
        std::function<void(State&, Win&)> make;
        std::vector<std::tuple<std::size_t, std::string_view, std::string_view>> want;  // menu, label, state
    };
    // Positions of the menus, used both for menu_rows and for MENU_TITLES; a change to the menus'
    // order must be followed here.
    constexpr std::size_t File = 0, Edit = 1, View = 2, Go = 3;
    const std::vector<Case> cases = {
        {"a project without a document",
         [](State&, Win& w) { w.folder = "/p"; },
         {{File, "Save", "-Save"},
          {File, "Save All", "-Save All"},
          {File, "Rename\u2026", "-Rename\u2026"},
          {File, "Close Tab", "-Close Tab"},
          {File, "Close Folder", "Close Folder"},
          {File, "Reopen Closed Tab", "-Reopen Closed Tab"},
          {File, "Open Recent", ""},
          {Edit, "Find", "-Find"},
          {Edit, "Undo", "-Undo"},
          {Edit, "Format Document", "-Format Document"},
          {Edit, "Format on Save", "Format on Save [ ]"},
          {Edit, "Replace in Project", "Replace in Project"},
          {Edit, "Undo Replace All", ""},
          {View, "Commands\u2026", "Commands\u2026"},
          {View, "Files", "Files [x]"},
          {View, "Search", "Search [ ]"},
          {View, "Hide Sidebar", "Hide Sidebar"},
          {Go, "Go to Definition", "-Go to Definition"},
          {Go, "Back", "-Back"},
          {Go, "Next Tab", "-Next Tab"}}},
        {"an untitled JavaScript document without a project",
         [](State& s, Win& w) {
             // An empty path makes the document untitled: it can be saved, but there is nothing on
             // disk to reload.
             Doc& d = loaded(s, w, "");
             d.lang = Lang::JS;
             // Just two actions are on offer, so Undo and Paste must be enabled while Redo and Cut
             // are disabled.
             d.actions = veska::action_bit(veska::Editor_Action::Paste) | veska::action_bit(veska::Editor_Action::Undo);
         },
         {{File, "Save", "Save"},
          {File, "Reload from Disk", "-Reload from Disk"},
          {File, "Rename\u2026", ""},
          {File, "Close Folder", ""},
          {Edit, "Undo", "Undo"},
          {Edit, "Redo", "-Redo"},
          {Edit, "Paste", "Paste"},
          {Edit, "Cut", "-Cut"},
          {Edit, "Find", "Find"},
          {Edit, "Format Document", "Format Document"},
          {Edit, "Format on Save", ""},
          {Edit, "Replace in Project", ""},
          {View, "Commands\u2026", "Commands\u2026"},
          {View, "Files", ""},
          {Go, "Go to Definition", "Go to Definition"},
          {Go, "Next Problem", "-Next Problem"}}},
        {"a document still loading",
         [](State& s, Win& w) {
             w.folder = "/p";
             Doc& d = doc_add(s, w, "/p/a.c", false);
             d.loading = true;
             // Action bits are set on purpose: Undo, Cut and the others must stay disabled while
             // the document loads, whatever its actions say. Save and Rename are still expected
             // enabled.
             d.actions = 0xff;
         },
         {{File, "Save", "Save"},
          {File, "Reload from Disk", "Reload from Disk"},
          {File, "Rename\u2026", "Rename\u2026"},
          {Edit, "Find", "-Find"},
          {Edit, "Replace", "-Replace"},
          {Edit, "Go to Line\u2026", "-Go to Line\u2026"},
          {Edit, "Undo", "-Undo"},
          {Edit, "Redo", "-Redo"},
          {Edit, "Cut", "-Cut"},
          {Edit, "Copy", "-Copy"},
          {Edit, "Paste", "-Paste"},
          {Edit, "Select All", "-Select All"}}},
        {"an Odin document, language help not ready",
         [](State& s, Win& w) {
             w.folder = "/p";
             // Turns Hide Sidebar into Show Sidebar, and takes the tick from Files although it is
             // the pane chosen.
             w.side_hidden = true;
             Doc& d = loaded(s, w, "/p/a.odin");
             d.lang = Lang::Odin;
             w.ols.state = Ols_State::Starting;
             // The server already holds the document, so only the Starting state is left to
             // disable Format Document and Go to Definition. The next case has the same entry with
             // Ready and expects both enabled.
             w.ols.docs[d.id] = {};
             // A second tab, so that Next Tab has somewhere to go.
             loaded(s, w, "/p/b.odin");
             w.active = 0;
             w.closed_tabs = {"/p/c.odin"};
             w.nav_points = {{"/p/a.odin", {}}, {"/p/b.odin", {}}};
             // One past the last of the two places: Back has places behind it, Forward has none
             // ahead. The next case sets 0 and gets the opposite.
             w.nav_index = 2;
             // A single problem is enough to enable both Next Problem and Previous Problem.
             w.ols.diags["/p/a.odin"] = {codecore::Lsp_Diag{}};
         },
         {{Edit, "Format Document", "-Format Document"},
          {Go, "Go to Definition", "-Go to Definition"},
          {Go, "Back", "Back"},
          {Go, "Forward", "-Forward"},
          {Go, "Next Problem", "Next Problem"},
          {Go, "Previous Problem", "Previous Problem"},
          {Go, "Next Tab", "Next Tab"},
          {File, "Reopen Closed Tab", "Reopen Closed Tab"},
          {View, "Files", "Files [ ]"},
          {View, "Show Sidebar", "Show Sidebar"},
          {View, "Hide Sidebar", ""}}},
        {"an Odin document open on a ready server",
         [](State& s, Win& w) {
             w.folder = "/p";
             Doc& d = loaded(s, w, "/p/a.odin");
             d.lang = Lang::Odin;
             w.ols.state = Ols_State::Ready;
             w.ols.docs[d.id] = {};
             w.nav_points = {{"/p/a.odin", {}}, {"/p/b.odin", {}}};
             w.nav_index = 0;
             w.tree.selected = 0;
             w.side = Side::Search;
             // Undo Replace All is in the menu only while there is a replacement to take back; the
             // first case, with nothing replaced, expects no such entry.
             w.replaced = {Replaced{.rel = "a.odin"}};
         },
         {{Edit, "Format Document", "Format Document"},
          {Edit, "Undo Replace All", "Undo Replace All"},
          {Go, "Go to Definition", "Go to Definition"},
          {Go, "Back", "-Back"},
          {Go, "Forward", "Forward"},
          {View, "Search", "Search [x]"}}},
    };
    for (const Case& c : cases) {
        State s;
        Win& w = win_new(s);
        c.make(s, w);
        // Stands in for the choice of a tab where the case made none; a case without documents
        // keeps no active one.
        if (!w.docs.empty() && w.active < 0) w.active = 0;
        for (const auto& [menu, label, want] : c.want)
            EXPECT_EQ(state_of(s, w, menu, label), want) << c.name << ": " << MENU_TITLES[menu] << " " << label;
    }
}

TEST(Code_Editor_Menus, RecentThemesAndTextSize) {
    State s;
    Win& w = win_new(s);
    // Fifteen folders, of which the menu shows the first twelve. The last field is false for
    // number 3 alone, and its row must come out disabled rather than be left out.
    for (int i = 0; i < 15; ++i) s.recent.push_back({"/r" + std::to_string(i), i, i != 3});
    // Kept in a local, since `recent` points into it for the checks that follow.
    std::vector<Menu_Row> file = menu_rows(s, w, 0);
    const Menu_Row* recent = find(file, "Open Recent");
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->kind, Menu_Row::Kind::Submenu);
    EXPECT_EQ(recent->min_width, 300);
    ASSERT_EQ(recent->rows.size(), 12u);
    EXPECT_TRUE(recent->rows[3].disabled);
    EXPECT_FALSE(recent->rows[4].disabled);
    EXPECT_EQ(recent->rows[11].label, "/r11");
    const auto* open = std::get_if<msg::Recent_Open>(&recent->rows[11].msg);
    ASSERT_TRUE(open);
    // The message carries the folder's index in s.recent, which has to match the row's place: row
    // 11 shows "/r11" and opens 11.
    EXPECT_EQ(open->index, 11);
    // Without a project the View menu starts with the themes; the chosen one is marked.
    s.code_theme = Code_Theme::Nord;
    std::vector<Menu_Row> view = menu_rows(s, w, 2);
    ASSERT_FALSE(view.empty());
    ASSERT_EQ(view[0].label, "Colour Theme");
    std::string groups;
    // Draws the submenu as a string: "|" for a separator, "N" for a ticked row, "." for any other.
    // The string expected below means groups of two, seven and three rows, with the third of the
    // middle group as the only one ticked.
    for (const Menu_Row& r : view[0].rows)
        groups += r.kind == Menu_Row::Kind::Separator ? "|" : r.checked == true ? "N" : ".";
    EXPECT_EQ(groups, "..|..N....|...");
    EXPECT_EQ(view[0].rows[0].label, "Follow the Desktop");
    EXPECT_EQ(view[0].rows.back().key, 211u);
    // 14 is the size to go back to, so the entry is disabled there and enabled on both sides of
    // it.
    for (float size : {13.0f, 14.0f, 15.0f}) {
        s.code_text_size = size;
        EXPECT_EQ(state_of(s, w, 2, "Text Size as It Was"), size == 14 ? "-Text Size as It Was" : "Text Size as It Was");
    }
}

// The window with a project, two documents and places behind and ahead.
struct Window_Rig : Code_Rig {
    Window_Rig() {
        w().folder = "/p";
        w().folder_name = "p";
        w().side_hidden = true;
        loaded("/p/a.js").lang = Lang::JS;
        loaded("/p/b.js").lang = Lang::JS;
        w().nav_points = {{"/p/a.js", {}}, {"/p/b.js", {}}, {"/p/a.js", {}}};
        // The middle one of three places, so that there is somewhere to go both back and forward.
        w().nav_index = 1;
        // Comes last, so that the keys bound asks about are those of the window in this state.
        show();
    }
    // Menu texts write key names with spaces, shortcut_parse takes underscores: "Ctrl+Page Down"
    // is looked up as "Ctrl+Page_Down". A text that doesn't parse counts as not bound.
    bool bound(std::string_view text) {
        std::string keys(text);
        std::ranges::replace(keys, ' ', '_');
        const veska::Key_Combo c = veska::shortcut_parse(keys);
        return c.ok && veska::shortcut_registered(ui(), c.key, c.mods);
    }
};

// Catches a menu that promises a key nobody listens to. Only the menus' own rows are looked at,
// not those inside submenus.
TEST(Code_Editor_Menus, EveryShortcutShownIsBound) {
    Window_Rig r;
    // The code editor takes these itself.
    const std::set<std::string_view> editor = {"Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+X", "Ctrl+C",
                                               "Ctrl+V", "Ctrl+A",       "Ctrl+H", "Ctrl+G"};
    int checked = 0;
    for (std::size_t m = 0; m < MENU_TITLES.size(); ++m)
        for (const Menu_Row& row : menu_rows(r.s, r.w(), m)) {
            if (row.shortcut.empty()) continue;
            ++checked;
            EXPECT_TRUE(editor.contains(row.shortcut) || r.bound(row.shortcut))
                << MENU_TITLES[m] << " " << row.label << ": " << row.shortcut;
        }
    // Without this, menus that came back empty or without shortcuts would pass the loop unnoticed.
    EXPECT_GT(checked, 30);
    EXPECT_TRUE(r.bound("Ctrl+Q")) << "Close Window's chord";
    // F10 and Down open the File menu, built from the same entries.
    r.key(platform::Key::F10);
    r.key(platform::Key::Down);
    // Here the texts come from the drawn tree rather than from menu_rows, so the open menu itself
    // is checked, shortcut column included.
    const std::vector<std::string> shown = veska_test::tree_texts(r.t(), true);
    for (std::string_view want : {"New File", "Ctrl+Shift+O", "Close Window"})
        EXPECT_NE(std::ranges::find(shown, want), shown.end()) << want;
}

// "Ctrl+Page Down / Up" as the two chords it names; "F12, Ctrl+click" as F12 (a click is
// no chord).
std::vector<std::string> chords_of(std::string_view keys) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= keys.size();) {
        // find gives npos, the largest value, for a separator that isn't there, so the smaller
        // result is the nearest separator, or npos when none is left.
        std::size_t next = std::min(keys.find(" / ", at), keys.find(", ", at));
        if (next == std::string_view::npos) next = keys.size();
        parts.emplace_back(keys.substr(at, next - at));
        // Steps over the separator: two characters for a comma and space, three for a spaced
        // slash. After the last part it goes one past the end, which stops the loop.
        at = next + (next == keys.size() ? 1 : keys[next] == ',' ? 2 : 3);
    }
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (parts[i].find('+') == std::string::npos && parts[i].size() > 1) {
            // A later part without a "+" borrows the start of the first one, up to its last "+" or
            // space. In "Ctrl+Page Down / Up" that is the space at 9, so "Ctrl+Page " is put
            // before "Up". If the first part has neither, npos + 1 wraps to 0 and nothing is put
            // before it. Single characters are left as they are.
            const std::size_t cut = parts[0].find_last_of("+ ");
            parts[i] = parts[0].substr(0, cut + 1) + parts[i];
        }
    for (std::string& p : parts) std::ranges::replace(p, ' ', '_');
    return parts;
}

// The check goes one way: each chord the window binds must be on the sheet. A chord on the sheet
// that isn't bound doesn't fail here.
TEST(Code_Editor_Menus, ShortcutSheetListsEveryBoundChord) {
    EXPECT_EQ(chords_of("Ctrl+Page Down / Up"), (std::vector<std::string>{"Ctrl+Page_Down", "Ctrl+Page_Up"}));
    EXPECT_EQ(chords_of("F12, Ctrl+click"), (std::vector<std::string>{"F12", "Ctrl+click"}));
    Window_Rig r;
    // Keys with their modifiers rather than texts, so spelling can't matter. Parts that are no
    // chord, as "Ctrl+click", don't parse and are left out.
    std::vector<std::pair<veska::Key, veska::Mods>> listed;
    std::size_t sections = 0;
    for (const Shortcut_Section& sec : shortcut_sheet()) {
        ++sections;
        for (const Shortcut_Row& row : sec.rows)
            for (const std::string& c : chords_of(row.keys))
                if (const veska::Key_Combo k = veska::shortcut_parse(c); k.ok) listed.push_back({k.key, k.mods});
    }
    EXPECT_EQ(sections, 5u);
    const veska::Input_State& in = veska::input_of(r.ui());
    // Makes sure the window has bound its keys, as the loop below would pass with an empty list.
    ASSERT_GT(in.shortcuts.size(), 20u);
    for (const veska::Shortcut& sc : in.shortcuts)
        EXPECT_NE(std::ranges::find(listed, std::pair{sc.key, sc.mods}), listed.end())
            << "key " << int(sc.key) << " mods " << int(sc.mods.bits) << " is bound but not on the sheet";
    // F1 opens the sheet; its Close sends Help_Close, as Escape does.
    r.key(platform::Key::F1);
    std::vector<Msg> got = r.taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<msg::Help_Open>(got[0]));
    // The key only sends the message; update opens the sheet and the build after it puts it in the
    // tree. Both must come before Escape, which would otherwise have no sheet to close.
    update(r.s, got[0]);
    r.build();
    r.key(platform::Key::Escape);
    got = r.taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<msg::Help_Close>(got[0]));
}

}  // namespace
}  // namespace veska_code
