// Windows published to taskbars over the wlr foreign-toplevel management protocol and the
// ext foreign-toplevel list, and the requests of taskbars the compositor honours.
#pragma once

#include <cstdint>

struct wlr_box;
struct wl_resource;
struct wlr_foreign_toplevel_manager_v1;
struct wlr_ext_foreign_toplevel_list_v1;

namespace comp {

struct tanvo_server;

// Takes the two managers the server created.
void taskbar_init(tanvo_server* s, wlr_foreign_toplevel_manager_v1* mgr, wlr_ext_foreign_toplevel_list_v1* list);
// Creates, updates and drops handles to match the window list.
void taskbar_sync_all(tanvo_server* s);
// Ends every handle: the compositor shuts down, and the windows' last changes are no longer
// synced.
void taskbar_finish();
// Handles made, ended or told something since the start, for tests that work stays in
// proportion to what changed.
std::uint64_t taskbar_updates();
// The window behind a wlr foreign-toplevel handle resource, 0 when it names none.
std::uint32_t taskbar_window_of_handle(struct wl_resource* handle);
// The rectangle a taskbar reported for the window, in layout coordinates; false when none
// was set or the taskbar's layer surface is not shown.
bool taskbar_icon_box(tanvo_server* s, std::uint32_t window_id, wlr_box* box);

}  // namespace comp
