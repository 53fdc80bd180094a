// The window: the sidebar of pages on glass beside the page shown. The processes table
// and the performance pages' graphs are built on these figures.
#include <algorithm>
#include <cstdio>

#include "apps/veska_tasks/core/state.hpp"
#include "apps/veska_tasks/format/format.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/widgets/split.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_tasks {

namespace {

using veska::Align;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

Msg sidebar_dragged(const veska::Ev<float>& ev) { return Msg{msg::Sidebar_Width{ev.value}}; }

void side_row(Ui& ui, std::string_view title, const std::string& value, std::uint64_t key) {
    veska::column(ui, {.gap = 2.0f, .padding = Space_Token::sm, .align = Align::Stretch}, key);
    veska::text(ui, title, {.role = Text_Role::Label, .key = 1});
    if (!value.empty()) veska::text(ui, value, {.role = Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
}

void sidebar(const State& s, Ui& ui) {
    const Perf& p = s.perf;
    veska::scroll(ui, {.gap = 2.0f, .align = Align::Stretch, .flex = 1}, 9);
    side_row(ui, "Processes", p.nprocs > 0 ? std::to_string(p.nprocs) + " running" : std::string(), 10);
    veska::row(ui, {.padding = Space_Token::sm}, 11);
    veska::text(ui, "Performance", {.role = Text_Role::Caption, .muted = true, .key = 1});
    veska::end(ui);
    side_row(ui, "CPU", pct(p.cpu_pct), 12);
    const double d = p.mem_total_kb >= 2 ? double(p.mem_total_kb) : 1.0;
    side_row(ui, "Memory",
             bytes_text(double(p.mem_used_kb) * 1024) + " / " + bytes_text(double(p.mem_total_kb) * 1024) + " \u00b7 " +
                 pct(float(double(p.mem_used_kb) / d * 100)),
             13);
    for (std::size_t i = 0; i < p.disks.size(); ++i)
        side_row(ui, "Disk " + std::to_string(i) + " (" + p.disks[i].name + ")",
                 "R " + rate_text(p.disks[i].read_bps) + " \u00b7 W " + rate_text(p.disks[i].write_bps), 100 + i);
    for (std::size_t i = 0; i < p.nets.size(); ++i)
        side_row(ui, net_title(p.nets[i]),
                 "\u2193 " + rate_text(p.nets[i].rx_bps) + " \u00b7 \u2191 " + rate_text(p.nets[i].tx_bps), 200 + i);
    for (std::size_t i = 0; i < p.gpus.size(); ++i)
        side_row(ui, gpu_title(p.gpus[i], int(i)), p.gpus[i].has_busy ? pct(p.gpus[i].busy_pct) : "Busy not reported",
                 300 + i);
    veska::end(ui);
}

// The table's lines as text until the table view is built on them.
void processes(const State& s, Ui& ui) {
    veska::column(ui, {.gap = Space_Token::sm, .padding = Space_Token::lg, .align = Align::Stretch, .flex = 1}, 20);
    veska::text(ui, "Processes", {.role = Text_Role::Headline, .key = 1});
    veska::scroll(ui, {.gap = 2.0f, .align = Align::Stretch, .flex = 1}, 2);
    const std::size_t shown = std::min<std::size_t>(s.model.lines.size(), 40);
    for (std::size_t i = 0; i < shown; ++i) {
        const Line& l = s.model.lines[i];
        std::string t;
        if (l.kind == Line_Kind::Heading) {
            t = (l.apps ? "Apps (" : "Background processes (") + std::to_string(l.count) + ")";
            veska::text(ui, t, {.role = Text_Role::Label, .muted = true, .key = 1000 + i});
            continue;
        }
        const Group& g = s.model.groups[std::size_t(l.group)];
        t = l.kind == Line_Kind::Group ? g.name : "    " + s.model.procs[std::size_t(l.proc)].s.name;
        const float cpu = l.kind == Line_Kind::Group ? g.cpu_pct : s.model.procs[std::size_t(l.proc)].cpu_pct;
        veska::text(ui, t + "  " + pct(cpu), {.role = Text_Role::Body, .nowrap = true, .key = 1000 + i});
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    veska::shortcut(typed, "Ctrl+W", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+Q", Msg{msg::Close{}});
    const veska::Theme& th = ui.tree.theme;
    veska::split(ui, {.size = std::clamp(s.sidebar_w, sidebar_min, sidebar_max),
                      .on_change = veska::handler_fn(sidebar_dragged),
                      .min = sidebar_min,
                      .max = sidebar_max,
                      .back_label = "Back",
                      .flex = 1});
    veska::pane(ui, {.gap = Space_Token::sm, .align = Align::Stretch, .glass = true});
    sidebar(s, ui);
    veska::end(ui);
    veska::pane(ui, {.align = Align::Stretch, .bg = th.name.ends_with(" pellet") ? th.color.surface : th.color.bg});
    processes(s, ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_tasks
