// The Backups pane. Backing up the home folder to a drive or a share: set-up, schedule,
// status and history. The pane keeps only what three files hold (backup.conf, which it
// writes, and the backup tool's backup.json and tanvo-backup.json, which it reads) and what
// a load finds at the destination (backups_files.cpp reads and writes them, backups.cpp
// takes the messages, backups_jobs.cpp holds the jobs, backups_view.cpp draws the pane).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "apps/backupdest/backupdest.hpp"
#include "apps/tanvo-backup/timer.hpp"
#include "apps/veska_settings/base.hpp"

namespace veska_settings {

// ---- the three files ----

// backup.conf: one field per key the pane owns. The backup tool keeps keys of its own in
// the same file (machine_key, flathub_host), which a write leaves as they stand.
struct Bk_Conf {
    bool enabled = false;
    std::string drive;  // file-system UUID of the backup drive
    std::string path;   // the folder that holds the backups folder (folder or share)
    std::string uri;    // a network share's address
    std::string name;   // the destination as the user sees it
    std::string folder = "Tanvo Backups";
    int every = 60;  // minutes between backups; 0: only when asked
    std::vector<std::string> excludes;
    bool networks_off = false;
    bool operator==(const Bk_Conf&) const = default;
};

// backup.json: the tool's record of its last runs.
struct Bk_State {
    std::int64_t last_ok = 0, last_try = 0;
    std::string last_error, last_snapshot;
    std::int64_t last_files = 0, last_bytes = 0;
    std::string networks_unread;
};

// tanvo-backup.json: a running backup's progress.
struct Bk_Status {
    bool running = false;
    std::string phase;
    std::int64_t files = 0, bytes = 0, new_bytes = 0, total = 0, started = 0, pid = 0;
    bool counted = true;  // the total is the home's whole count, not what was found so far
};

// One backup in the repository.
struct Bk_Snap {
    std::string name;
    std::int64_t unix = 0;
    std::string host;
    std::int64_t files = 0, bytes = 0;
};

// One place backups can go: a drive found by its file system's UUID, a folder by its path,
// a network share by its address.
struct Bk_Drive {
    std::string mount;      // a drive's mount point; a folder or share: the folder itself
    std::string name;       // what the user sees
    std::string uuid;       // a drive's; empty for folders and shares
    std::string path;       // empty for a drive
    std::string uri;        // a share's address
    std::string folder;     // the backups folder inside `mount`; empty: "Tanvo Backups"
    std::int64_t free = 0;  // bytes free on a found drive, -1 unknown; 0 for a chosen place
    bool has = false;       // it holds backups already
    bool operator==(const Bk_Drive&) const = default;
};

// The set-up wizard's steps.
enum class Bk_Step : std::uint8_t {
    Choose_Drive,
    Choose_Place,
    New_Password,
    Their_Password,
    Recovery_Key,
    Working,
    Keyring_Failed,
    Ready,
    Bring_History
};
enum class Bk_Placing : std::uint8_t { Open, Choose, Chosen, Connect, Files };

enum class Bk_Ask : std::uint8_t { None, One, All };
enum class Bk_Left : std::uint8_t { Open, Close, Add_Folders, Add_Files, Chosen, Back_Up };

// What the last listing was made from: a new one is asked for only when one of these moved.
struct Bk_Listed_From {
    std::string repo;  // the repository's folder
    std::string repo_id;
    std::string state_stamp;  // backup.json's size, change time and inode
    bool operator==(const Bk_Listed_From&) const = default;
};

struct Backups_Pane {
    bool loaded = false;       // a load has arrived
    bool timer_asked = false;  // the timer was started once backups were found set up
    std::string timer_why;     // why automatic backups can't run in this session; empty: they can
    Bk_Conf cfg;
    Bk_State st;
    Bk_Status status;
    std::string mount;           // the folder holding the backups folder; empty: not reachable
    std::string repo_id;         // of the repository there; empty when none opens
    std::vector<Bk_Snap> snaps;  // newest first
    bool listed = false;         // a listing finished (with a list or a reason)
    std::string why;             // why the backups couldn't be listed
    int edits = 0;               // writes of backup.conf by this program
    std::vector<bool> ex_file;   // per exclude: it names a file
    bool stop_open = false;
    bool left_open = false;
    int left_problem = 0;  // 0 none, 2 outside Home, 3 the whole Home, 4 a name that can't be left out
    // History dialog.
    bool history_open = false;
    Bk_Ask ask = Bk_Ask::None;
    std::string ask_name;
    bool history_busy = false;
    std::string said;        // the last outcome
    std::int64_t used = -1;  // bytes the backups folder takes; -1 while measured
    // Loading: one load at a time; a reason to load again that comes meanwhile starts one
    // more when it reports.
    bool loading = false;
    bool load_again = false;
    std::string state_stamp;       // backup.json as the last load saw it
    std::string config_stamp;      // the repository's config as the last load saw it
    Bk_Listed_From listing_asked;  // the last listing asked for
    bool relist = false;           // list again at the next load whatever moved
    // The set-up wizard.
    bool setup = false;
    Bk_Step step = Bk_Step::Choose_Drive;
    std::vector<Bk_Drive> drives;
    int picked = -1;
    bool busy = false;  // a place is checked or the backups there are made or joined
    std::string busy_text;
    std::string problem;
    backupcore::Secret recovery;  // the new backups' recovery key, shown once
    Bk_Drive joined_drive;        // what the last joining made ready, until its key is kept
    std::string joined_repo_id, key_file;
    backupcore::Secret key_hex;  // this computer's new key, in hexadecimal
    bool measuring = false, measured = false;
    backupcore::Measure measure;
    // A copy of the history to a new place; the job holds the record too.
    std::shared_ptr<backupcore::Progress> copy;
    veska::Text password{}, password_again{}, share_address{};
    Backups_Pane() {
        password.secret = true;
        password_again.secret = true;
    }
};

// ---- messages (payloads with strings travel by number, carry.hpp) ----

struct Bk_Loaded {
    Carried load = 0;  // a Bk_Load
};
struct Bk_Listed {
    Carried list = 0;  // a Bk_List_Result
};
struct Bk_Key_Got {
    Carried secret = 0;  // a Bk_Secret
};
struct Bk_Poll {};
struct Bk_Now {};
struct Bk_Schedule {
    int index = 0;
};
struct Bk_Setup {
    bool open = false;
};
struct Bk_Drives {
    Carried list = 0;  // a std::vector<Bk_Drive>
};
struct Bk_Pick {
    int index = -1;
};
struct Bk_Next {};
struct Bk_Create {};
struct Bk_Joined {
    Carried joined = 0;  // a Bk_Join_Result
};
struct Bk_Key_Saved {
    bool ok = false;
};
struct Bk_Written {};
struct Bk_Key_Retry {};
struct Bk_Ready {
    bool now = false;
};
struct Bk_Measured {
    int gen = 0;
    backupcore::Measure size;
    bool ok = false;
};
struct Bk_Unlocked {};
// What starting the user timer that runs the scheduled backups said.
struct Bk_Timer {
    Carried why = 0;  // a std::string: why it can't run in this session; empty when it runs
};
struct Bk_Networks {
    bool on = true;
};
struct Bk_History {
    bool open = false;
};
// Controls name a backup or an exclude by the hash of its text (name_hash), so a click
// built from an older list is harmless and a view pass carries nothing.
struct Bk_History_Ask {
    Bk_Ask ask = Bk_Ask::None;
    std::uint64_t name = 0;  // for One
};
struct Bk_History_Go {};
struct Bk_History_Key {
    Carried secret = 0;  // a Bk_Secret
};
struct Bk_History_Done {
    bool all = false;
    std::int64_t freed = 0;
    bool put_off = false;
    Carried why = 0;  // a std::string; 0 on success
};
struct Bk_Used {
    Carried root = 0;  // a std::string: the folder measured
    std::int64_t bytes = 0;
};
struct Bk_Browse {
    std::uint64_t name = 0;
};
struct Bk_Bring {
    bool bring = false;
};
struct Bk_Bring_Key {
    Carried secret = 0;  // a Bk_Secret
};
struct Bk_Brought {
    Carried why = 0;  // a std::string; 0 on success
};
struct Bk_Copy_Tick {};
struct Bk_Copy_Stop {};
struct Bk_Stop {
    bool confirmed = false;
    bool cancel = false;
};
struct Bk_Leave_Out {
    Bk_Left kind = Bk_Left::Open;
    std::uint64_t hash = 0;  // of the exclude to put back, for Back_Up
    Carried chosen = 0;      // a std::vector<std::string>, for Chosen
    bool file = false;       // the chosen paths are files
};
struct Bk_Place {
    Bk_Placing kind = Bk_Placing::Open;
    Carried path = 0;  // a std::string, for Chosen
};
struct Bk_Placed {
    Carried placed = 0;  // a Bk_Look
};

// The payloads.
struct Bk_Load {
    Bk_Conf cfg;
    std::vector<bool> ex_file;
    Bk_State st;
    Bk_Status status;
    std::string mount, repo_id;
    std::string state_stamp, config_stamp;
    int edits = 0;
};
struct Bk_List_Result {
    std::vector<Bk_Snap> list;
    std::string why;
};
// A chosen place checked: the place, or why it won't do.
struct Bk_Look {
    Bk_Drive drive;
    std::string why;
};
// What making or joining the backups at a place came to.
struct Bk_Join_Result {
    bool ok = false;
    std::string why;
    backupcore::Secret recovery;  // a new repository's recovery key
    std::string repo_id;
    backupcore::Secret key_hex;
    std::string key_file;
    Bk_Drive drive;
};
// The keyring's answer: the value wipes itself when it goes.
struct Bk_Secret {
    bool ok = false;  // found, and exactly 64 characters
    std::array<std::uint8_t, 64> hex{};
    Bk_Secret() = default;
    Bk_Secret(const Bk_Secret&) = default;
    Bk_Secret& operator=(const Bk_Secret&) = default;
    ~Bk_Secret();
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_BACKUPS_MSGS(X) \
    X(Bk_Loaded, backups_update) \
    X(Bk_Listed, backups_update) \
    X(Bk_Key_Got, backups_update) \
    X(Bk_Poll, backups_update) \
    X(Bk_Now, backups_update) \
    X(Bk_Schedule, backups_update) \
    X(Bk_Setup, backups_update) \
    X(Bk_Drives, backups_update) \
    X(Bk_Pick, backups_update) \
    X(Bk_Next, backups_update) \
    X(Bk_Create, backups_update) \
    X(Bk_Joined, backups_update) \
    X(Bk_Key_Saved, backups_update) \
    X(Bk_Written, backups_update) \
    X(Bk_Key_Retry, backups_update) \
    X(Bk_Ready, backups_update) \
    X(Bk_Measured, backups_update) \
    X(Bk_Unlocked, backups_update) \
    X(Bk_Timer, backups_update) \
    X(Bk_Networks, backups_update) \
    X(Bk_History, backups_update) \
    X(Bk_History_Ask, backups_update) \
    X(Bk_History_Go, backups_update) \
    X(Bk_History_Key, backups_update) \
    X(Bk_History_Done, backups_update) \
    X(Bk_Used, backups_update) \
    X(Bk_Browse, backups_update) \
    X(Bk_Bring, backups_update) \
    X(Bk_Bring_Key, backups_update) \
    X(Bk_Brought, backups_update) \
    X(Bk_Copy_Tick, backups_update) \
    X(Bk_Copy_Stop, backups_update) \
    X(Bk_Stop, backups_update) \
    X(Bk_Leave_Out, backups_update) \
    X(Bk_Place, backups_update) \
    X(Bk_Placed, backups_update)
// clang-format on

inline constexpr std::string_view bk_service = "Tanvo Backups";
inline constexpr std::string_view bk_default_folder = "Tanvo Backups";
inline constexpr int bk_every_choices[] = {0, 60, 180, 360, 720, 1440, 10080};
// The backups' timer is each user's own: setting backups up enables it for this user (and
// then starts it: bk_start_timer), stopping them or deleting every backup disables it again.
inline constexpr std::string_view bk_timer_on = backuptool::timer_on;
inline constexpr std::string_view bk_timer_off = backuptool::timer_off;

// ---- the files (backups_files.cpp) ----

// $XDG_CONFIG_HOME/tanvo/backup.conf, else ~/.config/tanvo/backup.conf.
std::string bk_conf_path();
// $XDG_STATE_HOME/tanvo/backup.json, else ~/.local/state/tanvo/backup.json.
std::string bk_state_path();
// tanvo-backup.json in XDG_RUNTIME_DIR; empty without one (a shared folder such as /tmp
// would let another user plant the status shown).
std::string bk_status_path();
// backup.conf read the way the backup tool reads it.
Bk_Conf bk_parse_conf(std::string_view text);
// The pane's lines of backup.conf, in their order.
std::string bk_conf_text(const Bk_Conf& c);
// Writes the pane's settings into backup.conf, keeping every line of a key it doesn't own;
// counts the edit. False when a value holds a line break (nothing is written) or the
// write failed.
bool bk_keep(Backups_Pane& p);
Bk_State bk_parse_state(std::string_view text);
// The status file's text, believed only while the process it names lives.
Bk_Status bk_parse_status(std::string_view text);
backupdest::Kind bk_kind(const Bk_Conf& c);
// Identity of a file's content as far as its metadata tells: size, change time, inode.
std::string bk_stamp(const std::string& path);
// The exclude as the left-out list shows it: "/" at the end, a final "/**" and "/" at
// both ends removed.
std::string bk_shown_exclude(std::string_view e);

// ---- text helpers ----

struct Bk_Local {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
Bk_Local bk_local(std::int64_t unix);
std::string bk_when(std::int64_t t, std::int64_t now);
std::string bk_count(std::int64_t n);
// bk_count with "file" or "files" after it.
std::string bk_files_count(std::int64_t n);
std::string bk_size(std::int64_t bytes);
std::string bk_backups_count(std::int64_t n);
std::string bk_left_out_hint(const Backups_Pane& p);
// Why a chosen path couldn't be left out (left_problem), or empty.
std::string_view bk_left_problem_text(int problem);
// The keyring's answer as the pane keeps it: only a found value of exactly 64 characters.
Bk_Secret bk_secret_of(const veska::Secret& s);
// The sentence of the pane's first row: loading, a running backup, the last one or why not.
std::string bk_status_title(const Backups_Pane& p, std::int64_t now);
// "Back up now" can't start: the destination isn't reachable and isn't a share with an address.
bool bk_now_blocked(const Backups_Pane& p);

// ---- the jobs (backups_jobs.cpp) ----

// Reads the three files and the destination; posts Bk_Loaded.
void bk_load_job(veska::Job& job);
// Lists the backups with the machine key; posts Bk_Listed.
void bk_list_job(veska::Job& job);
// Deletes one backup or all of them; posts Bk_History_Done.
void bk_delete_job(veska::Job& job);
// Measures a folder; posts Bk_Used.
void bk_used_job(veska::Job& job);
Cmd backups_list(Backups_Pane& p, std::string_view key_hex);
Cmd bk_used(std::string folder);
// Repository opens by this program's jobs, for tests.
int bk_repo_opens();
// The text of a deletion failure.
std::string bk_delete_why(int engine_error);

// ---- the set-up wizard (backups_wizard.cpp, backups_wizard_jobs.cpp) ----

// The measuring generation: a result of an older measuring is dropped.
extern std::atomic<int> bk_measure_gen;
// Overwrites a secret with zeros and empties it.
void bk_scrub(backupcore::Secret& s);
void set_problem(Backups_Pane& p, std::string_view text);
// The line that reports the last outcome.
void bk_said(Backups_Pane& p, std::string_view text);
// Forgets what the last joining made ready (this computer's new key wiped).
void bk_join_clear(Backups_Pane& p);
// Wipes the typed passwords, the recovery key and this computer's new key; empties the problem.
void bk_wipe_secrets(Backups_Pane& p);
// The step that follows picking a place.
Bk_Step bk_after_pick(const Backups_Pane& p, const Bk_Drive& d);
// The settings for backing up to a joined place, keeping the schedule, what is left out
// and the saved-networks choice.
Bk_Conf bk_joined_conf(const Bk_Conf& now, const Bk_Drive& d);
// Unlocks the keyring, then stores this computer's key (Bk_Unlocked, Bk_Key_Saved).
Cmd bk_save_key(Backups_Pane& p);
Cmd bk_store_key(Backups_Pane& p);
// Measures what a first backup of the home folder would take (Bk_Measured).
Cmd bk_measure(Backups_Pane& p);
Cmd wizard_update(State& s, Msg& m);
void bk_setup_dialog(State& s, veska::Ui& ui);
// A caption line of the pane and of its set-up dialog, and one in the theme's danger colour.
void bk_caption(veska::Ui& ui, std::string_view text, std::uint64_t key, bool muted = true);
void bk_danger(veska::Ui& ui, std::string_view text, std::uint64_t key);
// "Automatic backups can't run in this session: …" when they are scheduled and their timer
// wouldn't start; empty otherwise.
std::string bk_timer_words(const Backups_Pane& p);

// The place checked: a drive, a share or a folder; or why backups can't go there.
Bk_Look bk_look(std::string_view path, std::string_view home);
// The drives plugged in and mounted under /media or /run/media, with a file-system UUID.
std::vector<Bk_Drive> bk_drives();
Cmd bk_find_drives();
Cmd bk_place_look(std::string path);
Cmd bk_place_connect(std::string address);
// What the connection failure names a share: host without ".local" and its folders.
std::string bk_share_name(std::string_view address);
// Makes new backups at the place, or opens those there, and adds this computer's key.
Bk_Join_Result bk_join_at(const Bk_Drive& d, std::string_view typed, bool has);
Cmd bk_join(const Bk_Drive& d, std::string_view typed);
Cmd bk_unlock_keyring();
// Removes this computer's machine keys but `keep` from the repository.
void bk_forget_old_keys_at(const std::string& repo, const std::string& keep);
Cmd bk_forget_old_keys(const std::string& repo, const std::string& keep);
Cmd bk_measure_home(int gen, std::vector<std::string> excludes);
// Starts the user timer that runs the scheduled backups (backuptool::start_timer),
// answering with Bk_Timer.
Cmd bk_start_timer();
// Copies the history at `from` into a new backups folder inside `to` (Bk_Brought).
Cmd bk_copy(std::string from, std::string to, const backupcore::Key32& key,
            std::shared_ptr<backupcore::Progress> progress);
std::string bk_copy_why(backupcore::Error e);
// The jobs behind those commands.
void bk_drives_job(veska::Job& job);
void bk_place_look_job(veska::Job& job);
void bk_place_connect_job(veska::Job& job);
void bk_join_job(veska::Job& job);
void bk_unlock_keyring_job(veska::Job& job);
void bk_forget_old_keys_job(veska::Job& job);
void bk_measure_job(veska::Job& job);
void bk_copy_job(veska::Job& job);

// ---- the pane (backups.cpp) ----

// Reads the backup configuration, state and status files, in a job.
Cmd backups_load(State& s);
// A backup runs (the pane then rereads its files every second).
bool backups_running(const State& s);
// A copy of the backup history runs (its progress is read every 500 ms).
bool backups_copying(const State& s);
// Backups are set up to go somewhere: the pane then looks again every few seconds whether
// that place is there, as a drive plugged in or a folder moved back shows at once.
bool backups_set_up(const State& s);
Cmd backups_update(State& s, Msg& m);
void backups_view(State& s, veska::Ui& ui);
void backups_flush(State& s);
// The repository's folder: the mount joined with the backups folder.
std::string bk_repo_path(const Backups_Pane& p);

}  // namespace veska_settings
