// Moving a window between locations: direct navigation, back, forward and up, reloads and
// the settle after changes on disk, and `load`, which starts the listing of the location.
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/usage/usage.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

std::string enter(State& s, std::string location) {
    Window& w = *s.win;
    if (location == parent_of(w.path)) {
        std::string_view base = base_name(w.path);
        w.keep_names = {std::string(w.path.empty() ? std::string_view(".") : base)};
    }
    std::string old = std::move(w.path);
    w.path = std::move(location);
    w.edit_row = -1;
    w.reveal_top = true;
    w.path_open = false;
    w.path_pick = -1;
    w.path_matches.clear();
    w.ctx_open = false;
    w.visible = {0, 0};
    // Nothing is selected in the folder entered, and the keyboard cursor names no row until
    // its listing arrives: the index it had belongs to the folder left.
    w.selection.rows.clear();
    w.selection.cursor = w.selection.anchor = -1;
    ++w.selection.version;
    if (w.filter.secret) veska::text_wipe(w.filter);
    veska::text_set(w.filter, "");
    free_thumbs(s);
    // Whether the folder lies on a network mount is found by the listing job (the mount
    // table is read off the UI thread); until it answers the window counts as local.
    w.remote = false;
    apply_folder_prefs(s);
    w.title = place_title(s, w.path);
    return old;
}

Cmd go_to(State& s, std::string_view location) {
    Window& w = *s.win;
    // Only an smb server is listed as a "uri:" place; any other address is opened (mounted).
    if (location.starts_with("uri:") && !bare_smb_server(location.substr(4))) return open_uri(s, location.substr(4));
    if (location == w.path) return load(s);
    std::string prev = enter(s, std::string(location));
    w.back.push_back(std::move(prev));
    w.fwd.clear();
    return load(s);
}

namespace {

Cmd start_listing(State& s, std::string fallback) {
    Window& w = *s.win;
    w.loading = true;
    Load_Request r;
    r.seq = w.load_seq;
    r.path = w.path;
    r.win = w.id;
    r.fallback = std::move(fallback);
    // A newer listing of the window makes the older one stop between entries: a listing
    // stuck on a dead mount holds up nothing but itself.
    const std::uint64_t tag = job_tag(w.id, Job_Kind::Listing);
    return veska::batch(veska::cancel<Msg>(job_tag(w.id, Job_Kind::Thumbs)), veska::cancel<Msg>(tag),
                        veska::job<Msg>(load_work, std::move(r), {}, tag));
}

// A backup place while the repository's key is not held: why nothing can be shown, or the
// key fetched (its answer lists the place again).
Cmd load_locked_backups(State& s) {
    Window& w = *s.win;
    bk_key_err_expire(s);
    w.entries.clear();
    rebuild_rows(s, {});
    w.loading = false;
    if (!s.bk_set_up) {
        w.err = "Backups aren't set up. Choose where they go in Settings \u203a Backups.";
    } else if (s.bk_mount.empty()) {
        w.err = bk_away(s) + " to see your backups.";
    } else if (s.bk_root.empty()) {
        w.err = "There are no backups on " + s.bk_name + " yet.";
    } else if (!s.bk_key_err.empty()) {
        w.err = s.bk_key_err;
    } else {
        w.err.clear();
        w.loading = true;
        return bk_want_key(s);
    }
    return {};
}

}  // namespace

Cmd load(State& s) {
    Window& w = *s.win;
    // The spare window (id 0) stands in for closed windows: it lists nothing, and a listing
    // of it would come back without a window to name.
    if (w.id == 0) return {};
    ++w.load_seq;
    if (w.path == "search://") return search_load(s);
    if (w.path.starts_with("usage://")) return usage_load(s);
    if (w.path.starts_with("backup://") && !s.bk_unlocked) return load_locked_backups(s);
    return start_listing(s, {});
}

Cmd load_checked(State& s, std::string fallback) {
    if (s.win->id == 0 || is_virtual(s.win->path)) return load(s);
    ++s.win->load_seq;
    return start_listing(s, std::move(fallback));
}

Cmd load_all(State& s) {
    Window* was = s.win;
    Cmd all;
    for (auto& w : s.windows) {
        s.win = w.get();
        all = veska::batch(std::move(all), load(s));
    }
    s.win = was;
    return all;
}

Cmd go_back(State& s) {
    Window& w = *s.win;
    if (w.back.empty()) return {};
    std::string to = std::move(w.back.back());
    w.back.pop_back();
    std::string prev = enter(s, std::move(to));
    w.fwd.push_back(std::move(prev));
    return load(s);
}

Cmd go_fwd(State& s) {
    Window& w = *s.win;
    if (w.fwd.empty()) return {};
    std::string to = std::move(w.fwd.back());
    w.fwd.pop_back();
    std::string prev = enter(s, std::move(to));
    w.back.push_back(std::move(prev));
    return load(s);
}

Cmd go_up(State& s) {
    Window& w = *s.win;
    const std::string& l = w.path;
    if (l == "search://") return search_leave(s);
    if (l.starts_with("uri:")) return go_to(s, "network://");
    if (auto a = arc_split(l)) {
        if (!a->inner.empty()) return go_to(s, arc_place(a->archive, parent_inner(a->inner)));
        w.keep_names = {a->archive.empty() ? std::string(".") : std::string(base_name(a->archive))};
        return go_to(s, parent_of(a->archive));
    }
    if (l.starts_with("backup://")) return l == "backup://" ? Cmd{} : go_to(s, bk_up(l));
    if (l == "/" || is_virtual(l)) return {};
    return go_to(s, parent_of(l));
}

Cmd fs_changed(State& s) {
    Window& w = *s.win;
    ++w.settle_gen;
    return veska::delay(jobs_any_active(s) ? 1000 : 350, Msg(msg::Reload_Settle{w.settle_gen, w.id}));
}

Cmd reload_settle(State& s, std::int64_t gen) {
    Window& w = *s.win;
    if (gen != w.settle_gen) return {};
    if (w.edit_row >= 0) {
        w.reload_wanted = true;
        return {};
    }
    return load(s);
}

Cmd reopen(State& s, std::string_view path, std::string_view select) {
    Cmd c;
    if (!s.shown) {
        s.shown = true;
        s.lingering = false;
        c = notify_close(s);
    }
    if (path.empty()) return veska::batch(std::move(c), load(s));
    if (path.starts_with("usage://") || path.starts_with("archive:/")) {
        if (!select.empty()) s.win->keep_names = {std::string(select)};
        return veska::batch(std::move(c), go_to(s, path));
    }
    // Whether the path is a folder is left to the listing job (a hung mount must not
    // freeze the window): when it is none, the window shows the folder it showed before.
    if (!select.empty()) s.win->keep_names = {std::string(select)};
    Window& w = *s.win;
    std::string before = w.path;
    if (path != w.path) {
        std::string prev = enter(s, std::string(path));
        w.back.push_back(std::move(prev));
        w.fwd.clear();
    }
    return veska::batch(std::move(c), load_checked(s, std::move(before)));
}

}  // namespace veska_files
