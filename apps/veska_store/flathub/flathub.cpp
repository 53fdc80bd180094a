#include "apps/veska_store/flathub/flathub.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace veska_store {

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string home() {
    const char* h = std::getenv("HOME");
    return h ? h : "";
}

}  // namespace

std::string flathub_dir() {
    if (const char* env = std::getenv("TANVO_STORE_FLATHUB"); env && *env) return env;
    std::string user = home() + "/.local/share/flatpak/appstream/flathub/x86_64/active";
    if (exists(user)) return user;
    std::string system = "/var/lib/flatpak/appstream/flathub/x86_64/active";
    if (exists(system)) return system;
    return {};
}

}  // namespace veska_store
