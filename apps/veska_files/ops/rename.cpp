// Renaming one item in place: the typed name judged, the hide question, and the rename
// itself on a job's thread, which never replaces anything.
#include <sys/stat.h>
#include <unistd.h>

#include <format>

#include "apps/fsx/fsx.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_files {

namespace {

struct Rename_Job {
    std::string dir, old, name;
    std::int64_t win = 0;
};

// On a file system that ignores case, a case change finds its own item at the target:
// the rename then goes through a hidden name beside it.
fsx::Fs_Error rename_case(const std::string& from, const std::string& to) {
    struct stat a{}, b{};
    if (::lstat(from.c_str(), &a) != 0 || ::lstat(to.c_str(), &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        return fsx::exists_error;
    const std::string part = std::format("{}/.{}.tf-rename-{}", fsx::parent_of(to), fsx::base_of(to), ::getpid());
    if (fsx::Fs_Error e = fsx::rename_noreplace(from, part)) return e;
    if (fsx::Fs_Error e = fsx::rename_noreplace(part, to)) {
        fsx::rename_noreplace(part, from);
        return e;
    }
    return fsx::no_error;
}

void rename_work(veska::Job& job) {
    auto r = veska::job_take<Rename_Job>(job);
    if (!r) return;
    const std::string from = join(r->dir, r->old), to = join(r->dir, r->name);
    fsx::Fs_Error e = fsx::rename_noreplace(from, to);
    if (fsx::is_exists(e)) e = rename_case(from, to);
    msg::Rename_Done done{std::move(r->old), std::move(r->name), {}, fsx::is_exists(e), r->win};
    if (e && !done.exists) done.err = fsx::err_text(e);
    veska::job_post(job, Msg(std::move(done)));
}

Cmd rename_job(const Window& w, std::string dir, std::string old, std::string name) {
    return veska::job<Msg>(rename_work, Rename_Job{std::move(dir), std::move(old), std::move(name), w.id}, {}, 0);
}

void hide_clear(Window& w) {
    w.hide_ask = false;
    w.hide_dir.clear();
    w.hide_old.clear();
    w.hide_new.clear();
}

Cmd held_reload(State& s) {
    Window& w = *s.win;
    if (!w.reload_wanted) return {};
    w.reload_wanted = false;
    return load(s);
}

}  // namespace

Rename_Verdict rename_verdict(std::string_view old, std::string_view typed, bool show_hidden) {
    const std::string_view n = ostel::ucd::trim_white_space(typed);
    // The box's own text, not edited: the name stays as it is, also one the box can't show
    // as it is (a line feed, bytes that aren't UTF-8, blanks at its ends).
    if (typed == ostel::ucd::display_file_name(old)) return {n, Rename_Code::Nothing};
    const std::size_t dot = old.find_last_of("./");
    const bool has_ext = dot != std::string_view::npos && old[dot] == '.' && dot != 0;
    if (n.empty() || n == old || (has_ext && n == old.substr(dot))) return {n, Rename_Code::Nothing};
    if (n.find('/') != std::string_view::npos || n == "." || n == "..") return {n, Rename_Code::Invalid};
    if (n.size() == 1) return {n, Rename_Code::Rename};
    if (n.starts_with('.')) {
        const bool hides = old.empty() ? !show_hidden : !old.starts_with('.') && !show_hidden;
        return {n, hides ? Rename_Code::Hides : Rename_Code::Rename};
    }
    return {n, Rename_Code::Rename};
}

Cmd edit_start(State& s, std::int64_t row) {
    Window& w = *s.win;
    if (is_virtual(w.path) || w.path == s.bin_files) return {};
    if (row < 0 || std::size_t(row) >= w.rows.size()) return {};
    w.edit_row = row;
    w.edit_name = w.entries[std::size_t(w.rows[std::size_t(row)])].name;
    return {};
}

Cmd rename_sel(State& s) {
    Window& w = *s.win;
    if (w.selection.rows.size() != 1) return {};
    return edit_start(s, *w.selection.rows.begin());
}

Cmd renamed(State& s, msg::Renamed& m) {
    Window& w = *s.win;
    const std::int64_t row = m.row >= 0 ? m.row : w.edit_row;
    w.edit_row = -1;
    if (row < 0 || std::size_t(row) >= w.rows.size()) return held_reload(s);
    const File_Entry* e = nullptr;
    for (const File_Entry& x : w.entries)
        if (x.name == w.edit_name) e = &x;
    if (!e) return held_reload(s);
    const Rename_Verdict v = rename_verdict(e->name, m.name, s.show_hidden);
    switch (v.code) {
        case Rename_Code::Nothing: return held_reload(s);
        case Rename_Code::Invalid:
            push_toast(s, "A name can't contain \u201c/\u201d.", veska::Tone::Warning);
            return held_reload(s);
        case Rename_Code::Hides:
            hide_clear(w);
            w.hide_ask = true;
            w.hide_dir = w.path;
            w.hide_old = e->name;
            w.hide_new = std::string(v.name);
            return {};
        case Rename_Code::Rename: return rename_job(w, w.path, e->name, std::string(v.name));
    }
    return {};
}

Cmd edit_cancel(State& s) {
    s.win->edit_row = -1;
    return held_reload(s);
}

Cmd hide_rename_confirm(State& s) {
    Window& w = *s.win;
    if (!w.hide_ask) return {};
    Cmd c = rename_job(w, w.hide_dir, w.hide_old, w.hide_new);
    hide_clear(w);
    return c;
}

Cmd hide_rename_cancel(State& s) {
    hide_clear(*s.win);
    return held_reload(s);
}

Cmd rename_done(State& s, msg::Rename_Done& m) {
    Window& w = *s.win;
    if (m.exists)
        push_toast(s, "\u201c" + m.name + "\u201d already exists here.", veska::Tone::Warning);
    else if (!m.err.empty())
        push_toast(s, "Couldn't rename \u201c" + m.old + "\u201d: " + m.err, veska::Tone::Danger);
    else
        w.keep_names = {m.name};
    w.reload_wanted = false;
    return load(s);
}

}  // namespace veska_files
