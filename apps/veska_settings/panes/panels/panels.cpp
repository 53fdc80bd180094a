// The Panels pane: the layout's bars read and patched through panelconf, their applets and
// options, layouts tried with a countdown, earlier layouts restored or forgotten, and the
// launcher's style.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <format>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/veska_settings/settings.hpp"
#include "veska/surface/surface.hpp"

namespace veska_settings {

namespace {

using panelconf::Zone;

// Turns the pane's messages into short "key = value" texts, which `panels_patch` merges into the
// selected bar's file before `panels_load` reads the whole layout back. The files are therefore
// the truth: edits work on copies and don't change `p.bars` in place. Each reload replaces
// `p.bars`, so a pointer from `selected`, null when there is no such bar, mustn't be used after a
// patch or a load. Layout trials go through `layout_update`, where a non-empty `trial_snapshot`
// means one is running and names the way back. The launcher's style is kept apart, in
// launcher.conf.
panelconf::Bar* selected(Panels_Pane& p) {
    if (p.bar_selected < 0 || std::size_t(p.bar_selected) >= p.bars.size()) return nullptr;
    return &p.bars[std::size_t(p.bar_selected)];
}

// With three bars, 5 becomes 2. With none the result is 0, which `selected` still turns into null
// because it checks against the size.
int clamp_pick(const Panels_Pane& p, int index) {
    return std::clamp(index, 0, std::max(int(p.bars.size()) - 1, 0));
}

const char* truth(bool b) {
    return b ? "true" : "false";
}

std::string joined(const std::vector<std::string>& ids) {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ", " : "") + ids[i];
    return out;
}

// The line holds the zone's whole list, so callers pass every applet that should remain, not just
// the one that changed. An empty list gives a key with nothing after the equals sign.
std::string zone_line(Zone z, const std::vector<std::string>& ids) {
    return std::format("{} = {}", panelconf::zone_keys[std::size_t(z)], joined(ids));
}

// Gives the lines to merge for one control, where `v` is the position chosen in it. An empty
// result means the value can't be applied, and the caller then saves nothing.
std::string set_text(const Panels_Pane& p, const panelconf::Bar& bar, Panel_Field f, int v) {
    using namespace panelconf;
    switch (f) {
        case Panel_Field::Kind:
            return style_change_text(bar, v == 1 ? Style::Dock : Style::Bar);
        case Panel_Field::Edge:
            return std::format("edge = {}", edge_names[std::size_t(std::clamp(v, 0, 3))]);
        case Panel_Field::Screens: {
            if (v == 0) return "outputs = all";
            if (v == 1) return "outputs = primary";
            // Positions 0 and 1 are the fixed choices, so 3 means `outs[1]`. The screens are
            // looked up now, not when the list was drawn, so a position past the end gives no
            // change.
            auto outs = veska::known_outputs();
            if (v < 2 || std::size_t(v - 2) >= outs.size()) return {};
            return "outputs = " + outs[std::size_t(v - 2)].name;
        }
        case Panel_Field::Length:
            return v > 0 ? "length = fit" : "length = fill";
        case Panel_Field::Align:
            return std::format("align = {}", align_names[std::size_t(std::clamp(v, 0, 2))]);
        case Panel_Field::Floating:
            return std::format("floating = {}", truth(v != 0));
        case Panel_Field::Corners:
            // Reversed compared with the other switches: position 0 is rounded corners.
            return std::format("rounded = {}", truth(v == 0));
        case Panel_Field::Exclusive:
            return std::format("exclusive = {}", truth(v != 0));
        case Panel_Field::Rows:
            // Positions count from 0 and lanes from 1, so position 1 gives 2 lanes; anything past
            // the last choice is held at 3.
            return std::format("lanes = {}", std::clamp(v + 1, 1, 3));
        case Panel_Field::Magnify:
            // Two keys change together when it's on. Switching it off sends only `magnify`, with
            // no new maximum.
            return v == 0   ? "magnify = false"
                   : v == 1 ? "magnify = true\nmagnify_max = 1.5"
                            : "magnify = true\nmagnify_max = 2.0";
        case Panel_Field::Hide:
            return std::format("autohide = {}", autohide_names[std::size_t(std::clamp(v, 0, 2))]);
        case Panel_Field::Ends:
            return v == 0 ? "ends = plain" : "ends = squares";
        case Panel_Field::Background:
            return v == 0 ? "background = theme" : "background = dark";
    }
    (void)p, (void)bar;
    return {};
}

void applet_add(State& s, Zone z, std::string_view id) {
    panelconf::Bar* bar = selected(s.panels);
    if (!bar || !panelconf::applet_id_ok(id)) return;
    // A copy, so the bar in memory stays as loaded if the save fails. The new applet goes last,
    // and one already in the zone isn't looked for.
    std::vector<std::string> ids = bar->zones[std::size_t(z)];
    ids.emplace_back(id);
    panels_patch(s, zone_line(z, ids));
}

void applet_remove(State& s, Zone z, int index) {
    panelconf::Bar* bar = selected(s.panels);
    if (!bar) return;
    std::vector<std::string> ids = bar->zones[std::size_t(z)];
    if (index < 0 || std::size_t(index) >= ids.size()) return;
    ids.erase(ids.begin() + index);
    panels_patch(s, zone_line(z, ids));
}

// Moves an applet one place, with `delta` -1 or 1. Past either end of its zone it crosses into the
// neighbouring one, entering at the near side: from [a, b] and [c], moving b down gives [a] and
// [b, c], and moving c up gives [a, b, c] and an empty zone.
void applet_move(State& s, Zone z, int index, int delta) {
    panelconf::Bar* bar = selected(s.panels);
    if (!bar) return;
    std::vector<std::string> ids = bar->zones[std::size_t(z)];
    if (index < 0 || std::size_t(index) >= ids.size()) return;
    int to = index + delta;
    if (to >= 0 && std::size_t(to) < ids.size()) {
        std::swap(ids[std::size_t(index)], ids[std::size_t(to)]);
        panels_patch(s, zone_line(z, ids));
        return;
    }
    int next = int(z) + delta;
    // The first applet of the first zone can't go further up, nor the last of the last zone
    // further down.
    if (next < 0 || next > 2) return;
    Zone nz = Zone(next);
    std::vector<std::string> other = bar->zones[std::size_t(nz)];
    std::string id = ids[std::size_t(index)];
    ids.erase(ids.begin() + index);
    if (delta > 0)
        other.insert(other.begin(), id);
    else
        other.push_back(id);
    // Both zones go in one patch, so no save in between has the applet in neither zone or in both.
    panels_patch(s, zone_line(z, ids) + "\n" + zone_line(nz, other));
}

// `option` is a position in the shared table of applet options, which supplies the key. For a
// toggle any value but 0 means true; otherwise `value` is a position among the row's values, and
// one out of range is ignored.
void option_set(State& s, int option, int value) {
    const auto& table = panelconf::applet_options();
    if (option < 0 || std::size_t(option) >= table.size()) return;
    const panelconf::Applet_Option& row = table[std::size_t(option)];
    if (row.kind == panelconf::Option_Kind::Toggle) {
        panels_patch(s, std::format("{} = {}", row.key, truth(value != 0)));
        return;
    }
    if (value < 0 || std::size_t(value) >= row.values.size()) return;
    panels_patch(s, std::format("{} = {}", row.key, row.values[std::size_t(value)]));
}

// Schedules a single tick, so the countdown goes on only as long as each tick asks for the next.
// The generation ties it to the trial that started it.
Cmd tick(const Panels_Pane& p) {
    return veska::delay(trial_tick_ms, Msg{Panel_Layout{.kind = Panel_Layout_Kind::Tick, .gen = p.trial_gen}});
}

// The snapshot is forgotten only once it has been restored. If that fails it's kept, so the user
// can still pick it from Earlier layouts as the message says.
void go_back(State& s) {
    Panels_Pane& p = s.panels;
    if (panelconf::snapshot_restore(s.conf_dir, p.trial_snapshot, false))
        panelconf::snapshot_forget(s.conf_dir, p.trial_snapshot);
    else
        p.layout_message = "Your earlier panels couldn't be put back automatically. Restore them from Earlier layouts.";
    // Cleared whether or not the restore worked, as this is what ends the trial. It has to come
    // after the calls above, which need the name.
    p.trial_snapshot.clear();
    panels_load(s);
}

Cmd layout_update(State& s, const Panel_Layout& m) {
    Panels_Pane& p = s.panels;
    bool trial = !p.trial_snapshot.empty();
    // Taken before the switch, so the carried string is collected for every kind of message,
    // including those that don't use it. A missing one becomes an empty name.
    std::string snapshot = take_carried<std::string>(m.snapshot).value_or("");
    switch (m.kind) {
        case Panel_Layout_Kind::Open:
            p.layouts_open = !trial;
            return {};
        case Panel_Layout_Kind::Shut:
            p.layouts_open = false;
            return {};
        case Panel_Layout_Kind::Try: {
            // Only one trial runs at a time: a second would replace `trial_snapshot` and lose
            // track of the panels the user had before the first.
            if (trial || m.index < 0 || m.index >= int(panelconf::preset_count)) return {};
            p.layouts_open = false;
            auto preset = panelconf::Preset(m.index);
            // With no layout found there is nothing to go back to, so the preset is set up for
            // good, without a snapshot or a countdown.
            if (!p.bars_loaded) {
                if (!panelconf::apply_preset(s.conf_dir, preset)) p.layout_message = "The layout couldn't be set up.";
                panels_load(s);
                return {};
            }
            panelconf::Tried tried = panelconf::apply_layout(s.conf_dir, preset);
            if (!tried.applied) {
                p.layout_message = "The layout couldn't be set up, so your panels were left as they are.";
                panels_load(s);
                return {};
            }
            p.trial_snapshot = std::move(tried.snapshot);
            p.trial_title = panelconf::preset_titles[std::size_t(m.index)];
            p.trial_seconds = trial_seconds_total;
            p.layout_message.clear();
            // Raised before the first tick is made. A tick still waiting from a trial that was
            // kept or undone then carries an older number and can't shorten this countdown.
            ++p.trial_gen;
            panels_load(s);
            return tick(p);
        }
        case Panel_Layout_Kind::Tick:
            if (!trial || m.gen != p.trial_gen) return {};
            // With 2 seconds left, this tick leaves 1 and asks for another; the next reaches 0 and
            // puts the earlier panels back.
            if (--p.trial_seconds > 0) return tick(p);
            go_back(s);
            return {};
        // Only ends the trial. The snapshot itself isn't forgotten, and a tick still on its way
        // finds no trial and stops.
        case Panel_Layout_Kind::Keep:
            p.trial_snapshot.clear();
            return {};
        case Panel_Layout_Kind::Back:
            if (trial) go_back(s);
            return {};
        case Panel_Layout_Kind::Restore: {
            auto list = panelconf::snapshot_list(s.conf_dir);
            // The name is checked against the snapshots as they are now, so one forgotten since
            // the list was drawn, or an empty name, does nothing.
            if (std::ranges::find(list, snapshot, &panelconf::Snapshot::name) == list.end()) return {};
            if (!panelconf::snapshot_restore(s.conf_dir, snapshot, true))
                p.layout_message = "That layout couldn't be restored.";
            panels_load(s);
            return {};
        }
        // Forgetting takes two messages: this one remembers the name, and `Forget` acts on what
        // was remembered rather than on a name of its own. An empty name therefore leaves `Forget`
        // with nothing to do.
        case Panel_Layout_Kind::Forget_Ask:
            p.forget_asked = snapshot;
            return {};
        case Panel_Layout_Kind::Forget:
            if (!p.forget_asked.empty()) panelconf::snapshot_forget(s.conf_dir, p.forget_asked);
            p.forget_asked.clear();
            return {};
        case Panel_Layout_Kind::Forget_Cancel:
            p.forget_asked.clear();
            return {};
    }
    return {};
}

void launcher_set(State& s, int value) {
    Panels_Pane& p = s.panels;
    if (value == p.launcher_style) return;
    p.launcher_style = value > 0 ? 1 : 0;
    auto w = conf::replace_keys(s.conf_dir + "/launcher.conf", {"launcher_mode"},
                                p.launcher_style == 1 ? "launcher_mode = startmenu\n" : "launcher_mode = spotlight\n");
    // The Shortcuts pane's `super_tap` follows the launcher's style while it is 0 or 1; a higher
    // value is left alone. It changes only if launcher.conf was written.
    if (w && s.shortcuts.super_tap <= 1) s.shortcuts.super_tap = p.launcher_style;
}

}  // namespace

// Accepts three spellings of the start menu, though `launcher_set` writes only "startmenu". A
// missing key or any other word means spotlight, 0.
int launcher_style_read(const std::string& conf_dir) {
    std::string mode = conf::get(conf_dir + "/launcher.conf", "launcher_mode").value_or("");
    return mode == "startmenu" || mode == "start" || mode == "1" ? 1 : 0;
}

void panels_load(State& s) {
    Panels_Pane& p = s.panels;
    panelconf::Layout layout = panelconf::load(s.conf_dir);
    p.bars = std::move(layout.bars);
    p.bars_loaded = layout.found;
    // Must follow the new list: with the last of three bars selected and one removed, 2 becomes 1.
    // The selection is a position, not a name, so it may then stand for another bar.
    p.bar_selected = clamp_pick(p, p.bar_selected);
    p.launcher_style = launcher_style_read(s.conf_dir);
}

// Returns true only when the file was written, and then the state has been reloaded from it. On
// failure the pane's state is left as it was.
bool panels_patch(State& s, std::string_view text) {
    panelconf::Bar* bar = selected(s.panels);
    if (!bar) return false;
    std::string name = bar->name;
    bool ok = false;
    // The name becomes part of a path, so it's checked before the path is built.
    if (panelconf::bar_name_ok(name)) {
        std::string path = s.conf_dir + "/panels/" + name + ".conf";
        std::error_code ec;
        // A bar whose file has gone isn't written back, so a panel removed elsewhere stays
        // removed.
        if (std::filesystem::exists(path, ec)) {
            // Starts from the file as it is now rather than from `p.bars`, so settings changed
            // elsewhere since the last load aren't overwritten with old values.
            std::string now = files::read_small_file(path, conf::settings_file_max);
            panelconf::Bar fresh = panelconf::parse_bar(name, now);
            panelconf::apply_pairs(fresh, panelconf::parse_pairs(text));
            ok = panelconf::write_bar(s.conf_dir, fresh);
        }
    }
    if (!ok) {
        std::fprintf(stderr, "tanvo-settings: the panel %s couldn't be saved\n", name.c_str());
        return false;
    }
    panels_load(s);
    return true;
}

Cmd panels_update(State& s, Msg& m) {
    Panels_Pane& p = s.panels;
    switch (m.kind()) {
        case Msg_Kind::Panel_Pick:
            p.bar_selected = clamp_pick(p, std::get<Panel_Pick>(m).index);
            return {};
        case Msg_Kind::Panel_Set: {
            auto [field, value] = std::get<Panel_Set>(m);
            if (panelconf::Bar* bar = selected(p))
                if (std::string text = set_text(p, *bar, field, value); !text.empty()) panels_patch(s, text);
            return {};
        }
        case Msg_Kind::Panel_Size:
            if (panelconf::Bar* bar = selected(p)) {
                // The limits depend on the bar's style, so the same pixel size may be allowed for
                // one style and held back for another.
                panelconf::Size_Range r = panelconf::size_range[std::size_t(bar->style)];
                panels_patch(s, std::format("size = {}", std::clamp(std::get<Panel_Size>(m).px, r.least, r.most)));
            }
            return {};
        case Msg_Kind::Panel_Add: {
            p.add_chooser_open = false;
            panelconf::Bar* bar = selected(p);
            // A new panel goes on the same screens as the selected one, or on all of them when
            // there is none. The text is copied because the reload below replaces the bars.
            std::string outputs = bar ? bar->outputs : "all";
            if (auto name = panelconf::add_bar(s.conf_dir, std::get<Panel_Add>(m).shape, outputs)) {
                panels_load(s);
                // Found by name, since the reload decides where the new bar comes in the list.
                auto it = std::ranges::find(p.bars, *name, &panelconf::Bar::name);
                if (it != p.bars.end()) p.bar_selected = int(it - p.bars.begin());
            }
            return {};
        }
        case Msg_Kind::Panel_Add_Open:
            p.add_chooser_open = std::get<Panel_Add_Open>(m).open;
            return {};
        case Msg_Kind::Panel_Remove:
            // At least two bars are needed, so the last one can't be removed from here.
            if (panelconf::Bar* bar = selected(p); bar && p.bars.size() >= 2) {
                panelconf::remove_bar(s.conf_dir, bar->name);
                panels_load(s);
            }
            return {};
        case Msg_Kind::Panel_Applet: {
            const Panel_Applet& a = std::get<Panel_Applet>(m);
            std::string id = take_carried<std::string>(a.id).value_or("");
            using K = Panel_Applet_Kind;
            switch (a.kind) {
                case K::Open:
                    p.applet_chooser_open = true;
                    // Remembered because `Add` puts the applet in this zone and doesn't look at
                    // the zone in its own message.
                    p.applet_chooser_zone = a.zone;
                    veska::text_set(p.applet_search, "");
                    break;
                case K::Close:
                    p.applet_chooser_open = false;
                    break;
                case K::Search:
                    break;
                case K::Add:
                    applet_add(s, p.applet_chooser_zone, id);
                    p.applet_chooser_open = false;
                    break;
                case K::Up:
                    applet_move(s, a.zone, a.index, -1);
                    break;
                case K::Down:
                    applet_move(s, a.zone, a.index, 1);
                    break;
                case K::Remove:
                    applet_remove(s, a.zone, a.index);
                    break;
                case K::Options:
                    p.options_applet = id;
                    break;
                case K::Options_Close:
                    p.options_applet.clear();
                    break;
            }
            return {};
        }
        case Msg_Kind::Panel_Option: {
            auto [option, value] = std::get<Panel_Option>(m);
            option_set(s, option, value);
            return {};
        }
        case Msg_Kind::Panel_Layout:
            return layout_update(s, std::get<Panel_Layout>(m));
        case Msg_Kind::Launcher_Style_Set:
            launcher_set(s, std::get<Launcher_Style_Set>(m).value);
            return {};
        default:
            return {};
    }
}

// Nothing waits to be written: each edit reaches its file while its message is handled.
void panels_flush(State&) {}

}  // namespace veska_settings
