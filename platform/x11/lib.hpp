// libxcb and its RandR and Present libraries, opened by name at run time. The tables are process-wide,
// written once by the first successful load and only read afterwards; they are never
// closed, so every backend of the process shares them.
#pragma once

#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <span>
#include <string>
#include <vector>

namespace platform::x11 {

#define TANVO_XCB_FUNCTIONS(X)                                                                                         \
    X(xcb_connect)                                                                                                     \
    X(xcb_disconnect)                                                                                                  \
    X(xcb_connection_has_error) X(xcb_get_setup) X(xcb_setup_roots_iterator) X(xcb_screen_next) X(xcb_generate_id)     \
        X(xcb_get_file_descriptor) X(xcb_flush) X(xcb_create_window) X(xcb_destroy_window) X(xcb_map_window)           \
            X(xcb_unmap_window) X(xcb_configure_window) X(xcb_change_window_attributes) X(xcb_create_pixmap)           \
                X(xcb_open_font) X(xcb_close_font) X(xcb_create_glyph_cursor) X(xcb_create_gc) X(xcb_free_gc)          \
                    X(xcb_put_image) X(xcb_free_pixmap) X(xcb_free_cursor) X(xcb_create_cursor) X(xcb_change_property) \
                        X(xcb_intern_atom) X(xcb_intern_atom_reply) X(xcb_get_maximum_request_length)                  \
                            X(xcb_set_selection_owner) X(xcb_get_selection_owner) X(xcb_get_selection_owner_reply)     \
                                X(xcb_convert_selection) X(xcb_delete_property) X(xcb_query_extension)                 \
                                    X(xcb_query_extension_reply) X(xcb_get_atom_name) X(xcb_get_atom_name_reply)       \
                                        X(xcb_get_atom_name_name) X(xcb_get_atom_name_name_length) X(xcb_get_property) \
                                            X(xcb_get_property_reply) X(xcb_get_property_value)                        \
                                                X(xcb_get_property_value_length) X(xcb_translate_coordinates)          \
                                                    X(xcb_translate_coordinates_reply) X(xcb_warp_pointer)             \
                                                        X(xcb_query_pointer) X(xcb_query_pointer_reply)                \
                                                            X(xcb_grab_pointer) X(xcb_grab_pointer_reply)              \
                                                                X(xcb_ungrab_pointer) X(xcb_send_event)                \
                                                                    X(xcb_poll_for_event) X(xcb_wait_for_event)

#define TANVO_XCB_RANDR_FUNCTIONS(X)                                                                          \
    X(xcb_randr_query_version)                                                                                \
    X(xcb_randr_query_version_reply)                                                                          \
    X(xcb_randr_get_screen_resources_current) X(xcb_randr_get_screen_resources_current_reply)                 \
        X(xcb_randr_get_screen_resources_current_outputs) X(xcb_randr_get_screen_resources_current_modes)     \
            X(xcb_randr_get_output_info) X(xcb_randr_get_output_info_reply) X(xcb_randr_get_output_info_name) \
                X(xcb_randr_get_output_info_name_length) X(xcb_randr_get_crtc_info) X(xcb_randr_get_crtc_info_reply)

struct Api {
    void* lib = nullptr;
    bool loaded = false;
#define TANVO_X(f) decltype(&::f) f = nullptr;
    TANVO_XCB_FUNCTIONS(TANVO_X)
#undef TANVO_X
};

struct Randr {
    void* randr_lib = nullptr;
    bool randr_ok = false;
#define TANVO_X(f) decltype(&::f) f = nullptr;
    TANVO_XCB_RANDR_FUNCTIONS(TANVO_X)
#undef TANVO_X
};

#define TANVO_XCB_PRESENT_FUNCTIONS(X) \
    X(xcb_present_query_version)       \
    X(xcb_present_query_version_reply) X(xcb_present_select_input) X(xcb_present_notify_msc)

struct Present {
    void* present_lib = nullptr;
#define TANVO_X(f) decltype(&::f) f = nullptr;
    TANVO_XCB_PRESENT_FUNCTIONS(TANVO_X)
#undef TANVO_X
};

// One function of a library table: its name and the slot it is resolved into.
struct Symbol {
    const char* name;
    void** slot;
};
#define TANVO_X11_SYMBOL(table, f) ::platform::x11::Symbol{#f, reinterpret_cast<void**>(&(table).f)},

// Opens a library and resolves every symbol into its slot. Null when the file did not
// open (`missing` stays empty) or when functions are absent (named in `missing`, the
// library closed again).
void* open_library(const char* file, std::span<const Symbol> symbols, std::string& missing);

Api& api();
Randr& randr();
Present& present();

// Opens libxcb (once per process; a failed attempt is forgotten, so a later call tries
// again) and resolves every function. Returns the missing names: the file name when it
// did not open, else each absent function. `file` is for tests.
std::vector<std::string> load(const char* file = "libxcb.so.1");
// Opens libxcb-randr once; silently nothing when it or one of its functions is missing.
void load_randr(const char* file = "libxcb-randr.so.0");
// Opens libxcb-present once. False when it did not open (`missing` stays empty) or lacks
// functions (named in `missing`).
bool load_present(std::vector<std::string>& missing, const char* file = "libxcb-present.so.0");

}  // namespace platform::x11
