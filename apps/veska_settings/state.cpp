// The window's start: the state built from the settings files before any window exists,
// the reads its first frame shows, those started once it is on screen, and the one window
// the program declares.
#include <cstdlib>

#include "apps/conf/conf.hpp"
#include "apps/panelconf/weather.hpp"
#include "apps/veska_settings/settings.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_settings {

namespace {

std::string settings_folder() {
    return conf::config_dir();
}

// The weather place of weather.conf, or of panel.conf where weather.conf holds nothing.
void weather_read(State& s) {
    System_Pane& w = s.system;
    panelconf::Weather_Conf c = panelconf::weather_conf_read(s.conf_dir + "/weather.conf", s.conf_dir + "/panel.conf");
    w.wx_on = c.on, w.wx_fahrenheit = c.fahrenheit, w.wx_mph = c.wind == "mph";
    w.wx_lat = std::move(c.lat), w.wx_long = std::move(c.lon), w.wx_place = std::move(c.place);
    w.wx_read = true;
}

}  // namespace

State::State() = default;
State::State(State&&) = default;
State& State::operator=(State&&) = default;
State::~State() = default;

Cmd then(Cmd a, Cmd b) {
    if (a.core.kind == veska::Cmd_Kind::None) return b;
    if (b.core.kind == veska::Cmd_Kind::None) return a;
    return veska::batch(std::move(a), std::move(b));
}

State init() {
    State s;
    s.conf_dir = settings_folder();
    s.panels_dir = s.conf_dir + "/panels";
    s.panels_conf = s.conf_dir + "/panels.conf";
    s.recorder_conf = veskatheme::config_file({"tanvo", "recorder.conf"});
    s.appearance_conf = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.compositor_conf = veskatheme::config_file({"tanvo", "compositor.conf"});
    s.theme = veskatheme::tanvo_theme();
    s.theme_key = s.theme.name;
    s.pane = pane_for_page(arg_value("--page")).pane;
    recording_load(s);
    dictation_load(s);
    panels_load(s);
    look_load(s);
    fonts_load(s);
    devices_load(s);
    apps_load(s);
    privacy_load(s);
    weather_read(s);
    night_load(s);
    power_load(s);
    windows_load(s);
    rules_load(s);
    // Whether snapshots are possible is asked by a job (see `start_reads`): the first
    // frame doesn't wait for the two programs it runs.
    return s;
}

void snapshots_probe(veska::Job& job) {
    bool possible = ostel::ucd::trim_white_space(capture("stat -f -c %T / 2>/dev/null")) == "btrfs" &&
                    !ostel::ucd::trim_white_space(capture("command -v snapper 2>/dev/null")).empty();
    veska::job_post(job, Msg{Snap_Probed{possible}});
}

Cmd pane_entry(State& s, Pane pane) {
    switch (pane) {
        case Pane::Sound:
            return sound_start(s);
        case Pane::Dictation: {
            dictation_load(s);
            Cmd inputs = veska::job<Msg>(dictation_start, nullptr, {}, dictation_job_tag);
            Cmd check = dict_check(s);
            if (check.core.kind == veska::Cmd_Kind::None) return inputs;
            return veska::batch(std::move(inputs), std::move(check));
        }
        case Pane::Notifications:
            return notifs_start(s);
        case Pane::Network:
            return network_start(s);
        case Pane::Devices: {
            Cmd bt = bt_start(s);
            return then(std::move(bt), printers_list(s));
        }
        case Pane::Power:
            return power_start(s);
        case Pane::Apps:
            return apps_list(s);
        case Pane::Updates:
            return veska::job<Msg>(updates_load, nullptr, {});
        case Pane::Advanced:
            return advanced_load(s);
        case Pane::Snapshots:
            return s.snapshots.snap_possible ? veska::job<Msg>(snapshots_load, nullptr, {}) : Cmd{};
        case Pane::Backups:
            return backups_load(s);
        case Pane::Privacy: {
            Cmd counts = privacy_start(s);
            return then(std::move(counts), remote_start(s));
        }
        case Pane::Accounts:
            return accounts_start(s);
        case Pane::System:
            return system_start(s);
        case Pane::Appearance:
        case Pane::Panels:
        case Pane::Accessibility:
        case Pane::Displays:
        case Pane::Windows:
        case Pane::Shortcuts:
        case Pane::Recording:
            return {};
    }
    return {};
}

Cmd read_enter(Read_Loop& loop, void (*worker)(veska::Job&)) {
    ++loop.gen;
    return read_poll(loop, loop.gen, true, worker);
}

Cmd read_poll(Read_Loop& loop, int gen, bool shown, void (*worker)(veska::Job&)) {
    if (gen != loop.gen || !shown || loop.reading) return {};
    loop.reading = true;
    return veska::job<Msg>(worker, gen_data(gen), {});
}

Cmd navigate(State& s, Pane pane, int row) {
    Pane before = s.pane;
    s.pane = pane;
    s.row = row;
    Cmd fade;
    if (row != 0) fade = veska::delay<Msg>(fade_ms, Msg{Fade{++s.fade_gen}});
    if (pane == before) return fade;
    return then(std::move(fade), pane_entry(s, pane));
}

namespace {

// The reads the window starts with, each with the panes whose first frame shows what it
// brings (none: no first frame does, as the font families only a chooser lists). The
// shown pane's start at once; the others once the first frame is on screen, so that their
// threads and the programs they run (fc-list, gsettings, localectl, stat) don't slow it.
struct Start_Read {
    Cmd (*make)(State& s);
    std::uint32_t panes;
};

constexpr std::uint32_t on(std::initializer_list<Pane> panes) {
    std::uint32_t bits = 0;
    for (Pane p : panes) bits |= 1u << unsigned(p);
    return bits;
}

// In this order: each may change the state the next one reads.
constexpr Start_Read start_reads[] = {
    {[](State&) { return veska::job<Msg>(codecs_probe, nullptr, {}); }, on({Pane::Recording})},
    {look_thumbs, on({Pane::Appearance})},
    {fonts_list, 0},
    {[](State& s) { return displays_run(s, {}); }, on({Pane::Displays})},
    {displays_follow, on({Pane::Displays})},
    {windows_screens, on({Pane::Windows, Pane::Devices})},
    {[](State&) { return veska::job<Msg>(devices_inputs, nullptr, {}); }, on({Pane::Devices})},
    {[](State&) { return veska::job<Msg>(devices_layouts, nullptr, {}); }, on({Pane::Devices})},
    {[](State&) { return veska::job<Msg>(snapshots_probe, nullptr, {}); }, on({Pane::Snapshots})},
};

// The start's reads that the first frame of `pane` shows (`shown`), or the others, then `last`.
Cmd start_reads_for(State& s, Pane pane, bool shown, std::span<Cmd> last = {}) {
    Cmd all{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    auto add = [&](Cmd c) {
        if (c.core.kind != veska::Cmd_Kind::None) all.core.cmds.push_back(std::move(c.core));
    };
    for (const Start_Read& r : start_reads)
        if (bool((r.panes >> unsigned(pane)) & 1u) == shown) add(r.make(s));
    for (Cmd& c : last) add(std::move(c));
    if (all.core.cmds.empty()) return {};
    if (all.core.cmds.size() == 1) return {std::move(all.core.cmds.front())};
    return all;
}

Pane start_pane() {
    return pane_for_page(arg_value("--page")).pane;
}

}  // namespace

Cmd start(State& s) {
    const Page page = pane_for_page(arg_value("--page"));  // the pane `init` chose
    Cmd last[] = {pane_entry(s, s.pane), veska::delay<Msg>(later_ms, Msg{Start_Later{}})};
    Cmd first = start_reads_for(s, page.pane, true, last);
    s.row = start_row(s.pane, page.row, arg_value("--row"));
    // A loaded machine may take longer than the fade to show the window: the row would be
    // neither lit nor scrolled to. Its time starts with the first frame (see First_Frame).
    s.fade_waits = s.row != 0;
    return first;
}

Cmd start_later(State& s) {
    if (std::exchange(s.later_started, true)) return {};
    return start_reads_for(s, start_pane(), false);
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    if (s.closing) return;
    veska::Surface_Desc d;
    d.tag = 1;
    d.kind = platform::Surface_Kind::Window;
    d.title = "Settings";
    d.size = {980, 700};
    d.transparent = true;
    d.backdrop = platform::Backdrop::Blur;
    veska::set_on_close(d, Msg{Close_Requested{}});
    out.push_back(std::move(d));
}

}  // namespace veska_settings
