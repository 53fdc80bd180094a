// Applet places: moves within and between bars, and the applet ids the gallery adds.
#include <algorithm>

#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/bars/bar_jobs.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/panel_edit/panel_edit.hpp"

namespace tanvo_shell {

namespace {

bool place_ok(const State& s, Drag_Place p) {
    return p.bar >= 0 && std::size_t(p.bar) < s.bars.size() && p.zone >= 0 && p.zone <= 2;
}

}  // namespace

std::string zone_line(int zone, const std::vector<std::string>& ids) {
    std::string line(panelconf::zone_keys[std::size_t(std::clamp(zone, 0, 2))]);
    line += " = ";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) line += ", ";
        line += ids[i];
    }
    return line;
}

bool panel_applet_id_ok(std::string_view id) {
    return panelconf::applet_id_ok(id);
}

veska::Cmd<Msg> panel_move(State& s, Drag_Place from, Drag_Place to) {
    if (!place_ok(s, from) || !place_ok(s, to) || from.item < 0) return {};
    panelconf::Bar& fb = s.bars[std::size_t(from.bar)];
    std::vector<std::string> source = fb.zones[std::size_t(from.zone)];
    if (std::size_t(from.item) >= source.size()) return {};
    std::string id = source[std::size_t(from.item)];
    source.erase(source.begin() + from.item);
    if (to.bar != from.bar || to.zone != from.zone) {
        panelconf::Bar& tb = s.bars[std::size_t(to.bar)];
        std::vector<std::string> dest = tb.zones[std::size_t(to.zone)];
        std::size_t at = std::size_t(std::clamp<std::int64_t>(to.item, 0, std::int64_t(dest.size())));
        dest.insert(dest.begin() + std::ptrdiff_t(at), std::move(id));
        std::string from_line = zone_line(from.zone, source), to_line = zone_line(to.zone, dest);
        if (to.bar == from.bar) return bar_patch_write(s, fb, from_line + "\n" + to_line, true);
        // Both bars show the move at once; one job writes the destination first and the
        // source only once that is saved, so a failed write never loses the applet.
        panelconf::apply_pairs(tb, panelconf::parse_pairs(to_line));
        panelconf::apply_pairs(fb, panelconf::parse_pairs(from_line));
        return bar_change_job(s, Bar_Move{{s.conf_dir, tb.name, to_line}, {s.conf_dir, fb.name, from_line}});
    }
    std::int64_t h = to.item;
    if (from.item < h) --h;
    h = std::clamp<std::int64_t>(h, 0, std::int64_t(source.size()));
    if (h == from.item) return {};
    source.insert(source.begin() + std::ptrdiff_t(h), std::move(id));
    return bar_patch_write(s, fb, zone_line(from.zone, source), true);
}

std::string panel_applet_by_hash(const State& s, std::uint64_t hash) {
    for (const panelconf::Catalogue_Row& r : panelconf::applet_catalogue)
        if (fnv1a(r.id) == hash) return std::string(r.id);
    if (!s.apps) return {};
    // Ids of installed apps' applets come from their desktop entries: only those that a
    // zone line holds as one item are taken, so a "," or a line break adds no keys.
    for (const auto& [id, entry] : s.apps->applets)
        if (fnv1a(id) == hash && panel_applet_id_ok(id)) return id;
    return {};
}

}  // namespace tanvo_shell
