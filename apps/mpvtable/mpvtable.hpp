// libmpv's nine entry points, resolved by name from a library loaded at run time: the one
// table the media programs call libmpv through, and one it may lack.
#pragma once

#include <mpv/client.h>
#include <mpv/stream_cb.h>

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

}  // namespace mpvtable
