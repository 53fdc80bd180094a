// The recent projects: the last ten project files opened or saved, newest first, one path
// a line in "<config>/tanvo/clips-recent".
#include <algorithm>
#include <filesystem>

#include "apps/conf/conf.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_clips {

namespace {

constexpr std::size_t recent_kept = 10;

}  // namespace

std::string recent_file() {
    return xdg::config_home() + "/tanvo/clips-recent";
}

std::vector<std::string> recent_parse(std::string_view rest) {
    std::vector<std::string> out;
    while (!rest.empty() && out.size() < recent_kept) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = conf::trim(line);
        if (!line.empty()) out.emplace_back(line);
    }
    return out;
}

std::vector<std::string> recent_read() {
    bool ok = false;
    const std::string text = files::read_small_file(recent_file(), 1 << 20, &ok);
    return ok ? recent_parse(text) : std::vector<std::string>{};
}

void recent_save(const State& s) {
    std::string text;
    for (const std::string& p : s.recent) text += p + "\n";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(recent_file()).parent_path(), ec);
    (void)files::write_atomic(recent_file(), text);
}

void recent_add(State& s, const std::string& path) {
    // A path the file could not give back whole (a line break in it, blanks at an end) is
    // kept out: written raw it would read back as other entries.
    if (recent_parse(path + "\n") != std::vector<std::string>{path}) return;
    std::erase(s.recent, path);
    s.recent.insert(s.recent.begin(), path);
    if (s.recent.size() > recent_kept) s.recent.resize(recent_kept);
    recent_save(s);
}

void recent_clear(State& s) {
    s.recent.clear();
    recent_save(s);
}

Cmd open_recent(State& s, std::int64_t index) {
    if (index < 0 || std::size_t(index) >= s.recent.size()) return {};
    const std::string& path = s.recent[std::size_t(index)];
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return say(s, "That project isn't there any more.");
    s.pending_path = path;
    if (!unsaved(s)) return open_project(s, std::string(s.pending_path));
    s.pending = Project_Action::Open_Path;
    return {};
}

}  // namespace veska_clips
