// The locker's session lock over the classic client glue (`wl/`): the lock object, one
// lock surface per output in a table of eight slots (the slot is the output's identity in
// the locker), the configures of each, and the keyboard with its focus. Everything runs on
// the locker's one thread; events are read only inside tql_init, tql_lock, tql_pump and
// tql_unlock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct wl_surface;
struct ext_session_lock_manager_v1;
struct ext_session_lock_v1;
struct ext_session_lock_surface_v1;

namespace morrin_locker {

inline constexpr int max_slots = 8;

struct Slot {
    bool present = false;  // an output occupies the slot
    std::uint32_t global_name = 0;
    wl_output* output = nullptr;
    wl_surface* base_surface = nullptr;
    ext_session_lock_surface_v1* lock_surface = nullptr;
    std::int32_t width = 0, height = 0;  // of the latest configure, acknowledged at once
    bool configured = false;
};

using Key_Handler = std::function<void(std::uint32_t keysym, std::string_view text, bool pressed)>;

struct Lock_State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* comp = nullptr;
    wl_shm* shm = nullptr;  // for the fallback prompt
    ext_session_lock_manager_v1* lockmgr = nullptr;
    ext_session_lock_v1* lock = nullptr;
    bool locked = false, finished = false;
    int focus_idx = 0;     // the slot that last had keyboard enter
    int topology_gen = 0;  // raised when an output comes or goes
    int configure_gen = 0;  // raised by every configure of a lock surface
    std::array<Slot, max_slots> out;
    Key_Handler on_key;
};
Lock_State& lock_state();

// Connects (WAYLAND_DISPLAY) and binds the globals in two roundtrips: true with a
// compositor, a session-lock manager and at least one output.
bool tql_init();
// Asks for the lock and waits for it (10 s at most), then makes a lock surface on every
// output and waits (200 roundtrips at most) for their configures; true while held.
bool tql_lock();
void tql_set_key_handler(Key_Handler on_key);
inline constexpr int tql_max_outputs() {
    return max_slots;
}
bool tql_present(unsigned slot);
bool tql_configured(unsigned slot);
std::int32_t tql_width_at(unsigned slot);
std::int32_t tql_height_at(unsigned slot);
wl_surface* tql_surface_at(unsigned slot);
int tql_focus_index();
int tql_topology_gen();
bool tql_finished();
wl_display* tql_display();
// Reads and dispatches events for at most `timeout_ms`; negative on a connection error.
int tql_pump(int timeout_ms);
// unlock_and_destroy and a roundtrip, when the lock is held.
void tql_unlock();
// The slot's lock surface and surface destroyed, its output let go, the slot emptied.
void tql_destroy_slot(unsigned slot);

// The framework's Vulkan-surface maker for the window of a slot (`user` is the slot index).
bool create_surface(void* instance, void* user, std::uint64_t* surface);

}  // namespace morrin_locker
