/*
 * Lists the versions that the backups hold of one selected item and carries out what the user
 * picks for one of them. ov_open fills the window's Ov_State and calls ov_list, which starts
 * ov_work as a job or asks for the key first. ov_work is handed an Ov_Request instead of the
 * State, builds the rows and posts them, and ov_listed puts them into the dialog. A generation
 * number, raised at each opening, ties a listing to the dialog that asked for it.
 */
#include "apps/veska_files/ops/versions.hpp"

#include <sys/stat.h>

#include <ctime>
#include <format>
#include <map>

#include "apps/backupwords/backupwords.hpp"
#include "apps/veska_files/listing/backup.hpp"
#include "apps/veska_files/listing/backup_access.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/ops/bk_restore.hpp"
#include "apps/veska_files/ops/take_out.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/words/words.hpp"
#include "veska/run/job.hpp"

namespace veska_files {

namespace bc = backupcore;

namespace {

// Copies of all that the job needs, so the dialog may change or close while the job runs; win and
// gen travel back with the answer.
struct Ov_Request {
    std::int64_t win = 0, gen = 0;
    std::string path, rel, home, host;
};

// The part of `path` below the folder `base`; empty for `base` itself and what is outside it.
std::string rel_below(std::string_view base, std::string_view path) {
    // The slash must follow the base directly: with base "/home/a", "/home/a/Docs/" gives "Docs",
    // while "/home/ab/x" and "/home/a/" give nothing.
    if (base.empty() || path.size() <= base.size() + 1 || !path.starts_with(base) || path[base.size()] != '/')
        return {};
    std::string rest(path.substr(base.size() + 1));
    while (rest.ends_with('/')) rest.pop_back();
    return rest;
}

std::int64_t wall_seconds() {
    return std::int64_t(std::time(nullptr));
}

void ov_work(veska::Job& job) {
    std::unique_ptr<Ov_Request> q = veska::job_take<Ov_Request>(job);
    if (!q) return;
    msg::Ov_Listed out{.win = q->win, .gen = q->gen};
    Ov_Now now;
    struct stat st{};
    // lstat looks at a link itself, not at what it points to. When it fails, kind stays 0, and no
    // version can be marked as the same as the present item.
    if (::lstat(q->path.c_str(), &st) == 0) {
        now.kind = S_ISDIR(st.st_mode) ? 'd' : 'f';
        now.size = std::int64_t(st.st_size);
        now.mtime = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    {
        // The reader works on the lease's repository, so the lease must outlive it; the block ends
        // both before the answer is posted.
        Bk_Lease lease;
        if (!lease.got.repo) {
            out.err = std::move(lease.got.err);
        } else {
            bc::Reader reader(*lease.got.repo);
            bc::Versions found = bc::versions_of(reader, *lease.got.snaps, q->rel, q->home);
            // An error is shown only when no version was found; otherwise the versions found are
            // listed.
            if (found.kept.empty() && found.err != bc::Error::None) {
                out.err = bk_error_words(found.err, lease.got.repo->why);
            } else {
                // One number for each kept version, files included (as 0), because ov_rows pairs
                // the two lists by index.
                std::vector<std::int64_t> items;
                for (const bc::Version& v : found.kept) {
                    std::int64_t n = 0;
                    if (v.entry.kind == "d")
                        if (auto tree = bc::load_tree_hex(reader, v.entry.tree)) n = std::int64_t(tree->entries.size());
                    items.push_back(n);
                }
                out.rows = ov_rows(found.kept, *lease.got.snaps, items, now, q->host, wall_seconds());
                out.note = ov_note(out.rows);
            }
        }
    }
    veska::job_post(job, Msg(std::move(out)));
}

}  // namespace

// Makes the rows in two passes: first each row with its time in words, then new times for rows
// whose words came out alike. The order of `kept` is preserved.
std::vector<Ov_Row> ov_rows(const std::vector<bc::Version>& kept, const std::vector<bc::Snapshot>& snaps,
                            const std::vector<std::int64_t>& items, const Ov_Now& now, std::string_view host,
                            std::int64_t now_s) {
    std::vector<Ov_Row> rows;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const bc::Version& v = kept[i];
        const bc::Entry& e = v.entry;
        std::string made_on;
        for (const bc::Snapshot& s : snaps)
            if (s.name == v.snapshot) made_on = s.host;
        const std::int64_t n = i < items.size() ? items[i] : 0;
        std::string size = e.kind == "l"   ? std::string("a link")
                           : e.kind == "d" ? (n == 0 ? std::string("empty")
                                              : n == 1 ? std::string("1 item")
                                                       : count_words(n) + " items")
                                           : human_size(e.size);
        // The origin is added only when both host names are known and differ, as in "3 items ·
        // from laptop". `same` needs two files of equal size and equal, nonzero change time; the
        // contents are not compared, and folders and links never count as the same.
        Ov_Row r{.snapshot = v.snapshot,
                 .at = backupwords::capital(backupwords::when_words(v.unix_time, now_s, backupwords::Older::Date)),
                 .detail = !made_on.empty() && !host.empty() && made_on != host
                               ? std::format("{} \u00b7 from {}", size, made_on)
                               : size,
                 .unix = v.unix_time,
                 .size = e.size,
                 .is_dir = e.kind == "d",
                 .same = e.kind == "f" && now.kind == 'f' && now.size == e.size && e.mtime != 0 && e.mtime == now.mtime};
        rows.push_back(std::move(r));
    }
    // Versions of one minute are told apart by their seconds.
    std::map<std::string, int> labels;
    // All labels are counted before one is changed, so that of two rows with equal words both get
    // their seconds, not just the first.
    for (const Ov_Row& r : rows) ++labels[r.at];
    for (Ov_Row& r : rows)
        if (labels[r.at] >= 2) r.at = backupwords::capital(backupwords::when_words_to_the_second(r.unix, now_s));
    return rows;
}

// The empty case has to come first, since all_of is true for an empty list and would report
// Only_Current.
Ov_Note ov_note(const std::vector<Ov_Row>& rows) {
    if (rows.empty()) return Ov_Note::Not_Yet;
    if (std::ranges::all_of(rows, [](const Ov_Row& r) { return r.same; })) return Ov_Note::Only_Current;
    if (rows.size() == 1 && rows[0].is_dir) return Ov_Note::Only_One;
    return Ov_Note::None;
}

// Both times are split in local time, so the year is left out when the calendar year is the same,
// even if months have passed. A time that can't be split gives the plain word "backup".
std::string ov_version_label(std::int64_t unix, std::int64_t now_s) {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::time_t(unix), n = std::time_t(now_s);
    std::tm when{}, today{};
    if (!::localtime_r(&t, &when) || !::localtime_r(&n, &today) || when.tm_mon < 0 || when.tm_mon > 11) return "backup";
    if (when.tm_year == today.tm_year) return std::format("{} {}", when.tm_mday, months[when.tm_mon]);
    return std::format("{} {} {}", when.tm_mday, months[when.tm_mon], when.tm_year + 1900);
}

// Resetting the generation as well would let numbers repeat: with 4 kept over a close, the next
// opening is 5, and a late listing for 4 is dropped by ov_listed.
void ov_clear(Ov_State& ov) {
    const std::int64_t gen = ov.gen;
    ov = {};
    ov.gen = gen;
}

// Opens the dialog for a single selected row below the home folder. The context menu is closed in
// any case, even when nothing else follows.
Cmd ov_open(State& s) {
    Window& w = *s.win;
    w.ctx_open = false;
    const File_Entry* e = single_selected(s);
    if (w.ctx_row < 0 || !e) return {};
    // An entry with a target of its own is taken by that; else its name is joined to the folder,
    // with "/" treated as empty so the result is "/etc" and not "//etc".
    const std::string path = !e->target.empty() ? e->target : (w.path == "/" ? "" : w.path) + "/" + e->name;
    const std::string rel = rel_below(s.home, path);
    if (rel.empty() || !s.bk_set_up) return {};
    if (s.bk_root.empty()) {
        push_toast(s,
                   !s.bk_mount.empty() ? std::format("There are no backups on {} yet.", s.bk_name)
                                       : bk_away(s) + " to see older versions.",
                   veska::Tone::Warning);
        return {};
    }
    // Clearing comes before the new values are set, as it wipes everything but the generation.
    ov_clear(w.ov);
    ++w.ov.gen;
    w.ov.open = w.ov.waiting = true;
    w.ov.path = path;
    w.ov.rel = rel;
    w.ov.name = e->name;
    w.ov.is_dir = e->is_dir;
    bk_key_err_expire(s);
    return ov_list(s);
}

// Takes one of three ways: unlocked, it starts the job; locked without a key error, it asks for
// the key and the dialog stays waiting; with a key error, it shows that and stops waiting. It
// relies on the path, rel and generation that ov_open stored.
Cmd ov_list(State& s) {
    Window& w = *s.win;
    if (!w.ov.open) return {};
    if (s.bk_unlocked) {
        w.ov.waiting = true;
        auto q = std::make_unique<Ov_Request>(
            Ov_Request{.win = w.id, .gen = w.ov.gen, .path = w.ov.path, .rel = w.ov.rel, .home = s.home,
                       .host = s.host_name});
        return veska::job<Msg>(ov_work, veska::job_data(std::move(q)), {});
    }
    if (s.bk_key_err.empty()) {
        w.ov.waiting = true;
        return bk_want_key(s);
    }
    w.ov.waiting = false;
    w.ov.err = s.bk_key_err;
    return {};
}

// Takes a listing only if the dialog is still open and of the same generation, so results for a
// closed or reopened dialog change nothing.
void ov_listed(State& s, msg::Ov_Listed& m) {
    Ov_State& ov = s.win->ov;
    if (!ov.open || m.gen != ov.gen) return;
    ov.rows = std::move(m.rows);
    ov.note = m.note;
    ov.err = std::move(m.err);
    ov.waiting = false;
    // The wrong key is recognised by its text, so ov_work's error must reach here unaltered.
    if (ov.err == bk_wrong_key_words) bk_forget_key(s);
}

// Acts on the row at `index`, which must lie within the rows of a finished listing. Open leaves
// the dialog up; the other actions clear it.
Cmd ov_act(State& s, std::int64_t index, Ov_Action act) {
    Window& w = *s.win;
    Ov_State& ov = w.ov;
    if (!ov.open || ov.waiting || index < 0 || std::size_t(index) >= ov.rows.size()) return {};
    // The row and the strings are copied because ov_clear wipes the originals before they are used
    // below.
    const Ov_Row row = ov.rows[std::size_t(index)];
    const std::int64_t now = wall_seconds();
    const std::string version = ov_version_label(row.unix, now);
    const std::string name = ov.name, rel = ov.rel, path = ov.path;
    switch (act) {
        case Ov_Action::Open:
            return bk_take_out_open(s, bk_place(row.snapshot, rel));
        case Ov_Action::Restore: {
            ov_clear(ov);
            return bk_put(s, Bk_Put_Mode::In_Place, row.snapshot, {rel}, {path},
                          std::format("Restoring \u201c{}\u201d from {}", name, version), "",
                          std::format("\u201c{}\u201d is back as it was {}.", name,
                                      backupwords::when_words(row.unix, now, backupwords::Older::Date)));
        }
        case Ov_Action::Copy: {
            // Read before ov_clear, which would reset it to its default.
            const bool is_dir = ov.is_dir;
            ov_clear(ov);
            const std::string folder = parent_of(path);
            const std::string dest = bk_free_dest(folder, name, is_dir, version);
            std::string base(base_name(dest));
            if (base.empty()) base = ".";
            // The window is told the new name only when it shows the folder that the copy goes
            // into.
            if (folder == w.path) w.keep_names = {base};
            return bk_put(s, Bk_Put_Mode::Into_Folder, row.snapshot, {rel}, {dest},
                          std::format("Restoring a copy of \u201c{}\u201d from {}", name, version), version,
                          std::format("Restored a copy: \u201c{}\u201d.", base));
        }
        case Ov_Action::Browse:
            ov_clear(ov);
            return go_to(s, bk_place(row.snapshot, rel));
    }
    return {};
}

Cmd ov_msg(State& s, Msg& m) {
    switch (m.tag()) {
        case Msg_Tag::Ov_Open: return ov_open(s);
        case Msg_Tag::Ov_Close: ov_clear(s.win->ov); return {};
        case Msg_Tag::Ov_Listed: ov_listed(s, m.as<Msg_Tag::Ov_Listed>()); return {};
        case Msg_Tag::Ov_Act: return ov_act(s, m.as<Msg_Tag::Ov_Act>().index, m.as<Msg_Tag::Ov_Act>().act);
        default: return {};
    }
}

}  // namespace veska_files
