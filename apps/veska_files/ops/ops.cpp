// What the core asks of the file operations, as far as it needs it now: archive places,
// the rubbish bin's folder, and whether transfers run. The operations themselves (copy,
// move, bin, archives) come with their own area.
#include <algorithm>
#include <iterator>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/trash/trash.hpp"

namespace veska_files {

bool is_archive(std::string_view name) {
    // only the last extension counts: "x.tar.gz" is an archive by ".gz"
    static constexpr std::string_view exts[] = {
        ".zip", ".tar", ".gz",   ".tgz", ".bz2",  ".tbz", ".tbz2", ".xz",  ".txz", ".zst", ".tzst", ".lz",
        ".lzma", ".lz4", ".tlz", ".z",   ".taz",  ".7z",  ".rar",  ".cpio", ".cab", ".lha", ".lzh",  ".xar", ".iso"};
    name = name.substr(name.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = lower_name(name.substr(dot));
    return std::ranges::find(exts, ext) != std::end(exts);
}

std::string arc_place(std::string_view archive, std::string_view inner) {
    std::string l = "archive:" + std::string(archive) + "!";
    if (!inner.empty()) l += "/" + std::string(inner);
    return l;
}

std::optional<Arc_Split> arc_split(std::string_view l) {
    if (l.size() < 9 || !l.starts_with("archive:/")) return std::nullopt;
    const std::string_view rest = l.substr(8);
    // The first "!" that ends an archive's name and the name part: a "!" in a folder's name
    // before it, or in the inner path after it, is part of that.
    for (std::size_t bang = rest.find('!'); bang != std::string_view::npos; bang = rest.find('!', bang + 1)) {
        if (bang + 1 < rest.size() && rest[bang + 1] != '/') continue;
        if (!is_archive(rest.substr(0, bang))) continue;
        std::string_view inner = rest.substr(bang + 1);
        while (inner.starts_with('/')) inner.remove_prefix(1);
        while (inner.ends_with('/')) inner.remove_suffix(1);
        return Arc_Split{std::string(rest.substr(0, bang)), std::string(inner)};
    }
    return std::nullopt;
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
