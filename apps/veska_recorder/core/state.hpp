// The sound recorder's state, its messages and the procedures of its application record.
// Recordings are Ogg Opus files in ~/Recordings, numbered "Recording N.opus"; the list is
// what the last scan of that folder found. Every slow piece of work is a job that reports
// through messages; the only memory a job shares with the loop's thread is the running
// recording's pause cell.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "veska/edit/text_area.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"
#include "veska/widgets/feedback.hpp"

namespace veska_recorder {

// Frames (samples of the one channel) a second, everywhere in the recorder.
inline constexpr std::int64_t rate = 48'000;

// Job tags: one recording, one scan, one peaks job, one trim and one move to the Rubbish
// Bin (or back) at a time; playback jobs are numbered from 101 on.
inline constexpr std::uint64_t rec_tag = 1;
inline constexpr std::uint64_t scan_tag = 2;
inline constexpr std::uint64_t peaks_tag = 3;
inline constexpr std::uint64_t trim_tag = 4;
inline constexpr std::uint64_t bin_tag = 5;
inline constexpr std::uint64_t fetch_tag = 6;
// The job that takes SIGTERM, SIGINT and SIGHUP.
inline constexpr std::uint64_t signals_tag = 7;
// Transcriptions are numbered from 2^32 + 1 on, each start its own tag.
inline constexpr std::uint64_t tx_first_tag = (std::uint64_t(1) << 32) + 1;

// One recording of the folder, as the scan read it.
struct Item {
    std::string path;
    std::string name;         // the file name without its final ".opus"
    std::int64_t date = 0;    // seconds since the epoch: its DATE comment, else the file's time
    std::int64_t frames = 0;  // length at 48,000 frames a second
    std::string text;         // the words kept in its TRANSCRIPT comment; empty: none
};

// One notice over the main window; the undo fields are empty for a notice without "Undo".
struct Toast {
    std::int64_t id = 0;
    std::string text;
    veska::Tone tone = veska::Tone::Neutral;
    std::string undo_record, undo_path;
    bool undo_trim = false;
};

// One open transcript window: a recording's words to read, copy and save. Its surface tag is
// `id` + 1000.
struct Tx_Window {
    int id = 0;
    std::string path, name;
    std::int64_t date = 0, frames = 0;
    veska::Document doc;  // the words, one paragraph a line
    bool menu_open = false;
    std::optional<veska::Editor_Action> pending_action;  // chosen in the menu, applied by the view
    std::string note;                                    // shown as a toast; empty: none
    Tx_Window() = default;
    Tx_Window(const Tx_Window&) = delete;
    Tx_Window& operator=(const Tx_Window&) = delete;
    ~Tx_Window();
};
inline constexpr std::uint64_t tx_window_tag_base = 1000;

// The running recording's pause cell: 1 paused, 0 recording. Written by update with an
// exchange, read by the recording job once a turn.
using Pause_Cell = std::atomic<std::uint8_t>;

namespace msg {
struct Record {};
struct Pause_Rec {};
struct Resume_Rec {};
struct Stop_Rec {};
struct Rec_Level {
    float peak = 0;
    std::int64_t frames = 0;
};
struct Rec_Saved {
    std::string path;
    std::int64_t frames = 0;
    std::string reason;  // empty: a normal stop
};
struct Rec_Failed {
    std::string reason;
};
struct Rec_Done {};
struct Rescan {};
struct Scanned {
    std::vector<Item> items;
};
struct Select {
    std::int64_t row = 0;
};
struct Play_Toggle {};
struct Scrub {
    float seconds = 0;
};
struct Seek {
    float seconds = 0;
};
struct Play_At {
    std::uint64_t tag = 0;
    std::int64_t frame = 0;
};
struct Play_Ended {
    std::uint64_t tag = 0;
};
struct Play_Failed {
    std::uint64_t tag = 0;
    std::string reason;  // a whole sentence
};
struct Play_Done {
    std::uint64_t tag = 0;
};
struct Peaks_Made {
    std::string path;
    std::vector<float> peaks;
};
struct Rename_Open {};
struct Rename_Save {};
struct Rename_Cancel {};
struct Trim_Open {};
struct Trim_From {
    float seconds = 0;
};
struct Trim_To {
    float seconds = 0;
};
struct Trim_Save {
    bool keep_both = false;  // keep the whole recording beside the trimmed one
};
struct Trim_Cancel {};
// `made` holds the trimmed sound (the path itself when it replaced the recording); `record`
// is the Rubbish Bin's record of the whole recording, empty when none went there.
struct Trimmed {
    std::string path, made, record, reason;
    bool ok = false;
};
struct Bin_Item {};
struct Binned {
    std::string path, record, reason;  // record: empty when the bin's record wasn't found
    bool ok = false;
};
struct Unbinned {
    std::string path, reason;
    bool ok = false;
};
struct Toast_Done {
    std::int64_t id = 0;
};
struct Toast_Undo {
    std::int64_t id = 0;
};
struct Ctx_Open {
    std::int64_t row = 0;
};
struct Ctx_Close {};
struct Reveal {};
struct Open_Folder {};
struct Speech_Open {};
struct Speech_Pick {
    int pick = 0;  // 0: off; n: model n - 1
};
struct Speech_Auto {
    bool on = false;
};
struct Speech_Apply {};
struct Speech_Cancel {};
struct Fetch_Progress {
    std::int64_t got = 0, total = 0;  // bytes
};
struct Fetched {
    int model = 0;
    std::string reason;  // "cancelled" for a stopped download
    bool ok = false;
};
struct Fetch_Done {};
struct Fetch_Stop {};
struct Transcribe {};
struct Tx_Stop {};
struct Tx_Progress {
    std::uint64_t tag = 0;
    int percent = 0;
};
// What became of a transcription; `reason` is empty for a stopped one and on success.
struct Tx_Finished {
    std::uint64_t tag = 0;
    std::string path, reason;
    bool ok = false;
};
struct Tx_Done {
    std::uint64_t tag = 0;
};
struct Tx_Open {};
struct Tx_Win_Close {
    int id = 0;
};
struct Tx_Win_Copy {
    int id = 0;
};
struct Tx_Win_Save {
    int id = 0;
};
struct Tx_Win_Save_To {
    std::string path;  // empty: the dialog was cancelled
};
struct Tx_Win_Ctx {
    int id = 0;
};
struct Tx_Win_Ctx_Close {
    int id = 0;
};
struct Tx_Win_Action {
    int id = 0;
    veska::Editor_Action action = veska::Editor_Action::Copy;
};
struct Tx_Win_Note_Done {
    int id = 0;
};
struct Search_Open {};
struct Search_Close {};
struct Search_Edit {};
struct Appearance_Changed {};
struct Close {};
}  // namespace msg

using Msg_Variant = std::variant<
    msg::Record, msg::Pause_Rec, msg::Resume_Rec, msg::Stop_Rec, msg::Rec_Level, msg::Rec_Saved, msg::Rec_Failed,
    msg::Rec_Done, msg::Rescan, msg::Scanned, msg::Select, msg::Play_Toggle, msg::Scrub, msg::Seek, msg::Play_At,
    msg::Play_Ended, msg::Play_Failed, msg::Play_Done, msg::Peaks_Made, msg::Rename_Open, msg::Rename_Save,
    msg::Rename_Cancel, msg::Trim_Open, msg::Trim_From, msg::Trim_To, msg::Trim_Save, msg::Trim_Cancel, msg::Trimmed,
    msg::Bin_Item, msg::Binned, msg::Unbinned, msg::Toast_Done, msg::Toast_Undo, msg::Ctx_Open, msg::Ctx_Close,
    msg::Reveal, msg::Open_Folder, msg::Search_Open, msg::Search_Close, msg::Search_Edit, msg::Speech_Open,
    msg::Speech_Pick, msg::Speech_Auto, msg::Speech_Apply, msg::Speech_Cancel, msg::Fetch_Progress, msg::Fetched,
    msg::Fetch_Done, msg::Fetch_Stop, msg::Transcribe, msg::Tx_Stop, msg::Tx_Progress, msg::Tx_Finished, msg::Tx_Done,
    msg::Tx_Open, msg::Tx_Win_Close, msg::Tx_Win_Copy, msg::Tx_Win_Save, msg::Tx_Win_Save_To, msg::Tx_Win_Ctx,
    msg::Tx_Win_Ctx_Close, msg::Tx_Win_Action, msg::Tx_Win_Note_Done, msg::Appearance_Changed, msg::Close>;
// Removes the file, if it is there; one that can't be removed stays, and nothing is said.
void remove_file(const std::string& path);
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
    std::string dir;  // the Recordings folder
    std::vector<Item> items;
    std::string selected;  // the selection is a path, never a row; empty: none
    bool scanning = false, rescan_again = false;
    std::int64_t now = 0;  // wall-clock seconds, taken at the top of every update

    // Present exactly while a recording runs. Shared with the job, so the cell lives as
    // long as either side holds it.
    std::shared_ptr<Pause_Cell> rec_pause;
    std::string rec_path;
    std::int64_t rec_frames = 0;
    std::vector<float> rec_levels;  // one peak per level report of the running recording
    float rec_peak = 0;             // the loudest of them
    bool rec_stopping = false;
    bool quit_after_rec = false;
    std::string problem;  // the header's problem line; empty: none

    // Playback: `playing` is what the user asked for, `play_tag` the job serving it (0: none).
    std::uint64_t play_tag = 0;
    std::uint64_t play_serial = 100;  // the last playback tag handed out
    bool playing = false;
    std::int64_t play_pos = 0;  // the play head in frames
    std::int64_t seek_to = -1;  // where to start again once the current job has ended; -1: nowhere
    bool scrubbing = false;     // the position slider is being dragged

    std::vector<float> peaks;  // the waveform of `peaks_path`
    std::string peaks_path;

    std::string conf_path;    // recorder.conf
    int speech_model = -1;    // 0–2 into the speech model table; -1: speech to text is off
    bool speech_auto = true;  // with speech_model, one pair
    // The speech dialog: its choice (0 off, n model n - 1) and switch, and the download.
    bool speech_dialog_open = false;
    int speech_pick = 0;
    bool speech_pick_auto = false;
    bool fetching = false;
    int fetch_model = 0;
    std::int64_t fetch_got = 0, fetch_total = 0;
    std::string fetch_error;  // why the last download failed, shown in the dialog
    std::string speech_then;  // the recording to write out once a model is ready; empty: none

    // Writing recordings out, one at a time: the running job (0: none) and its recording,
    // and the recordings waiting, none twice and never the running one.
    std::uint64_t tx_job = 0;
    std::int64_t tx_count = 0;
    std::string tx_path;
    int tx_percent = 0;
    std::vector<std::string> tx_queue;

    // Transcript windows, in the order they were opened; one per recording at most.
    std::vector<std::unique_ptr<Tx_Window>> windows;
    int window_serial = 0;
    int save_window = 0;  // the window the open save dialog belongs to; 0: none

    bool search_open = false;
    veska::Text search;
    bool rename_open = false;
    veska::Text rename_text;
    std::string rename_error;
    bool trim_open = false;
    float trim_from = 0, trim_to = 0;  // seconds, at least 0.1 apart
    bool trimming = false;
    bool menu_open = false;
    std::int64_t menu_row = 0;
    bool binning = false;

    std::vector<Toast> toasts;  // oldest first
    std::int64_t toast_serial = 0;

    std::string appearance_path;
    veska::Theme theme;
    std::string theme_name;
};

// ---- start-up, the windows and what the recorder listens to (app.cpp) ----

State init();
// The first scan, and the job that takes the ending signals (blocked in every thread by
// `main`): each is a Close, so a recording under way is finished and kept, as when the
// window is closed.
Cmd start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
// recorder.conf's two keys into the pair: a model's name gives its index (else -1), and
// automatic writing-out is off only for exactly "false".
void read_speech_settings(State& s);
std::int64_t wall_seconds();
int main();

// ---- update (update.cpp) ----

Cmd update(State& s, Msg m);
// A recording's display name: the last part of its path without a final ".opus".
std::string display_name(std::string_view path);

// ---- toasts and the problem line (toasts.cpp) ----

// A new toast at the end of the list; the pointer holds until the list next changes.
Toast* toast_add(State& s, std::string_view text, veska::Tone tone);
void toast_remove(State& s, std::int64_t id);
void set_problem(State& s, std::string_view text);

// ---- playback (play/play.cpp) ----

// A playback job of `path` from frame `from`; its completion is Play_Done with `tag`.
Cmd play_start(std::string path, std::int64_t from, std::uint64_t tag);
// Plays the selected recording from `from` under a new tag; the caller sets `playing`.
Cmd player_go(State& s, std::int64_t from);
// Play or pause the selected recording (never while recording).
Cmd play_toggle(State& s);
// Playback off at once; the job's Cancel, or nothing when none runs.
Cmd stop_playback(State& s);

// ---- the Rubbish Bin and trimming (actions/) ----

// A move to the Rubbish Bin: the bin's record of it (empty when not found), and why it
// failed (empty on success).
struct Bin_Move {
    std::string record, reason;
};
Bin_Move bin_move(const std::string& path);
// Brings a recording back from its record; why not, empty on success.
std::string bin_restore(const std::string& record, const std::string& path);
// What a toast's Undo brings back; `trimmed`: the trimmed file at `path` goes aside first.
struct Undo {
    std::string record, path;
    bool trimmed = false;
};
Cmd bin_start(std::string path);  // posts Binned
Cmd unbin_start(Undo undo);       // posts Unbinned
struct Trim_Job {
    std::string path;
    std::int64_t from = 0, to = 0;  // frames: the first kept, the one to stop before
    bool keep_both = false;
};
Cmd trim_start(Trim_Job job);  // posts Trimmed
msg::Trimmed trim_now(const Trim_Job& job);
// "<folder>/<name> (trimmed).opus" for 1, "(trimmed 2)" and on after it.
std::string trimmed_name(const std::string& path, int n);

// ---- the speech model (speech/speech.cpp) ----

// Writes speech_model (a model's name, or "off") and speech_auto into recorder.conf, every
// other line kept.
void speech_save(const std::string& path, int model, bool automatic);
// Deletes the model files but `keep`'s (-1: none) and the one dictation.conf names.
void speech_remove(int keep);
// The download of a model and what it lacks of its voice finder; posts Fetch_Progress and one
// Fetched, then Fetch_Done.
Cmd fetch_start(int model);
// Opens the speech dialog preset from the choice in use (or the one downloading).
void speech_open(State& s);

// Transcribes `speech_then` (emptied) once a model is ready; nothing without one.
Cmd speech_then_go(State& s);

// ---- writing recordings out (speech/transcribe.cpp) ----

// Queues a recording (not when running or waiting already) and starts it when none runs.
Cmd tx_enqueue(State& s, const std::string& path);
void tx_unqueue(State& s, const std::string& path);
// Starts the next waiting recording; with speech to text not ready the queue is dropped.
Cmd tx_next(State& s);
// Drops the queue and cancels the running job.
Cmd tx_stop_all(State& s);
// Floats decoded at a time (interleaved).
inline constexpr std::size_t tx_piece_floats = 38'400;
// Interleaved frames to their channels' average.
void tx_mix_down(std::span<const float> interleaved, int channels, std::vector<float>& mono);
// One piece of words as the helper reports it, in hundredths of a second.
struct Tx_Segment {
    std::int64_t t0 = 0, t1 = 0;
    std::string text;  // valid UTF-8
};
struct Tx_Answers {
    std::vector<Tx_Segment> segments;
    bool done = false;   // "DONE" came
    bool error = false;  // an "ERR " line came; no line after it is read
    char error_code = 0;
};
// Takes in one answer line (without its line feed); a PROGRESS line returns its percentage
// (at most 100), every other line -1.
int tx_answer_line(Tx_Answers& a, std::string_view line);
// Why a transcription without "DONE" failed.
std::string tx_error_text(const Tx_Answers& a);
// The segments' trimmed texts, notes in brackets left out, joined by a blank, or by two line
// feeds after a pause of two seconds or more.
std::string tx_join(const std::vector<Tx_Segment>& segments);

// ---- transcript windows (windows/windows.cpp, view/transcript.cpp) ----

Tx_Window* tx_window(State& s, int id);
// Opens a window on an item's words (the caller checks there is none for its path yet).
void tx_window_open(State& s, const Item& it);
// Closes the first window with this id; none: nothing.
void tx_window_close(State& s, int id);
// After a scan: windows whose recording is gone or lost its words close; the others take its
// date, length and (when they changed) its words.
void tx_windows_sync(State& s);
// The windows of a renamed recording follow it to its new path and name.
void tx_windows_renamed(State& s, const std::string& old_path, const std::string& new_path);
void tx_window_note(Tx_Window& w, std::string_view text);
// The whole text of a window's document.
std::string tx_window_text(const Tx_Window& w);
void tx_window_view(State& s, veska::Ui_Of<Msg> ui);

// ---- the words kept in a recording (tags/tags.cpp) ----

// Keeps `text` as the recording's TRANSCRIPT (an empty text removes it) without touching
// its sound; empty on success, else a lower-case reason.
std::string transcript_write(const std::string& path, std::string_view text);
// The first TRANSCRIPT comment (any case of the key); empty when none or unreadable.
std::string transcript_read(const std::string& path);
// The length in frames; -1 when the file can't be opened.
std::int64_t opus_length(const std::string& path);
// The comment packet with every TRANSCRIPT comment dropped and `text` appended; none when
// the packet is malformed.
std::optional<std::string> tags_with(std::string_view packet, std::string_view text);
// Appends the Ogg pages of one packet numbered from 1; how many.
std::size_t packet_pages(std::string& out, std::string_view packet, std::uint32_t serial);
std::uint32_t le32(std::string_view bytes, std::size_t at);
void put32(std::string& bytes, std::size_t at, std::uint32_t v);

// ---- recording (capture/record.cpp) ----

// The number in "Recording N" or "Recording N.opus" (1 to 8 ASCII digits); none otherwise.
std::optional<std::int64_t> recording_number(std::string_view name);
// The next free "Recording N.opus" in `dir`, made (with the folder) and left empty to hold
// the name: N is one above the largest number there. None when no file could be made.
std::optional<std::string> reserve_recording(const std::string& dir);
// Starts a recording into a reserved file, or sets the problem line and starts nothing.
Cmd start_rec(State& s);
// The recording job's data: the file, its DATE comment and the pause cell.
struct Rec_Job {
    std::string path, date;
    std::shared_ptr<Pause_Cell> pause;
};
Cmd record_start(Rec_Job job);
void record_work(veska::Job& job);
// How the recording job writes its file: write(2), which tests replace to fail as a disk
// that stops taking writes does.
using Rec_Write = long (*)(int fd, const void* bytes, std::size_t size);
extern Rec_Write rec_write;
// Waits until no recording job is writing its file (at most `limit`): a recording stopped
// by the end of the run (the display gone) is drained and closed before the program ends.
// False when one still writes.
bool recordings_closed(std::chrono::milliseconds limit);
// "2024-03-05T14:05:00", local time.
std::string date_comment(std::int64_t when);

// ---- the library (library/library.cpp) ----

// Every recording of `dir` except `skip`, newest first (equal dates: name descending).
std::vector<Item> scan_folder(const std::string& dir, std::string_view skip);
// A DATE comment as local time; none when it is malformed.
std::optional<std::int64_t> parse_date(std::string_view text);
// "Today, 09:05", "Yesterday, 23:40", "Tue 5 Mar, 14:05", "5 Mar 2023, 14:05".
std::string when_text(std::int64_t date, std::int64_t now);
// "0:00", "59:59", "1:00:00".
std::string length_text(std::int64_t frames);
struct Name_Check {
    std::string message;  // empty: `name` may be used
    std::string name;
};
Name_Check name_check(std::string_view typed);
// Renames the recording to "<its folder>/<name>.opus", never over another file; the
// message of a refusal, empty on success.
std::string rename_to(const std::string& path, std::string_view name);
const Item* selected_item(const State& s);
void set_selected(State& s, std::string_view path);
Cmd rescan(State& s);
Cmd peaks_for_selected(State& s);
// One peak per 50 ms (the last partial window too): the largest magnitude of both
// channels; none when the file can't be read or `stop` was set.
std::optional<std::vector<float>> peaks_of(const std::string& path, const std::atomic<bool>* stop = nullptr);

// ---- the main window (view/) ----

void view(State& s, veska::Ui_Of<Msg> ui);
// The height of a meter or waveform bar as a share of the full height, 0.04 to 1.
float bar_height(float peak);
// The 72 waveform columns of a peaks list.
std::vector<float> shape_columns(const std::vector<float>& peaks);
// The header's state line: "Keeping it…", "Paused", "Recording", "Ready to record".
std::string_view state_line(const State& s);
// The clock: "0:00.0".
std::string clock_text(std::int64_t frames);
// The newest 64 levels, oldest first, padded at the left with empty slots (none).
std::vector<std::optional<float>> meter_slots(const std::vector<float>& levels);
// The hint that nothing is coming in: three seconds recorded and not one peak heard.
bool silence_hint(const State& s);
// Only recordings whose name or kept words hold the search text (any case).
bool matches_search(const Item& it, std::string_view search);
// The search text as the list compares it: trimmed at both ends and lower-cased.
std::string search_query(std::string_view typed);
// How a row shows under a query: hidden (none), found by its name or shown by every empty
// query (an empty text: the row keeps its date), or found by its words (the part of them
// around the hit).
std::optional<std::string> search_hit(const Item& it, std::string_view query);
// About 30 bytes of the words before the hit at p (q bytes long) and 40 after it, cut at
// spaces, with "…" where words were left out.
std::string snippet(std::string_view text, std::size_t p, std::size_t q);

}  // namespace veska_recorder
