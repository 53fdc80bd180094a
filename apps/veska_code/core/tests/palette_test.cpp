// The command palette: the rows offered by the window's state, ranking and ties, the
// highlight's keys, and rows run through the dispatcher doing what their menu entries do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_code/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/widgets/editor_actions.hpp"

namespace veska_code::palette_test {
namespace {

namespace fs = std::filesystem;

struct Window {
    testkit::Temp_Dir dir{"code-palette"};
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    testkit::Env_Guard ols{"TANVO_CODE_OLS", nullptr};
    State s;
    Win* w = &win_new(s);
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const Palette_Row& r : palette_matches(s, *w)) out.push_back(r.title);
        return out;
    }
    bool offers(std::string_view title) const {
        const std::vector<std::string> all = titles();
        return std::ranges::find(all, title) != all.end();
    }
    void query(std::string_view q) {
        veska::text_set(w->palette.text, q);
        (void)update(s, msg::Palette_Changed{w->id});
    }
};

std::vector<std::string> fresh_titles(Code_Theme current) {
    std::vector<std::string> want = {"New File", "Open File\u2026", "Open Folder\u2026", "Close Window"};
    for (std::size_t i = 0; i < CODE_THEME_NAMES.size(); ++i)
        if (Code_Theme(i) != current) want.push_back("Colour Theme: " + std::string(CODE_THEME_NAMES[i]));
    for (const char* t : {"Bigger Text", "Smaller Text", "Keyboard Shortcuts"}) want.emplace_back(t);
    return want;
}

TEST(Code_Editor_Palette, FreshWindowOffersExactlyTheWindowlessCommands) {
    Window t;
    EXPECT_EQ(t.titles(), fresh_titles(Code_Theme::Tanvo));
    // Another theme chosen: it leaves the list and "Follow the Desktop" comes in; a text
    // size other than 14 adds the way back.
    t.s.code_theme = Code_Theme::Nord;
    t.s.code_text_size = 16;
    std::vector<std::string> want = fresh_titles(Code_Theme::Nord);
    want.insert(want.end() - 1, "Text Size as It Was");
    EXPECT_EQ(t.titles(), want);
    const std::vector<Palette_Row> rows = palette_matches(t.s, *t.w);
    const auto follow = std::ranges::find(rows, std::string("Colour Theme: Follow the Desktop"), &Palette_Row::title);
    ASSERT_NE(follow, rows.end());
    const auto* set = std::get_if<msg::Code_Theme_Set>(&follow->msg);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->theme, Code_Theme::Tanvo);
}

TEST(Code_Editor_Palette, RowsFollowTheDocumentAndProject) {
    Window t;
    t.w->folder = (t.dir.path / "proj").string();
    fs::create_directories(t.w->folder);
    Doc& d = doc_add(t.s, *t.w, join(t.w->folder, "a.js"), false);
    d.lang = Lang::JS;
    d.loading = true;
    d.actions = 0xff;
    // Still loading: it can be closed and nothing else of it is offered.
    EXPECT_TRUE(t.offers("Close Tab"));
    for (const char* not_yet : {"Save", "Save As\u2026", "Reload from Disk", "Undo", "Cut", "Find", "Replace",
                                "Go to Line\u2026", "Format Document", "Go to Definition", "Next Problem",
                                "Rename\u2026"})
        EXPECT_FALSE(t.offers(not_yet)) << not_yet;
    // A project adds its own rows.
    for (const char* project : {"Close Folder", "Replace in Project", "Turn Format on Save On", "Show the Files",
                                "Search in Project", "Hide Sidebar", "Go to File\u2026"})
        EXPECT_TRUE(t.offers(project)) << project;
    EXPECT_FALSE(t.offers("Undo Replace All"));
    d.loading = false;
    d.actions = veska::action_bit(veska::Editor_Action::Copy);
    for (const char* now :
         {"Save", "Reload from Disk", "Copy", "Find", "Format Document", "Go to Definition", "Rename\u2026"})
        EXPECT_TRUE(t.offers(now)) << now;
    EXPECT_FALSE(t.offers("Undo"));
    EXPECT_FALSE(t.offers("Next Problem"));  // no problems yet
    t.w->replaced = {Replaced{.rel = "a.js"}};
    t.w->format_on_save = true;
    t.w->side_hidden = true;
    for (const char* now : {"Undo Replace All", "Turn Format on Save Off", "Show Sidebar"})
        EXPECT_TRUE(t.offers(now)) << now;
    // An untitled document is saved but not reloaded; Rename then needs a picked tree row.
    Doc& u = doc_add(t.s, *t.w, "", false);
    u.loading = false;
    t.w->active = 1;
    EXPECT_TRUE(t.offers("Save As\u2026"));
    EXPECT_FALSE(t.offers("Reload from Disk"));
    EXPECT_FALSE(t.offers("Rename\u2026"));
    t.w->tree.selected = 2;
    EXPECT_TRUE(t.offers("Rename\u2026"));
    EXPECT_TRUE(t.offers("Next Tab"));
}

TEST(Code_Editor_Palette, QueryRanksAndTiesKeepTableOrder) {
    Window t;
    Doc& d = doc_add(t.s, *t.w, "", false);
    d.loading = false;
    t.query("   ");  // blanks only: the whole table in order
    EXPECT_EQ(t.titles().size(), palette_matches(t.s, *t.w).size());
    EXPECT_EQ(t.titles().front(), "New File");
    t.query("save");
    const std::vector<std::string> got = t.titles();
    ASSERT_GE(got.size(), 3u);
    // "Save" and "Save As…" match alike at the start; the table puts Save first.
    const auto save = std::ranges::find(got, "Save"), save_as = std::ranges::find(got, "Save As\u2026");
    ASSERT_NE(save, got.end());
    ASSERT_NE(save_as, got.end());
    EXPECT_LT(save, save_as);
    for (const std::string& title : got) EXPECT_TRUE(codecore::fuzzy_score("save", title).matched) << title;
    t.query("qqzzxx");
    EXPECT_TRUE(t.titles().empty());
}

TEST(Code_Editor_Palette, KeysClampTheHighlightWithoutWrapping) {
    Window t;
    (void)update(t.s, msg::Palette_Open{t.w->id});
    t.query("text");  // Bigger Text, Smaller Text and maybe more: count them
    const std::int64_t n = std::int64_t(palette_matches(t.s, *t.w).size());
    ASSERT_GE(n, 2);
    (void)update(t.s, msg::Palette_Key{t.w->id, veska::Key::Up});
    EXPECT_EQ(t.w->palette.sel, 0);
    (void)update(t.s, msg::Palette_Key{t.w->id, veska::Key::Page_Down});
    EXPECT_EQ(t.w->palette.sel, n - 1);
    (void)update(t.s, msg::Palette_Key{t.w->id, veska::Key::Down});
    EXPECT_EQ(t.w->palette.sel, n - 1);
    (void)update(t.s, msg::Palette_Key{t.w->id, veska::Key::Up});
    EXPECT_EQ(t.w->palette.sel, n - 2);
    // A highlight the list has outgrown is mended by any key.
    t.w->palette.sel = 40;
    (void)update(t.s, msg::Palette_Key{t.w->id, veska::Key::A});
    EXPECT_EQ(t.w->palette.sel, n - 1);
    EXPECT_TRUE(t.w->palette.scroll_to_sel);
    // Typing starts at the top again.
    t.query("bigger");
    EXPECT_EQ(t.w->palette.sel, 0);
}

TEST(Code_Editor_Palette, RunningARowDoesWhatItsMessageDoes) {
    Window t;
    t.w->folder = (t.dir.path / "proj").string();
    fs::create_directories(t.w->folder);
    std::ofstream(join(t.w->folder, "a.c")) << "int a;\n";

    // Nothing matches: Enter does nothing and the palette stays open.
    (void)update(t.s, msg::Palette_Open{t.w->id});
    t.query("qqzzxx");
    EXPECT_EQ(update(t.s, msg::Palette_Submit{t.w->id}).core.kind, veska::Cmd_Kind::None);
    EXPECT_TRUE(t.w->palette.open);

    // Bigger text, through the dispatcher: the size grows and the palette closes.
    (void)update(t.s, msg::Palette_Open{t.w->id});
    EXPECT_TRUE(veska::text_view(t.w->palette.text).empty());  // opening empties the query
    t.query("bigger text");
    (void)update(t.s, msg::Palette_Submit{t.w->id});
    EXPECT_EQ(t.s.code_text_size, text_size_default + 1);
    EXPECT_FALSE(t.w->palette.open);

    // Go to File opens its dialog, not hidden behind the palette; its listing job comes back.
    (void)update(t.s, msg::Palette_Open{t.w->id});
    t.query("go to file");
    EXPECT_EQ(update(t.s, msg::Palette_Submit{t.w->id}).core.kind, veska::Cmd_Kind::Job);
    EXPECT_TRUE(t.w->quick.open);
    EXPECT_FALSE(t.w->palette.open);

    // A theme row picked by its place in the list.
    (void)update(t.s, msg::Palette_Open{t.w->id});
    t.query("nord");
    const std::vector<Palette_Row> rows = palette_matches(t.s, *t.w);
    const auto at = std::ranges::find(rows, std::string("Colour Theme: Nord"), &Palette_Row::title);
    ASSERT_NE(at, rows.end());
    (void)update(t.s, msg::Palette_Pick{t.w->id, std::int64_t(at - rows.begin())});
    EXPECT_EQ(t.s.code_theme, Code_Theme::Nord);
    EXPECT_FALSE(t.offers("Colour Theme: Nord"));
    // A click past the list does nothing; an unknown window neither.
    (void)update(t.s, msg::Palette_Open{t.w->id});
    EXPECT_EQ(update(t.s, msg::Palette_Pick{t.w->id, 500}).core.kind, veska::Cmd_Kind::None);
    EXPECT_TRUE(t.w->palette.open);
    EXPECT_EQ(update(t.s, msg::Palette_Submit{t.w->id + 77}).core.kind, veska::Cmd_Kind::None);
    (void)update(t.s, msg::Palette_Close{t.w->id});
    EXPECT_FALSE(t.w->palette.open);
}

// Every row that has a menu entry sends the same message the entry sends.
TEST(Code_Editor_Palette, RowsSendWhatTheirMenuEntriesSend) {
    Window t;
    t.w->folder = "/p";
    Doc& d = doc_add(t.s, *t.w, "/p/a.js", false);
    d.loading = false;
    d.lang = Lang::JS;
    d.actions = 0x3f;
    doc_add(t.s, *t.w, "/p/b.js", false).loading = false;
    t.w->active = 0;
    t.w->closed_tabs = {"/p/c.js"};
    t.w->replaced = {Replaced{.rel = "a.js"}};
    t.s.code_text_size = 15;
    std::map<std::string, const Menu_Row*> menu;
    std::vector<std::vector<Menu_Row>> menus;
    for (std::size_t m = 0; m < MENU_TITLES.size(); ++m) menus.push_back(menu_rows(t.s, *t.w, m));
    for (const auto& rows : menus)
        for (const Menu_Row& r : rows) {
            menu[r.label] = &r;
            for (const Menu_Row& sub : r.rows) menu["Colour Theme: " + sub.label] = &sub;
        }
    menu["Show the Files"] = menu["Files"];
    menu["Search in Project"] = menu["Search"];
    menu["Turn Format on Save On"] = menu["Format on Save"];
    int compared = 0;
    for (const Palette_Row& row : palette_matches(t.s, *t.w)) {
        const auto it = menu.find(row.title);
        if (it == menu.end() || !it->second) continue;
        ++compared;
        EXPECT_EQ(row.msg.index(), it->second->msg.index()) << row.title;
        EXPECT_FALSE(it->second->disabled) << row.title << " is offered but its menu entry is disabled";
        if (!it->second->shortcut.empty()) EXPECT_EQ(row.keys, it->second->shortcut) << row.title;
    }
    EXPECT_GE(compared, 40);
}

}  // namespace
}  // namespace veska_code
