// A compositor IPC stand-in for the panel's tests: it answers the window, workspace and
// output queries with the JSON it is given, records every command, acknowledges
// subscriptions, sends thumbnails in memory files and pushes events to the subscribed
// connections. One thread a connection.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/testkit.hpp"

namespace panel_testing {

struct Ipc_Peer {
    testkit::Temp_Dir dir;
    std::string path;
    std::mutex mu;
    std::string windows = "[]", workspaces = "[]", outputs = "[]";
    std::vector<std::string> commands;
    std::map<std::int64_t, std::array<int, 2>> thumbs;  // window id → size of its thumbnail (in a memory file)
    int thumbs_sent = 0;  // counted once the descriptor is sent and closed
    std::vector<int> subscribers, conns;
    int listen_fd = -1;
    std::vector<std::thread> threads;
    std::atomic<bool> stopping{false};

    Ipc_Peer();
    ~Ipc_Peer();
    void set(std::string Ipc_Peer::* what, std::string json);
    std::vector<std::string> commands_seen();
    // Event n as a bare header to every subscriber.
    void send_event(std::uint32_t n);
    std::size_t subscriber_count();
};

}  // namespace panel_testing
