// tanvo-backup: the command-line tool over the backup engine. One command per process:
// the command line is read, the repository named is found, opened (its format checked
// before any question), unlocked and its index loaded, then the command runs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/backupcore/backupcore.hpp"

namespace backuptool {

// The items with ", " between them.
std::string joined(const std::vector<std::string>& items);

using backupcore::Error;
using backupcore::Repo;
using backupcore::Secret;
using Args = std::span<const std::string>;

// ---- the command table ----------------------------------------------------------

// A command runs either on the repository its first argument names (`on_repo`, given
// the arguments after that one) or by itself (`alone`, given every argument after the
// command's name). It returns the process's exit status. A `bare` command may also be
// given with no argument at all; every other needs at least one.
struct Command {
    std::string_view name;
    int (*on_repo)(Repo& repo, Args args) = nullptr;
    int (*alone)(Args args) = nullptr;
    bool bare = false;
};
std::span<const Command> commands();
const Command* find_command(std::string_view name);

// The whole program: argv as main gets it; the exit status.
int run(int argc, char** argv);

// ---- where the secret comes from ------------------------------------------------

// Read once at the start: "--password-stdin" was given, and the value of
// TANVO_BACKUP_PASSWORD, which is then taken out of the environment (and its copy there
// wiped) so that no child this program starts inherits it.
struct Secret_Source {
    bool from_stdin = false;
    std::optional<Secret> env;
};
Secret_Source& secret_source();
void take_env_secret();
// One read of at most 1024 bytes from standard input, trailing CR and LF removed; empty
// when nothing came.
Secret read_stdin_secret();
inline constexpr std::string_view no_stdin_secret_text =
    "No password came on standard input: --password-stdin reads the password (or the recovery key) from there.";

// ---- the terminal ---------------------------------------------------------------

// Whether there is a terminal (/dev/tty) to ask on.
bool can_ask();
// Asks on /dev/tty with echo off (put back also when a signal ends the program); empty
// when there is no terminal.
Secret ask(std::string_view prompt);
// Asks on /dev/tty with echo on; true only for exactly `expected`, trimmed. Without a
// terminal it says that --yes goes ahead instead, and answers false.
bool confirm(std::string_view prompt, std::string_view expected);
// Said once when a password is needed and there is neither a terminal nor a given one.
inline constexpr std::string_view no_terminal_text =
    "A password is needed, and there is no terminal to ask on. Give it with --password-stdin (the password, or "
    "the recovery key, on standard input) or in TANVO_BACKUP_PASSWORD.";

// ---- shared routines ------------------------------------------------------------

void usage();
// Replaces the file at `name` in the open folder with `text` in one step, through a
// temporary beside it made exclusively there and renamed over it; the new file gets
// `mode` and, as root, `uid`:`gid`, through its own descriptor: a folder of another
// user's can't send it elsewhere.
bool replace_at(int dirfd, const std::string& name, std::string_view text, mode_t mode, uid_t uid, gid_t gid);
// Prints to standard error / output, each a whole line ("\n" added) flushed at once.
void say_err(std::string_view line);
void say_out(std::string_view line);
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string size(std::int64_t bytes);
// A room needed, as size() tells it but rounded up: that much more room is enough.
std::string room_size(std::int64_t bytes);
// The words of a restore's result that say who what came back belongs to, when a root
// restore gave it to another user or kept it root's in a folder of a user's; empty else.
std::string owner_words(const backupcore::Restore_Result& result);
// The files a restore left out for want of room, counted, the first few named by their
// paths below `within` (the home or the folder restored into): "4,981 files didn't fit on the
// disk: Documents/a.txt, Documents/b.txt, Documents/c.txt and 4,978 more."; empty when none.
std::string no_room_words(const backupcore::Restore_Result& result, const std::string& within);
// "3 moved to the Trash first" (as root, whose: "root's Trash", "the Trash of ann (user
// 1000)"), and those renamed beside themselves when the Trash couldn't take them or, as
// root, would have taken them out of their owner's reach.
std::string moved_words(const backupcore::Restore_Result& result);
std::string count(std::int64_t n);
std::string count_text(std::int64_t n);
// A count with its noun: "1 file", "0 files", "1,234 files".
std::string counted(std::int64_t n, std::string_view one, std::string_view many);
std::string when_text(std::int64_t unix_seconds);
std::string error_words(Error e, const Repo* repo);
// An Error as its member's name ("Not_A_Backup"): what messages print for "%v".
std::string_view error_value(Error e);
// A name as the tool's words show it (a path, a folder, a computer's or a connection's name):
// every control character (a line feed, an escape) and every byte that isn't UTF-8 as U+FFFD,
// so that a name someone chose can't move the terminal's cursor, colour its text, set its
// title or start a line of its own. The welcome program shows the tool's words as they come.
std::string shown(std::string_view name);
// A text in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text);
// A list of texts: ["a", "b"], each quoted as `quoted` does.
std::string list_text(std::span<const std::string> items);
// Pairs as map[name=value, name=value], names and values unquoted, in the order given.
std::string map_text(std::span<const std::pair<std::string, std::string>> pairs);
// Lexical clean of a path: repeated "/", "." parts and a trailing "/" removed, ".."
// parts resolved.
std::string clean_path(std::string_view path);
// Whether `path` is a folder (or a link to one).
bool is_folder(const std::string& path);

// The snapshot `when` names, or none after printing why (the backups it could be, when
// it could be several).
std::optional<backupcore::Snapshot> pick(Repo& repo, std::string_view when);
// One line of the list of backups: the start of its name, when (to the second with
// `seconds`), the computer, the home folder, its files and size.
std::string snapshot_line(const backupcore::Snapshot& s, bool seconds);

// What a backup holds at and below `paths` ("" is all of it): its files, their bytes and the
// room they take on a disk of `block`-byte blocks (backupcore::room_for).
struct Held {
    std::int64_t files = 0, bytes = 0, room = 0;
};
Held held_below(Repo& repo, const backupcore::Snapshot& snap, const std::vector<std::string>& paths,
                std::int64_t block = 1);
// About how much more room a restore into `target` that filled the disk needs for the
// `left` room (in the disk's blocks) of the files it didn't put there: that less the room
// still free there; 0 when that is none or can't be told.
std::int64_t room_missing(const std::string& target, std::int64_t left);

// A reading lock held for the life of the record, so that no prune deletes packs from
// under a command that reads them.
struct Reading {
    Repo& repo;
    std::string name;
    explicit Reading(Repo& r) : repo(r), name(backupcore::take_reading(r)) {}
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    ~Reading() {
        if (!name.empty()) backupcore::let_go_reading(repo, name);
    }
};

// ---- progress -------------------------------------------------------------------

struct Progress_Display {
    backupcore::Progress* progress = nullptr;
    std::string label;
    std::atomic<bool> stop{false};
    std::thread thread;
};
std::string progress_text(const backupcore::Progress& p, std::string_view label);
// Nothing (nullptr) when standard error is not a terminal.
Progress_Display* show_progress(backupcore::Progress& p, std::string_view label);
void stop_progress(Progress_Display* d);

// ---- commands -------------------------------------------------------------------

int cmd_init(Args args);
// One line of `ls`: kind, size, time changed, name (a link's with its target).
std::string entry_line(const backupcore::Entry& e);
int cmd_snapshots(Repo& repo, Args args);
int cmd_ls(Repo& repo, Args args);
int cmd_versions(Repo& repo, Args args);
int cmd_restore(Repo& repo, Args args);
int cmd_thin(Repo& repo, Args args);
int cmd_forget(Repo& repo, Args args);
int cmd_copy(Repo& repo, Args args);
int cmd_delete_all(Repo& repo, Args args);
int cmd_check(Repo& repo, Args args);
int cmd_backup(Repo& repo, Args args);
int cmd_remember(Repo& repo, Args args);
int cmd_show(Repo& repo, Args args);
int cmd_restore_all(Repo& repo, Args args);
int cmd_auto(Args args);
int cmd_connect(Args args);

// init's parts, for tests: the folder init makes from the word typed; a recovery key of
// 15 random bytes as 24 symbols in six groups of four ("ABCD-EFGH-…").
std::string init_folder(std::string_view word);
// Makes `folder` (init_folder's result) and the folder it goes in when that is missing but
// the one above it is there; else, or when a folder can't be made, what to tell the user.
std::optional<std::string> make_place(const std::string& folder);
Secret recovery_key_text(std::span<const std::uint8_t, 15> bytes);
extern const std::string_view readme_text;

}  // namespace backuptool
