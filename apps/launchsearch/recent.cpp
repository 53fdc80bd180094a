#include "apps/launchsearch/recent.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "apps/conf/conf.hpp"
#include "apps/remembered/remembered.hpp"
#include "sys/files/small_file.hpp"
#include "sys/uri/uri.hpp"

namespace launchsearch {

namespace {

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string_view xbel_attr(std::string_view tag, std::string_view name) {
    std::string needle = std::string(name) + "=\"";
    std::size_t at = tag.find(needle);
    if (at == std::string_view::npos) return {};
    std::size_t from = at + needle.size(), to = tag.find('"', from);
    if (to == std::string_view::npos) return {};
    return tag.substr(from, to - from);
}

std::optional<std::string> file_uri_path(std::string_view href) {
    return uri::file_path(href);
}

std::vector<Recent_File> recent_files_in(std::string_view text) {
    std::vector<Recent_File> all;
    all.reserve(32);
    std::size_t pos = 0;
    while (true) {
        std::size_t at = text.find("<bookmark ", pos);
        if (at == std::string_view::npos) break;
        std::size_t end = text.find('>', at);
        if (end == std::string_view::npos) break;
        std::string_view tag = text.substr(at, end - at);
        pos = end + 1;
        auto path = file_uri_path(xbel_attr(tag, "href"));
        if (!path) continue;
        std::string_view time = xbel_attr(tag, "visited");
        if (time.empty()) time = xbel_attr(tag, "modified");
        all.push_back({std::move(*path), std::string(time)});
    }
    std::ranges::sort(all, [](const Recent_File& a, const Recent_File& b) { return a.time > b.time; });
    std::vector<Recent_File> out;
    out.reserve(4);
    for (Recent_File& r : all) {
        if (out.size() == 4) break;
        if (!exists(r.path)) continue;
        if (std::ranges::any_of(out, [&](const Recent_File& o) { return o.path == r.path; })) continue;
        out.push_back(std::move(r));
    }
    return out;
}

// The choice and the list where `remembered` finds them, so the launcher and the Privacy
// pane read one privacy.conf and one list alike.
std::vector<Recent_File> recent_files() {
    if (!remembered::remember_recent()) return {};
    bool ok = false;
    std::string text = files::read_small_file(remembered::recent_path(), conf::settings_file_max, &ok);
    if (!ok) return {};
    return recent_files_in(text);
}

}  // namespace launchsearch
