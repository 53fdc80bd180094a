// The command palette (Ctrl+K, Ctrl+Shift+P): the commands that apply in the window now,
// each a message the dispatcher handles as if its menu entry had sent it, narrowed and
// ranked by a fuzzy match of their titles; the highlighted one runs.
#include <algorithm>
#include <format>

#include "apps/codecore/fuzzy.hpp"
#include "apps/veska_code/state.hpp"
#include "veska/widgets/editor_actions.hpp"

namespace veska_code {

namespace {

// Builds the list of commands afresh from the window's state, narrows it by the typed text and
// sends the chosen row's message through update. The selection is an index into the narrowed list,
// not into the full table, so it means something only together with the current text and state.
// Typing therefore sets it back to 0, keys clamp it to the present matches, and running works the
// matches out again before using it. A row carries its whole message, so nothing has to be looked
// up by title.
const Doc* active_of(const Win& w) {
    return w.active >= 0 && w.active < std::int64_t(w.docs.size()) ? w.docs[std::size_t(w.active)].get() : nullptr;
}

// The order of the rows here is the order shown for an empty query, and it also settles ties
// between equal scores.
std::vector<Palette_Row> command_table(const State& s, const Win& w) {
    using A = veska::Editor_Action;
    const Doc* d = active_of(w);
    // The messages below are built even for rows that aren't offered, so the id needs a value
    // without a document. Rows that use it are offered only when there is one.
    const std::int64_t id = d ? d->id : 0;
    const bool loaded = d && !d->loading, folder = !w.folder.empty();
    const bool help = loaded && language_help(w, d);
    // Web documents can have problems before they are first saved; an Odin document must have a
    // path.
    const bool problems = loaded && (is_web(d->lang) || (d->lang == Lang::Odin && !d->path.empty())) &&
                          !doc_problems(w, *d).empty();
    // Tests one bit of the mask of actions the document holds as possible now, so Undo, for
    // instance, is missing while its bit is clear.
    auto can = [&](A a) { return loaded && (d->actions & veska::action_bit(a)) != 0; };
    std::vector<Palette_Row> t;
    auto row = [&](bool offered, std::string title, std::string_view keys, Msg m) {
        if (offered) t.push_back({std::move(title), keys, std::move(m)});
    };
    row(true, "New File", "Ctrl+N", msg::New_File{w.id});
    row(true, "Open File\u2026", "Ctrl+O", msg::Open_File_Ask{w.id});
    row(true, "Open Folder\u2026", "Ctrl+Shift+O", msg::Open_Folder_Ask{w.id});
    row(loaded, "Save", "Ctrl+S", msg::Save{id});
    row(loaded, "Save As\u2026", "Ctrl+Shift+S", msg::Save_As{id});
    row(!w.docs.empty(), "Save All", "Ctrl+Alt+S", msg::Save_All{w.id});
    row(loaded && !d->path.empty(), "Reload from Disk", "", msg::Reload{id});
    // Either a tree row from 1 up or a loaded document with a path is enough, matching the rename
    // handler, which refuses nodes below 1.
    row(folder && (w.tree.selected >= 1 || (loaded && !d->path.empty())), "Rename\u2026", "F2", msg::Rename_Ask{w.id});
    row(!w.closed_tabs.empty(), "Reopen Closed Tab", "Ctrl+Shift+T", msg::Tab_Reopen{w.id});
    // Needs a document but not a loaded one, so a tab can be closed while its file is still
    // loading.
    row(d, "Close Tab", "Ctrl+W", msg::Tab_Close{id});
    row(folder, "Close Folder", "", msg::Close_Project{w.id});
    row(true, "Close Window", "Ctrl+Q", msg::Win_Close{w.id});
    // The editing rows reuse the context menu's pick, which leaves the action waiting in the
    // document.
    row(can(A::Undo), "Undo", "Ctrl+Z", msg::Ctx_Pick{id, Ctx_What::Undo});
    row(can(A::Redo), "Redo", "Ctrl+Shift+Z", msg::Ctx_Pick{id, Ctx_What::Redo});
    row(can(A::Cut), "Cut", "Ctrl+X", msg::Ctx_Pick{id, Ctx_What::Cut});
    row(can(A::Copy), "Copy", "Ctrl+C", msg::Ctx_Pick{id, Ctx_What::Copy});
    row(can(A::Paste), "Paste", "Ctrl+V", msg::Ctx_Pick{id, Ctx_What::Paste});
    row(can(A::Select_All), "Select All", "Ctrl+A", msg::Ctx_Pick{id, Ctx_What::Select_All});
    row(loaded, "Find", "Ctrl+F", msg::Bar_Ask{id, veska::Code_Bar::Find});
    row(loaded, "Replace", "Ctrl+H", msg::Bar_Ask{id, veska::Code_Bar::Replace});
    row(loaded, "Go to Line\u2026", "Ctrl+G", msg::Bar_Ask{id, veska::Code_Bar::Goto});
    row(folder, "Replace in Project", "Ctrl+Shift+H", msg::Replace_Toggle{w.id});
    row(folder && !w.replaced.empty(), "Undo Replace All", "", msg::Replace_Undo{w.id});
    row(help, "Format Document", "Shift+Alt+F", msg::Format_Doc{id});
    // The title names what choosing the row will do, so it's the opposite of the current setting.
    row(folder, w.format_on_save ? "Turn Format on Save Off" : "Turn Format on Save On", "",
        msg::Format_On_Save{w.id});
    row(folder, "Show the Files", "Ctrl+Shift+E", msg::Side_Set{w.id, Side::Files});
    row(folder, "Search in Project", "Ctrl+Shift+F", msg::Side_Set{w.id, Side::Search});
    row(folder, w.side_hidden ? "Show Sidebar" : "Hide Sidebar", "Ctrl+B", msg::Side_Toggle{w.id});
    // The index is cast to the theme, so the names must stay in the enum's order. The theme in use
    // is left out.
    for (std::size_t i = 0; i < CODE_THEME_NAMES.size(); ++i)
        row(Code_Theme(i) != s.code_theme, std::format("Colour Theme: {}", CODE_THEME_NAMES[i]), "",
            msg::Code_Theme_Set{w.id, Code_Theme(i)});
    row(true, "Bigger Text", "Ctrl+=", msg::Text_Zoom{1});
    row(true, "Smaller Text", "Ctrl+-", msg::Text_Zoom{-1});
    row(s.code_text_size != text_size_default, "Text Size as It Was", "Ctrl+0", msg::Text_Zoom{0});
    row(folder, "Go to File\u2026", "Ctrl+P", msg::Quick_Open{w.id});
    row(help, "Go to Definition", "F12", msg::Goto_Definition{id});
    row(nav_back_ok(w), "Back", "Alt+Left", msg::Nav_Step{w.id, -1});
    row(nav_forward_ok(w), "Forward", "Alt+Right", msg::Nav_Step{w.id, 1});
    row(problems, "Next Problem", "F8", msg::Problem_Step{w.id, 1});
    row(problems, "Previous Problem", "Shift+F8", msg::Problem_Step{w.id, -1});
    row(w.docs.size() >= 2, "Next Tab", "Ctrl+Page Down", msg::Tab_Step{w.id, 1});
    row(w.docs.size() >= 2, "Previous Tab", "Ctrl+Page Up", msg::Tab_Step{w.id, -1});
    row(true, "Keyboard Shortcuts", "F1", msg::Help_Open{w.id});
    return t;
}

// Cuts ASCII blanks from both ends without copying; the result points into the caller's text and
// must not outlive it.
std::string_view trimmed(std::string_view t) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    return t;
}

// Leaves a focus request on the active document; with no document open it does nothing.
void focus_editor(Win& w) {
    if (Doc* d = doc_active(w)) d->view_request.focus = true;
}

}  // namespace

// An empty or all-blank query returns the whole table in its own order. Otherwise only rows whose
// title matches are kept, best score first.
std::vector<Palette_Row> palette_matches(const State& s, const Win& w) {
    std::vector<Palette_Row> table = command_table(s, w);
    const std::string_view query = trimmed(veska::text_view(w.palette.text));
    if (query.empty()) return table;
    struct Scored {
        int score = 0;
        std::size_t at = 0;
    };
    // Scores are sorted with row indexes, so the rows themselves, with their messages, are moved
    // only once at the end.
    std::vector<Scored> kept;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (const codecore::Fuzzy_Score f = codecore::fuzzy_score(query, table[i].title); f.matched)
            kept.push_back({f.score, i});
    // The stable sort keeps table order among equals: rows 2, 4 and 7 scoring 5, 9 and 5 come out
    // as 4, 2, 7.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<Palette_Row> out;
    out.reserve(kept.size());
    // An index is kept at most once, so no row is read after it has been moved from.
    for (const Scored& k : kept) out.push_back(std::move(table[k.at]));
    return out;
}

// Works out the matches again, since the selection is only an index into them. When it's out of
// range, as with no matches, nothing runs and the palette stays open.
Cmd palette_run(State& s, Win& w) {
    std::vector<Palette_Row> rows = palette_matches(s, w);
    if (w.palette.sel < 0 || w.palette.sel >= std::int64_t(rows.size())) return {};
    Msg m = std::move(rows[std::size_t(w.palette.sel)].msg);
    // Closing and asking for focus come before the command runs, so whatever the command itself
    // does to them has the last word.
    w.palette.open = false;
    focus_editor(w);
    return update(s, std::move(m));
}

Cmd palette_update(State& s, Msg& m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            // A message with no window field can't be for the palette. The check is made at
            // compile time, as the code below wouldn't compile for such a type.
            if constexpr (!requires { v.w; }) {
                return {};
            } else {
                Win* w = win_find(s, v.w);
                if (!w) return {};
                Palette_State& p = w->palette;
                if constexpr (std::is_same_v<T, msg::Palette_Open>) {
                    p.open = true;
                    p.sel = 0;
                    p.scroll_to_sel = true;
                    veska::text_set(p.text, "");
                } else if constexpr (std::is_same_v<T, msg::Palette_Changed>) {
                    // New text gives a new list, so the old index would point at some other row; 0
                    // is the best match.
                    p.sel = 0;
                    p.scroll_to_sel = true;
                } else if constexpr (std::is_same_v<T, msg::Palette_Key>) {
                    // The count is needed for the clamp: with 3 matches, a step down from 2 stays
                    // at 2 and doesn't wrap. With no matches the selection rests at 0.
                    const std::int64_t n = std::int64_t(palette_matches(s, *w).size());
                    p.sel += list_step(v.key);
                    p.sel = std::clamp<std::int64_t>(p.sel, 0, std::max<std::int64_t>(n - 1, 0));
                    p.scroll_to_sel = true;
                } else if constexpr (std::is_same_v<T, msg::Palette_Submit>) {
                    return palette_run(s, *w);
                } else if constexpr (std::is_same_v<T, msg::Palette_Pick>) {
                    // The row is taken as it comes; palette_run does the range check.
                    p.sel = v.row;
                    return palette_run(s, *w);
                } else if constexpr (std::is_same_v<T, msg::Palette_Close>) {
                    p.open = false;
                    focus_editor(*w);
                }
                return {};
            }
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_code
