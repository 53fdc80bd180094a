/*
 * Puts an application on the user's desktop by finding its desktop entry in the application
 * folders and writing the same bytes under $HOME/Desktop. The target's path is built in one
 * function, and the id is checked before it becomes part of a path that is written.
 */
#include "apps/morrin_panel/core/desktop.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "apps/appdb/appdb.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace morrin_panel {

std::string desktop_shortcut_path(std::string_view app_id) {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/Desktop/" + std::string(app_id) + ".desktop";
}

bool desktop_shortcut_add(std::string_view app_id) {
    // The id comes from a desktop entry's name or a window: never a path of its own.
    if (app_id.empty() || app_id.find('/') != std::string_view::npos || app_id == "." || app_id == "..") return false;
    for (const std::string& dir : appdb::app_dirs()) {
        std::string path = dir + "/" + std::string(app_id) + ".desktop";
        struct stat st{};
        // A missing file or a folder of that name only moves the search on to the next folder.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        bool ok = false;
        std::string text = files::read_small_file(path, 1u << 20, &ok);
        // The first regular file decides: when it can't be read, later folders are not tried.
        if (!ok) return false;
        const char* home = std::getenv("HOME");
        std::string desk = std::string(home ? home : "") + "/Desktop";
        ::mkdir(desk.c_str(), 0755);
        return files::write_atomic(desktop_shortcut_path(app_id), text).has_value();
    }
    return false;
}

}  // namespace morrin_panel
