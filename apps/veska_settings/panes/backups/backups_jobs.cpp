// The Backups pane's jobs: the load of the three files and the destination, the listing
// of the backups with this computer's key, the deletions and the measuring of the room the
// backups take. Each runs on a thread of its own, touches no pane state and posts one
// message; its input travels carried (carry.hpp), so a job that never runs leaks nothing.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "apps/backupcore/backupcore.hpp"
#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/veska_settings/settings.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_settings {

namespace {

// Runs the pane's slow work away from the drawing. Each of bk_load, backups_list, bk_delete and
// bk_used copies what its job needs out of the pane, and the job answers with a message. The load
// finds the destination and the repository's id without any key, while listing and deleting must
// unlock with the computer's key first. Each repository that opens has to be closed again on every
// way out. The jobs share only this counter, which is atomic because they run on several threads.
std::atomic<int> repo_opens{0};

// Counts the attempt before opening, so failed opens count too. Relaxed order is enough, as no
// other data is published through the number.
std::expected<backupcore::Repo_Ptr, backupcore::Error> open_counted(const std::string& folder) {
    repo_opens.fetch_add(1, std::memory_order_relaxed);
    return backupcore::open(folder);
}

// What the load job is given: the pane's edits, and the repository it knew with its id, so
// an unchanged repository is not opened again.
struct Load_Input {
    int edits = 0;
    // All three must match what the job finds before the known id is used again.
    std::string repo, config_stamp, repo_id;
};

struct List_Input {
    std::string repo;
    backupcore::Key32 key;
};

// With all set, the whole repository goes and name isn't used.
struct Delete_Input {
    std::string repo, name;
    bool all = false;
    backupcore::Key32 key;
};

// stat follows links, so a link to a file counts as a file. Something that is missing doesn't, and
// the pane then shows it as a folder.
bool regular_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string read_text(const std::string& path, std::size_t cap) {
    return path.empty() ? std::string() : files::read_small_file(path, cap);
}

// An empty why means the list is good, even if it has no entries; otherwise why is the sentence
// the history section shows.
void post_listed(veska::Job& job, std::vector<Bk_Snap> list, std::string why) {
    veska::job_post(job, Msg{Bk_Listed{carry(Bk_List_Result{std::move(list), std::move(why)})}});
}

}  // namespace

int bk_repo_opens() {
    return repo_opens.load();
}

// The key is overwritten before its memory is given back, in each copy that is destroyed.
Bk_Secret::~Bk_Secret() {
    secret::wipe(hex.data(), hex.size());
}

void bk_load_job(veska::Job& job) {
    // Without its input this job still loads and posts, only with nothing known from before. The
    // other jobs return without a message in that case.
    Load_Input in = job_input<Load_Input>(job).value_or(Load_Input{});
    Bk_Load out;
    out.edits = in.edits;
    out.cfg = bk_parse_conf(read_text(bk_conf_path(), conf::settings_file_max));
    const std::string home = xdg::home();
    // One flag for each exclude, in the same order, because the view pairs them by position.
    for (const std::string& e : out.cfg.excludes) {
        std::string shown = bk_shown_exclude(e);
        out.ex_file.push_back(!home.empty() && regular_file(home + "/" + shown));
    }
    const std::string state_path = bk_state_path();
    // The stamp is taken before the text is read. If the tool writes in between, the stamp is
    // older than the text and a later comparison sees a change; the other way round that write
    // would go unnoticed.
    out.state_stamp = bk_stamp(state_path);
    out.st = bk_parse_state(read_text(state_path, 1 << 20));
    out.status = bk_parse_status(read_text(bk_status_path(), 1 << 16));
    out.mount = backupdest::locate({.drive = out.cfg.drive,
                                    .path = out.cfg.path,
                                    .uri = out.cfg.uri,
                                    .name = out.cfg.name,
                                    .folder = out.cfg.folder});
    // An empty mount means the destination can't be reached now; the repository's stamp and id
    // then stay empty.
    if (!out.mount.empty()) {
        const std::string repo = backupcore::join(out.mount, out.cfg.folder);
        out.config_stamp = bk_stamp(backupcore::join(repo, "config"));
        // An empty stamp means there is no config file, and two missing files must not pass for
        // the same repository.
        if (!out.config_stamp.empty() && repo == in.repo && out.config_stamp == in.config_stamp &&
            !in.repo_id.empty()) {
            out.repo_id = in.repo_id;  // the same repository as last time
        } else if (auto r = open_counted(repo)) {
            out.repo_id = (*r)->config.id;
            backupcore::repo_close(*r);
        }
    }
    veska::job_post(job, Msg{Bk_Loaded{carry(std::move(out))}});
}

void bk_list_job(veska::Job& job) {
    auto in = job_input<List_Input>(job);
    if (!in) return;
    auto repo = open_counted(in->repo);
    if (!repo) return post_listed(job, {}, "The backups there can't be read.");
    if (backupcore::unlock_machine(**repo, in->key) != backupcore::Error::None) {
        backupcore::repo_close(*repo);
        return post_listed(job, {}, "This computer's key doesn't open these backups. Set them up again to use them.");
    }
    std::vector<backupcore::Snapshot> all = backupcore::snapshots(**repo);
    // Filled from the back of all, because the pane counts on newest first: history_section calls
    // the last entry the oldest, and history_dialog takes this computer's first entry as its
    // newest.
    std::vector<Bk_Snap> list;
    list.reserve(all.size());
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        list.push_back({it->name, it->unix_time, it->host, it->stats.files, it->stats.bytes});
    backupcore::repo_close(*repo);
    post_listed(job, std::move(list), {});
}

Cmd backups_list(Backups_Pane& p, std::string_view key_hex) {
    List_Input in{.repo = bk_repo_path(p)};
    if (auto id = backupcore::parse_id(key_hex)) {
        std::copy(id->begin(), id->end(), in.key.b.begin());
        // The parsed copy of the key is wiped here; the one in the input travels on to the job.
        secret::wipe(id->data(), id->size());
    }
    return veska::job<Msg>(bk_list_job, std::move(in), {});
}

std::string bk_delete_why(int engine_error) {
    using E = backupcore::Error;
    switch (E(engine_error)) {
        case E::Wrong_Secret:
            return "This computer's key doesn't open these backups, so nothing was deleted.";
        case E::Locked:
            return "A backup or a restore is using the drive right now, so nothing was deleted. Try again when it's "
                   "finished.";
        case E::Damaged:
            return "Part of the backups couldn't be read all through, so nothing was deleted to be safe.";
        case E::Write_Failed:
            return "The drive didn't let it be deleted. Is it read-only, or was it unplugged?";
        default:
            return "It couldn't be deleted.";
    }
}

void bk_delete_job(veska::Job& job) {
    auto in = job_input<Delete_Input>(job);
    if (!in) return;
    using E = backupcore::Error;
    Bk_History_Done done{.all = in->all};
    // Clears the results as well as giving the reason, so a failure never reports room as freed.
    auto fail = [&](E e) {
        done.freed = 0;
        done.put_off = false;
        done.why = carry(bk_delete_why(int(e)));
    };
    auto repo = open_counted(in->repo);
    if (!repo) {
        fail(repo.error());
    } else if (E e = backupcore::unlock_machine(**repo, in->key); e != E::None) {
        fail(e);
    } else if (!in->all) {
        // The index is loaded before pruning; deleting everything goes without it.
        backupcore::load_index(**repo);
        backupcore::Prune_Result result;
        if (E e2 = backupcore::forget_and_prune(**repo, {in->name}, true, result); e2 != E::None) {
            fail(e2);
        } else {
            done.freed = result.bytes_freed;
            done.put_off = result.restore_reading;
        }
    } else if (E e2 = backupcore::delete_all(**repo); e2 != E::None) {
        fail(e2);
    }
    // The one close for every way through, a refused unlock included. It comes before the message,
    // so the pane hears of the end only once the repository is released.
    if (repo) backupcore::repo_close(*repo);
    veska::job_post(job, Msg{done});
}

Cmd bk_delete(const Backups_Pane& p, const backupcore::Key32& key) {
    Delete_Input in{.repo = bk_repo_path(p), .name = p.ask_name, .all = p.ask == Bk_Ask::All, .key = key};
    return veska::job<Msg>(bk_delete_job, std::move(in), {});
}

void bk_used_job(veska::Job& job) {
    auto root = job_input<std::string>(job);
    if (!root) return;
    std::int64_t bytes = backupcore::space_used(*root);
    // The folder goes back with the number, so the pane can tell which destination was measured.
    // It is moved only after space_used has read it.
    veska::job_post(job, Msg{Bk_Used{carry(std::move(*root)), bytes}});
}

Cmd bk_used(std::string folder) {
    return veska::job<Msg>(bk_used_job, std::move(folder), {});
}

Cmd bk_load(Backups_Pane& p) {
    Load_Input in{.edits = p.edits, .config_stamp = p.config_stamp, .repo_id = p.repo_id};
    // Without a mount there is no repository to name. The empty path matches none the job finds,
    // so the job opens the repository afresh.
    if (!p.mount.empty()) in.repo = bk_repo_path(p);
    return veska::job<Msg>(bk_load_job, std::move(in), {});
}

}  // namespace veska_settings
