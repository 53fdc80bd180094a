/*
 * Keeps the pinned applications in pins.conf as a list of valid ids. Reading passes the stored ids
 * through pins_add, which drops equivalent ones; writing checks validity only, so equivalents stay
 * in the file and drop out at the next read.
 */
#include <filesystem>
#include <system_error>

#include "apps/appdb/appdb.hpp"
#include "apps/conf/conf.hpp"
#include "apps/panelconf/panelconf.hpp"

namespace panelconf {

// `ids` must not view strings held in `pins`, because appending can move them.
void pins_add(std::vector<std::string>& pins, const std::vector<std::string_view>& ids) {
    for (std::string_view id : ids) {
        if (!pin_id_ok(id)) continue;
        bool known = false;
        for (const std::string& p : pins) known = known || appdb::ids_match(p, id);
        if (!known) pins.emplace_back(id);
    }
}

std::vector<std::string> read_pins(const std::string& config_dir) {
    std::vector<std::string> pins;
    if (auto value = conf::get(config_dir + "/pins.conf", "pins")) pins_add(pins, split_list(*value));
    return pins;
}

std::vector<std::string> desktop_pins(const appdb::App_List& installed) {
    std::vector<std::string> out;
    for (std::string_view id : desktop_pin_ids)
        if (appdb::app_for_id(installed, id)) out.emplace_back(id);
    return out;
}

bool write_pins(const std::string& config_dir, const std::vector<std::string>& pins) {
    std::string line = "pins = ";
    for (std::size_t i = 0; i < pins.size(); ++i) {
        if (!pin_id_ok(pins[i])) return false;
        if (i) line += ", ";
        line += pins[i];
    }
    // An empty list still writes the key, and reads back as empty.
    line += '\n';
    std::error_code ec;
    // Returns false for a folder that already exists, so `ec` is what tells a failure.
    std::filesystem::create_directories(config_dir, ec);
    if (ec) return false;
    return conf::replace_keys(config_dir + "/pins.conf", {"pins"}, line).has_value();
}

}  // namespace panelconf
