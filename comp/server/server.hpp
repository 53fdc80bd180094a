// The compositor's records: the one server, its outputs, workspaces, windows, layer
// surfaces, keyboards and the session lock. Plain C-style records with wl_listener
// members; handlers reach the server through their listener.
#pragma once

#include "comp/protocols/decor_geom.hpp"
#include "comp/wm/layout.hpp"
#include "comp/effects/look.hpp"
#include "comp/output/repaint_plan.hpp"
#include "comp/output/wallpaper.hpp"
#include "comp/server/wlr.hpp"

#include <sys/types.h>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace comp {

struct tanvo_server;

struct tanvo_workspace {
    wl_list link;
    tanvo_server* server;
    int num;  // 1..9
    char name[64];
    int layout;     // tanvo_layout
    int tile_mode;  // tanvo_tile_mode
    double master_ratio;
    char pref_output[64];  // the output it last showed on or was assigned to
    wlr_scene_tree* tree;  // enabled exactly while the workspace is shown
    struct tanvo_output* output;  // the output showing it, none when hidden
    wl_list toplevels;  // tanvo_toplevel.ws_link, in the order they joined
    wlr_box fitted;     // the usable area its floating windows were last fitted into
};

struct tanvo_output {
    wl_list link;
    tanvo_server* server;
    struct wlr_output* wlr_output;
    wlr_scene_output* scene_output;
    bool lock_frame_pending;
    wlr_box laid_out;
    bool laid_out_ok;
    wlr_box usable;
    tanvo_workspace* current_ws;
    pid_t panel_pid, dock_pid, desktop_pid;
    // The dock or desktop icons were ended to start again (the `restart` command): their end
    // counts as no failure, and they start again at once.
    bool dock_restart, desktop_restart;
    std::int64_t dock_spawn_ms;
    int dock_quick_fails;
    std::uint64_t dock_gave_up_sig;
    bool user_disabled;
    bool mirroring;
    struct tanvo_mirror* mir;  // what it shows instead of a workspace (comp/output/mirror.cpp)
    wl_listener frame, request_state, commit, destroy;
    // Repaint on a deadline (repaint.cpp).
    wl_event_source* frame_timer;
    wl_listener present;
    std::int64_t last_present_ns, refresh_nsec;
    wlr_scene_timer rt;
    bool rt_pending;
    Render_Times rt_times;
    Wallpaper_State wp;
    wlr_scene_node* opt_blur;     // this output's blurred-wallpaper cache (scenefx)
    std::uint64_t opt_bg_hash;    // the background it was last blurred from
    std::uint32_t opt_bg_blurs;   // how often it was marked to blur again
};

enum tanvo_cursor_mode { TANVO_CURSOR_PASSTHROUGH, TANVO_CURSOR_MOVE, TANVO_CURSOR_RESIZE };
enum tanvo_kind { ZVO_XDG = 0, ZVO_XWL = 1 };

struct tanvo_toplevel {
    wl_list link;      // server.toplevels (mapped, most recently raised first)
    wl_list all_link;  // server.xdg_all
    wl_list ws_link;   // workspace.toplevels
    tanvo_server* server;
    std::uint32_t id;
    tanvo_kind kind;
    wlr_xdg_toplevel* xdg_toplevel;
    wlr_scene_tree* scene_tree;  // the window's tree; its node data points back here
    wlr_scene_node* surface_node;  // the client surfaces inside scene_tree: a tree, or an X window's one
    tanvo_workspace* workspace;
    bool mapped, maximized, fullscreen, floating, minimized, urgent, ssd, skip_taskbar, rule_follow;
    bool configured;
    bool fs_demoted;    // a fullscreen window moved down below a focused window on its output
    bool overlay_lift;  // lives in the overlay layer
    bool system_prompt;  // the keyring's prompter's or the polkit agent's (comp/wm/system_prompt.hpp)
    bool leaving;        // its client is going away: the focus passes it by
    // Shown, its tree left disabled until it joins the scene with the others shown in this
    // loop turn (tl_set_shown); queued: on that turn's list.
    bool show_pending, show_queued;
    bool unresponsive;  // missed a ping
    bool snapped;       // placed by an edge snap or a tiling drop zone
    bool shaded;        // rolled up to its title bar
    bool tiled_state;   // the tiled states for all four edges were sent
    int place;
    double tile_weight, tile_hweight;  // 0 or less counts as 1.0
    int stack_id;                      // 0 = not stacked
    wlr_scene_buffer* tabbar;          // the tab strip above a stacked window
    wlr_scene_rect* titlebar;          // the title bar at (0, −H)
    wlr_scene_buffer* title;           // the bar's picture: the title and the buttons
    int title_w;                       // the bar width it was drawn for, −1 when stale
    std::int64_t buttons_drawn;        // the buttons' places and maximize glyph it shows, −1 when stale
    wlr_scene_buffer* ring;            // the focus border, created on first use
    int ring_w, ring_h;                // the size its picture was drawn for
    bool ring_moving;                  // its last picture was one frame of a turn or pulse
    std::int64_t pulse_t0;             // start of the focus pulse
    std::int64_t anim_open_t0;         // start of the open effect, 0 when none
    bool no_shadow, no_round;          // from the window's rule
    bool remember;                     // its place is remembered (a rule says so)
    bool restoring;                    // hidden while its snapshot flies back from the bar
    bool zooming;                      // hidden while its snapshot plays the open effect
    bool morphing, morph_shown;        // a resize morph runs; the real window shows again
    bool wobbling;                     // hidden while a bent snapshot wobbles in its place
    wlr_scene_buffer* dim;             // the dimming over an inactive window, made on first use
    wlr_scene_node* shadow;            // the drop shadow (scenefx only)
    Look look;                         // the treatment last applied
    std::int64_t hidden_since;
    wlr_box float_geo;  // the last floating box
    wlr_box saved_geo;  // box before maximize or full screen
    wlr_box snap_geo;   // box before a snap
    int want_w, want_h, last_w, last_h;
    std::uint32_t commits;
    std::int64_t last_commit_ms;
    bool await_fit;
    int fit_w, fit_h;
    wl_event_source* fit_timer;
    bool fit_focus;                  // takes focus when revealed, unless focus moved meanwhile
    std::uint32_t fit_focus_was;     // the window focused when the wait began (0 for none)
    char* tag;
    wl_listener map, unmap, commit, destroy, request_move, request_resize, request_maximize, request_fullscreen,
        request_minimize, request_window_menu, set_title, set_app_id, ping_timeout;
    // X11 windows: the Xwayland surface (its data points back here while mapped); the
    // window's scene tree exists only while it is mapped.
    wlr_xwayland_surface* xwl;
    wl_listener associate, dissociate, xwl_configure, xwl_activate, xwl_geometry, xwl_or, xwl_hints,
        xwl_size_hints;
};

struct tanvo_popup {
    wlr_xdg_popup* xdg_popup;
    tanvo_server* server;
    wl_listener commit, reposition, destroy, map, unmap;
    bool kb_held;            // this popup took the keyboard
    wl_list kb_link;         // in the list of popups holding the keyboard
    wlr_surface* kb_return;  // the surface that had the keyboard before
    wl_listener kb_return_destroy;
};

struct tanvo_layer_surface {
    wl_list link;
    tanvo_server* server;
    wlr_layer_surface_v1* layer_surface;
    wlr_scene_layer_surface_v1* scene;
    wlr_scene_tree* popups;
    wl_listener map, unmap, commit, new_popup, destroy;
    int seen_w, seen_h;
    std::uint32_t commits;
    std::int64_t commit_ms[8];  // CLOCK_MONOTONIC of the last eight commits, by commits % 8
    std::uint64_t mapped_seq;   // the order it last mapped in among all layer surfaces
};

struct tanvo_keyboard {
    wl_list link;
    tanvo_server* server;
    struct wlr_keyboard* wlr_keyboard;
    bool is_virtual;
    wl_listener modifiers, key, destroy;
};

struct tanvo_input_dev {
    wl_list link;
    tanvo_server* server;
    wlr_input_device* device;
    wl_listener destroy;
};

struct tanvo_lock_surface {
    wl_list link;
    tanvo_server* server;
    wlr_session_lock_surface_v1* surface;
    wlr_scene_tree* tree;
    wl_listener destroy, map;
};

struct tanvo_session_lock {
    tanvo_server* server;
    wlr_session_lock_v1* lock;
    wl_list surfaces;
    wl_listener new_surface, unlock, destroy;
    bool abandoned, locked_sent;
    wl_event_source* locked_timer;
};

struct tanvo_shortcuts_inhibitor {
    wlr_keyboard_shortcuts_inhibitor_v1* inhibitor;
    tanvo_server* server;
    wl_listener destroy;
};

struct tanvo_server {
    wl_display* display;
    wl_event_loop* loop;
    wlr_backend* backend;
    wlr_backend* headless;
    wlr_session* session;
    wlr_renderer* renderer;
    wlr_allocator* allocator;
    wlr_compositor* compositor;
    wlr_scene* scene;
    // New Wayland windows' trees until they map, in a scene of their own: what is made in them
    // meanwhile has the scene walk them alone.
    wlr_scene* staging;
    wlr_scene_output_layout* scene_layout;
    wlr_scene_tree* layers[4];
    wlr_scene_tree* toplevel_tree;
    wlr_scene_tree* fullscreen_tree;
    wlr_scene_tree* fx_tree;
    wlr_scene_tree* layer_popups;
    wlr_scene_tree* unmanaged;
    wlr_scene_tree* lock_tree;
    wlr_scene_tree* drag_icon_tree;
    wlr_scene_rect* drag_hint;
    wlr_scene_rect* snap_preview;
    wlr_scene_rect* cover;
    std::int64_t cover_born_ms;
    bool something_to_show;
    wl_event_source* cover_timer;
    std::int64_t cover_fade_start;

    wlr_xdg_shell* xdg_shell;
    wl_listener new_xdg_toplevel, new_xdg_popup;
    wlr_xdg_activation_v1* xdg_activation;
    wl_listener xdg_activation_activate, xdg_activation_new_token;
    wlr_xdg_decoration_manager_v1* decoration_mgr;
    wl_listener new_decoration;
    wl_list toplevels;
    wl_list xdg_all;  // every Wayland window, and X11 windows while they are mapped
    std::uint32_t next_toplevel_id;
    int next_stack_id;  // starts at 1
    std::uint32_t active_toplevel;  // id of the focused window, 0 for none
    int fullscreen_windows;         // windows whose fullscreen is set (tl_fullscreen_flag), or more

    wlr_layer_shell_v1* layer_shell;
    wl_listener new_layer_surface;
    wl_list layer_surfaces;

    wlr_cursor* cursor;
    wlr_xcursor_manager* xcursor_mgr;
    wl_listener cursor_motion, cursor_motion_absolute, cursor_button, cursor_axis, cursor_frame;
    wl_listener touch_down, touch_up, touch_motion, touch_frame;
    bool touch_emulating;      // one touch point is acting as the left button
    std::int32_t touch_emulated_id;
    wlr_pointer_gestures_v1* pointer_gestures;
    wl_listener swipe_begin, swipe_update, swipe_end, pinch_begin, pinch_update, pinch_end, hold_begin, hold_end;
    bool gesture_wm;  // the current swipe belongs to the compositor
    double gesture_dx, gesture_dy;
    double gesture_v;                // px/ms across at the last update
    std::uint32_t gesture_last_ms;
    tanvo_cursor_mode cursor_mode;
    std::uint32_t grabbed_toplevel;
    double grab_x, grab_y;
    double grab_start_x, grab_start_y;
    wlr_box grab_geobox;
    std::uint32_t resize_edges;
    tanvo_workspace* divider_ws;  // a master divider drag on this workspace
    wlr_fbox snap_from, snap_to, snap_now;
    std::int64_t snap_t0;
    bool mt_visible;
    int mt_zone, mt_ws;  // hovered HUD zone and workspace button, −1 for none
    tanvo_output* mt_output;
    wlr_scene_buffer* mt_hud;
    wlr_box mt_zone_box[15], mt_ws_box[9];

    wlr_seat* seat;
    wl_listener request_set_cursor, request_set_selection, request_set_primary_selection;
    wl_listener request_start_drag, start_drag, drag_destroy;  // client drags
    wl_event_source* drag_end_idle;
    wl_event_source* drag_cursor_timer;  // refreshes the pointer's drop picture while a drag runs
    // The surface a held button was pressed on, and its origin in the layout then: the
    // pointer stays with it until every button is up.
    wlr_surface* held_surface;
    double held_origin[2];
    // Key presses the seat has sent to clients, and the client the last one went to: a
    // window's menu opens for a key once for each press (xdg.cpp).
    std::uint64_t key_presses_sent;
    wl_client* key_press_client;
    wlr_cursor_shape_manager_v1* cursor_shape_mgr;
    wl_listener request_set_cursor_shape;
    wl_list keyboards;
    wl_list input_devs;
    wl_listener new_input;
    wlr_virtual_keyboard_manager_v1* virtual_kbd_mgr;
    wl_listener new_virtual_kbd;
    wlr_virtual_pointer_manager_v1* virtual_ptr_mgr;
    wl_listener new_virtual_ptr;
    wlr_keyboard_shortcuts_inhibit_manager_v1* inhibit_mgr;
    wl_listener new_keyboard_shortcuts_inhibitor;
    tanvo_shortcuts_inhibitor* active_shortcuts_inhibitor;
    std::uint32_t wm_modifier;
    bool left_alt_down, right_alt_down;
    std::uint32_t dictate_hold_key;  // the key whose press sent "hold key down"; 0 while none is held
    bool dictate_hold_sent;          // the binding of the key being handled sent it
    bool mod_tapped;      // the modifier went down alone and nothing else happened since
    bool shortcuts_shown; // the shell shows the shortcut sheet
    wl_event_source* mod_hold_timer;

    wlr_output_layout* output_layout;
    wl_list outputs;
    wl_listener new_output;
    wl_list workspaces;
    wlr_idle_notifier_v1* idle_notifier;
    wlr_idle_inhibit_manager_v1* idle_inhibit_mgr;
    wl_listener new_idle_inhibitor, session_active;
    wl_event_source* idle_inhibit_gone;  // a recompute waiting for an inhibitor to be gone
    wlr_pointer_constraints_v1* pointer_constraints;
    wl_listener new_constraint;
    wlr_pointer_constraint_v1* active_constraint;
    wlr_relative_pointer_manager_v1* relative_pointer_mgr;
    wlr_gamma_control_manager_v1* gamma_mgr;
    wl_listener gamma_set;
    wl_listener layout_follow;
    wl_event_source* layout_follow_idle;
    wlr_xdg_toplevel_tag_manager_v1* tag_mgr;
    wl_listener toplevel_tag;

    wlr_session_lock_manager_v1* session_lock_mgr;
    wl_listener new_session_lock;
    wl_listener lock_layout_change;
    bool locked;

    wlr_xwayland* xwayland;
    wl_listener xwayland_ready, new_xwayland_surface;
    wl_list xwl_unmanaged;  // override-redirect X11 windows, newest first

    wlr_security_context_manager_v1* security_context;
    wl_global* layer_shell_global;
    wl_global* vkbd_global;
    wl_global* ftl_globals[2];
    bool shutting_down;
    bool outputs_starting;  // the backend is announcing the outputs it started with
    wl_event_source* sighup_source;
    wl_event_source* reprobe_timer;
    wl_event_source* anim_timer;
    wlr_scene_rect* bg_fill;  // the solid background below the wallpapers
    wlr_scene_tree* opt_blur_tree;  // just above the background: the blurred-wallpaper caches
    wlr_tearing_control_manager_v1* tearing_mgr;
};

// Process-wide state of one compositor.
extern wl_display* g_display;
extern bool g_login_mode;
extern char** g_login_argv;
extern pid_t g_login_pid;
extern int g_login_status;
extern bool g_login_test;
// Under the test harness with TQ_HARNESS_LOCK_CAPTURE=1: outputs may be captured while
// locked, so that tests can look at a lock screen.
extern bool g_lock_capture_test;
extern bool g_shell_single;
extern bool g_safe_graphics;
extern bool g_soft_render;
extern volatile int g_quit_signal;
extern char g_quit_why[160];
extern tanvo_session_lock* g_active_lock;

std::int64_t mono_ms();
// Adds a global to the privileged set (at most 16; a null global is ignored).
void sandbox_hide(wl_global* global);
// Ends a client once this loop turn is over (at once is unsafe inside its own signals).
void client_end_soon(wl_client* client);
// The process of a client: the program the compositor started on a connection it made
// itself (whose credentials name the compositor), else the kernel's credentials of its socket.
pid_t client_pid(const wl_client* client);
// Records the program a connection the compositor made is for, while the client lives.
void client_pid_given(wl_client* client, pid_t pid);
// A client going away, before its objects are destroyed: marks its windows, plays the close
// effect of the topmost few and takes them all out of the scene in one update of it. What
// their going does for the rest of the desktop is done once, after the last has gone
// (client_windows_gone, given the workspaces they were on).
struct Leaving_Windows {
    int count = 0;
    std::vector<tanvo_workspace*> workspaces;  // those they were on
};
Leaving_Windows client_windows_leaving(tanvo_server* s, wl_client* client);
void client_windows_gone(tanvo_server* s, const Leaving_Windows& gone);
// How often the compositor went over its windows for the rest of the desktop: relayouts of a
// shown workspace, searches for a window to focus, idle-inhibition checks and pointer
// rebases (the capabilities reply's `window_passes`).
struct Window_Passes {
    std::uint64_t relayouts, focus_searches, idle_checks, pointer_rebases;
};
extern Window_Passes g_window_passes;
// Whether a client may see a global: the privileged set is hidden from sandboxed
// clients, and in login mode from every client but the layer shell.
bool global_visible(tanvo_server* s, const wl_client* client, const wl_global* global);
void listener_detach(wl_listener* l);
void listen(wl_signal* signal, wl_listener* l, wl_notify_func_t fn);
void quit_with_reason(tanvo_server* s, const char* why);
// A desktop notification from "Tanvo" (notify-send, never waited for).
void comp_notify(const char* title, const char* body);

// Log lines of the compositor: "[file:line] tanvo-comp: ...".
#define TLOG(level, fmt, ...) wlr_log(level, "tanvo-comp: " fmt __VA_OPT__(, ) __VA_ARGS__)

// server.cpp
int server_run(int argc, char** argv);
void config_reload(tanvo_server* s);

// output.cpp
// A display profile is being applied: layout clean-ups wait for its end.
extern bool g_applying_profile;
void server_new_output(wl_listener* l, void* data);
void output_frame(wl_listener* l, void* data);
void displays_autoapply(tanvo_server* s);
void write_outputs_file(tanvo_server* s);
void write_inputs_file(tanvo_server* s);
tanvo_output* current_output(tanvo_server* s);
tanvo_output* output_at(tanvo_server* s, double x, double y);
// The compositor's output of a wlroots output; nil for one it does not keep.
tanvo_output* output_of(tanvo_server* s, wlr_output* wo);
void output_box(tanvo_output* o, wlr_box* box);
bool output_enabled(tanvo_output* o);
void output_set_current(tanvo_output* o, tanvo_workspace* ws);
void rehome_outputs(tanvo_server* s);
// The backend announces the outputs it starts with in an order of its own (the headless one
// newest first): once all are in, they are laid out left to right in `output_starts_before`
// order and given their workspaces in that order, so the first screen shows workspace 1.
void order_startup_outputs(tanvo_server* s);
// Built-in panels (eDP, LVDS, DSI) first, then by connector name, numbers by value.
bool output_starts_before(std::string_view a, std::string_view b);
bool output_command(tanvo_server* s, tanvo_output* o, const char* const* words, int n);
void output_token_id(tanvo_output* o, char* out, std::size_t n);
tanvo_output* resolve_output(tanvo_server* s, const char* name);
tanvo_output* resolve_primary_output(tanvo_server* s);
std::uint64_t output_state_sig(tanvo_output* o, std::uint64_t flag);
void normalize_output_layout(tanvo_server* s);
void output_follow_layout(wl_listener* l, void* data);
// What the layout's change would do on the next idle, now: windows go with their moved
// screens before anything else looks at where they are.
void output_follow_layout_now(tanvo_server* s);
void outputs_rescue_lockout(tanvo_server* s);
// Display power: every screen the user has not switched off goes dark or lights up again.
extern bool g_dpms_off;      // the screens are powered off
extern bool g_dpms_inhibit;  // powering them off is refused
void set_dpms(tanvo_server* s, bool on);
void server_gamma_set(wl_listener* l, void* data);
// Maps captured RGBA pixels of `o` through the gamma table a client set, for an output that
// shows no table itself (headless).
void gamma_apply_soft(tanvo_server* s, tanvo_output* o, std::uint8_t* rgba, std::size_t pixels);
void write_tablets_file(tanvo_server* s);

// layer.cpp
void server_new_layer_surface(wl_listener* l, void* data);
void arrange_layers(tanvo_server* s, tanvo_output* o);
void layer_place(wlr_layer_surface_v1* ls, wlr_scene_node* node, const wlr_box* full, const wlr_box* usable);
void focus_first_visible(tanvo_server* s);
// The shell's panels: the top-layer surfaces named "tanvo-panel".
bool layer_is_panel(const tanvo_layer_surface* l);
// A mapped surface of the top or overlay layer that takes the keyboard exclusively (a
// screenshot overlay, a launcher): while one is up, no window gets the keyboard. With
// several, the one on the higher layer, of those the last mapped (a launcher opened over a
// screenshot overlay): that one alone holds the keyboard. Null when none is; `leaving` (a
// surface going away) does not count.
wlr_surface* layer_keyboard_grab(tanvo_server* s, wlr_surface* leaving = nullptr);
// Glass behind a layer surface: what it asked for, and always for panels on the top layer
// unless a full-screen window shows.
void layer_glass_update(tanvo_layer_surface* l);
void layers_glass_update(tanvo_server* s);

// lock.cpp
void server_new_session_lock(wl_listener* l, void* data);
void lock_handle_layout_change(wl_listener* l, void* data);
void lock_fill_output(tanvo_server* s, tanvo_output* o);
void lock_send_locked(tanvo_session_lock* lock);
void lock_refocus(tanvo_server* s);
bool lock_focus_is_lock_surface(tanvo_server* s);
// Locks the session at once, before and whether or not a screen locker comes: every screen
// black, the keyboard and pointer to nothing, then the compositor starts the locker on a
// connection of its own (locker_gone) and keeps starting it while none holds the lock. Already
// locked, only that. False, and nothing changes, in login mode or where no screen locker is
// installed, which would leave nobody able to unlock.
bool lock_session_now(tanvo_server* s, const char* why);
// The words each black screen shows while the session is locked and no lock client holds it.
enum class Lock_Notice : std::uint8_t { Starting, Starting_Again, No_Locker };
void lock_notice_say(tanvo_server* s, Lock_Notice notice);

// input.cpp
void server_new_input(wl_listener* l, void* data);
void server_new_virtual_keyboard(wl_listener* l, void* data);
void server_new_virtual_pointer(wl_listener* l, void* data);
void server_new_shortcuts_inhibitor(wl_listener* l, void* data);
void keyboard_apply_layout(tanvo_keyboard* k);
void seat_keyboard_enter(tanvo_server* s, wlr_surface* surface);
// A key to whatever has the keyboard, presses counted in `key_presses_sent`.
void seat_notify_key(tanvo_server* s, std::uint32_t time, std::uint32_t code, std::uint32_t state);
// Whether the keysym is the window-management modifier's key (Super unless set otherwise).
bool is_wm_modifier_key(tanvo_server* s, xkb_keysym_t sym);
// A key press as a keyboard's would reach the binding table (`mods` in wlroots' modifier
// bits): true when a binding took it. Never while locked or in login mode.
bool key_binding_press(tanvo_server* s, std::uint32_t mods, xkb_keysym_t sym);
// A lone tap of that key: the launcher (asked of the shell), the desktop menu or the
// overview as `super_tap` says; nothing over a fullscreen window.
void wm_modifier_tapped(tanvo_server* s);
void cursor_init(tanvo_server* s);
void seat_listen_requests(tanvo_server* s);
void seat_request_set_cursor_shape(wl_listener* l, void* data);
void process_cursor_motion(tanvo_server* s, std::uint32_t time);
void cursor_rebase(tanvo_server* s);
void reset_cursor_mode(tanvo_server* s);
// Ends every grab and drag: the seat's keyboard, pointer and touch grabs (a popup's, a drag and
// drop), a window's move or resize, a workspace swiped along with the fingers.
void end_every_grab(tanvo_server* s);
void set_named_cursor(tanvo_server* s, const char* name);
// The name of the cursor shape shown, empty while a client surface is the cursor.
const char* cursor_shape_name();
void cursor_shape_clear();
// During a drag the pointer shows the action a drop would take ("copy", "no-drop", …).
void drag_cursor_update(tanvo_server* s);
// The surface a client set as the pointer's picture while it is shown, with its hotspot.
wlr_surface* cursor_client_surface(int* hot_x, int* hot_y);
void cursor_apply_theme(tanvo_server* s);
// Shake to find the pointer: advances the enlarged pointer on the animation clock (true
// while it goes on), the step shown (0 = normal size, up to 9), and the teardown.
bool cursor_locate_tick(tanvo_server* s, std::int64_t now);
int cursor_locate_step();
void cursor_locate_finish();
void apply_input_settings(tanvo_server* s);

// xdg.cpp (xdg-shell windows, popups, decorations negotiation, activation)
void server_new_xdg_toplevel(wl_listener* l, void* data);
void server_new_xdg_popup(wl_listener* l, void* data);
void server_new_decoration(wl_listener* l, void* data);
void server_xdg_activation_activate(wl_listener* l, void* data);
// A token made: whether its maker held the keyboard then, which lets it bring a window
// forward later, after the keyboard went elsewhere (a launcher that closed).
void server_xdg_activation_new_token(wl_listener* l, void* data);
void toplevel_handle_tag(wl_listener* l, void* data);
void popup_track(tanvo_server* s, wlr_scene_tree* parent, wlr_xdg_popup* popup);
// Popups holding the keyboard let go when another window is raised.
void kb_popups_yield(tanvo_server* s, tanvo_toplevel* raised);

// popup_grab.cpp — a popup's grab only with the serial of its own client's latest input
// Told of every request and event by the display's protocol logger.
void popup_grab_watch(tanvo_server* s, wl_protocol_logger_type type, const wl_protocol_logger_message* m);
// The compositor asked the desktop's own program for something the user opened with a key
// binding or a menu item (the launcher, the clipboard history, the log-out, restart or shut-down
// question): the shell or classic panel never had that input, so its popup's grab names an
// older one. The next grab of a popup on a layer surface of the shell or a panel the compositor
// started (its client's process), within 5 s, is let be; any other program's is judged as ever.
// With `only`, the grab must be that program's: the shell or panel that asked for it itself,
// opening a popup for a screen reader's action (the `reader-popup` word), whose input the
// compositor never saw.
void popup_grab_expect_desktop(pid_t only = 0);
tanvo_toplevel* toplevel_by_id(tanvo_server* s, std::uint32_t id);
tanvo_toplevel* toplevel_from_surface(tanvo_server* s, wlr_surface* surface);
tanvo_toplevel* desktop_toplevel_at(tanvo_server* s, double lx, double ly, wlr_surface** surface, double* sx,
                                    double* sy);
void toplevel_geometry(tanvo_toplevel* t, wlr_box* box);
void ipc_broadcast(tanvo_server* s, int event);
// Something the window list tells of may have changed (a client's request, an X11 window's
// event, an IPC command, a key or button, a drawn frame, a reload): the next list reads
// every window's facts again. Between two of these, and while no output waits to draw a
// change, the list is the one written last with the windows' idle times brought up to date.
void window_facts_changed();

// tile.cpp — tiling and floating layout
// Swaps the places of two links in their list.
void list_swap(wl_list* a, wl_list* b);
int titlebar_h();
// The client area of a window in layout coordinates; its tree sits at the area's origin.
Box tl_box(tanvo_toplevel* t);
void tl_move(tanvo_toplevel* t, int x, int y);
// Whether a window's tree shows, and showing or hiding it. A new window's tree (Wayland or
// X11) joins the scene at the end of the loop turn with every other shown in it, in one update
// of the scene: until then it is disabled (so what is done to it costs the scene nothing) and
// counts as shown.
inline bool tl_shown(const tanvo_toplevel* t) {
    return t->scene_tree->node.enabled || t->show_pending;
}
void tl_set_shown(tanvo_toplevel* t, bool shown);
// A window that maps lays its workspace out: at the end of the turn when it joins the scene
// then, else at once.
void arrange_soon(tanvo_toplevel* t);
// Takes a window off the turn's list before its tree goes.
void showing_forget(tanvo_toplevel* t);
// The scene's own, without its update (which walks every node shown) where nothing on screen
// changes: a node under a disabled tree enabled or disabled, a disabled node moved.
void scene_set_enabled(wlr_scene_node* n, bool on);
void scene_reparent(wlr_scene_node* n, wlr_scene_tree* parent);
// Puts the nodes, children of one tree, on top of it in this order (the last topmost); nothing
// is moved, and the scene not updated, when they lie there so already.
void scene_raise_in_order(std::span<wlr_scene_node* const> nodes);
// Asks the client for a client-area size (each side at least 1).
void tl_set_size(tanvo_toplevel* t, int w, int h);
// Mapped, on a tiling workspace, not minimized, floating or full screen.
bool tile_participates(tanvo_toplevel* t);
// The floating windows of a tiling workspace stay above its tiles: raised again, in their
// own order, after a tile was raised.
void floats_above_tiles(tanvo_workspace* ws);
void arrange_workspace(tanvo_workspace* ws);
tanvo_toplevel* tile_at(tanvo_workspace* ws, double x, double y, tanvo_toplevel* skip);
tanvo_toplevel* tab_at(tanvo_server* s, double x, double y);
void stack_join(tanvo_toplevel* w, tanvo_toplevel* target);
void stack_leave(tanvo_toplevel* t);
// A stack id not handed out before (from 1 upwards).
int new_stack_id(tanvo_server* s);
Box default_float_box(tanvo_toplevel* t);
// A maximized window fills the usable area of `o`.
void fill_usable(tanvo_toplevel* t, tanvo_output* o);
void center_toplevel(tanvo_toplevel* t);
// A new floating window goes where it covers the least of the floating windows on its
// workspace (float_place): those shown, and those about to show (opening, or waiting to be
// drawn at the size they were asked for); tiles and dialogs are left where they are. Whether
// it was placed.
bool place_floating(tanvo_toplevel* t);
void set_ws_layout(tanvo_server* s, tanvo_workspace* ws, int layout);
// Moves a tiled window one place earlier (-1) or later (+1) among its workspace's tiles.
void tile_move(tanvo_toplevel* t, int dir);

// anim.cpp — the animation clock and the window effects it advances
// The clock's time source (the monotonic clock; tests put their own in its place).
extern std::int64_t (*g_anim_now)();
void anim_init(tanvo_server* s);
void anim_finish(tanvo_server* s);
// Something began to move: the clock ticks within a millisecond and then every 16 ms
// for as long as anything is busy.
void anim_kick(tanvo_server* s);
std::uint64_t anim_ticks();
// The workspace slide of one output: the old workspace leaves as the new one comes in.
void anim_ws_start(tanvo_server* s, tanvo_workspace* from, tanvo_workspace* to, tanvo_output* o);
// A three-finger swipe drags the current workspace and its neighbour by dx (false when the
// slide does not play); released, it switches with the slide going on from where it
// stands (past a quarter of the width or flung at over 0.5 px/ms) or slides back.
bool anim_ws_drag(tanvo_server* s, double dx);
bool anim_ws_release(tanvo_server* s, bool cancelled, double velocity);
bool anim_running();
// `anim_ms` of the current settings.
int anim_ms(int base);
// Effects may play for this window: animations on, a renderer that shows them, the
// window not full screen and the session not locked.
bool effects_allowed(tanvo_toplevel* t);
void anim_open_start(tanvo_toplevel* t);
// Progress of the open fade in 0…1 (1 when none runs).
double anim_open_scale(tanvo_toplevel* t);
// Ends the window's effects at once (it unmaps or goes away).
void effects_forget(tanvo_toplevel* t);
// Once per painted frame, and after each commit of the window (which sets its surface's
// own opacity): the open fade's opacity.
void effects_frame(tanvo_server* s);
void effects_committed(tanvo_toplevel* t);
// The scene buffer of the window's main surface, or null before it has one.
wlr_scene_buffer* tl_main_buffer(tanvo_toplevel* t);

// standin.cpp — snapshots of windows and the effects that play on them
// Minimizing (after the window was hidden), restoring (after it was un-minimized) and
// closing (at unmap, before `standins_forget`).
void effect_minimize(tanvo_toplevel* t);
void effect_restore(tanvo_toplevel* t);
void effect_close(tanvo_toplevel* t);
// The open effects on snapshots: each tick of the clock takes the picture again at progress p, so it
// follows the client's first frames; the end drops it.
void open_snapshot_frame(tanvo_toplevel* t, int fx, double p);
void open_snapshot_end(tanvo_toplevel* t);
// Around a maximize, unmaximize or snap resize: `morph_begin` takes the old look before
// the window is asked for its new size, `morph_to` then plays it into the new box while
// the window stays hidden until its client drew that size, and `morph_cancel` drops the
// picture when the resize does not happen.
void morph_begin(tanvo_toplevel* t);
void morph_to(tanvo_toplevel* t, int w, int h);
void morph_cancel(tanvo_toplevel* t);
// The fade and zoom workspace effects: the windows of `from` fade out where they stood
// (sinking a little with zoom); with zoom those of `to` settle in from a little larger.
void effect_workspace(tanvo_server* s, tanvo_workspace* from, tanvo_workspace* to);
// Wobbly windows: a move grab starts (or takes over) the wobble, its end lets the window
// settle; each tick of the clock bends a fresh snapshot by the springs (true while one
// wobbles), and `wobble_end` shows the window itself again.
void wobble_start(tanvo_toplevel* t);
void wobble_release(tanvo_toplevel* t);
void wobble_end(tanvo_toplevel* t);
bool wobbles_step(tanvo_server* s, std::int64_t now);
// The window goes away: its snapshots finish on their own.
void standins_forget(tanvo_toplevel* t);
// The clock's step: true while a snapshot still moves.
bool standins_step(tanvo_server* s, std::int64_t now);
int standins_count();

// effects_layout.cpp — corners, dimming and the shadow of a window
void effects_layout(tanvo_toplevel* t, bool focused);
// Glass behind the window's surfaces as its client asked (background-effect requests).
void window_glass_update(tanvo_toplevel* t);

// repaint.cpp — output repaint on a deadline
void repaint_output_added(tanvo_output* o);
void repaint_output_removed(tanvo_output* o);
// The frame event of an output: repaints now or arms the delayed repaint.
void repaint_frame_event(tanvo_output* o);
void output_do_repaint(tanvo_output* o);
// A window mapped, or a full-screen window pushed behind another: frame callbacks go on for
// windows no screen shows (every 16 ms for such a full-screen window, else every 250 ms).
void bg_frames_kick(tanvo_server* s);
void repaint_finish();

// overview.cpp — every window of an output's workspace at a glance
bool overview_active();
// Closes the overview when open, else opens it on the output under the pointer.
void overview_toggle(tanvo_server* s);
void overview_exit(tanvo_server* s);
// The clock's step of the opening and closing motions: true while one runs.
bool overview_anim_step(tanvo_server* s, std::int64_t now);
// Gone at once (the session locks).
void overview_teardown();
// A window unmapped while it is open: it is built again, or left when nothing remains.
void overview_window_gone(tanvo_server* s);
void overview_hover(tanvo_server* s);
// Input while it is open: every key is its own.
bool overview_key(tanvo_server* s, xkb_keysym_t sym, bool pressed);
void overview_motion(tanvo_server* s);
void overview_button(tanvo_server* s, std::uint32_t button, bool pressed);
// The window's thumbnail (−1 when not shown), whether it is selected, and its box.
int overview_place_of(std::uint32_t id, bool* selected, Box* rect);
// The strip picture of a workspace while the overview is open.
bool overview_strip_of(int num, Box* rect);

// switcher.cpp — the window switcher
bool switcher_active();
// A press of the cycle key: opens the switch (with at least two windows) and steps it by
// `dir`; `mods` are the modifiers held, whose release ends it.
void switcher_cycle(tanvo_server* s, int dir, std::uint32_t mods);
// Ends the switch, focusing the selection unless cancelled.
void switcher_commit(tanvo_server* s, bool cancel);
// A key while the switch is open: Escape cancels it (and is consumed); releasing one of
// its modifiers commits it.
bool switcher_key(tanvo_server* s, const xkb_keysym_t* syms, int n, bool pressed);
// A window unmapped: the switch ends, the focus staying where it was.
void switcher_window_gone(tanvo_server* s);
// The window's place in the open switch (−1 when not in one), and whether it is selected.
int switcher_place_of(std::uint32_t id, bool* selected);

// rules.cpp — window rules and remembered places
struct Rule_Wish {
    int ws_num = 0;  // the workspace the rule names, 0 for none
    bool fullscreen = false;
};
// Applies the first rule matching the app id to the window; what it wishes of the
// workspace and full screen is the map's to do.
Rule_Wish config_apply_rules(tanvo_toplevel* t, const char* app_id);
// The key of the window's place (app id and title or tag); false when it has none.
bool place_name(tanvo_toplevel* t, std::string* app, std::string* key);
// The remembered size for a window's first configure, when its app is remembered and the
// place names an existing output.
bool place_size_for(tanvo_toplevel* t, int* w, int* h);
// A remembered floating window goes back to its place on its output (true when it did).
bool place_restore(tanvo_toplevel* t);
// Records where a remembered floating window is, and writes the file when that changed.
void place_remember(tanvo_toplevel* t);
// The size an app's floating window last had when it closed, for the next one's first
// configure (kept while the compositor runs, for up to 64 apps).
void last_size_remember(tanvo_toplevel* t);
bool last_size_for(tanvo_toplevel* t, int* w, int* h);

// workspace.cpp — windows on workspaces, workspaces on outputs
// Hangs the window's tree where its state says: overlay, fullscreen tree or workspace.
void toplevel_reparent(tanvo_toplevel* t);
void toplevel_set_workspace(tanvo_toplevel* t, tanvo_workspace* ws);
void refresh_workspace_visibility(tanvo_server* s);
tanvo_workspace* workspace_by_num(tanvo_server* s, int num);
tanvo_workspace* pick_workspace_for_output(tanvo_server* s, tanvo_output* o, tanvo_workspace* skip);
// The usable box of the output under a point (its full box when nothing is usable); all
// zero off every output.
Box output_usable_at(tanvo_server* s, double x, double y);
void focus_output(tanvo_server* s, tanvo_output* o);
void focus_workspace_top(tanvo_workspace* ws);
void goto_workspace(tanvo_server* s, int num);
void move_workspace_to_output(tanvo_server* s, tanvo_workspace* ws, tanvo_output* target);
void move_toplevel_to_workspace(tanvo_toplevel* t, int num);
// The enabled output after (dir > 0) or before `from` in the server's list, wrapping.
tanvo_output* output_step(tanvo_server* s, tanvo_output* from, int dir);
// Pulls outputs together after one went away, so that every output touches another.
void layout_close_gaps(tanvo_server* s);

// focus.cpp
bool toplevel_visible(tanvo_toplevel* t);
void focus_toplevel_ex(tanvo_toplevel* t, bool raise);
void focus_toplevel(tanvo_toplevel* t, bool raise);
// Whether a system prompt's window has the keyboard: no other window takes it on its own
// then (by opening, or asking to be brought forward), only through the user.
bool prompt_has_keyboard(tanvo_server* s);
void focus_direction(tanvo_server* s, int dx, int dy);

// xwl.cpp — X11 windows through Xwayland
// Creates Xwayland in lazy mode (outside login mode) and exports DISPLAY.
void xwayland_init(tanvo_server* s);
void xwayland_finish(tanvo_server* s);
// A mapped override-redirect window (the one of `surface`, any when null) at least as
// large as the output under its centre: a full-screen X11 game.
bool unmanaged_covers_output(tanvo_server* s, wlr_surface* surface);
// The mapped X11 window of a surface, or null.
tanvo_toplevel* xwl_toplevel_of(wlr_surface* surface);
// The windows' order in the scene changed (a raise, a new window, another layer): the X
// server's stacking of the X windows follows at the end of the turn.
void x_stack_soon(tanvo_server* s);
// The same after `t` was raised to the top of its tree (or put on top of another), which an
// X window's order follows without reading the whole scene's.
void x_stack_raised(tanvo_toplevel* t);
// Xwayland holds `count` of `what` (protocol objects, shared-memory pools, their bytes), past
// its `limit`: it is never cut off, but the X client holding the most windows is ended
// (KillClient on the window manager's connection) unless one ended so is still going and
// Xwayland holds at most an eighth more than the limit.
void xwayland_over_limit(const tanvo_server* s, const char* what, unsigned long long count, unsigned long long limit);

// xsettings.cpp — the XSETTINGS manager of Xwayland's X programs
// Follows GTK 3's settings.ini from the start; serves it from each time Xwayland is ready.
void xsettings_init(tanvo_server* s);
void xsettings_ready(tanvo_server* s);
void xsettings_finish(tanvo_server* s);
// The XSETTINGS manager's own events among the window manager's, taken before it sees them.
bool xsettings_event(wlr_xwayland*, xcb_generic_event_t* event);

// states.cpp — window states, titles, closing
// The client's main surface (null for an X11 window without one) and the size of its
// content (for Wayland windows the geometry within the surface).
wlr_surface* tl_surface(tanvo_toplevel* t);
wlr_box tl_geometry(tanvo_toplevel* t);
// The window's states as its client is told them.
void tl_send_activated(tanvo_toplevel* t, bool on);
void tl_send_maximized(tanvo_toplevel* t, bool on);
void tl_send_fullscreen(tanvo_toplevel* t, bool on);
void tl_send_tiled(tanvo_toplevel* t, std::uint32_t edges);
enum zvo_winop { ZVO_OP_CLOSE = 0, ZVO_OP_FLOAT = 1, ZVO_OP_MOVE = 2, ZVO_OP_MINIMIZE = 3 };
const char* tl_title(tanvo_toplevel* t);
const char* tl_app_id(tanvo_toplevel* t);
void tl_close(tanvo_toplevel* t);
bool tl_is_fixed(tanvo_toplevel* t);
void tl_ping_timeout(tanvo_toplevel* t);
pid_t tl_killable_pid(tanvo_toplevel* t);
void toplevel_toggle_maximize(tanvo_toplevel* t);
void toplevel_set_fullscreen(tanvo_toplevel* t, bool on);
// Sets or clears the window's fullscreen flag, counting the windows that hold it.
void tl_fullscreen_flag(tanvo_toplevel* t, bool on);
void enforce_fullscreen_pos(tanvo_toplevel* t);
bool covers_output(tanvo_toplevel* t);
void refresh_perf_mode(tanvo_server* s);
// A full-screen window is shown on some output (as the last refresh_perf_mode found).
bool fullscreen_shown();
bool toplevel_set_shaded(tanvo_toplevel* t, bool on);
void toplevel_minimize(tanvo_toplevel* t);
void apply_winop(tanvo_toplevel* t, zvo_winop op, int arg);
void toplevel_toggle_float(tanvo_toplevel* t);

// grab.cpp — interactive move and resize with snapping and drop zones
void begin_interactive(tanvo_toplevel* t, tanvo_cursor_mode mode, std::uint32_t edges);
// Pointer motion during a grab, and its end on button release.
void grab_motion(tanvo_server* s);
void grab_end(tanvo_server* s);
// Ends a move or resize where the window is now, as if never dropped: no snap, no drop zone, a
// tile back in its place (the lock ends it).
void grab_cancel(tanvo_server* s);
// The edges of the resize band inside a window under the point (0 for none).
std::uint32_t resize_edges_at(tanvo_toplevel* t, double x, double y);
// A floating window whose 8-pixel outer band lies under the point, with its edges.
tanvo_toplevel* resize_outside_at(tanvo_server* s, double x, double y, std::uint32_t* edges);
void snap_preview_set(tanvo_server* s, wlr_fbox box);
void mt_draw(tanvo_server* s);
// Finds the hovered HUD zone and workspace and redraws the HUD when they or the output changed.
void mt_update(tanvo_server* s);
void mt_hide(tanvo_server* s);

// menu.cpp — the desktop menu
bool menu_is_open();
// The menu state answer of the IPC socket: whether it is open and its levels.
void menu_write_state(struct strbuf* b);
// Opens the menu at a layout point, with the pointer button held (0 for none); false
// when it cannot open now (locked, login mode).
bool menu_open(tanvo_server* s, double x, double y, std::uint32_t button, bool release_to_client);
// The same for a program that asked over IPC: its section goes under the menu's desktop
// item and it is answered once, when the menu closes or is refused.
bool menu_open_for(tanvo_server* s, struct zvo_ipc_client* asker, struct menu_list* section, const char* title,
                   std::uint32_t button, bool release_to_client, double x, double y);
// The asking connection went away: it gets no answer.
void menu_forget_asker(struct zvo_ipc_client* c);
void menu_close(tanvo_server* s);
// Input while the menu is open; each returns whether the event was the menu's.
bool menu_key(tanvo_server* s, std::uint32_t code, xkb_keysym_t sym, std::uint32_t utf32, std::uint32_t mods,
              bool pressed, bool is_wm_key);
void menu_motion(tanvo_server* s);
bool menu_button(tanvo_server* s, std::uint32_t time, std::uint32_t button, bool pressed);
bool menu_axis(tanvo_server* s, bool vertical, double delta);

// decor.cpp — server-side decorations
// Creates the title-bar nodes of a new window.
void dec_create(tanvo_toplevel* t);
void dec_layout(tanvo_toplevel* t);
// Lays the bar out again when the window's surface is no longer as wide as the bar drawn for it.
void dec_follow_surface(tanvo_toplevel* t);
void dec_set_focused(tanvo_toplevel* t, bool focused);
// Gives a mapped window the focused look, and the other look to the window that wore it (the
// only one to change among thousands).
void dec_focus_look_to(tanvo_toplevel* t);
// Shows the focus border around the focused window when the settings and effects allow it.
void border_update(tanvo_toplevel* t, bool focused);
// Colours and metrics of the title bars and the desktop menu, after the settings changed.
void recompute_titlebar_colors();
// The decorated window whose title bar lies at the point, with the region there.
tanvo_toplevel* decoration_at(tanvo_server* s, double lx, double ly, int* region);
// A press on a title bar: buttons act, the bar moves the window or, pressed twice, does
// the double-click action. False when no title bar is there.
bool decoration_press(tanvo_server* s, std::uint32_t time_ms, std::uint32_t button);
// The wheel over a title bar (rolls windows up with `titlebar_scroll`); true when consumed.
bool titlebar_wheel(tanvo_server* s, bool vertical, double delta);
bool dec_is_ours(tanvo_toplevel* t, wlr_scene_node* node);

// session.cpp
void session_start(tanvo_server* s);
void login_start(tanvo_server* s);
void spawn_detached(const char* cmd);
void spawn_app(const char* cmd);
void reconcile_panels(tanvo_server* s);
void reconcile_docks(tanvo_server* s);
void respawn_desktops_all(tanvo_server* s);
// Ends the desktop icons or the docks this compositor runs, to start them again on what
// they read only as they start (a new look, new pins).
void restart_desktops(tanvo_server* s);
void restart_docks(tanvo_server* s);
void stop_output_children(tanvo_server* s, tanvo_output* o);
void spawn_dock_for_output(tanvo_server* s, tanvo_output* o);
void dictate_sync();
void session_shutdown(tanvo_server* s);
void ask_log_out(tanvo_server* s);
// In the pellet style, raises or starts the log-out dialog; false when it does not take over.
bool ask_exit_box(tanvo_server* s);
// The terminal Super+Enter and "$terminal" start, alone (appdb::terminal_program); empty,
// and said in the log, when none is installed.
const char* zvo_terminal_cmd();
// The terminal Super+Enter opens now, else "a terminal".
std::string terminal_found();
const char* zvo_spawn_command(const char* cmd);
// The command of the bindings' and menus' lock entries.
inline constexpr const char* lock_command = "loginctl lock-session";
// Runs a binding's or menu entry's spawn command: the lock command locks the session here
// (lock_session_now), anything else goes through zvo_spawn_command and tanvo-launch.
void spawn_action(tanvo_server* s, const char* cmd);

// A wlroots box as the layout's, and back.
inline Box to_box(const wlr_box& b) {
    return {b.x, b.y, b.width, b.height};
}
inline wlr_box to_wlr(Box b) {
    return {b.x, b.y, b.width, b.height};
}

}  // namespace comp
