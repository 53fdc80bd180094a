/*
 * Opens libxkbcommon with dlopen and turns the key codes of a keyboard state into platform keys,
 * modifiers, lock states and text. load fills a Keyboard with function pointers and a context; the
 * keymap and state are set elsewhere, and until a state exists the query functions return default
 * values. Events go through translate, which asks the library for symbols and bytes, names the key
 * with keysym_to_key and drops text that has_control flags. The queries call through the pointers
 * in the record, so they must not run after unload has closed the library.
 */
#include "platform/xkb/xkb.hpp"

#include <dlfcn.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <cstring>

namespace platform::xkb {

// Builds everything in a local record and copies it to k only at the end, so a failed load leaves
// k as it was. A record that is already loaded returns success at once, whatever file is named.
Load_Result load(Keyboard& k, const char* file) {
    if (k.loaded) return {true, {}};
    // RTLD_NOW resolves the library's symbols here, so an unresolved one fails the open rather
    // than a later call; RTLD_LOCAL keeps its symbols from serving libraries opened later.
    void* h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!h) return {false, file};
    Keyboard next;
    const char* missing = nullptr;
// Expanded once per function in the list: decltype gives the pointer the type declared in the
// library's header, and #f makes the name to look up. The lookups go on after a miss, but only the
// first missing name is kept for the error.
#define TANVO_X(f)                                           \
    next.f = reinterpret_cast<decltype(&::f)>(dlsym(h, #f)); \
    if (!next.f && !missing) missing = #f;
    TANVO_XKB_FUNCTIONS(TANVO_X)
#undef TANVO_X
    if (missing) {
        dlclose(h);
        return {false, missing};
    }
    // Needs the pointers found above, hence after the check for missing ones. On failure the
    // library is closed again, as nothing else holds the handle.
    next.context = next.xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!next.context) {
        dlclose(h);
        return {false, "xkb_context_new failed"};
    }
    next.handle = h;
    next.loaded = true;
    k = next;
    return {true, {}};
}

// Releases in reverse order of creation. The unref functions live inside the library, so dlclose
// has to come last; calling them after it would jump into unmapped code.
void unload(Keyboard& k) {
    if (!k.loaded) return;
    if (k.state) k.xkb_state_unref(k.state);
    if (k.keymap) k.xkb_keymap_unref(k.keymap);
    if (k.context) k.xkb_context_unref(k.context);
    dlclose(k.handle);
    // Clears the pointers and the loaded flag, which makes a second unload do nothing and lets
    // load run again on the same record.
    k = Keyboard{};
}

// Asks the state about one named modifier at a time. Effective covers modifiers that are held
// down, latched or locked, so Caps Lock shows here while it is on, not just while its key is down.
Mods mods(const Keyboard& k) {
    Mods m;
    if (!k.state) return m;
    struct Pair {
        const char* name;
        Mod mod;
    };
    static constexpr Pair pairs[] = {{XKB_MOD_NAME_SHIFT, Mod::Shift},    {XKB_MOD_NAME_CTRL, Mod::Ctrl},
                                     {XKB_MOD_NAME_ALT, Mod::Alt},        {XKB_MOD_NAME_LOGO, Mod::Super},
                                     {XKB_MOD_NAME_CAPS, Mod::Caps_Lock}, {XKB_MOD_NAME_NUM, Mod::Num_Lock}};
    // The library answers 1 for active, 0 for inactive and -1 when the keymap has no modifier of
    // that name; testing for > 0 keeps the -1 from counting as set.
    for (auto [n, mod] : pairs)
        if (k.xkb_state_mod_name_is_active(k.state, n, XKB_STATE_MODS_EFFECTIVE) > 0) m.set(mod);
    return m;
}

// Needs both state and keymap: the locks and the current layout come from the state, the number of
// layouts from the keymap. With either absent the result is empty with zero layouts.
Keyboard_Info keyboard(const Keyboard& k) {
    Keyboard_Info info;
    if (!k.state || !k.keymap) return info;
    // Prefers the keymap's LED, whose answer of 0 or 1 is final. A negative answer means the
    // keymap has no such LED, and then the modifier decides, looked up as locked so that merely
    // holding the key down does not count.
    auto lock = [&](const char* led, const char* mod) {
        int on = k.xkb_state_led_name_is_active(k.state, led);
        if (on >= 0) return on > 0;
        return k.xkb_state_mod_name_is_active(k.state, mod, XKB_STATE_MODS_LOCKED) > 0;
    };
    info.locks.set(Lock_Key::Caps, lock(XKB_LED_NAME_CAPS, XKB_MOD_NAME_CAPS));
    info.locks.set(Lock_Key::Num, lock(XKB_LED_NAME_NUM, XKB_MOD_NAME_NUM));
    // A zero-based index: with two layouts and the second one active, layout is 1 and layouts is
    // 2.
    info.layout = k.xkb_state_serialize_layout(k.state, XKB_STATE_LAYOUT_EFFECTIVE);
    info.layouts = k.xkb_keymap_num_layouts(k.keymap);
    return info;
}

// Decodes the text before testing, since the bytes 0x80 to 0x9F are also ordinary continuation
// bytes: "À" is C3 80 and holds no control character, while C2 85 decodes to U+0085, which is one.
// Empty text gives false.
bool has_control(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            // The mask keeps the lead byte's payload bits; the loop below then adds six bits per
            // continuation byte. For "é", C3 A9, that is 3 << 6 | 0x29 = 0xE9.
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            // A continuation byte without a lead, or a byte from 0xF8 up, starts no sequence;
            // stepping over one byte resumes the search at the next.
            i += 1;
            continue;
        }  // U+FFFD passes
        if (i + len > s.size()) return false;
        bool bad = false;
        for (std::size_t j = 1; j < len; ++j) {
            auto d = static_cast<unsigned char>(s[i + j]);
            if ((d & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            cp = cp << 6 | (d & 0x3F);
        }
        if (bad) {
            // Skips just the lead byte, so the byte that broke the sequence is examined in its own
            // right. In E2 0A 41 the 0A is no continuation byte, and the next round finds it as a
            // line feed.
            i += 1;
            continue;
        }
        // The C0 controls, DEL and the C1 controls. Overlong forms are caught too, as the decoded
        // value is what counts: C0 8A yields 0x0A.
        if (cp <= 0x1F || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) return true;
        i += len;
    }
    return false;
}

// Fills three independent answers: keysym is the symbol under the current modifiers, key names the
// key regardless of Shift where it can, and text is what the press types. Any of them may stay
// empty; a symbol unknown to keysym_to_key can still carry text.
Translated translate(const Keyboard& k, std::uint32_t code, std::pmr::memory_resource* alloc) {
    Translated t;
    if (!k.state) return t;
    t.keysym = k.xkb_state_key_get_one_sym(k.state, code);
    xkb_layout_index_t layout = k.xkb_state_key_get_layout(k.state, code);
    const xkb_keysym_t* syms = nullptr;
    // Level 0 is the symbol without Shift in the layout active for this key. Shift+A therefore
    // gives keysym XKB_KEY_A, but key comes from XKB_KEY_a. The syms array belongs to the keymap
    // and is not freed here.
    int n = k.keymap ? k.xkb_keymap_key_get_syms_by_level(k.keymap, code, layout, 0, &syms) : 0;
    if (n > 0 && syms) t.key = keysym_to_key(syms[0]);
    // Falls back to the symbol with modifiers applied when level 0 gave nothing known; this can
    // also end as Unknown.
    if (t.key == Key::Unknown) t.key = keysym_to_key(t.keysym);
    char buf[64];
    int len = k.xkb_state_key_get_utf8(k.state, code, buf, sizeof buf);
    // The returned length leaves out the closing NUL and may exceed the buffer, so 63 is the
    // longest text that fits whole in 64 bytes; longer text is dropped rather than cut. The
    // control test keeps Return, Backspace or Ctrl+C, which yield control bytes, from counting as
    // typed text.
    if (len >= 1 && len <= 63 && !has_control({buf, static_cast<std::size_t>(len)})) {
        // Copied because buf ends with this call. The text has no closing NUL and lives as long as
        // the allocator's memory; nothing here gives it back.
        auto* p = static_cast<char*>(alloc->allocate(static_cast<std::size_t>(len), 1));
        std::memcpy(p, buf, static_cast<std::size_t>(len));
        t.text = {p, static_cast<std::size_t>(len)};
    }
    return t;
}

// Ranges are mapped by offset, the rest by the switch; a symbol in neither gives Unknown. The
// offsets rely on the Key enumerators A to Z, N0 to N9, F1 to F24 and KP_0 to KP_9 being
// consecutive: XKB_KEY_c is 2 past XKB_KEY_a and so becomes the value 2 past Key::A.
Key keysym_to_key(std::uint32_t s) {
    if (s >= XKB_KEY_a && s <= XKB_KEY_z) return static_cast<Key>(static_cast<unsigned>(Key::A) + (s - XKB_KEY_a));
    // Capitals map to the same keys as small letters, so the result does not depend on Shift or
    // Caps Lock.
    if (s >= XKB_KEY_A && s <= XKB_KEY_Z) return static_cast<Key>(static_cast<unsigned>(Key::A) + (s - XKB_KEY_A));
    if (s >= XKB_KEY_0 && s <= XKB_KEY_9) return static_cast<Key>(static_cast<unsigned>(Key::N0) + (s - XKB_KEY_0));
    if (s >= XKB_KEY_F1 && s <= XKB_KEY_F24) return static_cast<Key>(static_cast<unsigned>(Key::F1) + (s - XKB_KEY_F1));
    if (s >= XKB_KEY_KP_0 && s <= XKB_KEY_KP_9)
        return static_cast<Key>(static_cast<unsigned>(Key::KP_0) + (s - XKB_KEY_KP_0));
    switch (s) {
        // the symbols on the digit row (US layout)
        case XKB_KEY_parenright:
            return Key::N0;
        case XKB_KEY_exclam:
            return Key::N1;
        case XKB_KEY_at:
            return Key::N2;
        case XKB_KEY_numbersign:
            return Key::N3;
        case XKB_KEY_dollar:
            return Key::N4;
        case XKB_KEY_percent:
            return Key::N5;
        case XKB_KEY_asciicircum:
            return Key::N6;
        case XKB_KEY_ampersand:
            return Key::N7;
        case XKB_KEY_asterisk:
            return Key::N8;
        case XKB_KEY_parenleft:
            return Key::N9;
        case XKB_KEY_Escape:
            return Key::Escape;
        case XKB_KEY_Return:
            return Key::Enter;
        case XKB_KEY_Tab:
        // The symbol Shift+Tab commonly produces; without this case it would not be recognised as
        // Tab.
        case XKB_KEY_ISO_Left_Tab:
            return Key::Tab;
        case XKB_KEY_BackSpace:
            return Key::Backspace;
        case XKB_KEY_space:
            return Key::Space;
        case XKB_KEY_Left:
            return Key::Left;
        case XKB_KEY_Right:
            return Key::Right;
        case XKB_KEY_Up:
            return Key::Up;
        case XKB_KEY_Down:
            return Key::Down;
        case XKB_KEY_Home:
            return Key::Home;
        case XKB_KEY_End:
            return Key::End;
        case XKB_KEY_Page_Up:
            return Key::Page_Up;
        case XKB_KEY_Page_Down:
            return Key::Page_Down;
        case XKB_KEY_Insert:
            return Key::Insert;
        case XKB_KEY_Delete:
            return Key::Delete;
        case XKB_KEY_Shift_L:
            return Key::Shift_L;
        case XKB_KEY_Shift_R:
            return Key::Shift_R;
        case XKB_KEY_Control_L:
            return Key::Ctrl_L;
        case XKB_KEY_Control_R:
            return Key::Ctrl_R;
        case XKB_KEY_Alt_L:
            return Key::Alt_L;
        case XKB_KEY_Alt_R:
            return Key::Alt_R;
        case XKB_KEY_Super_L:
            return Key::Super_L;
        case XKB_KEY_Super_R:
            return Key::Super_R;
        case XKB_KEY_Caps_Lock:
            return Key::Caps_Lock;
        case XKB_KEY_Num_Lock:
            return Key::Num_Lock;
        case XKB_KEY_Scroll_Lock:
            return Key::Scroll_Lock;
        case XKB_KEY_Print:
            return Key::Print;
        case XKB_KEY_Pause:
            return Key::Pause;
        case XKB_KEY_Menu:
            return Key::Menu;
        // From here to the slash, the plain and shifted symbols of a US key share one Key.
        case XKB_KEY_minus:
        case XKB_KEY_underscore:
            return Key::Minus;
        case XKB_KEY_equal:
        case XKB_KEY_plus:
            return Key::Equal;
        case XKB_KEY_bracketleft:
        case XKB_KEY_braceleft:
            return Key::Bracket_L;
        case XKB_KEY_bracketright:
        case XKB_KEY_braceright:
            return Key::Bracket_R;
        case XKB_KEY_backslash:
        case XKB_KEY_bar:
            return Key::Backslash;
        case XKB_KEY_semicolon:
        case XKB_KEY_colon:
            return Key::Semicolon;
        case XKB_KEY_apostrophe:
        case XKB_KEY_quotedbl:
            return Key::Apostrophe;
        case XKB_KEY_grave:
        case XKB_KEY_asciitilde:
            return Key::Grave;
        case XKB_KEY_comma:
        case XKB_KEY_less:
            return Key::Comma;
        case XKB_KEY_period:
        case XKB_KEY_greater:
            return Key::Period;
        case XKB_KEY_slash:
        case XKB_KEY_question:
            return Key::Slash;
        // What the keypad digits send while Num Lock is off. Mapping them to the digit keys keeps
        // a keypad key's identity whatever Num Lock says, and apart from the separate Insert, End
        // and arrow keys.
        case XKB_KEY_KP_Insert:
            return Key::KP_0;
        case XKB_KEY_KP_End:
            return Key::KP_1;
        case XKB_KEY_KP_Down:
            return Key::KP_2;
        case XKB_KEY_KP_Page_Down:
            return Key::KP_3;
        case XKB_KEY_KP_Left:
            return Key::KP_4;
        case XKB_KEY_KP_Begin:
            return Key::KP_5;
        case XKB_KEY_KP_Right:
            return Key::KP_6;
        case XKB_KEY_KP_Home:
            return Key::KP_7;
        case XKB_KEY_KP_Up:
            return Key::KP_8;
        case XKB_KEY_KP_Page_Up:
            return Key::KP_9;
        case XKB_KEY_KP_Decimal:
        case XKB_KEY_KP_Delete:
        // Some layouts put a separator, often a comma, on the keypad's decimal key.
        case XKB_KEY_KP_Separator:
            return Key::KP_Decimal;
        case XKB_KEY_KP_Divide:
            return Key::KP_Divide;
        case XKB_KEY_KP_Multiply:
            return Key::KP_Multiply;
        case XKB_KEY_KP_Subtract:
            return Key::KP_Subtract;
        case XKB_KEY_KP_Add:
            return Key::KP_Add;
        case XKB_KEY_KP_Enter:
            return Key::KP_Enter;
        case XKB_KEY_KP_Equal:
            return Key::KP_Equal;
        case XKB_KEY_XF86AudioRaiseVolume:
            return Key::Volume_Up;
        case XKB_KEY_XF86AudioLowerVolume:
            return Key::Volume_Down;
        case XKB_KEY_XF86AudioMute:
            return Key::Volume_Mute;
        case XKB_KEY_XF86AudioMicMute:
            return Key::Mic_Mute;
        case XKB_KEY_XF86AudioPlay:
            return Key::Media_Play;
        case XKB_KEY_XF86AudioPause:
            return Key::Media_Pause;
        case XKB_KEY_XF86AudioMedia:
            return Key::Media_Play_Pause;
        case XKB_KEY_XF86AudioStop:
            return Key::Media_Stop;
        case XKB_KEY_XF86AudioPrev:
            return Key::Media_Prev;
        case XKB_KEY_XF86AudioNext:
            return Key::Media_Next;
        case XKB_KEY_XF86AudioRewind:
            return Key::Media_Rewind;
        // Fast forward in media, not to be confused with XF86Forward below, which is the
        // browser's.
        case XKB_KEY_XF86AudioForward:
            return Key::Media_Forward;
        case XKB_KEY_XF86AudioRecord:
            return Key::Media_Record;
        case XKB_KEY_XF86MonBrightnessUp:
            return Key::Brightness_Up;
        case XKB_KEY_XF86MonBrightnessDown:
            return Key::Brightness_Down;
        case XKB_KEY_XF86KbdBrightnessUp:
            return Key::Kbd_Brightness_Up;
        case XKB_KEY_XF86KbdBrightnessDown:
            return Key::Kbd_Brightness_Down;
        case XKB_KEY_XF86PowerOff:
            return Key::Power;
        case XKB_KEY_XF86Sleep:
            return Key::Sleep;
        case XKB_KEY_XF86WakeUp:
            return Key::Wake;
        case XKB_KEY_XF86Eject:
            return Key::Eject;
        case XKB_KEY_XF86Search:
            return Key::Search;
        case XKB_KEY_XF86HomePage:
            return Key::Home_Page;
        case XKB_KEY_XF86Mail:
            return Key::Mail;
        case XKB_KEY_XF86Calculator:
            return Key::Calculator;
        case XKB_KEY_XF86Explorer:
            return Key::Explorer;
        case XKB_KEY_XF86Favorites:
            return Key::Favorites;
        case XKB_KEY_XF86Tools:
            return Key::Tools;
        case XKB_KEY_XF86Refresh:
            return Key::Refresh;
        case XKB_KEY_XF86Back:
            return Key::Browser_Back;
        case XKB_KEY_XF86Forward:
            return Key::Browser_Forward;
        case XKB_KEY_XF86Display:
            return Key::Display_Switch;
        case XKB_KEY_XF86TouchpadToggle:
            return Key::Touchpad_Toggle;
        case XKB_KEY_XF86WLAN:
            return Key::Wlan;
        case XKB_KEY_XF86Bluetooth:
            return Key::Bluetooth;
        case XKB_KEY_XF86RFKill:
            return Key::Rf_Kill;
        default:
            return Key::Unknown;
    }
}

}  // namespace platform::xkb
