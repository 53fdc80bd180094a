/*
 * Plain functions over text and paths that share no state; only pieces_in looks at the disk.
 * Settings go through conf_get to held_minutes and save_folder, which fall back to a default when
 * a value can't be used. state_text and parse_state are two ends of one format and must agree on
 * the order of its lines. record_line sets the names of the pieces and piece_number reads them
 * back, which lets pieces_in order them for pieces_to_drop and concat_list.
 */
#include "apps/tanvo-replay/replay.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "apps/conf/conf.hpp"
#include "sys/spawn/spawn.hpp"

namespace fs = std::filesystem;

namespace replay {

std::string conf_get(std::string_view text, std::string_view key) {
    std::string value;
    while (!text.empty()) {
        std::size_t e = text.find('\n');
        std::string_view line = text.substr(0, e);
        text.remove_prefix(e == std::string_view::npos ? text.size() : e + 1);
        // Cut before the "=" is looked for, so a commented-out setting doesn't count; a value
        // can't hold a "#" for the same reason.
        line = line.substr(0, line.find('#'));
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        // The loop goes on to the end, so a later "folder =" also empties an earlier value.
        if (conf::trim(line.substr(0, eq)) == key) value = std::string(conf::trim(line.substr(eq + 1)));
    }
    return value;
}

Paths paths_of(std::string_view home, std::string_view runtime) {
    std::string h(home), cache = h + "/.cache/tanvo";
    Paths p;
    p.conf = h + "/.config/tanvo/replay.conf";
    p.state = cache + "/replay.state";
    p.paused = cache + "/replay.paused";
    p.lock = cache + "/replay.lock";
    p.log = cache + "/replay.log";
    std::string base = runtime.empty() ? cache : std::string(runtime);
    p.pieces = base + "/tanvo-replay";
    // Has no cache fallback as the pieces do: without a runtime folder it is empty, and callers
    // must expect that.
    p.capmode = runtime.empty() ? "" : std::string(runtime) + "/tanvo-replay.capmode";
    return p;
}

// Folder and mode are written as they are: a newline in either would shift the lines parse_state
// finds by position.
std::string state_text(const State& s) {
    return std::to_string(s.pid) + "\n" + std::to_string(s.started) + "\n" + s.folder + "\n" + s.mode + "\n" +
           std::to_string(s.minutes) + "\n";
}

namespace {

template <class T>
std::optional<T> number(std::string_view s) {
    s = conf::trim(s);
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be the number: "5x" stops at the "x" and gives nothing.
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Blank lines stay as empty entries, so positions hold; the views point into `text`, which must
// outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t e = text.find('\n');
        out.push_back(conf::trim(text.substr(0, e)));
        text.remove_prefix(e == std::string_view::npos ? text.size() : e + 1);
    }
    return out;
}

// "run3-00012.mkv" as (3, 12).
std::optional<std::pair<int, int>> piece_number(std::string_view name) {
    if (!name.starts_with("run") || !name.ends_with(".mkv")) return std::nullopt;
    // 7 is "run" plus ".mkv"; "run.mkv" leaves an empty middle, which the dash check turns away.
    std::string_view mid = name.substr(3, name.size() - 7);
    std::size_t dash = mid.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto run = number<int>(mid.substr(0, dash));
    auto n = number<int>(mid.substr(dash + 1));
    if (!run || !n) return std::nullopt;
    return std::pair{*run, *n};
}

}  // namespace

std::optional<State> parse_state(std::string_view text) {
    std::vector<std::string_view> l = lines_of(text);
    if (l.size() < 5) return std::nullopt;
    auto pid = number<pid_t>(l[0]);
    auto started = number<std::int64_t>(l[1]);
    auto minutes = number<int>(l[4]);
    if (!pid || *pid <= 0 || !started || !minutes || l[2].empty()) return std::nullopt;
    return State{*pid, *started, std::string(l[2]), std::string(l[3]), *minutes};
}

int held_minutes(std::string_view conf_text) {
    auto m = number<int>(conf_get(conf_text, "minutes"));
    // Out of range means the default, not the nearest limit: 31 gives 5, not 30.
    return m && *m >= 1 && *m <= 30 ? *m : 5;
}

std::string save_folder(std::string_view conf_text, std::string_view home, std::string_view videos) {
    std::string f = conf_get(conf_text, "folder");
    if (f == "~") return std::string(home);
    if (f.starts_with("~/")) return std::string(home) + f.substr(1);
    if (f.starts_with('/')) return f;
    return std::string(videos);
}

std::vector<std::string> pieces_in(const std::string& folder) {
    std::vector<std::pair<std::pair<int, int>, std::string>> found;
    std::error_code ec;
    // With `ec`, a folder that can't be opened gives an empty list instead of an exception.
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        auto n = piece_number(name);
        if (!n || !e.is_regular_file(ec) || e.file_size(ec) == 0) continue;
        found.emplace_back(*n, e.path().string());
    }
    // Compares numbers, not text, so run 2 comes before run 10.
    std::ranges::sort(found);
    std::vector<std::string> out;
    for (auto& [n, p] : found) out.push_back(std::move(p));
    return out;
}

std::vector<std::string> pieces_to_drop(const std::vector<std::string>& pieces, std::size_t keep) {
    // Also keeps the subtraction below from reaching before the first piece.
    if (pieces.size() <= keep) return {};
    return {pieces.begin(), pieces.end() - std::ptrdiff_t(keep)};
}

std::string concat_list(const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& p : pieces) {
        out += "file '";
        for (char c : p) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        out += "'\n";
    }
    return out;
}

int marks_in(std::string_view text) {
    int n = 0;
    for (std::string_view l : lines_of(text))
        if (!l.empty()) ++n;
    return n;
}

std::string record_line(const std::string& folder, int run, const std::string& log) {
    // A key frame every piece, so that each piece starts where the last one ended; the
    // segment muxer cuts at key frames after `piece_seconds` (its own default).
    const std::string fps = "30", gop = std::to_string(30 * piece_seconds);
    // exec puts wf-recorder in the shell's place, under the same pid. The key frame distance is 30
    // * 2 = 60 frames, two seconds at 30 a second, so the rate and that 30 must change together.
    return "exec wf-recorder -y -r " + fps + " -p g=" + gop + " -m segment -f " + spawn::sh_quote(folder + "/run" + std::to_string(run) + "-%05d.mkv") +
           " >>" + spawn::sh_quote(log) + " 2>&1";
}

}  // namespace replay
