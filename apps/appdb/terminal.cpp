/*
 * Lists the terminal programs to try, the configured one before the fallbacks, and picks the first
 * that is found on PATH.
 */
#include "apps/appdb/terminal.hpp"

#include "apps/conf/conf.hpp"
#include "sys/spawn/spawn.hpp"

namespace appdb {

std::vector<std::string> terminal_choices(std::string_view defaults) {
    std::string chosen;
    bool found = false;
    conf::each_setting(defaults, conf::compositor_files, [&](std::string_view k, std::string_view v) {
        // The first `terminal` setting decides: if its value is empty or not plain, later ones are
        // still ignored and only the fallbacks remain. The value is cut to 127 bytes before that
        // check.
        if (found || k != "terminal") return;
        chosen = std::string(v.substr(0, 127));
        found = true;
    });
    const bool plain = !chosen.empty() && chosen.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                   "0123456789-./_") == std::string::npos;
    std::vector<std::string> out;
    if (plain) out.push_back(chosen);
    for (std::string_view t : fallback_terminals) out.emplace_back(t);
    return out;
}

std::string terminal_program(std::string_view defaults) {
    for (std::string& t : terminal_choices(defaults))
        if (!spawn::find_in_path(t).empty()) return std::move(t);
    return {};
}

}  // namespace appdb
