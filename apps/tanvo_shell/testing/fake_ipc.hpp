// A stand-in for the compositor's IPC socket that says what a test wants, including what
// the compositor never says: events the shell must drop, broken frames, a restart.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/testkit.hpp"

namespace shelltest {

// One request as the server read it: its type and payload.
struct Ipc_Request {
    std::uint32_t type = 0;
    std::string payload;
};

struct Fake_Ipc {
    testkit::Temp_Dir dir;
    std::string path;
    // What a connection gets after its first request: the bytes to send, and whether to
    // keep the connection open afterwards (a subscription).
    std::function<std::string(const Ipc_Request&)> answer;
    // Descriptors passed with the answer's first byte (SCM_RIGHTS); the server closes its
    // own copies afterwards.
    std::function<std::vector<int>(const Ipc_Request&)> descriptors;
    std::atomic<int> subscriptions{0};

    explicit Fake_Ipc(std::function<std::string(const Ipc_Request&)> answer);
    ~Fake_Ipc();
    // Sends raw bytes to every open subscription.
    void broadcast(const std::string& bytes);
    // Closes the listener and every connection, then listens again after `pause_ms`.
    void restart(int pause_ms);
    void listen();
    void close_all();

    int listen_fd = -1;
    std::mutex mu;
    std::vector<int> open;  // subscribed connections
    std::vector<std::thread> threads;
    std::thread acceptor;
    std::atomic<bool> stopping{false};
};

// A frame, and an event frame (the event bit set).
std::string ipc_frame(std::uint32_t type, const std::string& payload = {});
std::string ipc_event(std::uint32_t id, const std::string& payload = {});

}  // namespace shelltest
