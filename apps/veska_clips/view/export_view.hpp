// The export's views: the dialog that picks a preset, the part and the loudness with its
// size and space warnings; the strip that follows a running export and announces a
// finished one, with the voice-over's strip beside it; the report of a failed export.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/veska_clips/core/msg.hpp"

namespace veska_clips {

// What the strip shows of the running export.
struct Export_Shown {
    Export_Phase phase = Export_Phase::Sound;  // Done: ended, its jobs still finishing
    std::int64_t done = 0, frames = 0;
    bool paused = false, hold = false;
    std::string path;
};
// The running export as the strip shows it; none while no export runs.
std::optional<Export_Shown> export_running(const State& s);

// The strip's line and its bar: `progress` below 0 animates, 1 is full.
struct Strip_Line {
    std::string label;
    float progress = -1;
    bool pause_button = false, stop_disabled = false;
};
Strip_Line strip_line(const Export_Shown& e);
// "Saved x.png" for a picture (".png" exactly), else "Exported <name>"; true for a picture.
std::pair<std::string, bool> exported_words(std::string_view path);
// "Recording 1:05" for the nanoseconds since the recording began.
std::string recording_words(std::int64_t elapsed_ns);

// The clips' span of the selection: least start, greatest end; empty when none.
struct Span {
    Time from = 0, to = 0;
};
Span selection_span(const State& s);
// The length the export covers: the selection's span with `export_part`, else the project.
Time export_length(const State& s);

// The bytes an export of `seconds` may need, for the preset and the project's rate.
std::int64_t export_need(Export_As pick, double seconds, double fps);
// Whether `free` bytes are too few for `need`, with a tenth and 200 MB to spare.
bool space_short(std::int64_t free, std::int64_t need);
// The GIF's size line of a span of `length` µs, and whether it is too long to make.
struct Gif_Line {
    std::string words;
    bool too_long = false, warn = false;
};
Gif_Line gif_line(Time length);

// What the export waits for before it can start, or what stops it ("%s can't be read.").
struct Export_Wait {
    std::string message;
    bool broken = false;
};
Export_Wait export_wait(const State& s, bool needs_sound);

// The headline and the advice of a failed export's trouble.
struct Trouble_Words {
    std::string_view summary, advice;
};
Trouble_Words trouble_words(Trouble t);

void export_dialog(State& s, veska::Ui& ui);
void report_dialog(State& s, veska::Ui& ui);
// The export's and the recording's strips, in a window of `width` with the inspector shown
// or not.
void status_strips(State& s, veska::Ui& ui, float width);

}  // namespace veska_clips
