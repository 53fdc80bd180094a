// The welcome program's state, its messages and the procedures of its application record.
// Every choice is written to the settings files when it is made, and a job then has the
// running desktop take it up (look.cpp); quitting early keeps what was chosen so far.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "apps/keybinds/keybinds.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"

namespace veska_welcome {

enum class Page : std::uint8_t {
    Hello,
    Layout,
    Windows,
    Look,
    Wallpaper,
    Screens,
    Ready,
    Restore_Drive,
    Restore_Unlock,
    Restore_Pick,
    Restore_Summary,
    Restoring,
    Restored,
};

enum class Style : std::uint8_t { Light, Dim, Dark };
inline constexpr std::array<std::string_view, 3> STYLE_KEYS = {"light", "dim", "dark"};
inline constexpr std::array<std::string_view, 3> GLASS_KEYS = {"clear", "frosted", "solid"};
// The accent swatches; a negative index is Pellet's grey, one past the end the last.
inline constexpr std::array<std::string_view, 9> ACCENTS = {"3399ff", "33b7b3", "4cbf73", "f2b340", "e8853d",
                                                            "d96659", "e0668c", "b373e6", "64748b"};
inline constexpr std::string_view pellet_grey = "8a8a8a";

// One wallpaper on offer; `img` is null until its thumbnail arrives (and stays null when
// none could be had).
struct Wall {
    std::string path;
    std::shared_ptr<veska::Image> img;
};

// A place that holds backups: a drive, a network share or a chosen folder.
struct Drive {
    std::string mount;               // the folder it was found under
    std::string root;                // the repository folder; one place per root
    std::string name;                // what the pages call it
    bool share = false;              // a network share mounted by gvfs
    std::vector<std::string> hosts;  // the computers whose keys it holds, sorted
};

// One backup as the pages list it.
struct Snap {
    std::string name;
    std::int64_t unix_time = 0;  // when it was made, Unix seconds
    std::string host;
    std::int64_t files = 0, bytes = 0;
    std::string manifest;  // the app list's id, or ""
    bool secrets = false;  // it keeps saved passwords and sign-ins
    std::string networks;  // the network connections' id, or ""
    std::string root;      // its top folder's listing's id
};
// What a backup's app list holds; `read` once counted. Set against this computer
// (`looked`): how many are installed here already, the names of those to install, and
// whether installing them asks for the administrator's password.
struct Apps {
    bool read = false, none = false, broken = false;
    int apt = 0, flatpaks = 0, system = 0, sources = 0;
    bool looked = false, asks = false;
    bool as_root = false;    // counted as root, who installs nothing that needs an administrator unasked
    std::int64_t admin = 0;  // of those to install, the ones that need an administrator
    std::int64_t here = 0;
    std::vector<std::string> to_install;
    std::vector<std::string> keyed_sources;  // software sources that bring their own signing key
};
// What its list of network connections holds; `missing`: connections with a secret not kept.
struct Nets {
    bool read = false, none = false, broken = false;
    int wifi = 0, vpn = 0, wired = 0, missing = 0;
};
// An open repository, shared by the loop and a count job: it closes when the last holder
// lets go of it.
using Shared_Repo = std::shared_ptr<backupcore::Repo>;
Shared_Repo share_repo(backupcore::Repo_Ptr repo);

// The five steps of a restore, their progress and the lines shown under each.
enum class Step : std::uint8_t { Files, Secrets, Networks, Apps, Remember };
inline constexpr std::size_t step_count = 5;
enum class Step_State : std::uint8_t { Waiting, Running, Done, Partly, Failed, Nothing };
struct Step_Note {
    std::string text;
    bool warn = false;     // tells of something that went wrong
    bool passing = false;  // progress the step's next line replaces
};
using Step_Notes = std::array<std::vector<Step_Note>, step_count>;

namespace msg {
struct Go {
    int step = 0;
};
struct Choose_Layout {
    std::uint8_t preset = 0;  // a panelconf::Preset
};
struct Put_Back {};
struct Set_Desk_Style {
    std::uint8_t style = 0;  // a deskstyle::Style
};
struct Set_Style {
    Style style{};
};
struct Set_Accent {
    int index = 0;
};
struct Set_Glass {
    int index = 0;
};
struct Set_Glow {
    bool on = false;
};
struct Set_Tiling {
    bool on = false;
};
struct Set_Desk_Icons {
    bool on = false;
};
struct Set_Wallpaper {
    int index = 0;
};
struct Pick_Wallpaper {};
struct Picked {
    std::string path;  // empty: the dialog was cancelled
};
struct Thumb {
    std::string path;
    std::shared_ptr<veska::Image> img;  // null: no thumbnail
};
struct Screens_Counted {
    int count = 0;
};
struct Open_Displays {};
struct Finish {};
struct Appearance_Changed {};
struct Told {};
struct Set_Restore {
    bool on = false;
};
struct Open_Files {};
struct Look_Drives {};
struct Pick_Drive {
    int index = 0;
};
struct Unlock {};
struct Edited {};
struct Pick_Backup {
    int index = 0;
};
struct Show_Older {};
struct Look_Folder {};
struct Look_In {
    std::string path;
};
struct Set_Networks {
    bool on = false;
};
struct Start_Restore {};
struct Log_Out {};
struct Logged_Out {
    bool ok = false;
};
struct Restore_Line {
    std::string text;
};
struct Restore_Ended {
    int code = 0;
};
struct Drives_Found {
    std::vector<Drive> list;
};
struct Looked_In {
    std::string path;
    std::vector<Drive> found;  // none or one
};
struct Unlocked {
    std::string root;
    Shared_Repo repo;         // null after a failure
    std::vector<Snap> snaps;  // newest first
    std::string why;          // empty on success
};
struct Apps_Counted {
    std::string name;  // the backup counted
    Apps apps;
    Nets nets;
    std::int64_t room_free = -1;  // the room free on the home's disk, bytes; -1 not known
    // The room the backup's files take on that disk, in its whole blocks; -1 not known.
    std::int64_t room_taken = -1;
};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Go, msg::Choose_Layout, msg::Put_Back, msg::Set_Desk_Style, msg::Set_Style, msg::Set_Accent,
                 msg::Set_Glass, msg::Set_Glow, msg::Set_Tiling, msg::Set_Desk_Icons, msg::Set_Wallpaper,
                 msg::Pick_Wallpaper, msg::Picked, msg::Thumb, msg::Screens_Counted, msg::Open_Displays, msg::Finish,
                 msg::Appearance_Changed, msg::Told, msg::Set_Restore, msg::Open_Files, msg::Drives_Found,
                 msg::Looked_In, msg::Unlocked, msg::Apps_Counted, msg::Look_Drives, msg::Pick_Drive, msg::Unlock,
                 msg::Edited, msg::Pick_Backup, msg::Show_Older, msg::Look_In, msg::Restore_Line, msg::Restore_Ended,
                 msg::Set_Networks, msg::Start_Restore, msg::Log_Out, msg::Logged_Out, msg::Look_Folder>;
// Made, moved and freed in one file (msg.cpp), not in every file that passes a message.
struct Msg : Msg_Variant {
    using Msg_Variant::Msg_Variant;
    Msg();
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};
using Cmd = veska::Cmd<Msg>;

struct State {
    std::vector<Page> pages;  // the current flow, in order; never empty after init
    int page_at = 0;
    std::string conf_dir;  // "<config home>/tanvo"
    std::string appearance_path, compositor_path;
    std::uint8_t desk_style = 0;  // 0 Tanvo, 1 Pellet
    Style style = Style::Dim;
    bool style_known = true;  // the stored theme is one of the three, or none is stored
    std::string accent = "4cbf73";
    int glass = 1;
    bool glow = false;
    bool tiling = false;
    bool desk_icons = true;
    std::uint8_t super_tap = 0;                   // 0 the launcher, 1 the menu, 2 the overview
    std::array<int, 2> layout_chosen = {-1, -1};  // by desk_style: the preset last applied
    std::array<std::string, 2> put_back;          // by desk_style: the snapshot before the first change
    std::vector<Wall> walls;
    std::string wallpaper;
    int screens = 0;  // active screens; 0 until counted
    keybinds::Bindings keys;
    veska::Theme theme;
    bool restore = false;  // the restore flow is chosen
    std::vector<Drive> drives;
    bool drives_looked = false;        // a search has ended at least once
    bool looking = false;              // a search runs
    int drive = -1;                    // the picked place in `drives`
    std::vector<std::string> folders;  // the folders the user pointed at, searched every time
    std::string folder_note;           // a folder pointed at held no backups
    veska::Text password;              // typed on the unlock page (secret)
    bool unlocking = false;
    std::string unlock_why;  // why the last unlock failed
    Shared_Repo repo;        // the opened backups
    bool counting = false;   // a count job reads `repo`
    std::string repo_root;
    std::vector<Snap> snaps;  // newest first
    int snap = 0;             // the picked one
    bool show_older = false;
    Apps apps;
    Nets nets;
    std::int64_t room_free = -1;     // the home's disk's free room then, bytes (-1 not known)
    std::int64_t room_taken = -1;    // the room the backup's files take on it, bytes (-1 not known)
    std::string counted_for;         // the backup `apps` and `nets` were counted for
    backupcore::Secret kept_secret;  // the password kept for Try Again
    std::array<Step_State, step_count> step_state{};
    Step_Notes step_notes;
    std::int64_t files_back = 0, files_binned = 0;
    std::int64_t files_same = 0;  // files of the backup that were here already, the same
    std::string files_size;       // the size of the files put back, in words
    Step step = Step::Files;      // the step the tool's lines are about now
    bool step_set = false;        // false before the first step's header
    std::int64_t not_restored = 0, secrets_back = 0;
    std::int64_t nets_added = 0, nets_here = 0, nets_failed = 0;
    bool skip_networks = false;      // the networks switch is off
    bool networks_left_out = false;  // they were left out of this restore
    bool apps_refused = false;       // the password for installing apps wasn't given
    bool apps_no_rights = false;     // this account may not install apps
    std::int64_t apps_here = 0;      // the backup's apps that were installed here already
    std::string apps_to_install;     // the names of the others, as the tool lists them
    std::string apps_not_installed;  // the names the installer didn't get to, as the tool lists them
    std::int64_t keyring_files = 0;  // files of the old keyring left out (its secrets come back)
    std::int64_t own_files = 0;      // files of the old computer's own left out on purpose
    std::string own_files_what;      // what they are, as the tool says it
    std::string room_needed;         // the disk filled up: the room the rest needs, in words
    std::int64_t no_room_files = 0;  // the files that didn't fit then
    std::string no_room_names;       // the first of them, by their paths in the home, as the tool says them
    std::int64_t apps_back = 0;      // the apps that were installed
    bool keyring_cancelled = false;  // the new login keyring's password was cancelled
    std::string restore_error;       // the line that stopped the restore, or came before any step
    int exit_code = 0;
    bool ended = false;  // the tool ended since the last start
    std::string logout_note;
    bool running = false;  // a restore runs: the window does not close
    std::string host;
    std::string notice;  // the last choice that could not be written, for the page to show
    // A whole restore begun here that didn't end (the backup tool's mark): Hello says so, the
    // restore flow is chosen, and its backups folder and backup are picked when found.
    std::optional<backuptool::Restore_Begun> unfinished;
};

// ---- the program (state.cpp) ----

State init();
Cmd start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
int main();

Page page(const State& s);
void set_pages(State& s);
void read_settings(State& s);
// The layout card to mark for the desktop style in use: the preset the panel files are
// now, if any (`layout_chosen`).
void layout_in_use(State& s);
bool yes(std::string_view text);
// The config folder's "tanvo": XDG_CONFIG_HOME when set and not empty, else HOME's .config.
std::string conf_dir();
// The pictures on offer in `folder`: .png, .jpg, .jpeg and .webp in any case, by full path.
std::vector<Wall> walls_in(std::string_view folder);
// The number of active outputs in the compositor's answer to the outputs query; -1 when it
// does not read.
int active_outputs(std::string_view json);
void count_screens_work(veska::Job& job);

// ---- applying choices (look.cpp) ----

Cmd save_look(State& s);
Cmd set_wallpaper(State& s, const std::string& path);
// The job that has the desktop reread its settings: `Told` when it is done. It carries
// whether GTK programs get the new look and the compositor commands, one a line.
struct Tell_Job {
    bool gtk = false;
    std::string commands;
};
Cmd tell(bool gtk, std::string commands);
void tell_work(veska::Job& job);
// Starts a program detached from this one (its own session, streams on /dev/null).
void run_detached(std::vector<std::string> argv);
// The job that finds or makes a picture's thumbnail and posts `Thumb`.
Cmd thumb_job(std::string path);
void thumb_work(veska::Job& job);
// The folder the picture dialog starts in: the user's pictures folder.
std::string pictures_folder();

// ---- finding backups (drives.cpp) ----

// Tries one folder: its "Tanvo Backups", else the folder itself. True when it holds a
// repository (appended now, or already in `found` by its root).
bool add_drive(std::vector<Drive>& found, const std::string& path);
// The search: TANVO_WELCOME_DRIVES's folders when set (and nothing mounted), else the
// mounted drives under /media and /run/media, then the gvfs shares, then `folders`.
// `mountinfo` is the mount table's text.
std::vector<Drive> look_drives(const std::vector<std::string>& folders, std::string_view mountinfo);
// The search as a job over a copy of the folders: `Drives_Found`.
Cmd look_drives_job(std::vector<std::string> folders);
void look_drives_work(veska::Job& job);
// One chosen folder searched: `Looked_In`.
Cmd look_in_job(std::string path);
void look_in_work(veska::Job& job);

// ---- the restore pages' words (words.cpp; times, counts and sizes are backupwords') ----

// "Tanvo backups", "backups from desk", "backups from desk, laptop and tower".
std::string hosts_words(const std::vector<std::string>& hosts);
// "1,204 files back (3.2 GB).", with the files moved to the Rubbish Bin after it.
std::string files_words(const State& s);
// One line under a step: a passing last line gives way to it, and past six lines the
// rest is counted in "…and N more.".
void note(Step_Notes& notes, Step step, std::string_view text, bool warn, bool passing);
// "gimp, vlc and hello"; past `shown` names, "a, b, c, and 12 more".
std::string names_words(const std::vector<std::string>& names, std::size_t shown);
// "1 Wi-Fi or VPN connection", "3 Wi-Fi and VPN connections".
std::string conn_words(std::int64_t n);
// "2 Wi-Fi networks, 1 VPN and 3 wired connections".
std::string nets_words(const Nets& nets);
// What Hello says of a whole restore that didn't finish: its heading and its sentences.
struct Unfinished_Words {
    std::string title, text;
};
Unfinished_Words unfinished_words(const backuptool::Restore_Begun& begun, std::int64_t now);

// ---- unlocking and reading backups (backups.cpp) ----

// The unlock job for the picked drive and the typed text; none while an unlock or a count
// runs, with nothing typed or no drive picked.
Cmd unlock(State& s);
void unlock_work(veska::Job& job);
// What the unlock job does with one repository folder and the typed text.
msg::Unlocked unlock_backups(const std::string& root, backupcore::Byte_View typed);
// The first backup made on `host`, else 0.
int default_backup(const std::vector<Snap>& snaps, std::string_view host);
// The count job for the picked backup; none without a repository, while a count runs, or
// when it was counted already.
Cmd count_apps(State& s);
void count_apps_work(veska::Job& job);
// `root`: the backup's top listing, for the room its files take on the home's disk.
msg::Apps_Counted count_backup(backupcore::Repo& repo, const std::string& name, const std::string& manifest,
                               const std::string& networks, const std::string& root = "");
// The two counts of an app list's and a networks object's text (the networks' bytes are
// wiped after).
Apps apps_of(std::string_view manifest_json);
Nets nets_of(backupcore::Secret& networks_json);
// Lets go of the opened backups (a running count keeps them open until it ends) and wipes
// the typed password.
void forget_backup(State& s);
// Wipes the password kept for Try Again.
void scrub_secret(State& s);

// ---- the restore run (run.cpp) ----

// Runs the backup tool's restore-all on the picked backup, the password on its standard
// input: the first run, or Try Again with the options of retry_args. None when it can't.
Cmd start_restore(State& s);
void restore_work(veska::Job& job);
// The step becomes the current one and runs; a current step still running is done.
void begin(State& s, Step step);
// One line of the backup tool's output turned into step states and notes.
void restore_line(State& s, std::string_view line);
// The tool's exit: the last step settled, the Restored page shown, the marker written.
void restore_ended(State& s, int code);
// The options that run again what failed; empty before the end or when nothing would run.
std::vector<std::string> retry_args(const State& s);
// The first-run marker "welcomed" in the settings folder; failures are not reported.
void mark_welcomed(const State& s);
// Log Out Now: the marker written, the kept password wiped, and a job that asks the
// compositor to end the session ("exit"): `Logged_Out`.
Cmd log_out(State& s);
void log_out_work(veska::Job& job);

// ---- update (update.cpp, and restore.cpp for the restore flow) ----

Cmd update(State& s, Msg m);
// The restore flow's messages; none for the others, which `update` handles.
std::optional<Cmd> restore_update(State& s, Msg& m);

// ---- view (view/) ----

void view(State& s, veska::Ui_Of<Msg> ui);

}  // namespace veska_welcome
