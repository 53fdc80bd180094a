// The window's menu bar: File, Edit, View, Go and Help, each entry with its shortcut and
// enabled or checked as the window's state allows on this pass. The keys themselves are
// the window's shortcuts or the code editor's own.
#include <format>

#include "apps/veska_code/state.hpp"
#include "veska/widgets/editor_actions.hpp"
#include "veska/widgets/menu_bar.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

namespace {

using veska::Icon;
using Kind = Menu_Row::Kind;

// Turns the window's state into menus in two steps: menu_rows describes one menu as plain Menu_Row
// data, and build_rows draws such rows, going into submenus. menus joins the two for each title
// whose menu is open. Nothing is kept between passes, so enabled and checked marks follow the
// state of the moment. Choosing an entry sends the message stored in its row, and Rows gathers the
// entries and numbers them as they are added.
struct Rows {
    std::vector<Menu_Row> out;
    std::uint64_t key = 1;
    // Takes enabled and stores its opposite. The returned reference points into out, so it holds
    // only until the next entry is added, which may move the vector's storage. Set checked or
    // radio on it before calling item or separator again.
    Menu_Row& item(std::string label, std::string_view shortcut, Icon icon, bool enabled, Msg m) {
        out.push_back({.kind = Kind::Item,
                       .label = std::move(label),
                       .shortcut = shortcut,
                       .icon = icon,
                       .disabled = !enabled,
                       .msg = std::move(m),
                       .key = key++});
        return out.back();
    }
    void separator() { out.push_back({.kind = Kind::Separator, .key = key++}); }
};

}  // namespace

// Says whether formatting and go to definition can be offered. A web language is enough by itself.
// Odin also needs w.ols to be Ready and to have this document's id among its docs, so the answer
// can change between passes for the same file.
bool language_help(const Win& w, const Doc* d) {
    if (!d) return false;
    if (is_web(d->lang)) return true;
    return d->lang == Lang::Odin && w.ols.state == Ols_State::Ready && w.ols.docs.contains(d->id);
}

// The menu index must follow the order of MENU_TITLES, since menus passes its loop index straight
// in. An index with no case gives an empty list.
std::vector<Menu_Row> menu_rows(const State& s, Win& w, std::size_t menu) {
    Doc* d = doc_active(w);
    // With no active document id is 0, and the entries that carry it are all disabled then, so the
    // 0 is just a filler.
    const std::int64_t id = d ? d->id : 0;
    const bool project = !w.folder.empty(), loaded = d && !d->loading, help = language_help(w, d);
    // While a document is loading the mask is 0, which turns off every entry that asks can(),
    // whatever d->actions holds.
    const std::uint8_t actions = loaded ? d->actions : 0;
    auto can = [&](veska::Editor_Action a) { return (actions & veska::action_bit(a)) != 0; };
    Rows r;
    switch (menu) {
        case 0: {  // File
            r.item("New File", "Ctrl+N", Icon::File_Plus, true, msg::New_File{w.id});
            r.item("Open File\u2026", "Ctrl+O", Icon::File, true, msg::Open_File_Ask{w.id});
            r.item("Open Folder\u2026", "Ctrl+Shift+O", Icon::Folder_Open, true, msg::Open_Folder_Ask{w.id});
            // The submenu is left out altogether when there is nothing recent. At most 12 are
            // shown: with 15 recent paths, i runs from 0 to 11 and the keys from 10 to 21. The
            // message carries the position in s.recent, not the path, so it means the right entry
            // only while that list keeps its order. Paths marked as not existing stay listed but
            // disabled.
            if (!s.recent.empty()) {
                // item() makes plain entries, so the submenu is built by hand and pushed to r.out.
                // It still takes its key from r.key, which keeps it distinct from its neighbours.
                Menu_Row recent{.kind = Kind::Submenu, .label = "Open Recent", .key = r.key++, .min_width = 300};
                for (std::size_t i = 0; i < s.recent.size() && i < 12; ++i)
                    recent.rows.push_back({.kind = Kind::Item,
                                           .label = short_path(s.recent[i].path),
                                           .disabled = !s.recent[i].exists,
                                           .msg = msg::Recent_Open{w.id, std::int64_t(i)},
                                           .key = 10 + i});
                r.out.push_back(std::move(recent));
            }
            r.separator();
            r.item("Save", "Ctrl+S", Icon::Save, d, msg::Save{id});
            r.item("Save As\u2026", "Ctrl+Shift+S", Icon::None, d, msg::Save_As{id});
            r.item("Save All", "Ctrl+Alt+S", Icon::None, !w.docs.empty(), msg::Save_All{w.id});
            // Needs a path to read from, and waits until a save in progress is over.
            r.item("Reload from Disk", "", Icon::None, d && !d->path.empty() && !d->saving, msg::Reload{id});
            r.separator();
            // Either a tree selection or an active document with a path is enough. Tree index 0
            // does not count as a selection here, just as delete_question refuses it.
            if (project)
                r.item("Rename\u2026", "F2", Icon::None, w.tree.selected >= 1 || (d && !d->path.empty()),
                       msg::Rename_Ask{w.id});
            r.item("Reopen Closed Tab", "Ctrl+Shift+T", Icon::None, !w.closed_tabs.empty(), msg::Tab_Reopen{w.id});
            r.item("Close Tab", "Ctrl+W", Icon::None, d, msg::Tab_Close{id});
            if (project) r.item("Close Folder", "", Icon::None, true, msg::Close_Project{w.id});
            r.item("Close Window", "Ctrl+Q", Icon::None, true, msg::Win_Close{w.id});
            break;
        }
        case 1: {  // Edit
            using A = veska::Editor_Action;
            r.item("Undo", "Ctrl+Z", Icon::Undo_2, can(A::Undo), msg::Ctx_Pick{id, Ctx_What::Undo});
            r.item("Redo", "Ctrl+Shift+Z", Icon::Redo_2, can(A::Redo), msg::Ctx_Pick{id, Ctx_What::Redo});
            r.separator();
            r.item("Cut", "Ctrl+X", Icon::Scissors, can(A::Cut), msg::Ctx_Pick{id, Ctx_What::Cut});
            r.item("Copy", "Ctrl+C", Icon::Copy, can(A::Copy), msg::Ctx_Pick{id, Ctx_What::Copy});
            r.item("Paste", "Ctrl+V", Icon::None, can(A::Paste), msg::Ctx_Pick{id, Ctx_What::Paste});
            r.item("Select All", "Ctrl+A", Icon::None, can(A::Select_All), msg::Ctx_Pick{id, Ctx_What::Select_All});
            r.separator();
            r.item("Find", "Ctrl+F", Icon::Search, loaded, msg::Bar_Ask{id, veska::Code_Bar::Find});
            r.item("Replace", "Ctrl+H", Icon::None, loaded, msg::Bar_Ask{id, veska::Code_Bar::Replace});
            r.item("Go to Line\u2026", "Ctrl+G", Icon::None, loaded, msg::Bar_Ask{id, veska::Code_Bar::Goto});
            if (project) {
                r.separator();
                r.item("Replace in Project", "Ctrl+Shift+H", Icon::None, true, msg::Replace_Toggle{w.id});
                if (!w.replaced.empty())
                    r.item("Undo Replace All", "", Icon::Undo_2, true, msg::Replace_Undo{w.id});
            }
            r.separator();
            r.item("Format Document", "Shift+Alt+F", Icon::None, help, msg::Format_Doc{id});
            // checked is set through the reference item() returns, within the same statement and
            // so before another entry can be added.
            if (project) r.item("Format on Save", "", Icon::None, true, msg::Format_On_Save{w.id}).checked = w.format_on_save;
            break;
        }
        case 2: {  // View
            if (project) {
                // With the sidebar hidden neither side is marked, even though w.side still holds
                // the last one.
                const bool shown = !w.side_hidden;
                // files gets its marks before search is added, because adding an entry may leave
                // the earlier reference dangling.
                Menu_Row& files = r.item("Files", "Ctrl+Shift+E", Icon::None, true, msg::Side_Set{w.id, Side::Files});
                files.checked = shown && w.side == Side::Files;
                files.radio = true;
                Menu_Row& search = r.item("Search", "Ctrl+Shift+F", Icon::None, true, msg::Side_Set{w.id, Side::Search});
                search.checked = shown && w.side == Side::Search;
                search.radio = true;
                r.item(shown ? "Hide Sidebar" : "Show Sidebar", "Ctrl+B", Icon::None, true, msg::Side_Toggle{w.id});
                r.separator();
            }
            Menu_Row themes{.kind = Kind::Submenu, .label = "Colour Theme", .key = r.key++, .min_width = 220};
            // The index serves as both name position and Code_Theme value, so CODE_THEME_NAMES
            // must keep the order of the enum. The separators fall before indexes 2 and 9, giving
            // the groups 0 to 1, 2 to 8, and 9 onwards. A theme put in earlier shifts those
            // bounds. Separators use keys 198 and 199, and theme 9 has key 209.
            for (std::size_t i = 0; i < CODE_THEME_NAMES.size(); ++i) {
                if (i == 2) themes.rows.push_back({.kind = Kind::Separator, .key = 198});
                if (i == 9) themes.rows.push_back({.kind = Kind::Separator, .key = 199});
                themes.rows.push_back({.kind = Kind::Item,
                                       .label = std::string(CODE_THEME_NAMES[i]),
                                       .checked = s.code_theme == Code_Theme(i),
                                       .radio = true,
                                       .msg = msg::Code_Theme_Set{w.id, Code_Theme(i)},
                                       .key = 200 + i});
            }
            r.out.push_back(std::move(themes));
            r.separator();
            r.item("Commands\u2026", "Ctrl+K", Icon::None, true, msg::Palette_Open{w.id});
            r.separator();
            // The zoom messages carry no window id, as the text size lives in the shared State.
            // The values 1 and -1 step it, and 0 goes back to the default.
            r.item("Bigger Text", "Ctrl+=", Icon::None, true, msg::Text_Zoom{1});
            r.item("Smaller Text", "Ctrl+-", Icon::None, true, msg::Text_Zoom{-1});
            r.item("Text Size as It Was", "Ctrl+0", Icon::None, s.code_text_size != text_size_default,
                   msg::Text_Zoom{0});
            break;
        }
        case 3: {  // Go
            if (project) {
                r.item("Go to File\u2026", "Ctrl+P", Icon::None, true, msg::Quick_Open{w.id});
                r.separator();
            }
            r.item("Go to Definition", "F12", Icon::None, help, msg::Goto_Definition{id});
            r.item("Back", "Alt+Left", Icon::None, nav_back_ok(w), msg::Nav_Step{w.id, -1});
            r.item("Forward", "Alt+Right", Icon::None, nav_forward_ok(w), msg::Nav_Step{w.id, 1});
            r.separator();
            // d is tested first because doc_problems takes a reference to the document.
            const bool problems = d && !doc_problems(w, *d).empty();
            r.item("Next Problem", "F8", Icon::None, problems, msg::Problem_Step{w.id, 1});
            r.item("Previous Problem", "Shift+F8", Icon::None, problems, msg::Problem_Step{w.id, -1});
            r.separator();
            r.item("Next Tab", "Ctrl+Page Down", Icon::None, w.docs.size() >= 2, msg::Tab_Step{w.id, 1});
            r.item("Previous Tab", "Ctrl+Page Up", Icon::None, w.docs.size() >= 2, msg::Tab_Step{w.id, -1});
            break;
        }
        case 4:  // Help
            r.item("Keyboard Shortcuts", "F1", Icon::Keyboard, true, msg::Help_Open{w.id});
            break;
        default: break;
    }
    // r.out is a member of a local, which return does not move by itself. Without std::move the
    // whole vector would be copied.
    return std::move(r.out);
}

namespace {

// Draws rows in order and calls itself for a submenu. The inner rows and their end() come only
// when submenu() returns true. A closed one opens no scope, so an end() there would close the
// parent's instead.
void build_rows(veska::Ui& ui, const std::vector<Menu_Row>& rows) {
    for (const Menu_Row& m : rows) {
        switch (m.kind) {
            case Kind::Separator: veska::separator(ui, m.key); break;
            case Kind::Item:
                veska::menu_item(ui, m.label, veska::box_msg(m.msg),
                                 {.shortcut = m.shortcut,
                                  .disabled = m.disabled,
                                  .icon = m.icon,
                                  .checked = m.checked,
                                  .radio = m.radio,
                                  .key = m.key});
                break;
            case Kind::Submenu:
                if (veska::submenu(ui, m.label, {.disabled = m.disabled, .min_width = m.min_width, .key = m.key})) {
                    build_rows(ui, m.rows);
                    veska::end(ui);
                }
                break;
        }
    }
}

}  // namespace

void menus(State& s, Win& w, veska::Ui& ui) {
    veska::menu_bar(ui, 7002);
    // Rows are made only for a menu whose menu_bar_menu call returns true, so closed menus cost no
    // calls to doc_problems or the other state checks.
    for (std::size_t i = 0; i < MENU_TITLES.size(); ++i)
        if (veska::menu_bar_menu(ui, MENU_TITLES[i])) {
            build_rows(ui, menu_rows(s, w, i));
            veska::end(ui);
        }
    veska::end(ui);
}

}  // namespace veska_code
