// The video editor's state record, the few records it is made of, and the procedures every
// area of the editor calls: the update cycle, the dispatcher, edit completion and notices.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/videocore/edit/clipboard.hpp"
#include "apps/videocore/export/export.hpp"
#include "apps/videocore/history/history.hpp"
#include "apps/videocore/mix/mix.hpp"
#include "apps/videocore/model/project.hpp"
#include "apps/videocore/sounds/library.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"

namespace veska_clips {

struct Msg;
struct Player;
struct Item;
struct Import_Job;
struct Track_Dec;
struct Preview;
struct Export_Job;
enum class Trouble : std::uint8_t;
struct Drop_Group;
struct Export_Job;
enum class Trouble : std::uint8_t;
using Cmd = veska::Cmd<Msg>;
using videocore::Time;
using Export_As = videocore::Preset;

// The timeline gesture under way; the kinds from Move on, but Box and Bar, hold a snapshot.
enum class Drag_Kind : std::uint8_t { None, Scrub, Move, Trim, Maybe_Box, Box, Fade, Slip, Volume, Marker, Key, Bar };
// True for the gestures that keep a project snapshot taken at the press.
bool holds_snapshot(Drag_Kind k);

enum class Tool : std::uint8_t { Select, Knife, Slip };

// The action waiting for the unsaved-changes answer.
enum class Project_Action : std::uint8_t { None, Close, New, Open, Open_Path, Restore_Version };

// What the in-app save dialog chooses a file for.
enum class Save_For : std::uint8_t { Project, Export };

// A safety copy left by a run that did not close, offered back at start.
struct Recovery_Entry {
    std::string path;     // the copy
    std::string project;  // the project file it belongs to; empty for an untitled project
    std::int64_t saved_at = 0;  // its modification time, seconds since 1970
};

// One row of the previous versions of the open project.
struct Version_Entry {
    std::string path, when, detail;
};

// The drag kinds of the media bin's cards: tagged with a media id, a sticker's index, a
// search result's or one of the user's sounds' row (low 32 bits) and generation (high),
// and a title style.
inline constexpr std::string_view DRAG_MEDIA = "clips-media", DRAG_STICKER = "clips-sticker",
                                  DRAG_SOUND = "clips-sound", DRAG_FILE = "clips-file", DRAG_TITLE = "clips-title";

// The open context menu: a bin item, a clip or a marker (index + 1), none when closed.
struct Menu {
    bool open = false;
    std::uint32_t item = 0;
    std::uint32_t clip = 0;
    std::int64_t marker = 0;
};

// Outcome of the latest timeline drag sample.
enum class Drag_Outcome : std::uint8_t { Done, Nothing, Locked, No_Slip, No_Room, Key_Limit };

struct State {
    veska::Theme theme;
    veska::Gpu gpu;
    bool gpu_ready = false;
    veska::Ui* the_ui = nullptr;  // the main window's, set by its view on every pass

    // ---- the project ----
    videocore::Project project;
    videocore::History history;
    std::string project_path;
    std::int64_t saved_version = 0;
    std::string cache_root;
    std::string open_arg;

    // ---- the timeline view ----
    float px_per_sec = 40;
    double tl_left = 0;
    float heads_top = 0;
    float tl_width = 0, tl_height = 0;
    // The overview strip (board/overview.cpp): a 320 × 1 picture of the project's colours
    // along time, and the history version, loaded pictures and project end it was made for.
    veska::Image overview;
    std::int64_t overview_version = -1, overview_loaded = -1;
    Time overview_end = -1;

    // ---- the timeline gesture (board/samples.cpp) ----
    Drag_Kind drag = Drag_Kind::None;
    std::array<float, 2> drag_from{}, drag_to{};
    videocore::Project drag_before;
    std::uint32_t drag_clip = 0;
    bool drag_end = false;
    bool drag_alone = false;
    std::uint32_t drag_lane = 0;
    bool drag_moved = false;
    bool drag_adds = false;
    Drag_Outcome drag_refused = Drag_Outcome::Done;
    std::int64_t drag_marker = 0;
    Time drag_key_at = 0;
    bool drag_copy = false;
    float bar_from = 0;
    std::array<float, 2> tl_pointer{};
    bool tl_inside = false, hover_edge = false, hover_volume = false, hover_key = false, hover_bar = false;
    std::uint32_t press_lane = 0;
    Tool tool = Tool::Select;
    // Probed media whose placing waits for the drag to end, and their jobs, in step.
    std::vector<videocore::Media> held_media;
    std::vector<std::shared_ptr<Import_Job>> held_jobs;

    // ---- selection, playback ----
    std::vector<std::uint32_t> sel;
    Time playhead = 0;
    videocore::Clipboard clipboard;
    bool snap = true;
    std::uint32_t bin_pick = 0;
    bool playing = false;
    int rate = 1;  // 1 normal, 2 and 4 fast, negative backwards; only while playing
    // The clock of playback (play/transport.cpp): where and when it last started, and the
    // last picture-clock sample the frame ticks smooth towards the measured clock.
    Time play_from = 0;
    std::int64_t play_t0 = 0;
    std::uint64_t fills_at_start = 0;
    bool sound_clock = false;
    Time clock_last = 0;
    double clock_present_ms = 0;
    bool clock_valid = false;
    std::int64_t frame_ticks = 0;
    // The sound output's record, shared with its real-time thread; null in a State made
    // without `init`.
    std::shared_ptr<Player> player;
    // The mapped sounds of the media, by key, made from the items' sounds.
    videocore::Sound_Map sounds;

    // ---- media imports (media/import.cpp) ----
    std::vector<std::shared_ptr<Import_Job>> imports;  // in queue order
    std::map<std::uint32_t, std::shared_ptr<Item>> items;
    bool sounds_changed = false;
    std::int64_t frames_shown = 0;
    bool redraw = false;
    bool mix_dirty = false;
    // The sound mix plan of the project, made again after every change and handed to the
    // Player.
    std::shared_ptr<const videocore::Mix> mix;
    std::uint32_t shown_title_clip = 0;
    std::int64_t frames_asked = 0;  // times the frame at the playhead was asked for

    // ---- the preview picture (video/ring.cpp, compose/preview.cpp) ----
    // One decode-ahead worker per decoder key (track id × 2, + 1 for a transition's
    // outgoing clip); its job holds the record too, so it goes when both let go of it.
    std::map<std::uint32_t, std::shared_ptr<Track_Dec>> track_decs;
    // The composer and the preview's caches: shown pictures, stills, title rasters, the
    // layers last drawn; made at the first frame.
    std::shared_ptr<Preview> preview;
    std::uint32_t view_canvas = 0;  // the composed picture the viewer shows
    std::array<int, 2> view_px{};
    // Per clip, the size of the picture last composed for it.
    std::map<std::uint32_t, std::array<int, 2>> drawn_sizes;

    // ---- export ----
    // The running export (export/export.hpp), shared with its two jobs; null when none runs.
    std::shared_ptr<Export_Job> export_job;
    std::int64_t export_serial = 0;
    bool export_cpu = false;  // video exports encode on the processor
    bool export_open = false;
    bool export_queued = false;
    bool report_open = false;
    bool report_details = false;
    Trouble report_trouble{};
    std::string report_detail;
    Export_As export_as = Export_As::YouTube_1080;
    Export_As export_pref = Export_As::YouTube_1080;
    std::string export_dest;
    std::string export_folder;
    std::int64_t export_free = -1;
    bool export_part = false;
    bool export_loud = true;
    bool full = false;
    // The main window as the compositor reports it, and whether it has been seen full screen
    // since `full` was asked (set by the view; leaving full screen from outside ends `full`).
    bool win_full = false, full_entered = false;
    std::int64_t full_moved = 0;
    std::string last_export;

    // ---- bin, sounds, help, palette ----
    std::uint8_t bin_tab = 0;
    // The sample picture of each title style on its card, in style order; empty until made.
    std::array<veska::Image, 17> style_previews;
    bool style_previews_built = false;
    bool snd_every = false;
    std::int64_t snd_row = -1, snd_trying = -1, snd_pending = -1;
    std::string sounds_folder;
    // A voice-over being recorded: since when (monotonic ns) and its input level, 0…1.
    bool voice_on = false;
    std::int64_t voice_t0 = 0;
    float voice_level = 0;
    // The guard shell of the recorder (its id and pidfd), the file, where it began on the
    // timeline, and when the level was last read (monotonic ns).
    int voice_pid = -1, voice_pidfd = -1;
    std::string voice_path;
    Time voice_from = 0;
    std::int64_t voice_level_ns = 0;
    // A stopped recorder still finishing its file: the program waits for it before it ends.
    bool voice_ending = false;
    // The sounds tab (sounds/): the search box, the online results of generation `snd_gen`,
    // then the matching files of the sounds folder (`mine`, from the walk numbered `mine_asked`).
    veska::Text snd_query;
    bool snd_searching = false;
    std::string snd_last, snd_status;
    std::vector<videocore::Sound_Result> snd_results;
    std::uint32_t snd_gen = 0;
    std::vector<std::string> mine;
    std::uint64_t mine_asked = 0;
    // The result ids being downloaded, with where each goes on the timeline (null: the bin).
    std::map<std::string, std::shared_ptr<Drop_Group>> snd_getting;
    bool title_menu = false;
    // The title box's words, and the id of the title they were loaded from (0 none).
    veska::Document title_doc;
    std::uint32_t title_doc_title = 0;
    std::int64_t help = -1, help_last = 0;
    veska::Text help_text;  // the help window's search box
    bool palette_open = false;
    veska::Text palette_text;
    std::int64_t palette_row = 0;
    bool palette_fresh = false;
    std::uint32_t relink_media = 0;  // the media whose file is being looked for
    std::uint32_t track_menu = 0;  // the lane whose menu is open
    veska::Text track_name;        // its rename box
    std::int64_t marker_naming = 0;
    veska::Text marker_text;  // the marker name box
    std::vector<std::string> recent;
    // The indices into `recent` of the files found on disk, checked in a job whenever the
    // list changes (a hung mount must not stall a frame); `recent_checked` is the list asked.
    std::vector<std::int64_t> recent_there;
    std::vector<std::string> recent_checked;

    // ---- continuous edits and autosave ----
    std::unique_ptr<videocore::Project> gesture_before;
    std::string_view gesture_step;
    std::int64_t autosave_version = 0;
    std::string autosave_path;
    std::int64_t autosave_count = 0;
    bool autosaving = false;
    bool autosave_again = false;
    std::vector<std::string> autosave_doomed;
    std::vector<Recovery_Entry> recovery;
    std::int64_t follow_clip = 0, follow_pct = 0, steady_clip = 0, steady_pct = 0;
    bool follow_stopped = false, steady_stopped = false;  // Stop asked while the job runs
    // ---- looks (look/) ----
    videocore::Look copied_look;
    float copied_opacity = 1;
    bool look_copied = false;  // kept across projects
    std::array<std::uint32_t, 17> style_last{};  // per title style, the title last changed
    std::vector<std::string> fonts;              // installed font families, for titles

    // ---- the viewer's handles, zoom box and nudges (viewer/) ----
    float view_scale = 1;  // screen pixels per frame pixel, set by the view
    std::array<float, 2> view_pointer{};
    std::uint8_t handle_drag = 0;  // 0 none, 1 move, 2 size, 3 a line's end, 4 an area's corner
    std::array<float, 2> handle_from{}, handle_pos{};
    float handle_scale = 1, handle_reach = 1;
    // A title's area, its turn (radians) and its layer's scale at the press; the line end held.
    std::array<float, 2> handle_area{};
    float handle_turn = 0, handle_zoom = 0;
    std::int64_t handle_end = 0;
    std::int64_t handle_hover = 0;  // 0 nothing, 1 move, 2 corner, 3 a line's end
    std::uint32_t zoom_clip = 0;
    std::array<float, 2> zoom_from{}, zoom_to{};
    bool zoom_pressed = false;
    std::uint32_t nudge_clip = 0;
    std::int64_t nudge_at = 0;  // monotonic ns
    std::uint32_t follow_pick = 0;
    std::uint32_t normalise_clip = 0;  // the clip whose loudness is being measured

    // ---- free-up-space view ----
    bool space_open = false, space_measuring = false, space_sized = false, space_clearing = false;
    std::int64_t space_total = 0, space_freeable = 0, space_tidied = 0;
    bool space_started = false;
    bool versions_open = false;
    std::vector<Version_Entry> versions;
    std::string version_label;

    // ---- status line, menu, closing ----
    std::string notice;
    std::int64_t notice_serial = 0;
    Menu menu;
    Project_Action pending = Project_Action::None;
    Project_Action after_save = Project_Action::None;
    std::string pending_path;
    bool quitting = false;
    std::int64_t dialog_asked_at = 0;
    bool focus_left = false;
    bool has_keyboard = false;
    std::string project_folder;

    // ---- benchmark mode (core/bench.cpp) and the debug state line (core/debug.cpp) ----
    // 0 waiting for graphics, proxies and sound; 1 playing; 2 exporting; 3 finished. Times
    // are monotonic ns, processor times seconds.
    bool bench = false;
    std::uint8_t bench_phase = 0;
    std::int64_t bench_t0 = 0, bench_ready_at = 0, bench_phase_at = 0, bench_frames0 = 0;
    double bench_cpu0 = 0, bench_child_cpu0 = 0;
    std::string debug_state;  // the state line printed last

    // ---- the in-app save dialog ----
    bool save_here_open = false;
    Save_For save_here_for = Save_For::Project;
    std::string save_here_message, save_here_problem, save_here_confirmed;
    veska::Text save_here_name, save_here_folder;
};

// ---- start-up (core/start.cpp) ----
State init();
Cmd start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
bool keep_running(State& s);
// The main window's title: "<name><mark> — Clips".
std::string window_title(const State& s);
int main(int argc, char** argv);

// ---- the update cycle and the dispatcher ----
Cmd update(State& s, Msg m);
Cmd update_msg(State& s, Msg& m);
// Opens a continuous edit (a slider, title words, a lane's volume) unless one is open: the
// project is copied once, and the update cycle commits it under `step` when a message that
// does not continue it arrives.
void gesture_begin(State& s, std::string_view step);
// Closes the open continuous edit as one undo step (none when it changed nothing).
void gesture_commit(State& s);

// ---- notices ----
// Shows `text` in the status line; the Delay it returns clears it 4 s later unless a newer
// notice came.
Cmd say(State& s, std::string_view text);
// Shows `text` with no timer of its own.
void tell(State& s, std::string_view text);
// "V2 stayed where it was: …" for the tracks a ripple edit could not move.
std::string held_words(const State& s, const std::vector<std::uint32_t>& tracks);

// ---- edit completion (edit/done.cpp) ----
// Records the step `name` for `before` (consumed) when `r` is Done and the project changed;
// otherwise says why the edit was refused. True when a step was recorded.
bool done(State& s, videocore::Project before, videocore::Edit_Result r, std::string_view name);
void changed(State& s);
void undo_redo(State& s, bool undo);
void select_only(State& s, std::uint32_t clip);
void select_ids(State& s, const std::vector<std::uint32_t>& ids);
bool unsaved(const State& s);

}  // namespace veska_clips
