// The server's Wayland connection: the desktop's outputs and their layout, the captured
// output, screencopy frames into one shared-memory buffer, and the client's input sent
// through a virtual pointer and keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/tanvo-remote/config/config.hpp"
#include "apps/tanvo-remote/input/input.hpp"

struct wl_display;

namespace remote {

struct Output_Slot {
    void* wl = nullptr;  // wl_output; null: a free slot
    void* xo = nullptr;  // zxdg_output_v1
    int lx = 0, ly = 0, lw = 0, lh = 0;  // logical place and size
    int pw = 0, ph = 0;                  // current mode in pixels
    std::string name;
    std::uint32_t reg_name = 0, version = 0;
};

enum class Capture_State : std::uint8_t { Pending, Ready, Failed };
struct Capture {
    void* buffer = nullptr;  // wl_buffer
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    int fd = -1;
    std::uint32_t format = 0;
    int width = 0, height = 0, stride = 0;
    Capture_State state = Capture_State::Failed;
    bool copy_sent = false;
};

struct Desktop;
struct Desktop_Deleter {
    void operator()(Desktop* d) const;
};
using Desktop_Ptr = std::unique_ptr<Desktop, Desktop_Deleter>;

// Connects to WAYLAND_DISPLAY, binds the globals and learns the outputs (two round trips).
Desktop_Ptr connect_desktop();

struct Desktop_Summary {
    bool screencopy = false, pointer_manager = false, pointer = false, keyboard = false;
    int announced = 0;
};
Desktop_Summary summary(const Desktop& d);
// Creates the virtual pointer and keyboard (with the default keymap uploaded).
void make_input_devices(Desktop& d);
int display_fd(const Desktop& d);

// Chooses the captured output: the live one named `want`, else the first. Returns the screen
// size (1920 × 1080 when the mode is unknown).
Size select_output(Desktop& d, const std::string& want);
// "  outputs (N): name(WxH)*, …"
std::string outputs_line(const Desktop& d);
int slots_in_use(const Desktop& d);
const Output_Slot* captured(const Desktop& d);
Size screen_size(const Desktop& d);

// Reads and dispatches what the compositor sent, without blocking. False when the
// connection is lost.
bool pump(Desktop& d);
bool outputs_changed(const Desktop& d);
void reselect_output(Desktop& d);
// Steps the captured output; false when there is nothing to step to.
bool switch_output(Desktop& d, int direction);
bool has_virtual_output(const Desktop& d);
bool has_physical_output(const Desktop& d);

// Asks for a frame of the captured output; false without one.
bool request_frame(Desktop& d);
bool frame_outstanding(const Desktop& d);
Capture_State frame_state(const Desktop& d);
void drop_frame(Desktop& d, bool mark_failed);
// A frame the compositor has not answered for `age_ms`: dropped, the capture failed and the
// outputs marked changed, so that the next pass picks the output again and asks anew.
void abandon_frame(Desktop& d, std::uint64_t age_ms);
const Capture& capture(const Desktop& d);

// The client's input.
Pointer_Geometry pointer_geometry(const Desktop& d, Size encoded);
Input_State& input_state(Desktop& d);
bool has_keyboard(const Desktop& d);
void send_input(Desktop& d, const std::vector<Input_Event>& events);

}  // namespace remote
