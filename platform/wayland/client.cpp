/*
 * Connects to the compositor and keeps a running record of its globals, plus its outputs and one
 * seat if the program asks for them. client_connect installs the registry listener with the Client
 * as its data, and the registry handlers then fill and trim the lists while events are dispatched.
 * Each bound output has a listener that stores its name and raises outputs_changed. Once
 * connected, a program waits on client_fd, calls client_dispatch when it is readable, and binds
 * further interfaces from the recorded globals with client_bind.
 */
#include "platform/wayland/client.hpp"

#include <poll.h>

#include <algorithm>
#include <cstring>

namespace platform::wayland {

namespace {

Client_Output& out_of(void* data) {
    return *static_cast<Client_Output*>(data);
}

void on_out_geometry(void*, wl::Wl_Output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                     const char*, const char*, std::int32_t) {}
void on_out_mode(void*, wl::Wl_Output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
// The compositor sends done after a batch of properties, so the name is already stored here. It
// comes again after later changes and raises outputs_changed each time.
void on_out_done(void* data, wl::Wl_Output*) {
    out_of(data).done = true;
    out_of(data).client->outputs_changed = true;
}
void on_out_scale(void*, wl::Wl_Output*, std::int32_t) {}
void on_out_name(void* data, wl::Wl_Output*, const char* name) {
    out_of(data).name = name ? name : "";
}
void on_out_description(void*, wl::Wl_Output*, const char*) {}
const wl::Wl_Output_Listener output_listener{on_out_geometry, on_out_mode,  on_out_done,
                                             on_out_scale,    on_out_name, on_out_description};

void on_global(void* data, wl::Wl_Registry* registry, std::uint32_t name, const char* iface, std::uint32_t version) {
    auto& c = *static_cast<Client*>(data);
    std::string interface = iface ? iface : "";
    c.globals.push_back({name, interface, version});
    // The name event exists from version 4 on, so an older output is listed in globals but gets no
    // Client_Output.
    if (c.want_outputs && interface == "wl_output" && version >= 4) {
        auto o = std::make_unique<Client_Output>();
        o->global = name;
        o->client = &c;
        o->proxy = reinterpret_cast<wl::Wl_Output*>(wl::wl_registry_bind(registry, name, &wl::wl_output_interface, 4));
        // The listener keeps this raw pointer. The object sits on the heap under its unique_ptr,
        // so growth of the vector doesn't move it.
        wl::add_listener(o->proxy, &output_listener, o.get());
        c.outputs.push_back(std::move(o));
    } else if (c.want_seat && !c.seat && interface == "wl_seat") {
        // wl_seat has a release request from version 5 on. A seat offered at 9 is bound at 5, one
        // offered at 3 stays at 3, and the destructor asks the proxy which it got.
        c.seat = reinterpret_cast<wl::Wl_Seat*>(
            wl::wl_registry_bind(registry, name, &wl::wl_seat_interface, std::min<std::uint32_t>(version, 5)));
    }
}

void on_global_remove(void* data, wl::Wl_Registry*, std::uint32_t name) {
    auto& c = *static_cast<Client*>(data);
    std::erase_if(c.globals, [&](const Client_Global& g) { return g.name == name; });
    auto it = std::ranges::find_if(c.outputs, [&](const auto& o) { return o->global == name; });
    if (it == c.outputs.end()) return;
    wl::wl_output_release((*it)->proxy);
    c.outputs.erase(it);
    c.outputs_changed = true;
}

const wl::Wl_Registry_Listener registry_listener{on_global, on_global_remove};

}  // namespace

// The proxies go before the disconnect, which frees the display they belong to.
Client::~Client() {
    if (!display) return;
    auto& l = wl::lib();
    for (auto& o : outputs) wl::wl_output_release(o->proxy);
    outputs.clear();
    if (seat && l.wl_proxy_get_version(reinterpret_cast<wl_proxy*>(seat)) >= 5)
        wl::wl_seat_release(seat);
    else if (seat)
        wl::wl_seat_destroy(seat);
    if (registry) wl::wl_registry_destroy(registry);
    l.wl_display_disconnect(display);
}

std::expected<std::unique_ptr<Client>, std::string> client_connect(Client_Wants wants) {
    auto missing = wl::load("libwayland-client.so.0");
    if (!missing.empty()) return std::unexpected("libwayland-client can't be used (" + missing.front() + ")");
    auto& l = wl::lib();
    auto c = std::make_unique<Client>();
    c->want_outputs = wants.outputs;
    c->want_seat = wants.seat;
    c->display = l.wl_display_connect(nullptr);
    if (!c->display) return std::unexpected("no Wayland compositor to connect to (is WAYLAND_DISPLAY set?)");
    c->registry = wl::wl_display_get_registry(reinterpret_cast<wl::Wl_Display*>(c->display));
    wl::add_listener(c->registry, &registry_listener, c.get());
    // on_global binds the outputs while the first trip is dispatched, so their own events can only
    // arrive with the second.
    if (l.wl_display_roundtrip(c->display) < 0 || l.wl_display_roundtrip(c->display) < 0)
        return std::unexpected("the Wayland compositor closed the connection");
    return c;
}

void* client_bind(Client& c, const wl_interface& iface, std::uint32_t version) {
    auto it = std::ranges::find_if(c.globals, [&](const Client_Global& g) { return g.interface == iface.name; });
    if (it == c.globals.end()) return nullptr;
    // Binding above the offered version is a protocol error: 4 wanted and 2 offered binds 2.
    return wl::wl_registry_bind(c.registry, it->name, &iface, std::min(version, it->version));
}

int client_fd(const Client& c) {
    return wl::lib().wl_display_get_fd(c.display);
}

bool client_flush(Client& c) {
    auto& l = wl::lib();
    // EAGAIN means the socket is full, not lost. The rest stays queued for a later flush.
    if (l.wl_display_flush(c.display) < 0 && errno != EAGAIN) return false;
    return l.wl_display_get_error(c.display) == 0;
}

bool client_dispatch(Client& c) {
    auto& l = wl::lib();
    // prepare_read refuses while events are queued, so those are dispatched first. Once it
    // succeeds, each path must read or cancel, or other readers of the display would be left
    // waiting.
    while (l.wl_display_prepare_read(c.display) != 0)
        if (l.wl_display_dispatch_pending(c.display) < 0) return false;
    if (l.wl_display_flush(c.display) < 0 && errno != EAGAIN) {
        l.wl_display_cancel_read(c.display);
        return false;
    }
    pollfd p{l.wl_display_get_fd(c.display), POLLIN, 0};
    // The zero timeout keeps this from blocking when nothing has arrived.
    if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        if (l.wl_display_read_events(c.display) < 0) return false;
    } else {
        l.wl_display_cancel_read(c.display);
        if (p.revents & (POLLHUP | POLLERR)) return false;
    }
    if (l.wl_display_dispatch_pending(c.display) < 0) return false;
    return client_flush(c);
}

bool client_roundtrip(Client& c) {
    return wl::lib().wl_display_roundtrip(c.display) >= 0;
}

}  // namespace platform::wayland
