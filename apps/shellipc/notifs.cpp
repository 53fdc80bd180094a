/*
 * Turns settings text into a Notif_Conf and back. Parsing starts from the struct's defaults and
 * overwrites a field only when its key turns up with a usable value.
 */
#include "apps/shellipc/notifs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <format>
#include <optional>

#include "apps/conf/conf.hpp"

namespace shellipc {

namespace {

std::optional<long long> integer(std::string_view text) {
    return conf::whole_number(text);
}

}  // namespace

Notif_Conf notif_conf_parse(std::string_view text) {
    Notif_Conf c;
    conf::each_setting(text, conf::settings_files, [&](std::string_view key, std::string_view value) {
        if (key == "toast_ms") {
            // Clamped while still a long long, so the narrowing to int can't overflow: 5000000000
            // gives 30000, and 200 gives 1000.
            if (auto v = integer(value)) c.toast_ms = int(std::clamp<long long>(*v, 1000, 30000));
        } else if (key == "toast_max") {
            if (auto v = integer(value)) c.toast_max = int(std::clamp<long long>(*v, 1, 8));
        } else if (key == "history_max") {
            if (auto v = integer(value)) c.history_max = int(std::clamp<long long>(*v, 0, 100000));
        } else if (key == "output") {
            // The word auto is held as an empty string, which notif_conf_block writes back as
            // auto.
            c.output = value == "auto" ? std::string() : std::string(value);
        }
    });
    return c;
}

std::string notif_conf_block(const Notif_Conf& c) {
    return std::format("toast_ms = {}\ntoast_max = {}\nhistory_max = {}\noutput = {}\n", c.toast_ms, c.toast_max,
                       c.history_max, c.output.empty() ? std::string_view("auto") : std::string_view(c.output));
}

}  // namespace shellipc
