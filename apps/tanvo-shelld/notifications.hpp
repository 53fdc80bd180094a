// The notification server: org.freedesktop.Notifications for programs, the daemon's own
// org.tanvo.Shell1.Notifications for the shell, and the in-daemon interface other modules
// post through. One list, newest first, is also the history: bounded by history_max of
// notifications.conf and saved to notifications.history in the state folder.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tanvo_shelld {

enum close_reason : std::uint32_t {
    CLOSED_EXPIRED = 1,
    CLOSED_DISMISSED = 2,
    CLOSED_BY_APP = 3,
    CLOSED_UNDEFINED = 4,
};

// Called once: with the action key after InvokeAction of one of its actions, or with an
// empty key when the notification is closed for a reason other than CLOSED_BY_APP.
using notification_action_fn = void (*)(std::uint32_t id, std::string_view key);

// The list never holds more, whatever history_max says (0 or less: as many as this). The
// limits of one call and the rate per sender are the desktop's (notifypolicy);
// TANVO_SHELLD_NOTIFY_RATE may set another rate, 0 for none.
inline constexpr std::uint32_t notify_max_listed = 1000;

// One notification as the history file keeps it.
struct history_entry {
    std::uint32_t id = 0;
    std::uint64_t time_us = 0;
    std::uint8_t urgency = 1;
    bool resident = false;
    std::string app_name, desktop_entry, app_icon, image_path, category, summary, body;
    std::vector<std::string> actions;
    // The unique name of the program that sent it (empty for the daemon's own notices): it
    // may still replace or close it after a restart of the daemon on the same bus.
    std::string owner;
};

struct history {
    bool dnd = false;
    std::string bus_id;                  // the session bus the owners' names belong to
    std::vector<history_entry> entries;  // oldest first
};

// The history file's text: a header with the Do Not Disturb flag (and the bus id), then a
// line per entry, whose owner follows as a 13th field that readers of the 12 leave alone.
std::string history_text(const history& h);
// The file's text read back; a bad header gives an empty history, bad lines are skipped.
history history_parse(std::string_view text);

int notifications_init(shelld* s);
void notifications_finish();

// Posts a notice from inside the daemon (no timeout, no category, desktop entry or image).
// `actions`: key, label, key, label … ending with nullptr, or nullptr. 0 when the module
// is not running. `replaces_id` replaces only a notice posted inside the daemon.
std::uint32_t notifications_post(const char* app_name, const char* icon, const char* summary, const char* body,
                                 std::uint8_t urgency, bool transient, std::uint32_t replaces_id,
                                 const char* const* actions, notification_action_fn on_action);
// Closes a notice with CLOSED_BY_APP (its handler is not called); 0 is ignored.
void notifications_withdraw(std::uint32_t id);
bool notifications_dnd();
void notifications_set_dnd(bool on);

}  // namespace tanvo_shelld
