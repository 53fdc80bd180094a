// Renaming one item in place: the typed name judged, the hide question, and the rename
// itself on a job's thread, which never replaces anything.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <format>
#include <optional>
#include <vector>

#include "apps/fsx/fsx.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"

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
    const std::string part =
        fsx::parent_of(to) + "/" + files::sibling_name(fsx::base_of(to), std::format(".tf-rename-{}", ::getpid()));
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

// One character of a name: its bytes in the name and in the text the box shows.
struct Name_Unit {
    std::size_t raw_from, raw_to, shown_from, shown_to;
};

std::size_t common_prefix(std::string_view a, std::string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t at_most) {
    std::size_t n = 0;
    while (n < at_most && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

// The name the typed text stands for, the unchanged start and end of the shown text giving
// back their own bytes. `prefix_first`: the start is matched first (else the end), which
// differs only where neighbouring characters look the same.
std::string edit_onto(std::string_view old, const std::vector<Name_Unit>& units, std::string_view shown,
                      std::string_view typed, bool prefix_first, std::string& middle) {
    auto whole_prefix = [&](std::size_t p, std::size_t& raw) {  // back to a character's start
        std::size_t at = 0;
        raw = 0;
        for (const Name_Unit& u : units) {
            if (u.shown_to > p) break;
            at = u.shown_to;
            raw = u.raw_to;
        }
        return at;
    };
    auto whole_suffix = [&](std::size_t s, std::size_t& raw) {  // on to a character's start
        std::size_t at = shown.size();
        raw = old.size();
        for (auto u = units.rbegin(); u != units.rend(); ++u) {
            if (shown.size() - u->shown_from > s) break;
            at = u->shown_from;
            raw = u->raw_from;
        }
        return shown.size() - at;
    };
    const std::size_t most = std::min(shown.size(), typed.size());
    std::size_t p = 0, s = 0, raw_p = 0, raw_s = old.size();
    if (prefix_first) {
        p = whole_prefix(common_prefix(shown, typed), raw_p);
        s = whole_suffix(common_suffix(shown, typed, most - p), raw_s);
    } else {
        s = whole_suffix(common_suffix(shown, typed, most), raw_s);
        p = whole_prefix(common_prefix(shown.substr(0, shown.size() - s), typed.substr(0, typed.size() - s)), raw_p);
    }
    std::string_view mid = typed.substr(p, typed.size() - s - p);
    // What was typed at an end of the name loses its blanks, as a name typed anew does.
    const std::string_view trimmed = ostel::ucd::trim_white_space(mid);
    if (trimmed.empty() && (raw_p == 0 || raw_s == old.size())) {
        mid = {};
    } else if (!trimmed.empty()) {
        const auto lead = std::size_t(trimmed.data() - mid.data()), tail = mid.size() - lead - trimmed.size();
        if (raw_p == 0) mid.remove_prefix(lead);
        if (raw_s == old.size()) mid.remove_suffix(tail);
    }
    middle = std::string(mid);
    return std::string(old.substr(0, raw_p)) + middle + std::string(old.substr(raw_s));
}

}  // namespace

std::optional<std::string> name_from_edit(std::string_view old, std::string_view typed) {
    std::vector<Name_Unit> units;
    std::string shown;
    for (std::size_t at = 0; at < old.size();) {
        const std::size_t size = std::max<std::size_t>(ostel::ucd::decode_strict(old, at).size, 1);
        const std::size_t from = shown.size();
        shown += ostel::ucd::display_file_name(old.substr(at, size));
        units.push_back({at, at + size, from, shown.size()});
        at += size;
    }
    std::string mid_a, mid_b;
    const std::string a = edit_onto(old, units, shown, typed, true, mid_a);
    const std::string b = edit_onto(old, units, shown, typed, false, mid_b);
    // A "\uFFFD" in the changed part stands for bytes no one can tell; so does an edit whose
    // place among look-alike characters is unclear.
    constexpr std::string_view unknown = "\uFFFD";
    if (a != b || mid_a.find(unknown) != std::string::npos || mid_b.find(unknown) != std::string::npos)
        return std::nullopt;
    return a;
}

Rename_Verdict rename_verdict(std::string_view old, std::string_view typed, bool show_hidden) {
    // The box's own text, not edited: the name stays as it is, also one the box can't show
    // as it is (a line feed, bytes that aren't UTF-8, blanks at its ends).
    const std::string shown = ostel::ucd::display_file_name(old);
    if (typed == shown) return {std::string(ostel::ucd::trim_white_space(typed)), Rename_Code::Nothing};
    // A name the box can't show as it is: the edit is put onto its own bytes.
    std::string mapped;
    if (shown != old) {
        std::optional<std::string> n = name_from_edit(old, typed);
        if (!n) return {std::string(typed), Rename_Code::Unclear};
        mapped = std::move(*n);
    } else {
        mapped = std::string(ostel::ucd::trim_white_space(typed));
    }
    const std::string_view n = mapped;
    const std::size_t dot = old.find_last_of("./");
    const bool has_ext = dot != std::string_view::npos && old[dot] == '.' && dot != 0;
    if (n.empty() || n == old || (has_ext && n == old.substr(dot))) return {mapped, Rename_Code::Nothing};
    if (n.find('/') != std::string_view::npos || n == "." || n == "..") return {mapped, Rename_Code::Invalid};
    if (n.size() == 1) return {mapped, Rename_Code::Rename};
    if (n.starts_with('.')) {
        const bool hides = old.empty() ? !show_hidden : !old.starts_with('.') && !show_hidden;
        return {mapped, hides ? Rename_Code::Hides : Rename_Code::Rename};
    }
    return {mapped, Rename_Code::Rename};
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
        case Rename_Code::Unclear:
            push_toast(s,
                       "This name holds characters that can't be shown (each shows as \u201c\uFFFD\u201d), and "
                       "Files can't tell which of them your change keeps: change the name beside them, or type "
                       "it anew.",
                       veska::Tone::Warning);
            return held_reload(s);
        case Rename_Code::Hides:
            hide_clear(w);
            w.hide_ask = true;
            w.hide_dir = w.path;
            w.hide_old = e->name;
            w.hide_new = v.name;
            return {};
        case Rename_Code::Rename:
            return rename_job(w, w.path, e->name, v.name);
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
