// libwayland-client, opened by name at run time. The table is process-wide and is
// written once, by the first successful load, before any other thread uses it.
#pragma once

#include <wayland-client-core.h>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wayland::wl {

#define TANVO_WL_FUNCTIONS(X)                                                                                          \
    X(wl_display_connect)                                                                                              \
    X(wl_display_disconnect)                                                                                           \
    X(wl_display_roundtrip)                                                                                            \
    X(wl_display_dispatch) X(wl_display_dispatch_pending) X(wl_display_flush) X(wl_display_get_fd)                     \
        X(wl_display_get_error) X(wl_display_get_protocol_error) X(wl_display_prepare_read) X(wl_display_read_events)  \
            X(wl_display_cancel_read) X(wl_proxy_marshal_array_flags) X(wl_proxy_add_listener) X(wl_proxy_get_version) \
                X(wl_proxy_destroy) X(wl_proxy_set_user_data) X(wl_proxy_get_user_data) X(wl_proxy_get_id)             \
                    X(wl_proxy_get_class)

struct Lib {
    void* handle = nullptr;
    bool loaded = false;
#define TANVO_X(f) decltype(&::f) f = nullptr;
    TANVO_WL_FUNCTIONS(TANVO_X)
#undef TANVO_X
};

inline Lib& lib() {
    static Lib l;
    return l;
}

// Opens the library (once per process; a failed attempt is forgotten) and resolves
// every function. On failure returns the missing names: the file name when it did not
// open, else each function that is absent.
std::vector<std::string> load(const char* file);

// Looks a name up in the opened library; a missing one is appended to `missing`.
template <class F>
F sym(void* handle, const char* name, std::vector<std::string>& missing);

}  // namespace platform::wayland::wl
