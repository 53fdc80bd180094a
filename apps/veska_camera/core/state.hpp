// The camera program's state, its messages and the procedures of its application record.
// The live picture comes from a live job (tags 101 on, one at a time) through the frame
// exchange, the one piece of memory shared with jobs: the live job writes it, the window,
// photos and the recording read it. Every other job reports only through messages.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/cameracore/modes/modes.hpp"
#include "apps/veska_camera/live/exchange.hpp"
#include "apps/veska_camera/settings/settings.hpp"
#include "apps/veska_camera/thumbs/thumbs.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"
#include "veska/widgets/feedback.hpp"

namespace veska_camera {

// Job tags: discovery, photos (any number at once), the recording; live jobs from 101 on.
inline constexpr std::uint64_t find_tag = 1;
inline constexpr std::uint64_t photo_tag = 2;
inline constexpr std::uint64_t rec_tag = 3;
inline constexpr std::uint64_t tiles_tag = 4;  // the background tiles' thumbnails

// The background tiles of the effects popover: the four built-in looks, then the user's own.
inline constexpr int tile_count = 5;

struct Toast {
    std::int64_t id = 0;
    std::string text;
    veska::Tone tone = veska::Tone::Neutral;
};

namespace msg {
struct Gpu_Ready {
    veska::Gpu g;
};
struct Found {
    std::vector<cameracore::Device> devices;
};
struct Frame_New {};
struct Live_Ended {
    std::uint64_t tag = 0;
    std::string why;
};
struct Live_Done {
    std::uint64_t tag = 0;
};
struct Shutter {};
struct Count_Tick {};
struct Flash_Off {};
struct Photo_Saved {
    std::string path, why;
    std::vector<std::uint8_t> thumb;
    int tw = 0, th = 0;
};
struct Rec_Thumb {
    std::vector<std::uint8_t> thumb;
    int tw = 0, th = 0;
};
struct Rec_Note {
    std::string text;
};
struct Rec_Saved {
    std::string path, why;
};
struct Rec_Done {};
struct Rec_Tick {};
struct Set_Video {
    bool on = false;
};
struct Pick_Camera {
    int index = 0;
};
struct Retry {};
struct Toast_Done {
    std::int64_t id = 0;
};
struct Appearance_Changed {};
struct Close {};
struct Set_Size {
    int index = 0;
};
struct Effects_Open {};
struct Effects_Close {};
struct Set_Background {
    int index = 0;  // None 0, Blur 1, Picture 2
};
struct Set_Blur {
    float value = 0;  // 0.01 to 1 from the slider
};
struct Blur_Done {};
struct Set_Light {
    bool on = false;
};
struct Fx_Why {
    std::uint64_t tag = 0;
    std::string text;
};
struct Toggle_Timer {};
struct Open_Last {};
struct Settings_Open {};
struct Settings_Close {};
struct Set_Mirror {
    bool on = false;
};
struct Set_Countdown {
    int seconds = 3;
};
struct Set_Flash {
    bool on = false;
};
struct Set_Sound {
    bool on = false;
};
struct Pick_Dir {
    bool video = false;
};
struct Picked_Dir {
    bool video = false;
    std::string path;  // empty: nothing was chosen
};
struct Default_Dir {
    bool video = false;
};
struct Last_Menu {};
struct Last_Menu_Close {};
struct Reveal_Last {};
struct Pick_Picture {
    int index = 0;  // a built-in look 0..3; -1 the user's own picture
};
struct Choose_Picture {};
struct Picked_Picture {
    std::string path;  // empty: nothing was chosen
};
struct Set_Framing {
    bool on = false;
};
struct Thumbs_Made {
    std::array<std::vector<std::uint8_t>, tile_count> px;  // an empty entry: none made
    std::string own_picture;                               // the one the fifth tile was made of
};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Gpu_Ready, msg::Found, msg::Frame_New, msg::Live_Ended, msg::Live_Done, msg::Shutter,
                 msg::Count_Tick, msg::Flash_Off, msg::Photo_Saved, msg::Rec_Thumb, msg::Rec_Note, msg::Rec_Saved,
                 msg::Rec_Done, msg::Rec_Tick, msg::Set_Video, msg::Pick_Camera, msg::Retry, msg::Toast_Done,
                 msg::Appearance_Changed, msg::Close, msg::Set_Size, msg::Fx_Why, msg::Effects_Open, msg::Effects_Close,
                 msg::Set_Background, msg::Set_Blur, msg::Blur_Done, msg::Set_Light, msg::Toggle_Timer, msg::Open_Last,
                 msg::Settings_Open, msg::Settings_Close, msg::Set_Mirror, msg::Set_Countdown, msg::Set_Flash,
                 msg::Set_Sound, msg::Pick_Dir, msg::Picked_Dir, msg::Default_Dir, msg::Last_Menu, msg::Last_Menu_Close,
                 msg::Reveal_Last, msg::Pick_Picture, msg::Choose_Picture, msg::Picked_Picture, msg::Set_Framing,
                 msg::Thumbs_Made>;
// Made, moved and freed in one file (msg.cpp), not in every file that passes a message.
struct Msg : Msg_Variant {
    using Msg_Variant::Msg_Variant;
    Msg();
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};
using Cmd = veska::Cmd<Msg>;

struct State {
    // Devices and the live picture.
    std::vector<cameracore::Device> devices;
    bool finding = false;
    int camera = -1;        // into `devices`; -1: none
    cameracore::Mode mode;  // the running live job's
    veska::Gpu gpu;
    bool gpu_ready = false;
    std::uint32_t live_canvas = 0;  // canvas ids; 0: none
    int live_w = 0, live_h = 0;
    bool has_frame = false;              // the current live job's picture has been shown
    std::shared_ptr<Exchange> exchange;  // present while a live job runs
    std::uint64_t live_tag = 0;          // 0: none runs
    std::uint64_t tag_seq = 100;
    bool restart = false;        // start the live picture again once the running job has ended
    std::string problem;         // shown instead of the picture; empty: none
    std::string fx_why;          // why the effects are missing; empty: all well
    bool effects_open = false;   // the effects popover
    bool settings_open = false;  // the settings popover (at most one of the two is open)

    std::string conf_path;
    Settings set;

    // Taking pictures and videos.
    int count_left = 0;  // seconds of the self-timer left; 0: none
    bool flash_on = false;
    bool recording = false, rec_stopping = false, quit_after = false;
    std::int64_t rec_start = 0;  // raw monotonic nanoseconds
    int rec_seconds = 0;
    std::shared_ptr<Exchange> rec_exchange;

    // The last shot and its thumbnail (pixels wait in `last_px` until the GPU is there).
    std::string last_path;
    bool last_is_video = false;
    std::uint32_t last_canvas = 0;
    std::vector<std::uint8_t> last_px;
    int last_w = 0, last_h = 0;
    bool last_menu = false;

    // The background tiles: pixels wait in `tile_px` until the GPU is there; each tile keeps
    // its canvas. `thumbs_started`: the tile job ran and its tiles are current.
    std::array<std::vector<std::uint8_t>, tile_count> tile_px;
    std::array<std::uint32_t, tile_count> tile_canvas{};
    bool thumbs_started = false;

    std::vector<Toast> toasts;  // oldest first
    std::int64_t toast_seq = 0;

    std::string appearance_path;
    veska::Theme theme;
    std::string theme_key;
    bool reduce_motion = false;  // the desktop's, read at start
};

// ---- start-up, the window and what the program listens to (app.cpp) ----

State init();
Cmd start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
int main();
// The discovery job (tag 1).
Cmd find_start(State& s);
// (Re)starts the live picture of the chosen camera: cancels a running live job first (the
// next starts on its Live_Done), or starts one under the next tag.
Cmd camera_go(State& s);
// The size of the mode the chosen camera would run in now; 0 × 0 without one.
std::pair<int, int> camera_mode_size(const State& s);
void settings_write(State& s);
// The effects block of camera.conf written; a toast when it can't be.
void fx_write(State& s);
// The effect settings handed to the running live job.
void fx_push(State& s);
void set_problem(State& s, std::string_view text);
// Why the shutter takes no photo now: the problem shown, else that the camera is still
// being looked for or started, else that the last video is still being saved.
std::string_view shutter_why(const State& s);
void toast_add(State& s, std::string_view text, veska::Tone tone);
// Raw monotonic nanoseconds.
std::int64_t mono_now();

// ---- update (update.cpp) ----

Cmd update(State& s, Msg m);

// ---- the picture on screen and the last shot (canvas.cpp) ----

// The newest frame into the live canvas, mirrored when asked; sets `has_frame`.
void frame_show(State& s);
// A saved photo as the last shot, its thumbnail uploaded once the GPU is there.
void last_set(State& s, std::string path, std::vector<std::uint8_t> px, int w, int h);
void thumb_upload(State& s);

// ---- the background tiles (tiles.cpp) ----

// The job (tag 4) that makes the five tiles and answers Thumbs_Made; the empty command once
// it has run and its tiles are current.
Cmd thumbs_start(State& s);
// The waiting tiles into their canvases, once the GPU is there.
void thumbs_upload(State& s);

// ---- the settings, effects, folders and last shot (choices.cpp) ----

// What a message of these does, or nothing for a message handled in update.cpp.
std::optional<Cmd> choices_update(State& s, Msg& m);

// ---- the shutter (take.cpp) ----

// A photo of the newest frame, or in video mode the start of a recording; nothing without
// a frame shown.
Cmd take(State& s);
// Stops a running recording: the job finishes the file and answers Rec_Saved, Rec_Done.
Cmd rec_stop(State& s);
// "M:SS" of a recording's length (minutes are not folded into hours).
std::string rec_clock(int seconds);

// ---- the window (view/) ----

void view(State& s, veska::Ui_Of<Msg> ui);

}  // namespace veska_camera
