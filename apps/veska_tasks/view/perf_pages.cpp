// The performance pages: a heading, the chart of the last three minutes and a grid of
// facts for the processor, the memory, a disk, a network interface or a graphics adapter.
#include <cmath>
#include <cstdio>

#include "apps/veska_tasks/devices/devices.hpp"
#include "apps/veska_tasks/format/format.hpp"
#include "apps/veska_tasks/sample/sample.hpp"
#include "apps/veska_tasks/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/chart.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_tasks {

namespace {

using veska::Align;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

// A chart line that owns neither its name nor its numbers. The name and the history behind
// `values` must outlive the `graph` call, which is why the pages point it at literals and at
// histories held in the state.
struct Series {
    std::string_view name;
    std::span<const float> values;
};
// The label is a view of a literal, while the value is an owned string because most pages build it
// on the spot.
struct Fact {
    std::string_view label;
    std::string value;
};

// Stands in for a device with no history yet. It has static storage, so a reference or a span to
// it stays valid after the function that chose it returns.
const History empty_history;

// Takes key 1 on the page; `graph` takes 2 and `stats` 3, so the three blocks stay distinct within
// the scroll that `perf_view` opens. An empty subtitle adds no text.
void head(Ui& ui, std::string_view title, std::string_view subtitle) {
    veska::container(ui, {.gap = 2.0f, .align = Align::Stretch}, 1);
    veska::text(ui, title, {.role = Text_Role::Title, .key = 1});
    if (!subtitle.empty()) veska::text(ui, subtitle, {.role = Text_Role::Body, .muted = true, .key = 2});
    veska::end(ui);
}

// `per_cent` alone picks the scale and the note, and `megabytes` alone picks the division of the
// values. Callers must pass them as opposites, or the note names the wrong unit.
void graph(Ui& ui, int samples, Page_Kind kind, std::string_view title, bool per_cent,
           std::span<const Series> series, bool megabytes) {
    // Owns the converted points until the function returns, so what `cs` refers to is still there
    // when the chart is built.
    std::vector<std::vector<veska::Chart_Point>> points;
    std::vector<veska::Chart_Series> cs;
    points.reserve(series.size());
    for (std::size_t i = 0; i < series.size(); ++i) {
        points.push_back(chart_points(series[i].values, samples, megabytes));
        cs.push_back({.name = series[i].name,
                      .points = points.back(),
                      .color = i == 0 ? page_color(ui.tree.theme, kind) : veska::Color{}});
    }
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::Stretch}, 2);
    // The window is 90 sample positions ending at the newest: with `samples` at 100 it runs from
    // 11 to 100, and early on it starts below zero. The three minutes in the note hold only while
    // samples come about two seconds apart. Percentages have a fixed top of 100, so an idle device
    // looks idle; rates are given no top.
    veska::chart(ui,
                 {.series = cs,
                  .kind = cs.size() == 1 ? veska::Chart_Kind::Area : veska::Chart_Kind::Line,
                  .x_lo = double(samples - 89),
                  .x_hi = double(samples),
                  .y_max = per_cent ? std::optional<double>(100) : std::nullopt,
                  .x_grid = 15,
                  .height = 280,
                  .label = title,
                  .note = per_cent ? "The last three minutes; per cent" : "The last three minutes; MB a second"},
                 1);
    veska::end(ui);
}

void stats(Ui& ui, std::span<const Fact> facts) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui, {.axis = veska::Axis::Wrap, .gap = 10.0f}, 3);
    // Cards are keyed by position, so a page should list its facts in the same order and number
    // each time. The keys 1 and 2 inside repeat from card to card, each pair within its own
    // container.
    std::uint64_t key = 1;
    for (const Fact& f : facts) {
        veska::container(ui, {.gap = 2.0f, .padding = 12.0f, .align = Align::Stretch, .width = 190,
                              .bg = th.color.fill, .radius = 10},
                         key++);
        veska::text(ui, f.label, {.role = Text_Role::Caption, .muted = true, .key = 1});
        veska::text(ui, f.value, {.role = Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = 2});
        veska::end(ui);
    }
    veska::end(ui);
}

// `half` must be 0 (reading or receiving) or 1 (writing or sending). The result refers into the
// map or to `empty_history`, so a span made from it lasts as long as the state does.
const History& pair_half(const History_Map& m, std::string_view name, int half) {
    auto it = m.find(name);
    return it == m.end() ? empty_history : it->second[std::size_t(half)];
}

std::string number(std::int64_t n) { return std::to_string(n); }

void cpu_page(const State& s, Ui& ui) {
    const Perf& p = s.perf;
    head(ui, "CPU", s.cpu_model);
    const Series use[] = {{"Use", p.cpu_hist}};
    graph(ui, s.samples, Page_Kind::Cpu, "CPU use", true, use, false);
    // The load is formatted with two decimals, 0.5 as "0.50", and copied into its Fact's string.
    char load[32];
    std::snprintf(load, sizeof load, "%.2f", double(p.load));
    const Fact facts[] = {{"Use", pct(p.cpu_pct)},
                          {"Speed", p.cpu_mhz > 0 ? ghz_text(p.cpu_mhz) : std::string("\u2014")},
                          {"Temperature", celsius_text(p.cpu_temp)},
                          {"Processes", number(p.nprocs)},
                          {"Threads", number(p.nthreads)},
                          {"Load (1 minute)", load},
                          {"Cores", number(s.cpu_cores)},
                          {"Logical processors", number(s.cpu_logical)},
                          {"Up for", uptime_text(p.uptime_s)}};
    stats(ui, facts);
}

void memory_page(const State& s, Ui& ui) {
    const Perf& p = s.perf;
    // The joined subtitle is a temporary that lives until `head` returns. Sizes in the sample are
    // in KiB, hence the factor 1024 throughout this page.
    head(ui, "Memory", bytes_text(double(p.mem_total_kb) * 1024) + " in all");
    const Series use[] = {{"In use", p.mem_hist}};
    graph(ui, s.samples, Page_Kind::Memory, "Memory in use", true, use, false);
    const Fact facts[] = {
        {"In use", bytes_text(double(p.mem_used_kb) * 1024)},
        {"Available", bytes_text(double(p.mem_total_kb - p.mem_used_kb) * 1024)},
        {"Cached", bytes_text(double(p.mem_cached_kb) * 1024)},
        {"Swap in use", p.swap_total_kb < 1 ? std::string("No swap")
                                            : bytes_text(double(p.swap_used_kb) * 1024) + " of " +
                                                  bytes_text(double(p.swap_total_kb) * 1024)}};
    stats(ui, facts);
}

// `i` must be below `p.disks.size()`; `perf_view` checks it. The number in the title is the
// position in the list, but the history is looked up by device name, so it follows the disk if the
// list shifts.
void disk_page(const State& s, Ui& ui, std::size_t i) {
    const Perf& p = s.perf;
    const Disk_Sample& d = p.disks[i];
    std::string model = disk_model(sample_source().sys, d.name);
    if (model.empty()) model = bytes_text(double(d.size_bytes)) + " disk";
    head(ui, "Disk " + std::to_string(i) + " (" + d.name + ")", model);
    const Series rw[] = {{"Reading", pair_half(p.disk_hist, d.name, 0)}, {"Writing", pair_half(p.disk_hist, d.name, 1)}};
    graph(ui, s.samples, Page_Kind::Disk, "Disk reading and writing", false, rw, true);
    const Fact facts[] = {{"Reading", rate_text(d.read_bps)},
                          {"Writing", rate_text(d.write_bps)},
                          {"Capacity", bytes_text(double(d.size_bytes))},
                          {"Temperature", celsius_text(d.temp_c)}};
    stats(ui, facts);
}

// The same precondition on `i` as for disks, here against `p.nets`.
void network_page(const State& s, Ui& ui, std::size_t i) {
    const Perf& p = s.perf;
    const Net_Sample& n = p.nets[i];
    head(ui, net_title(n), n.name);
    const Series rs[] = {{"Receiving", pair_half(p.net_hist, n.name, 0)}, {"Sending", pair_half(p.net_hist, n.name, 1)}};
    graph(ui, s.samples, Page_Kind::Network, "Network receiving and sending", false, rs, true);
    const Fact facts[] = {{"Receiving", rate_text(n.rx_bps)},
                          {"Sending", rate_text(n.tx_bps)},
                          {"Received in all", bytes_text(double(n.rx_bytes))},
                          {"Sent in all", bytes_text(double(n.tx_bytes))}};
    stats(ui, facts);
}

void gpu_page(const State& s, Ui& ui, std::size_t i) {
    const Perf& p = s.perf;
    const Gpu_Sample& g = p.gpus[i];
    head(ui, gpu_title(g, int(i)), g.name);
    // An adapter that reports no use gets no chart, rather than a flat line that would read as
    // idle; its facts still follow.
    if (g.has_busy) {
        auto h = p.gpu_hist.find(g.name);
        // Both branches are const objects that outlive the call, so the span refers to the history
        // itself and not to a temporary copy.
        const Series use[] = {{"Use", h == p.gpu_hist.end() ? empty_history : h->second}};
        graph(ui, s.samples, Page_Kind::Gpu, "GPU use", true, use, false);
    }
    const Fact facts[] = {
        {"Use", g.has_busy ? pct(g.busy_pct) : std::string("Not reported")},
        {"Memory in use", g.vram_total != 0 ? bytes_text(double(g.vram_used)) + " of " +
                                                  bytes_text(double(g.vram_total))
                                            : std::string("\u2014")},
        {"Temperature", celsius_text(g.temp_c)},
        {"Driver", g.driver.empty() ? std::string("\u2014") : g.driver}};
    stats(ui, facts);
}

}  // namespace

// Places the values so that the last one lands on x = `samples`: three values with `samples` at 10
// get x of 8, 9 and 10. The sum is done in double, so a history longer than `samples` gives
// negative positions instead of wrapping. With `megabytes`, 2,500,000 becomes 2.5.
std::vector<veska::Chart_Point> chart_points(std::span<const float> values, int samples, bool megabytes) {
    std::vector<veska::Chart_Point> out;
    out.reserve(values.size());
    const double n = double(values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        out.push_back({double(samples) + 1 - n + double(k), megabytes ? values[k] / 1e6 : double(values[k])});
    return out;
}

// Whole minutes, rounded down; zero, negative and NaN input all give "0 min". 5,400 seconds is 90
// minutes, "1 h 30 min". From 1,440 minutes on, the minutes are dropped: 90,000 seconds gives "1
// day 1 h".
std::string uptime_text(double seconds) {
    const std::int64_t m = seconds > 0 ? std::int64_t(seconds / 60) : 0;
    if (m < 60) return std::to_string(m) + " min";
    if (m < 1440) return std::to_string(m / 60) + " h " + std::to_string(m % 60) + " min";
    const std::int64_t days = m / 1440;
    return std::to_string(days) + (days == 1 ? " day " : " days ") + std::to_string((m / 60) % 24) + " h";
}

void perf_view(const State& s, Ui& ui) {
    const Perf& p = s.perf;
    veska::scroll(ui, {.gap = Space_Token::md, .padding = Space_Token::lg, .align = Align::Stretch, .flex = 1}, 40);
    // A negative index becomes the largest `size_t`, so the one `<` test in each device case
    // rejects it along with an index past the end, as when a device has gone from the list. The
    // page is then an empty scroll.
    const std::size_t i = s.page.index < 0 ? SIZE_MAX : std::size_t(s.page.index);
    switch (s.page.kind) {
        case Page_Kind::Cpu: cpu_page(s, ui); break;
        case Page_Kind::Memory: memory_page(s, ui); break;
        case Page_Kind::Disk:
            if (i < p.disks.size()) disk_page(s, ui, i);
            break;
        case Page_Kind::Network:
            if (i < p.nets.size()) network_page(s, ui, i);
            break;
        case Page_Kind::Gpu:
            if (i < p.gpus.size()) gpu_page(s, ui, i);
            break;
        case Page_Kind::Processes: break;
    }
    // Closes the scroll on every path, which is why the cases break and do not return.
    veska::end(ui);
}

}  // namespace veska_tasks
