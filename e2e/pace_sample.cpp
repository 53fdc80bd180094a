// A small program for the frame-pacing tests: a window whose big label shows a count.
//
//   --ticks MS  the count goes up every MS milliseconds
//   --frames    the count goes up on every frame of the screen (a frame subscription)
//   --unseen    as well, a spinner turns below the window's bottom edge, where nothing of it
//               shows: it keeps wanting frames that change nothing on the surface
#include <cstdio>
#include <cstdlib>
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
using Msg = std::variant<Tick>;

long tick_ms = 0;
bool every_frame = false, unseen = false;

Cmd<Msg> update(State& s, Msg) {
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
        else {
            std::fprintf(stderr, "pace-sample: unknown argument \"%s\"\n", argv[i]);
            return 2;
        }
    }
    App<State, Msg> app{
        .title = "Pace sample",
        .app_id = "org.tanvo.PaceSample",
        .size = {240, 120},
        .update = update,
        .view = view,
        .subscriptions = subscriptions,
    };
    Error e = run(app);
    if (e != Error::None) {
        std::fprintf(stderr, "pace-sample: %.*s\n", int(name(e).size()), name(e).data());
        return 1;
    }
    return 0;
}
