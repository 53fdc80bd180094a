// The compositor's window, workspace and output lists as the panel reads them, and the
// commands it sends. Replies are read whole (up to the IPC's 1 MiB), so a busy desktop's
// lists parse; a reply that is not a JSON array gives an empty list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/morrin_panel/core/state.hpp"
#include "apps/screens/outputs.hpp"

namespace morrin_panel {

struct Window {
    bool skip = false;
    std::int64_t id = 0;
    std::string app_id, title;
    bool focused = false, floating = false, urgent = false;
    std::string output;
};
struct Workspace {
    std::int64_t num = 0;
    std::string name;
    bool focused = false, visible = false, tiling = false;
    std::string tile_mode, output, pref_output;
    std::int64_t window_count = 0;
};
struct Output_Info {
    std::string name;
    bool active = false, focused = false;  // focused: the pointer's
    bool keyboard = false;                 // showing the window with the keyboard (else the pointer's)
    std::int64_t height = 0;               // of its rect
    std::int64_t x = 0, y = 0;  // its place in the layout
};

std::vector<Window> parse_windows(std::string_view json, bool include_skipped);
std::vector<Workspace> parse_workspaces(std::string_view json);
std::vector<Output_Info> parse_outputs(std::string_view json);

std::vector<Window> fetch_windows(Panel& p, bool include_skipped);
std::vector<Workspace> fetch_workspaces(Panel& p);
std::vector<Output_Info> fetch_outputs(Panel& p);
// The outputs as whole records (modes, scale, rotation, mirroring); empty on any failure.
std::vector<screens::Output> fetch_screens(Panel& p);

// A text command; dropped when there is no compositor.
void comp_cmd(Panel& p, std::string_view text);
void focus_window(Panel& p, std::int64_t id);

}  // namespace morrin_panel
