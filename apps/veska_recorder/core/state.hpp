// The sound recorder's state, its messages and the procedures of its application record.
// Recordings are Ogg Opus files in ~/Recordings, numbered "Recording N.opus"; the list is
// what the last scan of that folder found. Every slow piece of work is a job that reports
// through messages; the only memory a job shares with the loop's thread is the running
// recording's pause cell.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "veska/edit/text_edit.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"
#include "veska/widgets/feedback.hpp"

namespace veska_recorder {

// Frames (samples of the one channel) a second, everywhere in the recorder.
inline constexpr std::int64_t rate = 48'000;

// Job tags: one recording, one scan and one peaks job at a time.
inline constexpr std::uint64_t rec_tag = 1;
inline constexpr std::uint64_t scan_tag = 2;
inline constexpr std::uint64_t peaks_tag = 3;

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
struct Peaks_Made {
    std::string path;
    std::vector<float> peaks;
};
struct Rename_Open {};
struct Rename_Save {};
struct Rename_Cancel {};
struct Toast_Done {
    std::int64_t id = 0;
};
struct Search_Open {};
struct Search_Close {};
struct Search_Edit {};
struct Appearance_Changed {};
struct Close {};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Record, msg::Pause_Rec, msg::Resume_Rec, msg::Stop_Rec, msg::Rec_Level, msg::Rec_Saved,
                 msg::Rec_Failed, msg::Rec_Done, msg::Rescan, msg::Scanned, msg::Select, msg::Peaks_Made,
                 msg::Rename_Open, msg::Rename_Save, msg::Rename_Cancel, msg::Toast_Done, msg::Search_Open,
                 msg::Search_Close, msg::Search_Edit, msg::Appearance_Changed, msg::Close>;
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

    std::vector<float> peaks;  // the waveform of `peaks_path`
    std::string peaks_path;

    std::string conf_path;    // recorder.conf
    int speech_model = -1;    // 0–2 into the speech model table; -1: speech to text is off
    bool speech_auto = true;  // with speech_model, one pair

    bool search_open = false;
    veska::Text search;
    bool rename_open = false;
    veska::Text rename_text;
    std::string rename_error;

    std::vector<Toast> toasts;  // oldest first
    std::int64_t toast_serial = 0;

    std::string appearance_path;
    veska::Theme theme;
    std::string theme_name;
};

// ---- start-up, the windows and what the recorder listens to (app.cpp) ----

State init();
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

}  // namespace veska_recorder
