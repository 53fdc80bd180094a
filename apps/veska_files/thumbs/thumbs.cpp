// What the core asks of thumbnails, previews, folder sizes and search, as far as it needs
// it now.
#include "apps/veska_files/core/state.hpp"

namespace veska_files {

Cmd thumbs_for(State&) {
    return {};
}
bool thumbnailable(std::string_view name) {
    static constexpr std::string_view exts[] = {".png", ".jpg", ".jpeg", ".jfif", ".bmp", ".gif", ".tga"};
    const std::string lower = lower_name(name);
    for (std::string_view e : exts)
        if (lower.size() > e.size() && lower.ends_with(e)) return true;
    return false;
}

std::string thumb_key(std::string_view path, std::int64_t mtime_ns) {
    return std::string(path) + ":" + std::to_string(mtime_ns);
}

Cmd preview_for(State&) {
    return {};
}
Cmd dir_sizes_wanted(State&) {
    return {};
}
void dir_sizes_forget(State& s) {
    s.dir_sizes.clear();
}
void free_thumbs(State&) {}

}  // namespace veska_files
