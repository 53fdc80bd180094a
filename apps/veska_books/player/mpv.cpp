/*
 * Keeps the process's one libmpv player and turns its events into reports. mpv_start has to
 * succeed first: it fills the function table, creates and sets up the player, and stores the
 * handle in the shared Mpv last. Until then writes and commands do nothing, reads give nullopt and
 * player_event answers Shutdown. Writes and commands go out as text, reads come back typed, and
 * changes of the watched properties come in through player_event, one event a call.
 */
#include "apps/veska_books/player/mpv.hpp"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <vector>

namespace veska_books {

namespace {

bool resolve(const char* name, Mpv_Api& api) {
    return mpvtable::open(name, api) != nullptr;  // the library stays open while it serves
}

// With keep-open the last file stays loaded at its end and eof-reached turns true, which the Eof
// watch reports. With pause set, a loaded book waits until it is told to play.
constexpr std::pair<const char*, const char*> options[] = {
    {"vid", "no"},
    {"audio-display", "no"},
    {"audio-pitch-correction", "yes"},
    {"gapless-audio", "yes"},
    {"prefetch-playlist", "yes"},
    {"keep-open", "yes"},
    {"ytdl", "no"},
    {"input-default-bindings", "no"},
    {"audio-client-name", "Books"},
    {"title", "Books"},
    {"pause", "yes"},
};

struct Watch {
    Watched tag;
    const char* name;
    mpv_format format;
};
// The format picks the Player_Report field that player_event fills: DOUBLE goes to f, FLAG to
// flag, INT64 to i. A watch of another format would be dropped there.
constexpr Watch watches[] = {
    {Watched::Time, "time-pos", MPV_FORMAT_DOUBLE}, {Watched::Pause, "pause", MPV_FORMAT_FLAG},
    {Watched::Part, "playlist-pos", MPV_FORMAT_INT64}, {Watched::Eof, "eof-reached", MPV_FORMAT_FLAG},
    {Watched::Speed, "speed", MPV_FORMAT_DOUBLE},
};

}  // namespace

Mpv& mpv() {
    static Mpv m;
    return m;
}

bool mpv_start(std::string_view ao) {
    Mpv& m = mpv();
    // Once a player exists, a later call succeeds and its `ao` is ignored.
    if (m.handle) return true;
    if (m.tried) return false;
    // Set before the first attempt, so a failure is final: later calls return false without trying
    // again.
    m.tried = true;
    // A table that is already filled is used as it stands, and no library is opened.
    if (!m.api.mpv_create && !resolve("libmpv.so.2", m.api) && !resolve("libmpv.so.1", m.api)) return false;
    std::setlocale(LC_NUMERIC, "C");  // libmpv refuses any other number format
    mpvtable::stream_identity("Books", "tanvo-books", "Music");
    mpv_handle* h = m.api.mpv_create();
    if (!h) return false;
    for (const auto& [name, value] : options) m.api.mpv_set_option_string(h, name, value);
    const std::string ao_text(ao);
    if (!ao_text.empty()) m.api.mpv_set_option_string(h, "ao", ao_text.c_str());
    if (m.api.mpv_initialize(h) < 0) return false;
    m.cut_view = mpvtable::cut_view_add(m.api, h);
    // The tag comes back as the event's reply_userdata, from which player_event tells the
    // properties apart.
    for (const Watch& w : watches) m.api.mpv_observe_property(h, static_cast<std::uint64_t>(w.tag), w.name, w.format);
    m.handle = h;
    return true;
}

void set(const char* name, std::string_view value) {
    Mpv& m = mpv();
    if (!m.handle) return;
    const std::string v(value);
    m.api.mpv_set_property_string(m.handle, name, v.c_str());
}

void cmd(std::initializer_list<std::string_view> words) {
    Mpv& m = mpv();
    if (!m.handle || words.size() == 0) return;
    // A string_view need not end in a null, so the words are copied; argv points into these
    // copies, which must not change until the command returns.
    std::vector<std::string> copies(words.begin(), words.end());
    std::vector<const char*> argv;
    for (const std::string& w : copies) argv.push_back(w.c_str());
    // mpv_command takes no count and reads words up to this null.
    argv.push_back(nullptr);
    const int r = m.api.mpv_command(m.handle, argv.data());
    if (r < 0) std::fprintf(stderr, "tanvo-books: mpv %s failed (%d)\n", copies[0].c_str(), r);
}

void load(std::string_view path, std::string_view how) {
    cmd({"loadfile", mpv().cut_view ? mpvtable::cut_uri(path) : std::string(path), how});
}

std::optional<std::int64_t> get_int(const char* name) {
    Mpv& m = mpv();
    if (!m.handle) return std::nullopt;
    std::int64_t v = 0;
    if (m.api.mpv_get_property(m.handle, name, MPV_FORMAT_INT64, &v) < 0) return std::nullopt;
    return v;
}

std::optional<double> get_number(const char* name) {
    Mpv& m = mpv();
    if (!m.handle) return std::nullopt;
    double v = 0;
    if (m.api.mpv_get_property(m.handle, name, MPV_FORMAT_DOUBLE, &v) < 0 || !std::isfinite(v)) return std::nullopt;
    return v;
}

Event_Read player_event(double wait_s, double& last_time, Player_Report& out) {
    Mpv& m = mpv();
    if (!m.handle) return Event_Read::Shutdown;
    const mpv_event* e = m.api.mpv_wait_event(m.handle, wait_s);
    // Clears what an earlier report left, so only this event's fields are set.
    out = {};
    switch (e ? e->event_id : MPV_EVENT_NONE) {
        case MPV_EVENT_SHUTDOWN:
            return Event_Read::Shutdown;
        case MPV_EVENT_FILE_LOADED:
            out.loaded = true;
            return Event_Read::Report;
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* p = static_cast<const mpv_event_property*>(e->data);
            // A property with no value at the moment, such as time-pos with no file loaded,
            // carries no data.
            if (!p || !p->data) return Event_Read::Nothing;
            out.what = static_cast<Watched>(e->reply_userdata);
            switch (p->format) {
                case MPV_FORMAT_FLAG:
                    out.flag = *static_cast<int*>(p->data) != 0;
                    break;
                case MPV_FORMAT_INT64:
                    out.i = *static_cast<std::int64_t*>(p->data);
                    break;
                case MPV_FORMAT_DOUBLE:
                    out.f = *static_cast<double*>(p->data);
                    break;
                default:
                    return Event_Read::Nothing;
            }
            if (out.what == Watched::Time) {
                // Measured from the last time reported, not the last seen, so small steps add up:
                // after 10.0, 10.1 is dropped and 10.25 reported. A jump back of 0.2 s or more
                // passes too.
                if (std::fabs(out.f - last_time) < 0.2) return Event_Read::Nothing;
                last_time = out.f;
            }
            return Event_Read::Report;
        }
        default:
            return Event_Read::Nothing;
    }
}

}  // namespace veska_books
