/*
 * Draws a card of system figures and keyboard shortcuts over the wallpaper and picks an ink that
 * stays readable on it. Settings are read by deskinfo_read_conf, and deskinfo_sample refreshes the
 * figures when the card is turned on and then at intervals from deskinfo_tick. deskinfo_view
 * builds the card with the ink remembered for its surface, measures the backdrop under each text,
 * and restyles the same nodes if deskinfo_choose now gives another ink. That order matters,
 * because the positions of the texts are known only from a layout.
 */
#include "apps/tanvo_shell/applets/deskinfo.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "apps/conf/conf.hpp"
#include "sys/procfs/procfs.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/launcher/shortcut_sheet.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/surface/legible.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/measure.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {
namespace {

// A file that does not exist gives 0, so its creation or removal changes the stamp as an edit
// does.
std::int64_t mtime_ns(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

void deskinfo_read_conf(State& s, std::int64_t now_raw_ns) {
    const bool was = s.deskinfo_on;
    auto on = conf::get(s.appearance_conf, "desktop_info");
    s.deskinfo_on = on && conf::boolean(*on).value_or(false);
    // Reset at each read, so removing the setting or writing an invalid one brings back the normal
    // size.
    s.deskinfo_size = 1;
    if (auto size = conf::get(s.appearance_conf, "desktop_info_size")) {
        std::string_view v = conf::trim(*size);
        float f = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
        // The whole value has to be a number: "1.5x" is ignored, while "3" is limited to 2.
        // from_chars also accepts "nan", which clamp would pass through, so that becomes the
        // smallest size.
        if (ec == std::errc{} && end == v.data() + v.size() && !v.empty())
            s.deskinfo_size = std::isnan(f) ? 0.7f : std::clamp(f, 0.7f, 2.0f);
    }
    std::string screens(conf::trim(conf::get(s.appearance_conf, "desktop_info_screens").value_or("")));
    s.deskinfo_outputs = screens.empty() ? "primary" : std::move(screens);
    // Sampled at once when the card is turned on, so it does not open with empty figures until the
    // next tick.
    if (s.deskinfo_on && !was) deskinfo_sample(s, now_raw_ns);
}

void deskinfo_tick(State& s, std::int64_t now_raw_ns) {
    if (s.deskinfo_on && now_raw_ns - s.deskinfo.sampled_at >= deskinfo_every_ns) deskinfo_sample(s, now_raw_ns);
}

// The kernel's counters run from boot, so a load figure needs the difference between two samples.
// The new counters are stored even when no figure came out, and the next call measures from them.
void deskinfo_cpu_times(Desk_Info& d, std::string_view stat) {
    auto now = procfs::cpu_times(stat);
    if (!now) return;
    if (auto busy = procfs::cpu_busy({d.cpu_total, d.cpu_idle}, *now)) {
        d.cpu = *busy;
        d.have_cpu = true;
    }
    d.cpu_total = now->total;
    d.cpu_idle = now->idle;
}

void deskinfo_sample(State& s, std::int64_t now_raw_ns, const std::string& proc, const char* root) {
    Desk_Info& d = s.deskinfo;
    // Set before anything is read, so a source that fails is tried again after the normal
    // interval, not on every tick. Each figure whose source fails keeps its last value.
    d.sampled_at = now_raw_ns;
    if (d.host.empty()) d.host = procfs::read_hostname(proc).value_or("");
    if (auto up = procfs::read_uptime(proc)) d.uptime = *up;
    if (auto mem = procfs::read_memory(proc)) {
        d.mem_total = mem->total_kib * 1024;
        // Subtracting what is available, not what is free, keeps memory the kernel can reclaim,
        // such as file cache, out of the used figure.
        d.mem_used = d.mem_total - mem->available_kib * 1024;
        d.swap_total = mem->swap_total_kib * 1024;
        d.swap_used = d.swap_total - mem->swap_free_kib * 1024;
    }
    if (auto stat = procfs::read_lines(proc + "/stat")) deskinfo_cpu_times(d, *stat);
    struct statvfs vfs;
    if (::statvfs(root, &vfs) == 0) {
        // f_blocks and f_bfree count in units of f_frsize. f_bfree includes the blocks reserved
        // for root, so those are not shown as used.
        d.disk_total = std::int64_t(vfs.f_frsize) * std::int64_t(vfs.f_blocks);
        d.disk_used = std::int64_t(vfs.f_frsize) * std::int64_t(vfs.f_blocks - vfs.f_bfree);
    }
    // One number stands for both files, so that an edit to either prompts a reload.
    const std::int64_t stamp = mtime_ns(s.conf_dir + "/keybinds.conf") + mtime_ns(s.compositor_conf);
    // The stamp is 0 when neither file exists, the same as before any load, so keys_loaded is
    // needed to tell the two apart.
    if (d.keys_loaded && stamp == d.keys_stamp) return;
    d.keys = keybinds::load(s.conf_dir);
    d.keys_loaded = true;
    d.keys_stamp = stamp;
}

// One decimal below 10 and none from there on: 9.5 stays "9.5", 12.3 becomes "12", and zero is a
// plain "0".
std::string deskinfo_num(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, v >= 10 || v == 0 ? "%.0f" : "%.1f", v);
    return buf;
}

// The total alone picks the unit, and the used part follows it: 512 MiB of 16 GiB reads "0.5 / 16
// GiB". A negative used amount shows as 0.
std::string deskinfo_amount(std::int64_t used, std::int64_t total) {
    constexpr double mib = double(1 << 20), gib = double(1 << 30), tib = gib * 1024;
    double div = gib;
    std::string_view unit = "GiB";
    if (double(total) >= tib)
        div = tib, unit = "TiB";
    else if (double(total) < gib)
        div = mib, unit = "MiB";
    return deskinfo_num(double(std::max<std::int64_t>(used, 0)) / div) + " / " + deskinfo_num(double(total) / div) +
           " " + std::string(unit);
}

std::string deskinfo_uptime(double seconds) {
    const std::int64_t u = seconds > 0 ? std::int64_t(seconds) : 0;
    // Each part takes off what the larger ones hold: for 93784 s, d is 1, h is 26 - 24 = 2 and m
    // is 1563 - 60 * 26 = 3, giving "1d 2h 3m".
    const std::int64_t d = u / 86400, h = u / 3600 - 24 * d, m = u / 60 - 60 * (u / 3600);
    if (u >= 86400) return std::to_string(d) + "d " + std::to_string(h) + "h " + std::to_string(m) + "m";
    if (h == 0) return std::to_string(m) + "m";
    return std::to_string(h) + "h " + std::to_string(m) + "m";
}

// Sorts the caller's samples in place and needs at least one. Taking the 20th and 80th percentiles
// instead of the extremes lets a few stray pixels go unnoticed. With 11 samples the picks are
// entries 2, 5 and 8.
Desk_Band deskinfo_band(std::span<float> samples) {
    std::ranges::sort(samples);
    const std::size_t n = samples.size();
    auto at = [&](double q) {
        auto i = std::int64_t(q * double(n - 1) + 0.5);
        return samples[std::size_t(std::clamp<std::int64_t>(i, 0, std::int64_t(n) - 1))];
    };
    return {at(0.2), at(0.5), at(0.8)};
}

// Looks first for a plain colour that reaches `target` contrast against the low and high of every
// band. If there is none, it settles for an ink that suits most of the backdrop and adds a glow
// and a backing to carry the rest. Without bands, the base colour is returned as it is.
Desk_Ink deskinfo_choose(std::span<const Desk_Band> bands, veska::Color base, float target) {
    if (bands.empty()) return {.color = base};
    std::vector<float> tests;
    for (const Desk_Band& b : bands) tests.insert(tests.end(), {b.low, b.high});
    // The usual contrast ratio of two luminances, the lighter over the darker with 0.05 added to
    // each: black on white gives 1.05 / 0.05 = 21.
    auto ratio = [](float y, float v) { return (std::max(y, v) + 0.05f) / (std::min(y, v) + 0.05f); };
    auto passes = [&](veska::Color c) {
        const float y = veska::ink_luminance(c);
        return std::ranges::all_of(tests, [&](float v) { return ratio(y, v) >= target; });
    };
    const veska::Oklch o = veska::oklch_of(base);
    const float alpha = base[3];
    // Walks outward from the base lightness in steps of 0.01, the darker before the lighter, so
    // the first hit is the one closest to the base. From 0.50 it tries 0.49, 0.51, 0.48 and so on,
    // with hue and chroma kept.
    for (int m = 0; m <= 100; ++m) {
        const float step = float(m) / 100;
        if (m == 0) {
            // The base itself is tested, not a copy converted to Oklch and back, so a base that
            // passes is returned exactly.
            if (passes(base)) return {.color = base};
            continue;
        }
        for (float l : {o.l - step, o.l + step})
            if (l >= 0 && l <= 1) {
                veska::Color c = veska::oklch(l, o.c, o.h, alpha);
                if (passes(c)) return {.color = c};
            }
    }
    const auto bright = std::ranges::count_if(bands, [](const Desk_Band& b) { return b.mid > 0.18f; });
    // ex becomes the darkest low among the bright bands and ew the brightest high of all bands.
    // These are the hardest spots for a dark and for a light ink. Dim bands stay out of ex, or one
    // of them could rule out dark ink on a mostly bright picture.
    float ex = 1, ew = 0;
    for (const Desk_Band& b : bands) {
        if (b.mid > 0.18f) ex = std::min(ex, b.low);
        ew = std::max(ew, b.high);
    }
    // Light means that at least nine tenths of the bands are bright: 9 of 10 will do, 8 will not.
    const bool light_backdrop = double(bands.size()) * 0.9 <= double(bright);
    Desk_Ink ink;
    const float edge = light_backdrop ? 0.0f : 1.0f;
    // Black or white stands as the answer when no step of the walk below fits.
    ink.color = veska::oklch(edge, 0, o.h, alpha);
    // Moves from the base lightness to that edge in 100 steps and stops at the first fit, which
    // keeps as much of the base colour as possible.
    for (int k = 0; k <= 100; ++k) {
        veska::Color c = veska::oklch(o.l + float(k) * (edge - o.l) / 100, o.c, o.h, alpha);
        const float y = veska::ink_luminance(c);
        const bool fits = light_backdrop ? y <= ex && ratio(y, ex) >= target : y > ew && ratio(y, ew) >= target;
        if (fits) {
            ink.color = c;
            break;
        }
    }
    // The glow is the opposite of the ink: white around dark ink, black around light ink.
    const float g = light_backdrop ? 1.0f : 0.0f;
    ink.glow = {.color = {g, g, g, 0.85f}, .radius = 2.5f, .passes = 3};
    ink.backing = {g, g, g, 0.51f};
    return ink;
}

namespace {

// Builds the card and remembers its nodes, so that deskinfo_view can measure beneath them and
// recolour them afterwards. It holds ui and ink by reference, so both must outlive it.
struct Card {
    veska::Ui& ui;
    const Desk_Ink& ink;
    float scale;
    veska::Family_Id family;
    std::vector<veska::Node> texts;
    std::vector<std::pair<veska::Node, veska::Node>> rules;

    // Gives a text the ink's glow and records it. Node data is read-only here, so a copy of the
    // style is changed and set back, and only when the glow differs.
    void words(veska::Node n) {
        if (const veska::Node_Data* d = veska::node_get(ui.tree, n); d && !(d->style.glow == ink.glow)) {
            veska::Style st = d->style;
            st.glow = ink.glow;
            veska::set_style(ui.tree, n, st);
        }
        texts.push_back(n);
    }
    // A width of 0 lets the text take its natural size; with a width it is cut with an ellipsis.
    veska::Node say(std::string_view text, bool bold, float width, std::uint64_t key) {
        return veska::text(ui, text,
                           {.size = 12 * scale,
                            .color = ink.color,
                            .nowrap = true,
                            .ellipsis = width > 0 ? veska::Ellipsis::End : veska::Ellipsis::None,
                            .weight = bold ? veska::Font_Weight::Semibold : veska::Font_Weight::Regular,
                            .family = family,
                            .width = width,
                            .key = key});
    }
    void heading(std::string_view text, std::uint64_t key) {
        veska::container(ui, {.axis = veska::Axis::Row, .justify = veska::Justify::Center}, key);
        words(say(text, false, 0, key ^ 1));
        veska::end(ui);
        // The rule thickens with the scale but never vanishes: scale 1 gives 1, 1.75 gives 2, and
        // 0.7 would floor to 0 and is raised to 1.
        const float t = std::max(std::floor(scale + 0.25f), 1.0f);
        // Two units higher than the rule and padded by 1, so the backing shows as a thin border
        // around it.
        veska::Node strip = veska::container(
            ui, {.axis = veska::Axis::Row, .padding = 1.0f, .height = t + 2, .bg = ink.backing}, key ^ 2);
        veska::Node rule = veska::container(ui, {.flex = 1, .bg = ink.color}, key ^ 3);
        veska::end(ui);
        veska::end(ui);
        rules.emplace_back(strip, rule);
        veska::spacer(ui, 3 * scale, key ^ 4);
    }
    // The lines of a block as two columns: every label as wide as the widest, so that the
    // values start at one edge and take the rest of the line (cut short with an ellipsis).
    struct Line {
        std::string label, value;
        std::uint64_t key;
    };
    void lines(std::span<const Line> rows, bool bold) {
        // Uses the tree's own measuring function when it has one, so widths agree with those of
        // the tree's texts.
        const veska::Text_Measure m = ui.tree.measure_text ? ui.tree.measure_text : veska::text_measure;
        const veska::Family_Id f = family ? family : veska::look_family(ui.tree, ui.tree.theme.font_family);
        const veska::Font_Weight w = bold ? veska::Font_Weight::Semibold : veska::Font_Weight::Regular;
        // Rounded up, since a column even slightly narrower than its widest label would cut that
        // label with an ellipsis.
        float widest = 0;
        for (const Line& r : rows)
            widest = std::max(widest, std::ceil(m(ui, r.label, w, false, f, false, 12 * scale, 0).x));
        for (const Line& r : rows) {
            veska::container(ui, {.axis = veska::Axis::Row, .gap = 8 * scale, .align = veska::Align::Center}, r.key);
            words(say(r.label, bold, widest, r.key ^ 1));
            words(veska::text(ui, r.value,
                              {.size = 12 * scale,
                               .color = ink.color,
                               .nowrap = true,
                               .ellipsis = veska::Ellipsis::End,
                               .family = family,
                               .flex = 1,
                               .key = r.key ^ 3}));
            veska::end(ui);
        }
    }
};

// The shortcuts the card can show, in this order. The action and its arguments are matched against
// the user's bindings, and a row without a chord is left out.
const std::array<Sheet_Row, 13> card_rows = {{
    {"Terminal", "spawn", {"$terminal"}},
    {"Web browser", "spawn", {"$browser"}},
    {"Files", "spawn", {"$files"}},
    {"Settings", "spawn", {"tanvo-settings"}},
    {"Task Manager", "spawn", {"tanvo-tasks"}},
    {"Overview", "overview", {}},
    {"Clipboard", "clipboard", {}},
    {"Close window", "close", {}},
    {"Float window", "toggle-float", {}},
    {"Maximise window", "maximize", {}},
    {"Screenshot", "spawn", {"tanvo-shot --overlay"}},
    {"Lock screen", "spawn", {"loginctl lock-session"}},
    {"Log out", "quit", {}},
}};
// Kept apart from the table because it is shown only when tapping the modifier does not already
// open the menu.
const Sheet_Row menu_row{"Menu", "menu", {}};

}  // namespace

// Returns true when the surface is one of the card's and was drawn, and false when the card is off
// or the surface is something else.
bool deskinfo_view(State& s, veska::Ui& ui, std::span<const veska::Screen> screens) {
    if (!s.deskinfo_on) return false;
    const std::uint64_t tag = ui.surface_tag;
    if (tag != tag_deskinfo &&
        std::ranges::none_of(screens, [&](const veska::Screen& sc) { return deskinfo_key(sc.name) == tag; }))
        return false;
    const veska::Theme& th = ui.tree.theme;
    const bool high = th.contrast == veska::Theme_Contrast::High;
    const veska::Color base = high ? th.color.on_bg : veska::color_parse_hex("656667").value_or(veska::Color{});
    // Text over the wallpaper takes the contrast the theme asks of labels over pictures.
    const float target = high ? 7.0f : veska::Legible_Want{}.contrast;
    auto found = s.deskinfo.inks.find(tag);
    // A copy, so storing a new ink further down does not change the one that `card` refers to. A
    // surface seen for the first time starts with the plain base colour.
    const Desk_Ink used = found != s.deskinfo.inks.end() ? found->second : Desk_Ink{.color = base};
    // Family 0 stands for the theme's own font, as Card::lines resolves it.
    veska::Family_Id family = 0;
    if (s.theme.name.ends_with(" pellet") && ui.tree.text)
        family = veska::text_family(*ui.tree.text, "Liberation Sans");
    const float sc = s.deskinfo_size;
    const Desk_Info& d = s.deskinfo;

    Card card{ui, used, sc, family, {}, {}};
    veska::container(ui, {.gap = sc, .padding = 4.0f, .align = veska::Align::Stretch, .flex = 1}, 1);
    card.heading("S Y S T E M    I N F O", 16);
    std::vector<Card::Line> figures = {{"Host:", d.host, 32},
                                       {"Uptime:", deskinfo_uptime(d.uptime), 33},
                                       {"RAM:", deskinfo_amount(d.mem_used, d.mem_total), 34}};
    // A machine without swap, or a disk size that could not be read, gives no row instead of "0 /
    // 0".
    if (d.swap_total >= 1) figures.push_back({"Swap:", deskinfo_amount(d.swap_used, d.swap_total), 35});
    if (d.disk_total >= 1) figures.push_back({"Disk:", deskinfo_amount(d.disk_used, d.disk_total), 36});
    char cpu[16];
    std::snprintf(cpu, sizeof cpu, "%.0f%%", double(d.cpu));
    // Shows an ellipsis until a load figure has been worked out from the counters.
    figures.push_back({"CPU:", d.have_cpu ? cpu : "…", 37});
    card.lines(figures, true);
    veska::container(ui, {.height = 14 * sc}, 48);
    veska::end(ui);
    card.heading("S H O R T C U T    K E Y S", 64);
    if (d.keys_loaded) {
        static constexpr std::string_view taps[] = {"Search", "Menu", "Overview"};
        // The first row names the modifier key and what a tap on it alone does, so the names in
        // `taps` must follow the order of Super_Tap.
        std::vector<Card::Line> keys = {{std::string(keybinds::MOD_NAMES[std::size_t(d.keys.mod)]),
                                         std::string(taps[std::size_t(d.keys.super_tap)]), 80}};
        if (d.keys.super_tap != keybinds::Super_Tap::Menu)
            if (std::string c = deskinfo_chord(d.keys, menu_row); !c.empty()) keys.push_back({c, "Menu", 81});
        // The key comes from the place in the table, so a row keeps it when others gain or lose
        // their chord.
        for (std::size_t i = 0; i < card_rows.size(); ++i)
            if (std::string c = deskinfo_chord(d.keys, card_rows[i]); !c.empty())
                keys.push_back({c, std::string(card_rows[i].label), 96 + i});
        card.lines(keys, false);
    }
    veska::end(ui);

    // The ink the backdrop under the texts calls for, from the last layout.
    std::vector<Desk_Band> bands;
    std::vector<float> samples;
    for (veska::Node n : card.texts) {
        const veska::Node_Data* nd = veska::node_get(ui.tree, n);
        // A node that has had no layout yet has an empty box and nothing to sample.
        if (!nd || nd->abs.w <= 0 || nd->abs.h <= 0) continue;
        samples.clear();
        // Samples a grid of points 3 apart, starting 1 inside the box: a text of 60 by 15 gives 20
        // columns and 5 rows, 100 points. Points where the backdrop is unknown are left out.
        for (float y = nd->abs.y + 1; y < nd->abs.y + nd->abs.h; y += 3)
            for (float x = nd->abs.x + 1; x < nd->abs.x + nd->abs.w; x += 3)
                if (float v = 0; veska::backdrop_under(ui.tree, {x, y, 1, 1}, v)) samples.push_back(v);
        if (!samples.empty()) bands.push_back(deskinfo_band(samples));
    }
    // When nothing could be sampled under the texts, the overall range of the backdrop stands in
    // as a single band.
    if (bands.empty() && ui.tree.glass.known) {
        const veska::Backdrop_Range& r = ui.tree.glass.backdrop;
        bands.push_back({r.min, r.avg, r.max});
    }
    const Desk_Ink ink = deskinfo_choose(bands, base, target);
    // An unchanged ink needs no restyling, which is the usual case while the wallpaper and the
    // layout stay the same.
    if (ink == used) return true;
    s.deskinfo.inks[tag] = ink;
    // The nodes just built are recoloured in place, so the new ink shows without building the card
    // again; the next build starts from the stored one.
    for (veska::Node n : card.texts)
        if (const veska::Node_Data* nd = veska::node_get(ui.tree, n)) {
            veska::Style st = nd->style;
            st.fg = ink.color;
            st.glow = ink.glow;
            veska::set_style(ui.tree, n, st);
        }
    // The strip takes the backing and the rule inside it the ink, as when heading() built them.
    for (auto [strip, rule] : card.rules) {
        if (const veska::Node_Data* nd = veska::node_get(ui.tree, strip)) {
            veska::Style st = nd->style;
            st.bg = ink.backing;
            veska::set_style(ui.tree, strip, st);
        }
        if (const veska::Node_Data* nd = veska::node_get(ui.tree, rule)) {
            veska::Style st = nd->style;
            st.bg = ink.color;
            veska::set_style(ui.tree, rule, st);
        }
    }
    return true;
}

}  // namespace tanvo_shell
