/*
 * Keeps the backup part of the state in step with three files and turns messages from the button
 * and popover into commands. backups_update takes each event: it rereads the files concerned,
 * moves the popover between surfaces, or launches a program. Whether the destination can be
 * reached is found out on a job, whose answer comes back as Backups_Located; the generation number
 * pairs each answer with the latest question. The flags running, requested and locating, shared by
 * all these steps, decide whether a new backup or check may start.
 */
#include "apps/tanvo_shell/applets/backups_applet.hpp"

#include <unistd.h>
#include <yyjson.h>

#include <cstdlib>
#include <memory>

#include "apps/conf/conf.hpp"
#include "apps/json/json.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "sys/files/small_file.hpp"
#include "sys/procfs/procfs.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace tanvo_shell {

namespace {

using Cmd = veska::Cmd<Msg>;
constexpr std::size_t json_max = 1u << 20;

}  // namespace

std::string backups_status_path() {
    if (std::string runtime = xdg::runtime_dir(); !runtime.empty()) return runtime + "/tanvo-backup.json";
    std::string tmp = xdg::env("TMPDIR");
    std::string base = tmp.empty() ? "/tmp" : tmp;
    // The user id keeps users of a shared folder apart: without TMPDIR, uid 1000 gets
    // /tmp/tanvo-backup-1000/tanvo-backup.json.
    return base + "/tanvo-backup-" + std::to_string(::getuid()) + "/tanvo-backup.json";
}

// Puts each setting back to its default before reading, so a line deleted from the file doesn't
// leave its old value behind, and empty text means backups are off.
void backups_parse_conf(Backups_Applet& b, std::string_view text) {
    b.enabled = false;
    b.every = 60;
    b.drive.clear(), b.path.clear(), b.uri.clear(), b.name.clear(), b.folder.clear();
    conf::each_setting(text, {.comments = false}, [&](std::string_view k, std::string_view v) {
        if (k.starts_with('#')) return;
        if (k == "enabled")
            b.enabled = conf::boolean(v).value_or(false);
        else if (k == "drive")
            b.drive = v;
        else if (k == "path")
            b.path = v;
        else if (k == "uri")
            b.uri = v;
        else if (k == "name")
            b.name = v;
        else if (k == "folder" && !v.empty())
            b.folder = v;
        else if (k == "every") {
            // A negative or unreadable number leaves 60 in place; 0 is accepted and stands for no
            // schedule.
            if (auto n = conf::whole_number(v); n && *n >= 0) b.every = *n;
        }
    });
}

bool backups_read_conf(State& s) {
    Backups_Applet& b = s.backups;
    // Copied before the parse overwrites the fields. The comparison at the end leaves out the
    // name, so a new label alone doesn't count as a new destination.
    backupdest::Destination was = backups_destination(b);
    std::string text = files::read_small_file(s.backup_conf, conf::settings_file_max);
    backups_parse_conf(b, text);
    s.backup_set_up = b.enabled && (!b.drive.empty() || !b.path.empty());
    return was.drive != b.drive || was.path != b.path || was.uri != b.uri || was.folder != b.folder;
}

void backups_read_state(State& s) {
    Backups_Applet& b = s.backups;
    bool ok = false;
    std::string text = files::read_small_file(s.backup_state_file, json_max, &ok);
    json::Doc doc(ok ? text : std::string_view{});
    // When the read fails the root is null, yet all the fields below are still assigned, so none
    // keeps a value from an earlier read.
    yyjson_val* root = ok ? doc.root() : nullptr;
    b.last_ok = json::integer(root, "last_ok");
    b.last_try = json::integer(root, "last_try");
    b.last_files = json::integer(root, "last_files");
    b.last_bytes = json::integer(root, "last_bytes");
    b.last_error = std::string(conf::trim(json::str(root, "last_error")));
}

void backups_read_status(State& s, Lstat_Fn stat_fn) {
    Backups_Applet& b = s.backups;
    std::string text;
    bool ok = false;
    struct stat st{};
    // Only a file of our own: where there is no runtime folder another user could plant one.
    if (!s.backup_progress_file.empty() && stat_fn(s.backup_progress_file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::getuid())
        text = files::read_small_file(s.backup_progress_file, json_max, &ok);
    json::Doc doc(ok ? text : std::string_view{});
    yyjson_val* root = ok ? doc.root() : nullptr;
    b.files = json::integer(root, "files");
    b.bytes = json::integer(root, "bytes");
    b.total = json::integer(root, "total");
    // A status without this field counts as fully counted, so its total is taken as final.
    b.counted = !yyjson_obj_get(root, "counted") || json::boolean(root, "counted");
    std::int64_t pid = json::integer(root, "pid");
    // The range is checked before narrowing to int: 5000000000 becomes 0 instead of being cut down
    // to the number of some unrelated process.
    b.pid = pid > 0 && pid < (1 << 30) ? int(pid) : 0;
    // The file's word isn't enough, since a tool that was killed can leave "running" set; its
    // process must exist too.
    b.running = json::boolean(root, "running") && backups_alive(b.pid);
    std::string phase = json::str(root, "phase");
    b.phase = phase.empty() || phase == "Starting"      ? Backups_Phase::Starting
              : phase == "Finishing" || phase == "Done" ? Backups_Phase::Finishing
                                                        : Backups_Phase::Working;
}

bool backups_alive(int pid, const char* proc) {
    // The name is compared because process numbers are reused. At 12 characters it fits the 15
    // that Linux keeps in the stat file.
    auto st = procfs::read_process_stat(procfs::pid_entry(pid), proc);
    return st && st->comm == "tanvo-backup" && procfs::process_running(*st);
}

// Ends what no file change would end: a run whose process went away without a last status, and a
// request that has waited more than 30 s.
void backups_tick(State& s, std::int64_t now_ns) {
    Backups_Applet& b = s.backups;
    if (b.running && !backups_alive(b.pid)) b.running = false;
    if (b.requested && now_ns - b.requested_at > backups_request_ns) b.requested = false;
}

backupdest::Destination backups_destination(const Backups_Applet& b) {
    return {b.drive, b.path, b.uri, b.name, b.folder};
}

bool backups_can_start(const State& s) {
    const Backups_Applet& b = s.backups;
    if (!s.backup_set_up || b.running || b.requested) return false;
    if (b.here == Backups_Here::Here) return true;
    // A share with an address may start even when the check said Away or hasn't answered; other
    // kinds must have been found first.
    return backupdest::kind(backups_destination(b)) == backupdest::Kind::Share && !b.uri.empty();
}

Cmd backups_locate(State& s) {
    if (!s.backup_set_up) return {};
    Backups_Applet& b = s.backups;
    // Makes the answers of earlier jobs stale, so a new check may begin while an old one is still
    // out.
    ++b.generation;
    b.locating = true;
    return veska::job<Msg>(backups_locate_work, Locate_Job{backups_destination(b), b.generation}, {});
}

void backups_locate_work(veska::Job& job) {
    std::unique_ptr<Locate_Job> j = veska::job_take<Locate_Job>(job);
    if (!j) return;
    bool here = backupdest::kind(j->dest) != backupdest::Kind::None && !backupdest::locate(j->dest).empty();
    veska::job_post(job, Msg{Backups_Located{j->gen, here}});
}

Cmd backups_update(State& s, const Backups_Event& e, std::uint64_t from, std::int64_t now_ns) {
    Backups_Applet& b = s.backups;
    switch (e.kind) {
        case Backups_Kind::Conf_Changed: {
            bool changed = backups_read_conf(s);
            backups_read_state(s);
            backups_read_status(s);
            if (!s.backup_set_up) {
                s.backups_surface = 0;
                return {};
            }
            // An edit that keeps the destination, such as a new interval, leaves the last answer
            // standing while the check is repeated.
            if (changed) b.here = Backups_Here::Unknown;
            return backups_locate(s);
        }
        case Backups_Kind::State_Changed:
            backups_read_state(s);
            b.requested = false;
            return {};
        case Backups_Kind::Status_Changed:
            backups_read_status(s);
            if (b.running) b.requested = false;
            return {};
        case Backups_Kind::Toggle:
            // A press on the surface that shows the popover closes it; a press on another surface
            // moves it there.
            if (s.backups_surface == from) {
                s.backups_surface = 0;
                return {};
            }
            s.backups_surface = from;
            ++s.backups_open_gen;
            return b.locating ? Cmd{} : backups_locate(s);
        case Backups_Kind::Close:
            s.backups_surface = 0;
            return {};
        case Backups_Kind::Now:
            if (!backups_can_start(s)) return {};
            // Set before the launch so that a second press is refused until a status or state
            // change, or the timeout, clears it.
            b.requested = true;
            b.requested_at = now_ns;
            return launch("tanvo-backup auto --now");
        case Backups_Kind::Settings:
            s.backups_surface = 0;
            return launch(settings_cmd("backups", ""));
        case Backups_Kind::Look:
            if (s.backups_surface != 0 && !b.locating) return backups_locate(s);
            return {};
    }
    return {};
}

void backups_located(State& s, const Backups_Located& m) {
    Backups_Applet& b = s.backups;
    // If check 3 is out when a settings change starts check 4, the answer to 3 is dropped here and
    // locating stays set until 4 answers.
    if (m.gen != b.generation) return;
    b.locating = false;
    b.here = m.here ? Backups_Here::Here : Backups_Here::Away;
}

}  // namespace tanvo_shell
