// The system's prompts: the windows of the keyring's password prompter and of the session's
// polkit agent, which come on top of the other windows and take the keys as they open. A
// program is one of them by the file it runs, which the kernel tells, not by the names it
// gives its windows.
#pragma once

#include <sys/types.h>
#include <array>
#include <span>

struct wl_client;

namespace comp {

// gnome-keyring's prompter (gcr's) and the polkit agent the session starts.
inline constexpr std::array<const char*, 2> system_prompt_programs = {
    "/usr/libexec/gcr-prompter", "/usr/libexec/polkit-mate-authentication-agent-1"};

// Whether the process `pid` runs one of `programs`: its executable is the very file (the
// same inode, whatever path or mount it was started through) of one of them, a regular file
// owned by root that no one else may write. False for a process that is gone.
bool runs_system_program(pid_t pid, std::span<const char* const> programs);

// Whether the Wayland client is a system prompter, from its connection's credentials.
bool system_prompt_client(wl_client* client);

}  // namespace comp
