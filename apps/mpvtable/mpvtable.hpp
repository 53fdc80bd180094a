// libmpv's nine entry points, resolved by name from a library loaded at run time: the one
// table the media programs call libmpv through.
#pragma once

#include <mpv/client.h>

namespace mpvtable {

#define MPVTABLE_FUNCTIONS(X)                                                                                      \
    X(mpv_create)                                                                                                  \
    X(mpv_initialize)                                                                                              \
    X(mpv_set_option_string) X(mpv_set_property_string) X(mpv_get_property) X(mpv_command) X(mpv_observe_property) \
        X(mpv_wait_event) X(mpv_wakeup)

struct Api {
#define MPVTABLE_FIELD(n) decltype(&::n) n = nullptr;
    MPVTABLE_FUNCTIONS(MPVTABLE_FIELD)
#undef MPVTABLE_FIELD
};

// Opens the library of that name (RTLD_NOW) and fills `api` with its nine entry points, in
// the table's order: the library's handle, or null (the library closed again, `api` left
// as it was) when it does not open or lacks one of them.
void* open(const char* name, Api& api);

}  // namespace mpvtable
