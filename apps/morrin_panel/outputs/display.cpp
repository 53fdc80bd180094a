/*
 * Turns display actions into text commands for the compositor and keeps two settings files,
 * displays.conf and power.conf. The command builders work only on the list of screens and the
 * arguments given, and return no value when there is nothing sensible to send. The disp_
 * procedures fetch the screens, call a builder and pass its line on through comp_cmd. The night
 * light works the same way: two functions on plain text do the parsing and rewriting, while
 * nl_read and nl_set deal with the file.
 */
#include <algorithm>
#include <cstdio>

#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/state.hpp"
#include "apps/morrin_panel/outputs/display.hpp"
#include "apps/screens/profiles.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/core/run.hpp"
#include "sys/spawn/spawn.hpp"

namespace morrin_panel {

namespace {

// The pointer leads into the caller's list and is good only as long as that list; null means no
// such screen.
const screens::Output* named(std::span<const screens::Output> outs, std::string_view name) {
    auto it = std::ranges::find(outs, name, &screens::Output::name);
    return it == outs.end() ? nullptr : &*it;
}

std::string mode_command(std::string_view name, const screens::Mode& m) {
    return "output " + std::string(name) + " mode " + std::to_string(m.width) + "x" + std::to_string(m.height) + "@" +
           screens::rate_text(m.refresh) + "Hz";
}

// An empty optional is a request that can't be met, and it is dropped silently.
void send(Panel& p, const std::optional<std::string>& line) {
    if (line) comp_cmd(p, *line);
}

// The lines of a settings file: "\r" before "\n" dropped, a last line without "\n" kept.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The lines are views into the given text, which must outlive them. "a\r\nb" gives "a" and
    // "b"; "a\n" gives one line, with no empty one after it.
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// Spaces around the key are allowed, but the whole key must match, so "#nightlight = on" is not
// taken for the setting.
bool is_nightlight_key(std::string_view line) {
    std::size_t eq = line.find('=');
    return eq != std::string_view::npos && conf::trim(line.substr(0, eq)) == "nightlight";
}

// The position is the mode's number and must agree with the numbers given out by nightlight_of.
constexpr const char* nightlight_words[] = {"off", "auto", "on"};

}  // namespace

std::string mode_label(const screens::Mode& m) {
    if (m.width == 0) return "—";
    // The rate is in thousandths of a hertz and is rounded to the nearest whole: 59940 becomes 60.
    return std::to_string(m.width) + "×" + std::to_string(m.height) + "@" + std::to_string((m.refresh + 500) / 1000);
}

std::optional<std::string> toggle_command(std::span<const screens::Output> outs, std::string_view name) {
    const screens::Output* o = named(outs, name);
    if (!o) return std::nullopt;
    return "output " + o->name + (o->active ? " disable" : " enable");
}

std::optional<std::string> cycle_mode_command(std::span<const screens::Output> outs, std::string_view name) {
    const screens::Output* o = named(outs, name);
    if (!o || o->modes.empty()) return std::nullopt;
    auto it = std::ranges::find(o->modes, o->mode);
    // A current mode missing from the list counts as the first, so the second is chosen next.
    // After the last mode the remainder leads back to the first.
    std::size_t cur = it == o->modes.end() ? 0 : std::size_t(it - o->modes.begin());
    return mode_command(o->name, o->modes[(cur + 1) % o->modes.size()]);
}

// Unlike its neighbours it always gives a command: an unknown screen counts as unrotated and gets
// "90". Any transform not listed here, 270 and flipped ones included, goes back to "normal".
std::string rotate_command(std::span<const screens::Output> outs, std::string_view name) {
    const screens::Output* o = named(outs, name);
    std::string_view t = o ? std::string_view(o->transform) : std::string_view{};
    const char* next = t.empty() || t == "normal" ? "90" : t == "90" ? "180" : t == "180" ? "270" : "normal";
    return "output " + std::string(name) + " transform " + next;
}

std::optional<std::string> scale_command(std::span<const screens::Output> outs, std::string_view name, int step) {
    const screens::Output* o = named(outs, name);
    if (!o) return std::nullopt;
    // Each step is a quarter, held between 0.5 and 3: 1.0 with step 1 gives "1.25", while 3.0
    // stays "3.00".
    double s = std::min(std::max(o->scale + step * 0.25, 0.5), 3.0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", s);
    return "output " + o->name + " scale " + buf;
}

std::optional<std::string> set_mode_command(std::span<const screens::Output> outs, std::string_view name, int index) {
    const screens::Output* o = named(outs, name);
    // The negative index is ruled out first, since the cast would make it a large positive one.
    if (!o || index < 0 || std::size_t(index) >= o->modes.size()) return std::nullopt;
    return mode_command(o->name, o->modes[std::size_t(index)]);
}

std::string mirror_off_command(std::string_view name) {
    return "output " + std::string(name) + " mirror off";
}

std::string mirror_window_command(std::string_view name, std::int64_t window) {
    return "output " + std::string(name) + " mirror window " + std::to_string(window);
}

std::optional<std::string> mirror_screen_command(std::span<const screens::Output> outs, std::string_view target) {
    // The focused screen is preferred as the source, then the first active one. The target itself
    // is passed over both times, so a screen is not told to mirror itself.
    auto source = std::ranges::find_if(outs, [&](const screens::Output& o) { return o.focused && o.name != target; });
    if (source == outs.end())
        source = std::ranges::find_if(outs, [&](const screens::Output& o) { return o.active && o.name != target; });
    if (source == outs.end()) return std::nullopt;
    return "output " + std::string(target) + " mirror output " + source->name;
}

void disp_toggle(Panel& p, std::string_view name) {
    // The screens are fetched for each action, so the decision rests on their present state and
    // not on a list kept from earlier.
    send(p, toggle_command(fetch_screens(p), name));
}
void disp_cycle_mode(Panel& p, std::string_view name) {
    send(p, cycle_mode_command(fetch_screens(p), name));
}
void disp_rotate(Panel& p, std::string_view name) {
    comp_cmd(p, rotate_command(fetch_screens(p), name));
}
void disp_scale(Panel& p, std::string_view name, int step) {
    send(p, scale_command(fetch_screens(p), name, step));
}
void disp_set_mode(Panel& p, std::string_view name, int index) {
    send(p, set_mode_command(fetch_screens(p), name, index));
}
void disp_mirror_off(Panel& p, std::string_view name) {
    comp_cmd(p, mirror_off_command(name));
}
void disp_mirror_window(Panel& p, std::string_view name, std::int64_t window) {
    comp_cmd(p, mirror_window_command(name, window));
}
void disp_mirror_screen(Panel& p, std::string_view name) {
    send(p, mirror_screen_command(fetch_screens(p), name));
}
void disp_open_settings() {
    run_detached({"tanvo-settings", "--page=display"});
}

// The order is that of the file, and a position in this list is the index disp_apply_conf_idx
// expects. An unreadable file gives an empty list.
std::vector<Layout_Profile> disp_conf_profiles() {
    bool ok = false;
    std::string text = files::read_small_file(config_dir() + "/displays.conf", std::size_t(1) << 20, &ok);
    std::vector<Layout_Profile> out;
    if (!ok) return out;
    for (const screens::Profile& pr : screens::parse_profiles(text).list)
        out.push_back({std::string(pr.name), screens::profile_commands(pr)});
    return out;
}

// The file is read again, so k refers to its present content and is checked against that.
void disp_apply_conf_idx(Panel& p, int k) {
    const std::string path = config_dir() + "/displays.conf";
    bool ok = false;
    std::string text = files::read_small_file(path, std::size_t(1) << 20, &ok);
    if (!ok) return;
    screens::Profiles profiles = screens::parse_profiles(text);
    if (k < 0 || std::size_t(k) >= profiles.list.size()) return;
    for (const std::string& line : screens::profile_commands(profiles.list[std::size_t(k)])) comp_cmd(p, line);
    // The first profile is already at the top, so the file needn't be written. For any other, the
    // move changes the positions, and an index taken from an earlier list may then mean another
    // profile.
    if (k == 0) return;
    if (!files::write_atomic(path, std::string_view(screens::move_to_top(text, std::size_t(k)))))
        std::fprintf(stderr, "tanvo-panel: couldn't write %s\n", path.c_str());
}

int nightlight_of(std::string_view text) {
    int mode = 0;
    for (std::string_view line : lines_of(text)) {
        if (!is_nightlight_key(line)) continue;
        std::string_view v = conf::trim(line.substr(line.find('=') + 1));
        // The last such line wins, and an unknown word counts as off.
        mode = v == "auto" ? 1 : v == "on" ? 2 : 0;
    }
    return mode;
}

// Every nightlight line is replaced in its place, and one is added at the end if there was none:
// "a=1" with mode 2 becomes "a=1", then "nightlight = on". The other lines keep their text, but
// all now end in a plain newline.
std::string with_nightlight(std::string_view text, int mode) {
    std::string line = std::string("nightlight = ") + nightlight_words[std::clamp(mode, 0, 2)] + "\n";
    std::string out;
    bool met = false;
    for (std::string_view l : lines_of(text)) {
        if (is_nightlight_key(l)) {
            out += line;
            met = true;
        } else {
            out += l;
            out += '\n';
        }
    }
    if (!met) out += line;
    return out;
}

int nl_read() {
    bool ok = false;
    std::string text = files::read_small_file(config_dir() + "/power.conf", std::size_t(1) << 20, &ok);
    // An unreadable file counts as off.
    return ok ? nightlight_of(text) : 0;
}

int nl_set(int mode) {
    mode = std::clamp(mode, 0, 2);
    const std::string path = config_dir() + "/power.conf";
    std::string text = files::read_small_file(path, std::size_t(1) << 20);
    if (!files::write_atomic(path, std::string_view(with_nightlight(text, mode))))
        std::fprintf(stderr, "tanvo-panel: couldn't write %s\n", path.c_str());
    // Started only after the write, so that the new setting is already in the file.
    run_detached({"tanvo-nightlight"});
    return mode;
}

}  // namespace morrin_panel
