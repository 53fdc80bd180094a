// The session file state.conf in the data folder: the settings, the playing song with its
// place and source, and the up-next queue. Paths are written escaped (files.hpp) so that a
// tab or line feed in a file name cannot break a line; numbers whatever the locale.
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/library/files.hpp"

namespace veska_music {

namespace {

// Carries the settings, the song and the queue from one run to the next as key=value lines.
// session_save writes what session_text builds. At start-up session_parse makes a map of the text,
// session_apply takes the settings from it, and session_restore, which must come after, rebuilds
// the play order and loads the song paused. A key may repeat: "upnext" uses all its values in
// order, the others only the first.
constexpr std::string_view file_name = "state.conf";

// The whole text must be a number: "0.8" passes, "0.8x" fails. `out` may have been written even on
// failure, so only the result tells whether to use it.
bool whole_number(std::string_view v, double& out) {
    if (v.empty()) return false;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc{} && r.ptr == v.data() + v.size();
}

// Takes the number at the front and ignores the rest, so "12.5abc" gives 12.5; text without one
// gives 0.
double leading_number(std::string_view v) {
    double out = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc{} ? out : 0;
}

// An integer as C reads one: a sign, digits, "0x" for hexadecimal; what was read counts.
std::int64_t leading_integer(std::string_view v) {
    // strtoll needs a terminated string, which a view does not promise. Base 0 reads "0x10" as 16
    // and "010" as 8, and text without digits gives 0.
    const std::string copy(v);
    errno = 0;
    return std::strtoll(copy.c_str(), nullptr, 0);
}

}  // namespace

std::string state_path() {
    return data_dir() + "/" + std::string(file_name);
}

std::string session_text(const State& s) {
    std::string out;
    // Stored as a share of 1: volume 35 is written as 0.350, and session_apply multiplies it back.
    out += "volume=" + fixed(s.volume / 100, 3) + "\n";
    out += std::string("shuffle=") + (s.order.shuffle ? "1" : "0") + "\n";
    out += "repeat=" + std::to_string(static_cast<int>(s.order.repeat)) + "\n";
    out += std::string("levelling=") + (s.levelling ? "1" : "0") + "\n";
    out += "crossfade=" + std::to_string(s.crossfade) + "\n";
    out += std::string("online_covers=") + (s.online_covers ? "1" : "0") + "\n";
    // Place and source mean nothing without a song, so they are written only along with one.
    if (!s.order.current.empty()) {
        out += "track=" + path_escaped(s.order.current) + "\n";
        out += "position=" + fixed(s.position, 1) + "\n";
        if (!s.playing_from.empty()) out += "from=" + path_escaped(s.playing_from) + "\n";
    }
    for (const std::string& p : s.order.up_next) out += "upnext=" + path_escaped(p) + "\n";
    return out;
}

void session_save(const State& s) {
    data_file_save(file_name, session_text(s));
}

Session_Map session_parse(std::string_view text) {
    Session_Map m;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a line feed uses up all the text, which ends the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The first "=" splits the line, so a path may contain more of them. Lines without one, or
        // with no key before it, are skipped.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        const std::string_view key = line.substr(0, eq);
        auto it = std::ranges::find(m, key, [](const auto& kv) { return std::string_view(kv.first); });
        if (it == m.end()) it = m.insert(m.end(), {std::string(key), {}});
        it->second.emplace_back(line.substr(eq + 1));
    }
    return m;
}

// The pointer leads into the map, so it holds only while the map lives unchanged.
const std::string* session_first(const Session_Map& m, std::string_view key) {
    const auto it = std::ranges::find(m, key, [](const auto& kv) { return std::string_view(kv.first); });
    return it == m.end() || it->second.empty() ? nullptr : &it->second.front();
}

void session_apply(State& s, const Session_Map& m) {
    const auto value = [&](std::string_view key) {
        const std::string* v = session_first(m, key);
        return v ? std::string_view(*v) : std::string_view();
    };
    double volume = 0;
    // A missing or malformed volume means full volume, not silence.
    s.volume = whole_number(value("volume"), volume) ? std::clamp(volume, 0.0, 1.0) * 100 : 100;
    s.order.shuffle = value("shuffle") == "1";
    // Clamped before the cast so that a damaged file cannot produce a value outside the enum: 7
    // becomes 2, and a missing entry 0.
    s.order.repeat = static_cast<Repeat>(std::clamp<std::int64_t>(leading_integer(value("repeat")), 0, 2));
    // A missing entry keeps the default, which is on. Shuffle and online covers are off unless the
    // file says "1".
    if (!value("levelling").empty()) s.levelling = value("levelling") == "1";
    s.crossfade = std::clamp<std::int64_t>(leading_integer(value("crossfade")), 0, 12);
    s.online_covers = value("online_covers") == "1";
}

void session_restore(State& s, const Session_Map& m) {
    const std::string* track_text = session_first(m, "track");
    const std::string track = track_text ? path_unescaped(*track_text) : std::string();
    // When the song's file is gone nothing is restored, the up-next queue included.
    if (!file_there(track)) return;
    const std::string* position_text = session_first(m, "position");
    const double position = position_text ? leading_number(*position_text) : 0;
    const std::string* from_text = session_first(m, "from");
    const std::string from = from_text ? path_unescaped(*from_text) : std::string();

    // Plays `paths` from `track` when it is among them.
    const auto play_from = [&](const std::vector<std::string>& paths, std::string_view name) {
        // The song may have left the saved source since. Then false is returned and the order
        // stays untouched for the fallback below.
        const auto at = std::ranges::find(paths, track);
        if (at == paths.end()) return false;
        order_play(s.order, paths, at - paths.begin());
        s.playing_name = name;
        s.playing_from = from;
        return true;
    };
    bool chosen = false;
    if (from == "songs") {
        chosen = play_from(song_list(s, Song_List::Songs, 0).paths, "Songs");
    } else if (from.size() >= 7 && from.starts_with("artist:")) {
        // "artist:" is seven characters long, so the rest is the name: "artist:Nina" looks up
        // "Nina".
        const std::int64_t a = artist_index(s.lib, std::string_view(from).substr(7));
        if (a >= 0) {
            std::vector<std::string> paths;
            for (std::int64_t album : s.lib.artists[static_cast<std::size_t>(a)].albums)
                for (std::string& p : album_paths(s.lib, album)) paths.push_back(std::move(p));
            chosen = play_from(paths, s.lib.artists[static_cast<std::size_t>(a)].name);
        }
    }
    if (!chosen) {
        s.playing_from.clear();
        if (const auto t = s.lib.by_path.find(track); t != s.lib.by_path.end()) {
            const std::int64_t album = s.lib.album_of[static_cast<std::size_t>(t->second)];
            const Album& a = s.lib.albums[static_cast<std::size_t>(album)];
            const auto at = std::ranges::find(a.tracks, t->second);
            // The place found in a.tracks is used as a place in album_paths, so both must list the
            // album in the same order.
            order_play(s.order, album_paths(s.lib, album), at - a.tracks.begin());
            s.playing_name = a.title;
        } else {
            // A file the library does not know becomes a list of one.
            order_play(s.order, std::span(&track, 1), 0);
            s.playing_name.clear();
        }
    }
    if (const auto up =
            std::ranges::find(m, std::string_view("upnext"), [](const auto& kv) { return std::string_view(kv.first); });
        up != m.end())
        for (const std::string& text : up->second)
            if (std::string p = path_unescaped(text); file_there(p)) order_add_last(s.order, std::span(&p, 1));
    // A copy, because begin takes only a view of the path and may change the State that holds it.
    const std::string current = s.order.current;
    begin(s, current, true, position);
    // Set after begin, so that the saved place stands whatever begin left there.
    s.position = position;
    s.furthest = position;
}

}  // namespace veska_music
