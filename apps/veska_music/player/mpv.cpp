#include "apps/veska_music/player/mpv.hpp"

#include <dlfcn.h>

namespace veska_music {

namespace {

bool resolve(const char* name, void*& lib, Mpv_Api& api) {
    lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    bool all = true;
#define VESKA_MUSIC_MPV_RESOLVE(n)                                     \
    if (all) api.n = reinterpret_cast<decltype(&::n)>(dlsym(lib, #n)); \
    all = all && api.n;
    VESKA_MUSIC_MPV_FUNCTIONS(VESKA_MUSIC_MPV_RESOLVE)
#undef VESKA_MUSIC_MPV_RESOLVE
    if (all) return true;
    dlclose(lib);
    lib = nullptr;
    api = {};
    return false;
}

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

bool mpv_load(Mpv& m) {
    for (const char* name : mpv_library().names)
        if (name && resolve(name, m.lib, m.api)) return true;
    return false;
}

bool players_make(Mpv& m, std::string_view ao) {
    const std::string ao_text(ao);
    for (mpv_handle*& h : m.player) {
        if (h) continue;
        mpv_handle* p = m.api.mpv_create();
        if (!p) return false;
        for (const auto& [name, value] : options) m.api.mpv_set_option_string(p, name, value);
        if (!ao_text.empty()) m.api.mpv_set_option_string(p, "ao", ao_text.c_str());
        if (m.api.mpv_initialize(p) < 0) return false;
        for (const Watch& w : watches)
            m.api.mpv_observe_property(p, static_cast<std::uint64_t>(w.tag), w.name, w.format);
        h = p;
    }
    return true;
}

}  // namespace veska_music
