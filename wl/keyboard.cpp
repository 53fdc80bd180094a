#include "wl/keyboard.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

namespace wl {

// A keymap text larger than this is not a keymap.
constexpr std::uint32_t max_keymap_bytes = 16u << 20;

int repeat_interval(int rate) {
    if (rate <= 0) return 40;
    return rate >= 1000 ? 1 : 1000 / rate;
}

int repeat_timeout(const Key_Repeat& r, std::int64_t now, int timeout_ms) {
    if (r.keycode == 0) return timeout_ms;
    std::int64_t left = r.next_ms - now;
    if (left < 0) left = 0;
    if (timeout_ms < 0 || left < timeout_ms) return static_cast<int>(left);
    return timeout_ms;
}

bool repeat_due(Key_Repeat& r, std::int64_t now) {
    if (r.keycode == 0 || now < r.next_ms) return false;
    std::int64_t next = r.next_ms + repeat_interval(r.rate);
    r.next_ms = next < now ? now + repeat_interval(r.rate) : next;
    return true;
}

bool keyboard_keymap(Keyboard& kb, std::uint32_t format, int fd, std::uint32_t size) {
    if (format != XKB_KEYMAP_FORMAT_TEXT_V1 || size == 0 || size > max_keymap_bytes) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return false;
    if (!kb.ctx) kb.ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The text ends at its NUL, or at the end of the mapping when it has none.
    const char* text = static_cast<const char*>(map);
    std::size_t len = strnlen(text, size);
    xkb_keymap* km =
        kb.ctx ? xkb_keymap_new_from_buffer(kb.ctx, text, len, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
               : nullptr;
    ::munmap(map, size);
    if (!km) return false;
    xkb_state* st = xkb_state_new(km);
    if (!st) {
        xkb_keymap_unref(km);
        return false;
    }
    if (kb.state) xkb_state_unref(kb.state);
    if (kb.keymap) xkb_keymap_unref(kb.keymap);
    kb.keymap = km;
    kb.state = st;
    kb.mod_shift_index = xkb_keymap_mod_get_index(km, XKB_MOD_NAME_SHIFT);
    kb.mod_ctrl_index = xkb_keymap_mod_get_index(km, XKB_MOD_NAME_CTRL);
    kb.mod_alt_index = xkb_keymap_mod_get_index(km, XKB_MOD_NAME_ALT);
    kb.mod_super_index = xkb_keymap_mod_get_index(km, XKB_MOD_NAME_LOGO);
    kb.repeat.keycode = 0;
    return true;
}

namespace {

Key_Press press_of(Keyboard& kb, std::uint32_t keycode) {
    Key_Press p;
    p.keysym = xkb_state_key_get_one_sym(kb.state, keycode);
    char buf[64];
    int n = xkb_state_key_get_utf8(kb.state, keycode, buf, sizeof buf);
    if (n > 0) p.text.assign(buf, static_cast<std::size_t>(n) < sizeof buf ? n : sizeof buf - 1);
    p.pressed = true;
    return p;
}

}  // namespace

std::optional<Key_Press> keyboard_key(Keyboard& kb, std::uint32_t key, std::uint32_t state, std::int64_t now) {
    if (!kb.state) return std::nullopt;
    std::uint32_t keycode = key + 8;
    if (state == 1) {
        Key_Press p = press_of(kb, keycode);
        if (kb.repeat.rate > 0 && xkb_keymap_key_repeats(kb.keymap, keycode)) {
            kb.repeat.keycode = keycode;
            kb.repeat.next_ms = now + kb.repeat.delay;
        } else {
            kb.repeat.keycode = 0;
        }
        return p;
    }
    if (kb.repeat.keycode == keycode) kb.repeat.keycode = 0;
    Key_Press p;
    p.keysym = xkb_state_key_get_one_sym(kb.state, keycode);
    return p;
}

std::optional<Key_Press> keyboard_repeat(Keyboard& kb, std::int64_t now) {
    if (!kb.state || !repeat_due(kb.repeat, now)) return std::nullopt;
    return press_of(kb, kb.repeat.keycode);
}

std::uint32_t keyboard_mods(Keyboard& kb, std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                            std::uint32_t group) {
    if (!kb.state) return 0;
    xkb_state_update_mask(kb.state, depressed, latched, locked, 0, 0, group);
    auto on = [&](std::uint32_t index) {
        return index != XKB_MOD_INVALID && xkb_state_mod_index_is_active(kb.state, index, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    return (on(kb.mod_shift_index) ? mod_shift : 0) | (on(kb.mod_ctrl_index) ? mod_ctrl : 0) |
           (on(kb.mod_alt_index) ? mod_alt : 0) | (on(kb.mod_super_index) ? mod_super : 0);
}

void keyboard_leave(Keyboard& kb) {
    kb.repeat.keycode = 0;
}

void keyboard_free(Keyboard& kb) {
    if (kb.state) xkb_state_unref(kb.state);
    if (kb.keymap) xkb_keymap_unref(kb.keymap);
    if (kb.ctx) xkb_context_unref(kb.ctx);
    Key_Repeat r = kb.repeat;
    kb = Keyboard{};
    kb.repeat.rate = r.rate;
    kb.repeat.delay = r.delay;
}

}  // namespace wl
