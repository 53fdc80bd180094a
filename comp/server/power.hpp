// Lid, suspend and idle (see power.cpp).
#pragma once

#include <cstdint>
#include <string_view>

struct wlr_input_device;
struct wl_listener;

namespace comp {

struct tanvo_server;
struct tanvo_toplevel;

// What closing the lid does, from the `lid_action` key of the power settings.
enum class Lid_Action : std::uint8_t { Suspend, Lock, Ignore };
// The action a power settings text names: the last `lid_action` line decides; a value
// beginning "lock" locks, one beginning "ignore" or "nothing" ignores, anything else
// (or no line) suspends.
Lid_Action lid_action_from_text(std::string_view text);
// From "HOME/.config/tanvo/power.conf"; suspend without HOME or the file.
Lid_Action zvo_lid_action(const char* home);

// Keeps a systemd-inhibit child holding the lid switch away from the login manager.
void lid_inhibit_ensure();
// Stops a suspend started by closing the lid, when it still runs.
void lid_suspend_cancel();
// A switch device arrived: its lid events act as the power settings say.
void power_new_switch(tanvo_server* s, wlr_input_device* dev);

// A window hidden this long is told it is suspended.
inline constexpr std::int64_t hidden_suspend_ms = 2000;
// Suspends windows hidden long enough and unsuspends shown ones; runs on every output
// frame and from its own timer.
void suspend_check(tanvo_server* s);
// Whether the idle notifier is held off: by an inhibitor of something seen, or by a
// shown full-screen window; never while locked.
void idle_recompute(tanvo_server* s);
// The session became active again (back from another virtual terminal).
void handle_session_active(wl_listener* l, void* data);

void power_init(tanvo_server* s);
void power_finish(tanvo_server* s);

}  // namespace comp
