#include "comp/wm/system_prompt.hpp"

#include <sys/stat.h>
#include <wayland-server-core.h>
#include <string>

namespace comp {

bool runs_system_program(pid_t pid, std::span<const char* const> programs) {
    if (pid <= 0) return false;
    struct stat exe{};
    // The link of a running program leads to the file it was started from, even one of
    // another mount namespace or since deleted; a stat sees that file itself.
    if (stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &exe) != 0) return false;
    for (const char* path : programs) {
        struct stat file{};
        if (stat(path, &file) != 0 || !S_ISREG(file.st_mode)) continue;
        if (file.st_uid != 0 || (file.st_mode & (S_IWGRP | S_IWOTH))) continue;
        if (file.st_dev == exe.st_dev && file.st_ino == exe.st_ino) return true;
    }
    return false;
}

bool system_prompt_client(wl_client* client) {
    if (!client) return false;
    pid_t pid = 0;
    wl_client_get_credentials(client, &pid, nullptr, nullptr);
    return runs_system_program(pid, system_prompt_programs);
}

}  // namespace comp
