/*
 * Reads the dock's settings and toggles one app's pin in them. Both the plain read and the toggle
 * go through parse_dock_conf, with an unreadable file parsed as empty text, so the defaults apply.
 */
#include <algorithm>
#include <cerrno>

#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"
#include "sys/files/small_file.hpp"

namespace morrin_panel {

Dock_Conf parse_dock_conf(std::string_view text) {
    Dock_Conf d;
    conf::each_setting(text, conf::settings_files, [&](std::string_view key, std::string_view value) {
        if (key == "pins") {
            // A later pins line replaces an earlier one instead of adding to it.
            d.pins.clear();
            while (true) {
                std::size_t comma = value.find(',');
                std::string_view piece = conf::trim(value.substr(0, comma));
                // Empty pieces are dropped, so "a, ,b" gives two pins and "pins = " gives none.
                if (!piece.empty()) d.pins.emplace_back(piece);
                if (comma == std::string_view::npos) break;
                value.remove_prefix(comma + 1);
            }
        } else if (key == "enabled") {
            d.enabled = !(value == "0" || value == "no" || value == "false");
        }
    });
    return d;
}

Dock_Conf read_dock_conf() {
    bool ok = false;
    std::string text = files::read_small_file(dock_conf_path(), conf::settings_file_max, &ok);
    return parse_dock_conf(ok ? text : "");
}

std::string dock_conf_path() {
    return conf::config_path("dock.conf");
}

std::expected<void, files::Write_Error> dock_pin_toggle(const std::string& path, std::string_view id) {
    // Such an id is reported as EINVAL before the lock is taken; one with a comma would read back
    // as two pins.
    if (id.empty() || id.find_first_of(",\n\r#") != std::string_view::npos)
        return std::unexpected(files::Write_Error{files::Write_Step::Content, EINVAL});
    const conf::Rewrite_Lock hold = conf::lock_for_rewrite(path);  // the dock rewrites this file too
    bool ok = false;
    std::string text = files::read_small_file(path, conf::settings_file_max, &ok);
    Dock_Conf d = parse_dock_conf(ok ? text : "");
    std::size_t before = d.pins.size();
    std::erase(d.pins, id);
    // An unchanged size means the id was not pinned. From a,b,a, toggling a leaves b, while
    // toggling c gives a,b,c.
    if (d.pins.size() == before) d.pins.emplace_back(id);
    std::string line = "pins = ";
    for (std::size_t i = 0; i < d.pins.size(); ++i) line += (i ? "," : "") + d.pins[i];
    return conf::replace_keys(path, {"pins"}, line + "\n");
}

}  // namespace morrin_panel
