/*
 * Reads processor and memory counters from two proc files, turns them into short strings and draws
 * those as a clickable chip on a bar. Sampling and drawing meet only in the Sysmon kept in State:
 * sysmon_sample fills it, and sysmon_view reads it through sysmon_text. The processor share comes
 * from comparing the counters of one sample with those kept from the sample before, so samples
 * must go through the same Sysmon in time order. Until a share is known the chip shows a dash in
 * its place.
 */
#include "apps/tanvo_shell/applets/sysmon.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "apps/tanvo_shell/core/view.hpp"
#include "sys/procfs/procfs.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

namespace {

// Cuts the text at 159 characters, the last byte being the terminator. The arguments go straight
// to snprintf, so their types must match the format exactly, hence the casts in sysmon_text.
std::string format(const char* fmt, auto... args) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Half away from zero, to the nearest multiple of `step`.
double round_to(double v, double step) {
    // With v = 43 and step = 5 the quotient 8.6 rounds to 9, giving 45. The step must not be zero.
    return std::round(v / step) * step;
}

}  // namespace

void sysmon_sample(Sysmon& m, std::int64_t now_raw_ns, const char* stat, const char* meminfo) {
    // Noted before either file is read, so an attempt that fails still counts as the latest
    // sample.
    m.last_sample = now_raw_ns;
    auto text = procfs::read_lines(stat);
    if (auto now = text ? procfs::cpu_times(*text) : std::nullopt) {
        // When no share can be worked out the old one stays on show.
        if (auto busy = procfs::cpu_busy({m.prev_total, m.prev_idle}, *now)) {
            m.cpu = *busy;
            m.cpu_known = true;
        }
        // Stored even when no share came out, so the next sample is compared with this one and not
        // with an older one.
        m.prev_total = now->total;
        m.prev_idle = now->idle;
    }
    text = procfs::read_lines(meminfo);
    if (!text) return;
    procfs::Memory mem = procfs::memory(*text);
    // Without a total of at least 1 KiB the previous figure is kept.
    if (mem.total_kib >= 1) m.mem_used_kib = mem.total_kib - mem.available_kib;
}

// Looks for the exact applet name in every zone of every bar and stops at the first hit.
bool bars_have(const State& s, std::string_view applet) {
    for (const panelconf::Bar& b : s.bars)
        for (const auto& z : b.zones)
            if (std::ranges::find(z, applet) != z.end()) return true;
    return false;
}

Sysmon_Text sysmon_text(const Sysmon& m, std::string_view what) {
    Sysmon_Text t;
    t.cpu = m.cpu_known ? format("%.0f%%", double(m.cpu)) : "\u2013";
    // 1048576 is 1024 * 1024, KiB to GiB: 8388608 KiB shows as "8.0G", while from 100 up the
    // decimal goes, as in "128G".
    double gib = double(m.mem_used_kib) / 1048576.0;
    t.mem = format(gib >= 100 ? "%.0fG" : "%.1fG", gib);
    t.hot = m.cpu_known && m.cpu >= 80;
    // Any value other than "cpu" and "memory", the empty one included, gives both figures.
    t.label = what == "cpu" ? t.cpu : what == "memory" ? t.mem : t.cpu + " \u00b7 " + t.mem;
    // Rounded coarsely, so small changes between samples often leave the description as it was:
    // 43% and 5.7 read as 45% and 5.5.
    t.description = m.cpu_known ? format("processor about %d%%, memory about %.1f GB in use, opens Task Manager",
                                         int(round_to(double(m.cpu), 5)), round_to(gib, 0.5))
                                : "processor and memory in use, opens Task Manager";
    return t;
}

// Picks one layout from the bar's options, its edge and the lane; each branch draws the whole chip
// and returns. The click sends the same event in all of them.
void sysmon_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, const Lane_Layout& lane) {
    std::string_view show = panelconf::option_value(bar, "sysmon.show"),
                     what = panelconf::option_value(bar, "sysmon.what");
    Sysmon_Text t = sysmon_text(s.chips.sysmon, what);
    const veska::Theme& th = ui.tree.theme;
    veska::Msg_Box click = veska::box_msg(Msg{Chip_Event{.kind = Chip_Kind::Tasks}});
    bool top_or_bottom = bar.edge == panelconf::Edge::Top || bar.edge == panelconf::Edge::Bottom;
    bool compact = bar.style == panelconf::Style::Bar && top_or_bottom && bar.lanes <= 1 && bar.size < 44;
    veska::Button_Size size = compact ? veska::Button_Size::Small : veska::Button_Size::Regular;
    bool icon = show == "both";
    // For the layouts built on a button: a busy processor colours only the icon, and the
    // description is set either way.
    auto hot_icon = [&](veska::Node b) {
        if (t.hot) veska::button_options(ui, b, {.icon_color = th.color.warning});
        veska::set_describe(ui.tree, b, t.description);
    };
    if (show == "icon") {
        veska::Node b = veska::button(ui, "Task Manager", click,
                                      {.variant = veska::Button_Variant::Ghost,
                                       .icon = veska::Icon::Cpu,
                                       .icon_only = true,
                                       .size = size,
                                       .key = key});
        hot_icon(b);
        return;
    }
    bool side = lane.side && !lane.dock;
    // The label gets the lane's thickness less 50, so a lane 120 thick stacks the figures when the
    // label needs more than 70. Asking for numbers stacks them regardless.
    if (side && (show == "numbers" ||
                 !side_fits(ui, t.label, veska::Text_Role::Label, std::nullopt, lane.thickness - 50).fits)) {
        // Stacked down a narrow side bar.
        veska::Node col = veska::container(
            ui, {.align = veska::Align::Center, .justify = veska::Justify::Center, .width = lane.thickness}, key);
        // A plain container is no button, so the click, the name and the description are attached
        // here by hand.
        veska::clickable(ui, col, {.on_click = click, .label = "Task Manager"});
        veska::set_describe(ui.tree, col, t.description);
        veska::Color ink = t.hot ? th.color.warning : veska::Color{};
        // The container already uses `key`; flipping different low bits gives each child a key of
        // its own.
        if (icon)
            veska::icon(ui, veska::Icon::Cpu,
                        {.size = lane_icon_size(float(bar.size - 8), 0.66f), .color = ink, .key = key ^ 1});
        if (what != "memory")
            side_lines(ui, lane, {.text = t.cpu, .role = veska::Text_Role::Caption, .key = key ^ 2, .color = ink});
        if (what != "cpu") {
            // The memory text ends in a single "G", which is cut before the unit is added: "7.4G"
            // becomes "7.4 GB". If that is too wide, the short form is shown.
            std::string gb = t.mem.substr(0, t.mem.size() - 1) + " GB";
            bool fits = side_fits(ui, gb, veska::Text_Role::Caption, std::nullopt, lane.thickness - 6).fits;
            side_lines(ui, lane,
                       {.text = fits ? std::string_view(gb) : std::string_view(t.mem),
                        .role = veska::Text_Role::Caption,
                        .key = key ^ 3});
        }
        veska::end(ui);
        return;
    }
    veska::Button_Options o{.variant = veska::Button_Variant::Ghost,
                            .icon = icon ? veska::Icon::Cpu : veska::Icon::None,
                            .size = size,
                            .key = key ^ 4};
    if (what == "both" && lane.across && top_or_bottom) {
        veska::container(ui, {.align = veska::Align::Center}, key);
        hot_icon(veska::button(ui, t.cpu, click, o));
        veska::text(ui, t.mem, {.role = veska::Text_Role::Caption, .key = key ^ 5});
        veska::end(ui);
        return;
    }
    if (side || lane.dock) {
        // Nothing encloses this button, so it takes `key` itself instead of the `key ^ 4` in `o`.
        hot_icon(veska::button(ui, t.label, click, {.variant = o.variant, .icon = o.icon, .size = size, .key = key}));
        return;
    }
    // The width is 118 for both figures, and an empty setting counts as both here just as it does
    // in sysmon_text.
    veska::container(ui,
                     {.axis = veska::Axis::Row,
                      .align = veska::Align::Center,
                      .justify = veska::Justify::Center,
                      .width = what == "both" || what.empty() ? 118.0f : 0.0f},
                     key);
    hot_icon(veska::button(ui, t.label, click, o));
    veska::end(ui);
}

}  // namespace tanvo_shell
