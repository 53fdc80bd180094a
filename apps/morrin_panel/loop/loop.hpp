// The panel's process: start-up on its output, the loop that follows the compositor and
// draws when something changed, the input the glue hands over, and the input region.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/morrin_panel/core/state.hpp"
#include "morrin/morrin.hpp"
#include "wl/wl.hpp"

namespace morrin_panel {

// The whole program: 0 after the surface closed or the display went, 1 when start-up failed.
// `mode`, the first argument: "clip-selftest", "apps", "selftest", "treetest" or "ipctest" run a diagnostic
// mode instead of the loop; anything else starts the panel.
int run_panel(std::string_view mode = {});

// ---- diagnostic modes (standard error) ----

// The applications as the panel sees them.
int list_apps();
// The clipboard history as the pop-up shows it, on standard output.
int list_clipboard();
// After start-up: the self-test's six frames through `frame` (0 when its one click
// arrived, else 1), or the window or workspace list as parsed (0).
struct Msg;
int diagnostic_mode(Panel& p, std::string_view mode, morrin::Window& w,
                    const std::function<std::vector<Msg>(bool& began)>& frame);
// Text as a quoted literal: double quotes, with quotes, backslashes and control characters escaped.
std::string in_quotes(std::string_view s);

// ---- the pieces, for the tests ----

// keysym → the framework's key; none for keys it has no name for.
std::optional<morrin::Key> key_of(std::uint32_t keysym);
// The input hooks: the window's input record filled, the launcher's keys, a press outside
// an open pop-up closing it.
void install_input_hooks(Panel& p, morrin::Window& w);
// The compositor's events of one drain (bit n for event n).
void handle_events(Panel& p, std::uint32_t mask);
// Whether any pop-up is open (the surface then takes input everywhere).
bool popup_open(const Panel& p);
// The input region for a surface of this size: the bar alone, or none (everywhere) while a
// pop-up is open.
std::optional<wl::Rect> bar_region(const Panel& p, std::int32_t width, std::int32_t height);
// The toast column's rectangle while toasts show (clicks reach their buttons); none otherwise.
std::optional<wl::Rect> toast_column_region(const Panel& p, std::int32_t width, std::int32_t height);
// Connects the request link (TANVOSOCK, else TANVOSOCK_FALLBACK) and, on TANVOSOCK alone,
// the subscribed event connection.
void connect_compositor(Panel& p);
// The subscribed event connection on TANVOSOCK; false when it could not be made.
bool subscribe_events(Panel& p);

}  // namespace morrin_panel
