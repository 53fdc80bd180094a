// Any folder of the home folder opened as it is in the newest backup that holds it: the
// request (from the window or a sidebar place), the wait for the repository's key, the
// search on a job, and its answer.
#include <format>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/listing/backup.hpp"
#include "apps/veska_files/listing/backup_access.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/ops/bk_commands.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "veska/run/job.hpp"

namespace veska_files {

namespace bc = backupcore;

namespace {

// Copies of what the search needs, so that the job never reads the window or the state from its
// own thread.
struct Browse_Job {
    std::int64_t win = 0;
    std::string rel, home, host;
};

void browse_work(veska::Job& job) {
    std::unique_ptr<Browse_Job> q = veska::job_take<Browse_Job>(job);
    if (!q) return;
    msg::Bk_Found out{.win = q->win, .rel = q->rel};
    {
        // The lease lasts to the end of this block, so the repository is given back before the
        // answer is posted.
        Bk_Lease lease;
        if (!lease.got.repo) {
            out.why = std::move(lease.got.err);
        } else {
            bc::Reader reader(*lease.got.repo);
            const std::vector<bc::Snapshot>& snaps = *lease.got.snaps;
            Bk_Dir_Query query{.reader = &reader, .snaps = &snaps, .rel = q->rel, .home = q->home, .host = q->host};
            // The first pass wants the folder under this computer's name; the second runs only if
            // that found nothing. With no host name the first pass has already searched without
            // one, so a second would only repeat it.
            for (int pass = 0; pass < 2 && out.snap.empty(); ++pass) {
                if (pass == 1) {
                    if (query.host.empty()) break;
                    query.host.clear();  // the same home folder under any computer's name
                }
                // Goes from the last snapshot to the first, so with three it tries 2, 1, 0 and
                // stops at the newest that holds the folder.
                for (std::size_t k = snaps.size(); k-- > 0;)
                    if (bk_holds_dir(k, query)) {
                        out.snap = snaps[k].name;
                        break;
                    }
            }
        }
    }
    veska::job_post(job, Msg(std::move(out)));
}

std::string last_part(std::string_view rel) {
    const std::size_t slash = rel.rfind('/');
    return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

}  // namespace

// With the home folder "/home/a", the path "/home/a/Docs/" gives "Docs" and "/home/a" gives an
// empty string, while "/home/ab" is refused because the character after the prefix isn't a slash.
// An empty string and no value therefore mean different things to callers.
std::optional<std::string> bk_home_rel(const State& s, std::string_view path) {
    if (path.empty() || s.home.empty() || is_virtual(path) || trash::in_trash(path)) return std::nullopt;
    if (path == s.home) return std::string();
    if (path.size() <= s.home.size() + 1 || !path.starts_with(s.home) || path[s.home.size()] != '/')
        return std::nullopt;
    std::string rel(path.substr(s.home.size() + 1));
    while (rel.ends_with('/')) rel.pop_back();
    if (rel.empty()) return std::nullopt;
    return rel;
}

// Notes the wish on the window and hands over to bk_browse_go, which can be called again later if
// the key isn't there yet.
Cmd bk_browse_here(State& s, bool side, std::int64_t tag) {
    Window& w = *s.win;
    w.ctx_open = false;
    w.side_ctx = false;
    const std::string folder = side ? side_path(s, tag) : w.path;
    const auto rel = bk_home_rel(s, folder);
    if (!rel || !s.bk_set_up) return {};
    if (s.bk_root.empty()) {
        push_toast(s,
                   !s.bk_mount.empty() ? std::format("There are no backups on {} yet.", s.bk_name)
                                       : bk_away(s) + " to see your backups.",
                   veska::Tone::Warning);
        return {};
    }
    w.bk_browse_rel = *rel;
    w.bk_browse_pending = true;
    // Comes before bk_browse_go, which takes any key error still standing as a reason to give up
    // instead of asking for the key.
    bk_key_err_expire(s);
    return bk_browse_go(s);
}

// There are three ways on: with the key held the search starts, without key or error the key is
// asked for, and with an error the wish is dropped with a toast. Only while the key is being asked
// for does bk_browse_pending stay set, so a later call can carry on.
Cmd bk_browse_go(State& s) {
    Window& w = *s.win;
    if (!w.bk_browse_pending) return {};
    if (s.bk_unlocked) {
        w.bk_browse_pending = false;
        auto q = std::make_unique<Browse_Job>(
            Browse_Job{.win = w.id, .rel = w.bk_browse_rel, .home = s.home, .host = s.host_name});
        return veska::job<Msg>(browse_work, veska::job_data(std::move(q)), {});
    }
    if (s.bk_key_err.empty()) return bk_want_key(s);
    w.bk_browse_pending = false;
    push_toast(s, s.bk_key_err, veska::Tone::Warning);
    return {};
}

Cmd bk_found(State& s, msg::Bk_Found& m) {
    if (s.win == s.spare_win.get() || s.win->id != m.win) return {};  // the window closed meanwhile
    if (!m.why.empty()) {
        // The reason arrives as plain words, so a wrong key is recognised by comparing them. It is
        // forgotten so that the next attempt doesn't start from the same key.
        if (m.why == bk_wrong_key_words) bk_forget_key(s);
        push_toast(s, m.why, veska::Tone::Warning);
        return {};
    }
    if (!m.snap.empty()) return go_to(s, bk_place(m.snap, m.rel));
    // An empty rel stands for the home folder itself, which has no name to quote and gets a
    // sentence of its own.
    if (!m.rel.empty())
        push_toast(s,
                   std::format("\u201c{}\u201d isn't in your backups: it's new since the last backup, or it's something "
                               "backups leave out.",
                               last_part(m.rel)),
                   veska::Tone::Warning);
    else
        push_toast(s, std::format("None of the backups on {} are of this Home.", s.bk_name), veska::Tone::Warning);
    return {};
}

}  // namespace veska_files
