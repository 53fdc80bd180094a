// The cues on which the media programs pause, and the two watchers that post them: the
// sound server's default output leaving the listener's ears (through pactl), and logind
// announcing sleep on the system bus.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pausecue {

enum class Cue : std::uint8_t { Headphones_Gone, Sleeping };

using Post = std::function<void(Cue)>;
// Starts both watchers on threads of their own, the first time it is called in a process
// (later calls do nothing); `post` then carries each cue to the program.
void watch(Post post);

// ---- the output watcher ----

// The default sound output as pactl reports it; all empty when not reported.
struct Output {
    std::string name, port, form_factor;
};
// True for a Bluetooth sink, a headphone or headset port or form factor.
bool on_ears(const Output& o);
// pactl's "info" and "list sinks", each given two seconds: the default sink's name, active
// port and form factor; none when a run fails or the sink is not listed.
std::optional<Output> output_now(const std::string& pactl, const std::vector<std::string>& env);
// The environment pactl runs with: the caller's without LC_ALL, LC_MESSAGES and LANGUAGE,
// then "LC_ALL=C".
std::vector<std::string> child_env(const char* const* environ_list);
// Whether a line of "pactl subscribe" tells of a sink or the server changing.
bool sink_event(std::string_view line);
// Runs "pactl subscribe" (restarted with a back-off after it ends) and posts Headphones_Gone
// when a check after its events finds the output went from the ears to elsewhere. Checks
// are at least 250 ms apart: a burst of events makes one. Returns when `stop` is set, when
// pactl is not found, or after four runs in a row that lasted under 30 s.
// `checked`, when set, hears each output read (the baseline of a run and every check).
void watch_outputs(const Post& post, const std::atomic<bool>& stop, const std::string& pactl_name = "pactl",
                   const std::function<void(const Output&)>& checked = {});

// ---- the sleep watcher ----

// Listens for logind's PrepareForSleep on the bus at `address` and posts Sleeping for one
// carrying true, sent by the owner of "org.freedesktop.login1" (a signal from any other
// sender is ignored). Returns when `stop` is set or the bus connection ends.
void watch_sleep(const Post& post, const std::string& address, const std::atomic<bool>& stop);
// DBUS_SYSTEM_BUS_ADDRESS, else the system bus's standard socket.
std::string system_bus_address();

}  // namespace pausecue
