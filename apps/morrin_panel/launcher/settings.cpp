/*
 * Reads launcher.conf into Launcher_Settings and writes the pins back. Reading goes from the file
 * through parse_launcher_conf, where pins and folders are split by append_list; if the read fails,
 * the defaults stand. Saving builds one "pins" line and hands it to conf::replace_keys with just
 * that key.
 */
#include <cerrno>
#include <filesystem>

#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/core/state.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"
#include "sys/files/small_file.hpp"

namespace morrin_panel {

namespace {

// Adds to the list without clearing it, so repeated "pins" or "folders" lines add up. "a, ,b"
// gives "a" and "b": blank pieces are dropped, and the piece after the last comma is taken before
// the loop ends.
void append_list(std::vector<std::string>& to, std::string_view value) {
    while (true) {
        std::size_t comma = value.find(',');
        std::string_view piece = conf::trim(value.substr(0, comma), conf::settings_files);
        if (!piece.empty()) to.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
}

}  // namespace

std::string launcher_conf_path() {
    return conf::config_path("launcher.conf");
}

Launcher_Settings parse_launcher_conf(std::string_view text) {
    Launcher_Settings s;
    conf::each_setting(text, conf::settings_files, [&](std::string_view key, std::string_view value) {
        if (key == "pins") {
            append_list(s.pins, value);
        } else if (key == "folders") {
            append_list(s.folders, value);
        } else if (key == "web_search") {
            // On unless the value is exactly one of these three.
            s.web_search = !(value == "0" || value == "false" || value == "no");
        } else if (key == "search_engine") {
            s.search_engine = value;
        } else if (key == "search_url") {
            s.search_url = value;
        } else if (key == "launcher_mode") {
            // A value not listed here selects the popup.
            s.mode = value == "startmenu" || value == "start" || value == "1" ? Launcher_Mode::Start_Menu
                                                                               : Launcher_Mode::Popup;
        }
    });
    return s;
}

Launcher_Settings read_launcher_conf() {
    bool ok = false;
    std::string text = files::read_small_file(launcher_conf_path(), conf::settings_file_max, &ok);
    return ok ? parse_launcher_conf(text) : Launcher_Settings{};
}

std::expected<void, files::Write_Error> save_launcher_pins(const std::string& path,
                                                           std::span<const std::string> pins) {
    std::string line = "pins = ";
    for (std::size_t i = 0; i < pins.size(); ++i) {
        // A comma would come back as two pins, and a line break would start a new line in the
        // file. One such id refuses the whole list before the disk is touched.
        if (pins[i].find_first_of(",\n\r") != std::string::npos)
            return std::unexpected(files::Write_Error{files::Write_Step::Content, EINVAL});
        if (i) line += ", ";
        line += pins[i];
    }
    line += '\n';
    // A path without a slash, or with its only slash at the front, has no directory to create.
    if (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
        std::error_code ec;  // the write tells a failure
        std::filesystem::create_directories(path.substr(0, slash), ec);
    }
    return conf::replace_keys(path, {"pins"}, line);
}

}  // namespace morrin_panel
