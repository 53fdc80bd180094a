// The window: the sidebar of pages on glass, each with its figure and a three-minute mini
// graph, beside the page shown, and the toasts over both.
#include <algorithm>

#include "apps/veska_tasks/format/format.hpp"
#include "apps/veska_tasks/view/view.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/chart.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/split.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_tasks {

namespace {

using veska::Align;
using veska::Icon;
using veska::Justify;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

// Turns the width the split reports into a message, so the drag reaches the state through the
// update and not from inside the view. The next build clamps the stored width before using it.
Msg sidebar_dragged(const veska::Ev<float>& ev) { return Msg{msg::Sidebar_Width{ev.value}}; }

// Drawn only where a row has no history to graph. The switch has no default, so a compiler can
// warn when a kind is added without an icon; the last return answers for a value outside the
// listed kinds.
Icon page_icon(Page_Kind kind) {
    switch (kind) {
        case Page_Kind::Processes: return Icon::List;
        case Page_Kind::Cpu: return Icon::Cpu;
        case Page_Kind::Memory: return Icon::Gauge;
        case Page_Kind::Disk: return Icon::Hard_Drive;
        case Page_Kind::Network: return Icon::Link;
        case Page_Kind::Gpu: return Icon::Monitor;
    }
    return Icon::List;
}

// What one call of side_row needs. The texts and the values are borrowed, so the strings and the
// vector behind them must live through the call.
struct Side_Row {
    Page_Kind kind = Page_Kind::Processes;
    int index = 0;
    std::string_view title;
    std::string_view value;
    std::span<const float> values;
    // Fixes the graph's axis at 0 to 100, so 5 % stays a low line. Without it no bounds are set
    // here, as byte rates have no natural top.
    bool per_cent = false;
    // Tells the row from its siblings in the list: 10, 12 and 13 for the fixed pages, then 100,
    // 200 and 300 plus the position for disks, interfaces and adapters. The ranges stay apart
    // while there are fewer than 100 disks and 100 interfaces.
    std::uint64_t key = 0;
};

void side_row(const State& s, Ui& ui, const Side_Row& r) {
    const veska::Theme& th = ui.tree.theme;
    // The index counts too, since two disks share a kind; pages without devices keep index 0.
    const bool selected = s.page.kind == r.kind && s.page.index == r.index;
    veska::Node n = veska::container(ui,
                                     {.axis = veska::Axis::Row,
                                      .gap = Space_Token::sm,
                                      .padding = 8.0f,
                                      .align = Align::Center,
                                      .bg = selected ? th.color.primary_container : veska::Color{},
                                      .radius = th.radius.md},
                                     r.key);
    // A slot of fixed size, so the titles line up whether a graph or an icon fills it.
    veska::row(ui, {.align = Align::Center, .justify = Justify::Center, .width = 56, .height = 32}, 1);
    if (!r.values.empty()) {
        veska::Sparkline_Opts o{.color = page_color(th, r.kind)};
        if (r.per_cent) {
            o.y_min = 0.0f;
            o.y_max = 100.0f;
        }
        veska::sparkline(ui, r.values, o, 1);
    } else {
        veska::icon(ui, page_icon(r.kind), {.size = 20, .key = 2});
    }
    veska::end(ui);
    veska::column(ui, {.gap = 1.0f, .align = Align::Stretch, .flex = 1}, 2);
    veska::text(ui, r.title, {.role = Text_Role::Body, .nowrap = true, .ellipsis = veska::Ellipsis::End,
                              .weight = veska::Font_Weight::Medium, .key = 1});
    veska::text(ui, r.value, {.role = Text_Role::Caption, .muted = true, .nowrap = true,
                              .ellipsis = veska::Ellipsis::End, .key = 2});
    veska::end(ui);
    // Named by its page, described by its figure, which a refresh changes silently: a reader hears
    // it as it comes to the row, or asks.
    veska::clickable(ui, n, {.on_click = veska::box_msg(Msg{msg::Show{r.kind, r.index}}), .label = r.title});
    veska::set_name(ui.tree, n, r.title);
    veska::set_describe(ui.tree, n, r.value);
    if (veska::Node_Data* d = veska::node_get(ui.tree, n)) d->set(veska::Node_Flag::Figures);
    veska::end(ui);
}

// Looks a device up by name and adds its two histories into the caller's buffer. The result points
// at that buffer, so it holds only until the buffer is filled again; it is null when the name has
// no history, and the buffer is then left as it was.
const History* find_pair_hist(const History_Map& m, std::string_view name, std::vector<float>& out) {
    auto it = m.find(name);
    if (it == m.end()) return nullptr;
    out = sum_hist(it->second[0], it->second[1]);
    return &out;
}

// Joins whichever figures the adapter has: busy alone gives "40 %", memory alone gives used /
// total, both are joined by a dot, and neither gives "Busy not reported". A memory total of 0
// counts as no figure.
std::string gpu_value(const Gpu_Sample& g) {
    const std::string busy = g.has_busy ? pct(g.busy_pct) : std::string();
    std::string v = busy;
    if (g.vram_total != 0)
        v += (busy.empty() ? "" : " \u00b7 ") + bytes_text(double(g.vram_used)) + " / " +
             bytes_text(double(g.vram_total));
    return v.empty() ? std::string("Busy not reported") : v;
}

void sidebar(const State& s, Ui& ui) {
    const Perf& p = s.perf;
    veska::scroll(ui, {.gap = 2.0f, .align = Align::Stretch, .flex = 1}, 9);
    // Empty until a sample has counted processes, so the row doesn't claim "0 running".
    const std::string procs = p.nprocs > 0 ? std::to_string(p.nprocs) + " running" : std::string();
    side_row(s, ui, {.kind = Page_Kind::Processes, .title = "Processes", .value = procs, .key = 10});
    veska::row(ui, {.padding = Space_Token::sm}, 11);
    veska::text(ui, "Performance", {.role = Text_Role::Caption, .muted = true, .key = 1});
    veska::end(ui);
    std::string cpu = pct(p.cpu_pct);
    if (p.cpu_mhz > 0) cpu += " \u00b7 " + ghz_text(p.cpu_mhz);
    side_row(s, ui, {.kind = Page_Kind::Cpu, .title = "CPU", .value = cpu, .values = p.cpu_hist, .per_cent = true,
                     .key = 12});
    // Keeps the division below defined before the first sample, when the total is 0: 0 / 1 reads 0
    // %. With 250 of 1000 kB in use it gives 25 %.
    const double d = p.mem_total_kb >= 2 ? double(p.mem_total_kb) : 1.0;
    const std::string mem = bytes_text(double(p.mem_used_kb) * 1024) + " / " +
                            bytes_text(double(p.mem_total_kb) * 1024) + " \u00b7 " +
                            pct(float(double(p.mem_used_kb) / d * 100));
    side_row(s, ui, {.kind = Page_Kind::Memory, .title = "Memory", .value = mem, .values = p.mem_hist,
                     .per_cent = true, .key = 13});
    // One buffer for all disks and interfaces: each row must be built before the next lookup
    // overwrites it.
    std::vector<float> sum;
    // The position in the list names the disk and is what a click sends as the page's index, while
    // the history is found by the device's name.
    for (std::size_t i = 0; i < p.disks.size(); ++i) {
        const Disk_Sample& k = p.disks[i];
        const History* h = find_pair_hist(p.disk_hist, k.name, sum);
        const std::string title = "Disk " + std::to_string(i) + " (" + k.name + ")";
        const std::string value = "R " + rate_text(k.read_bps) + " \u00b7 W " + rate_text(k.write_bps);
        side_row(s, ui, {.kind = Page_Kind::Disk, .index = int(i), .title = title, .value = value,
                         .values = h ? std::span<const float>(*h) : std::span<const float>(), .key = 100 + i});
    }
    for (std::size_t i = 0; i < p.nets.size(); ++i) {
        const Net_Sample& k = p.nets[i];
        const History* h = find_pair_hist(p.net_hist, k.name, sum);
        const std::string title = net_title(k);
        const std::string value = "\u2193 " + rate_text(k.rx_bps) + " \u00b7 \u2191 " + rate_text(k.tx_bps);
        side_row(s, ui, {.kind = Page_Kind::Network, .index = int(i), .title = title, .value = value,
                         .values = h ? std::span<const float>(*h) : std::span<const float>(), .key = 200 + i});
    }
    for (std::size_t i = 0; i < p.gpus.size(); ++i) {
        const Gpu_Sample& g = p.gpus[i];
        auto h = p.gpu_hist.find(g.name);
        const std::string title = gpu_title(g, int(i));
        const std::string value = gpu_value(g);
        // An adapter that reports no busy figure gets the icon, even if a history is stored under
        // its name.
        side_row(s, ui, {.kind = Page_Kind::Gpu, .index = int(i), .title = title, .value = value,
                         .values = g.has_busy && h != p.gpu_hist.end() ? std::span<const float>(h->second)
                                                                       : std::span<const float>(),
                         .per_cent = true, .key = 300 + i});
    }
    veska::end(ui);
}

}  // namespace

// The kind's numeric value picks the entry, so both tables must follow the order of Page_Kind.
// Values above 5 take the last entry, and a text that doesn't parse falls back to the theme's
// primary colour.
veska::Color page_color(const veska::Theme& th, Page_Kind kind) {
    static constexpr std::string_view light[] = {"#2a78d6", "#2a78d6", "#eb6834", "#1baf7a", "#eda100", "#e87ba4"};
    static constexpr std::string_view dark[] = {"#3987e5", "#3987e5", "#d95926", "#199e70", "#c98500", "#d55181"};
    const std::size_t k = std::min<std::size_t>(std::size_t(kind), 5);
    return veska::color_parse_hex(th.dark ? dark[k] : light[k]).value_or(th.color.primary);
}

// Aligns both histories at their ends and drops the older surplus of the longer one: {1, 2, 3} and
// {10, 20} give n = 2 and {2 + 10, 3 + 20} = {12, 23}. If either is empty, so is the sum.
std::vector<float> sum_hist(const History& a, const History& b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::vector<float> out(n);
    for (std::size_t k = 0; k < n; ++k) out[k] = a[a.size() - n + k] + b[b.size() - n + k];
    return out;
}

// Describes the whole window from the state on each build; it must run between build_begin and
// build_finish. Clicks, drags and shortcuts only carry messages.
void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // Compares names, so the theme is finished and applied only when another is asked for, not on
    // each build. The work is done on a copy, leaving the state's theme as it was, and before any
    // colour is read from the tree.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    veska::shortcut(typed, "Ctrl+W", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+Q", Msg{msg::Close{}});
    const veska::Theme& th = ui.tree.theme;
    // The width is clamped here as well as limited while dragging, so a stored width out of range
    // can't give a sidebar outside the bounds.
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
    if (s.page.kind == Page_Kind::Processes)
        processes_view(s, ui);
    else
        perf_view(s, ui);
    veska::end(ui);
    veska::end(ui);
    // Comes after the split is closed, so the toasts are no part of either pane. The id goes into
    // both the key and the message, so each toast stays distinct and its end names the right one.
    for (const Toast& t : s.toasts)
        veska::toast(ui, t.text, veska::box_msg(Msg{msg::Toast_Done{t.id}}),
                     {.duration_ms = 5000,
                      .tone = t.alert ? veska::Tone::Danger : veska::Tone::Neutral,
                      .key = 0x7A570000ull + std::uint64_t(t.id)});
}

}  // namespace veska_tasks
