// A Wayland connection for programs without windows (the idle watcher, the night light, the
// clipboard recorder): the registry's globals, the outputs by name as they come and go, and
// a bind by interface. The protocols are the backend's generated glue (wl/protocols.hpp);
// what a program does with them is its own.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/wl/protocols.hpp"

namespace platform::wayland {

struct Client;

struct Client_Output {
    Client* client = nullptr;
    std::uint32_t global = 0;
    wl::Wl_Output* proxy = nullptr;
    std::string name;   // wl_output's name (version 4), empty until it came
    bool done = false;  // the first burst of its facts has ended
};

struct Client_Global {
    std::uint32_t name = 0;
    std::string interface;
    std::uint32_t version = 0;
};

struct Client {
    wl_display* display = nullptr;
    wl::Wl_Registry* registry = nullptr;
    wl::Wl_Seat* seat = nullptr;  // the first seat, when the program asked for it
    std::vector<Client_Global> globals;
    std::vector<std::unique_ptr<Client_Output>> outputs;
    bool outputs_changed = false;  // an output came, went or finished; the program clears it
    bool want_outputs = false, want_seat = false;
    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client();
};

struct Client_Wants {
    bool outputs = false;  // bind every wl_output (version 4) and follow them
    bool seat = false;     // bind the first wl_seat
};

// Opens libwayland-client, connects to WAYLAND_DISPLAY and reads the globals (two round
// trips, so the outputs' names are in). The failure says why, for the program's message.
std::expected<std::unique_ptr<Client>, std::string> client_connect(Client_Wants wants);

// The first global of `iface`, bound at the lower of `version` and what it offers; null
// when the compositor has none.
void* client_bind(Client& c, const wl_interface& iface, std::uint32_t version);
template <class T>
T* client_bind(Client& c, const wl_interface& iface, std::uint32_t version) {
    return static_cast<T*>(client_bind(c, iface, version));
}

int client_fd(const Client& c);
// Reads what arrived (after poll said so) and dispatches it; false once the connection is
// lost. Flushes what the handlers asked for.
bool client_dispatch(Client& c);
// Sends what is queued; false once the connection is lost.
bool client_flush(Client& c);
// A round trip: every request sent so far has been answered. False once lost.
bool client_roundtrip(Client& c);

}  // namespace platform::wayland
