/*
 * Parses the clipboard history's settings, with a default in place of each value that is out of
 * range or can't be read.
 */
#include "apps/panelconf/clipboard.hpp"

#include <climits>
#include <optional>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"

namespace panelconf {

namespace {

// A whole number as every settings file reads one, when it fits an int.
std::optional<int> whole(std::string_view v) {
    auto n = conf::whole_number(v);
    if (!n || *n < INT_MIN || *n > INT_MAX) return std::nullopt;
    return int(*n);
}

}  // namespace

Clip_Conf clip_conf_parse(std::string_view text) {
    Clip_Conf c;
    // The last line for a key decides, even when its value is bad: max_entries = 50 followed by
    // max_entries = -3 gives 200.
    conf::each_setting(text, conf::settings_files, [&](std::string_view key, std::string_view value) {
        if (key == "enabled") {
            c.enabled = conf::boolean(value).value_or(true);
        } else if (key == "max_entries") {
            // 3000000000 doesn't fit an int, so it counts as unreadable and gives 200.
            auto n = whole(value);
            c.max_entries = n && *n > 0 ? *n : 200;
        } else if (key == "forget_after_days") {
            auto n = whole(value);
            c.forget_after_days = n && *n >= 0 ? *n : 0;
        }
    });
    return c;
}

Clip_Conf clip_conf_read(const std::string& path) {
    bool ok = false;
    std::string text = files::read_small_file(path, conf::settings_file_max, &ok);
    return ok ? clip_conf_parse(text) : Clip_Conf{};
}

}  // namespace panelconf
