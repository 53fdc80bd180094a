// Renaming many items of one folder at once: a live preview judged against the names the
// window has read, then a job that moves every item to a unique temporary name first and
// to its new name second, so names may be exchanged among the renamed items. Nothing is
// ever renamed over an existing item.
#include <unistd.h>

#include <format>
#include <memory>
#include <unordered_set>

#include "apps/fsx/fsx.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

namespace {

// Work order for the worker thread: `olds` and `news` are parallel, so index i pairs an item with
// its new name. `win` isn't used by the renaming; it travels back in the closing message.
struct Bulk_Job {
    std::string dir;
    std::vector<std::string> olds, news;
    std::int64_t win = 0;
};

// Scans left to right without overlap, and never searches inserted text again: "aaa" with "aa"
// replaced by "b" gives "ba".
std::string replaced(std::string_view name, std::string_view find, std::string_view with) {
    // An empty search text matches at every position without moving `at` on, so the loop below
    // would never end.
    if (find.empty()) return std::string(name);
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t hit = name.find(find, at);
        if (hit == std::string_view::npos) {
            out += name.substr(at);
            return out;
        }
        out += name.substr(at, hit - at);
        out += with;
        at = hit + find.size();
    }
}

// The pattern over one name: '*' the stem, a run of '#' the counter padded to the run's
// length; without '#' the counter goes after; the extension last.
std::string patterned(std::string_view name, std::string_view pattern, std::int64_t counter) {
    // Only the last dot splits, and a dot in first place doesn't: "a.tar.gz" has the stem "a.tar",
    // while ".profile" is all stem.
    const std::size_t dot = name.rfind('.');
    const bool split = dot != std::string_view::npos && dot != 0;
    const std::string_view stem = split ? name.substr(0, dot) : name;
    const std::string_view ext = split ? name.substr(dot) : std::string_view{};
    const std::string number = std::to_string(counter);
    std::string out;
    bool hashes = false;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern[i] == '*') {
            out += stem;
            ++i;
        } else if (pattern[i] == '#') {
            std::size_t run = 0;
            while (i < pattern.size() && pattern[i] == '#') ++run, ++i;
            // Padding only widens: counter 7 in "##" gives "07", and 123 stays "123". So "Trip
            // ###" over "a.jpg" with counter 12 gives "Trip 012.jpg".
            if (number.size() < run) out.append(run - number.size(), '0');
            out += number;
            hashes = true;
        } else {
            out += pattern[i++];
        }
    }
    // An empty pattern behaves like "*": "a.txt" with counter 1 becomes "a1.txt".
    if (pattern.empty()) out += stem;
    if (!hashes) out += number;
    out += ext;
    return out;
}

void bulk_work(veska::Job& job) {
    std::unique_ptr<Bulk_Job> b = veska::job_take<Bulk_Job>(job);
    if (!b) return;
    const std::size_t n = std::min(b->olds.size(), b->news.size());
    std::vector<std::string> temps(n);
    std::int64_t ok = 0, fail = 0, stranded = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // An unchanged item keeps its name throughout. Its empty `temps` slot makes the second
        // pass skip it, and it counts neither as renamed nor as failed.
        if (b->news[i] == b->olds[i]) continue;
        const std::string from = b->dir + "/" + b->olds[i];
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string temp = std::format("{}/.bulk-rename-{}-{}-{}", b->dir, ::getpid(), i, attempt);
            const fsx::Fs_Error e = fsx::rename_noreplace(from, temp);
            if (!e) {
                temps[i] = std::move(temp);
                break;
            }
            // Only a taken temporary name is worth another number; another error, such as a
            // missing permission, would just repeat.
            if (!fsx::is_exists(e)) break;
        }
        if (temps[i].empty()) ++fail;
    }
    // Starts only once the items have left their old names. With a→b and b→a, both names are free
    // by now, whichever item goes first.
    for (std::size_t i = 0; i < n; ++i) {
        if (temps[i].empty()) continue;
        if (!fsx::rename_noreplace(temps[i], b->dir + "/" + b->news[i])) {
            ++ok;
            continue;
        }
        ++fail;
        // The item goes back to its old name if it can. That fails too when, say, another renamed
        // item has just taken that name; the item then stays under its temporary one. A stranded
        // item is counted in `fail` as well.
        if (fsx::rename_noreplace(temps[i], b->dir + "/" + b->olds[i])) ++stranded;
    }
    veska::job_post(job, Msg(msg::Bulk_Done{ok, fail, stranded, b->win}));
}

}  // namespace

// Leaves `bulk_open` and the text fields alone; callers set those themselves.
void bulk_clear(Window& w) {
    w.bulk_dir.clear();
    w.bulk_names.clear();
    w.bulk_preview.clear();
    w.bulk_bad.clear();
    w.bulk_bad_count = 0;
    w.bulk_changed = 0;
}

Cmd bulk_begin(State& s) {
    Window& w = *s.win;
    if (is_virtual(w.path) || w.path == s.bin_files) return {};
    std::vector<std::string> names = selected_names(s);
    if (names.size() < 2) return {};
    bulk_clear(w);
    w.bulk_dir = w.path;
    w.bulk_names = std::move(names);
    w.bulk_mode = 0;
    w.bulk_start = 1;
    veska::text_set(w.bulk_find, "");
    veska::text_set(w.bulk_replace, "");
    veska::text_set(w.bulk_pattern, "*");
    w.edit_row = -1;
    w.ctx_open = false;
    w.bulk_open = true;
    // Has to come after the fields are set, since it reads them. With an empty search text no name
    // changes yet, so `bulk_apply` refuses until something is typed.
    bulk_recompute(w);
    return {};
}

// Rebuilds the preview and the flags from scratch, parallel to `bulk_names`. It must run after a
// change to the mode, start or texts, because `bulk_apply` relies on its two counts.
std::int64_t bulk_recompute(Window& w) {
    const std::size_t n = w.bulk_names.size();
    w.bulk_preview.assign(n, {});
    w.bulk_bad.assign(n, 0);
    w.bulk_bad_count = 0;
    w.bulk_changed = 0;
    const std::string_view find = veska::text_view(w.bulk_find), with = veska::text_view(w.bulk_replace),
                           pattern = veska::text_view(w.bulk_pattern);
    for (std::size_t i = 0; i < n; ++i)
        w.bulk_preview[i] = w.bulk_mode == 1 ? patterned(w.bulk_names[i], pattern, w.bulk_start + std::int64_t(i))
                                             : replaced(w.bulk_names[i], find, with);
    // These sets hold views into the window's own strings, so the entries, names and preview must
    // not be resized while they are in use.
    std::unordered_set<std::string_view> present, olds(w.bulk_names.begin(), w.bulk_names.end()), proposed;
    for (const File_Entry& e : w.entries) present.insert(e.name);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& p = w.bulk_preview[i];
        const std::string& o = w.bulk_names[i];
        bool bad = p.empty() || p.find('/') != std::string::npos || p == "." || p == "..";
        if (!bad && proposed.contains(p)) bad = true;  // the first to propose it keeps it
        if (!bad && p.starts_with('.') && !o.starts_with('.')) bad = true;  // it would hide
        if (p != o) ++w.bulk_changed;
        // A name among `olds` is allowed because the job's first pass vacates it. If its holder
        // keeps that name, the holder proposes it too, and the duplicate check flags whichever of
        // the two comes second.
        if (present.contains(p) && !olds.contains(p)) bad = true;  // taken by an item that stays
        proposed.insert(p);
        w.bulk_bad[i] = bad;
        w.bulk_bad_count += bad;
    }
    return w.bulk_changed;
}

Cmd bulk_apply(State& s) {
    Window& w = *s.win;
    if (!w.bulk_open || w.bulk_bad_count != 0 || w.bulk_changed == 0) return {};
    auto b = std::make_unique<Bulk_Job>(Bulk_Job{w.bulk_dir, w.bulk_names, w.bulk_preview, w.id});
    // Filled from the lists before `bulk_clear` empties them; the job has its own copies.
    w.keep_names.clear();
    for (std::size_t i = 0; i < w.bulk_names.size(); ++i)
        if (w.bulk_preview[i] != w.bulk_names[i]) w.keep_names.push_back(w.bulk_preview[i]);
    w.bulk_open = false;
    bulk_clear(w);
    return veska::job<Msg>(bulk_work, veska::job_data(std::move(b)), {});
}

Cmd bulk_done(State& s, const msg::Bulk_Done& m) {
    if (m.fail > 0)
        push_toast(s,
                   std::format("Renamed {}. {} couldn't be renamed (a name was taken meanwhile, or no permission).",
                               m.ok, m.fail),
                   veska::Tone::Warning);
    if (m.stranded > 0)
        push_toast(s,
                   std::format("{} item{} kept a temporary name starting \u201c.bulk-rename-\u201d. Rename {} by hand.",
                               m.stranded, m.stranded == 1 ? "" : "s", m.stranded == 1 ? "it" : "them"),
                   veska::Tone::Danger);
    // The folder is read again even after failures, since some items may have moved.
    return load(s);
}

}  // namespace veska_files
