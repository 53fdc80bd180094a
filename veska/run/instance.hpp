// Single instance per user and application name: the first start owns a Unix socket;
// a later start hands it its command line and ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veska {

// Hand-overs larger than this are refused whole rather than cut.
constexpr std::size_t instance_handover_max = 4096;

// Receives each later start's command line, and the activation token it was started with
// (empty when none), on the listener thread.
struct Relaunch_Sink {
    void* user = nullptr;
    void (*post)(void* user, std::vector<std::string> args, std::string token) = nullptr;
};

struct Instance {
    int fd = -1;        // the listening socket; -1 when the program runs without single instance
    std::string path;   // the socket file
    std::atomic<bool> stop{false};
    int wake_fd = -1;  // written at stop, so the listener does not sit out its wait
    std::jthread thread;
};

enum class Claim : std::uint8_t {
    Alone,    // no single instance (no private directory, path too long, socket failure)
    Owner,    // this start owns the socket
    Handed,   // another instance runs and took the command line: end now
};

// The socket path of an application name, or empty when no private directory can be had.
std::filesystem::path instance_socket_path(std::string_view name);
// A later start sends its activation token (when it has one) ahead of its command line, so the
// running instance can raise its window with the desktop's leave.
Claim instance_claim(Instance* inst, std::string_view name, std::span<const std::string> args,
                     std::string_view token = {});
// Starts the listener thread of an owned claim.
void instance_listen(Instance* inst, Relaunch_Sink sink);
// Stops the listener (waking it first), closes the socket and removes its file.
void instance_stop(Instance* inst);
// This process's whole command line, program path first.
std::vector<std::string> process_args();

}  // namespace veska
