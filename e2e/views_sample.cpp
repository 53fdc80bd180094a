// A small program of data views, for the end-to-end tests: a tree view and a line chart.
//
// It prints what it was told on standard output, one line each: "views: opened NAME" and
// "views: closed NAME" (a branch's chevron), "views: clicked NAME" (a row),
// "views: point SERIES INDEX" (a press on a chart point).
//
// Bands, relative to the window's top left corner, inside a padding of 16:
//   tree   x 16 … 256, rows from y 16: "Documents" (a branch holding "Letters" and
//          "Notes", closed at first), then "Photos"
//   chart  x 272 … right − 16, y 16 … 316: one series "CPU" over x 0 … 4 and y 0 … 100
#include <cstdio>
#include <string>
#include <variant>

#include "veska/run/app.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/chart.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/widgets/widgets.hpp"

namespace {

using namespace veska;

struct State {
    bool open = false;
    std::string selected;
};

struct Toggled {
    bool open;
};
struct Clicked {
    std::string name;
};
struct Point {
    std::int64_t series, index;
};
using Msg = std::variant<Toggled, Clicked, Point>;

void say(const std::string& line) {
    std::printf("views: %s\n", line.c_str());
    std::fflush(stdout);
}

Cmd<Msg> update(State& s, Msg m) {
    if (auto* t = std::get_if<Toggled>(&m)) {
        s.open = t->open;
        say(std::string(s.open ? "opened" : "closed") + " Documents");
    } else if (auto* c = std::get_if<Clicked>(&m)) {
        s.selected = c->name;
        say("clicked " + c->name);
    } else if (auto* p = std::get_if<Point>(&m)) {
        say("point " + std::to_string(p->series) + " " + std::to_string(p->index));
    }
    return {};
}

Msg toggled(const Ev<bool>& e) {
    return Toggled{e.value};
}
Msg point(const Ev<Chart_Hit>& e) {
    return Point{e.value.series, e.value.index};
}

const Chart_Point cpu[] = {{0, 20}, {1, 60}, {2, 40}, {3, 80}, {4, 30}};

void row_item(Ui& ui, State& s, std::string_view name, std::uint64_t tag) {
    tree_item(ui, name,
              {.on_click = box_msg(Msg{Clicked{std::string(name)}}),
               .selected = s.selected == name,
               .icon = Icon::File,
               .tag = tag});
}

void view(State& s, Ui_Of<Msg> typed_ui) {
    Ui& ui = *typed_ui.core;
    const Theme& th = ui.tree.theme;
    row(ui, {.gap = 16.0f, .padding = 16.0f, .align = Align::Start, .flex = 1, .bg = th.color.bg});

    column(ui, {.align = Align::Stretch, .width = 240});
    tree_view(ui, {.label = "Folders", .height = 300});
    if (tree_item(ui, "Documents",
                  {.on_click = box_msg(Msg{Clicked{"Documents"}}),
                   .expanded = s.open,
                   .on_change = handler_fn(toggled),
                   .selected = s.selected == "Documents",
                   .icon = Icon::Folder,
                   .tag = 1})) {
        row_item(ui, s, "Letters", 2);
        row_item(ui, s, "Notes", 3);
        end(ui);
    }
    row_item(ui, s, "Photos", 4);
    end(ui);
    end(ui);

    const Chart_Series series[] = {{.name = "CPU", .points = cpu}};
    chart(ui, {.series = series,
               .x_lo = 0,
               .x_hi = 4,
               .y_max = 100,
               .on_hit = handler_fn(point),
               .width = 432,
               .height = 300,
               .label = "CPU",
               .note = "The last five samples; per cent"});
    end(ui);
}

}  // namespace

int main() {
    App<State, Msg> app{
        .title = "Views sample",
        .app_id = "org.tanvo.ViewsSample",
        .size = {720, 360},
        .update = update,
        .view = view,
    };
    Error e = run(app);
    if (e != Error::None) {
        std::fprintf(stderr, "views-sample: %.*s\n", int(name(e).size()), name(e).data());
        return 1;
    }
    return 0;
}
