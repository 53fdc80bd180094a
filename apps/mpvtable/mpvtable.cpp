#include "apps/mpvtable/mpvtable.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <format>
#include <string>

namespace mpvtable {

void* open(const char* name, Api& api) {
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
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

}  // namespace mpvtable
