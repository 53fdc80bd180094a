// The palette's commands, their ranking by a typed query, the highlight and running one.
#include "apps/veska_files/palette/palette.hpp"

#include <algorithm>
#include <format>

#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_files {

namespace {

// The added slash keeps a neighbour such as "files2" from matching "files". Without the check for
// empty, the prefix would be "/" and every absolute path would count as in the bin.
bool in_bin(const State& s, std::string_view location) {
    return !s.bin_files.empty() && (location == s.bin_files || location.starts_with(s.bin_files + "/"));
}

// Goes through two indices: a selected row leads into w.rows, whose value leads into w.entries. A
// row out of range isn't counted, so the total then falls short of the selection's size.
std::int64_t selected_archives(const Window& w) {
    std::int64_t n = 0;
    for (std::int64_t r : w.selection.rows)
        if (r >= 0 && std::size_t(r) < w.rows.size() && is_archive(w.entries[std::size_t(w.rows[std::size_t(r)])].name))
            ++n;
    return n;
}

// A search has no place of its own in w.path, so the folder it started from is judged instead.
bool inside_archive(const Window& w) {
    const std::string& l = w.path == "search://" ? w.search_root : w.path;
    auto a = arc_split(l);
    return a && !a->archive.empty();
}

// The ascending words come first, matching Sort_Dir{false} and Sort_Dir{true} in palette_commands.
std::array<std::string_view, 2> direction_words(std::int64_t col) {
    if (col == 1) return {"Oldest first", "Newest first"};
    if (col == 2) return {"Smallest first", "Largest first"};
    return {"A to Z", "Z to A"};
}

std::string bookmark_label(const State& s, const Bookmark& b) {
    if (!b.label.empty()) return b.label;
    if (b.path.starts_with("uri:")) return pretty_uri(std::string_view(b.path).substr(4));
    return folder_label(b.path, s.home, s.bin_files);
}

// A position in `order`, not in `cmds`; 0 also when nothing is enabled or the order is empty, so
// callers must still check before using it.
std::int64_t first_enabled(const std::vector<Palette_Command>& cmds, const std::vector<std::size_t>& order) {
    for (std::size_t r = 0; r < order.size(); ++r)
        if (!cmds[order[r]].disabled) return std::int64_t(r);
    return 0;
}

}  // namespace

// Builds the whole list from the current window and State. Commands that don't apply are kept but
// marked disabled, and their messages are never sent by palette_run. The order here is the one
// shown while nothing is typed, and it settles ties in the ranking.
std::vector<Palette_Command> palette_commands(const State& s) {
    const Window& w = *s.win;
    const bool virt = is_virtual(w.path), bin = in_bin(s, w.path);
    const std::int64_t sel = std::int64_t(w.selection.rows.size());
    // Without the test for a selection, 0 archives among 0 rows would enable Extract here.
    const bool all_archives = sel > 0 && selected_archives(w) == sel;
    std::vector<Palette_Command> out;
    auto add = [&](std::string_view section, std::string title, std::string_view keys, Msg m, bool disabled) {
        out.push_back({section, std::move(title), keys, std::move(m), disabled});
    };
    add("File", "New folder", "Ctrl+Shift+N", Msg(msg::New_Folder{}), virt || bin);
    add("File", "New file", "", Msg(msg::New_File{}), virt || bin);
    add("File", "Open with\u2026", "", Msg(msg::Open_With_Start{}), sel != 1);
    // Rename is barred at the top of the bin but not in folders below it, unlike New folder, which
    // is barred throughout.
    add("File", "Rename", "F2", Msg(msg::Edit_Start{w.selection.cursor}), virt || sel == 0 || w.path == s.bin_files);
    add("File", "Duplicate", "", Msg(msg::Duplicate_Sel{}), virt || sel == 0);
    // Needs no selection in a real folder; it is disabled only in a virtual place with nothing
    // selected.
    add("File", "Properties", "Alt+Enter", Msg(msg::Props_Start{false}), sel == 0 && virt);
    add("File", "Cut", "Ctrl+X", Msg(msg::Cut_Sel{}), sel == 0);
    add("File", "Copy", "Ctrl+C", Msg(msg::Copy_Sel{}), sel == 0);
    add("File", "Paste", "Ctrl+V", Msg(msg::Paste_Ask{}), virt || bin);
    add("File", "Copy path", "Ctrl+Shift+C", Msg(msg::Copy_Path{}), false);
    add("File", "Select all", "Ctrl+A", Msg(msg::Select_All{}), false);
    add("File", "Compress\u2026", "", Msg(msg::Compress_Sel{}), sel == 0);
    add("File", "Extract here", "", Msg(msg::Extract_Sel{}), !all_archives);
    add("File", "Extract to\u2026", "", Msg(msg::Extract_To_Ask{false}), !inside_archive(w) && !all_archives);
    add("File", "Move to Rubbish Bin", "Delete", Msg(msg::Trash_Sel{}), sel == 0);
    add("File", "Delete permanently\u2026", "Shift+Delete", Msg(msg::Delete_Ask{}), sel == 0);
    add("File", "Empty Rubbish Bin\u2026", "", Msg(msg::Empty_Bin_Ask{}), false);
    add("File", "Open terminal here", "", Msg(msg::Terminal_Here{}), virt);
    add("View", "List view", "Ctrl+1", Msg(msg::Set_Grid{false}), false);
    add("View", "Icon view", "Ctrl+2", Msg(msg::Set_Grid{true}), false);
    const auto cols = cols_of(s);
    for (std::size_t i = 0; i < cols.size(); ++i) {
        // The mark becomes part of the title, and so of palette_id: the sorted column's command
        // has another id than before the sort.
        std::string_view mark = std::int64_t(i) != w.sort_col ? "" : w.sort_desc ? " \u25BC" : " \u25B2";
        add("View", std::format("Sort by {}{}", ostel::ucd::lower_case(std::string(cols[i].title)), mark), "",
            Msg(msg::Sort_By{std::int64_t(i)}), false);
    }
    const auto dir = direction_words(w.sort_col);
    // The direction already in force is the disabled one.
    add("View", std::string(dir[0]), "", Msg(msg::Sort_Dir{false}), !w.sort_desc);
    add("View", std::string(dir[1]), "", Msg(msg::Sort_Dir{true}), w.sort_desc);
    add("View", s.show_hidden ? "Hide hidden files" : "Show hidden files", "Ctrl+H", Msg(msg::Toggle_Hidden{}), false);
    add("View", s.preview_on ? "Hide the preview" : "Show the preview", "Alt+P", Msg(msg::Toggle_Preview{}), false);
    add("View", "Zoom in", "Ctrl++", Msg(msg::Zoom{48.0f}), false);
    add("View", "Zoom out", "Ctrl+-", Msg(msg::Zoom{-48.0f}), false);
    add("View", "Actual size", "Ctrl+0", Msg(msg::Zoom_Reset{}), false);
    add("View", "Reload", "F5", Msg(msg::Reload{}), false);
    add("View", "Settings\u2026", "Ctrl+,", Msg(msg::Settings_Open{}), false);
    add("Go", "Go to folder\u2026", "Ctrl+L", Msg(msg::Path_Start{}), false);
    add("Go", "Search", "Ctrl+Shift+F", Msg(msg::Search_Toggle{}), false);
    add("Go", "Back", "Alt+Left", Msg(msg::Go_Back{}), w.back.empty());
    add("Go", "Forward", "Alt+Right", Msg(msg::Go_Fwd{}), w.fwd.empty());
    add("Go", "Enclosing folder", "Alt+Up", Msg(msg::Go_Up{}), false);
    for (const Side_Entry& p : s.places) add("Go", "Go to " + p.label, "", Msg(msg::Nav_To{p.path}), false);
    for (const Bookmark& b : s.bookmarks) add("Go", "Go to " + bookmark_label(s, b), "", Msg(msg::Nav_To{b.path}), false);
    for (const Side_Entry& d : s.devices) add("Go", "Go to " + d.label, "", Msg(msg::Nav_To{d.path}), false);
    add("Go", "Browse Network", "", Msg(msg::Nav_To{"network://"}), false);
    add("Go", "Connect to server\u2026", "", Msg(msg::Net_Connect_Start{}), false);
    return out;
}

// Scores a title by finding the query's characters in it in order, gaps allowed, or gives -1 if
// one is left over. Each takes the first place that fits, with no second try. "nf" on "New folder"
// gets 7 for the first letter, 7 for the f after a space and 16 for the short title (2 + 24 - 10),
// so 30. `query` must be in lower case already, as only the title is lowered, and only its ASCII
// letters.
std::int64_t palette_filter(std::string_view title, std::string_view query) {
    if (title.empty() || query.empty()) return -1;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    std::int64_t score = 0;
    std::size_t j = 0;
    std::int64_t last = -2;
    // The first character has none before it, so it is handled apart and the loop can look at
    // title[k - 1].
    if (lower(title[0]) == query[0]) {
        score = 7;
        j = 1;
        last = 0;
    }
    for (std::size_t k = 1; k < title.size() && j < query.size(); ++k) {
        if (lower(title[k]) != query[j]) continue;
        const char before = title[k - 1];
        score += std::string_view(" -./_").find(before) != std::string_view::npos ? 7 : 1;
        // A match right after the last one earns more: "re" on "Rename" gets 7, then 1 + 4, and 20
        // for length, so 32.
        if (last == std::int64_t(k) - 1) score += 4;
        last = std::int64_t(k);
        ++j;
    }
    if (j < query.size()) return -1;
    return score + std::max<std::int64_t>(0, std::int64_t(query.size()) + 24 - std::int64_t(title.size()));
}

// Returns indices into `cmds`, leaving the commands unmoved. Only titles are searched, not
// sections or shortcuts, and disabled commands stay in.
std::vector<std::size_t> palette_order(const State& s, const std::vector<Palette_Command>& cmds) {
    std::string query(ostel::ucd::trim_white_space(veska::text_view(s.win->commands_text)));
    query = ostel::ucd::lower_case(query);
    std::vector<std::size_t> out;
    if (query.empty()) {
        for (std::size_t i = 0; i < cmds.size(); ++i) out.push_back(i);
        return out;
    }
    std::vector<std::pair<std::size_t, std::int64_t>> kept;
    for (std::size_t i = 0; i < cmds.size(); ++i)
        if (std::int64_t sc = palette_filter(cmds[i].title, query); sc >= 0) kept.push_back({i, sc});
    // Stable, so equal scores keep the order of palette_commands.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& k : kept) out.push_back(k.first);
    return out;
}

// Made from words rather than position, so it holds while the ranking changes. The lowest bit is
// set so that it is never 0, which palette_run takes to mean the highlighted row.
std::uint64_t palette_id(const Palette_Command& c) {
    return fnv1a(std::string(c.section) + "\x1f" + c.title) | 1;
}

// Works as a switch: called while open, it closes the palette. The text is emptied before
// palette_home, which ranks by it.
Cmd palette_open(State& s) {
    Window& w = *s.win;
    if (w.commands_open) {
        w.commands_open = false;
        return {};
    }
    veska::text_set(w.commands_text, "");
    w.commands_open = true;
    palette_home(s);
    w.ctx_open = false;
    w.side_ctx = false;
    return {};
}

void palette_home(State& s) {
    const auto cmds = palette_commands(s);
    s.win->commands_pick = first_enabled(cmds, palette_order(s, cmds));
}

void palette_key(State& s, veska::Key key) {
    const auto cmds = palette_commands(s);
    const auto order = palette_order(s, cmds);
    if (order.empty()) return;
    const std::int64_t n = std::int64_t(order.size());
    auto enabled = [&](std::int64_t r) { return !cmds[order[std::size_t(r)]].disabled; };
    // The order may have become shorter since the highlight was set, so it is brought back into
    // range first.
    std::int64_t f = std::clamp<std::int64_t>(s.win->commands_pick, 0, n - 1);
    if (key == veska::Key::Down || key == veska::Key::Up) {
        // Going up adds n - 1 and takes the remainder, which is one step back without a negative
        // number: of 5 rows, 0 goes to (0 + 4) % 5 = 4. After n steps the search is back at the
        // start, so with no enabled row the highlight stays.
        const std::int64_t step = key == veska::Key::Down ? 1 : n - 1;
        std::int64_t g = f;
        for (std::int64_t i = 0; i < n; ++i) {
            g = (g + step) % n;
            if (enabled(g)) {
                f = g;
                break;
            }
        }
    } else if (key == veska::Key::Page_Up) {
        // Aims 8 rows up, from 20 to 12, and goes on upwards past disabled rows. If it meets none
        // enabled up to the top, the loop below searches downwards from there.
        std::int64_t g = f >= 9 ? f - 8 : 0;
        while (g >= 1 && !enabled(g)) --g;
        std::int64_t pick = n - 1;
        for (std::int64_t r = g; r < n - 1; ++r)
            if (enabled(r)) {
                pick = r;
                break;
            }
        f = pick;
    } else if (key == veska::Key::Page_Down) {
        // Aims 8 rows down and takes the first enabled row from there. When there is none, or the
        // aim is past the end (20 + 8 of 25 rows), it starts at the last row and searches back
        // upwards.
        const std::int64_t g = f + 8;
        std::int64_t end = n - 1;
        for (std::int64_t r = g; r <= n - 2; ++r)
            if (enabled(r)) {
                end = r;
                break;
            }
        std::int64_t pick = 0;
        for (std::int64_t r = end; r >= 1; --r)
            if (enabled(r)) {
                pick = r;
                break;
            }
        f = pick;
    }
    s.win->commands_pick = f;
}

// Runs the command with this id, or the highlighted one for 0. An id that matches nothing in the
// current order, or a disabled command, does nothing and leaves the palette open.
Cmd palette_run(State& s, std::uint64_t id) {
    auto cmds = palette_commands(s);
    const auto order = palette_order(s, cmds);
    const Palette_Command* c = nullptr;
    if (id != 0) {
        for (std::size_t r : order)
            if (palette_id(cmds[r]) == id) {
                c = &cmds[r];
                break;
            }
    } else if (s.win->commands_pick >= 0 && std::size_t(s.win->commands_pick) < order.size()) {
        c = &cmds[order[std::size_t(s.win->commands_pick)]];
    }
    if (!c || c->disabled) return {};
    // Closed before the message is handled, so the command runs with the palette already shut.
    s.win->commands_open = false;
    Msg m = c->msg;
    return update_msg(s, m);
}

}  // namespace veska_files
