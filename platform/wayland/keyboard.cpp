// The keyboard: keymaps through libxkbcommon, keys, text, modifiers, key repeat.
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

// The largest keymap taken from a compositor; real ones are tens of kilobytes.
constexpr std::uint64_t keymap_max = 16u << 20;

void keyboard_sync(State& s, bool force) {
    xkb::Keyboard_Info info = xkb::keyboard(s.keymap);
    if (!force && info == s.keyboard_info) return;
    s.keyboard_info = info;
    const char* layout = nullptr;
    if (s.keymap.keymap) layout = s.keymap.xkb_keymap_layout_get_name(s.keymap.keymap, info.layout);
    std::string_view name = layout ? layout : "";
    debugf(s, "keyboard: locks [caps=%d num=%d], layout %u of %u \"%s\"", info.locks.has(Lock_Key::Caps),
           info.locks.has(Lock_Key::Num), info.layout + 1, info.layouts, layout ? layout : "");
    push(s, Ev_Keyboard{info.locks, arena_copy(s, name), static_cast<int>(info.layouts)});
}

void emit_key(State& s, std::uint32_t code, bool repeat) {
    if (!s.keyboard_focus) return;
    auto t = xkb::translate(s.keymap, code, s.arena);
    Surface id = static_cast<Surface>(s.keyboard_focus->id);
    push(s, Ev_Key{id, t.key, t.keysym, true, repeat, s.mods, code, t.text});
    if (!t.text.empty() && !s.mods.has(Mod::Ctrl) && !s.mods.has(Mod::Alt) && !s.mods.has(Mod::Super))
        push(s, Ev_Text{id, t.text});
}

void repeat_arm(State& s) {
    itimerspec spec{};
    if (s.repeat_rate == 1)
        spec.it_interval.tv_sec = 1;
    else
        spec.it_interval.tv_nsec = 1'000'000'000 / s.repeat_rate;
    if (s.repeat_delay > 0) {
        std::int64_t ns = std::int64_t{s.repeat_delay} * 1'000'000;
        spec.it_value.tv_sec = ns / 1'000'000'000;
        spec.it_value.tv_nsec = ns % 1'000'000'000;
    } else {
        spec.it_value = spec.it_interval;
    }
    timerfd_settime(s.repeat_timer, 0, &spec, nullptr);
}

void on_keymap(void* data, wl::Wl_Keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    State& s = state_data(data);
    auto& k = s.keymap;
    if (format != 1 || !k.loaded) {
        debugf(s, "keymap format %u ignored (xkb loaded=%s)", format, k.loaded ? "true" : "false");
        close(fd);
        return;
    }
    struct stat sb{};
    if (size == 0 || size > keymap_max || fstat(fd, &sb) != 0 || static_cast<std::uint64_t>(sb.st_size) < size) {
        debugf(s, "keymap mmap failed: a keymap of %u bytes does not fit its file", size);
        close(fd);
        return;
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        debugf(s, "keymap mmap failed: %s", std::strerror(errno));
        close(fd);
        return;
    }
    if (k.state) k.xkb_state_unref(k.state);
    if (k.keymap) k.xkb_keymap_unref(k.keymap);
    k.state = nullptr;
    k.keymap = nullptr;
    // The mapping need not end in a NUL: compile exactly its bytes, less trailing NULs.
    const char* text = static_cast<const char*>(map);
    std::size_t len = size;
    while (len > 0 && text[len - 1] == '\0') --len;
    k.keymap =
        k.xkb_keymap_new_from_buffer(k.context, text, len, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (k.keymap) k.state = k.xkb_state_new(k.keymap);
    if (!k.keymap || !k.state) {
        if (k.keymap) k.xkb_keymap_unref(k.keymap);
        k.keymap = nullptr;
        debugf(s, "xkb_keymap_new_from_string failed");
        munmap(map, size);
        close(fd);
        return;
    }
    s.mods = xkb::mods(k);
    debugf(s, "keymap loaded (%u bytes)", size);
    keyboard_sync(s, true);
    munmap(map, size);
    close(fd);
}

void on_enter(void* data, wl::Wl_Keyboard*, std::uint32_t serial, wl::Wl_Surface* surface, wl_array*) {
    State& s = state_data(data);
    Surface_State* r = surface_of(s, surface);
    if (!r) return;
    s.keyboard_focus = r;
    s.keyboard_enter_serial = serial;
    debugf(s, "keyboard focus: surface %u", r->id);
    push(s, Ev_Focus{static_cast<Surface>(r->id), true});
}

void on_leave(void* data, wl::Wl_Keyboard*, std::uint32_t, wl::Wl_Surface* surface) {
    State& s = state_data(data);
    repeat_stop(s);
    Surface_State* r = surface_of(s, surface);
    if (!r) r = s.keyboard_focus;
    if (!r) {
        s.keyboard_focus = nullptr;
        return;
    }
    debugf(s, "keyboard left surface %u", r->id);
    push(s, Ev_Focus{static_cast<Surface>(r->id), false});
    if (s.keyboard_focus == r) s.keyboard_focus = nullptr;
}

void on_key(void* data, wl::Wl_Keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t key, std::uint32_t state) {
    State& s = state_data(data);
    s.input_serial = serial;
    if (!s.keyboard_focus) return;
    s.input_surface = s.keyboard_focus->id;
    if (key > UINT32_MAX - 8) return;
    std::uint32_t code = key + 8;
    if (state != 1) {
        auto t = xkb::translate(s.keymap, code, s.arena);
        push(s,
             Ev_Key{static_cast<Surface>(s.keyboard_focus->id), t.key, t.keysym, false, false, s.mods, code, t.text});
        if (code == s.repeat_key) repeat_stop(s);
        return;
    }
    emit_key(s, code, false);
    if (s.repeat_rate > 0 && s.keymap.keymap && s.keymap.xkb_keymap_key_repeats(s.keymap.keymap, code)) {
        s.repeat_key = code;
        repeat_arm(s);
    }
}

void on_modifiers(void* data, wl::Wl_Keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                  std::uint32_t locked, std::uint32_t group) {
    State& s = state_data(data);
    if (s.keymap.state) {
        s.keymap.xkb_state_update_mask(s.keymap.state, depressed, latched, locked, 0, 0, group);
        s.mods = xkb::mods(s.keymap);
    } else {
        s.mods = {};
    }
    debugf(s, "modifiers: depressed %x latched %x locked %x group %u", depressed, latched, locked, group);
    keyboard_sync(s, false);
}

void on_repeat_info(void* data, wl::Wl_Keyboard*, std::int32_t rate, std::int32_t delay) {
    State& s = state_data(data);
    s.repeat_rate = rate > 0 ? rate : 0;
    s.repeat_delay = delay > 0 ? delay : 0;
}

const wl::Wl_Keyboard_Listener keyboard_listener{on_keymap, on_enter, on_leave, on_key, on_modifiers, on_repeat_info};

}  // namespace

void keyboard_bind(State& s) {
    s.keyboard = wl::wl_seat_get_keyboard(s.seat);
    wl::add_listener(s.keyboard, &keyboard_listener, &s);
    if (version_of(s.keyboard) < 4) {
        s.repeat_rate = 25;
        s.repeat_delay = 600;
    }
    debugf(s, "seat: keyboard v%u", version_of(s.keyboard));
}

void keyboard_release(State& s) {
    if (version_of(s.keyboard) >= 3)
        wl::wl_keyboard_release(s.keyboard);
    else
        wl::wl_keyboard_destroy(s.keyboard);
    s.keyboard = nullptr;
    repeat_stop(s);
    if (s.keyboard_focus) {
        push(s, Ev_Focus{static_cast<Surface>(s.keyboard_focus->id), false});
        s.keyboard_focus = nullptr;
    }
}

void repeat_stop(State& s) {
    if (s.repeat_key == 0) return;
    s.repeat_key = 0;
    itimerspec off{};
    timerfd_settime(s.repeat_timer, 0, &off, nullptr);
}

void key_repeat_fire(State& s) {
    if (s.repeat_key == 0) return;
    if (s.keyboard_focus)
        emit_key(s, s.repeat_key, true);
    else
        repeat_stop(s);
}

}  // namespace platform::wayland
