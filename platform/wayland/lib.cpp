#include "platform/wayland/lib.hpp"

#include <dlfcn.h>

namespace platform::wayland::wl {

template <class F>
F sym(void* handle, const char* name, std::vector<std::string>& missing) {
    void* p = dlsym(handle, name);
    if (!p) missing.emplace_back(name);
    return reinterpret_cast<F>(p);
}

std::vector<std::string> load(const char* file) {
    Lib& l = lib();
    if (l.loaded) return {};
    void* h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!h) return {file};
    Lib next;
    std::vector<std::string> missing;
#define TANVO_X(f) next.f = sym<decltype(&::f)>(h, #f, missing);
    TANVO_WL_FUNCTIONS(TANVO_X)
#undef TANVO_X
    if (!missing.empty()) {
        dlclose(h);
        return missing;
    }
    next.handle = h;
    next.loaded = true;
    l = next;
    return {};
}

}  // namespace platform::wayland::wl
