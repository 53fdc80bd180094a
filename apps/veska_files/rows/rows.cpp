// A window's rows: its entries filtered (hidden files, the filter text), sorted folders
// first, and its selection carried across every rebuild by name.
#include <algorithm>
#include <unordered_set>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/desktop/desktop.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/words/words.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_files {

namespace {

// Needs nothing but operator<, and gives exactly -1, 0 or 1.
int three_way(auto a, auto b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// Borrowed pointers that must outlive the sort. `sizes`, when set, runs parallel to `entries`, not
// to the rows.
struct Sort_Key {
    const std::vector<File_Entry>* entries = nullptr;
    std::int64_t col = 0;
    bool ascending = true;
    const std::vector<std::int64_t>* sizes = nullptr;
};

// Takes indices into the entries, not row numbers. It must stay a strict ordering, false for two
// equal items, because std::sort requires one.
bool less_rows(const Sort_Key& k, std::int64_t ia, std::int64_t ib) {
    const File_Entry& a = (*k.entries)[std::size_t(ia)];
    const File_Entry& b = (*k.entries)[std::size_t(ib)];
    // A negative column ranks by score, highest first, then by name. It returns before the folder
    // test and the direction, so folders and files mix.
    if (k.col < 0) {
        if (a.score != b.score) return a.score > b.score;
        return a.name_lower < b.name_lower;
    }
    // Decided before the direction is applied, so folders stay on top in a descending sort too.
    if (a.is_dir != b.is_dir) return a.is_dir;
    int c = 0;
    switch (k.col) {
        case 0:
            c = a.name_lower.compare(b.name_lower);
            break;
        case 1:
            c = three_way(a.mtime, b.mtime);
            break;
        case 2:
            c = k.sizes ? three_way((*k.sizes)[std::size_t(ia)], (*k.sizes)[std::size_t(ib)])
                        : three_way(a.size, b.size);
            break;
        default:
            if (!a.origin.empty() || !b.origin.empty())
                c = a.origin.compare(b.origin);
            else if (!a.target.empty() || !b.target.empty())
                c = parent_of(a.target).compare(parent_of(b.target));
            else
                c = kind_str(a).compare(kind_str(b));
            break;
    }
    // Cut down to its sign before it is negated: string compare may return any int, and the lowest
    // int has no negative.
    c = c < 0 ? -1 : c > 0 ? 1 : 0;
    if (!k.ascending) c = -c;
    if (c != 0) return c < 0;
    if (k.col == 0) return false;
    // Ties go by ascending name whatever the direction, so files of equal size keep their order
    // when the column is flipped.
    return a.name_lower < b.name_lower;
}

}  // namespace

std::string entry_path(const State& s, const File_Entry& e) {
    return e.target.empty() ? join(s.win->path, e.name) : e.target;
}

// The selection holds row numbers, which mean nothing once the rows are rebuilt, so it is emptied
// and set again from the names in `select`. A name that was filtered out or is gone is simply not
// selected.
void rebuild_rows(State& s, const std::vector<std::string>& select) {
    Window& w = *s.win;
    w.rows.clear();
    // Lowered to match `name_lower`, and trimmed, so a filter of blanks alone hides nothing.
    std::string key = ostel::ucd::lower_case(std::string(ostel::ucd::trim_white_space(veska::text_view(w.filter))));
    for (std::size_t i = 0; i < w.entries.size(); ++i) {
        const File_Entry& e = w.entries[i];
        if (!s.show_hidden && (e.hidden || e.name.starts_with('.'))) continue;
        if (!key.empty() && e.name_lower.find(key) == std::string::npos) continue;
        if (w.desktop && !desk_shows(s, w, e.name)) continue;
        w.rows.push_back(std::int64_t(i));
    }
    std::vector<std::int64_t> sizes;
    Sort_Key k{&w.entries, w.sort_col, !w.sort_desc, nullptr};
    if (w.sort_col == 2) {
        // One size for each entry, the hidden and filtered ones included, since less_rows looks
        // sizes up by entry index.
        sizes.reserve(w.entries.size());
        for (const File_Entry& e : w.entries) {
            if (!e.is_dir || w.path == "backup://") {
                sizes.push_back(e.size);
                continue;
            }
            auto it = s.dir_sizes.find(entry_path(s, e));
            // A folder not measured yet counts as -1, which keeps it apart from a measured folder
            // of 0 bytes.
            sizes.push_back(it == s.dir_sizes.end() ? -1 : it->second.bytes);
        }
        k.sizes = &sizes;
    }
    if (w.rows.size() >= 2)
        std::sort(w.rows.begin(), w.rows.end(), [&](std::int64_t a, std::int64_t b) { return less_rows(k, a, b); });
    w.selection.rows.clear();
    ++w.selection.version;
    if (select.empty()) return;
    // Views into `select`, which has to stay unchanged until the loop below ends.
    std::unordered_set<std::string_view> want(select.begin(), select.end());
    std::int64_t first = -1;
    for (std::size_t r = 0; r < w.rows.size(); ++r)
        if (want.contains(w.entries[std::size_t(w.rows[r])].name)) {
            veska::selection_toggle(w.selection, std::int64_t(r));
            if (first < 0) first = std::int64_t(r);
        }
    if (first >= 0) w.selection.cursor = w.selection.anchor = first;
}

// Walks the rows rather than the selection, so the names come in the order shown.
std::vector<std::string> selected_names(const State& s) {
    const Window& w = *s.win;
    std::vector<std::string> out;
    for (std::size_t r = 0; r < w.rows.size(); ++r)
        if (w.selection.rows.contains(std::int64_t(r))) out.push_back(w.entries[std::size_t(w.rows[r])].name);
    return out;
}

std::vector<std::string> selected_paths(const State& s) {
    const Window& w = *s.win;
    std::vector<std::string> out;
    for (std::size_t r = 0; r < w.rows.size(); ++r)
        if (w.selection.rows.contains(std::int64_t(r))) out.push_back(entry_path(s, w.entries[std::size_t(w.rows[r])]));
    return out;
}

// The pointer goes into the window's entries and is good only until they change. Null unless
// exactly one existing row is selected.
const File_Entry* single_selected(const State& s) {
    const Window& w = *s.win;
    if (w.selection.rows.size() != 1) return nullptr;
    std::int64_t r = *w.selection.rows.begin();
    if (r < 0 || std::size_t(r) >= w.rows.size()) return nullptr;
    return &w.entries[std::size_t(w.rows[std::size_t(r)])];
}

Cmd sorted_again(State& s) {
    // The names are copied out before the rebuild clears the selection they come from.
    rebuild_rows(s, selected_names(s));
    Window& w = *s.win;
    if (!is_virtual(w.path)) {
        // Ascending by name is the default and is stored as no entry at all, so the map holds just
        // the folders sorted otherwise.
        if (w.sort_col == 0 && !w.sort_desc)
            s.folder_sorts.erase(w.path);
        else
            s.folder_sorts[w.path] = {MORRIN_COLS[std::size_t(std::clamp<std::int64_t>(w.sort_col, 0, 3))],
                                      !w.sort_desc};
    }
    return veska::batch(prefs_changed(s), dir_sizes_wanted(s));
}

// Compares in one direction after the length check, so it counts on lists without duplicates: {x,
// x} against {x, y} would pass.
bool same_set(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(),
                       [&](const std::string& x) { return std::find(b.begin(), b.end(), x) != b.end(); });
}

}  // namespace veska_files
