// The Backups applet: backup.conf, backup.json and the running backup's
// tanvo-backup.json read into the state, the check of whether the destination can be
// reached on a job, "Back up now", and the button and popover that tell how the
// backups stand.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/backupdest/backupdest.hpp"
#include "apps/panelconf/panelconf.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

inline constexpr std::int64_t backups_request_ns = 30'000'000'000;

// Where the backup tool leaves its running status: the runtime folder, else its own
// folder in the temporary one ("tanvo-backup-<uid>").
std::string backups_status_path();

// Rereads backup.conf; true when the drive, path, address or folder changed.
bool backups_read_conf(State& s);
void backups_parse_conf(Backups_Applet& b, std::string_view text);
void backups_read_state(State& s);
// The status file counts only when it is a regular file of this user, not a link
// (`stat_fn` is lstat but for tests).
using Lstat_Fn = int (*)(const char*, struct stat*);
void backups_read_status(State& s, Lstat_Fn stat_fn = ::lstat);
// Whether the process is a running backup tool (not a zombie, not another program), by its
// stat file under `proc`.
bool backups_alive(int pid, const char* proc = "/proc");
void backups_tick(State& s, std::int64_t now_ns);

backupdest::Destination backups_destination(const Backups_Applet& b);
// "Back up now" is allowed: set up, nothing running or asked, and the destination here
// (or a share with an address, which the backup tool connects by itself).
bool backups_can_start(const State& s);

veska::Cmd<Msg> backups_locate(State& s);
struct Locate_Job {
    backupdest::Destination dest;
    std::int64_t gen = 0;
};
void backups_locate_work(veska::Job& job);

veska::Cmd<Msg> backups_update(State& s, const Backups_Event& e, std::uint64_t from, std::int64_t now_ns);
void backups_located(State& s, const Backups_Located& m);

// ---- the view ----

enum class Backups_Standing : std::uint8_t { Fine, Busy, Failed, Overdue };
Backups_Standing backups_standing(const State& s, std::int64_t now);
// How far a running backup has got, 0 to 1; -1 when it isn't known.
double backups_fraction(const Backups_Applet& b);
std::string backups_ago(std::int64_t then, std::int64_t now);
std::string backups_count(std::int64_t n);
// backups_count with "file" or "files" after it.
std::string backups_files(std::int64_t n);
std::string backups_size(std::int64_t n);
std::string backups_status_line(const State& s, std::int64_t now);
std::string backups_describe(const State& s, std::int64_t now);
void backups_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key);

}  // namespace tanvo_shell
