// The program: its state at start, the one-time reads of start, its window and its watch
// on the appearance settings.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "apps/appdb/appdb.hpp"
#include "apps/veska_tasks/core/state.hpp"
#include "apps/veska_tasks/sample/sample.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/procfs/procfs.hpp"
#include "veska/run/exit_status.hpp"
#include "veska/run/job.hpp"

namespace veska_tasks {

namespace {

Msg appearance_changed(const veska::Ev<veska::File_Change>&) { return msg::Appearance_Changed{}; }

// The samples asked of the sampling thread: a counter it waits on.
int sample_requests() {
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

}  // namespace

State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.conf_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    return s;
}

void sample_ask() {
    const std::uint64_t one = 1;
    (void)!::write(sample_requests(), &one, sizeof one);
}

void sample_work(veska::Job& job) {
    // One thread holds the sampler and its open files from sample to sample: a thread
    // started for each sample cost the program as much again as the sample itself.
    Sampler kept;
    const int asked = sample_requests();
    while (!job.stop.load(std::memory_order_acquire)) {
        pollfd fds[2] = {{.fd = asked, .events = POLLIN, .revents = 0},
                         {.fd = job.wake_fd, .events = POLLIN, .revents = 0}};
        // Without a wake descriptor a stop is seen within half a second.
        if (::poll(fds, job.wake_fd >= 0 ? 2 : 1, job.wake_fd >= 0 ? -1 : 500) < 0 && errno != EINTR) return;
        std::uint64_t n = 0;
        if (job.stop.load(std::memory_order_acquire) || ::read(asked, &n, sizeof n) != sizeof n) continue;
        auto snap = std::make_shared<Snapshot>(take_sample(kept, sample_source()));
        veska::job_post(job, Msg{msg::Sampled{std::move(snap)}});
    }
}

Cmd start(State& s) {
    appdb::scan_apps(0);
    s.apps = appdb::apps();
    if (auto info = procfs::read_lines(sample_source().proc + "/cpuinfo")) {
        procfs::Cpu_Description d = procfs::cpu_description(*info);
        s.cpu_model = std::move(d.model);
        s.cpu_logical = d.logical;
        s.cpu_cores = d.cores;
    }
    g_gpu_per_process.exchange(true);
    // A request left from an earlier run of the loop in this process is dropped.
    std::uint64_t stale = 0;
    (void)!::read(sample_requests(), &stale, sizeof stale);
    sample_ask();
    return sample_job();
}

void surfaces(State&, std::vector<veska::Surface_Desc>& out) {
    veska::Surface_Desc d;
    d.tag = 1;
    d.kind = platform::Surface_Kind::Window;
    d.title = std::string(app_name);
    d.size = {1120, 700};
    d.transparent = true;
    d.backdrop = platform::Backdrop::Blur;
    d.clear = std::array<float, 4>{0, 0, 0, 0};
    veska::set_on_close(d, Msg{msg::Close{}});
    out.push_back(std::move(d));
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.conf_path, veska::handler_fn(appearance_changed), 1));
}

int main(int, char**) {
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = app_name,
        .app_id = app_id,
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    return veska::exit_status(veska::run(app), "tanvo-tasks");
}

}  // namespace veska_tasks
