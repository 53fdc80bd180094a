/*
 * Resolves libxcb functions by name with dlsym and keeps them in tables held by function-local
 * statics. The three load functions each fill a fresh local table and copy it over the shared one
 * only when no name is missing, so a failed attempt leaves the shared table unchanged. Nothing
 * here locks, so loading belongs before several threads use the tables.
 */
#include "platform/x11/lib.hpp"

#include <dlfcn.h>

namespace platform::x11 {

namespace {

template <class F>
F sym(void* handle, const char* name, std::vector<std::string>& missing) {
    void* p = dlsym(handle, name);
    if (!p) missing.emplace_back(name);
    return reinterpret_cast<F>(p);
}

}  // namespace

// `missing` must be empty on entry, since a leftover name counts as a failure. After a null result
// the slots may still hold addresses from the closed library and must not be called.
void* open_library(const char* file, std::span<const Symbol> symbols, std::string& missing) {
    void* h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    for (const Symbol& sym : symbols) {
        *sym.slot = dlsym(h, sym.name);
        if (!*sym.slot) missing += (missing.empty() ? "" : ", ") + std::string(sym.name);
    }
    if (missing.empty()) return h;
    dlclose(h);
    return nullptr;
}

Api& api() {
    static Api a;
    return a;
}

Randr& randr() {
    static Randr r;
    return r;
}

Present& present() {
    static Present p;
    return p;
}

std::vector<std::string> load(const char* file) {
    Api& a = api();
    if (a.loaded) return {};
    void* h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!h) return {file};
    Api next;
    std::vector<std::string> missing;
// decltype takes only the type from the xcb header, so no link-time reference to the function
// arises.
#define TANVO_X(f) next.f = sym<decltype(&::f)>(h, #f, missing);
    TANVO_XCB_FUNCTIONS(TANVO_X)
#undef TANVO_X
    if (!missing.empty()) {
        dlclose(h);
        return missing;
    }
    next.lib = h;
    next.loaded = true;
    a = next;
    return {};
}

void load_randr(const char* file) {
    Randr& r = randr();
    if (r.randr_ok) return;
    void* h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    Randr next;
    std::vector<std::string> missing;
#define TANVO_X(f) next.f = sym<decltype(&::f)>(h, #f, missing);
    TANVO_XCB_RANDR_FUNCTIONS(TANVO_X)
#undef TANVO_X
    if (!missing.empty()) {
        dlclose(h);
        return;
    }
    next.randr_lib = h;
    next.randr_ok = true;
    r = next;
}

bool load_present(std::vector<std::string>& missing, const char* file) {
    Present& p = present();
    if (p.present_lib) return true;
    void* h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    Present next;
#define TANVO_X(f) next.f = sym<decltype(&::f)>(h, #f, missing);
    TANVO_XCB_PRESENT_FUNCTIONS(TANVO_X)
#undef TANVO_X
    if (!missing.empty()) {
        dlclose(h);
        return false;
    }
    next.present_lib = h;
    p = next;
    return true;
}

}  // namespace platform::x11
