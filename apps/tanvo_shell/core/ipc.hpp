// The compositor's side of things: one long-lived subscription on a worker thread turns
// the compositor's events into Compositor_Event messages (reconnecting every 2 s when the
// connection breaks), and short queries name the primary and the focused screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/tanvo_shell/core/msg.hpp"
#include "veska/run/job.hpp"

namespace tanvo_shell {

// What an event frame becomes: nothing, or a message that may want the focused screen.
struct Event_Plan {
    Compositor_Event msg;
    bool wants_output = false;
};
std::optional<Event_Plan> event_plan(std::uint32_t id, std::string_view payload);

// The name of the screen of an outputs reply whose `flag` is true: "primary", "focused" (the
// pointer's) or "keyboard" (the focused window's); empty when no object has the flag or the
// reply is not a JSON array.
std::string output_named(std::string_view reply, std::string_view flag);
// The same asked of the compositor; empty when it cannot be reached.
std::string ipc_output(std::string_view flag);
// Tells the compositor that the popup about to open answers a screen reader's action, so that
// its grab, which names no input the compositor saw, is let be; waits for the answer.
void ipc_reader_popup();

// The event feed's job: runs until its stop flag, posting Compositor_Event.
void ipc_events_work(veska::Job& job);
// Posts Primary with the primary screen's name, and ends.
void primary_work(veska::Job& job);

}  // namespace tanvo_shell
