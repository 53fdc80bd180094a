// What the glue hands over, into the framework window's input record.
#include <xkbcommon/xkbcommon-keysyms.h>

#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/loop/loop.hpp"
#include "apps/morrin_panel/power/power.hpp"
#include "wl/glue.hpp"

namespace morrin_panel {

// Both cases of a letter give the same key, as do Return and the keypad's Enter. A symbol with no
// counterpart gives nullopt, and on_key then treats it as text only.
std::optional<morrin::Key> key_of(std::uint32_t sym) {
    using morrin::Key;
    switch (sym) {
        case XKB_KEY_BackSpace:
            return Key::Backspace;
        case XKB_KEY_Tab:
            return Key::Tab;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter:
            return Key::Enter;
        case XKB_KEY_Escape:
            return Key::Escape;
        case XKB_KEY_Home:
            return Key::Home;
        case XKB_KEY_Left:
            return Key::Left;
        case XKB_KEY_Up:
            return Key::Up;
        case XKB_KEY_Right:
            return Key::Right;
        case XKB_KEY_Down:
            return Key::Down;
        case XKB_KEY_Prior:
            return Key::Page_Up;
        case XKB_KEY_Next:
            return Key::Page_Down;
        case XKB_KEY_End:
            return Key::End;
        case XKB_KEY_Delete:
            return Key::Delete;
        case XKB_KEY_space:
            return Key::Space;
        default:
            break;
    }
    // Counts on the letters lying in sequence in both enumerations: XKB_KEY_c is 2 past XKB_KEY_a,
    // so it gives Key::A + 2.
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return Key(std::size_t(Key::A) + (sym - XKB_KEY_a));
    if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return Key(std::size_t(Key::A) + (sym - XKB_KEY_A));
    // Covers the main row's digits. The keypad's have keysyms of their own and fall through to
    // nullopt.
    if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return Key(std::size_t(Key::N0) + (sym - XKB_KEY_0));
    return std::nullopt;
}

namespace {

// The surface is as tall as the output, so a bottom bar is measured from the client's height: with
// 1080 and a bar of 36, a y below 1044 is off the bar. The edge itself counts as on it.
bool off_bar(const Panel& p, float y) {
    return p.panel_bottom ? y < float(wl::client().height - p.panel_height) : y > float(p.panel_height);
}

// A left press below the bar and outside the open pop-up closes it.
void press_outside(Panel& p) {
    // A press on the bar closes nothing here.
    if (!off_bar(p, p.py)) return;
    // The first open thing in this chain takes the press, so one press closes at most one of them,
    // and a press inside its box closes nothing. The order matters where one lies over another:
    // the item menu comes before its launcher, and the pickers before the display pop-up.
    if (p.tray.menu >= 0) {
        const auto& r = p.tray.menu_rect;
        if (!(Box{r[0], r[1], r[2], r[3]}.contains(p.px, p.py))) p.tray.menu = -1;
    } else if (p.launcher_open && p.launcher.lmenu_idx >= 0) {
        if (!p.lmenu_rect.contains(p.px, p.py)) p.launcher.lmenu_idx = -1;  // only the item menu closes
    } else if (p.launcher_open) {
        if (!p.launcher_rect.contains(p.px, p.py)) close_launcher(p);
    } else if (p.power_open) {
        if (!p.power_rect.contains(p.px, p.py)) close_power(p);
    } else if (p.power.battery_open) {
        if (!p.battery_rect.contains(p.px, p.py)) p.power.battery_open = false;
    } else if (p.tiling_open) {
        if (!p.tiling_rect.contains(p.px, p.py)) p.tiling_open = false;
    } else if (p.weather.open) {
        if (!p.weather_rect.contains(p.px, p.py)) p.weather.open = false;
    } else if (p.notes_open) {
        if (!p.notes_rect.contains(p.px, p.py)) p.notes_open = false;
    } else if (p.chips.rpmenu_open) {
        if (!p.rpmenu_rect.contains(p.px, p.py)) p.chips.rpmenu_open = false;
    } else if (p.tbmenu_open) {
        if (!p.tbmenu_rect.contains(p.px, p.py)) p.tbmenu_open = false;
    } else if (p.wsmenu_open) {
        if (!p.wsmenu_rect.contains(p.px, p.py)) p.wsmenu_open = false;
    } else if (p.clip_open) {
        if (!p.clip_rect.contains(p.px, p.py)) close_clipboard(p);
    } else if (p.audio_open) {
        if (!p.audio_rect.contains(p.px, p.py)) p.audio_open = false;
    } else if (!p.modepick.empty()) {
        if (!p.modepick_rect.contains(p.px, p.py)) p.modepick.clear();
    } else if (!p.mirror_pick.empty()) {
        if (!p.mirror_pick_rect.contains(p.px, p.py)) p.mirror_pick.clear();
    } else if (p.display_open) {
        if (!p.display_rect.contains(p.px, p.py)) p.display_open = false;
    } else if (p.center_open) {
        if (!p.center_rect.contains(p.px, p.py)) p.center_open = false;
    } else if (p.calendar_open) {
        if (!p.calendar_rect.contains(p.px, p.py)) p.calendar_open = false;
    } else if (!p.pop_app.empty()) {
        const auto& r = p.pop.rect;
        if (!(Box{r[0], r[1], r[2], r[3]}.contains(p.px, p.py))) pop_close(p);
    }
}

// Deltas add up because several motions can arrive before a frame: from x 10 to 14 and then to 20
// leaves a delta of 10. The copy in p.px and p.py is what press_outside tests.
void move_to(Panel& p, morrin::Window& w, float x, float y) {
    p.px = x;
    p.py = y;
    morrin::Input& in = w.input;
    in.mouse_delta[0] += x - in.mouse_pos[0];
    in.mouse_delta[1] += y - in.mouse_pos[1];
    in.mouse_pos = {x, y};
    in.mouse_physical_moved = true;
    w.had_events = true;
    p.dirty = true;
}

}  // namespace

// The hooks hold p and w by reference, so both must outlive every call the client can make. They
// only record input and mark the panel dirty or change its pop-up state; the drawing is left to
// the loop.
void install_input_hooks(Panel& p, morrin::Window& w) {
    wl::Client& c = wl::client();
    c.on_pointer_motion = [&p, &w](float x, float y) { move_to(p, w, x, y); };
    c.on_pointer_leave = [&p, &w] {
        // A point far outside the surface, so nothing stays hovered once the pointer has gone.
        move_to(p, w, -1000, -1000);
        // A button held while the pointer leaves is let go here, as its release may go to another
        // surface.
        w.input.mouse_buttons[std::size_t(morrin::Mouse_Button::Left)] = false;
        w.input.mouse_released[std::size_t(morrin::Mouse_Button::Left)] = true;
    };
    c.on_pointer_button = [&p, &w](morrin::Mouse_Button b, bool down) {
        std::size_t i = std::size_t(b);
        w.had_events = true;
        w.input.mouse_buttons[i] = down;
        p.dirty = true;
        if (down) {
            w.input.mouse_pressed[i] = true;
            w.input.mouse_pressed_raw[i] = true;
            w.input.mouse_click_count[i] = 1;
            // Tests the position of the last motion event and closes at once, before a frame has
            // seen the press.
            if (b == morrin::Mouse_Button::Left) press_outside(p);
        } else {
            w.input.mouse_released[i] = true;
        }
    };
    c.on_pointer_axis = [&p, &w](float dx, float dy) {
        w.had_events = true;
        // The sign is turned and the distance divided by 12, so a dx of 24 adds -2. Events
        // arriving before the next frame add up.
        w.input.scroll[0] += dx / -12;
        w.input.scroll[1] += dy / -12;
        p.dirty = true;
    };
    c.on_mods = [&p, &w](std::uint32_t mask) {
        // Only the low four bits are kept: a mask of 21 gives 5.
        w.input.modifiers = morrin::Modifier_Set(mask & 15);
        p.dirty = true;
    };
    c.on_key = [&p, &w](std::uint32_t sym, std::string_view text, bool pressed) {
        p.dirty = true;
        auto key = key_of(sym);
        bool list_keys = p.launcher_open || p.clip_open;
        // While the launcher or the clipboard is open, Up and Down move its selection further
        // down, so they are kept from the widgets' key state.
        if (key && !(list_keys && (*key == morrin::Key::Up || *key == morrin::Key::Down))) {
            w.had_events = true;
            if (pressed) {
                w.input.keys_pressed.set(std::size_t(*key));
                w.input.keys_down.set(std::size_t(*key));
            } else {
                w.input.keys_released.set(std::size_t(*key));
                w.input.keys_down.reset(std::size_t(*key));
            }
        }
        // The widgets need releases too, but everything from here on acts on presses alone.
        if (!pressed) return;
        // The first byte decides. Control characters such as Backspace's 0x08 are no text, while
        // the cast lets the lead byte of a multi-byte character through.
        bool printable = !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f;
        if (p.launcher_open) {
            using morrin::Key;
            std::optional<Launcher_Key> lk;
            if (key == Key::Up) lk = Launcher_Key::Up;
            if (key == Key::Down) lk = Launcher_Key::Down;
            if (key == Key::Enter) lk = Launcher_Key::Enter;
            if (key == Key::Escape) lk = Launcher_Key::Escape;
            if (lk) {
                // Returning here keeps Escape from also reaching the pop-up closing at the end,
                // and Enter from being taken as text.
                launcher_key(p, *lk);
                return;
            }
            // The rest edits the search field: text, Backspace, the caret's keys.
        }
        if (printable) {
            w.had_events = true;
            // Appended, as more than one key can be pressed before a frame reads the text.
            w.input.text += text;
        }
        if (p.clip_open) {
            Clip_State& c = p.clip;
            int n = int(c.view.size());
            // The selection stops at both ends: with three rows and row 2 selected, Down leaves it
            // there. With no rows neither key moves it.
            if (key == morrin::Key::Up && c.sel > 0) --c.sel;
            if (key == morrin::Key::Down && c.sel + 1 < n) ++c.sel;
            // The range test comes first because it guards the index into the view. When clip_copy
            // returns false the list stays open.
            if (key == morrin::Key::Enter && c.sel < n && clip_copy(c, c.view[std::size_t(c.sel)])) close_clipboard(p);
            if (key == morrin::Key::Escape) close_clipboard(p);
        }
        if (key == morrin::Key::Escape && p.clip_open) p.clip_open = false;
        // Escape closes the open pop-up (a display's picker before its pop-up).
        if (key == morrin::Key::Escape) {
            if (!p.modepick.empty() || !p.mirror_pick.empty()) {
                p.modepick.clear();
                p.mirror_pick.clear();
            } else {
                close_popups(p, Popup::None);
            }
        }
    };
    // Without the keyboard the launcher and the clipboard can't be typed into, so both close. The
    // apply_region call at the end of the turn then works out the keyboard mode afresh.
    c.on_kb_leave = [&p] {
        close_launcher(p);
        p.clip_open = false;
        p.dirty = true;
    };
}

}  // namespace morrin_panel
