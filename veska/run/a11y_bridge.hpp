// The accessibility bridge's own connection to the accessibility bus, on the loop's
// thread: started once at start-up, dispatched every turn, stopped at shut-down or when
// the bus goes away.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace atspi {
struct Bridge;
struct Key_Event;
}

namespace veska {

// Finds the accessibility bus (AT_SPI_BUS_ADDRESS, else org.a11y.Bus on the session bus),
// opens the bridge's connection, serves the accessible objects on it and embeds the
// application's root with the registry; on failure the reason, with nothing left open.
std::expected<void, std::string> a11y_start(std::string_view app_name);
// Dispatches what the bus sent. False when the connection has gone ("the accessibility
// bus went away" under VESKA_A11Y_DEBUG=1): the caller then takes the descriptor out of
// its wait and stops the bridge, which closes it.
bool a11y_pump();
// Closes the bus connection; nothing when the bridge is not running.
void a11y_stop();
bool a11y_running();
// Whether a reader listens for keys (the bridge would offer them).
bool a11y_keys_heard();
// Offers a key to the reader's keystroke listeners, waiting a bounded time; true when one
// consumed it.
bool a11y_offer_key(const atspi::Key_Event& key);
// The connection's descriptor, for the loop's wait; −1 when the bridge is not running.
int a11y_fd();
// The object server's record while the bridge runs (its registration, the registry's
// reference); null otherwise.
const atspi::Bridge* a11y_bridge_record();

}  // namespace veska
