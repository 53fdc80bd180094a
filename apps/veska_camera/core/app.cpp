// Start-up: the theme, camera.conf, the GPU and the first camera search; the window, the
// watch of appearance.conf and the two clocks (the self-timer's second and the recording's
// quarter second); the live job and the small state procedures.
#include <cstdio>
#include <ctime>

#include "apps/cameracore/discovery/discovery.hpp"
#include "apps/veska_camera/core/state.hpp"
#include "apps/veska_camera/devices/choice.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_camera {

namespace {

Msg gpu_ready(const veska::Ev<veska::Gpu>& e) {
    return msg::Gpu_Ready{e.value};
}
Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return msg::Appearance_Changed{};
}

// Touches no State: the list of cameras goes back as a message, and the loop's side stores it.
void find_work(veska::Job& job) {
    veska::job_post(job, Msg{msg::Found{cameracore::devices_list()}});
}

// What a live job takes with it. The device and the mode are copies, so a new search may replace
// s.devices while the job runs; the exchange is shared and lives until both sides have let go of
// it.
struct Live_Job {
    cameracore::Device device;
    cameracore::Mode mode;
    std::shared_ptr<Exchange> exchange;
};

// Without its data the job ends at once. The tag goes out with Live_Ended and Fx_Why so that a
// late message from an earlier job can be told from the current one's, as the Fx_Why handler does
// by comparing it with s.live_tag.
void live_job_work(veska::Job& job) {
    std::unique_ptr<Live_Job> d = veska::job_take<Live_Job>(job);
    if (!d) return;
    const std::uint64_t tag = job.tag;
    live_work(d->device, d->mode, *d->exchange, job.stop,
              {.frame_new = [&] { veska::job_post(job, Msg{msg::Frame_New{}}); },
               .ended = [&](std::string why) { veska::job_post(job, Msg{msg::Live_Ended{tag, std::move(why)}}); },
               .fx_why = [&](std::string text) { veska::job_post(job, Msg{msg::Fx_Why{tag, std::move(text)}}); }});
}

}  // namespace

// Nanoseconds on a clock that setting the time of day doesn't move, so only differences between
// two readings mean anything. 2 s and 5 ns give 2,000,000,005; the cast comes first so that the
// product is made in 64 bits.
std::int64_t mono_now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Only fills the State; the work that takes time is left to start(). conf_path must be set before
// the settings are read from it, and theme_key is what a later change of appearance is compared
// with.
State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.theme_key = s.theme.name;
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.conf_path = settings_path();
    s.set = settings_read(s.conf_path);
    s.reduce_motion = veskatheme::tanvo_a11y().reduce_motion;
    return s;
}

// The flag is set before the job exists, so the first view already knows of the search. No done
// handler is given: the answer comes as the Found message.
Cmd find_start(State& s) {
    s.finding = true;
    return veska::job<Msg>(find_work, veska::Job_Data{}, {}, find_tag);
}

// The GPU and the cameras are asked for together and may answer in either order, so neither
// handler can assume the other has run.
Cmd start(State& s) {
    Cmd gpu{veska::Cmd_Core(veska::Cmd_Kind::Gpu_Open)};
    gpu.core.on_gpu = veska::handler_fn(gpu_ready);
    return veska::batch(std::move(gpu), find_start(s));
}

void surfaces(State&, std::vector<veska::Surface_Desc>& out) {
    veska::Surface_Desc d{.tag = 1, .title = "Camera", .size = {960, 660}};
    veska::set_on_close(d, Msg{msg::Close{}});
    out.push_back(std::move(d));
}

// The list follows the State: a clock is in it only while its condition holds, so a countdown that
// reaches 0 or a recording that is stopping drops its ticks. The three ids must stay different.
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 1));
    if (s.count_left > 0) out.push_back(veska::every<Msg>(1000, Msg{msg::Count_Tick{}}, 2));
    if (s.recording && !s.rec_stopping) out.push_back(veska::every<Msg>(250, Msg{msg::Rec_Tick{}}, 3));
}

// 0 by 0 stands for no camera chosen, an index outside the list, or a camera without a usable
// mode.
std::pair<int, int> camera_mode_size(const State& s) {
    if (s.camera < 0 || s.camera >= int(s.devices.size())) return {0, 0};
    auto m = camera_mode(s.devices[std::size_t(s.camera)], s.set.size_w, s.set.size_h);
    return m ? std::pair{int(m->w), int(m->h)} : std::pair{0, 0};
}

// Starts the chosen camera, or restarts it. While a job is live this only cancels it and notes the
// restart, so a second job isn't started beside the first; the start itself needs another call
// once live_tag is 0 again.
Cmd camera_go(State& s) {
    if (s.live_tag != 0) {
        s.restart = true;
        return veska::cancel<Msg>(s.live_tag);
    }
    s.restart = false;
    if (s.camera < 0 || s.camera >= int(s.devices.size())) return {};
    const cameracore::Device& dev = s.devices[std::size_t(s.camera)];
    auto mode = camera_mode(dev, s.set.size_w, s.set.size_h);
    if (!mode) {
        set_problem(s, "This camera doesn't say how it can be used.");
        return {};
    }
    set_problem(s, "");
    s.mode = *mode;
    // Each job gets a new exchange, so what an earlier job still writes can't land in this one's.
    // It must be made before the job, which takes a share of it, and it starts with the current
    // effects.
    s.exchange = exchange_make(*mode, s.set.fx);
    // 0 means that no job is live, so the counter is raised before its value is used.
    s.live_tag = ++s.tag_seq;
    s.has_frame = false;
    return veska::job<Msg>(live_job_work, Live_Job{dev, *mode, s.exchange},
                           veska::handler_msg<veska::Job_Done>(Msg{msg::Live_Done{s.live_tag}}), s.live_tag);
}

// A failed save leaves s.set as it is, so the choice still holds for this run and the user is
// told.
void settings_write(State& s) {
    if (!settings_save(s.conf_path, s.set)) {
        std::fprintf(stderr, "tanvo-camera: couldn't write %s\n", s.conf_path.c_str());
        toast_add(s, "The settings couldn't be saved.", veska::Tone::Warning);
    }
}

void fx_write(State& s) {
    if (!fx_save(s.conf_path, s.set)) {
        std::fprintf(stderr, "tanvo-camera: couldn't write %s\n", s.conf_path.c_str());
        toast_add(s, "The settings couldn't be saved.", veska::Tone::Warning);
    }
}

// Without an exchange there is nobody to tell, and nothing is lost: camera_go gives the next one
// s.set.fx. The effects and their version change under one lock, so a reader that holds it sees
// the two match.
void fx_push(State& s) {
    if (!s.exchange) return;
    std::lock_guard g(s.exchange->lock);
    s.exchange->fx = s.set.fx;
    ++s.exchange->fx_version;
}

void set_problem(State& s, std::string_view text) {
    s.problem = text;
}

// The id comes from a counter and not from the place in the list, so Toast_Done removes the right
// toast even when others have gone before it.
void toast_add(State& s, std::string_view text, veska::Tone tone) {
    s.toasts.push_back(Toast{.id = ++s.toast_seq, .text = std::string(text), .tone = tone});
}

// The app holds a pointer to the local theme, which therefore has to last until run() returns.
int main() {
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Camera",
        .app_id = "tanvo-camera",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    // The exit status is 0 whatever happened; a failed start is said on standard error.
    const veska::Error e = veska::run(app);
    // The precision in the format gives the length, so the name needs no terminating zero.
    if (e != veska::Error::None) std::fprintf(stderr, "tanvo-camera: %.*s\n", int(name(e).size()), name(e).data());
    return 0;
}

}  // namespace veska_camera
