// The file manager's state: its windows (each a Window record) and what they share, and
// every procedure of the core, grouped by the area that defines it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_files/core/msg.hpp"
#include "apps/veska_files/jobs/jobs.hpp"
#include "apps/veska_files/kinds/kinds.hpp"
#include "apps/veska_files/places/network.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"
#include "veska/views/selection.hpp"

namespace appdb {
struct App_List;
}

namespace veska_files {

struct Usage_State;  // apps/veska_files/usage/usage.hpp

// Set when the last window closes while a folder is being optimised (props/optimise.cpp).
extern std::atomic<bool> _opt_cancel;

// A desktop launcher as its entry shows it: empty name until its file was read; the
// installed application lending its icon once matched (-1: none yet).
struct Launcher_Look {
    std::string name, icon;
    std::shared_ptr<veska::Image> picture;
    std::int64_t app = -1;
};

// A program, script or launcher waiting for the run question's answer.
struct Run_Ask {
    std::string path, name;
    Open_Kind kind = Open_Kind::Document;
};

struct Toast_Item {
    std::int64_t id = 0;
    std::string text;
    veska::Tone tone = veska::Tone::Neutral;
};

// Per-window job kinds: a window's job carries the tag id × 2^32 + kind.
enum class Job_Kind : std::uint32_t {
    Listing = 1,
    Thumbs = 7,
    Picture_Preview = 30,
    Text_Preview = 31,
    Quick_Look = 32,
    Search = 33,
    Path_Scan = 36,
    Disk_Usage = 30035,
};
inline std::uint64_t job_tag(std::int64_t win, Job_Kind k) {
    return (std::uint64_t(win) << 32) + std::uint64_t(k);
}

// One window (or one desktop surface): its location, listing, selection and history.
// Made, moved and freed in windows.cpp, as the State is: inline, every test file compiled
// the constructors and destructors of all their members again.
struct Window {
    Window();
    Window(Window&&);
    Window& operator=(Window&&);
    ~Window();

    std::int64_t id = 0;
    bool desktop = false;
    std::string screen;
    std::string path, title;
    std::vector<std::string> back, fwd;
    std::vector<File_Entry> entries;
    std::vector<std::int64_t> rows;
    std::array<std::int64_t, 2> visible{};
    std::int64_t load_seq = 0;
    bool loading = false, partial = false;
    std::string err;
    std::int64_t free = 0;
    bool has_free = false;
    bool remote = false;
    std::int64_t settle_gen = 0;
    bool reload_wanted = false;
    std::vector<std::string> keep_names;
    bool edit_after_load = false;
    veska::Selection selection;
    std::int64_t sort_col = 0;
    bool sort_desc = false;
    bool grid = false;
    veska::Text filter;
    bool filter_focus = false;
    bool reveal_top = false;
    std::int64_t edit_row = -1;
    std::string edit_name;
    bool ctx_open = false;
    std::int64_t ctx_row = -1;
    bool side_ctx = false;
    std::int64_t side_ctx_tag = 0;
    std::vector<Toast_Item> toasts;
    std::int64_t toast_seq = 0;
    std::string search_root;
    veska::Text search_text;
    std::int64_t search_seq = 0;
    bool search_truncated = false;
    bool searching = false;  // a search under search_root is running
    bool search_content = false;  // contents, not names
    std::int64_t search_kind = 0, search_age = 0, search_size = 0;  // the bar's filter choices
    bool settings_open = false;
    // the command palette: open, its query and the highlighted rank
    bool commands_open = false;
    veska::Text commands_text;
    std::int64_t commands_pick = 0;
    bool path_open = false;
    veska::Text path_text;
    std::int64_t path_seq = 0;  // of the latest search for matching folders
    std::int64_t path_pick = -1;
    std::vector<std::string> path_matches;
    bool optimising = false;
    // the name-clash question of a paste or drop, before its job starts
    bool conflict_open = false;
    FS_Op conflict_op = FS_Op::Copy;
    std::vector<std::string> conflict_srcs;
    std::string conflict_dst, conflict_first;
    std::int64_t conflict_n = 0;
    // the delete question: chosen items, every bin emptied (delete_bin_count items), or
    // items whose drive has no bin; no-bin lists that come while it is open wait
    bool delete_ask = false, delete_no_bin = false;
    std::int64_t delete_bin_count = 0;
    std::vector<std::string> delete_paths, no_bin_later;
    // the question before a rename hides an item
    bool hide_ask = false;
    std::string hide_dir, hide_old, hide_new;
    // pictures: thumbnails by thumb_key
    std::map<std::string, std::shared_ptr<veska::Image>> thumbs;
    std::shared_ptr<Usage_State> usage;  // the Disk Usage place's measurement and scan
    std::set<std::string> thumb_failed;                       // keys not asked for again here
    std::map<std::string, std::array<std::int64_t, 2>> pic_sizes;  // full sizes of pictures, by key
    // the preview pane's text head and whose it is
    std::string text_head_path, text_head_text;
    std::vector<std::string> templates;  // the user's template files, for the background menu
    // the copy-or-move question of a drop: the items waiting and the folder they go to
    bool drop_open = false;
    std::vector<std::string> drop_paths;
    std::string drop_target;
    // bulk rename: the folder, the old names in row order, a proposal for each and which
    // of those can't be used; the rule (0 find and replace, 1 pattern) and its fields
    bool bulk_open = false;
    std::string bulk_dir;
    std::vector<std::string> bulk_names, bulk_preview;
    std::vector<std::uint8_t> bulk_bad;
    std::int64_t bulk_bad_count = 0, bulk_changed = 0, bulk_mode = 0, bulk_start = 1;
    veska::Text bulk_find, bulk_replace, bulk_pattern;
    // the compress dialog: the items, the name typed, the kind and a locked zip's password
    bool compress_open = false;
    std::vector<std::string> compress_paths;
    veska::Text compress_field, compress_password;
    Arc_Format compress_format = Arc_Format::Zip;
    // the unlock dialog of an encrypted drive: the container, its UUID, "LABEL · SIZE", the
    // passphrase typed (a secret text, wiped when the dialog closes) and the remember box
    bool unlock_open = false;
    std::string unlock_dev, unlock_uuid, unlock_title;
    veska::Text unlock_pass;
    bool unlock_remember = false;
    Bk_Here bk_here;  // of the backup folder shown, while its place is the window's path
    Ov_State ov;      // the older-versions dialog
    std::string bk_browse_rel;       // the folder to find in the backups once the key is held
    bool bk_browse_pending = false;
    // Open With (openwith/): the file, its type and the ids gio names for it; the rows shown
    // (positions in State::apps), how many lead as "For this type", the tick box
    bool ow_open = false;
    std::string ow_target, ow_mime;
    std::vector<std::string> ow_rec;
    veska::Text ow_filter;
    veska::Selection ow_sel;
    std::vector<std::int64_t> ow_rows;
    std::int64_t ow_rec_rows = 0;
    bool ow_always = false;
    // the run question: what waits (the first is asked) and its "Don't ask again" tick
    std::vector<Run_Ask> run_queue;
    bool run_trust = false;
    // properties (props/): the item, whether it was opened as a folder, its details once
    // read, and the number of the latest reading (others are stale)
    bool props_open = false, props_loaded = false, props_is_dir = false;
    std::string props_path;
    Props_Data props;
    std::int64_t props_seq = 0;
    // quick look (props/): the large picture asked for ("KEY:ql"), and it or its failure
    bool ql_open = false, ql_failed = false;
    std::string ql_key;
    std::shared_ptr<veska::Image> ql_image;
};

struct Bookmark {
    std::string path, label;
};

// Where the user put a desktop icon: its grid cell and the screen it was put on (empty:
// none said).
struct Desk_Place {
    std::int64_t col = 0, row = 0;
    std::string screen;
    bool operator==(const Desk_Place&) const = default;
};

struct State {
    State();
    State(State&&);
    State& operator=(State&&);
    ~State();

    // windows
    Window* win = nullptr;
    std::vector<std::unique_ptr<Window>> windows, closing;
    std::unique_ptr<Window> spare_win;
    std::int64_t win_seq = 0;
    std::int64_t paste_win = 0, extract_win = 0, net_win = 0, restore_win = 0;
    // the Extract to… folder chooser while it is open: the archives, or the members picked
    // inside one archive
    bool extract_to_open = false;
    std::vector<std::string> extract_to_srcs, extract_to_inner;
    std::string home;
    std::string appearance_conf, compositor_conf, gtk_settings, user_icons;
    std::int64_t icons_gen = 0;
    // listing preferences
    bool show_hidden = false;
    float zoom = 1, zoom_shown = 1;
    std::int64_t zoom_at = 0;
    bool zoom_anim = false;
    float side_w = 224;
    bool thumbs_network = false;
    bool preview_on = false;
    float preview_w = 300;
    // the preferences file
    std::map<std::string, std::array<int, 2>> folder_sorts;  // stored column, ascending
    std::map<std::string, int> folder_views;
    int default_view = 2;
    std::vector<std::string> kept_lines;
    std::int64_t prefs_gen = 0;
    bool prefs_dirty = false;
    std::string prefs_path;
    // sidebar and devices
    std::vector<Side_Entry> places, devices, network_places;
    std::vector<Bookmark> bookmarks;
    std::vector<Removable> removables;  // every drive of the last scan
    std::int64_t side_gen = 0, dev_gen = 0, removables_gen = 0, net_gen = 0;
    std::int64_t drive_jobs = 0, mount_jobs = 0;  // drive (started by the user) and network operations under way
    std::string media_dir;
    // connecting to a share: the address being connected (empty: none), the keyring asked
    // and typed credentials tried for it, and the last ones typed (the password a secret,
    // wiped when it goes); the sign-in dialog (for the pending mount, or for the server
    // listing of the window when `net_creds_browse`), and the listing sequence whose
    // automatic sign-in with saved credentials was made; the connect dialog
    std::string net_pending_uri, net_pending_user;
    secret::Bytes net_pending_pass;
    bool net_keyring_asked = false, net_creds_tried = false;
    bool net_creds_open = false, net_creds_browse = false, net_remember = false;
    std::int64_t net_sign_in_seq = -1;
    veska::Text net_user_field, net_pass_field, net_share_field;
    bool net_connect_open = false;
    veska::Text net_address_field;
    // A device scan runs, a drive scan runs; one more pair is wanted after both.
    bool devices_busy = false, removables_busy = false, devices_again = false;
    std::int64_t devices_change_gen = 0;                // device changes seen, for their settle
    std::string recent_list;
    std::string bin_files;  // the home rubbish bin's "files" folder
    // transfers and the life of the process: jobs_present while the table holds jobs (the
    // 200 ms tick runs), jobs_running counts jobs started and not yet reported done
    bool jobs_present = false;
    std::int64_t jobs_running = 0;
    std::int64_t next_job_id = 0;
    bool jobs_panel = true;
    std::vector<Job_View> job_views;
    std::map<std::int64_t, Job_Rate> job_rates;
    std::int64_t err_job = -1, pass_job = -1;
    // a transfer's id → the window it was started from, where its questions are asked
    std::map<std::int64_t, std::int64_t> job_windows;
    veska::Text arc_password;  // typed for the job pass_job names; wiped after each answer
    std::int64_t said_tenth = 0, said_done = 0;  // the file count screen readers last heard
    // archive members taken out to be opened: a count naming their folders, and the file
    // each take-out transfer makes, opened when it is done
    std::int64_t peek_seq = 0;
    std::map<std::int64_t, std::string> peek_open;
    std::map<std::int64_t, std::string> bk_done_texts;  // a restore job's sentence for when it ends well
    // the folder chooser of a restore into a chosen folder (its window is restore_win)
    bool bk_restore_picking = false;
    std::string bk_restore_snap;
    std::vector<std::string> bk_restore_rels;
    // what this program last put on the clipboard
    std::vector<std::string> clip_paths;
    bool clip_cut = false;
    bool shown = true;
    bool bus_ok = false;
    bool notify_busy = false, notify_next = false, lingering = false;
    // the notification of this program: up (or on its way), and how many "closed" signals
    // for it to pass over (it was replaced in place since)
    bool notify_shown = false;
    std::int64_t notify_skip = 0;
    // background mode: the transfer last asked about, and the transfers that ended since
    std::int64_t asked_job = -1, bg_done = 0, bg_failed = 0;
    // logind's sleep inhibitor while transfers run: its descriptor (-1: none) and whether
    // the job that asks for it is out
    int inhibit_fd = -1;
    bool inhibit_asked = false;
    // sizes
    std::map<std::string, Dir_Size> dir_sizes;
    bool resort_pending = false;
    std::map<std::string, bool> dir_size_pending;  // measuring (true) or queued (false)
    std::deque<std::string> dir_size_queue;
    std::int64_t dir_size_running = 0;
    std::int64_t dir_size_gen = 0;  // moved on by dir_sizes_forget: older results are stale
    // look
    veska::Theme theme;
    std::string host_name;
    std::map<std::string, std::shared_ptr<veska::Image>> icon_images;  // by freedesktop icon name
    // backups: the configured destination as last probed, and the repository key
    bool bk_set_up = false;
    Bk_Kind bk_kind = Bk_Kind::None;
    std::string bk_name, bk_mount, bk_root, bk_repo_id;
    bool bk_unlocked = false;
    std::string bk_key_asked;  // the repository whose key the keyring is being asked for
    std::string bk_key_err;
    std::vector<Bk_Label> bk_labels;  // the known backup destinations and snapshots
    std::int64_t bk_key_err_at = 0;  // monotonic ns
    // desktop mode
    bool desktop_mode = false;
    std::string desk_folder;
    std::string desk_layout;  // desktop-layout.conf
    std::map<std::string, Desk_Place> desk_places;  // by file name
    std::string desk_primary;  // the compositor's primary output; empty until known
    std::vector<std::string> desk_screens;  // the outputs the windows were last kept for
    // the installed applications as last read (openwith/), and their icons by position
    std::shared_ptr<const appdb::App_List> apps;
    bool apps_ready = false;
    std::map<std::int64_t, std::shared_ptr<veska::Image>> app_icons;
    // desktop launchers as their entries show them, by thumb_key of the launcher file
    std::map<std::string, Launcher_Look> launcher_looks;
    // the file-kind icons' refresh: one running, one more wanted after it
    bool icons_running = false, icons_pending = false;
};

// Set by main before the run starts: the process is the desktop-icons layer.
extern bool g_desktop_mode;

// ---- start-up (core/startup.cpp) ----

struct Start_Request {
    std::string folder;   // a real folder or a virtual location
    std::string select;   // a name in it to select; empty: none
    std::string refused;  // for an address that can't be opened here, the sentence that says so
};
// The start folder and the name to select that a command line asks for (the program's
// name left out), with `home` where it asks for nothing usable.
Start_Request startup_path(const std::vector<std::string>& args, std::string_view home);
// The process's own arguments, as main was given them (set by main; empty in tests).
void set_args(std::vector<std::string> args);
State init();
Cmd start(State& s);
bool keep_running(State& s);
int main(int argc, char** argv);

// ---- windows (core/windows.cpp) ----

void win_init_fields(Window& w);
Window& win_add(State& s, std::string_view path, std::string_view select);
Cmd win_open(State& s, std::string_view path, std::string_view select);
Cmd win_close(State& s);
Window* find_window(State& s, std::int64_t id);
Cmd update(State& s, Msg m);
// The window id a message names, or State's remembered dialog window; 0: none.
std::int64_t msg_window(const State& s, const Msg& m);

// ---- dispatch (core/dispatch.cpp) ----

Cmd update_msg(State& s, Msg& m);
void push_toast(State& s, std::string text, veska::Tone tone);
void set_err(State& s, std::string text);

// ---- preferences (prefs/prefs.cpp) ----

inline constexpr std::array<int, 4> MORRIN_COLS = {0, 2, 1, 3};
std::string prefs_file();
void read_prefs(State& s, std::string_view text);
std::string prefs_text(const State& s);
void save_prefs(State& s);
Cmd prefs_changed(State& s);  // dirty, a new generation and the save 800 ms later
void apply_folder_prefs(State& s);
void remember_folder_view(State& s);
Cmd set_default_view(State& s, int mode);
Cmd reset_folder_views(State& s);
Cmd set_thumbs_network(State& s, bool on);
void zoom_start(State& s);
Cmd zoom_frame(State& s);
// Keys and values of prefs.conf written so that a line feed, tab, "\" or "#" in them
// reads back whole.
std::string prefs_escape(std::string_view text);
std::string prefs_unescape(std::string_view text);

// ---- navigation (nav/nav.cpp) ----

Cmd go_to(State& s, std::string_view location);
std::string enter(State& s, std::string location);
Cmd load(State& s);
// As load, for a path opened from outside and not checked on this thread: the listing job
// shows `fallback` instead when the path is not an existing folder.
Cmd load_checked(State& s, std::string fallback);
Cmd load_all(State& s);
Cmd go_back(State& s);
Cmd go_fwd(State& s);
Cmd go_up(State& s);
Cmd fs_changed(State& s);
Cmd reload_settle(State& s, std::int64_t gen);
Cmd reopen(State& s, std::string_view path, std::string_view select);
// The typed path (nav/path_typed.cpp). `resolve_typed`: "~" and "~/…" from the home
// folder, other relative text from `base` (unchanged without one). `path_proposals`: up
// to 8 folders, in byte order, that a resolved text completes to: an existing folder's
// own sub-folders, else those of the folder before the last "/" whose names start with
// the rest in any case (hidden ones when shown or asked for with a leading ".").
std::string resolve_typed(std::string_view text, std::string_view home, std::string_view base);
std::vector<std::string> path_proposals(const std::string& resolved, bool show_hidden,
                                        const std::atomic<bool>* stop = nullptr);
Cmd path_start(State& s);
Cmd path_rescan(State& s);
Cmd path_matches_in(State& s, msg::Path_Matches& m);
Cmd path_key(State& s, veska::Key k);
Cmd path_submit(State& s);
Cmd path_go(State& s, std::string_view path);
void path_close(State& s);
Cmd path_pick(State& s, std::int64_t index, std::int64_t id);

// ---- rows (rows/rows.cpp) ----

void rebuild_rows(State& s, const std::vector<std::string>& select);
std::vector<std::string> selected_names(const State& s);
std::vector<std::string> selected_paths(const State& s);
const File_Entry* single_selected(const State& s);
std::string entry_path(const State& s, const File_Entry& e);
Cmd sorted_again(State& s);
bool same_set(const std::vector<std::string>& a, const std::vector<std::string>& b);

// ---- subscriptions (subs/subs.cpp) ----

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);

// ---- the window's view (view/view.cpp) ----

void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void view(State& s, veska::Ui_Of<Msg> ui);

// ---- what later areas fill in (ops/, places/, thumbs/) ----

bool is_archive(std::string_view name);
// "archive:" + the archive file + "!" + the inner path.
std::string arc_place(std::string_view archive, std::string_view inner);
struct Arc_Split {
    std::string archive, inner;
};
std::optional<Arc_Split> arc_split(std::string_view location);
std::string parent_inner(std::string_view inner);
std::string trash_dir();  // the home rubbish bin (…/Trash)
bool jobs_any_active(const State& s);

// ---- notifications and background mode (bus/background.cpp) ----

// Shows the program's one notification, replacing the one up. `timeout` in ms, 0: it stays.
Cmd notify(State& s, std::string summary, std::string body, std::vector<platform::Notify_Action> actions,
           std::int32_t timeout);
Cmd notify_close(State& s);
// The service's answer: shown (id 1) or not (0).
void notified(State& s, std::int64_t id);
// A later start's request ("open"), the notification's "action" and "closed", and the
// inhibitor's answer ("inhibited").
Cmd bus_event(State& s, msg::Bus_Event& e);
// "Copying …" as "Copied …", and so on; other labels unchanged.
std::string past_label(std::string_view label);
// The last window was closed: the note that transfers carry on (nothing without transfers).
Cmd go_background(State& s);
// On each transfers tick, with no window shown: a note for a transfer waiting for a
// password or an answer, once per transfer.
Cmd background_ask(State& s);
// A transfer ended with no window shown: how the work ended, once the last one has.
Cmd background_ended(State& s, const Job_View& v);

// ---- bookmarks (places/bookmarks.cpp) ----

// The GTK bookmarks file ("gtk-3.0/bookmarks" of the configuration folder): one URI a line
// and an optional label after a blank. "file://" URIs and plain paths become local paths,
// other URIs "uri:" places; written back as "file://" URIs and the URIs as they were.
std::string bookmarks_file();
std::vector<Bookmark> read_bookmarks(std::string_view text);
std::string bookmarks_text(const std::vector<Bookmark>& list);
std::vector<Bookmark> load_bookmarks();  // none when the file is missing or unreadable
bool save_bookmarks(const std::vector<Bookmark>& list);
// The shown folder, or the one folder the context menu was opened on ("Places hold
// folders." for a file); a virtual place or one already there is not added.
void place_add(State& s);
void bookmark_add(State& s, const std::string& place);
void place_remove(State& s, std::int64_t index);
// Bookmark `from` dragged onto bookmark `onto`: On takes its index, Before and After the
// place before or after it.
void bookmark_move(State& s, std::int64_t from, std::int64_t onto, veska::Drop_Position at);
// Bookmarks dragged among bookmarks move there; folders dropped between them become
// bookmarks; files dropped on a place that is a folder go there (into the bin for a bin).
Cmd side_dropped(State& s, msg::Side_Dropped& d);

// ---- the sleep inhibitor (bus/inhibit.cpp) ----

// Transfers started: asks logind for the inhibitor off the UI thread unless it is held or
// asked for. The answer (the bus event "inhibited") is kept while transfers run, else let go.
Cmd inhibit_take(State& s);
void inhibited(State& s, std::int64_t fd);
// The last transfer ended: the inhibitor is let go.
void inhibit_release(State& s);

// ---- transfers (ops/jobs_core.cpp) ----

// Queues a job of the sources (copied) into `dst` and returns the command that starts
// its worker; the empty command for no sources. An empty label is made from the op.
Cmd start_transfer(State& s, FS_Op op, const std::vector<std::string>& srcs, const std::string& dst,
                   Conflict_Policy policy, std::string label = {});
Cmd transfer_done(State& s, msg::Transfer_Done& m);
// The 200 ms tick: new views and speeds, finished jobs let go, the question chosen.
Cmd jobs_tick(State& s);
Cmd job_act(State& s, std::int64_t id, Job_Action act);
Cmd job_err_answer(State& s, Err_Decision d);
// The archive password question answered (ok: with the typed password, which must not be
// empty); the typed text is wiped.
Cmd arc_pass_answer(State& s, bool ok);
void conflict_clear(Window& w);
Cmd conflict_resolve(State& s, Conflict_Policy policy);

// ---- pastes and drops (ops/paste.cpp) ----

// Refuses what can't work (with a notice), bins what goes to a bin, else checks the
// destination and its name clashes off the UI thread. `by_device`: a move when every
// source is on the destination's device, else a copy.
Cmd begin_transfer(State& s, FS_Op op, const std::vector<std::string>& srcs, const std::string& dst,
                   bool by_device);
// What the check found: the job, or the name-clash question.
Cmd transfer_checked(State& s, msg::Transfer_Checked& m);
Cmd copy_sel(State& s, bool cut);
Cmd paste_ask(State& s);
Cmd pasted_in(State& s, msg::Pasted_In& m);
Cmd trash_sel(State& s);

// ---- drops (ops/drops.cpp) ----

// The dropped paths that would move: neither the target itself, nor a folder holding it,
// nor already in it (byte comparisons).
std::vector<std::string> drop_kept(std::vector<std::string> paths, std::string_view target);
// The kept paths to the target: into the bin when `to_bin` and the target is in one, the
// copy-or-move question for the Ask action, else the checked transfer (the default
// action moves within a device and copies across).
Cmd drop_into(State& s, std::vector<std::string> paths, const std::string& target, platform::Drag_Action action,
              bool to_bin);
Cmd dropped(State& s, msg::Dropped& m);  // onto a folder row, else into the folder shown
// Onto a sidebar place that stands for a real folder; other places ignore the drop.
Cmd side_drop_into(State& s, msg::Side_Dropped& d);
Cmd drop_ask(State& s, const std::vector<std::string>& paths, const std::string& target);
Cmd drop_answer(State& s, Drop_Choice choice);
// The mount points of local drives (a "/dev/" device, no network file system) other than
// the home folder's drive: where drive bins are looked for.
std::vector<std::string> local_mount_points();

// ---- renaming one item (ops/rename.cpp) ----

enum class Rename_Code : std::uint8_t { Nothing, Invalid, Hides, Rename, Unclear };
struct Rename_Verdict {
    std::string name;  // the typed text trimmed, or put onto the name's own bytes
    Rename_Code code = Rename_Code::Nothing;
};
// What a typed name does to an item called `old`: nothing (blank, unchanged, the box's own
// text as display_file_name shows the name, only the extension left), refused ("/", ".",
// ".."), hides it while hidden items aren't shown (asked first), or renames it. The box shows
// a name's line feeds, controls and bytes that aren't UTF-8 as U+FFFD: an edit of such a name
// keeps the bytes of every character left as it was, and one that can't be told so (a
// U+FFFD in what changed, or a change among look-alike characters) is Unclear.
Rename_Verdict rename_verdict(std::string_view old, std::string_view typed, bool show_hidden);
// The name an edit of the shown text of `old` stands for: the unchanged start and end keep
// their own bytes; nothing when it can't be told.
std::optional<std::string> name_from_edit(std::string_view old, std::string_view typed);
Cmd edit_start(State& s, std::int64_t row);
Cmd rename_sel(State& s);  // one selected row: its name edited in place
// Bulk rename (ops/bulk_rename.cpp): the panel opened on two or more selected names of a
// real folder; the preview made again and judged after every change; the job renaming in
// two phases through temporary names; its outcome.
Cmd bulk_begin(State& s);
void bulk_clear(Window& w);
std::int64_t bulk_recompute(Window& w);
Cmd bulk_apply(State& s);
Cmd bulk_done(State& s, const msg::Bulk_Done& m);
// Archives (ops/extract.cpp, ops/compress.cpp): the selected archives extracted beside
// themselves; the compress dialog opened, its name judged, its job started, closed.
Cmd extract_sel(State& s);
// Extract to…: the folder chooser for the selected archives (or, inside an archive, its
// selected members; `all`: the whole archive), then the job into the folder chosen.
Cmd extract_to_ask(State& s, bool all);
Cmd extract_to_picked(State& s, const veska::Files& f);
void extract_to_clear(State& s);
// Members of an archive dropped or pasted into a folder: one Extract job.
Cmd arc_drop(State& s, const std::vector<std::string>& srcs, const std::string& dst);
void compress_start(State& s);
std::string compress_name(const Window& w);
Cmd compress_go(State& s);
void compress_clear(Window& w);
Cmd renamed(State& s, msg::Renamed& m);
Cmd edit_cancel(State& s);
Cmd hide_rename_confirm(State& s);
Cmd hide_rename_cancel(State& s);
Cmd rename_done(State& s, msg::Rename_Done& m);

// ---- new items (ops/new_items.cpp) ----

// "untitled folder", else "untitled folder 2", 3, …: the first name free in the folder.
std::string unique_folder_name(const std::string& folder);
Cmd new_file(State& s);    // "untitled file.txt" (2, 3, …), selected with its rename started
Cmd new_folder(State& s);  // unique_folder_name, likewise
Cmd duplicate_sel(State& s);  // copies beside the selected items under free names

// ---- documents from templates (ops/templates.cpp) ----

// The full paths of the folder's files (links to files too) not starting with ".", in byte
// order; empty for an unreadable or empty path.
std::vector<std::string> templates_in(const std::string& folder);
// The window's templates made again from the user's Templates folder.
void templates_scan(State& s);
// A template's menu label: its file name without the last extension.
std::string template_label(std::string_view path);
// Copies the template into `dir` under the first free name of "NAME", "STEM 2.EXT", … up
// to 999, never over anything; the name made in `name`, or the failure's words.
std::string template_copy(const std::string& templ, const std::string& dir, std::string& name);
Cmd new_from_template(State& s, std::int64_t index);  // the copy on a job of its own
Cmd template_done(State& s, msg::Template_Done& m);

// ---- the rubbish bin (ops/bin.cpp) ----

// Appends the entries read from a bin's files/ folder under their former names, with the
// folder they came from and the time of binning; `target` is the item in the bin.
void add_binned(std::vector<File_Entry>& out, const std::string& files, std::vector<File_Entry>&& read);
// Every bin's items, the home bin's first; the error of reading the home bin, else empty.
std::string bin_entries(const std::string& home_files, std::vector<File_Entry>& out);
Cmd restore_sel(State& s);
Cmd empty_bin_ask(State& s);  // the scan of every bin that answers Bin_Scanned
Cmd bin_scanned(State& s, msg::Bin_Scanned& m);
void ask_no_bin(State& s, std::vector<std::string> paths);  // items a move to the bin left
void ask_no_bin_later(State& s);
Cmd delete_ask(State& s);
Cmd delete_confirm(State& s);
Cmd delete_cancel(State& s);
// A typed server address as a URI: text holding "://" as it stands, "//host/…" and
// "\\\\host\\…" as "smb://host/…" with each part escaped; nullopt for anything else.
// With `bare` (the connect dialog), "nas/Music" too, unless it starts with "/", "~" or ".".
std::optional<std::string> remote_address(std::string_view typed, bool bare = false);
// Opens an address in the window (places/connect.cpp): a path or "file://" URI as its
// folder, an smb server as its listing ("uri:"), a mounted share as its gvfs folder; any
// other is mounted, as a guest first, then with saved or typed credentials.
Cmd open_uri(State& s, std::string_view uri);
// A scan of the mounts that answers Devices_Loaded; while one runs, a later ask only
// marks that one more is wanted after it.
Cmd devices_refresh(State& s);
Cmd devices_loaded(State& s, msg::Devices_Loaded& d);
// A device change: a scan 600 ms after the last of a burst (Devices_Settled).
Cmd devices_changed(State& s);
Cmd devices_settled(State& s, std::int64_t gen);
// A usable line of /etc/fstab: its source, its mount point (escapes undone) and options.
struct Fstab_Entry {
    std::string source, mount;  // the first two fields
    std::vector<std::string> opts;
};
std::vector<Fstab_Entry> fstab_entries();
// The Devices section: the root file system ("Filesystem"), mounts below /media/,
// /run/media/ and /mnt/, and those fstab shows (x-gvfs-show), less those it hides
// (x-gvfs-hide) and network mounts; x-gvfs-name=NAME labels one. With usage.
std::vector<Side_Entry> build_devices();
// Where the user's drives are mounted: /media/$USER, /run/media/$USER, else /media; "".
std::string media_dir_for(const char* user);
void media_dir_update(State& s);
// The removable and encrypted drives lsblk lists (`parse_removables` of its lines for a
// live session or not), less what udev data or fstab's x-gvfs-hide hide.
std::vector<Removable> removables_scan();
std::vector<Removable> parse_removables(const std::vector<std::string>& lines, bool live);
std::vector<Removable> drop_hidden_removables(std::vector<Removable> list);
bool is_live_session();  // /run/live, or boot=live on the kernel's command line
std::string lsblk_unescape(std::string_view text);  // lsblk -r's "\x20"
// The udev database marks the device ignored or hidden (UDISKS_IGNORE, UDISKS_PRESENTATION_HIDE).
bool udev_ignored(const std::string& device);
Cmd removables_start();  // the drive scan's job, answered by Removables_Loaded
Cmd removables_loaded(State& s, msg::Removables_Loaded& m);
// A mount point's usage as statvfs gives it (what df shows): total and free for others
// than root, and the used fraction of what an ordinary user can fill.
Side_Entry usage_of(const std::string& point);
// The sidebar's drives' free space read again (a job wrote or freed some): one statvfs of
// each local drive shown, or of the one whose device number is `dev`.
void drives_usage_refresh(State& s, std::uint64_t dev = 0);
Cmd thumbs_for(State& s);
Cmd preview_for(State& s);
Cmd dir_sizes_wanted(State& s);
void dir_sizes_forget(State& s);
// Folder sizes (thumbs/sizes.cpp): one folder's measurement asked for (three at a time, the
// rest queued), and a measurement taken back.
Cmd dir_size_ask(State& s, const std::string& path);
Cmd dir_size_ready(State& s, msg::Dir_Size_Ready& m);
// The sum of the file lengths below a folder on its own device (links not followed), at
// most `budget` entries; approx when the budget ran out.
inline constexpr std::int64_t dir_size_budget = 120'000;
Dir_Size measure_folder(const std::string& path, std::int64_t budget = dir_size_budget);
// A folder inside an archive ("archive:…!inner") from the archive's index: the sizes of the
// files below it, the whole archive for its top; 0 when the archive can't be read.
Dir_Size measure_in_archive(const std::string& location);
void free_thumbs(State& s);
// A thumbnail job's result taken into its window.
Cmd thumb_ready(State& s, msg::Thumb_Ready& m);
struct Thumb_Want {
    std::string path, key;
};
// The window's thumbnail job of this kind for these items, started anew.
Cmd thumb_job(const Window& w, std::vector<Thumb_Want> items, Job_Kind kind);
// The preview pane (thumbs/preview.cpp): the focused entry (the cursor's row when it is
// selected, else the first selected), and the head of a text file: at most 8,000 bytes,
// NULs as blanks, no character cut at the end.
const File_Entry* focused_entry(const State& s);
inline constexpr std::string_view unreadable_text = "(this file can't be read)";
std::string text_head(const std::string& path);
Cmd text_head_in(State& s, msg::Text_Head_Ready& m);
// Thumbnail pruning (thumbs/prune.cpp): the start-up job (this program's folder by age and
// size, then the shared cache) and the six-hourly one (the shared cache).
std::string own_thumbs_dir();
Cmd thumbs_prune_start();
Cmd thumbs_prune_tick();
// Opening an item (ops/open.cpp): a folder in the window, an archive as the place inside
// it, any other file with its application.
Cmd open_path(State& s, const std::string& path, bool is_dir);
// A terminal in the shown folder (or the folder the context menu was opened on): the
// desktop's terminal (appdb::terminal_program), started alone.
void terminal_here(State& s);
// Records an opened file in the shared recently-used list (privacy.conf permitting).
Cmd recent_job(std::string path);
Cmd search_leave(State& s);

// ---- the Search place (search/place.cpp) ----

Cmd search_toggle(State& s);
Cmd search_changed(State& s);
Cmd search_go(State& s, std::int64_t gen);  // gen −1: at once
Cmd search_run(State& s);
Cmd search_done(State& s, msg::Search_Done& m);
Cmd search_set(State& s, Msg& m);  // Search_Mode and the three filters
Cmd search_load(State& s);         // the Search place listed (load of "search://")
// How to make the absent backup destination reachable: "Plug in %s", "Connect to %s", …
std::string bk_away(const State& s);
// Starts fetching the backup repository's key; its answer lists the backups again.
Cmd bk_want_key(State& s);
Cmd bk_key_got(State& s, msg::Bk_Key_Got& m);
// Wipes the held key and marks backups locked.
void bk_forget_key(State& s);
// A keyring refusal stands for five seconds; after that its sentence goes and the keyring
// is asked again.
void bk_key_err_expire(State& s);
// A destination probe's result; another repository than before lets go of the open one.
Cmd bk_probed(State& s, msg::Bk_Probed& m);

}  // namespace veska_files
