// Input: devices joining the seat, keyboards and the key path with its bindings, and
// the pointer's motion and buttons.
#include "comp/server/config.hpp"
#include "comp/input/constraint.hpp"
#include "comp/input/cursor_locate.hpp"
#include "comp/input/ime.hpp"
#include "comp/input/kbd_monitor.hpp"
#include "comp/output/mirror.hpp"
#include "comp/server/power.hpp"
#include "comp/server/server.hpp"
#include "comp/input/tablet.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <linux/input-event-codes.h>
#include <string>
#include <utility>

namespace comp {

namespace {

// The capability set is rebuilt from nothing on each call. Pointer and keyboard are offered even
// when no such device exists, touch only when input_devs holds a touch device at that moment, so a
// new device has to be linked into the list before this runs.
void update_capabilities(tanvo_server* s) {
    std::uint32_t caps = WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD;
    tanvo_input_dev* d;
    wl_list_for_each(d, &s->input_devs, link) if (d->device->type == WLR_INPUT_DEVICE_TOUCH) caps |=
        WL_SEAT_CAPABILITY_TOUCH;
    wlr_seat_set_capabilities(s->seat, caps);
}

// Runs when a device joins and again for each device from apply_input_settings, so both the on and
// the off value of a setting are written. Devices that libinput does not drive have no handle to
// configure and are left alone.
void apply_libinput_settings(wlr_input_device* dev) {
    if (!wlr_input_device_is_libinput(dev)) return;
    libinput_device* li = wlr_libinput_get_device_handle(dev);
    const Settings& c = g_config.s;
    if (dev->type == WLR_INPUT_DEVICE_TABLET) {
        if (libinput_device_config_left_handed_is_available(li))
            libinput_device_config_left_handed_set(li, c.tablet_left_handed);
        // A tablet takes only the left-handed setting; which output it covers is set by
        // apply_tablet_mapping.
        return;
    }
    // A device that can tap with at least one finger counts as a touchpad. Everything else, a
    // keyboard included, takes the other branch, where the availability checks skip what the
    // device does not have.
    bool touchpad = libinput_device_config_tap_get_finger_count(li) >= 1;
    if (!touchpad) {
        if (libinput_device_config_scroll_has_natural_scroll(li))
            libinput_device_config_scroll_set_natural_scroll_enabled(li, c.natural_scroll);
        if (libinput_device_config_accel_is_available(li)) {
            // Libinput takes a speed from -1 to 1 and refuses a value outside that range, which
            // leaves the old speed in force.
            libinput_device_config_accel_set_speed(li, c.pointer_accel);
            libinput_device_config_accel_set_profile(li, c.accel_flat ? LIBINPUT_CONFIG_ACCEL_PROFILE_FLAT
                                                                      : LIBINPUT_CONFIG_ACCEL_PROFILE_ADAPTIVE);
        }
    } else {
        libinput_device_config_tap_set_enabled(li, c.tap_to_click ? LIBINPUT_CONFIG_TAP_ENABLED
                                                                  : LIBINPUT_CONFIG_TAP_DISABLED);
        // Ignoring the touchpad while typing has no setting of its own: it is switched on for each
        // touchpad.
        libinput_device_config_dwt_set_enabled(li, LIBINPUT_CONFIG_DWT_ENABLED);
        if (libinput_device_config_scroll_has_natural_scroll(li))
            libinput_device_config_scroll_set_natural_scroll_enabled(li, c.touchpad_natural_scroll);
        if (libinput_device_config_accel_is_available(li)) libinput_device_config_accel_set_speed(li, c.touchpad_accel);
    }
    if (libinput_device_config_left_handed_is_available(li)) libinput_device_config_left_handed_set(li, c.left_handed);
}

// The type and the server are read first because the record is freed before they are needed. The
// device leaves input_devs before the files are written, and during shutdown nothing is written.
void input_dev_handle_destroy(wl_listener* l, void*) {
    tanvo_input_dev* d = wl_container_of(l, d, destroy);
    tanvo_server* s = d->server;
    bool tablet = d->device->type == WLR_INPUT_DEVICE_TABLET;
    listener_detach(&d->destroy);
    wl_list_remove(&d->link);
    std::free(d);
    if (s->shutting_down) return;
    write_inputs_file(s);
    if (tablet) write_tablets_file(s);
}

// The output a mapping setting names: none for the whole layout.
wlr_output* mapping_output(tanvo_server* s, const std::string& setting, const char* hint) {
    // Null is a real answer here: the device then spans the whole layout instead of one output.
    if (setting == "desktop" || setting == "all" || setting == "whole") return nullptr;
    // The hint is looked at only for an empty or "auto" setting. A setting that names an output
    // which is not there ignores the hint and ends at the primary output: "DP-3" with only "eDP-1"
    // connected gives the primary.
    if (!setting.empty() && setting != "auto") {
        tanvo_output* o;
        wl_list_for_each(o, &s->outputs, link) if (setting == o->wlr_output->name) return o->wlr_output;
    } else if (hint && *hint) {
        tanvo_output* o;
        wl_list_for_each(o, &s->outputs, link) if (std::strcmp(hint, o->wlr_output->name) == 0) return o->wlr_output;
    }
    // Without any primary output the result is null, which callers treat like the whole layout.
    tanvo_output* p = resolve_primary_output(s);
    return p ? p->wlr_output : nullptr;
}

// Maps each touch device anew, so it can be called after any change of devices or settings. The
// device's own output name serves as the hint when the setting leaves the choice open.
void apply_touch_mapping(tanvo_server* s) {
    tanvo_input_dev* d;
    wl_list_for_each(d, &s->input_devs, link) {
        if (d->device->type != WLR_INPUT_DEVICE_TOUCH) continue;
        const char* hint = d->device->type == WLR_INPUT_DEVICE_TOUCH ? wlr_touch_from_input_device(d->device)->output_name
                                                                      : nullptr;
        // A region set earlier would win over the output mapping in wlroots, so it is cleared
        // first.
        wlr_cursor_map_input_to_region(s->cursor, d->device, nullptr);
        wlr_cursor_map_input_to_output(s->cursor, d->device, mapping_output(s, g_config.s.touch_output, hint));
    }
}

// Maps each tablet to the chosen output and then, if the aspect ratio is to be kept, to a centred
// part of that output with the tablet's proportions. Each later check that fails leaves the plain
// output mapping made just before it.
void apply_tablet_mapping(tanvo_server* s) {
    wlr_output* out = mapping_output(s, g_config.s.tablet_output, nullptr);
    tanvo_input_dev* d;
    wl_list_for_each(d, &s->input_devs, link) {
        if (d->device->type != WLR_INPUT_DEVICE_TABLET) continue;
        wlr_cursor_map_input_to_region(s->cursor, d->device, nullptr);
        wlr_cursor_map_input_to_output(s->cursor, d->device, out);
        // Keeping the aspect needs one output to fit into and a physical size from libinput, so
        // the whole-layout mapping and other devices stop here.
        if (!g_config.s.tablet_keep_aspect || !out || !wlr_input_device_is_libinput(d->device)) continue;
        double mw = 0, mh = 0;
        // A non-zero result means the device does not know its size; zero sizes are refused too,
        // since the ratio divides by the height.
        if (libinput_device_get_size(wlr_libinput_get_device_handle(d->device), &mw, &mh) != 0 || mw <= 0 || mh <= 0)
            continue;
        wlr_box b;
        wlr_output_layout_get_box(s->output_layout, out, &b);
        if (b.width <= 0 || b.height <= 0) continue;
        double r = mw / mh;
        wlr_box m = b;
        // The tablet is wider than the screen: full width, reduced height. A 200 x 100 mm tablet
        // (ratio 2) on 1920 x 1080 gets a height of 960 and starts 60 below the top.
        if (r > static_cast<double>(b.width) / b.height) {
            m.height = static_cast<int>(b.width / r + 0.5);
            m.y = b.y + (b.height - m.height) / 2;
        } else {
            // The tablet is narrower than the screen: full height, reduced width. A 160 x 120 mm
            // tablet on 1920 x 1080 gets a width of 1440 and starts 240 from the left.
            m.width = static_cast<int>(b.height * r + 0.5);
            m.x = b.x + (b.width - m.width) / 2;
        }
        wlr_cursor_map_input_to_region(s->cursor, d->device, &m);
    }
}

// ---- keyboards ----

bool handle_keybinding(tanvo_server* s, std::uint32_t mods, xkb_keysym_t sym);
bool focused_is_fullscreen(tanvo_server* s);

// Called when another key or a button shows that the modifier is part of a chord and not a lone
// tap. Event 8 goes out only if the shortcut sheet was showing, so ordinary typing sends nothing.
void clear_mod_tap(tanvo_server* s) {
    s->mod_tapped = false;
    // A delay of zero disarms a Wayland timer.
    if (s->mod_hold_timer) wl_event_source_timer_update(s->mod_hold_timer, 0);
    if (s->shortcuts_shown) {
        s->shortcuts_shown = false;
        ipc_broadcast(s, 8);
    }
}

// Fires once, 1500 ms after the modifier went down. If mod_tapped is still set, nothing else was
// pressed and the key was not released. The flag stays set, so that the release reaches the branch
// in keyboard_handle_key that hides the sheet again instead of counting as a tap.
int mod_hold_fired(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    if (s->mod_tapped && !s->locked) {
        s->shortcuts_shown = true;
        ipc_broadcast(s, 8);
    }
    return 0;
}

// Modifier changes go to one place only: the input method while it holds the keyboard, otherwise
// the focused client.
void keyboard_handle_modifiers(wl_listener* l, void*) {
    tanvo_keyboard* k = wl_container_of(l, k, modifiers);
    if (wlr_input_method_keyboard_grab_v2* grab = ime_keyboard_grab(k->wlr_keyboard)) {
        // The grab has to know the keyboard, and with it the keymap, before the modifiers that are
        // read by that keymap.
        wlr_input_method_keyboard_grab_v2_set_keyboard(grab, k->wlr_keyboard);
        wlr_input_method_keyboard_grab_v2_send_modifiers(grab, &k->wlr_keyboard->modifiers);
        return;
    }
    // The seat has one current keyboard for all devices. The one that sent the event is made
    // current first, so that the client reads the modifiers by the right keymap.
    wlr_seat_set_keyboard(k->server->seat, k->wlr_keyboard);
    wlr_seat_keyboard_notify_modifiers(k->server->seat, &k->wlr_keyboard->modifiers);
    // The modifiers choose a drop's action.
    drag_cursor_update(k->server);
}

// Offers a key to one taker after another, and the first that takes it ends the path: Escape for
// dictation, the console switch, the screen reader, the window switcher, the overview, the menu,
// the bindings, the input method, and last the focused client. The order is the priority, so
// moving a step changes who can keep a key from whom.
void keyboard_handle_key(wl_listener* l, void* data) {
    window_facts_changed();
    tanvo_keyboard* k = wl_container_of(l, k, key);
    tanvo_server* s = k->server;
    auto* ev = static_cast<wlr_keyboard_key_event*>(data);
    wlr_idle_notifier_v1_notify_activity(s->idle_notifier, s->seat);
    // Xkb keycodes are the kernel's evdev codes plus 8: evdev 30 becomes 38.
    std::uint32_t code = ev->keycode + 8;
    const xkb_keysym_t* syms = nullptr;
    int nsyms = 0;
    if (k->wlr_keyboard->xkb_state) {
        xkb_layout_index_t layout = xkb_state_key_get_layout(k->wlr_keyboard->xkb_state, code);
        // A key that the keymap does not hold has no layout; the first one is asked instead.
        if (layout == XKB_LAYOUT_INVALID) layout = 0;
        // The symbols are read at level 0, as if no modifier were held. Bindings can thus name the
        // plain key: Super+Ctrl+Shift+R arrives here as "r" with three modifiers, not as "R".
        nsyms = xkb_keymap_key_get_syms_by_level(k->wlr_keyboard->keymap, code, layout, 0, &syms);
    }
    bool pressed = ev->state == WL_KEYBOARD_KEY_STATE_PRESSED;
    for (int i = 0; i < nsyms; ++i) {
        // Both Alt keys can set the same modifier bit, so their state is followed by key symbol;
        // handle_keybinding uses it to tell Right Alt from Left Alt. On many layouts the right key
        // gives ISO_Level3_Shift.
        if (syms[i] == XKB_KEY_Alt_R || syms[i] == XKB_KEY_ISO_Level3_Shift) s->right_alt_down = pressed;
        if (syms[i] == XKB_KEY_Alt_L) s->left_alt_down = pressed;
        if (syms[i] == XKB_KEY_Escape && pressed && dictation_listening()) {
            // The Escape press that answers dictation goes no further: no binding and no client
            // sees it.
            ipc_broadcast(s, 21);
            return;
        }
    }
    // The release of the dictation hold key that went down: dictation's "hold key up".
    if (!pressed && s->dictate_hold_key && code == s->dictate_hold_key) {
        // Matched by keycode, so the release is found even if the binding's modifiers were let go
        // first. The release itself continues down the path.
        s->dictate_hold_key = 0;
        ipc_broadcast(s, 16);
    }
    bool handled = false;
    // A session exists only when the compositor runs on a console of its own; nested in another
    // desktop there is nothing to switch.
    if (pressed && s->session && k->wlr_keyboard->xkb_state) {
        const xkb_keysym_t* cur;
        // Here the real modifiers count, unlike above: the console-switch symbols sit on the
        // Ctrl+Alt level of the function keys.
        int n = xkb_state_key_get_syms(k->wlr_keyboard->xkb_state, code, &cur);
        for (int i = 0; i < n; ++i)
            if (cur[i] >= XKB_KEY_XF86Switch_VT_1 && cur[i] <= XKB_KEY_XF86Switch_VT_12) {
                // The symbols are consecutive and consoles count from 1: XF86Switch_VT_3 gives 2 +
                // 1 = 3. This stands before any check of the lock, so it works on a locked screen
                // too.
                wlr_session_change_vt(s->session, cur[i] - XKB_KEY_XF86Switch_VT_1 + 1);
                return;
            }
    }
    // A screen reader hears every key, and the keys it grabbed are its alone.
    if (kbd_monitor_takes(s, k->wlr_keyboard->xkb_state, code, pressed, wlr_keyboard_get_modifiers(k->wlr_keyboard)))
        return;
    // The switcher comes before the overview, the menu and the bindings, so a key it takes cannot
    // start anything else.
    if (switcher_key(s, syms, nsyms, pressed)) return;
    bool is_mod_key = false;
    for (int i = 0; i < nsyms; ++i) is_mod_key |= is_wm_modifier_key(s, syms[i]);
    // While the overview is open every key is its, and a lone tap of the modifier leaves it.
    if (overview_active() && k->wlr_keyboard->xkb_state) {
        if (is_mod_key) {
            // The press arms the tap and the release completes it. Another key in between clears
            // mod_tapped, so a chord does not close the overview.
            if (pressed) s->mod_tapped = true;
            else if (s->mod_tapped) overview_exit(s);
            if (!pressed) s->mod_tapped = false;
            return;
        }
        s->mod_tapped = false;
        overview_key(s, xkb_state_key_get_one_sym(k->wlr_keyboard->xkb_state, code), pressed);
        return;
    }
    // While the desktop menu is open every key press is its, and so are their releases.
    if (menu_is_open() && k->wlr_keyboard->xkb_state) {
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(k->wlr_keyboard->xkb_state, code);
        const std::uint32_t utf32 = xkb_state_key_get_utf32(k->wlr_keyboard->xkb_state, code);
        // A key the menu declines goes on to the bindings and the client.
        if (menu_key(s, code, sym, utf32, wlr_keyboard_get_modifiers(k->wlr_keyboard), pressed, is_mod_key)) return;
    }
    // Bindings are run on presses only, and neither at the login screen nor while the session is
    // locked.
    if (!g_login_mode && !s->locked && pressed) {
        // A lone tap of the modifier opens the launcher; holding it shows the shortcut sheet.
        if (is_mod_key && !focused_is_fullscreen(s)) {
            s->mod_tapped = true;
            // Mod_hold_fired shows the sheet if the modifier is still alone after 1.5 seconds.
            // Over a fullscreen window the tap is not armed at all.
            wl_event_source_timer_update(s->mod_hold_timer, 1500);
        } else {
            clear_mod_tap(s);
        }
        std::uint32_t mods = wlr_keyboard_get_modifiers(k->wlr_keyboard);
        // The binding sees only a key symbol, not the keycode. It reports a started hold through
        // dictate_hold_sent, which is cleared before the bindings run and read after them; the
        // code kept then lets the release be recognised.
        s->dictate_hold_sent = false;
        // Each symbol of the key is tried even after one matched, since the assignment does not
        // stop early.
        for (int i = 0; i < nsyms; ++i) handled |= handle_keybinding(s, mods, syms[i]);
        if (s->dictate_hold_sent) s->dictate_hold_key = code;
    } else if (!g_login_mode && !s->locked && is_mod_key && s->mod_tapped) {
        // The modifier was released with nothing pressed in between. A short press is a tap, while
        // a long one that brought up the sheet only hides it. The release still goes on to the
        // client, which saw the press.
        s->mod_tapped = false;
        wl_event_source_timer_update(s->mod_hold_timer, 0);
        if (s->shortcuts_shown) {
            s->shortcuts_shown = false;
            ipc_broadcast(s, 8);
        } else {
            wm_modifier_tapped(s);
        }
    }
    if (s->locked) {
        // Popup and drag grabs from before the lock would otherwise receive the key, so they end
        // before it is delivered.
        wlr_seat_pointer_end_grab(s->seat);
        wlr_seat_keyboard_end_grab(s->seat);
        if (g_active_lock) lock_refocus(s);
    }
    // A press that a binding took is shown neither to the input method nor to the client.
    if (handled) return;
    // A locked session bypasses the input method, so what is typed there goes to the surface with
    // the keyboard focus and not through another program.
    if (wlr_input_method_keyboard_grab_v2* grab = s->locked ? nullptr : ime_keyboard_grab(k->wlr_keyboard)) {
        wlr_input_method_keyboard_grab_v2_set_keyboard(grab, k->wlr_keyboard);
        wlr_input_method_keyboard_grab_v2_send_key(grab, ev->time_msec, ev->keycode, ev->state);
        return;
    }
    // The key must follow its own keyboard's keymap, so that keyboard becomes the seat's before
    // the key is sent.
    wlr_seat_set_keyboard(s->seat, k->wlr_keyboard);
    seat_notify_key(s, ev->time_msec, ev->keycode, ev->state);
}

void keyboard_handle_destroy(wl_listener* l, void*) {
    tanvo_keyboard* k = wl_container_of(l, k, destroy);
    tanvo_server* s = k->server;
    listener_detach(&k->modifiers);
    listener_detach(&k->key);
    listener_detach(&k->destroy);
    wl_list_remove(&k->link);
    // Worked out before the record is freed. A seat with no keyboard counts as well, because the
    // seat lets go of a dying keyboard by itself, possibly before this handler runs.
    bool was_seat = s->seat->keyboard_state.keyboard == k->wlr_keyboard || !s->seat->keyboard_state.keyboard;
    std::free(k);
    if (!was_seat || s->shutting_down) return;
    tanvo_keyboard *pick = nullptr, *x;
    // The first physical keyboard in the list is preferred; a virtual one is used only when no
    // physical one is left.
    wl_list_for_each(x, &s->keyboards, link) if (!x->is_virtual) {
        pick = x;
        break;
    }
    if (!pick && !wl_list_empty(&s->keyboards)) pick = wl_container_of(s->keyboards.next, pick, link);
    // Null is passed when the last keyboard is gone, so the seat does not keep a dead one.
    wlr_seat_set_keyboard(s->seat, pick ? pick->wlr_keyboard : nullptr);
}

// Shared by physical and virtual keyboards. The record belongs to the keyboard and is freed by
// keyboard_handle_destroy. The new keyboard becomes the seat's current one at once, before any key
// is pressed on it.
void server_new_keyboard(tanvo_server* s, wlr_keyboard* kb, bool is_virtual) {
    auto* k = static_cast<tanvo_keyboard*>(std::calloc(1, sizeof(tanvo_keyboard)));
    k->server = s;
    k->wlr_keyboard = kb;
    k->is_virtual = is_virtual;
    // A virtual keyboard brings the keymap of the client that made it, and the configured layout
    // would change what its keycodes mean.
    if (!is_virtual) keyboard_apply_layout(k);
    wlr_keyboard_set_repeat_info(kb, g_config.kept.keyboard_repeat_rate, g_config.kept.keyboard_repeat_delay);
    listen(&kb->events.modifiers, &k->modifiers, keyboard_handle_modifiers);
    listen(&kb->events.key, &k->key, keyboard_handle_key);
    listen(&kb->base.events.destroy, &k->destroy, keyboard_handle_destroy);
    wlr_seat_set_keyboard(s->seat, kb);
    wl_list_insert(&s->keyboards, &k->link);
}

// Takes the window at the head of the toplevel list, not the one the seat's keyboard focus names.
// The two can differ, for instance while a surface that is no window has the keyboard;
// focused_is_fullscreen asks the seat instead.
tanvo_toplevel* focused_window(tanvo_server* s) {
    if (wl_list_empty(&s->toplevels)) return nullptr;
    tanvo_toplevel* t = wl_container_of(s->toplevels.next, t, link);
    return t;
}

bool focused_is_fullscreen(tanvo_server* s) {
    tanvo_toplevel* t = toplevel_from_surface(s, s->seat->keyboard_state.focused_surface);
    return t && t->fullscreen;
}

// Returns true when the key is used up and must not reach a client, false when it should go on.
// Three fixed chords come first, then the configured bindings, filtered by the shortcuts inhibitor
// and by fullscreen. Keys come from keyboard_handle_key and from key_binding_press.
bool handle_keybinding(tanvo_server* s, std::uint32_t mods, xkb_keysym_t sym) {
    tanvo_toplevel* focus = focused_window(s);
    // Only these four modifiers are compared, so Caps Lock or Num Lock does not stop a binding
    // from matching.
    const std::uint32_t base = mods & (mod_shift | mod_ctrl | mod_alt | mod_logo);
    // These chords are tested before the configured bindings, the inhibitor and fullscreen, so
    // neither a configuration nor a client can take them away.
    if (base == (s->wm_modifier | mod_ctrl | mod_shift)) {
        if (sym == XKB_KEY_r) {
            config_reload(s);
            return true;
        }
        if (sym == XKB_KEY_Return) {
            // Without a terminal command nothing starts, but the key is still used up.
            if (const char* t = zvo_terminal_cmd(); t && *t) spawn_app(t);
            return true;
        }
        if (sym == XKB_KEY_Escape) {
            quit_with_reason(s, "the emergency quit, Super+Ctrl+Shift+Escape");
            return true;
        }
    }
    // An inhibitor counts only while its own surface has the keyboard; with the focus elsewhere
    // the bindings work as usual.
    bool inhibited = s->active_shortcuts_inhibitor &&
                     s->active_shortcuts_inhibitor->inhibitor->surface == s->seat->keyboard_state.focused_surface;
    bool fullscreen = focused_is_fullscreen(s);
    std::uint32_t ralt = base;
    // With Right Alt alone down, the plain Alt bit is replaced: mod_alt becomes mod_ralt. With
    // both Alt keys down, both bits stand: mod_alt | mod_ralt.
    if (s->right_alt_down) ralt = ((s->left_alt_down ? base : base & ~mod_alt) | mod_ralt);
    if (mods & mod_ralt) ralt = base | mod_ralt;  // a chord given with Right Alt (the seat's key-in)
    const zvo_bind* b = nullptr;
    // The first binding that fits wins, so the order in the configuration decides between
    // duplicates.
    for (const zvo_bind& x : g_config.s.binds) {
        // Only a binding that asks for Right Alt is compared with the mask that tells the sides
        // apart. The others see the plain mask, in which Right Alt may count as Alt.
        std::uint32_t want = (x.mods & mod_ralt) ? ralt : base;
        if (x.mods == want && x.keysym == sym) {
            b = &x;
            break;
        }
    }
    if (!b) return false;
    // The 256 symbols from 0x1008FF00 to 0x1008FFFF, where the XF86 multimedia keys lie;
    // XF86AudioMute, for example, is 0x1008FF12.
    const bool media = sym >= 0x1008FF00 && sym <= 0x1008FF00 + 255;
    const bool task_key = b->mods == (mod_ctrl | mod_shift) && b->keysym == XKB_KEY_Escape;
    const bool has_mod = (b->mods & s->wm_modifier) != 0;
    if (b->act == ACT_SPAWN) {
        // Under an inhibitor only commands that contain one of these two names still run.
        bool capture = std::strstr(b->spawn, "tanvo-shot") || std::strstr(b->spawn, "tanvo-replay");
        if (inhibited && !capture) return false;
        // Over a fullscreen window a binding needs the window-management modifier, a media key or
        // Ctrl+Shift+Escape; anything else belongs to the window. This holds for the capture
        // commands too: a bare Print key bound to one goes to the window.
        if (fullscreen && !(has_mod || media || task_key)) return false;
    } else {
        if (inhibited) return false;
        // The same rule as for commands, except that cycling through windows also works without
        // the window-management modifier.
        if (fullscreen && !(has_mod || media) && b->act != ACT_CYCLE && !task_key) return false;
    }
    // From here on the key is used up even if the action finds nothing to act on, such as closing
    // with no window open. Only the dictation actions, when dictation is off, still give the key
    // back.
    switch (b->act) {
    case ACT_NONE: break;
    case ACT_WORKSPACE: goto_workspace(s, b->arg); break;
    case ACT_MOVE_TO_WS:
        if (focus) move_toplevel_to_workspace(focus, b->arg);
        break;
    case ACT_FOCUS: {
        // Directions are numbered left, right, up, down from 0 to 3; masking with 3 keeps any
        // argument inside the tables.
        static const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
        int d = b->arg & 3;
        focus_direction(s, dx[d], dy[d]);
        break;
    }
    case ACT_MOVE:
        if (focus && !focus->fullscreen && tile_participates(focus)) {
            // Tiles have an order and not a free position: left and up move the window one place
            // back, right and down one place forward.
            tile_move(focus, (b->arg & 3) == 0 || (b->arg & 3) == 2 ? -1 : 1);
        } else if (focus && !focus->fullscreen) {
            static const int dx[4] = {-40, 40, 0, 0}, dy[4] = {0, 0, -40, 40};
            int d = b->arg & 3;
            wlr_scene_node* n = &focus->scene_tree->node;
            wlr_scene_node_set_position(n, n->x + dx[d], n->y + dy[d]);
            // The new place is stored as the floating geometry, so that it matches where the
            // window now stands.
            toplevel_geometry(focus, &focus->float_geo);
        }
        break;
    case ACT_RESIZE:
        if (focus && !focus->fullscreen && (focus->floating || !focus->workspace || focus->workspace->layout == 0)) {
            wlr_box g;
            toplevel_geometry(focus, &g);
            static const int dw[4] = {-40, 40, 0, 0}, dh[4] = {0, 0, -40, 40};
            int d = b->arg & 3;
            // The size changes in steps of 40 but does not fall below 120 x 60: a window 140 wide
            // that is made narrower stops at 120, not 100.
            g.width = std::max(120, g.width + dw[d]);
            g.height = std::max(60, g.height + dh[d]);
            focus->float_geo = g;
            tl_set_size(focus, g.width, g.height);
        } else if (focus && !focus->fullscreen && focus->workspace->tile_mode == 0 && (b->arg & 3) < 2) {
            // Master layout: left and right move the divider of the workspace under the pointer.
            tanvo_output* o = current_output(s);
            if (tanvo_workspace* ws = o ? o->current_ws : nullptr) {
                ws->master_ratio = ratio_step(ws->master_ratio, (b->arg & 3) == 1 ? 1 : -1);
                arrange_workspace(ws);
            }
        }
        break;
    case ACT_SPAWN: {
        spawn_action(s, b->spawn);
        // Volume and brightness commands are recognised by their text, and their event is sent
        // right after the command is started. Over a fullscreen window the command runs without
        // the event.
        if (!fullscreen) {
            if (std::strstr(b->spawn, "wpctl set-volume") || std::strstr(b->spawn, "wpctl set-mute"))
                ipc_broadcast(s, 6);
            else if (std::strstr(b->spawn, "brightnessctl")) ipc_broadcast(s, 7);
        }
        break;
    }
    case ACT_CLOSE:
        if (focus) tl_close(focus);
        break;
    case ACT_FLOAT:
        if (focus && !focus->fullscreen) toplevel_toggle_float(focus);
        break;
    case ACT_LAYOUT:
    case ACT_TILE_MODE: {
        tanvo_output* o = current_output(s);
        if (o && o->current_ws) {
            tanvo_workspace* ws = o->current_ws;
            if (b->act == ACT_LAYOUT) {
                set_ws_layout(s, ws, ws->layout == TANVO_LAYOUT_TILING ? TANVO_LAYOUT_FLOATING : TANVO_LAYOUT_TILING);
            } else if (ws->layout == TANVO_LAYOUT_TILING) {
                // The modulo wraps from the last tiling mode back to the first.
                ws->tile_mode = (ws->tile_mode + 1) % TM_COUNT;
                arrange_workspace(ws);
                ipc_broadcast(s, 1);
            } else {
                // On a workspace that does not tile, this key turns tiling on and starts with the
                // master mode. The mode is set before the layout is switched, so the switch
                // already finds it.
                ws->tile_mode = TM_MASTER;
                set_ws_layout(s, ws, TANVO_LAYOUT_TILING);
            }
        }
        break;
    }
    case ACT_FULLSCREEN:
        if (focus) toplevel_set_fullscreen(focus, !focus->fullscreen);
        break;
    case ACT_MAXIMIZE:
        if (focus) toplevel_toggle_maximize(focus);
        break;
    // Shift reverses the direction. The held modifiers are handed over along with it.
    case ACT_CYCLE: switcher_cycle(s, (base & mod_shift) ? -1 : 1, base); break;
    case ACT_QUIT: ask_log_out(s); break;
    case ACT_RELOAD: config_reload(s); break;
    case ACT_CLIPBOARD: ipc_broadcast(s, 11); break;
    case ACT_DICTATE_HOLD:
    case ACT_DICTATE_TOGGLE:
        // With dictation turned off the key goes to the client as if it were not bound.
        if (!g_config.s.dictation) return false;
        if (b->act == ACT_DICTATE_TOGGLE) {
            ipc_broadcast(s, 17);
        } else if (!s->dictate_hold_key) {  // one hold at a time
            ipc_broadcast(s, 15);
            // Tells keyboard_handle_key that this press began the hold, so that it remembers the
            // keycode for the release.
            s->dictate_hold_sent = true;
        }
        break;
    case ACT_STACK_GROUP:
    case ACT_STACK_UNGROUP:
        if (focus && tile_participates(focus)) {
            // Grouping works as a toggle: a window already in a stack leaves it, one without gets
            // a new stack id. Ungrouping only leaves.
            if (b->act == ACT_STACK_UNGROUP || focus->stack_id) stack_leave(focus);
            else focus->stack_id = new_stack_id(s);
            arrange_workspace(focus->workspace);
            ipc_broadcast(s, 1);
        }
        break;
    case ACT_STACK_CYCLE:
        if (focus && focus->stack_id && focus->workspace) {
            // The next member in workspace-list order, wrapping.
            tanvo_toplevel *first = nullptr, *next = nullptr, *x;
            bool after = false;
            int members = 0;
            wl_list_for_each(x, &focus->workspace->toplevels, ws_link) {
                // Members that take no part in tiling are passed over.
                if (x->stack_id != focus->stack_id || !tile_participates(x)) continue;
                ++members;
                if (!first) first = x;
                // Tested before the focused window sets the flag, so a window is not its own
                // successor. With A, B, C and the focus on B, next becomes C; with the focus on C,
                // next stays null and first, A, is used.
                if (after && !next) next = x;
                if (x == focus) after = true;
            }
            // A stack with a single member has nowhere to go.
            if (members >= 2) focus_toplevel_ex(next ? next : first, true);
        }
        break;
    case ACT_MOVE_WS_OUTPUT:
    case ACT_MOVE_WINDOW_OUTPUT: {
        // The starting point is the output of the focused window's workspace; without one, the
        // current output is used.
        tanvo_output* from = focus && focus->workspace && focus->workspace->output ? focus->workspace->output
                                                                                   : current_output(s);
        tanvo_output* to = output_step(s, from, b->arg);
        // With one output there is no other to move to, and the key does nothing.
        if (!from || !to || to == from) break;
        if (b->act == ACT_MOVE_WS_OUTPUT) {
            if (from->current_ws) move_workspace_to_output(s, from->current_ws, to);
        } else if (focus && to->current_ws) {
            move_toplevel_to_workspace(focus, to->current_ws->num);
        }
        break;
    }
    case ACT_MENU:
        if (menu_is_open()) menu_close(s);
        else menu_open(s, s->cursor->x, s->cursor->y, 0, false);
        break;
    case ACT_OVERVIEW: overview_toggle(s); break;
    default: break;
    }
    return true;
}

// ---- pointer ----

void cursor_button_event(tanvo_server* s, std::uint32_t time, std::uint32_t button, std::uint32_t state);

// Relative motion for the focused client (games read it), unless an overlay-lifted window is up.
void send_relative(tanvo_server* s, std::uint32_t time_ms, double dx, double dy, double udx, double udy) {
    tanvo_toplevel* t;
    // A single lifted window anywhere in the list stops relative motion altogether, whichever
    // client has the focus.
    wl_list_for_each(t, &s->toplevels, link) if (t->overlay_lift) return;
    // The protocol counts in microseconds. The time is widened to 64 bits before it is multiplied,
    // as 32 bits would overflow after about 71 minutes.
    wlr_relative_pointer_manager_v1_send_relative_motion(s->relative_pointer_mgr, s->seat,
                                                         static_cast<std::uint64_t>(time_ms) * 1000, dx, dy, udx, udy);
}

void cursor_shake(tanvo_server* s, std::uint32_t time);

// Relative motion goes out before the constraints are looked at, because a client that locks the
// pointer still reads the deltas although the cursor stands still.
void server_cursor_motion(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, cursor_motion);
    auto* ev = static_cast<wlr_pointer_motion_event*>(data);
    wlr_idle_notifier_v1_notify_activity(s->idle_notifier, s->seat);
    send_relative(s, ev->time_msec, ev->delta_x, ev->delta_y, ev->unaccel_dx, ev->unaccel_dy);
    // With the pointer held in place the cursor stays where it is, and focus and picture are not
    // worked out again.
    if (constraint_holds_pointer(s)) return;
    double cx, cy;
    if (constraint_confine(s, ev->delta_x, ev->delta_y, &cx, &cy)) {
        // The constraint gives the nearest allowed point and the cursor is put there. Such motion
        // does not count towards a shake.
        wlr_cursor_warp_closest(s->cursor, nullptr, cx, cy);
        process_cursor_motion(s, ev->time_msec);
        return;
    }
    wlr_cursor_move(s->cursor, &ev->pointer->base, ev->delta_x, ev->delta_y);
    cursor_shake(s, ev->time_msec);
    process_cursor_motion(s, ev->time_msec);
}

void server_cursor_motion_absolute(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, cursor_motion_absolute);
    auto* ev = static_cast<wlr_pointer_motion_absolute_event*>(data);
    wlr_idle_notifier_v1_notify_activity(s->idle_notifier, s->seat);
    double lx, ly;
    wlr_cursor_absolute_to_layout_coords(s->cursor, &ev->pointer->base, ev->x, ev->y, &lx, &ly);
    // An absolute device reports only a position, so the delta is taken from the cursor's place
    // and must be computed before the warp. It is passed twice because no acceleration was applied
    // to it.
    const double dx = lx - s->cursor->x, dy = ly - s->cursor->y;
    send_relative(s, ev->time_msec, dx, dy, dx, dy);
    if (constraint_holds_pointer(s)) return;
    wlr_cursor_warp_absolute(s->cursor, &ev->pointer->base, ev->x, ev->y);
    process_cursor_motion(s, ev->time_msec);
}

void server_cursor_button(wl_listener* l, void* data) {
    window_facts_changed();
    tanvo_server* s = wl_container_of(l, s, cursor_button);
    auto* ev = static_cast<wlr_pointer_button_event*>(data);
    wlr_idle_notifier_v1_notify_activity(s->idle_notifier, s->seat);
    cursor_button_event(s, ev->time_msec, ev->button, ev->state);
}

// Scrolling is offered to the open menu, then to a title bar when the session is not locked, and
// only then to the client under the pointer.
void server_cursor_axis(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, cursor_axis);
    auto* ev = static_cast<wlr_pointer_axis_event*>(data);
    wlr_idle_notifier_v1_notify_activity(s->idle_notifier, s->seat);
    if (menu_axis(s, ev->orientation == WL_POINTER_AXIS_VERTICAL_SCROLL, ev->delta)) return;
    if (!s->locked && titlebar_wheel(s, ev->orientation == WL_POINTER_AXIS_VERTICAL_SCROLL, ev->delta)) return;
    wlr_seat_pointer_notify_axis(s->seat, ev->time_msec, ev->orientation, ev->delta, ev->delta_discrete, ev->source,
                                 ev->relative_direction);
}

// The pointer's frame: a client takes the button events before it as one, so a press's doubt
// asks again after it.
void pointer_frame(tanvo_server* s) {
    wlr_seat_pointer_notify_frame(s->seat);
    ime_pointer_frame();
}

void server_cursor_frame(wl_listener* l, void*) {
    tanvo_server* s = wl_container_of(l, s, cursor_frame);
    pointer_frame(s);
}

// ---- touch ----
// Touch points go to surfaces that take touch; on any other surface one point at a time
// acts as the left button of the pointer.

wlr_surface* surface_at(tanvo_server* s, double lx, double ly, double* sx, double* sy);

// A touch is either a real touch point for a surface that accepts touch, or, elsewhere, a press of
// the left button. Which one it is gets decided here for the whole life of the point.
void server_touch_down(wl_listener* l, void* data) {
    window_facts_changed();
    tanvo_server* s = wl_container_of(l, s, touch_down);
    auto* ev = static_cast<wlr_touch_down_event*>(data);
    wlr_idle_notifier_v1_notify_activity(s->idle_notifier, s->seat);
    double lx, ly, sx = 0, sy = 0;
    wlr_cursor_absolute_to_layout_coords(s->cursor, &ev->touch->base, ev->x, ev->y, &lx, &ly);
    // Grabs left from before the lock must not receive this touch.
    if (s->locked) {
        wlr_seat_pointer_end_grab(s->seat);
        wlr_seat_keyboard_end_grab(s->seat);
    }
    wlr_surface* surface = surface_at(s, lx, ly, &sx, &sy);
    if (surface && wlr_surface_accepts_touch(surface, s->seat)) {
        wlr_seat_touch_notify_down(s->seat, surface, ev->time_msec, ev->touch_id, sx, sy);
        return;
    }
    // A second finger is ignored while one already acts as the mouse, since both would hold the
    // same button.
    if (s->touch_emulating) return;
    s->touch_emulating = true;
    s->touch_emulated_id = ev->touch_id;
    // The cursor has to be moved and the focus worked out before the press, or the press would go
    // to whatever the pointer was over earlier. The frame then closes the group for the client.
    wlr_cursor_warp_closest(s->cursor, nullptr, lx, ly);
    process_cursor_motion(s, ev->time_msec);
    cursor_button_event(s, ev->time_msec, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    pointer_frame(s);
}

void server_touch_motion(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, touch_motion);
    auto* ev = static_cast<wlr_touch_motion_event*>(data);
    wlr_idle_notifier_v1_notify_activity(s->idle_notifier, s->seat);
    double lx, ly, sx = 0, sy = 0;
    wlr_cursor_absolute_to_layout_coords(s->cursor, &ev->touch->base, ev->x, ev->y, &lx, &ly);
    // Only the finger that began as a mouse moves the cursor; other points go on as touch.
    if (s->touch_emulating && ev->touch_id == s->touch_emulated_id) {
        wlr_cursor_warp_closest(s->cursor, nullptr, lx, ly);
        process_cursor_motion(s, ev->time_msec);
        return;
    }
    if (!surface_at(s, lx, ly, &sx, &sy)) sx = sy = 0;
    wlr_seat_touch_notify_motion(s->seat, ev->time_msec, ev->touch_id, sx, sy);
}

void server_touch_up(wl_listener* l, void* data) {
    window_facts_changed();
    tanvo_server* s = wl_container_of(l, s, touch_up);
    auto* ev = static_cast<wlr_touch_up_event*>(data);
    wlr_idle_notifier_v1_notify_activity(s->idle_notifier, s->seat);
    if (s->touch_emulating && ev->touch_id == s->touch_emulated_id) {
        cursor_button_event(s, ev->time_msec, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
        pointer_frame(s);
        // Cleared once the release and its frame have gone out, which lets the next finger act as
        // the mouse.
        s->touch_emulating = false;
        return;
    }
    wlr_seat_touch_notify_up(s->seat, ev->time_msec, ev->touch_id);
}

void server_touch_frame(wl_listener* l, void*) {
    tanvo_server* s = wl_container_of(l, s, touch_frame);
    wlr_seat_touch_notify_frame(s->seat);
}

// The surface a client set as the pointer's picture, with its hotspot, while it lives.
struct Client_Cursor {
    tanvo_server* server;
    // Null when the client asked for no picture, and after the surface was destroyed.
    wlr_surface* surface;
    int hot_x, hot_y;
    // Attached only while a surface is set. It is detached before each new request, so an older
    // surface's end cannot clear a newer picture.
    wl_listener destroy;
} g_client_cursor;

// Shake to find the pointer: the recent samples, the enlargement, and the nine larger
// themes (made on the first shake; any may be missing) at the size in use.
Shake_Ring g_shake;
Cursor_Locate g_locate;
// Indexed by step. Entry 0 stays empty because step 0 draws from the server's normal theme.
std::array<wlr_xcursor_manager*, locate_steps + 1> g_steps{};
// Says that the making was tried, not that it worked: a theme that could not be made is not
// retried at each shake. Steps_drop clears it.
bool g_steps_made = false;
std::string g_cursor_theme;
int g_cursor_size = 24;

// The theme the current step draws from.
wlr_xcursor_manager* step_mgr(tanvo_server* s) {
    // Step 0, a step out of range and a missing larger theme all fall back to the normal theme, so
    // there is a manager to draw from even when enlarging fails.
    const int k = g_locate.step;
    return k >= 1 && k <= locate_steps && g_steps[static_cast<std::size_t>(k)] ? g_steps[static_cast<std::size_t>(k)]
                                                                                : s->xcursor_mgr;
}

// Empties the table and allows steps_make to run again, which a changed theme or size needs.
void steps_drop() {
    for (wlr_xcursor_manager*& m : g_steps)
        if (m) wlr_xcursor_manager_destroy(std::exchange(m, nullptr));
    g_steps_made = false;
}

// Loads each larger theme at the scale of each output and at scale 1. This is slow enough to leave
// until the first shake; later calls return at once.
void steps_make(tanvo_server* s) {
    if (g_steps_made) return;
    g_steps_made = true;
    for (int k = 1; k <= locate_steps; ++k) {
        wlr_xcursor_manager* m =
            wlr_xcursor_manager_create(g_cursor_theme.empty() ? nullptr : g_cursor_theme.c_str(),
                                       static_cast<std::uint32_t>(cursor_step_size(k, g_cursor_size)));
        if (!m) continue;
        tanvo_output* o;
        wl_list_for_each(o, &s->outputs, link) wlr_xcursor_manager_load(m, o->wlr_output->scale);
        wlr_xcursor_manager_load(m, 1);
        g_steps[static_cast<std::size_t>(k)] = m;
    }
}

void client_cursor_gone(wl_listener*, void*) {
    listener_detach(&g_client_cursor.destroy);
    // Forgotten before the default picture is set, so that nothing goes back to the dead surface.
    g_client_cursor.surface = nullptr;
    // The pointer shows the default picture again (already, while it is enlarged).
    set_named_cursor(g_client_cursor.server, "default");
}

void seat_request_cursor(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, request_set_cursor);
    auto* ev = static_cast<wlr_seat_pointer_request_set_cursor_event*>(data);
    // Only the client under the pointer may choose the picture; a late request from one the
    // pointer has left is ignored.
    if (s->seat->pointer_state.focused_client == ev->seat_client) {
        // The old surface's listener goes first, since the record holds only one.
        listener_detach(&g_client_cursor.destroy);
        g_client_cursor.server = s;
        g_client_cursor.surface = ev->surface;
        g_client_cursor.hot_x = ev->hotspot_x;
        g_client_cursor.hot_y = ev->hotspot_y;
        // A null surface has nothing to listen to. It is a valid request, by which a client hides
        // the pointer.
        if (ev->surface) listen(&ev->surface->events.destroy, &g_client_cursor.destroy, client_cursor_gone);
        cursor_shape_clear();  // a client surface is the cursor
        // While the pointer is enlarged the theme's larger default picture stands in for it.
        if (g_locate.step > 0)
            wlr_cursor_set_xcursor(s->cursor, step_mgr(s), "default");
        else
            wlr_cursor_set_surface(s->cursor, ev->surface, ev->hotspot_x, ev->hotspot_y);
    }
}

// A relative motion: a shake (while no button is held) enlarges the pointer for a moment.
void cursor_shake(tanvo_server* s, std::uint32_t time) {
    if (!g_config.s.cursor_shake_magnify) return;
    // Strokes made while dragging are dropped along with the earlier samples, so they cannot add
    // up to a shake after the button is released.
    if (s->seat->pointer_state.button_count > 0) {
        g_shake.clear();
        return;
    }
    if (!shake_sample(g_shake, s->cursor->x, s->cursor->y, time)) return;
    // The larger themes must be there before the first enlarged step is drawn.
    steps_make(s);
    cursor_locate_start(g_locate, g_anim_now());
    anim_kick(s);
}

void seat_request_set_selection(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, request_set_selection);
    auto* ev = static_cast<wlr_seat_request_set_selection_event*>(data);
    // The serial is handed on so that wlroots can turn down a request older than the current
    // selection.
    wlr_seat_set_selection(s->seat, ev->source, ev->serial);
}

void seat_request_set_primary_selection(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, request_set_primary_selection);
    auto* ev = static_cast<wlr_seat_request_set_primary_selection_event*>(data);
    wlr_seat_set_primary_selection(s->seat, ev->source, ev->serial);
}

// A client drag starts only from a press of the pointer on its origin surface, and never
// while the session is locked; any other
// request is refused by destroying its source, which the client sees cancelled.
void seat_request_start_drag(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, request_start_drag);
    auto* ev = static_cast<wlr_seat_request_start_drag_event*>(data);
    if (!s->locked && wlr_seat_validate_pointer_grab_serial(s->seat, ev->origin, ev->serial))
        wlr_seat_start_pointer_drag(s->seat, ev->drag, ev->serial);
    else if (ev->drag->source)
        wlr_data_source_destroy(ev->drag->source);
}

// While a drag runs the pointer shows what a drop would do; the target's answers come
// without pointer motion, so the picture is refreshed every 50 ms too.
int drag_cursor_tick(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    // Returning without arming the timer again ends the refresh once the drag is gone.
    if (!s->seat->drag) return 0;
    drag_cursor_update(s);
    wl_event_source_timer_update(s->drag_cursor_timer, 50);
    return 0;
}

// When a drag ends, pointer focus and cursor follow what lies under the still pointer,
// on the next idle turn.
void seat_drag_end(wl_listener* l, void*) {
    tanvo_server* s = wl_container_of(l, s, drag_destroy);
    listener_detach(&s->drag_destroy);
    // The timer is kept for the next drag and only disarmed.
    if (s->drag_cursor_timer) wl_event_source_timer_update(s->drag_cursor_timer, 0);
    // A pending idle call already covers this drag's end, and during shutdown there is no pointer
    // to update.
    if (s->shutting_down || s->drag_end_idle) return;
    s->drag_end_idle = wl_event_loop_add_idle(
        s->loop,
        [](void* d) {
            auto* s = static_cast<tanvo_server*>(d);
            // An idle source is removed by the event loop after it has run, so the pointer to it
            // is dropped here and the next drag can schedule its own.
            s->drag_end_idle = nullptr;
            cursor_rebase(s);
        },
        s);
}

// The drag's icon joins the drag icon layer, which follows the pointer.
void seat_start_drag(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, start_drag);
    auto* drag = static_cast<wlr_drag*>(data);
    s->held_surface = nullptr;  // the drag's own grab moves the pointer's focus now
    if (drag->icon) wlr_scene_drag_icon_create(s->drag_icon_tree, drag->icon);
    // Later moves come from process_cursor_motion; without this the icon would sit at its last
    // place until the pointer moves.
    wlr_scene_node_set_position(&s->drag_icon_tree->node, int(std::lround(s->cursor->x)),
                                int(std::lround(s->cursor->y)));
    listener_detach(&s->drag_destroy);
    listen(&drag->events.destroy, &s->drag_destroy, seat_drag_end);
    if (!s->drag_cursor_timer) s->drag_cursor_timer = wl_event_loop_add_timer(s->loop, drag_cursor_tick, s);
    // The picture is set at once, then kept fresh by the timer.
    drag_cursor_update(s);
    if (s->drag_cursor_timer) wl_event_source_timer_update(s->drag_cursor_timer, 50);
}

// The layer or lock surface under the point, when one is there.
wlr_surface* surface_at(tanvo_server* s, double lx, double ly, double* sx, double* sy) {
    // The whole scene is searched, so a window's surface is found as well. A topmost node that is
    // no buffer, or a buffer that belongs to no surface, gives null, and sx and sy are then not to
    // be used. On success they are relative to the surface.
    wlr_scene_node* node = wlr_scene_node_at(&s->scene->tree.node, lx, ly, sx, sy);
    if (!node || node->type != WLR_SCENE_NODE_BUFFER) return nullptr;
    wlr_scene_surface* ss = wlr_scene_surface_try_from_buffer(wlr_scene_buffer_from_node(node));
    return ss ? ss->surface : nullptr;
}

void process_grab(tanvo_server* s) {
    // The grabbed window is kept as an id and looked up at each motion, because it may close
    // during a move or resize. The mode is then reset instead of following a window that is gone.
    if (!toplevel_by_id(s, s->grabbed_toplevel)) {
        reset_cursor_mode(s);
        return;
    }
    grab_motion(s);
}

void deliver_button(tanvo_server* s, std::uint32_t time, std::uint32_t button, std::uint32_t state);

// A press or release that reached the client with the keyboard may move its focus to another
// field (a click into a password field), which it tells of only later: what has the keys is
// in doubt until then, as after Tab. It follows the button, so that the client's answer to
// the doubt's ping comes after it read the button.
void cursor_button_event(tanvo_server* s, std::uint32_t time, std::uint32_t button, std::uint32_t state) {
    deliver_button(s, time, button, state);
    if (!s->locked) ime_press_reached(s->seat->pointer_state.focused_surface);
}

// Routes one button event. The open menu and then the overview take it while unlocked; a locked
// session passes it to the seat; a release goes to the client and ends a running move or resize; a
// press picks a window, a decoration or a layer surface and may move the keyboard focus.
void deliver_button(tanvo_server* s, std::uint32_t time, std::uint32_t button, std::uint32_t state) {
    const bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
    wlr_seat_pointer_state& ps = s->seat->pointer_state;
    // The first button down fixes the surface that keeps the pointer until the last is up. The
    // origin is the surface's corner in the layout: with the cursor at 500 and 20 inside the
    // surface it is 480, so a drag to 700 is reported as 220 even past the edge.
    if (press && ps.button_count == 0) {
        s->held_surface = ps.focused_surface;
        s->held_origin[0] = s->cursor->x - ps.sx;
        s->held_origin[1] = s->cursor->y - ps.sy;
    }
    if (g_config.s.debug_input)
        wlr_log(WLR_INFO, "button: %s btn=%u cursor=%.0f,%.0f", press ? "press" : "release", button, s->cursor->x,
                s->cursor->y);
    // A click with the modifier held is a chord, so the release of the modifier must not open the
    // launcher.
    clear_mod_tap(s);
    if (menu_is_open() && !s->locked) {
        menu_button(s, time, button, press);
        return;
    }
    if (overview_active() && !s->locked) {
        overview_button(s, button, press);
        return;
    }
    if (s->locked) {
        // No grab from before the lock may keep the button.
        wlr_seat_pointer_end_grab(s->seat);
        wlr_seat_keyboard_end_grab(s->seat);
        double sx, sy;
        wlr_surface* surf = surface_at(s, s->cursor->x, s->cursor->y, &sx, &sy);
        // With several screens each can have its own lock surface; a press moves the keyboard to
        // the one that was clicked.
        if (press && surf && wlr_session_lock_surface_v1_try_from_wlr_surface(surf) &&
            s->seat->keyboard_state.focused_surface != surf) {
            seat_keyboard_enter(s, surf);
            tanvo_output* o = output_at(s, s->cursor->x, s->cursor->y);
            wlr_log(WLR_INFO, "tanvo-comp: lock: the keyboard to the lock surface on %s",
                    o ? o->wlr_output->name : "?");
        }
        wlr_seat_pointer_notify_button(s->seat, time, button, static_cast<wl_pointer_button_state>(state));
        return;
    }
    if (!press) {
        // The result is zero when the seat sent nothing, which is how the dropped release
        // described below is noticed.
        const std::uint32_t sent =
            wlr_seat_pointer_notify_button(s->seat, time, button, static_cast<wl_pointer_button_state>(state));
        // A press that opened a menu with a popup grab, dragged into the menu: the seat forgot
        // the held button when the pointer entered the menu's surface, and would drop the
        // release; the client that had the press gets it, where the pointer is now.
        if (!sent && s->held_surface && ps.grab != ps.default_grab && ps.focused_client)
            wlr_seat_pointer_send_button(s->seat, time, button, static_cast<wl_pointer_button_state>(state));
        // Letting go of a button ends a move or resize, after the client has had the chance to see
        // the release.
        if (s->cursor_mode != TANVO_CURSOR_PASSTHROUGH) grab_end(s);
        // Only the last button up frees the pointer. Until then it stays with the surface where
        // the first one went down.
        if (ps.button_count == 0 && s->held_surface) {
            s->held_surface = nullptr;
            process_cursor_motion(s, time);  // the pointer goes to what is under it now
        }
        return;
    }
    wlr_surface* surf = nullptr;
    double sx, sy;
    // T stays null for anything that is no window content, such as panels, title bars and the bare
    // desktop.
    tanvo_toplevel* t = desktop_toplevel_at(s, s->cursor->x, s->cursor->y, &surf, &sx, &sy);
    // A popup grab ends when the press lands outside its client. The grab kept the pointer
    // from what it is over (another client's window, a new one that took the keyboard): it
    // enters there now, so that the press is that window's.
    if (s->seat->pointer_state.grab != s->seat->pointer_state.default_grab &&
        (!surf || !s->seat->pointer_state.focused_client ||
         wl_resource_get_client(surf->resource) != s->seat->pointer_state.focused_client->client)) {
        wlr_seat_pointer_end_grab(s->seat);
        // Ending the grab alone does not move the pointer focus; this makes the surface under the
        // cursor the focus before the press is sent.
        process_cursor_motion(s, time);
    }
    if (!t) {
        // A title bar, a tab of a stack, or the band around a floating window.
        if (decoration_press(s, time, button)) return;
        if (tanvo_toplevel* tab = tab_at(s, s->cursor->x, s->cursor->y)) {
            // A press on a tab only chooses the window; no client is told of the button.
            focus_toplevel_ex(tab, true);
            return;
        }
        // The band around a window lies outside its surface, so the resize edges come from the
        // lookup and not from the client.
        std::uint32_t edges = 0;
        if (tanvo_toplevel* r = resize_outside_at(s, s->cursor->x, s->cursor->y, &edges)) {
            focus_toplevel_ex(r, true);
            begin_interactive(r, TANVO_CURSOR_RESIZE, edges);
            return;
        }
        double lx, ly;
        wlr_surface* ls = surface_at(s, s->cursor->x, s->cursor->y, &lx, &ly);
        // A right-click on the bare desktop opens the menu with the button held.
        if (!ls && button == BTN_RIGHT && !g_login_mode &&
            menu_open(s, s->cursor->x, s->cursor->y, BTN_RIGHT, false))
            return;
        if (ls) {
            // Only a layer surface that asked for the keyboard on demand gets it by a click; the
            // button itself is sent in any case.
            if (auto* l = wlr_layer_surface_v1_try_from_wlr_surface(ls);
                l && l->surface->mapped &&
                l->current.keyboard_interactive == ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND)
                seat_keyboard_enter(s, l->surface);
        }
        wlr_seat_pointer_notify_button(s->seat, time, button, static_cast<wl_pointer_button_state>(state));
        return;
    }
    wlr_keyboard* kb = wlr_seat_get_keyboard(s->seat);
    // With the Logo key held a press manages the window and is kept from the client: the right
    // button resizes, any other moves.
    if (kb && (wlr_keyboard_get_modifiers(kb) & WLR_MODIFIER_LOGO)) {
        focus_toplevel(t, true);
        if (button == BTN_RIGHT) {
            wlr_box g;
            toplevel_geometry(t, &g);
            // The corner nearest the cursor is dragged. For a 400 x 300 window at 100,100 the
            // middle is 300,250, so a press at 350,150 takes the right and top edges.
            std::uint32_t edges = (s->cursor->x < g.x + g.width / 2.0 ? WLR_EDGE_LEFT : WLR_EDGE_RIGHT) |
                                  (s->cursor->y < g.y + g.height / 2.0 ? WLR_EDGE_TOP : WLR_EDGE_BOTTOM);
            begin_interactive(t, TANVO_CURSOR_RESIZE, edges);
        } else {
            begin_interactive(t, TANVO_CURSOR_MOVE, 0);
        }
        return;
    }
    // The focus moves before the press is sent, so the client already has the keyboard when it
    // handles the click.
    focus_toplevel(t, true);
    wlr_seat_pointer_notify_button(s->seat, time, button, static_cast<wl_pointer_button_state>(state));
}

}  // namespace

// Setting 0 sends event 4, 1 opens the menu at the pointer, 2 toggles the overview, and any other
// value turns the tap off. Over a fullscreen window nothing happens.
void wm_modifier_tapped(tanvo_server* s) {
    if (focused_is_fullscreen(s)) return;
    // The menu and overview taps belong to window management; the launcher is the shell's.
    if (g_config.s.super_tap == 0) ipc_broadcast(s, 4);
    else if (g_config.s.super_tap == 1) menu_open(s, s->cursor->x, s->cursor->y, 0, false);
    else if (g_config.s.super_tap == 2) overview_toggle(s);
}

// Only Ctrl and Alt have cases of their own; every other setting counts as Super. Both the left
// and the right key are accepted.
bool is_wm_modifier_key(tanvo_server* s, xkb_keysym_t sym) {
    switch (s->wm_modifier) {
    case mod_ctrl: return sym == XKB_KEY_Control_L || sym == XKB_KEY_Control_R;
    case mod_alt: return sym == XKB_KEY_Alt_L || sym == XKB_KEY_Alt_R;
    default: return sym == XKB_KEY_Super_L || sym == XKB_KEY_Super_R;
    }
}

// Sends the key, then counts it if it was a press and some client has the keyboard. The count and
// the client are updated together, so they describe the same press; releases and presses with no
// focus leave both alone.
void seat_notify_key(tanvo_server* s, std::uint32_t time, std::uint32_t code, std::uint32_t state) {
    wlr_seat_keyboard_notify_key(s->seat, time, code, state);
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !s->seat->keyboard_state.focused_client) return;
    ++s->key_presses_sent;
    s->key_press_client = s->seat->keyboard_state.focused_client->client;
}

// Keyboard focus past any keyboard grab (a popup's grab would otherwise keep it).
void seat_keyboard_enter(tanvo_server* s, wlr_surface* surface) {
    // Null takes the focus away. Pointer constraints belong to the focused surface, so both ways
    // out let them follow the change.
    if (!surface) {
        wlr_seat_keyboard_clear_focus(s->seat);
        constraint_follow_focus(s);
        return;
    }
    wlr_keyboard* kb = wlr_seat_get_keyboard(s->seat);
    // The keys already held and the modifiers are handed over, so the new client starts with the
    // true state of the keyboard.
    if (kb) wlr_seat_keyboard_enter(s->seat, surface, kb->keycodes, kb->num_keycodes, &kb->modifiers);
    else wlr_seat_keyboard_enter(s->seat, surface, nullptr, 0, nullptr);
    constraint_follow_focus(s);
}

// Compiles the configured layout and gives it to the keyboard. With no layout configured the names
// stay null and xkbcommon uses its defaults; variant and options are read only along with a
// layout. A layout that fails to compile leaves the keymap as it was.
void keyboard_apply_layout(tanvo_keyboard* k) {
    const Settings& c = g_config.s;
    xkb_rule_names names{};
    if (!c.keyboard_layout.empty()) {
        names.layout = c.keyboard_layout.c_str();
        if (!c.keyboard_variant.empty()) names.variant = c.keyboard_variant.c_str();
        if (!c.keyboard_options.empty()) names.options = c.keyboard_options.c_str();
    }
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* km = ctx ? xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (km) wlr_keyboard_set_keymap(k->wlr_keyboard, km);
    else
        wlr_log(WLR_ERROR, "tanvo-comp: keyboard layout '%s' failed to compile \xe2\x80\x94 keeping the current one",
                c.keyboard_layout.c_str());
    // The keyboard holds its own reference to the keymap, so the one made here is given back.
    if (km) xkb_keymap_unref(km);
    if (ctx) xkb_context_unref(ctx);
}

// Entry point for each device the backend finds. The record is linked and configured first, then
// the device is set up by its type, and the seat's capabilities come last.
void server_new_input(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, new_input);
    auto* dev = static_cast<wlr_input_device*>(data);
    auto* d = static_cast<tanvo_input_dev*>(std::calloc(1, sizeof(tanvo_input_dev)));
    d->server = s;
    d->device = dev;
    listen(&dev->events.destroy, &d->destroy, input_dev_handle_destroy);
    // Must come before the mapping calls and update_capabilities, which walk this list to find the
    // device.
    wl_list_insert(&s->input_devs, &d->link);
    apply_libinput_settings(dev);
    write_inputs_file(s);
    const char* name = dev->name ? dev->name : "?";
    switch (dev->type) {
    case WLR_INPUT_DEVICE_KEYBOARD: server_new_keyboard(s, wlr_keyboard_from_input_device(dev), false); break;
    case WLR_INPUT_DEVICE_POINTER: wlr_cursor_attach_input_device(s->cursor, dev); break;
    case WLR_INPUT_DEVICE_TOUCH:
        wlr_cursor_attach_input_device(s->cursor, dev);
        apply_touch_mapping(s);
        wlr_log(WLR_INFO, "tanvo-comp: touchscreen attached (%s)", name);
        break;
    case WLR_INPUT_DEVICE_TABLET:
        wlr_cursor_attach_input_device(s->cursor, dev);
        // A tablet is attached to the cursor before its mapping is set, because the mapping is
        // kept by the cursor.
        wlr_log(WLR_INFO, "tanvo-comp: drawing tablet attached (%s)", name);
        tablet_attach(s, dev);
        apply_tablet_mapping(s);
        write_tablets_file(s);
        break;
    case WLR_INPUT_DEVICE_TABLET_PAD: wlr_log(WLR_INFO, "tanvo-comp: tablet pad not yet mapped (%s)", name); break;
    case WLR_INPUT_DEVICE_SWITCH:
        wlr_log(WLR_INFO, "tanvo-comp: switch device attached (%s) \xe2\x80\x94 lid handling active", name);
        power_new_switch(s, dev);
        break;
    }
    update_capabilities(s);
}

// A virtual keyboard is not entered in input_devs, so input settings and the device file's list of
// devices do not go through it.
void server_new_virtual_keyboard(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, new_virtual_kbd);
    auto* vk = static_cast<wlr_virtual_keyboard_v1*>(data);
    server_new_keyboard(s, &vk->keyboard, true);
    update_capabilities(s);
}

void server_new_virtual_pointer(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, new_virtual_ptr);
    auto* ev = static_cast<wlr_virtual_pointer_v1_new_pointer_event*>(data);
    // The cursor treats it like a real pointer from here on. It has no record in input_devs, so no
    // output mapping is applied to it.
    wlr_cursor_attach_input_device(s->cursor, &ev->new_pointer->pointer.base);
    update_capabilities(s);
}

namespace {
void shortcuts_inhibitor_destroy(wl_listener* l, void*) {
    tanvo_shortcuts_inhibitor* i = wl_container_of(l, i, destroy);
    // Cleared only if this one is still active; a newer inhibitor must survive the end of an older
    // one.
    if (i->server->active_shortcuts_inhibitor == i) i->server->active_shortcuts_inhibitor = nullptr;
    listener_detach(&i->destroy);
    std::free(i);
}
}  // namespace

// The newest inhibitor becomes the active one, but handle_keybinding honours it only while its
// surface has the keyboard.
void server_new_shortcuts_inhibitor(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, new_keyboard_shortcuts_inhibitor);
    auto* inh = static_cast<wlr_keyboard_shortcuts_inhibitor_v1*>(data);
    auto* i = static_cast<tanvo_shortcuts_inhibitor*>(std::calloc(1, sizeof(tanvo_shortcuts_inhibitor)));
    i->inhibitor = inh;
    i->server = s;
    listen(&inh->events.destroy, &i->destroy, shortcuts_inhibitor_destroy);
    wlr_keyboard_shortcuts_inhibitor_v1_activate(inh);
    s->active_shortcuts_inhibitor = i;
}

namespace {

// Three-finger swipes switch workspaces or open and leave the overview; every other
// gesture goes to the client.
void cursor_swipe_begin(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, swipe_begin);
    auto* ev = static_cast<wlr_pointer_swipe_begin_event*>(data);
    // Decided once, at the start, for the whole swipe. A client thus gets either the complete
    // gesture or none of it, never an end without a beginning.
    s->gesture_wm = g_config.s.gestures && ev->fingers == 3 && !s->locked;
    s->gesture_dx = s->gesture_dy = 0;
    s->gesture_v = 0;
    s->gesture_last_ms = ev->time_msec;
    if (!s->gesture_wm) wlr_pointer_gestures_v1_send_swipe_begin(s->pointer_gestures, s->seat, ev->time_msec, ev->fingers);
}

void cursor_swipe_update(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, swipe_update);
    auto* ev = static_cast<wlr_pointer_swipe_update_event*>(data);
    if (!s->gesture_wm) {
        wlr_pointer_gestures_v1_send_swipe_update(s->pointer_gestures, s->seat, ev->time_msec, ev->dx, ev->dy);
        return;
    }
    if (s->locked) return;  // the lock ended the swipe: the rest of it moves nothing
    s->gesture_dx += ev->dx;
    s->gesture_dy += ev->dy;
    const std::uint32_t dt = ev->time_msec - s->gesture_last_ms;
    // Speed in units per millisecond from the latest step alone: 24 in 8 ms gives 3. Two events
    // with the same time count as 1 ms apart, which avoids a division by zero.
    s->gesture_v = ev->dx / std::max(1u, dt);
    s->gesture_last_ms = ev->time_msec;
    // Mostly sideways, the workspaces follow the fingers.
    if (std::abs(s->gesture_dx) > std::abs(s->gesture_dy)) anim_ws_drag(s, s->gesture_dx);
}

void cursor_swipe_end(wl_listener* l, void* data) {
    window_facts_changed();
    tanvo_server* s = wl_container_of(l, s, swipe_end);
    auto* ev = static_cast<wlr_pointer_swipe_end_event*>(data);
    if (!s->gesture_wm) {
        wlr_pointer_gestures_v1_send_swipe_end(s->pointer_gestures, s->seat, ev->time_msec, ev->cancelled);
        return;
    }
    // Cleared before any return, so the next swipe starts clean even if this one was cut short by
    // the lock.
    s->gesture_wm = false;
    if (s->locked) return;
    const double dx = s->gesture_dx, dy = s->gesture_dy;
    // If the workspaces were following the fingers, the animation decides by distance and speed
    // where they settle, and the rules below are not used.
    if (anim_ws_release(s, ev->cancelled, s->gesture_v)) return;
    if (ev->cancelled) return;
    // Mostly vertical: up opens the overview, down leaves it.
    if (std::abs(dy) > std::abs(dx) && std::abs(dy) > 150) {
        // Toggles only when the direction asks for a change: up (dy -200) with the overview closed
        // opens it, up with it open does nothing, down with it open closes it.
        if ((dy < 0) != overview_active()) overview_toggle(s);
        return;
    }
    // A sideways swipe of 150 or less, or one that is exactly diagonal, is ignored.
    if (std::abs(dx) <= std::abs(dy) || std::abs(dx) <= 150) return;
    tanvo_output* o = current_output(s);
    int cur = o && o->current_ws ? o->current_ws->num : 0;
    // Swiping left goes to the next workspace and right to the previous one, staying within 1 to
    // 9. With no current workspace the number is 0 and the swipe goes to 2.
    if (cur == 0) goto_workspace(s, 2);
    else if (dx < 0 && cur < 9) goto_workspace(s, cur + 1);
    else if (dx > 0 && cur > 1) goto_workspace(s, cur - 1);
}

// Pinch and hold gestures have no use in window management, so these handlers pass them on
// unchanged.
void cursor_pinch_begin(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, pinch_begin);
    auto* ev = static_cast<wlr_pointer_pinch_begin_event*>(data);
    wlr_pointer_gestures_v1_send_pinch_begin(s->pointer_gestures, s->seat, ev->time_msec, ev->fingers);
}
void cursor_pinch_update(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, pinch_update);
    auto* ev = static_cast<wlr_pointer_pinch_update_event*>(data);
    wlr_pointer_gestures_v1_send_pinch_update(s->pointer_gestures, s->seat, ev->time_msec, ev->dx, ev->dy, ev->scale,
                                              ev->rotation);
}
void cursor_pinch_end(wl_listener* l, void* data) {
    window_facts_changed();
    tanvo_server* s = wl_container_of(l, s, pinch_end);
    auto* ev = static_cast<wlr_pointer_pinch_end_event*>(data);
    wlr_pointer_gestures_v1_send_pinch_end(s->pointer_gestures, s->seat, ev->time_msec, ev->cancelled);
}
void cursor_hold_begin(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, hold_begin);
    auto* ev = static_cast<wlr_pointer_hold_begin_event*>(data);
    wlr_pointer_gestures_v1_send_hold_begin(s->pointer_gestures, s->seat, ev->time_msec, ev->fingers);
}
void cursor_hold_end(wl_listener* l, void* data) {
    window_facts_changed();
    tanvo_server* s = wl_container_of(l, s, hold_end);
    auto* ev = static_cast<wlr_pointer_hold_end_event*>(data);
    wlr_pointer_gestures_v1_send_hold_end(s->pointer_gestures, s->seat, ev->time_msec, ev->cancelled);
}

}  // namespace

// Creates the cursor and connects its events to the handlers above. The output layout is attached
// first because cursor positions are layout coordinates.
void cursor_init(tanvo_server* s) {
    s->mod_hold_timer = wl_event_loop_add_timer(s->loop, mod_hold_fired, s);
    s->cursor = wlr_cursor_create();
    wlr_cursor_attach_output_layout(s->cursor, s->output_layout);
    int size = 24;
    if (const char* e = std::getenv("XCURSOR_SIZE")) {
        // Text that is no number reads as 0 and is ignored like negative values, which keeps the
        // size at 24.
        int v = std::atoi(e);
        if (v >= 1) size = v;
    }
    // Kept for steps_make, which derives the larger sizes from it.
    g_cursor_size = size;
    s->xcursor_mgr = wlr_xcursor_manager_create(nullptr, static_cast<std::uint32_t>(size));
    listen(&s->cursor->events.motion, &s->cursor_motion, server_cursor_motion);
    listen(&s->cursor->events.motion_absolute, &s->cursor_motion_absolute, server_cursor_motion_absolute);
    listen(&s->cursor->events.button, &s->cursor_button, server_cursor_button);
    listen(&s->cursor->events.axis, &s->cursor_axis, server_cursor_axis);
    listen(&s->cursor->events.frame, &s->cursor_frame, server_cursor_frame);
    listen(&s->cursor->events.touch_down, &s->touch_down, server_touch_down);
    listen(&s->cursor->events.touch_up, &s->touch_up, server_touch_up);
    listen(&s->cursor->events.touch_motion, &s->touch_motion, server_touch_motion);
    listen(&s->cursor->events.touch_frame, &s->touch_frame, server_touch_frame);
    s->pointer_gestures = wlr_pointer_gestures_v1_create(s->display);
    listen(&s->cursor->events.swipe_begin, &s->swipe_begin, cursor_swipe_begin);
    listen(&s->cursor->events.swipe_update, &s->swipe_update, cursor_swipe_update);
    listen(&s->cursor->events.swipe_end, &s->swipe_end, cursor_swipe_end);
    listen(&s->cursor->events.pinch_begin, &s->pinch_begin, cursor_pinch_begin);
    listen(&s->cursor->events.pinch_update, &s->pinch_update, cursor_pinch_update);
    listen(&s->cursor->events.pinch_end, &s->pinch_end, cursor_pinch_end);
    listen(&s->cursor->events.hold_begin, &s->hold_begin, cursor_hold_begin);
    listen(&s->cursor->events.hold_end, &s->hold_end, cursor_hold_end);
}

// The name of the picture in use, cut to 63 characters. Empty means that a client's surface is the
// cursor, or that no picture was named yet; cursor_locate_tick and cursor_client_surface depend on
// that.
char g_cursor_name[64];

void set_named_cursor(tanvo_server* s, const char* name) {
    std::snprintf(g_cursor_name, sizeof g_cursor_name, "%s", name ? name : "");
    // Drawn from the current step's theme, so a change of shape does not shrink an enlarged
    // pointer.
    wlr_cursor_set_xcursor(s->cursor, step_mgr(s), name);
}

// Advances the enlargement by one frame and returns whether it goes on. The picture is set again
// only when the step changed, since most frames keep the size.
bool cursor_locate_tick(tanvo_server* s, std::int64_t now) {
    if (!g_locate.on) return false;
    const int was = g_locate.step;
    const bool on = cursor_locate_advance(g_locate, now);
    if (g_locate.step == was) return on;
    // A named picture comes from the step's theme; a client's own picture is replaced by
    // the theme's default while enlarged and comes back at step 0.
    if (g_cursor_name[0])
        wlr_cursor_set_xcursor(s->cursor, step_mgr(s), g_cursor_name);
    else if (g_client_cursor.surface && g_locate.step == 0)
        wlr_cursor_set_surface(s->cursor, g_client_cursor.surface, g_client_cursor.hot_x, g_client_cursor.hot_y);
    else if (g_client_cursor.surface)
        wlr_cursor_set_xcursor(s->cursor, step_mgr(s), "default");
    return on;
}

int cursor_locate_step() {
    return g_locate.step;
}

// Returns to step 0 as well as freeing the themes, so step_mgr goes back to the normal theme.
void cursor_locate_finish() {
    steps_drop();
    g_locate = {};
    g_shake.clear();
}

const char* cursor_shape_name() { return g_cursor_name; }
void cursor_shape_clear() { g_cursor_name[0] = 0; }

// Gives the client's picture only while that is what the cursor shows. On null the hotspot values
// are not written.
wlr_surface* cursor_client_surface(int* hot_x, int* hot_y) {
    if (g_cursor_name[0] || !g_client_cursor.surface) return nullptr;
    *hot_x = g_client_cursor.hot_x;
    *hot_y = g_client_cursor.hot_y;
    return g_client_cursor.surface;
}

void seat_request_set_cursor_shape(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, request_set_cursor_shape);
    auto* ev = static_cast<wlr_cursor_shape_manager_v1_request_set_shape_event*>(data);
    // Shapes for tablet tools and requests from a client the pointer is not on are ignored.
    if (ev->device_type != WLR_CURSOR_SHAPE_MANAGER_V1_DEVICE_TYPE_POINTER ||
        s->seat->pointer_state.focused_client != ev->seat_client)
        return;
    const char* name = wlr_cursor_shape_v1_name(ev->shape);
    if (!name) name = "default";
    static const char* const subst[][2] = {{"dnd-ask", "context-menu"}, {"all-resize", "move"},
                                           {"dnd-copy", "copy"},       {"dnd-move", "move"},
                                           {"dnd-no-drop", "no-drop"}, {"dnd-none", "grabbing"}};
    // The lookups below search only loaded sizes, so scale 1 is loaded first.
    wlr_xcursor_manager_load(s->xcursor_mgr, 1);
    if (!wlr_xcursor_manager_get_xcursor(s->xcursor_mgr, name, 1)) {
        const char* alt = "default";
        // Themes may lack the newer names. A missing "dnd-ask" becomes "context-menu" if the theme
        // has that, and "default" if not; a missing name outside the table goes straight to
        // "default".
        for (auto& p : subst)
            if (std::strcmp(name, p[0]) == 0 && wlr_xcursor_manager_get_xcursor(s->xcursor_mgr, p[1], 1)) alt = p[1];
        name = alt;
    }
    set_named_cursor(s, name);
}

// Does nothing without a drag, so callers need not ask first. The picture starts as a refusal and
// changes only when a focused target accepted the data and an action is agreed.
void drag_cursor_update(tanvo_server* s) {
    const wlr_drag* drag = s->seat->drag;
    if (!drag) return;
    struct Pick {
        const char *name, *alt;
    } pick = {"dnd-no-drop", "no-drop"};
    if (const wlr_data_source* src = drag->source; src && drag->focus && src->accepted) {
        switch (src->current_dnd_action) {
            case WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY: pick = {"dnd-copy", "copy"}; break;
            case WL_DATA_DEVICE_MANAGER_DND_ACTION_MOVE: pick = {"default", "default"}; break;
            case WL_DATA_DEVICE_MANAGER_DND_ACTION_ASK: pick = {"dnd-ask", "context-menu"}; break;
            default: break;
        }
    }
    wlr_xcursor_manager_load(s->xcursor_mgr, 1);
    const char* name = pick.name;
    // The drag name is tried first, then its common substitute, then the default.
    if (!wlr_xcursor_manager_get_xcursor(s->xcursor_mgr, name, 1))
        name = wlr_xcursor_manager_get_xcursor(s->xcursor_mgr, pick.alt, 1) ? pick.alt : "default";
    // This runs on each motion and every 50 ms during a drag, so an unchanged picture is not set
    // again.
    if (std::strcmp(cursor_shape_name(), name) != 0) set_named_cursor(s, name);
}

// Compares with the theme and size applied last and returns if both are the same, so an unrelated
// configuration reload does not load the theme again. A size of zero or less means 24.
void cursor_apply_theme(tanvo_server* s) {
    static std::string applied_theme;
    static int applied_size = 24;
    int size = g_config.kept.cursor_size > 0 ? g_config.kept.cursor_size : 24;
    if (size == applied_size && g_config.kept.cursor_theme == applied_theme) return;
    g_cursor_size = applied_size = size;
    g_cursor_theme = applied_theme = g_config.kept.cursor_theme;
    // The larger themes follow at the next shake (at once when the pointer is enlarged).
    steps_drop();
    // While the pointer is enlarged the current step needs its theme now; otherwise the loading
    // waits for the next shake.
    if (g_locate.on) steps_make(s);
    wlr_xcursor_manager_destroy(s->xcursor_mgr);
    s->xcursor_mgr = wlr_xcursor_manager_create(g_cursor_theme.empty() ? nullptr : g_cursor_theme.c_str(),
                                                static_cast<std::uint32_t>(size));
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) wlr_xcursor_manager_load(s->xcursor_mgr, o->wlr_output->scale);
    wlr_xcursor_manager_load(s->xcursor_mgr, 1);
    // Takes the picture from the new manager. A client's own picture gives way to the default
    // until the client sets it again.
    set_named_cursor(s, "default");
}

// Puts the current settings on each device in input_devs and maps touch and tablet devices again.
// Keyboard layouts are not handled here but by keyboard_apply_layout.
void apply_input_settings(tanvo_server* s) {
    tanvo_input_dev* d;
    wl_list_for_each(d, &s->input_devs, link) apply_libinput_settings(d->device);
    apply_touch_mapping(s);
    apply_tablet_mapping(s);
}

namespace {
// Where the pointer was when focus last followed it.
double g_ffm_x, g_ffm_y;

// Focus follows only onto a window that lacks the keyboard, with no pointer grab and no layer
// surface holding the keyboard.
void focus_follows_mouse(tanvo_server* s) {
    const double x = s->cursor->x, y = s->cursor->y;
    wlr_surface* under = nullptr;
    double sx, sy;
    tanvo_toplevel* t = g_config.s.focus_follows_mouse && !s->locked
                            ? desktop_toplevel_at(s, x, y, &under, &sx, &sy)
                            : nullptr;
    wlr_surface* focused = s->seat->keyboard_state.focused_surface;
    bool applies = t && !wlr_seat_pointer_has_grab(s->seat) &&
                   !(focused && wlr_layer_surface_v1_try_from_wlr_surface(focused)) &&
                   focused != tl_surface(t);
    if (!applies) {
        // While the rule does not apply the mark moves along with the pointer, so the distance is
        // counted from where it last was over the focused window or elsewhere.
        g_ffm_x = x, g_ffm_y = y;
        return;
    }
    double dx = x - g_ffm_x, dy = y - g_ffm_y;
    // Squared distance against 8 squared: a move of 6,5 gives 61 and is too short, 6,6 gives 72
    // and moves the focus. Small jitter at a window's border thus changes nothing.
    if (dx * dx + dy * dy < 64) return;
    g_ffm_x = x, g_ffm_y = y;
    focus_toplevel(t, false);
}
}  // namespace

// Called after each change of the cursor's position. The menu, the overview, a move or resize and
// a held button each take the motion in that order; only if none does is the surface under the
// pointer worked out and entered.
void process_cursor_motion(tanvo_server* s, std::uint32_t time) {
    mirror_pointer_moved(s);
    if (s->seat->drag)
        wlr_scene_node_set_position(&s->drag_icon_tree->node, int(std::lround(s->cursor->x)),
                                    int(std::lround(s->cursor->y)));
    if (menu_is_open()) {
        menu_motion(s);
        return;
    }
    if (overview_active()) {
        overview_motion(s);
        return;
    }
    if (s->cursor_mode != TANVO_CURSOR_PASSTHROUGH) {
        process_grab(s);
        return;
    }
    // A held button keeps the pointer with the surface it was pressed on, past its edges.
    const wlr_seat_pointer_state& ps = s->seat->pointer_state;
    // Applies only while the focus is still on the held surface and no popup or drag has a grab of
    // its own, as those route the motion themselves.
    if (!s->locked && ps.button_count > 0 && s->held_surface && ps.focused_surface == s->held_surface &&
        ps.grab == ps.default_grab) {
        // Subtracting the origin stored by deliver_button gives surface coordinates that go on
        // below zero or past the size outside the surface.
        wlr_seat_pointer_notify_motion(s->seat, time, s->cursor->x - s->held_origin[0],
                                       s->cursor->y - s->held_origin[1]);
        return;
    }
    focus_follows_mouse(s);
    double sx, sy;
    wlr_surface* surface = surface_at(s, s->cursor->x, s->cursor->y, &sx, &sy);
    // While locked, only lock surfaces can be entered; anything else under the pointer counts as
    // nothing.
    if (s->locked && surface && !wlr_session_lock_surface_v1_try_from_wlr_surface(surface)) surface = nullptr;
    // No client is there to choose a picture, so the last client's must not remain.
    if (!surface) set_named_cursor(s, "default");
    if (surface) {
        // The focus is moved before the motion is sent, as motion goes to whichever surface has
        // the pointer focus.
        wlr_seat_pointer_notify_enter(s->seat, surface, sx, sy);
        wlr_seat_pointer_notify_motion(s->seat, time, sx, sy);
    } else {
        wlr_seat_pointer_clear_focus(s->seat);
    }
    constraint_follow_focus(s);
    // Last, so that a running drag's picture replaces the default set above.
    drag_cursor_update(s);
}

// Works out the pointer's focus again when something under it changed but it did not move. It is
// skipped during a move or resize.
void cursor_rebase(tanvo_server* s) {
    if (s->shutting_down || s->cursor_mode != TANVO_CURSOR_PASSTHROUGH) return;
    ++g_window_passes.pointer_rebases;
    // The scene moved under a still pointer: focus does not follow.
    g_ffm_x = s->cursor->x, g_ffm_y = s->cursor->y;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Pointer events carry milliseconds, so one is made from the monotonic clock: 12 s and
    // 345,000,000 ns give 12345. The cast lets the value wrap at 32 bits, as event times do.
    process_cursor_motion(s, static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1'000'000));
}

void end_every_grab(tanvo_server* s) {
    // A drag and drop ends as one dropped on nothing: its source hears it was cancelled (ending
    // the seat's grab alone would leave it waiting).
    if (wlr_drag* drag = s->seat->drag; drag && drag->source) wlr_data_source_destroy(drag->source);
    // These come after the drag's source is destroyed, so the drag is already cancelled properly
    // when the seat's grabs end.
    wlr_seat_keyboard_end_grab(s->seat);
    wlr_seat_pointer_end_grab(s->seat);
    wlr_seat_touch_end_grab(s->seat);
    grab_cancel(s);
    // The workspaces are released as for a cancelled swipe. Gesture_wm stays set, so the rest of
    // the swipe is not sent to a client that never saw it begin.
    if (s->gesture_wm) anim_ws_release(s, true, 0);
}

// Leaves a move or resize and hides its helpers. The window may already be gone, so it is looked
// up once and only the steps that need it are skipped.
void reset_cursor_mode(tanvo_server* s) {
    tanvo_toplevel* t = toplevel_by_id(s, s->grabbed_toplevel);
    if (t) wobble_release(t);
    s->cursor_mode = TANVO_CURSOR_PASSTHROUGH;
    s->grabbed_toplevel = 0;
    s->divider_ws = nullptr;
    mt_hide(s);
    if (s->drag_hint) wlr_scene_node_set_enabled(&s->drag_hint->node, false);
    if (s->snap_preview) wlr_scene_node_set_enabled(&s->snap_preview->node, false);
    s->snap_t0 = 0;
    // Done last, when the mode and the grabbed id are already cleared.
    if (t) toplevel_reparent(t);
}

}  // namespace comp

namespace comp {
void seat_listen_requests(tanvo_server* s) {
    listen(&s->seat->events.request_set_cursor, &s->request_set_cursor, seat_request_cursor);
    listen(&s->seat->events.request_set_selection, &s->request_set_selection, seat_request_set_selection);
    listen(&s->seat->events.request_set_primary_selection, &s->request_set_primary_selection,
           seat_request_set_primary_selection);
    listen(&s->seat->events.request_start_drag, &s->request_start_drag, seat_request_start_drag);
    listen(&s->seat->events.start_drag, &s->start_drag, seat_start_drag);
}

// Runs a binding for a key that did not come through keyboard_handle_key, so the modifier tap, the
// switcher and the screen reader have no part in it. The mask may contain mod_ralt directly. False
// means that no binding took the key, as at the login screen or while locked.
bool key_binding_press(tanvo_server* s, std::uint32_t mods, xkb_keysym_t sym) {
    if (g_login_mode || s->locked) return false;
    wlr_idle_notifier_v1_notify_activity(s->idle_notifier, s->seat);
    return handle_keybinding(s, mods, sym);
}

}  // namespace comp
