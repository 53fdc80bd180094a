// libmpv's nine entry points, resolved by name from a library loaded at run time: the one
// table the media programs call libmpv through, and one it may lack, through which the
// players read files through the tag probe's view.
#pragma once

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <string>
#include <string_view>

namespace mpvtable {

#define MPVTABLE_FUNCTIONS(X)                                                                               \
    X(mpv_create)                                                                                           \
    X(mpv_initialize)                                                                                       \
    X(mpv_set_option_string)                                                                                \
    X(mpv_set_property_string) X(mpv_get_property) X(mpv_command) X(mpv_observe_property) X(mpv_wait_event) \
        X(mpv_wakeup)

struct Api {
#define MPVTABLE_FIELD(n) decltype(&::n) n = nullptr;
    MPVTABLE_FUNCTIONS(MPVTABLE_FIELD)
#undef MPVTABLE_FIELD
    // Null when the library has none: its users do without (the player reads files itself).
    decltype(&::mpv_stream_cb_add_ro) mpv_stream_cb_add_ro = nullptr;
};

// Opens the library of that name (RTLD_NOW) and fills `api` with its nine entry points, in
// the table's order, and the stream callbacks' when it has them: the library's handle, or
// null (the library closed again, `api` left as it was) when it does not open or lacks one
// of the nine.
void* open(const char* name, Api& api);

// Names the process's sound streams for the sound server: the program's entry name, its
// icon name and the media role ("Music", "Movie"), through PIPEWIRE_PROPS, which every
// PipeWire stream the process makes takes on over what libmpv gives (its client name for
// all three). Called before the player is made; a PIPEWIRE_PROPS the user set is left
// alone.
void stream_identity(std::string_view name, std::string_view icon, std::string_view role);

// ---- files read through the tag probe's view ----
// A player is given a file by its full path under this scheme to read it through the tag
// probe's view (`apps/avprobe/probe/cut.hpp`), its tags of too many entries or bytes cut
// down: libmpv parsed 100,000 entries for minutes, silent, and what was asked for meanwhile
// waited behind it. Only a regular file opens so.
inline constexpr std::string_view cut_scheme = "tanvo-cut://";
// Gives the player the scheme: false when the library has no stream callbacks (the player then
// reads files itself).
bool cut_view_add(const Api& api, mpv_handle* player);
// What a player with the scheme is told to load for `path`: a full path through the view,
// anything else (an address) as it is.
std::string cut_uri(std::string_view path);
// A path as the player reports it, less the scheme.
std::string_view reported_path(std::string_view text);

}  // namespace mpvtable
