/*
 * Works out which desktop ids belong to a MIME type. The candidate mimeapps.list paths are built
 * in order of precedence, default_ids reads them in that order, and type_app_ids then adds the
 * listed applications that declare the type. A separate parser takes ids from the text that gio
 * prints. Nothing is cached, so each query reads the files again. The id lists keep the first
 * mention of an id and drop later ones, which makes their order the order of preference.
 */
#include "apps/appdb/defaults.hpp"

#include "apps/appdb/appdb.hpp"

#include <algorithm>

#include "ostel/ucd/ucd.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace appdb {

namespace {

constexpr std::size_t mimeapps_max = std::size_t{1} << 20;

}  // namespace

// For XDG_CURRENT_DESKTOP=A:B each folder contributes a-mimeapps.list, b-mimeapps.list and
// mimeapps.list, in that order, before the next folder begins.
std::vector<std::string> mimeapps_files() {
    std::vector<std::string> desktops;
    const std::string current = xdg::env("XDG_CURRENT_DESKTOP");
    for (std::string_view names = current; !names.empty();) {
        const std::size_t colon = names.find(':');
        const std::string_view name = names.substr(0, colon);
        names = colon == std::string_view::npos ? std::string_view{} : names.substr(colon + 1);
        // A slash in the name would lead the path built below into another folder, and an empty
        // name would give "-mimeapps.list".
        if (!name.empty() && name.find('/') == std::string_view::npos) desktops.push_back(ostel::ucd::lower_case(name));
    }
    std::vector<std::string> folders;
    // An empty home is left out, because appending to it would give a path at the root of the file
    // system.
    if (std::string home = xdg::config_home(); !home.empty()) folders.push_back(std::move(home));
    for (std::string& d : xdg::config_dirs()) folders.push_back(std::move(d));
    if (std::string home = xdg::data_home(); !home.empty()) folders.push_back(home + "/applications");
    for (const std::string& d : xdg::data_dirs()) folders.push_back(d + "/applications");
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        for (const std::string& desktop : desktops) files.push_back(folder + "/" + desktop + "-mimeapps.list");
        files.push_back(folder + "/mimeapps.list");
    }
    return files;
}

std::vector<std::string> default_ids(std::string_view mime_type, const std::vector<std::string>& files) {
    const std::string wanted = ostel::ucd::lower_case(mime_type);
    std::vector<std::string> ids;
    for (const std::string& file : files) {
        const std::string text = files::read_small_file(file, mimeapps_max);
        for (const files::Ini_Line& line : files::ini_parse(text)) {
            if (line.section != "Default Applications" || ostel::ucd::lower_case(line.key) != wanted) continue;
            for (std::string_view list = line.value; !list.empty();) {
                const std::size_t semi = list.find(';');
                const std::string_view word = files::trim_ascii(list.substr(0, semi));
                list = semi == std::string_view::npos ? std::string_view{} : list.substr(semi + 1);
                // The suffix alone is eight characters long, so a longer word is needed to leave
                // an id. The empty pieces of "a.desktop;;b.desktop;" fail here too.
                if (word.size() <= 8 || !word.ends_with(".desktop")) continue;
                std::string id(word.substr(0, word.size() - 8));
                if (std::ranges::find(ids, id) == ids.end()) ids.push_back(std::move(id));
            }
        }
    }
    return ids;
}

std::vector<std::string> default_ids(std::string_view mime_type) {
    return default_ids(mime_type, mimeapps_files());
}

std::vector<std::string> type_app_ids(const App_List& list, std::string_view mime_type) {
    // No file is read for an empty type.
    if (mime_type.empty()) return {};
    std::vector<std::string> ids = default_ids(mime_type);
    const std::string wanted = ostel::ucd::lower_case(mime_type);
    // Ids from the defaults are not checked against the list and may name applications that are
    // not in it. With defaults of x and a list of a and x that both declare the type, the result
    // is x, a.
    for (const App& app : list.apps)
        if (std::ranges::any_of(app.mime_types, [&](const std::string& t) { return ostel::ucd::lower_case(t) == wanted; }) &&
            std::ranges::find(ids, app.id) == ids.end())
            ids.push_back(app.id);
    return ids;
}

std::vector<std::string> gio_mime_ids(std::string_view output) {
    std::vector<std::string> ids;
    while (!output.empty()) {
        const std::size_t nl = output.find('\n');
        std::string_view line = output.substr(0, nl);
        output = nl == std::string_view::npos ? std::string_view{} : output.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The id is the last word of its line, so the wording before it, in whatever language, and
        // any indentation do not matter: "\tb.desktop" gives b.
        const std::size_t blank = line.find_last_of(" \t");
        const std::string_view word = blank == std::string_view::npos ? line : line.substr(blank + 1);
        if (word.size() < 8 || !word.ends_with(".desktop")) continue;
        std::string id(word.substr(0, word.size() - 8));
        // A bare ".desktop" passes the length test above and leaves an empty id, which is dropped
        // here.
        if (!id.empty() && std::ranges::find(ids, id) == ids.end()) ids.push_back(std::move(id));
    }
    return ids;
}

}  // namespace appdb
