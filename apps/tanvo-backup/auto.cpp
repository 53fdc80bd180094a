// auto: the unattended backup run, started over and over by the user timer; and
// remember, which sets this computer up for it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "apps/backupdest/backupdest.hpp"
#include "apps/backupwords/backupwords.hpp"
#include "apps/tanvo-backup/desktop.hpp"
#include "apps/tanvo-backup/manifest.hpp"
#include "apps/tanvo-backup/networks.hpp"
#include "apps/tanvo-backup/schedule.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tool.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace backuptool {

// Without `extern` a const at namespace scope would be private to this file. refresh_tools writes
// this text beside the backups.
extern const std::string_view format_text;

namespace {

// Whole seconds, the unit of the times in State and of the intervals they are compared with here.
std::int64_t clock_now() {
    return backupcore::now_ns() / 1'000'000'000;
}

// The values are matched by position, so their order has to follow the one Destination takes.
backupdest::Destination destination_of(const Settings& s) {
    return {s.drive, s.path, s.uri, s.name, s.folder};
}

// Picks the wording for the kind of destination. Each of the three formats must take exactly one
// %s, the name; a kind that is neither drive nor folder gets the share's.
std::string kind_message(backupdest::Kind kind, const char* drive, const char* folder, const char* share,
                         const std::string& name) {
    const char* f = kind == backupdest::Kind::Drive ? drive : kind == backupdest::Kind::Folder ? folder : share;
    return format(f, name.c_str());
}

// The -1 makes a second call harmless and keeps a descriptor number that was reused from being
// closed by mistake.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The format must name the destination first and the days second. The days are narrowed to int
// because %d reads an int.
std::string days_text(const char* f, const std::string& name, std::int64_t days) {
    return format(f, name.c_str(), int(days));
}

}  // namespace

// A drive counts before an address, and an address before a path. A path inside a gvfs mount is a
// share too, even when no address was saved with it.
backupdest::Kind destination_kind(const Settings& s) {
    if (!s.drive.empty()) return backupdest::Kind::Drive;
    if (!s.uri.empty()) return backupdest::Kind::Share;
    return backupdest::gvfs_split(s.path, backupdest::runtime_dir()).ok ? backupdest::Kind::Share
                                                                        : backupdest::Kind::Folder;
}

std::string display_name(const Settings& s, backupdest::Kind kind) {
    if (!s.name.empty()) return s.name;
    switch (kind) {
        case backupdest::Kind::Drive:
            return "the drive";
        case backupdest::Kind::Share:
            return "the network share";
        default:
            return "the folder";
    }
}

// `every` is in minutes and the times in seconds. The 300 seconds of slack let a timer that fires
// a little early still make its backup: with 60 minutes, a run is due from 3300 seconds after the
// last good one. An interval of 0 means only --now backs up, and without a good backup yet one is
// due at once.
bool backup_due(const Settings& s, const State& st, std::int64_t now, bool now_mode) {
    if (now_mode) return true;
    if (s.every == 0) return false;
    if (st.last_ok == 0) return true;
    return now - st.last_ok >= s.every * 60 - 300;
}

std::string marker_path() {
    std::string folder = runtime_folder();
    return folder.empty() ? std::string() : backupcore::join(folder, marker_name);
}

// The marker holds the process id as bare decimal digits. An empty marker, or one with anything
// else in it, even a newline, counts as no restore, and so does one whose process has ended.
bool restore_running() {
    std::string path = marker_path();
    if (path.empty()) return false;
    auto bytes = backupcore::read_file(path, 64);
    if (!bytes || bytes->empty()) return false;
    std::int64_t pid = 0;
    for (std::uint8_t c : *bytes) {
        // The size is tested before each multiplication, so a long row of digits can't overflow
        // the 64-bit number.
        if (c < '0' || c > '9' || pid > INT32_MAX) return false;
        pid = pid * 10 + (c - '0');
    }
    if (pid <= 0 || pid > INT32_MAX) return false;
    // Signal 0 only asks whether the process exists. EPERM means that it does but belongs to
    // another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

Reminder remind_words(backupdest::Kind kind, const std::string& name, std::int64_t days) {
    switch (kind) {
        case backupdest::Kind::Folder:
            return {format("The backup folder %s isn't there", name.c_str()),
                    format("The last backup was %d days ago. Is its disk connected?", int(days))};
        case backupdest::Kind::Share:
            return {format("%s can't be reached", name.c_str()),
                    format("The last backup was %d days ago. Backups carry on by themselves when the network share "
                           "can be reached again.",
                           int(days))};
        default:
            return {format("Plug in %s to back up", name.c_str()),
                    format("The last backup was %d days ago.", int(days))};
    }
}

// Saves the failure and tells the user, but the same message again within a day only updates the
// time of the last try. `reminded` is shared with remind and time_for_backup, so a failure told
// here also holds their reminders back for a day.
void failed(State& st, std::int64_t now, const std::string& message) {
    st.last_try = now;
    if (message == st.last_error && now - st.reminded < 86401) {
        write_state(st);
        return;
    }
    st.last_error = message;
    st.notification = notify("The backup didn't happen", message, st.notification);
    st.reminded = now;
    write_state(st);
}

// The size the last backup found, to start the count from; 0 without one.
std::int64_t last_size(backupcore::Repo& repo, const State& st, const std::string& home) {
    if (st.last_ok >= 1 && st.last_bytes >= 1) return st.last_bytes;
    // Drops slashes at the end so that "/home/a/" finds the snapshots made of "/home/a"; a lone
    // "/" stays.
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    auto list = backupcore::snapshots(repo);
    if (const backupcore::Snapshot* s = backupcore::latest(list, backupcore::host_name(), h); s && s->stats.bytes >= 1)
        return s->stats.bytes;
    return 0;
}

// The size of the home counted while the backup runs: the total starts at the last
// backup's size and grows as the count passes it, and is the count once that ends (`done`).
struct Counting {
    std::atomic<bool> stop{false}, done{false};
    std::thread thread;
    void start(backupcore::Progress& progress, const std::string& home, const std::vector<std::string>& exclude) {
        std::vector<std::string> patterns = backupcore::builtin_excludes();
        patterns.insert(patterns.end(), exclude.begin(), exclude.end());
        // The home and patterns are copied because the thread outlives this call. `progress` is
        // only referred to, so it must outlive the Counting: cmd_auto declares it first, and it is
        // destroyed last.
        thread = std::thread([this, &progress, home, patterns] {
            const backupcore::Measure m = backupcore::measure_home(home, patterns, &progress.total, &stop);
            // A count that was cut short is no total, so it is neither stored nor marked as done.
            if (stop.load()) return;
            // The backup may have read more than was counted, for instance in files that grew, and
            // the total mustn't fall below what is already done.
            progress.total.store(std::max(m.bytes, progress.bytes.load()));
            // Comes after the total, so whoever sees `done` also sees the final figure.
            done.store(true);
        });
    }
    ~Counting() {
        // Destroying a thread that is still joinable would end the program. The flag goes first,
        // so the join needn't wait for the whole home to be counted.
        stop.store(true);
        if (thread.joinable()) thread.join();
    }
};

// Keeps a copy of the running program and a description of the format beside the backups. A
// failure here isn't reported and doesn't stop the backup.
void refresh_tools(const backupcore::Repo& repo) {
    struct stat st{};
    if (::stat("/proc/self/exe", &st) != 0) return;
    // Made inside the backups folder only while its path still leads there: never again
    // where a folder moved away was.
    if (backupcore::repo_gone(repo)) return;
    const std::string tools = backupcore::join(repo.path, "tools");
    if (::mkdir(tools.c_str(), 0777) != 0 && errno != EEXIST) return;
    const std::string program = backupcore::join(tools, "tanvo-backup");
    const std::string stamp_path = backupcore::join(tools, "tanvo-backup.stamp");
    // The stamp is the running program's size, modification time in nanoseconds and inode. A size
    // of 1000, a time of 5 s and 7 ns and inode 42 give "1000 5000000007 42".
    const std::string stamp = format("%lld %lld %llu\n", static_cast<long long>(st.st_size),
                                     static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec,
                                     static_cast<unsigned long long>(st.st_ino));
    auto old = backupcore::read_file(stamp_path, 4096);
    struct stat copy{};
    // The stamp alone isn't enough: the copy must also be there with the right size, or a deleted
    // or cut-off one would be kept.
    bool same =
        old && backupcore::as_text(*old) == stamp && ::stat(program.c_str(), &copy) == 0 && copy.st_size == st.st_size;
    if (!same) {
        if (auto exe = backupcore::read_file("/proc/self/exe")) {
            if (backupcore::write_atomic(program, *exe)) {
                ::chmod(program.c_str(), 0755);
                // Written only after the program, so a copy that failed has no matching stamp and
                // is made again on the next run.
                backupcore::write_atomic(stamp_path, backupcore::as_bytes(stamp));
            }
        }
    }
    const std::string format_path = backupcore::join(tools, "FORMAT.md");
    auto have = backupcore::read_file(format_path, 1 << 20);
    if (!have || backupcore::as_text(*have) != format_text)
        backupcore::write_atomic(format_path, backupcore::as_bytes(format_text));
}

namespace {

// The reminder of a destination that isn't here (or a share not tried again yet).
int remind(const Settings& s, State& st, backupdest::Kind kind, const std::string& name, std::int64_t now) {
    // Without a backup yet there is no age to tell. The answer is 0 throughout: for an unattended
    // run, a destination that isn't here is no failure.
    if (st.last_ok <= 0) return 0;
    const std::int64_t age = now - st.last_ok;
    // In seconds: 14 days without a schedule, 10 days when backups are a week (10080 minutes) or
    // more apart, otherwise 3 days.
    const std::int64_t limit = s.every == 0 ? 1209600 : s.every >= 10080 ? 864000 : 259200;
    // At most one reminder a day, counted together with the failures told by `failed`.
    if (age <= limit || now - st.reminded < 86401) return 0;
    auto words = remind_words(kind, name, age / 86400);
    st.notification = notify(words.summary, words.body, st.notification);
    st.reminded = now;
    write_state(st);
    return 0;
}

// Why a run that couldn't write to its destination made no backup; `made_room`: the oldest
// backups were dropped to make room before it gave up.
std::string write_failure(const backupcore::Repo& repo, backupdest::Kind kind, const std::string& name,
                          bool made_room) {
    switch (repo.write_fault) {
        case backupcore::Write_Fault::Gone:
            return kind_message(kind, "%s was unplugged, so this backup wasn't made.",
                                "The folder %s went away (moved, renamed or unplugged), so this backup wasn't made.",
                                "The network share %s went away, so this backup wasn't made.", name);
        case backupcore::Write_Fault::Read_Only:
            return format("%s is read-only, so this backup wasn't made.", name.c_str());
        case backupcore::Write_Fault::Refused:
            return format("%s stopped taking writes (%s), so this backup wasn't made.", name.c_str(),
                          std::strerror(repo.write_errno.load()));
        case backupcore::Write_Fault::Full:
        case backupcore::Write_Fault::Unknown:
        case backupcore::Write_Fault::Link:  // a restore's alone
            break;
    }
    // When the fault itself doesn't settle it, the free space is looked at, so an unknown fault on
    // a nearly full disk is still told as a full one.
    if (repo.write_fault == backupcore::Write_Fault::Full || backupcore::nearly_full(repo.path))
        return format(
            made_room
                ? "%s is full, and removing its oldest backups didn't free enough. Make some space on it, or back "
                  "up somewhere bigger in Settings › Backups."
                : "%s is full. Make some space on it, or back up somewhere bigger in Settings › Backups.",
            name.c_str());
    return format("%s is full or stopped taking writes.", name.c_str());
}

// For a destination that is here but has no schedule: speaks once the last backup is more than 14
// days old, then at most once a day. 1209601 seconds is the first age that counts, and is told as
// 14 days.
int time_for_backup(State& st, const std::string& name, std::int64_t now) {
    if (st.last_ok <= 0) return 0;
    const std::int64_t age = now - st.last_ok;
    if (age < 1209601 || now - st.reminded < 86401) return 0;
    st.notification = notify("Time for a backup?",
                             days_text("The last backup to %s was %d days ago.", name, age / 86400), st.notification);
    st.reminded = now;
    write_state(st);
    return 0;
}

}  // namespace

// Returns 0 when a backup was made or, for the timer, when there was nothing to do, and 1 when it
// failed or --now couldn't be served. The order is the settings, the destination, the writer lock,
// the key, the backup and last the tidying. The repository is closed by hand on each way out once
// it is open.
int cmd_auto(Args args) {
    const bool now_mode = !args.empty() && args[0] == "--now";
    Settings s = read_settings();
    if (!s.enabled || (s.drive.empty() && s.path.empty())) return 0;
    if (restore_running()) return 0;
    // Has to come before read_status, since a status found below is taken as a run in progress.
    drop_dead_status();
    const backupdest::Kind kind = destination_kind(s);
    const std::string name = display_name(s, kind);
    // Another run of this computer is backing up or tidying: it is left alone, its status
    // and the state it will write with it.
    auto another_runs = [&] {
        if (now_mode) say_err(format("Another backup to %s is running.", shown(name).c_str()));
        return now_mode ? 1 : 0;
    };
    if (read_status()) return another_runs();
    State st = read_state();
    const std::int64_t now = clock_now();
    const bool due = backup_due(s, st, now, now_mode);

    std::string found = backupdest::locate(destination_of(s));
    if (found.empty()) {
        if (kind == backupdest::Kind::Share && !s.uri.empty() && due) {
            // The timer tries to connect a share at most once in 1800 seconds, half an hour; --now
            // doesn't wait.
            if (!now_mode && now - st.connect_try < 1800) return remind(s, st, kind, name, now);
            st.connect_try = now;
            (void)connect_share(s.uri);
            found = backupdest::locate(destination_of(s));
            // Keeps the time of this try for the next run. `remind` can't be relied on for that,
            // as it saves the state only when it notifies.
            if (found.empty()) write_state(st);
        }
        if (found.empty()) {
            // The timer's run only reminds, and that rarely; someone who asked with --now gets the
            // failure recorded at once.
            if (!now_mode) return remind(s, st, kind, name, now);
            st.last_try = now;
            st.last_error = kind_message(kind, "%s isn't plugged in.",
                                         "The folder %s isn't there right now. Is its disk connected?",
                                         "The network share %s can't be reached right now.", name);
            write_state(st);
            return 1;
        }
    }
    if (!now_mode) {
        if (s.every == 0) return time_for_backup(st, name, now);
        // Tested only after the search for the destination, so one that has been away for long
        // gets its reminder even when no backup is due.
        if (!due) return 0;
    }
    const std::string backups = backupcore::join(found, s.folder.empty() ? "Tanvo Backups" : s.folder);
    auto opened = backupcore::open(backups);
    if (!opened) {
        failed(st, now,
               kind_message(kind, "%s is plugged in, but its backups can't be found.",
                            "The backups aren't in the folder %s any more.",
                            "The network share %s is connected, but the backups aren't in it.", name));
        return 1;
    }
    backupcore::Repo_Ptr repo = std::move(*opened);
    // The writer lock first: a run that can't have it changes nothing of the one that has it,
    // and the folder is held from here, so a run whose folder goes away tells so.
    if (const Error e = backupcore::lock_writes(*repo); e != Error::None) {
        // With a status present the lock belongs to another run of this computer, and `st` isn't
        // written, so that run's state isn't overwritten. Without one the lock is told as a
        // failure.
        if (e == Error::Locked && read_status()) return another_runs();
        failed(st, now,
               e == Error::Locked         ? format("Another backup to %s is running.", name.c_str())
               : e == Error::Write_Failed ? write_failure(*repo, kind, name, false)
                                          : (repo->why.empty() ? std::string(error_value(e)) : repo->why));
        backupcore::repo_close(repo);
        return 1;
    }
    {
        auto key_text = machine_key(repo->config.id);
        std::optional<backupcore::Id> key;
        // A key of any other length is treated like a missing one.
        if (key_text && key_text->size() == 64) key = backupcore::parse_id(backupcore::as_text(*key_text));
        if (!key) {
            failed(st, now, std::string(backupwords::key_missing));
            backupcore::repo_close(repo);
            return 1;
        }
        backupcore::Key32 machine;
        machine.b = *key;
        // The parsed copy is cleared as soon as `machine` holds the key; going out of scope
        // wouldn't clear it.
        secret::wipe(key->data(), key->size());
        if (backupcore::unlock_machine(*repo, machine) != Error::None) {
            failed(st, now, std::string(backupwords::key_refused));
            backupcore::repo_close(repo);
            return 1;
        }
    }

    backupcore::Progress progress;
    std::atomic<bool> stop{false};
    Counting counting;
    // The thread refers to locals of this function, so it must be joined before any of them goes.
    // No return may be put between here and the join.
    std::thread status([&] { report_status(progress, stop, now, &counting.done); });
    const std::string home = xdg::env("HOME");
    refresh_tools(*repo);
    // The descriptor stays open through the backup and the tidying, and is closed on both ways out
    // from here.
    int inhibitor = inhibit_sleep();
    // Set before the counting starts, so the status has a total to show from the beginning and the
    // count doesn't get overwritten by the older figure.
    progress.total.exchange(last_size(*repo, st, home));
    counting.start(progress, home, s.exclude);
    const std::int64_t gathering = backupcore::now_ns();
    Networks_Export nets;
    if (s.networks) nets = networks_now(*repo, home);
    backupcore::Backup_Options options;
    options.home = home;
    options.more_excludes = s.exclude;
    // From MiB to bytes: 256 becomes 268435456.
    options.memory_budget = s.memory_mib << 20;
    options.manifest = manifest_json();
    if (Secret secrets = keyring_export(); !secrets.empty())
        options.secrets = std::string(backupcore::as_text(secrets));
    if (!nets.json.empty()) options.networks = std::string(backupcore::as_text(nets.json));
    options.progress = &progress;
    // The seconds spent on the networks, the manifest and the keyring, before the walk of the home
    // begins.
    const double documents = double(backupcore::now_ns() - gathering) / 1e9;
    backupcore::Backup_Times times;
    options.times = &times;
    backupcore::Backup_Room_Result result = backupcore::backup_making_room(*repo, options);
    // For benchmarks: where the time went, one line appended to the file named.
    if (std::string where = xdg::env("TANVO_BACKUP_TIMES"); !where.empty() && result.error == Error::None)
        if (FILE* f = std::fopen(where.c_str(), "ae")) {
            std::fprintf(f, "documents %.3f walk %.3f index %.3f\n", documents, times.walk, times.finish);
            std::fclose(f);
        }
    // The backup has returned and no longer needs the secrets. They are overwritten here, because
    // freeing a string leaves its bytes in memory.
    if (options.secrets) secret::wipe(options.secrets->data(), options.secrets->size());
    if (options.networks) secret::wipe(options.networks->data(), options.networks->size());
    stop.exchange(true);
    // The reporting thread must have ended before the status is removed or replaced below, or it
    // could write an old one over it.
    status.join();
    // Only asks the count to stop; the join is left to the destructor.
    counting.stop.store(true);
    st.last_try = now;

    if (result.error != Error::None) {
        remove_status();
        // The repository's own explanation is preferred to the general text for the error. A lock
        // or a failed write then gets a wording that names the destination.
        std::string message = repo->why.empty() ? std::string(error_value(result.error)) : repo->why;
        if (result.error == Error::Locked) message = format("Another backup to %s is running.", name.c_str());
        // This failure comes after backup_making_room, hence the wording for a destination where
        // old backups were already removed.
        if (result.error == Error::Write_Failed) message = write_failure(*repo, kind, name, true);
        failed(st, now, message);
        close_fd(inhibitor);
        backupcore::repo_close(repo);
        return 1;
    }
    // The clock is read again, so the next backup is counted from the end of this one, while
    // `last_try` keeps the time it began.
    st.last_ok = clock_now();
    st.last_error.clear();
    st.last_snapshot = result.snapshot.name;
    st.last_files = result.snapshot.stats.files;
    st.last_bytes = result.snapshot.stats.bytes;
    st.networks_unread = nets.unread;
    st.notification = 0;
    // Saved before the tidying, so a good backup stays on record even if the run is cut off there.
    write_state(st);
    if (result.dropped > 0) {
        std::string what = result.dropped == 1 ? std::string("backup") : format("%d backups", int(result.dropped));
        (void)notify("Made room for new backups",
                     format("%s was full, so the oldest %s on it went. Each computer's newest backup is always kept.",
                            name.c_str(), what.c_str()),
                     0);
    }
    // Tidies at most once a day, by the time this run began, and only after a good backup.
    if (now - st.last_thin >= 86401) {
        // The reporting thread has ended, so this status is written by hand. It keeps another run
        // of this computer from taking the long tidying for an idle moment.
        Status finishing;
        finishing.phase = "Finishing";
        finishing.files = result.snapshot.stats.files;
        finishing.bytes = result.snapshot.stats.bytes;
        finishing.total = result.snapshot.stats.bytes;
        finishing.started = now;
        finishing.pid = ::getpid();
        write_status(finishing);
        backupcore::Prune_Result pruned;
        // The day is marked as tidied only when thinning succeeded and no restore was reading;
        // otherwise the next good backup tries again.
        if (backupcore::thin(*repo, pruned) == Error::None && !pruned.restore_reading) {
            st.last_thin = now;
            write_state(st);
        }
    }
    remove_status();
    close_fd(inhibitor);
    backupcore::repo_close(repo);
    return 0;
}

}  // namespace backuptool
