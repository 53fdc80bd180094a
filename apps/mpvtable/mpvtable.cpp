/*
 * Loads libmpv at run time into a table of function pointers, and lets a player read files through
 * the tag probe's view. After open has filled the table, cut_view_add registers cut_open on a
 * player; libmpv then calls it for a URI of that scheme and reads through the callbacks it sets.
 * cut_uri and reported_path put the scheme on a path and take it off again.
 */
#include "apps/mpvtable/mpvtable.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <format>
#include <string>

#include "apps/avprobe/probe/cut.hpp"
#include "sys/files/named.hpp"

namespace mpvtable {

namespace {

struct Cut_Stream {
    int fd = -1;
    avprobe::Cut_View view;
    std::int64_t pos = 0;
};

int cut_open(void*, char* uri, mpv_stream_cb_info* info) {
    const std::string_view u(uri);
    if (!u.starts_with(cut_scheme)) return MPV_ERROR_LOADING_FAILED;
    struct stat st{};
    auto opened = files::open_regular(std::string(u.substr(cut_scheme.size())), &st);
    if (!opened) return MPV_ERROR_LOADING_FAILED;
    const int fd = *opened;
    // The stream owns the descriptor from here on. libmpv hands the cookie back to each callback,
    // and close_fn both closes the descriptor and frees the stream.
    auto* c = new Cut_Stream{.fd = fd, .view = avprobe::cut_view(fd, std::int64_t(st.st_size))};
    info->cookie = c;
    info->read_fn = [](void* cookie, char* buf, std::uint64_t n) -> std::int64_t {
        auto& c = *static_cast<Cut_Stream*>(cookie);
        // One read gives at most 1 MiB (1 << 20 bytes) however much is asked for; libmpv accepts a
        // short count and takes 0 as the end.
        const std::int64_t got =
            avprobe::view_read(c.view, c.pos, buf, std::size_t(std::min<std::uint64_t>(n, 1u << 20)));
        if (got < 0) return -1;
        c.pos += got;
        return got;
    };
    info->seek_fn = [](void* cookie, std::int64_t to) -> std::int64_t {
        auto& c = *static_cast<Cut_Stream*>(cookie);
        if (to < 0) return MPV_ERROR_GENERIC;
        return c.pos = to;
    };
    info->size_fn = [](void* cookie) { return avprobe::view_size(static_cast<Cut_Stream*>(cookie)->view); };
    info->close_fn = [](void* cookie) {
        auto* c = static_cast<Cut_Stream*>(cookie);
        ::close(c->fd);
        delete c;
    };
    return 0;
}

}  // namespace

void* open(const char* name, Api& api) {
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    // Filled apart from `api`, which is assigned only once the nine are found. After the first
    // missing symbol the rest are not looked up.
    Api found;
    bool all = true;
#define MPVTABLE_RESOLVE(n)                                              \
    if (all) found.n = reinterpret_cast<decltype(&::n)>(dlsym(lib, #n)); \
    all = all && found.n;
    MPVTABLE_FUNCTIONS(MPVTABLE_RESOLVE)
#undef MPVTABLE_RESOLVE
    if (!all) {
        dlclose(lib);
        return nullptr;
    }
    found.mpv_stream_cb_add_ro =
        reinterpret_cast<decltype(&::mpv_stream_cb_add_ro)>(dlsym(lib, "mpv_stream_cb_add_ro"));
    api = found;
    return lib;
}

void stream_identity(std::string_view name, std::string_view icon, std::string_view role) {
    if (std::getenv("PIPEWIRE_PROPS")) return;
    const std::string props = std::format(
        "{{ application.name = \"{}\" node.description = \"{}\" application.icon-name = \"{}\" media.role = \"{}\" }}",
        name, name, icon, role);
    ::setenv("PIPEWIRE_PROPS", props.c_str(), 0);
}

bool cut_view_add(const Api& api, mpv_handle* player) {
    const std::string scheme(cut_scheme.substr(0, cut_scheme.find(':')));
    return api.mpv_stream_cb_add_ro && api.mpv_stream_cb_add_ro(player, scheme.c_str(), nullptr, cut_open) >= 0;
}

std::string cut_uri(std::string_view path) {
    return path.starts_with('/') ? std::string(cut_scheme) + std::string(path) : std::string(path);
}

std::string_view reported_path(std::string_view text) {
    if (text.starts_with(cut_scheme)) text.remove_prefix(cut_scheme.size());
    return text;
}

}  // namespace mpvtable
