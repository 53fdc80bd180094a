// libxkbcommon, opened by name at run time: the keymap record each backend embeds,
// and the translation of its state into platform keys, modifiers and text.
#pragma once

#include <xkbcommon/xkbcommon.h>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

#include "platform/event.hpp"

namespace platform::xkb {

#define TANVO_XKB_FUNCTIONS(X)                                                                                      \
    X(xkb_context_new)                                                                                              \
    X(xkb_context_unref) X(xkb_keymap_new_from_string) X(xkb_keymap_new_from_buffer) X(xkb_keymap_unref)            \
        X(xkb_keymap_key_repeats) X(xkb_keymap_key_get_syms_by_level) X(xkb_state_new) X(xkb_state_unref)           \
            X(xkb_state_update_key) X(xkb_state_update_mask) X(xkb_state_key_get_one_sym) X(xkb_state_key_get_utf8) \
                X(xkb_state_key_get_layout) X(xkb_state_mod_name_is_active) X(xkb_state_led_name_is_active)         \
                    X(xkb_state_serialize_layout) X(xkb_keymap_num_layouts) X(xkb_keymap_layout_get_name)           \
                        X(xkb_keysym_get_name)

struct Keyboard {
    void* handle = nullptr;
#define TANVO_X(f) decltype(&::f) f = nullptr;
    TANVO_XKB_FUNCTIONS(TANVO_X)
#undef TANVO_X
    bool loaded = false;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
};

// Loads "libxkbcommon.so.0" (once per record) and makes a context. The error is the
// library's file name, the first missing function, or "xkb_context_new failed".
struct Load_Result {
    bool ok = false;
    std::string error;
};
Load_Result load(Keyboard& k, const char* file = "libxkbcommon.so.0");
// Drops state, keymap and context and closes the library.
void unload(Keyboard& k);

// The effective modifiers of the current state.
Mods mods(const Keyboard& k);

struct Keyboard_Info {
    Lock_Keys locks;
    std::uint32_t layout = 0;
    std::uint32_t layouts = 0;
    friend bool operator==(const Keyboard_Info&, const Keyboard_Info&) = default;
};
Keyboard_Info keyboard(const Keyboard& k);

struct Translated {
    std::string_view text;  // allocated with the given allocator; empty when it types nothing
    Key key = Key::Unknown;
    std::uint32_t keysym = 0;
};
Translated translate(const Keyboard& k, std::uint32_t code, std::pmr::memory_resource* alloc);

Key keysym_to_key(std::uint32_t keysym);

// Whether UTF-8 text holds a control character (invalid bytes count as U+FFFD).
bool has_control(std::string_view utf8);

}  // namespace platform::xkb
