/*
 * Reads small text files and turns them into two display values, a battery percentage and a
 * wallpaper path, with -1 or an empty string for nothing found. resolve_wallpaper loads the
 * settings text and hands it to wallpaper_of, which tests a candidate path by opening it. Nothing
 * is kept between calls.
 */
#include "apps/morrin_locker/sys/look.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"

namespace morrin_locker {

int read_battery(std::string_view root) {
    for (std::string_view name : {"BAT0", "BAT1", "BATT"}) {
        bool ok = false;
        std::string text =
            files::read_small_file(std::string(root) + "/" + std::string(name) + "/capacity", 4096, &ok);
        if (!ok) continue;
        // A file that reads but holds no whole number falls through to the next name; a reading of
        // 104 comes back as 100.
        std::optional<long long> v = conf::whole_number(conf::trim(text));
        if (v) return int(std::clamp<long long>(*v, 0, 100));
    }
    return -1;
}

namespace {

bool readable_regular_file(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; fstat then turns away
    // whatever is not a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st{};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

}  // namespace

std::string wallpaper_of(std::string_view text) {
    std::string found;
    conf::each_setting(text, conf::Dialect{}, [&](std::string_view key, std::string_view value) {
        if (!found.empty() || key != "wallpaper" || value.empty()) return;
        std::string path(value);
        if (readable_regular_file(path)) found = std::move(path);
    });
    return found;
}

std::string resolve_wallpaper() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    bool ok = false;
    std::string text =
        files::read_small_file(std::string(home) + "/.config/tanvo/appearance.conf", conf::settings_file_max, &ok);
    return ok ? wallpaper_of(text) : std::string();
}

}  // namespace morrin_locker
