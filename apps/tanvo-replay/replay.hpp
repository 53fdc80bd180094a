// The replay recorder's files: its settings (replay.conf), the state the panel reads
// (replay.state, replay.paused, the marks and the capture mode), and the pieces of recording
// it keeps, oldest first, and the list that joins them into one video.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

// replay.conf under HOME/.config/tanvo: "#" starts a comment, "key = value", the last wins.
std::string conf_get(std::string_view text, std::string_view key);

struct Paths {
    std::string conf;     // ~/.config/tanvo/replay.conf
    std::string state;    // ~/.cache/tanvo/replay.state
    std::string paused;   // ~/.cache/tanvo/replay.paused
    std::string lock;     // ~/.cache/tanvo/replay.lock
    std::string log;      // ~/.cache/tanvo/replay.log
    std::string pieces;   // the folder of the recording: the runtime folder's tanvo-replay
    std::string capmode;  // the runtime folder's tanvo-replay.capmode
};
// From HOME and XDG_RUNTIME_DIR (the pieces go to the cache folder without a runtime folder).
Paths paths_of(std::string_view home, std::string_view runtime);

struct State {
    pid_t pid = 0;
    std::int64_t started = 0;  // seconds since the epoch
    std::string folder;        // the recording's folder
    std::string mode;          // "screen" or "output"
    int minutes = 0;           // how much is held
};
std::string state_text(const State& s);
std::optional<State> parse_state(std::string_view text);

// How many minutes are held: replay.conf's "minutes" when it is 1 to 30, else 5.
int held_minutes(std::string_view conf_text);
// Where saved replays go: replay.conf's "folder" ("~/" for the home folder), else `videos`.
std::string save_folder(std::string_view conf_text, std::string_view home, std::string_view videos);

inline constexpr int piece_seconds = 2;
// The recording's pieces, oldest first (by their number within a run, runs by their number).
std::vector<std::string> pieces_in(const std::string& folder);
// The pieces to drop so that at most `keep` remain, oldest first.
std::vector<std::string> pieces_to_drop(const std::vector<std::string>& pieces, std::size_t keep);
// ffmpeg's concat list of the pieces: one "file '…'" line each, quotes escaped.
std::string concat_list(const std::vector<std::string>& pieces);
// The marks file's number of marked moments.
int marks_in(std::string_view text);

// The recorder's command line for /bin/sh: wf-recorder writing numbered pieces of
// `piece_seconds` into `folder` for run `run`, its messages appended to `log`.
std::string record_line(const std::string& folder, int run, const std::string& log);

}  // namespace replay
