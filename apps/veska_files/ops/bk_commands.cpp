// Putting things back from a backup shown in a window: the selected entries where they
// were, into a chosen folder, by a drop or paste onto a folder, and whatever of the shown
// folder is missing from the home folder. Each becomes one restore job.
#include <sys/stat.h>

#include <format>

#include "apps/fsx/fsx.hpp"
#include "apps/trash/trash.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/ops/bk_commands.hpp"
#include "apps/veska_files/ops/bk_restore.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

namespace {

// A path made of slashes alone becomes empty, which callers read as the top of the backup.
std::string_view trim_slashes(std::string_view p) {
    while (p.starts_with('/')) p.remove_prefix(1);
    while (p.ends_with('/')) p.remove_suffix(1);
    return p;
}

// "Docs/a.txt/" gives "a.txt"; the top of a backup has no name and gives ".".
std::string last_part(std::string_view rel) {
    rel = trim_slashes(rel);
    if (rel.empty()) return ".";
    const std::size_t slash = rel.rfind('/');
    return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

const char* verb(const std::vector<std::string>& rels) {
    return rels.size() == 1 ? "is" : "are";
}

// The root folder is treated as empty so that "/" and "x" make "/x" and not "//x". An empty rel
// gives the folder unchanged.
std::string joined(const std::string& folder, std::string_view rel) {
    return rel.empty() ? folder : (folder == "/" ? "" : folder) + "/" + std::string(rel);
}

void close_menu(Window& w) {
    w.ctx_open = false;
}

// Has to follow each answer of the folder dialog, a cancelled one too: while bk_restore_picking is
// set, bk_restore_to_ask refuses to open another.
void clear_pick(State& s) {
    s.bk_restore_picking = false;
    s.bk_restore_snap.clear();
    s.bk_restore_rels.clear();
}

Msg restore_folder_picked(const veska::Ev<veska::Files>& ev) {
    return Msg(msg::Bk_Restore_To_Picked{ev.value});
}

}  // namespace

Bk_Selection bk_selection(const State& s) {
    Bk_Selection out;
    const Window& w = *s.win;
    const auto here = bk_split(w.path);
    // An empty name means the window shows the list of backups, where no single backup can be
    // restored from.
    if (!here || here->name.empty()) return out;
    out.snap = here->name;
    for (std::size_t r = 0; r < w.rows.size(); ++r) {
        if (!w.selection.rows.contains(std::int64_t(r))) continue;
        // The selection holds positions on screen; w.rows turns each into an index in w.entries,
        // so sorting or filtering doesn't mix up entries.
        const File_Entry& e = w.entries[std::size_t(w.rows[r])];
        // An entry with a target of its own is taken from there, otherwise from the shown folder.
        // The target can lead into another backup, and such rows are skipped below because a job
        // restores from one snapshot only.
        const std::string at = !e.target.empty() ? e.target : joined(w.path, e.name);
        const auto split = bk_split(at);
        if (!split || split->name != out.snap) continue;
        const std::string inner(trim_slashes(split->rest));
        if (!inner.empty()) out.rels.push_back(inner);
    }
    return out;
}

std::string bk_what(const std::vector<std::string>& rels) {
    if (rels.size() == 1) return std::format("\u201c{}\u201d", last_part(rels[0]));
    return std::format("{} items", rels.size());
}

Cmd bk_restore_sel(State& s) {
    close_menu(*s.win);
    Bk_Selection sel = bk_selection(s);
    if (sel.rels.empty()) return {};
    std::vector<std::string> targets;
    // Targets and rels run in step: "Docs/a.txt" goes to the same path below the home folder.
    // bk_put refuses lists of different lengths.
    for (const std::string& rel : sel.rels) targets.push_back(joined(s.home, rel));
    // The texts are made before the lists and the snapshot name are moved into bk_put, which would
    // leave them nothing to read.
    const std::string what = bk_what(sel.rels);
    std::string done = std::format("{} {} back in your Home.", what, verb(sel.rels));
    std::string label = std::format("Restoring {} from {}", what, bk_label_of(s, sel.snap));
    return bk_put(s, Bk_Put_Mode::In_Place, std::move(sel.snap), std::move(sel.rels), std::move(targets),
                  std::move(label), "", std::move(done));
}

Cmd bk_restore_to_ask(State& s) {
    close_menu(*s.win);
    // The pick is kept in the state and not in the window, so one dialog at a time serves all
    // windows.
    if (s.bk_restore_picking) return {};
    Bk_Selection sel = bk_selection(s);
    if (sel.rels.empty()) return {};
    const std::string what = bk_what(sel.rels);
    // The selection is stored now because it may change, or the window may move on, while the
    // dialog is open.
    s.bk_restore_snap = std::move(sel.snap);
    s.bk_restore_rels = std::move(sel.rels);
    s.bk_restore_picking = true;
    s.restore_win = s.win->id;
    return veska::open_files<Msg>(veska::handler_fn(restore_folder_picked), std::format("Restore {} to", what), false,
                                  true, {}, s.home, "Restore");
}

Cmd bk_restore_to_picked(State& s, const veska::Files& f) {
    Cmd out;
    if (s.bk_restore_picking && f.ok && !f.paths.empty() && !s.bk_restore_rels.empty()) {
        const std::string& folder = f.paths[0];
        struct stat st{};
        // stat follows links, so a link to a folder is accepted. A folder that has vanished since
        // it was picked fails here too.
        if (!is_virtual(folder) && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            out = bk_put_into(s, s.bk_restore_snap, s.bk_restore_rels, folder);
        else
            push_toast(s, std::format("\u201c{}\u201d isn't a folder Files can restore into.", last_part(folder)),
                       veska::Tone::Warning);
    }
    // Comes after bk_put_into, which gets the stored snapshot and paths by reference and would
    // find them empty if they were cleared first.
    clear_pick(s);
    return out;
}

// Only the last part of each path is kept, so "a/x.txt" and "b/x.txt" get the same target.
// bk_put_run settles this while restoring: the second finds the first in place and takes a free
// name.
Cmd bk_put_into(State& s, const std::string& snap, const std::vector<std::string>& rels, const std::string& folder) {
    if (trash::in_trash(folder)) {
        push_toast(s, "What's in a backup can't go in the Rubbish Bin. Drop it on a folder to restore a copy there.",
                   veska::Tone::Warning);
        return {};
    }
    if (is_virtual(folder)) {
        push_toast(s, "Open a folder to restore into; a backup can't be changed.", veska::Tone::Warning);
        return {};
    }
    std::vector<std::string> targets;
    for (const std::string& rel : rels) targets.push_back(joined(folder, last_part(rel)));
    if (folder == s.win->path) s.win->keep_names.clear();
    const std::string what = bk_what(rels), where = folder_label(folder, s.home, s.bin_files);
    std::string done = std::format("Restored {} to {}.", what, where);
    std::string label = std::format("Restoring {} from {} to {}", what, bk_label_of(s, snap), where);
    return bk_put(s, Bk_Put_Mode::Into_Folder, snap, rels, std::move(targets), std::move(label), "", std::move(done));
}

// The first item decides which backup is meant, and items from elsewhere are passed over. If the
// first isn't inside a backup, or nothing but whole backups was dropped, rels stays empty and only
// the hint is shown.
Cmd bk_drop(State& s, const std::vector<std::string>& paths, const std::string& folder) {
    const auto first = paths.empty() ? std::nullopt : bk_split(paths[0]);
    std::vector<std::string> rels;
    if (first && !first->name.empty())
        for (const std::string& p : paths) {
            const auto split = bk_split(p);
            if (!split || split->name != first->name) continue;
            const std::string inner(trim_slashes(split->rest));
            if (!inner.empty()) rels.push_back(inner);
        }
    if (rels.empty()) {
        push_toast(s, "A whole backup is restored from Settings \u203a Backups. Open it to restore what's in it.",
                   veska::Tone::Warning);
        return {};
    }
    // first holds a value here, since rels gets its entries only when it does.
    return bk_put_into(s, first->name, rels, folder);
}

Cmd bk_restore_missing(State& s) {
    Window& w = *s.win;
    close_menu(w);
    const auto here = bk_split(w.path);
    // bk_here is answered later than the listing, so it counts only if it speaks of the folder now
    // shown.
    if (!here || here->name.empty() || w.bk_here.place != w.path || !w.bk_here.real) return {};
    const std::string inner(trim_slashes(here->rest));
    std::vector<std::string> rels, targets;
    for (std::int64_t row : w.rows) {
        const File_Entry& e = w.entries[std::size_t(row)];
        // Entries marked gone are the ones missing from the home folder. The mark may have aged by
        // the time the job runs, so the Missing mode makes bk_put_run look again before writing.
        if (!e.gone) continue;
        rels.push_back(inner.empty() ? e.name : inner + "/" + e.name);
        // Uses the path just added, which keeps both lists in step.
        targets.push_back(joined(s.home, rels.back()));
    }
    if (rels.empty()) return {};
    const std::string what = bk_what(rels);
    std::string done =
        std::format("{} {} back in {}.", what, verb(rels), folder_label(joined(s.home, inner), s.home, s.bin_files));
    std::string label = std::format("Restoring {} from {}", what, bk_label_of(s, here->name));
    return bk_put(s, Bk_Put_Mode::Missing, here->name, std::move(rels), std::move(targets), std::move(label), "",
                  std::move(done));
}

void bk_snaps_in(State& s, std::vector<Bk_Label> labels) {
    // The labels are stored before the titles are made again, because the titles are built from
    // them.
    s.bk_labels = std::move(labels);
    for (auto& w : s.windows)
        if (w->path.starts_with("backup://")) w->title = place_title(s, w->path);
}

void bk_here_in(State& s, Bk_Here here) {
    // An answer for a folder the window has left is dropped; kept, it would offer steps that
    // belong to another place.
    if (!here.place.empty() && here.place == s.win->path) s.win->bk_here = std::move(here);
}

Cmd bk_step(State& s, bool newer) {
    Window& w = *s.win;
    const auto split = bk_split(w.path);
    if (!split || split->name.empty() || w.bk_here.place != w.path) return {};
    const std::string& to = newer ? w.bk_here.newer : w.bk_here.older;
    // Empty means no backup in that direction holds this folder.
    if (to.empty()) return {};
    // The names are noted before go_to leaves the listing, so the same entries can be selected in
    // the other backup.
    w.keep_names = selected_names(s);
    return go_to(s, bk_place(to, trim_slashes(split->rest)));
}

// Moves or lends each message's contents to its command; tags not listed here do nothing.
Cmd bk_msg(State& s, Msg& m) {
    switch (m.tag()) {
        case Msg_Tag::Bk_Restore_Sel: return bk_restore_sel(s);
        case Msg_Tag::Bk_Restore_To_Ask: return bk_restore_to_ask(s);
        case Msg_Tag::Bk_Restore_To_Picked: return bk_restore_to_picked(s, m.as<Msg_Tag::Bk_Restore_To_Picked>().f);
        case Msg_Tag::Bk_Restore_Missing: return bk_restore_missing(s);
        case Msg_Tag::Bk_Here_In: bk_here_in(s, std::move(m.as<Msg_Tag::Bk_Here_In>().here)); return {};
        case Msg_Tag::Bk_Step: return bk_step(s, m.as<Msg_Tag::Bk_Step>().newer);
        case Msg_Tag::Bk_Browse_Here:
            return bk_browse_here(s, m.as<Msg_Tag::Bk_Browse_Here>().side, m.as<Msg_Tag::Bk_Browse_Here>().tag);
        case Msg_Tag::Bk_Found: return bk_found(s, m.as<Msg_Tag::Bk_Found>());
        default: return {};
    }
}

}  // namespace veska_files
