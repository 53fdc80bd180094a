// Start-up: the command line and the hand-over to a running player, the state made from
// the settings, the first commands, the window and what the program listens to.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <format>

#include "apps/cmdline/cmdline.hpp"
#include "apps/mpris/mpris.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/uri/uri.hpp"
#include "veska/surface/surface.hpp"

namespace veska_videos {

// Control enters at main, which settles the file to open and the bus, and leaves the results in
// these globals because init and start get no arguments for them. They must therefore be set
// before veska::run. The loop gets init for the first State, start for the first commands, and
// surfaces and subscriptions, which derive the windows and timers from the state alone.
std::string g_first;
std::string g_refused;
bool g_on_bus = false;

namespace {

Msg gpu_granted(const veska::Ev<veska::Gpu>& ev) {
    return msg::Gpu_Ready{ev.value};
}
Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return msg::Appearance_Changed{};
}
Msg window_changed(const veska::Ev<veska::Window_State>& ev) {
    return msg::Window_Changed{ev.value};
}

}  // namespace

// Looks at the first argument only; one that begins with '-' counts as no file.
std::expected<std::string, std::string> first_file(int argc, const char* const* argv) {
    const std::string_view first = argc > 1 && argv[1] ? argv[1] : "";
    if (first.empty() || first.starts_with('-')) return {};
    auto path = uri::argument_path(first);
    if (!path) return std::unexpected(uri::argument_error_text(first, path.error()));
    return std::move(*path);
}

std::string hand_over_uri(std::string_view path) {
    if (path.empty()) return {};
    return "file://" + uri::percent_encode(path, {.keep = "/"});
}

State init() {
    State s;
    const std::string dir = state_dir();
    // Without a state folder prefs_read still runs, on an empty set of settings; the decltype only
    // names the type and reads nothing.
    prefs_read(s, dir.empty() ? decltype(key_values("")){} : key_values(dir + "/settings.conf"));
    s.theme = veskatheme::tanvo_theme();
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.on_bus = g_on_bus;
    s.buf_reading = gpu_reading;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        // The process id keeps two players' folders apart. extras_clear then removes what an
        // earlier process with the same id left. Without a runtime folder extras_dir stays empty,
        // and subtitles that need a copy are not added.
        s.extras_dir = std::format("{}/tanvo-videos-{}", run, ::getpid());
        extras_clear(s, false);
    }
    return s;
}

Cmd start(State& s) {
    Cmd gpu{veska::Cmd_Core(veska::Cmd_Kind::Gpu_Open)};
    gpu.core.on_gpu = veska::handler_fn(gpu_granted);
    // Started with a video, the history's pictures wait for its first one (update).
    s.stills_held = !g_first.empty();
    Cmd out = veska::batch(std::move(gpu), recent_job(20'000, !s.stills_held));
    if (s.on_bus) out = veska::batch(std::move(out), veska::job<Msg>(bus_listen, nullptr, {}));
    if (!g_first.empty()) out = veska::batch(std::move(out), open(s, g_first));
    if (!g_refused.empty()) set_err(s, g_refused);
    return out;
}

std::string window_title(const State& s) {
    if (s.path.empty()) return "Videos";
    return std::format("{} \u2014 Videos", s.media_title.empty() ? std::string(file_name(s.path)) : s.media_title);
}

void fit_window(State& s) {
    // Waits until the video's size is known, then runs once until `fitted` is cleared.
    if (s.fitted || s.video_w < 1 || s.video_h < 1 || s.pip) return;
    s.fitted = true;
    // Sizes are gathered in the state without duplicates, so screens added by earlier calls count
    // too.
    for (const veska::Screen& sc : veska::known_outputs())
        if (std::ranges::find(s.screens, std::array<float, 2>{float(sc.size[0]), float(sc.size[1])}) == s.screens.end())
            s.screens.push_back({float(sc.size[0]), float(sc.size[1])});
    float bw = 1280, bh = 800;
    for (const auto& sc : s.screens)
        if (sc[0] > 0 && sc[1] > 0) {
            // The smallest screen sets the limit. A 1366 × 768 one lowers 1280 × 800 to about 1229
            // × 653; a 1920 × 1080 one leaves it as it is.
            bw = std::min(bw, sc[0] * 0.9f);
            bh = std::min(bh, sc[1] * 0.85f);
        }
    const float scale = std::max(s.window_scale, 1.0f);
    const float vw = float(s.video_w) / scale, vh = float(s.video_h) / scale;
    // At most 1, so this step only shrinks: 1920 × 1080 at scale 1 gets 1280 / 1920 and becomes
    // 1280 × 720.
    float k = std::min({1.0f, bw / vw, bh / vh});
    // A narrow result is widened towards 640 as far as the height allows: 320 × 240 doubles to 640
    // × 480, but 1080 × 1920 stays at 450 × 800.
    if (vw * k < 640) k = std::min(bh / vh, 640 / vw);
    s.fit_size = {float(std::int64_t(vw * k)), float(std::int64_t(vh * k))};
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    // Picture in picture replaces the main window: this branch returns before the other is listed,
    // so one surface exists at a time.
    if (s.pip) {
        veska::Surface_Desc d{.tag = 2, .kind = platform::Surface_Kind::Layer, .title = window_title(s)};
        const auto [w, h] = pip_size(s);
        d.size = {w, h};
        d.layer.layer = 2;
        d.layer.anchors = {platform::Edge::Bottom, platform::Edge::Right};
        // Only the anchored edges have a margin: pip_offset[0] from the right, pip_offset[1] from
        // the bottom.
        d.layer.margins = {0, s.pip_offset[0], s.pip_offset[1], 0};
        d.layer.keyboard = 2;
        d.transparent = true;
        d.shape.radius = 12;
        out.push_back(std::move(d));
        return;
    }
    veska::Surface_Desc d{.tag = 1, .title = window_title(s)};
    d.size = s.fit_size[0] > 0 ? s.fit_size : platform::Vec2{960, 600};
    d.fullscreen = s.full_wanted;
    veska::set_on_close(d, Msg{msg::Close{}});
    d.on_window_state = veska::handler_fn(window_changed);
    out.push_back(std::move(d));
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 2));
    // The tick is asked for only while playing controls have a time to run out; a paused or ended
    // video needs none.
    if (s.player && s.loaded && !s.paused && !s.ended && now_ms() < s.controls_until)
        out.push_back(veska::every<Msg>(250, Msg{msg::Controls_Tick{}}, 1));
    // The buffer on show is left out, as it can't be handed back yet; the 8 ms tick stops once no
    // other waits.
    const bool waiting =
        std::ranges::any_of(s.bufs, [&](const Buf& b) { return b.id != s.buf_shown && (b.release || b.forgotten); });
    if (waiting) out.push_back(veska::every<Msg>(8, Msg{msg::Bufs_Tick{}}, 4));
    if (s.up_next_at >= 1) out.push_back(veska::every<Msg>(250, Msg{msg::Up_Next_Tick{}}, 3));
}

// Canvases made on the lost device are forgotten here without being freed one by one. Copied
// frames can go on from the running helper, but GPU buffers must be imported afresh, so that case
// opens the file again.
Cmd gpu_reset(State& s) {
    s.frame_canvas = 0;
    s.has_frame = false;
    s.bufs.clear();
    s.copy_canvas = 0;
    s.copy_size = {0, 0};
    s.buf_shown = 0;
    s.thumb_asked = false;
    if (s.frames_gpu && s.player && !s.path.empty()) {
        // A copy, so that the argument is not a reference into the state that open is also given.
        const std::string path = s.path;
        return open(s, path);
    }
    return {};
}

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    const auto first = first_file(argc, argv);
    if (!first) {
        std::fprintf(stderr, "tanvo-videos: %s\n", first.error().c_str());
        // A refused address doesn't end the program: the file counts as empty below and start puts
        // this text in the window. A failure of named_file does end it, with status 1.
        g_refused = first.error();
    }
    // Looked at without opening it: a FIFO named like a video would hold the start up for ever.
    const auto named = cmdline::named_file("tanvo-videos", first.value_or(""));
    if (!named) return 1;
    const std::string& file = named->path;
    switch (mpris::init(mpris::Build::Videos)) {
        case mpris::Init::Published:
            g_on_bus = true;
            break;
        case mpris::Init::Taken:
            // The running player takes the file and this process ends. If the hand-over fails, a
            // player of its own starts here, off the bus, as it does after Failed.
            if (mpris::hand_over(mpris::Build::Videos, hand_over_uri(file))) return 0;
            break;
        case mpris::Init::Failed:
            break;
    }
    g_first = file;
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Videos",
        .app_id = "tanvo-videos",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .has_on_gpu_reset = true,
        .on_gpu_reset = Msg{msg::Gpu_Reset{}},
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    const veska::Error e = veska::run(app);
    // Only the process that published itself on the bus leaves it.
    if (g_on_bus) mpris::shutdown();
    if (e != veska::Error::None) std::fprintf(stderr, "tanvo-videos: %.*s\n", int(name(e).size()), name(e).data());
    return 0;
}

}  // namespace veska_videos
