// The screen reader's keyboard monitor on the session bus.
#include "comp/input/kbd_monitor.hpp"

#include "comp/input/ime.hpp"
#include "comp/server/server.hpp"
#include "dbus/connection.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

namespace comp {

namespace {

using dbus::Value;

constexpr const char* manager_name = "org.freedesktop.a11y.Manager";
constexpr const char* manager_path = "/org/freedesktop/a11y/Manager";
constexpr const char* monitor_interface = "org.freedesktop.a11y.KeyboardMonitor";
// The name a screen reader's connection owns to be served.
constexpr const char* reader_name = "org.gnome.Orca.KeyboardMonitor";
constexpr const char* bus_name = "org.freedesktop.DBus";
constexpr const char* bus_path = "/org/freedesktop/DBus";
constexpr const char* access_denied = "org.freedesktop.DBus.Error.AccessDenied";
constexpr const char* invalid_args = "org.freedesktop.DBus.Error.InvalidArgs";
// libatspi sends each keystroke four times (with and without Num Lock and Caps Lock).
constexpr std::size_t max_keystrokes = 4096, max_modifiers = 64, max_waiting_calls = 64;
constexpr std::uint32_t real_modifiers = 0xff;

constexpr std::string_view introspection =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.freedesktop.a11y.KeyboardMonitor\">\n"
    "  <method name=\"GrabKeyboard\"/>\n"
    "  <method name=\"UngrabKeyboard\"/>\n"
    "  <method name=\"WatchKeyboard\"/>\n"
    "  <method name=\"UnwatchKeyboard\"/>\n"
    "  <method name=\"SetKeyGrabs\">\n"
    "   <arg type=\"au\" name=\"modifiers\" direction=\"in\"/>\n"
    "   <arg type=\"a(uu)\" name=\"keystrokes\" direction=\"in\"/>\n"
    "  </method>\n"
    "  <signal name=\"KeyEvent\">\n"
    "   <arg type=\"b\" name=\"released\"/>\n"
    "   <arg type=\"u\" name=\"state\"/>\n"
    "   <arg type=\"u\" name=\"keysym\"/>\n"
    "   <arg type=\"u\" name=\"unichar\"/>\n"
    "   <arg type=\"q\" name=\"keycode\"/>\n"
    "  </signal>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg type=\"s\" name=\"xml\" direction=\"out\"/></method>\n"
    " </interface>\n"
    "</node>\n";

struct Monitor_Client {
    std::string unique;
    bool watching = false, grabbing = false;
    Monitor_Grabs grabs;
    std::vector<std::uint32_t> modifiers_down;  // keycodes of its modifier keys held
};

// A call waiting for the bus daemon to say who owns the reader's name.
struct Waiting_Call {
    std::uint64_t id = 0;
    dbus::Message call;
};

struct Monitor {
    dbus::Connection_Ptr conn;
    wl_event_source* source = nullptr;
    std::vector<Monitor_Client> clients;
    std::deque<Waiting_Call> waiting;
    std::uint64_t next_id = 1;
    std::vector<std::uint32_t> taken;  // keycodes whose press a client took
};

Monitor g_monitor;

// Text fields tell whether they are a password's while someone watches.
void sync_watching() {
    ime_set_reader_watching(std::ranges::any_of(g_monitor.clients, &Monitor_Client::watching));
}

void drop_client(std::string_view unique) {
    std::erase_if(g_monitor.clients, [&](const Monitor_Client& c) { return c.unique == unique; });
    sync_watching();
}

Monitor_Client& client_named(const std::string& unique) {
    for (Monitor_Client& c : g_monitor.clients)
        if (c.unique == unique) return c;
    return g_monitor.clients.emplace_back(Monitor_Client{.unique = unique});
}

// The grabs of a SetKeyGrabs call; none when they are not what the method takes.
std::optional<Monitor_Grabs> grabs_of(const dbus::Message& call) {
    if (call.body.size() != 2) return std::nullopt;
    const auto* mods = dbus::as<dbus::Array>(call.body[0]);
    const auto* keys = dbus::as<dbus::Array>(call.body[1]);
    if (!mods || !keys || mods->items.size() > max_modifiers || keys->items.size() > max_keystrokes)
        return std::nullopt;
    Monitor_Grabs g;
    for (const Value& v : mods->items) {
        const auto* sym = dbus::as<std::uint32_t>(v);
        if (!sym) return std::nullopt;
        g.modifiers.push_back(*sym);
    }
    for (const Value& v : keys->items) {
        const dbus::Struct* s = dbus::as_struct(v);
        const auto* sym = s && s->fields.size() == 2 ? dbus::as<std::uint32_t>(s->fields[0]) : nullptr;
        const auto* bits = s && s->fields.size() == 2 ? dbus::as<std::uint32_t>(s->fields[1]) : nullptr;
        if (!sym || !bits) return std::nullopt;
        g.keystrokes.emplace_back(*sym, *bits);
    }
    return g;
}

// Does what an allowed caller asked.
void serve(dbus::Connection& c, const dbus::Message& call) {
    if (call.member == "SetKeyGrabs") {
        std::optional<Monitor_Grabs> g = grabs_of(call);
        if (!g) {
            dbus::reply_error(c, call, invalid_args, "SetKeyGrabs takes at most 64 modifiers and 4096 keystrokes");
            return;
        }
        Monitor_Client& client = client_named(call.sender);
        client.grabs = std::move(*g);
        if (client.grabs.modifiers.empty()) client.modifiers_down.clear();
    } else {
        Monitor_Client& client = client_named(call.sender);
        if (call.member == "WatchKeyboard")
            client.watching = true;
        else if (call.member == "UnwatchKeyboard")
            client.watching = false;
        else if (call.member == "GrabKeyboard")
            client.grabbing = true;
        else
            client.grabbing = false;
        sync_watching();
    }
    dbus::reply(c, call, {});
}

void owner_answered(dbus::Connection& c, const dbus::Message* reply, dbus::Error error, void* user) {
    const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(user));
    auto it = std::ranges::find(g_monitor.waiting, id, &Waiting_Call::id);
    if (it == g_monitor.waiting.end()) return;
    Waiting_Call w = std::move(*it);
    g_monitor.waiting.erase(it);
    if (!reply) return;  // the bus went away
    std::optional<std::string_view> owner;
    if (error == dbus::Error::None && reply->body.size() == 1) owner = dbus::as_string(reply->body[0]);
    if (!owner || *owner != w.call.sender) {
        dbus::reply_error(c, w.call, access_denied,
                          "the keyboard monitor serves only the owner of org.gnome.Orca.KeyboardMonitor");
        return;
    }
    serve(c, w.call);
}

bool monitor_method(dbus::Connection& c, const dbus::Message& call, void*) {
    if (call.path != manager_path) return false;
    if (call.interface == "org.freedesktop.DBus.Introspectable") {
        if (call.member != "Introspect") return false;
        dbus::reply(c, call, {Value(std::string(introspection))});
        return true;
    }
    if (!call.interface.empty() && call.interface != monitor_interface) return false;
    const bool grabs = call.member == "SetKeyGrabs";
    if (!grabs && call.member != "WatchKeyboard" && call.member != "UnwatchKeyboard" && call.member != "GrabKeyboard" &&
        call.member != "UngrabKeyboard")
        return false;
    if (call.signature != (grabs ? "aua(uu)" : "")) {
        dbus::reply_error(c, call, invalid_args, grabs ? "SetKeyGrabs takes (au, a(uu))" : "the method takes nothing");
        return true;
    }
    if (g_monitor.waiting.size() >= max_waiting_calls) {
        dbus::reply_error(c, call, "org.freedesktop.DBus.Error.LimitsExceeded", "too many calls at once");
        return true;
    }
    // Who may: the connection that owns the reader's name now, as the bus daemon says.
    const std::uint64_t id = g_monitor.next_id++;
    g_monitor.waiting.push_back({id, call});
    dbus::Message ask =
        dbus::method_call(bus_name, bus_path, bus_name, "GetNameOwner", {Value(std::string(reader_name))});
    if (!dbus::call_async(c, ask, owner_answered, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)))) {
        g_monitor.waiting.pop_back();
        dbus::reply_error(c, call, "org.freedesktop.DBus.Error.Failed", "the bus daemon could not be asked");
    }
    return true;
}

// The reader's name changed hands: its last owner is served no more.
void name_owner_changed(dbus::Connection&, const dbus::Message& m, void*) {
    if (m.body.size() != 3) return;
    auto name = dbus::as_string(m.body[0]), old_owner = dbus::as_string(m.body[1]);
    if (name && old_owner && *name == reader_name && !old_owner->empty()) drop_client(*old_owner);
}

void stop_serving() {
    if (g_monitor.source) wl_event_source_remove(g_monitor.source);
    g_monitor.source = nullptr;
    if (g_monitor.conn) dbus::disconnect(g_monitor.conn);
    g_monitor.clients.clear();
    g_monitor.waiting.clear();
    sync_watching();
}

int bus_readable(int, std::uint32_t mask, void*) {
    dbus::Connection& c = *g_monitor.conn;
    dbus::dispatch(c);
    if (!c.connected || (mask & (WL_EVENT_HANGUP | WL_EVENT_ERROR))) {
        wlr_log(WLR_INFO, "tanvo-comp: the session bus went away; the keyboard monitor is gone");
        stop_serving();
    }
    return 0;
}

void tell(const Monitor_Client& client, const Monitor_Key& k) {
    dbus::Message m = dbus::signal_message(manager_path, monitor_interface, "KeyEvent",
                                           {Value(!k.pressed), Value(k.state), Value(k.keysym), Value(k.unichar),
                                            Value(static_cast<std::uint16_t>(k.code))});
    m.destination = client.unique;
    (void)dbus::send(*g_monitor.conn, m);
}

}  // namespace

bool is_monitor_modifier(const Monitor_Grabs& g, const Monitor_Key& k) {
    return std::ranges::any_of(g.modifiers, [&](std::uint32_t sym) { return sym == k.keysym || sym == k.base_sym; });
}

bool keystroke_grabbed(const Monitor_Grabs& g, const Monitor_Key& k, bool own_modifier_held) {
    return std::ranges::any_of(g.keystrokes, [&](const std::pair<std::uint32_t, std::uint32_t>& ks) {
        const auto [sym, bits] = ks;
        return (sym == k.keysym || sym == k.base_sym) && (bits & real_modifiers) == (k.state & real_modifiers) &&
               ((bits & ~real_modifiers) != 0) == own_modifier_held;
    });
}

Monitor_Key told_key(const Monitor_Key& k, bool taken) {
    Monitor_Key out = k;
    const bool types = k.unichar >= 0x20 && k.unichar != 0x7f;
    if (k.secret && !taken && types) out.keysym = out.base_sym = out.unichar = out.code = 0;
    return out;
}

void kbd_monitor_start(tanvo_server* s) {
    auto conn = dbus::connect_session(2000);
    if (!conn) return;  // no session bus: no reader to serve
    dbus::Message ask = dbus::method_call(bus_name, bus_path, bus_name, "RequestName",
                                          {Value(std::string(manager_name)), Value(std::uint32_t{4})});
    dbus::Call_Result r = dbus::call(**conn, ask, 2000);
    const std::uint32_t* answer =
        r.error == dbus::Error::None && r.reply.body.size() == 1 ? dbus::as<std::uint32_t>(r.reply.body[0]) : nullptr;
    if (!answer || *answer != 1) {
        wlr_log(WLR_ERROR, "tanvo-comp: %s is another's on the session bus: no keyboard monitor for a screen reader",
                manager_name);
        dbus::disconnect(*conn);
        return;
    }
    dbus::Message match = dbus::method_call(
        bus_name, bus_path, bus_name, "AddMatch",
        {Value(std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='") +
               reader_name + "'")});
    (void)dbus::call(**conn, match, 2000);
    dbus::on_signal(**conn, bus_name, "NameOwnerChanged", name_owner_changed, nullptr, bus_path, bus_name);
    (*conn)->on_method = monitor_method;
    g_monitor.conn = std::move(*conn);
    g_monitor.source = wl_event_loop_add_fd(s->loop, g_monitor.conn->fd, WL_EVENT_READABLE, bus_readable, nullptr);
    if (dbus::unrouted(*g_monitor.conn)) dbus::dispatch(*g_monitor.conn);
}

void kbd_monitor_finish() {
    stop_serving();
}

bool kbd_monitor_takes(tanvo_server* s, xkb_state* state, std::uint32_t code, bool pressed, std::uint32_t mods) {
    if (!g_monitor.conn && g_monitor.taken.empty()) return false;
    Monitor_Key k{.code = code, .pressed = pressed, .state = mods, .secret = s->locked || ime_focus_is_password()};
    if (state) {
        k.keysym = xkb_state_key_get_one_sym(state, code);
        k.unichar = xkb_state_key_get_utf32(state, code);
        xkb_layout_index_t layout = xkb_state_key_get_layout(state, code);
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(xkb_state_get_keymap(state), code,
                                             layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms) > 0)
            k.base_sym = syms[0];
    }
    return kbd_monitor_key(k);
}

bool kbd_monitor_key(const Monitor_Key& k) {
    bool taken = false;
    if (k.pressed) {
        for (Monitor_Client& c : g_monitor.clients) {
            if (c.grabbing) taken = true;
            if (is_monitor_modifier(c.grabs, k)) {
                taken = true;
                if (std::ranges::find(c.modifiers_down, k.code) == c.modifiers_down.end())
                    c.modifiers_down.push_back(k.code);
            } else if (keystroke_grabbed(c.grabs, k, !c.modifiers_down.empty())) {
                taken = true;
            }
        }
        if (taken && std::ranges::find(g_monitor.taken, k.code) == g_monitor.taken.end())
            g_monitor.taken.push_back(k.code);
    } else {
        for (Monitor_Client& c : g_monitor.clients) std::erase(c.modifiers_down, k.code);
        taken = std::erase(g_monitor.taken, k.code) > 0;
    }
    if (!g_monitor.conn) return taken;
    const Monitor_Key told = told_key(k, taken);
    for (const Monitor_Client& c : g_monitor.clients)
        if (c.watching) tell(c, told);
    return taken;
}

}  // namespace comp
