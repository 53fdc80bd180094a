// A small program for the frame-pacing tests: a window whose big label shows a count.
//
//   --ticks MS  the count goes up every MS milliseconds
//   --frames    the count goes up on every frame of the screen (a frame subscription)
//   --unseen    as well, a spinner turns below the window's bottom edge, where nothing of it
//               shows: it keeps wanting frames that change nothing on the surface
//   --child     starts `sleep 600` as the window opens, as a library would (posix_spawn with
//               nothing reset), and prints "child PID"
//   --slow-end  its own end, once the run is over, takes a minute ("ending" first)
// Its window's close prints "closing" before the run ends; once the run is over it prints "ended".
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "veska/run/app.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widgets.hpp"

namespace {

using namespace veska;

struct State {
    long count = 0;
};
struct Tick {};
struct Close {};
using Msg = std::variant<Tick, Close>;

long tick_ms = 0;
bool every_frame = false, unseen = false, child = false, slow_end = false;

Cmd<Msg> start(State&) {
    if (!child) return {};
    char sleep[] = "sleep", seconds[] = "600";
    char* argv[] = {sleep, seconds, nullptr};
    pid_t pid = -1;
    if (int e = posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ); e == 0)
        std::printf("child %d\n", int(pid));
    else
        std::fprintf(stderr, "pace-sample: sleep could not start: %s\n", std::strerror(e));
    std::fflush(stdout);
    return {};
}

Cmd<Msg> update(State& s, Msg m) {
    if (std::holds_alternative<Close>(m)) {
        std::puts("closing");
        std::fflush(stdout);
        return quit<Msg>();
    }
    s.count++;
    return {};
}

Msg frame(const Ev<Frame_Time>&) {
    return Tick{};
}

void subscriptions(State&, std::vector<Sub<Msg>>& out) {
    if (tick_ms > 0) out.push_back(every<Msg>(tick_ms, Tick{}));
    if (every_frame) out.push_back(on_frames<Msg>(handler_fn(frame)));
}

void view(State& s, Ui_Of<Msg> typed_ui) {
    Ui& ui = *typed_ui.core;
    column(ui, {.padding = 16.0f, .align = Align::Start, .flex = 1, .bg = ui.tree.theme.color.bg});
    text(ui, std::to_string(s.count), {.role = Text_Role::Headline, .nowrap = true});
    if (unseen) {
        spacer(ui, 400);
        spinner(ui, 24, "Turning");
    }
    end(ui);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--ticks" && i + 1 < argc)
            tick_ms = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--frames")
            every_frame = true;
        else if (a == "--unseen")
            unseen = true;
        else if (a == "--child")
            child = true;
        else if (a == "--slow-end")
            slow_end = true;
        else {
            std::fprintf(stderr, "pace-sample: unknown argument \"%s\"\n", argv[i]);
            return 2;
        }
    }
    App<State, Msg> app{
        .title = "Pace sample",
        .app_id = "org.tanvo.PaceSample",
        .size = {240, 120},
        .start = start,
        .update = update,
        .view = view,
        .has_on_close = true,
        .on_close = Close{},
        .subscriptions = subscriptions,
    };
    Error e = run(app);
    if (slow_end) {
        std::puts("ending");
        std::fflush(stdout);
        timespec minute{60, 0};
        while (nanosleep(&minute, &minute) != 0) {
        }
    }
    std::puts("ended");
    if (e != Error::None) {
        std::fprintf(stderr, "pace-sample: %.*s\n", int(name(e).size()), name(e).data());
        return 1;
    }
    return 0;
}
