// What each message does: the camera search, the live picture's jobs, the shutter with its
// self-timer and flash, photos, the recording and closing. Messages of an older live job
// are told apart by their tag and change nothing.
#include <algorithm>
#include <format>

#include "apps/veska_camera/core/state.hpp"
#include "apps/veska_camera/devices/choice.hpp"

namespace veska_camera {

namespace {

constexpr std::string_view no_camera =
    "No camera was found. If there's one to plug in, plug it in, then press Try Again.";

Cmd on(State& s, msg::Gpu_Ready& m) {
    // Set before the uploads, because thumbs_upload returns at once without a ready GPU. Tile
    // pixels made earlier wait in tile_px and go up here.
    s.gpu = m.g;
    s.gpu_ready = true;
    thumb_upload(s);
    thumbs_upload(s);
    return {};
}

}  // namespace

// A known problem goes before the passing states. The view may point into s.problem, so use it
// before the problem text changes.
std::string_view shutter_why(const State& s) {
    if (!s.problem.empty()) return s.problem;
    if (s.rec_stopping) return "The video is still being saved.";
    return s.finding ? "The camera is still being looked for." : "The camera is still starting.";
}

namespace {

Cmd on(State& s, msg::Found& m) {
    s.finding = false;
    s.devices = std::move(m.devices);
    s.camera = chosen_camera(s.devices, s.set.camera_name);
    if (s.camera < 0) {
        set_problem(s, no_camera);
        return {};
    }
    return camera_go(s);
}

Cmd on(State& s, msg::Frame_New&) {
    frame_show(s);
    return {};
}

Cmd on(State& s, msg::Live_Ended& m) {
    if (m.tag == s.live_tag) set_problem(s, m.why);
    return rec_stop(s);
}

Cmd on(State& s, msg::Live_Done& m) {
    // Tag 0 means no job is live; without the second test a Live_Done with tag 0 would match that
    // state and could start a camera.
    if (m.tag != s.live_tag || m.tag == 0) return {};
    // Cleared before camera_go, which with a job still live would ask for a cancel instead of
    // starting the next one.
    s.live_tag = 0;
    s.exchange.reset();  // a recording keeps its own hold in rec_exchange
    s.has_frame = false;
    return s.restart ? camera_go(s) : Cmd{};
}

Cmd on(State& s, msg::Retry&) {
    if (s.recording) return {};
    set_problem(s, "");
    if (s.live_tag != 0) {
        // The search or start can't go on beside the live job, so it is cancelled here and its
        // Live_Done goes on from the restart flag.
        s.restart = true;
        return veska::cancel<Msg>(s.live_tag);
    }
    return find_start(s);
}

Cmd on(State& s, msg::Pick_Camera& m) {
    if (s.recording || m.index < 0 || m.index >= int(s.devices.size()) || m.index == s.camera) return {};
    s.camera = m.index;
    // The name is saved, not the index, as the order of devices can differ in the next search. Of
    // two devices with one name, chosen_camera then takes the later.
    s.set.camera_name = s.devices[std::size_t(m.index)].name;
    settings_write(s);
    return camera_go(s);
}

Cmd on(State& s, msg::Set_Size& m) {
    if (s.recording || s.camera < 0) return {};
    auto choices = quality_choices(&s.devices[std::size_t(s.camera)]);
    // 0 × 0 stands for "best"; entry 0 and an index outside the list both leave it so.
    int w = 0, h = 0;
    if (m.index >= 1 && m.index < int(choices.size())) {
        w = int(choices[std::size_t(m.index)].w);
        h = int(choices[std::size_t(m.index)].h);
    }
    if (w == s.set.size_w && h == s.set.size_h) return {};
    s.set.size_w = w;
    s.set.size_h = h;
    settings_write(s);
    // The camera restarts only if the new choice leads to another size than the running one. If
    // best already runs at 4 × 2, choosing 4 × 2 is saved and nothing more happens; without an
    // exchange the choice waits for the next start.
    if (s.exchange && camera_mode_size(s) != std::pair{int(s.mode.w), int(s.mode.h)}) return camera_go(s);
    return {};
}

// One press has several meanings, tried in this order: stop the recording, call off a running
// countdown, say why there is no picture, take the shot, or start the countdown.
Cmd on(State& s, msg::Shutter&) {
    if (s.recording) return rec_stop(s);
    if (s.count_left > 0) {
        s.count_left = 0;
        return {};
    }
    if (!s.exchange || !s.has_frame) {
        // No picture to take: the shutter is dimmed, and Space says why.
        toast_add(s, shutter_why(s), veska::Tone::Warning);
        return {};
    }
    if (!s.set.timer) return take(s);
    s.count_left = s.set.countdown;
    return {};
}

Cmd on(State& s, msg::Count_Tick&) {
    // A tick can still arrive after the countdown was called off; counting on would take it below
    // zero.
    if (s.count_left <= 0) return {};
    // From 3 the ticks give 2, 1 and 0, and the shot is taken on the third.
    return --s.count_left == 0 ? take(s) : Cmd{};
}

Cmd on(State& s, msg::Flash_Off&) {
    s.flash_on = false;
    return {};
}

Cmd on(State& s, msg::Set_Video& m) {
    if (s.recording || s.count_left > 0 || s.set.video == m.on) return {};
    s.set.video = m.on;
    settings_write(s);
    return {};
}

Cmd on(State& s, msg::Photo_Saved& m) {
    if (!m.why.empty())
        toast_add(s, std::format("The photo couldn't be saved: {}", m.why), veska::Tone::Danger);
    else
        last_set(s, std::move(m.path), std::move(m.thumb), m.tw, m.th);
    return {};
}

Cmd on(State& s, msg::Rec_Tick&) {
    // Worked out from the start time in nanoseconds instead of counted up, so a late or lost tick
    // causes no drift. Part seconds are cut off: 2.9 s shows 2.
    if (s.recording) s.rec_seconds = int((mono_now() - s.rec_start) / 1'000'000'000);
    return {};
}

Cmd on(State& s, msg::Rec_Thumb& m) {
    s.last_px = std::move(m.thumb);
    s.last_w = m.tw;
    s.last_h = m.th;
    thumb_upload(s);
    return {};
}

Cmd on(State& s, msg::Rec_Note& m) {
    toast_add(s, m.text, veska::Tone::Warning);
    return {};
}

Cmd on(State& s, msg::Rec_Saved& m) {
    if (!m.why.empty()) {
        toast_add(s, std::format("The video couldn't be saved: {}", m.why), veska::Tone::Danger);
        return {};
    }
    s.last_path = std::move(m.path);
    s.last_is_video = true;
    return {};
}

Cmd on(State& s, msg::Rec_Done&) {
    s.recording = s.rec_stopping = false;
    s.rec_seconds = 0;
    // Lets go of the recording's own hold on the frames, which may have outlived the live job's.
    s.rec_exchange.reset();
    return s.quit_after ? veska::quit<Msg>() : Cmd{};
}

Cmd on(State& s, msg::Close&) {
    if (!s.recording || s.rec_stopping) return veska::quit<Msg>();
    // The quit waits for the video: rec_stop begins the end, and Rec_Done sees this flag and
    // quits.
    s.quit_after = true;
    return rec_stop(s);
}

// Handled in choices.cpp.
template <class T>
Cmd on(State&, T&) {
    // The overloads above win for their own message types, and this one takes the rest so that
    // std::visit compiles. A new message without a handler lands here silently.
    return {};
}

}  // namespace

Cmd update(State& s, Msg m) {
    // choices_update is asked first, and a result, even an empty command, means the message is
    // dealt with.
    if (std::optional<Cmd> c = choices_update(s, m)) return std::move(*c);
    // Handlers get the message by mutable reference, so they can move lists and pixels out of it.
    return std::visit([&](auto& v) { return on(s, v); }, static_cast<Msg_Variant&>(m));
}

}  // namespace veska_camera
