// What the core asks of the file operations, as far as it needs it now: archive places,
// the rubbish bin's folder, and whether transfers run. The operations themselves (copy,
// move, bin, archives) come with their own area.
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/trash/trash.hpp"

namespace veska_files {

bool is_archive(std::string_view name) {
    static constexpr std::string_view ends[] = {".zip", ".7z",      ".tar",     ".tar.gz", ".tgz", ".tar.xz",
                                                ".txz", ".tar.zst", ".tar.bz2", ".tbz2",   ".rar"};
    std::string lower = lower_name(name);
    for (std::string_view e : ends)
        if (lower.size() > e.size() && lower.ends_with(e)) return true;
    return false;
}

std::string arc_place(std::string_view archive, std::string_view inner) {
    std::string l = "archive:" + std::string(archive) + "!";
    if (!inner.empty()) l += "/" + std::string(inner);
    return l;
}

std::optional<Arc_Split> arc_split(std::string_view l) {
    if (!l.starts_with("archive:/")) return std::nullopt;
    std::string_view rest = l.substr(8);
    std::size_t bang = rest.rfind('!');
    if (bang == std::string_view::npos) return std::nullopt;
    std::string_view inner = rest.substr(bang + 1);
    while (inner.starts_with('/')) inner.remove_prefix(1);
    while (inner.ends_with('/')) inner.remove_suffix(1);
    return Arc_Split{std::string(rest.substr(0, bang)), std::string(inner)};
}

std::string parent_inner(std::string_view inner) {
    std::size_t slash = inner.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(inner.substr(0, slash));
}

std::string trash_dir() {
    return trash::trash_dir();
}

bool jobs_any_active(const State& s) {
    return s.jobs_running > 0;
}

}  // namespace veska_files
