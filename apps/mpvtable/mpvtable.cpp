#include "apps/mpvtable/mpvtable.hpp"

#include <dlfcn.h>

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
    api = found;
    return lib;
}

}  // namespace mpvtable
