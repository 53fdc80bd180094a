// The screen reader's keyboard monitor on the session bus.
#include "comp/input/kbd_monitor.hpp"

#include "comp/input/ime.hpp"
#include "comp/server/clock.hpp"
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
constexpr std::uint32_t real_modifiers = 0xff, num_lock_bit = 0x10;  // Mod2
// A reader that takes keys (its keyboard grab or its key grabs) and has not answered a ping for
// this long has its grabs let go: the keys go to the focus again, until it answers.
constexpr std::int64_t grab_answer_ms = 3000;
// What a secret key that types text is told as: that a key went in, never which.
constexpr std::uint32_t bullet = 0x2022, bullet_keysym = 0xae6;  // XKB_KEY_enfilledcircbullet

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

struct Held_Modifier {
    std::uint32_t code = 0;
    bool lawful = false;  // serves while typing is secret
};

struct Monitor_Client {
    std::string unique;
    bool watching = false, grabbing = false;
    Monitor_Grabs grabs;
    std::vector<Held_Modifier> modifiers_down;
    // When the ping it has not answered yet was sent (0: none).
    std::int64_t ping_sent_ns = 0;
    std::uint64_t ping_id = 0;
    bool silent = false;  // that ping went unanswered too long: it takes no key until it answers
};

// A call waiting for the bus daemon to say who owns the reader's name.
struct Waiting_Call {
    std::uint64_t id = 0;
    dbus::Message call;
};

struct Monitor {
    dbus::Connection_Ptr conn;
    wl_event_source* source = nullptr;
    wl_event_source* answer_timer = nullptr;  // lets go of a keyboard grab whose reader is silent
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
    if (g_monitor.answer_timer) wl_event_source_remove(g_monitor.answer_timer);
    g_monitor.answer_timer = nullptr;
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

// A ping answered: the reader takes its messages, and its grabs are its again.
void ping_answered(dbus::Connection&, const dbus::Message* reply, dbus::Error error, void* user) {
    const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(user));
    if (!reply || error != dbus::Error::None) return;
    for (Monitor_Client& c : g_monitor.clients)
        if (c.ping_id == id) c.ping_sent_ns = 0, c.silent = false;
}

// A reader is asked, at a key it takes, whether it still answers: a stopped or hung process takes
// no key events either, and every key it grabbed would be lost to it.
void ask_whether_answering(Monitor_Client& c) {
    if (c.ping_sent_ns || !g_monitor.conn) return;
    dbus::Message ping = dbus::method_call(c.unique, "/", "org.freedesktop.DBus.Peer", "Ping");
    c.ping_id = g_monitor.next_id++;
    if (!dbus::call_async(*g_monitor.conn, ping, ping_answered,
                          reinterpret_cast<void*>(static_cast<std::uintptr_t>(c.ping_id))))
        return;
    c.ping_sent_ns = now_ns();
    if (g_monitor.answer_timer)
        wl_event_source_timer_update(g_monitor.answer_timer, static_cast<int>(grab_answer_ms) + 10);
}

int answer_timer_fired(void*) {
    const std::int64_t now = now_ns();
    std::int64_t next_ms = 0;
    for (Monitor_Client& c : g_monitor.clients) {
        if (!c.ping_sent_ns) continue;
        const std::int64_t waited_ms = (now - c.ping_sent_ns) / 1'000'000;
        if (waited_ms >= grab_answer_ms) {
            wlr_log(WLR_ERROR,
                    "tanvo-comp: the screen reader %s has not answered for %lld ms: its grabs are let go until it "
                    "answers",
                    c.unique.c_str(), static_cast<long long>(waited_ms));
            c.silent = true;
            c.modifiers_down.clear();
            c.ping_sent_ns = 0;
        } else if (!next_ms || grab_answer_ms - waited_ms < next_ms) {
            next_ms = grab_answer_ms - waited_ms;
        }
    }
    if (next_ms && g_monitor.answer_timer)
        wl_event_source_timer_update(g_monitor.answer_timer, static_cast<int>(next_ms) + 10);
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
    return std::ranges::any_of(g.modifiers,
                               [&](std::uint32_t sym) { return sym == k.keysym || sym == k.unshifted_sym; });
}

bool is_keypad_key(std::uint32_t keysym) {
    return keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_Equal;
}

bool keystroke_grabbed(const Monitor_Grabs& g, const Monitor_Key& k, bool own_modifier_held) {
    if (is_keypad_key(k.keysym) && k.num_lock) return false;
    return std::ranges::any_of(g.keystrokes, [&](const std::pair<std::uint32_t, std::uint32_t>& ks) {
        const auto [sym, bits] = ks;
        return (sym == k.keysym || sym == k.unshifted_sym) && (bits & real_modifiers) == (k.state & real_modifiers) &&
               ((bits & ~real_modifiers) != 0) == own_modifier_held;
    });
}

bool is_reader_modifier_key(std::uint32_t keysym) {
    return keysym == XKB_KEY_Insert || keysym == XKB_KEY_KP_Insert || keysym == XKB_KEY_Caps_Lock;
}

bool press_taken(const Monitor_Grabs& g, bool grabbing, const Monitor_Key& k, bool any_held, bool lawful_held) {
    if (!k.secret) return grabbing || is_monitor_modifier(g, k) || keystroke_grabbed(g, k, any_held);
    // Secret typing goes where it is typed, but for the reader's own modifier and its commands:
    // those held with its modifier, and the keypad's while Num Lock is off (Say All, flat review),
    // which then is the reader's everywhere and types nothing into the field.
    if (is_monitor_modifier(g, k)) return is_reader_modifier_key(k.keysym);
    if (lawful_held) return keystroke_grabbed(g, k, true);
    return !any_held && is_keypad_key(k.keysym) && keystroke_grabbed(g, k, false);
}

bool moves_focus(std::uint32_t keysym) {
    return keysym == XKB_KEY_Tab || keysym == XKB_KEY_ISO_Left_Tab || keysym == XKB_KEY_Return ||
           keysym == XKB_KEY_KP_Enter || keysym == XKB_KEY_Escape;
}

Monitor_Key told_key(const Monitor_Key& k, bool command) {
    Monitor_Key out = k;
    const bool types = k.unichar >= 0x20 && k.unichar != 0x7f;
    // A keypad key the reader took while typing is secret (KP_Add, KP_Subtract…) types the same
    // whatever Num Lock says: it is told as a bullet too, since any program may hold the reader's
    // name while no reader runs. The lock screen's Say All then does nothing, and no one hears
    // which key went in.
    if (k.secret && types && (!command || is_keypad_key(k.keysym))) {
        out.keysym = out.unshifted_sym = bullet_keysym;
        out.unichar = bullet;
        out.code = 0;
    }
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
    g_monitor.answer_timer = wl_event_loop_add_timer(s->loop, answer_timer_fired, nullptr);
    if (dbus::unrouted(*g_monitor.conn)) dbus::dispatch(*g_monitor.conn);
}

void kbd_monitor_finish() {
    stop_serving();
}

void reader_present(std::string_view text) {
    if (!g_monitor.conn || text.empty()) return;
    dbus::Message m = dbus::method_call("org.gnome.Orca1.Service", "/org/gnome/Orca1/Service",
                                        "org.gnome.Orca1.Service", "PresentMessage", {Value(std::string(text))});
    m.flags = dbus::No_Reply_Expected | dbus::No_Auto_Start;
    (void)dbus::send(*g_monitor.conn, m);
}

namespace {

// The symbol a key types in `state` with Shift and Caps Lock set aside: a reader grabs Shift+H as
// "h" with Shift. Num Lock and the layout stay as they are, so KP_1 is KP_1 with Num Lock on.
std::uint32_t unshifted_sym(xkb_state* state, std::uint32_t code) {
    static xkb_state* scratch = nullptr;
    static xkb_keymap* scratch_map = nullptr;
    xkb_keymap* map = xkb_state_get_keymap(state);
    if (map != scratch_map) {
        if (scratch) xkb_state_unref(scratch);
        scratch = xkb_state_new(map);
        scratch_map = map;
    }
    if (!scratch) return XKB_KEY_NoSymbol;
    const xkb_mod_mask_t shifts = (1u << xkb_keymap_mod_get_index(map, XKB_MOD_NAME_SHIFT)) |
                                  (1u << xkb_keymap_mod_get_index(map, XKB_MOD_NAME_CAPS));
    xkb_state_update_mask(scratch, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED) & ~shifts,
                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED) & ~shifts,
                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED) & ~shifts,
                          xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_DEPRESSED),
                          xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_LATCHED),
                          xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_LOCKED));
    return xkb_state_key_get_one_sym(scratch, code);
}

// The locked and latched modifiers of `state` as X11 bits (Num Lock's is Mod2's, Caps Lock's
// Lock's): what a reader reads the keypad and the letters by.
std::uint32_t locked_bits(xkb_state* state) {
    static constexpr const char* real[] = {
        XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CAPS, XKB_MOD_NAME_CTRL, "Mod1", "Mod2", "Mod3", "Mod4", "Mod5"};
    xkb_keymap* map = xkb_state_get_keymap(state);
    const xkb_mod_mask_t mask = xkb_state_serialize_mods(
        state, static_cast<xkb_state_component>(XKB_STATE_MODS_LATCHED | XKB_STATE_MODS_LOCKED));
    std::uint32_t bits = 0;
    for (std::uint32_t i = 0; i < std::size(real); ++i) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(map, real[i]);
        if (index < 32 && (mask & (1u << index))) bits |= 1u << i;
    }
    return bits;
}

bool anyone_watching() {
    return std::ranges::any_of(g_monitor.clients, &Monitor_Client::watching);
}

}  // namespace

Monitor_Key key_in_state(xkb_state* state, std::uint32_t code, bool pressed, std::uint32_t mods) {
    Monitor_Key k{.code = code, .pressed = pressed, .state = mods};
    if (!state) return k;
    k.state |= locked_bits(state);
    k.keysym = xkb_state_key_get_one_sym(state, code);
    k.unichar = xkb_state_key_get_utf32(state, code);
    k.unshifted_sym = unshifted_sym(state, code);
    k.num_lock = (k.state & num_lock_bit) != 0;
    return k;
}

std::uint32_t locks_typing(std::uint32_t keysym) {
    const bool digit = keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9;
    return digit || keysym == XKB_KEY_KP_Decimal ? num_lock_bit : 0;
}

bool kbd_monitor_takes(tanvo_server* s, xkb_state* state, std::uint32_t code, bool pressed, std::uint32_t mods) {
    if (g_monitor.clients.empty() && g_monitor.taken.empty()) return false;
    Monitor_Key k = key_in_state(state, code, pressed, mods);
    k.secret = s->locked || ime_focus_is_password() || ime_focus_unknown();
    const bool taken = kbd_monitor_key(k);
    // Tab or Return that reaches the program may take the focus to another field, which the
    // program tells of only later: until then its keys are secret.
    if (pressed && !taken && moves_focus(k.keysym) && anyone_watching()) ime_focus_may_move();
    return taken;
}

bool kbd_monitor_key(const Monitor_Key& k) {
    bool taken = false;
    if (k.pressed) {
        for (Monitor_Client& c : g_monitor.clients) {
            const bool lawful_held = std::ranges::any_of(c.modifiers_down, &Held_Modifier::lawful);
            if (c.silent || !press_taken(c.grabs, c.grabbing, k, !c.modifiers_down.empty(), lawful_held)) continue;
            taken = true;
            if (is_monitor_modifier(c.grabs, k)) {
                if (std::ranges::find(c.modifiers_down, k.code, &Held_Modifier::code) == c.modifiers_down.end())
                    c.modifiers_down.push_back({k.code, is_reader_modifier_key(k.keysym)});
            }
            ask_whether_answering(c);
        }
        if (taken && std::ranges::find(g_monitor.taken, k.code) == g_monitor.taken.end())
            g_monitor.taken.push_back(k.code);
    } else {
        for (Monitor_Client& c : g_monitor.clients)
            std::erase_if(c.modifiers_down, [&](const Held_Modifier& m) { return m.code == k.code; });
        taken = std::erase(g_monitor.taken, k.code) > 0;
    }
    if (!g_monitor.conn) return taken;
    const Monitor_Key told = told_key(k, taken);
    for (const Monitor_Client& c : g_monitor.clients)
        if (c.watching) tell(c, told);
    return taken;
}

}  // namespace comp
