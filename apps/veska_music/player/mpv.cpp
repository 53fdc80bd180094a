/*
 * Drives two libmpv players through a table of function pointers filled at run time. mpv_load has
 * to fill the table before players_make can create handles from it, and both results live in the
 * one Mpv that mpv() returns. From then on the player_ functions look their handle up there by
 * number, and settings and commands go out as text through player_set and player_cmd. News comes
 * back the other way: player_event takes one libmpv event at a time and turns it into a
 * Player_Report.
 */
#include "apps/veska_music/player/mpv.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <vector>

namespace veska_music {

namespace {

bool resolve(const char* name, void*& lib, Mpv_Api& api) {
    lib = mpvtable::open(name, api);
    return lib != nullptr;
}

// Set on each handle before mpv_initialize. With "pause" at yes a new player stays silent until
// player_play says otherwise; with "keep-open" the last file stays loaded at its end, so that end
// shows in the eof-reached property.
constexpr std::pair<const char*, const char*> options[] = {
    {"vid", "no"},
    {"audio-display", "no"},
    {"gapless-audio", "weak"},
    {"prefetch-playlist", "yes"},
    {"keep-open", "yes"},
    {"ytdl", "no"},
    {"input-default-bindings", "no"},
    {"audio-client-name", "Music"},
    {"title", "Music"},
    {"replaygain-clip", "no"},
    {"pause", "yes"},
};

struct Watch {
    Watched tag;
    const char* name;
    mpv_format format;
};
// The tag goes out as the reply number and comes back in reply_userdata, which is how player_event
// tells the properties apart. The format must be a string, flag or double, as player_event drops a
// value of another kind.
constexpr Watch watches[] = {
    {Watched::Time_Pos, "time-pos", MPV_FORMAT_DOUBLE},
    {Watched::Duration, "duration", MPV_FORMAT_DOUBLE},
    {Watched::Pause, "pause", MPV_FORMAT_FLAG},
    {Watched::Path, "path", MPV_FORMAT_STRING},
    {Watched::Eof_Reached, "eof-reached", MPV_FORMAT_FLAG},
    {Watched::Volume, "volume", MPV_FORMAT_DOUBLE},
};

}  // namespace

Mpv_Library& mpv_library() {
    static Mpv_Library l;
    return l;
}

bool mpv_library_usable(const char* name) {
    void* lib = nullptr;
    Mpv_Api api;
    if (!resolve(name, lib, api)) return false;
    dlclose(lib);
    return true;
}

Mpv& mpv() {
    static Mpv m;
    return m;
}

// The library stays open after a success, since the pointers in m.api lead into it.
bool mpv_load(Mpv& m) {
    for (const char* name : mpv_library().names)
        if (name && resolve(name, m.lib, m.api)) return true;
    return false;
}

bool players_make(Mpv& m, std::string_view ao) {
    const std::string ao_text(ao);
    std::setlocale(LC_NUMERIC, "C");  // libmpv refuses any other number format
    mpvtable::stream_identity("Music", "tanvo-music", "Music");
    for (mpv_handle*& h : m.player) {
        // A slot already filled is skipped, so a call after a failure goes on with what is still
        // to be made.
        if (h) continue;
        mpv_handle* p = m.api.mpv_create();
        if (!p) return false;
        for (const auto& [name, value] : options) m.api.mpv_set_option_string(p, name, value);
        if (!ao_text.empty()) m.api.mpv_set_option_string(p, "ao", ao_text.c_str());
        if (m.api.mpv_initialize(p) < 0) return false;
        // The slot's number is its distance from the start of the array, 0 or 1, so cut_view lines
        // up with player.
        m.cut_view[std::size_t(&h - m.player.data())] = mpvtable::cut_view_add(m.api, p);
        for (const Watch& w : watches)
            m.api.mpv_observe_property(p, static_cast<std::uint64_t>(w.tag), w.name, w.format);
        // Stored last: a filled slot means a player that is initialised and watched.
        h = p;
    }
    return true;
}

// An infinite value or a NaN is written as zero. 2.5 with 3 digits gives "2.500"; a number too
// long for the buffer, such as 1e80, gives "0".
std::string fixed(double v, int digits) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    return r.ec == std::errc{} ? std::string(buf, r.ptr) : std::string("0");
}

namespace {

// The number is checked before the cast, so -1 or 2 gives null and not an index outside the array.
mpv_handle* handle(std::int64_t player) {
    const Mpv& m = mpv();
    return player == 0 || player == 1 ? m.player[static_cast<std::size_t>(player)] : nullptr;
}

}  // namespace

void player_set(std::int64_t player, const char* name, std::string_view value) {
    mpv_handle* h = handle(player);
    if (!h || !mpv().api.mpv_set_property_string) return;
    // A string_view need not end in a NUL, which libmpv's C strings must.
    const std::string v(value);
    mpv().api.mpv_set_property_string(h, name, v.c_str());
}

void player_cmd(std::int64_t player, std::initializer_list<std::string_view> args) {
    mpv_handle* h = handle(player);
    if (!h || !mpv().api.mpv_command || args.size() == 0) return;
    // All copies are made before a pointer is taken, as growing the vector later could move the
    // strings. The null added below ends the list for libmpv.
    std::vector<std::string> copies(args.begin(), args.end());
    std::vector<const char*> argv;
    for (const std::string& a : copies) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const int r = mpv().api.mpv_command(h, argv.data());
    if (r < 0) std::fprintf(stderr, "tanvo-music: mpv %s failed (%d)\n", copies[0].c_str(), r);
}

void player_load(std::int64_t player, std::string_view path, std::string_view how) {
    // This check also guards the cut_view index below.
    if (!handle(player)) return;
    // A file by its full path is read through the cut view, which the player's own thread opens.
    const bool cut = mpv().cut_view[std::size_t(player)];
    player_cmd(player, {"loadfile", cut ? mpvtable::cut_uri(path) : std::string(path), how});
}

void player_play(std::int64_t player, std::string_view path, std::string_view next, bool paused, double start) {
    // Set before the load, so that the new file doesn't sound for a moment when it should open
    // paused.
    player_set(player, "pause", paused ? "yes" : "no");
    if (start > 0) player_set(player, "start", fixed(start, 3));
    player_load(player, path, "replace");
    if (!next.empty()) player_load(player, next, "append");
}

void player_set_next(std::int64_t player, std::string_view next) {
    // libmpv's playlist-clear spares the entry now playing, so the music goes on while the queue
    // behind it is replaced.
    player_cmd(player, {"playlist-clear"});
    if (!next.empty()) player_load(player, next, "append");
}

void player_volume(std::int64_t player, double volume) {
    player_set(player, "volume", fixed(std::clamp(volume, 0.0, 100.0), 1));
}

void player_levelling(bool on, bool album) {
    const char* mode = !on ? "no" : album ? "album" : "track";
    player_set(0, "replaygain", mode);
    player_set(1, "replaygain", mode);
}

// A player without a handle reads as Shutdown, the same answer as a real one. libmpv owns the
// event and reuses it at the next wait, so what is needed is copied into `out`.
Event_Read player_event(std::int64_t who, double wait_s, double& last_time, Player_Report& out) {
    mpv_handle* h = handle(who);
    if (!h || !mpv().api.mpv_wait_event) return Event_Read::Shutdown;
    const mpv_event* e = mpv().api.mpv_wait_event(h, wait_s);
    out = Player_Report{.who = who};
    switch (e ? e->event_id : MPV_EVENT_NONE) {
        case MPV_EVENT_SHUTDOWN:
            return Event_Read::Shutdown;
        case MPV_EVENT_START_FILE:
            out.opening = true;
            return Event_Read::Report;
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(e->data);
            out.closed = true;
            // A file that was stopped, replaced or played out is only closed; an error marks it
            // failed as well.
            if (!end || end->reason != MPV_END_FILE_REASON_ERROR) return Event_Read::Report;
            out.failed = true;
            out.no_sound = end->error == MPV_ERROR_AO_INIT_FAILED;
            return Event_Read::Report;
        }
        case MPV_EVENT_FILE_LOADED:
            out.loaded = true;
            return Event_Read::Report;
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* p = static_cast<const mpv_event_property*>(e->data);
            if (!p) return Event_Read::Nothing;
            const auto tag = static_cast<Watched>(e->reply_userdata);
            out.what = tag;
            // A property without a value is dropped, except the path: that goes out with empty
            // text, telling that no file is open.
            if (p->format == MPV_FORMAT_NONE || !p->data) {
                if (tag != Watched::Path) return Event_Read::Nothing;
                return Event_Read::Report;
            }
            switch (p->format) {
                case MPV_FORMAT_STRING:
                    out.text = *static_cast<char**>(p->data);
                    if (tag == Watched::Path) out.text = std::string(mpvtable::reported_path(out.text));
                    break;
                case MPV_FORMAT_FLAG:
                    out.flag = *static_cast<int*>(p->data) != 0;
                    break;
                case MPV_FORMAT_DOUBLE:
                    out.f = *static_cast<double*>(p->data);
                    break;
                default:
                    return Event_Read::Nothing;
            }
            // last_time moves only when a time is reported, so small steps add up: after 10.0,
            // 10.15 is dropped and 10.25 goes out. A jump backwards of more than 0.2 s passes too.
            if (tag == Watched::Time_Pos) {
                if (std::fabs(out.f - last_time) < 0.2) return Event_Read::Nothing;
                last_time = out.f;
            }
            return Event_Read::Report;
        }
        default:
            return Event_Read::Nothing;
    }
}

}  // namespace veska_music
