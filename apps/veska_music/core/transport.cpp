// Starting, pausing, stepping and seeking playback on the active player, and following
// what the players report: the gapless next file (appended once the playing one has
// loaded), skipping files that fail or went away, the idle exit.
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <unordered_set>

#include "apps/mpris/mpris.hpp"
#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/library/files.hpp"
#include "apps/veska_music/library/playlist.hpp"
#include "audio/audio.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_music {

namespace {

std::string file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The file to append for gapless play: none when a crossfade will start it instead.
std::string gapless_next(const State& s) {
    std::string next = order_peek(s.order);
    if (fades_into(s, next)) next.clear();
    return next;
}

// What a toast calls a song: its title in the library, else its file's name.
std::string song_name(const State& s, const std::string& path) {
    if (const auto t = s.lib.by_path.find(path); t != s.lib.by_path.end())
        return s.lib.tracks[static_cast<std::size_t>(t->second)].title;
    return path.empty() ? std::string(".") : file_name(path);
}
std::string song_name(const State& s) {
    return song_name(s, s.order.current);
}

// Songs whose files went away since the library was read: said once in one toast, naming
// the first, dropped from the library, and the folders read again (a folder that was moved
// inside them is found at its new place).
void songs_gone(State& s, const std::vector<std::string>& gone) {
    std::vector<std::string> untold;
    for (const std::string& p : gone)
        if (s.gone_told.insert(p).second) untold.push_back(p);
    if (untold.empty()) return;
    const std::string name = song_name(s, untold.front());
    if (untold.size() == 1)
        toast(s, "\u201c" + name + "\u201d is no longer there: " + untold.front() + " was moved or deleted");
    else
        toast(s, "\u201c" + name + "\u201d and " + std::to_string(untold.size() - 1) +
                     (untold.size() == 2 ? " more song are" : " more songs are") +
                     " no longer there: " + untold.front() + " and the others were moved or deleted");
    const std::unordered_set<std::string> drop(gone.begin(), gone.end());
    const std::size_t before = s.lib.tracks.size();
    std::erase_if(s.lib.tracks, [&](const Track& t) { return drop.contains(t.path); });
    if (s.lib.tracks.size() != before) {
        library_index(s.lib);
        relist(s);
        s.menu_open = false;
        s.menu_rows.clear();
    }
    s.rescan_wanted = true;
}

// The song that failed to load went away: it and every one after it in the play order that
// went away too are said to be gone in one toast, and the next one there plays; with none,
// nothing plays and the bar says so.
void skip_gone(State& s) {
    std::vector<std::string> gone{s.order.current};
    std::string path = order_next(s.order);
    while (!path.empty() && !file_there(path) && std::ranges::find(gone, path) == gone.end()) {
        gone.push_back(path);
        path = order_next(s.order);
    }
    songs_gone(s, gone);
    if (file_there(path)) {
        begin(s, path, false, 0);
        return;
    }
    fade_end(s);
    player_cmd(s.player, {"stop"});
    s.queued.clear();
    s.loaded = false;
    s.paused = true;
    s.ended = false;
    s.position = s.furthest = s.start_at = s.duration = 0;
}

// The song that played by itself to its end at another length than it claims: its real
// length kept in the library from then on, and when it stopped well before that length,
// said. Reports of the song after it can come before the player says it moved on, so the
// claim is the library's and the end the furthest place heard.
Cmd end_heard(State& s) {
    const std::string& path = s.order.current;
    const double claimed = library_length(s, path) > 0 ? library_length(s, path) : s.duration;
    const double real = s.furthest;
    if (path.empty() || s.ended || !(claimed > 0) || !(real > 0)) return {};
    const double slack = std::max(2.0, claimed * 0.02);
    const bool early = real < claimed - slack;
    if (!early && real <= claimed + slack) return {};
    const std::string name = song_name(s);
    if (const auto t = s.lib.by_path.find(path); t != s.lib.by_path.end()) {
        const auto i = static_cast<std::size_t>(t->second);
        Track& track = s.lib.tracks[i];
        if (i < s.lib.album_of.size())
            s.lib.albums[static_cast<std::size_t>(s.lib.album_of[i])].length += real - track.duration;
        track.duration = real;
        library_save(s.lib.tracks);
    }
    s.duration = real;
    if (!early) return {};
    return toast(s, "\u201c" + name + "\u201d ends early: it stops at " + clock_text(real) + ", not at the " +
                        clock_text(claimed) + " it claims");
}

}  // namespace

std::string file_stem(std::string_view path) {
    std::string name = file_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

void set_loop(const State& s) {
    player_set(s.player, "loop-file", s.order.repeat == Repeat::One ? "inf" : "no");
}

void play_list(State& s, std::span<const std::string> paths, std::int64_t start, bool shuffle, std::string_view name,
               std::string_view source) {
    if (paths.empty() || !s.has_player) return;
    if (!name.empty()) {
        s.playing_name = name;
        s.playing_from = source;
    }
    if (shuffle != s.order.shuffle) {
        s.order.shuffle = shuffle;
        player_levelling(s.levelling, !shuffle);
    }
    if (start < 0) {
        thread_local std::mt19937_64 g{std::random_device{}()};
        start = std::uniform_int_distribution<std::int64_t>(0, static_cast<std::int64_t>(paths.size()) - 1)(g);
    }
    order_play(s.order, paths, start);
    const std::string current = s.order.current;
    begin(s, current, false, 0);
}

void play_path(State& s, std::string_view path) {
    if (is_playlist_name(path)) {
        std::vector<std::string> songs = playlist_songs(std::string(path));
        // Songs that are there: not a FIFO or a device that would hold the player.
        std::erase_if(songs, [](const std::string& song) { return !file_there(song); });
        if (songs.empty())
            toast(s, "\u201c" + ostel::ucd::display_file_name(file_name(path)) + "\u201d names no songs to play.");
        else
            play_list(s, songs, 0, false, file_stem(path), "");
        return;
    }
    const auto t = s.lib.by_path.find(std::string(path));
    if (t != s.lib.by_path.end()) {
        const std::int64_t a = s.lib.album_of[static_cast<std::size_t>(t->second)];
        const Album& album = s.lib.albums[static_cast<std::size_t>(a)];
        std::int64_t i = 0;
        for (std::size_t k = 0; k < album.tracks.size(); ++k)
            if (album.tracks[k] == t->second) i = static_cast<std::int64_t>(k);
        const std::vector<std::string> paths = album_paths(s.lib, a);
        play_list(s, paths, i, false, album.title, "");
        return;
    }
    const std::string one(path);
    play_list(s, std::span(&one, 1), 0, false, file_stem(path), "");
}

double library_length(const State& s, std::string_view path) {
    const auto t = s.lib.by_path.find(std::string(path));
    return t == s.lib.by_path.end() ? 0.0 : s.lib.tracks[static_cast<std::size_t>(t->second)].duration;
}

bool file_there(std::string_view path) {
    struct stat st{};
    return !path.empty() && ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the player has been opening a file for longer than a file takes (libmpv parses
// some forms whole, deaf to being told to stop: 300,000 chapters held it a minute).
bool slow_to_open(const State& s, std::int64_t player) {
    constexpr std::int64_t slow_ms = 1000;
    const std::int64_t since = s.opening_since[static_cast<std::size_t>(player)];
    return since != 0 && monotonic_ms() - since >= slow_ms;
}

void begin(State& s, std::string_view path, bool paused, double at) {
    if (path.empty()) return;
    fade_end(s);
    // The song plays on the other player while this one is held opening a file; told to
    // stop, it plays nothing once it is done.
    if (slow_to_open(s, s.player) && !slow_to_open(s, 1 - s.player)) {
        player_cmd(s.player, {"stop"});
        s.player = 1 - s.player;
        player_volume(s.player, s.muted ? 0 : s.volume);
    }
    // The next file is appended once this one has loaded (refresh_next on its report): a
    // file that fails then has nothing behind it for libmpv to go on to by itself.
    player_play(s.player, path, "", paused, at);
    s.queued.clear();
    s.position = at;
    s.furthest = at;
    s.start_at = at;
    s.duration = library_length(s, path);
    s.ended = false;
    s.loaded = true;
    s.paused = paused;
    set_loop(s);
}

void refresh_next(State& s) {
    if (!s.loaded) return;
    const std::string next = gapless_next(s);
    if (next == s.queued) return;
    player_set_next(s.player, next);
    s.queued = next;
}

void play_pause(State& s) {
    if (s.loaded && !s.ended) {
        fade_end(s);
        player_set(s.player, "pause", s.paused ? "no" : "yes");
    } else if (s.loaded) {
        const std::vector<std::string> again = s.order.list;
        play_list(s, again, 0, s.order.shuffle, "", "");
    } else if (!s.rows.albums.empty()) {
        const std::int64_t a = s.rows.albums.front();
        const std::vector<std::string> paths = album_paths(s.lib, a);
        play_list(s, paths, 0, s.order.shuffle, s.lib.albums[static_cast<std::size_t>(a)].title, "");
    }
}

void next(State& s) {
    const std::string path = order_next(s.order);
    if (!path.empty())
        begin(s, path, false, 0);
    else
        player_set(s.player, "pause", "yes");
}

void previous(State& s) {
    if (s.position > 3.0 || s.order.history.empty()) {
        seek(s, 0);
        return;
    }
    const std::string back = order_back(s.order);
    if (!back.empty())
        begin(s, back, false, 0);
    else
        seek(s, 0);
}

void seek(State& s, double t) {
    if (!s.loaded) return;
    fade_end(s);
    const double p = std::max(t, 0.0);
    player_cmd(s.player, {"seek", fixed(p, 3), "absolute"});
    s.position = p;
    s.furthest = p;
    if (s.on_bus) mpris::seeked(static_cast<std::int64_t>(p * 1'000'000));
}

Cmd heard(State& s, Player_Report e) {
    if (e.who == 0 || e.who == 1) {
        std::int64_t& since = s.opening_since[static_cast<std::size_t>(e.who)];
        if (e.opening) since = monotonic_ms();
        if (e.loaded || e.closed) since = 0;
    }
    if (e.opening || (e.closed && !e.failed)) return {};
    if (e.loaded) {
        player_set(e.who, "start", "none");
        if (e.who != s.player) return {};
        s.failures = 0;
        refresh_next(s);
        return {};
    }
    if (e.who != s.player) return {};
    if (e.failed) {
        ++s.failures;
        // Nothing plays: the bar offers Play, which tries the list again, until a skip
        // begins the next song.
        s.ended = true;
        // Without a sound server no song plays: that is said, and nothing is skipped.
        if (e.no_sound)
            return toast(s, "\u201c" + song_name(s) + "\u201d can't be played: " +
                                std::string(audio::error_message(audio::Error::No_Server)));
        // A file that went away since the scan (the gapless next one may fail before the
        // player says it moved on to it).
        if (!s.queued.empty() && s.queued == order_peek(s.order) && file_there(s.order.current) &&
            !file_there(s.queued))
            order_next(s.order);
        if (!file_there(s.order.current)) {
            s.failures = 0;
            skip_gone(s);
            return {};
        }
        Cmd told = toast(s, "\u201c" + song_name(s) + "\u201d can't be played");
        if (s.failures <= failures_skipped) {
            next(s);
        } else {
            s.paused = true;  // nothing plays now
        }
        return told;
    }
    Cmd told;
    switch (e.what) {
        case Watched::Time_Pos:
            s.position = e.f;
            s.furthest = std::max(s.furthest, e.f);
            fade_check(s);
            break;
        case Watched::Duration:
            if (e.f > 0) s.duration = e.f;
            break;
        case Watched::Pause: {
            const bool was = s.paused;
            s.paused = e.flag;
            if (e.flag && !was) {
                session_save(s);
                if (!s.window_open) return veska::delay<Msg>(idle_quit_ms, Msg{msg::Idle_Quit{}});
            }
            break;
        }
        case Watched::Path:
            if (e.text.empty() || e.text == s.heard_path) break;
            s.heard_path = e.text;
            if (e.text != s.order.current && e.text == s.queued) {
                told = end_heard(s);
                order_next(s.order);
                const std::string following = gapless_next(s);
                player_set_next(s.player, following);
                s.queued = following;
                s.position = 0;
                s.duration = library_length(s, s.order.current);
            } else {
                s.position = e.text == s.order.current ? s.start_at : 0;
            }
            s.furthest = s.position;
            s.ended = false;
            s.start_at = 0;
            session_save(s);
            break;
        case Watched::Eof_Reached:
            if (e.flag && !s.fading) told = end_heard(s);
            s.ended = e.flag && order_peek(s.order).empty();
            if (e.flag && !s.ended && !s.fading) next(s);
            break;
        default:
            break;
    }
    return told;
}

}  // namespace veska_music
