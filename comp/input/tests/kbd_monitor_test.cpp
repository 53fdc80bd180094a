// The screen reader's keyboard monitor: the headless compositor on a private session bus, a
// reader's connection that owns the reader's monitor name, a window and a virtual keyboard.
#include "comp/input/kbd_monitor.hpp"

#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "dbus/connection.hpp"

#include "text-input-unstable-v3-client-protocol.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <cstring>

namespace kbd_monitor_test {

using namespace comptest;
using namespace comp;
using dbus::Value;

namespace {

constexpr const char* manager = "org.freedesktop.a11y.Manager";
constexpr const char* path = "/org/freedesktop/a11y/Manager";
constexpr const char* iface = "org.freedesktop.a11y.KeyboardMonitor";
constexpr std::uint32_t orca_mod = 0x8000;  // the bit libatspi gives the first modifier it maps

struct Heard {
    bool released;
    std::uint32_t state, keysym, unichar, keycode;
};

// A client of the monitor on its own connection, which may own the reader's name.
struct Reader {
    dbus::Connection_Ptr conn;
    std::vector<Heard> heard;

    static void on_key(dbus::Connection&, const dbus::Message& m, void* user) {
        if (m.signature != "buuuq") return;
        auto& r = *static_cast<Reader*>(user);
        r.heard.push_back({*dbus::as<bool>(m.body[0]), *dbus::as<std::uint32_t>(m.body[1]),
                           *dbus::as<std::uint32_t>(m.body[2]), *dbus::as<std::uint32_t>(m.body[3]),
                           *dbus::as<std::uint16_t>(m.body[4])});
    }
    bool open(const std::string& address) {
        auto c = dbus::connect_address(address, 5000);
        if (!c) return false;
        conn = std::move(*c);
        dbus::on_signal(*conn, iface, "KeyEvent", on_key, this, path);
        return true;
    }
    std::uint32_t own(const char* name) {
        dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "RequestName", {Value(std::string(name)), Value(std::uint32_t{4})});
        dbus::Call_Result r = dbus::call(*conn, m, 5000);
        return r.reply.body.empty() ? 0 : *dbus::as<std::uint32_t>(r.reply.body[0]);
    }
    void release(const char* name) {
        dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "ReleaseName", {Value(std::string(name))});
        (void)dbus::call(*conn, m, 5000);
    }
    // The error's name, empty for a return.
    std::string ask(const char* member, std::vector<Value> args = {}) {
        dbus::Message m = dbus::method_call(manager, path, iface, member, std::move(args));
        dbus::Call_Result r = dbus::call(*conn, m, 5000);
        return r.error == dbus::Error::None ? "" : r.reply.error_name.empty() ? "no answer" : r.reply.error_name;
    }
    std::string set_grabs(std::vector<std::uint32_t> mods, std::vector<std::pair<std::uint32_t, std::uint32_t>> keys) {
        dbus::Array m{.sig = "u"}, k{.sig = "(uu)"};
        for (std::uint32_t s : mods) m.items.emplace_back(s);
        for (auto [sym, bits] : keys) k.items.emplace_back(dbus::Struct{{Value(sym), Value(bits)}});
        return ask("SetKeyGrabs", {Value(std::move(m)), Value(std::move(k))});
    }
    // Reads what came until `n` key events were heard or a few seconds passed.
    bool hear(std::size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (heard.size() < n && std::chrono::steady_clock::now() < end) {
            if (!dbus::unrouted(*conn) &&
                dbus::wait_readable(*conn, std::min(end, std::chrono::steady_clock::now() +
                                                             std::chrono::milliseconds(100))) != dbus::Error::None)
                continue;
            dbus::dispatch(*conn);
        }
        return heard.size() >= n;
    }
    // What came within a short while, after a round trip to the bus.
    void settle() {
        (void)ask("Introspect");
        dbus::dispatch(*conn);
    }
};

// A password field of the window's client: enabled as a password's whenever it is entered.
struct Password_Field {
    zwp_text_input_manager_v3* manager = nullptr;
    zwp_text_input_v3* ti = nullptr;
    int enters = 0;
    ~Password_Field() {
        if (ti) zwp_text_input_v3_destroy(ti);
        if (manager) zwp_text_input_manager_v3_destroy(manager);
    }
};
void pf_global(void* data, wl_registry* reg, std::uint32_t name, const char* interface, std::uint32_t) {
    if (!std::strcmp(interface, zwp_text_input_manager_v3_interface.name))
        static_cast<Password_Field*>(data)->manager = static_cast<zwp_text_input_manager_v3*>(
            wl_registry_bind(reg, name, &zwp_text_input_manager_v3_interface, 1));
}
void pf_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener pf_registry = {pf_global, pf_global_remove};
void pf_enter(void* data, zwp_text_input_v3* ti, wl_surface*) {
    ++static_cast<Password_Field*>(data)->enters;
    zwp_text_input_v3_enable(ti);
    zwp_text_input_v3_set_content_type(ti, ZWP_TEXT_INPUT_V3_CONTENT_HINT_SENSITIVE_DATA,
                                       ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PASSWORD);
    zwp_text_input_v3_commit(ti);
}
void pf_leave(void*, zwp_text_input_v3*, wl_surface*) {}
void pf_preedit(void*, zwp_text_input_v3*, const char*, int32_t, int32_t) {}
void pf_commit(void*, zwp_text_input_v3*, const char*) {}
void pf_delete(void*, zwp_text_input_v3*, std::uint32_t, std::uint32_t) {}
void pf_done(void*, zwp_text_input_v3*, std::uint32_t) {}
const zwp_text_input_v3_listener pf_listener = {pf_enter, pf_leave, pf_preedit, pf_commit, pf_delete, pf_done};

struct Scene {
    testkit::Dbus_Session bus;
    std::unique_ptr<Comp> comp;
    std::unique_ptr<Client> client;
    std::unique_ptr<Window> window;
    std::unique_ptr<Keyboard> kb;

    bool open() {
        auto b = testkit::start_dbus_session();
        if (!b) return false;
        bus = std::move(*b);
        comp = start_comp({.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus.address}});
        if (!comp) return false;
        client = connect(*comp);
        if (!client) return false;
        window = open_window(*client, "monitor.app", 400, 300);
        window->draw(400, 300);
        kb = virtual_keyboard(*client);
        return client->until([&] { return client->kb_focus == window->surface; }) && served();
    }
    // The compositor owns the manager's name.
    bool served() {
        auto c = dbus::connect_address(bus.address, 5000);
        return c && testkit::wait_for([&] {
                   dbus::Message m =
                       dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "NameHasOwner", {Value(std::string(manager))});
                   dbus::Call_Result r = dbus::call(**c, m, 5000);
                   return !r.reply.body.empty() && *dbus::as<bool>(r.reply.body[0]);
               });
    }
    void tap(std::uint32_t code) {
        kb->key(code, true);
        kb->key(code, false);
    }
    // A key with Orca's modifier key, Insert, held.
    void orca_key(std::uint32_t code) {
        kb->key(KEY_INSERT, true);
        tap(code);
        kb->key(KEY_INSERT, false);
    }
    // The keysyms the window's client was pressed with.
    std::vector<std::uint32_t> typed() {
        client->roundtrip();
        std::vector<std::uint32_t> out;
        for (const Client::Key_Seen& k : client->keys)
            if (k.pressed) out.push_back(k.keysym);
        client->keys.clear();
        return out;
    }
};

}  // namespace

// Orca's modifier and its commands are taken before the window sees them, and the watcher
// hears every key, taken or not, with its state, keysym, character and keycode.
TEST(KeyboardMonitor, GrabbedKeysAreTheReadersAndEveryKeyIsHeard) {
    Scene sc;
    ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
    Reader orca;
    ASSERT_TRUE(orca.open(sc.bus.address));
    ASSERT_EQ(orca.own("org.gnome.Orca.KeyboardMonitor"), 1u);
    EXPECT_EQ(orca.ask("WatchKeyboard"), "");
    // As libatspi asks for Insert+T and KP_Enter, Num Lock and Caps Lock on or off.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    for (std::uint32_t lock : {0u, 0x10u, 0x2u, 0x12u}) {
        keys.emplace_back(XKB_KEY_t, orca_mod | lock);
        keys.emplace_back(XKB_KEY_KP_Enter, lock);
    }
    EXPECT_EQ(orca.set_grabs({XKB_KEY_Insert, XKB_KEY_KP_Insert}, keys), "");

    sc.tap(KEY_A);
    ASSERT_TRUE(orca.hear(2));
    EXPECT_EQ(sc.typed(), std::vector<std::uint32_t>{XKB_KEY_a});
    EXPECT_FALSE(orca.heard[0].released);
    EXPECT_EQ(orca.heard[0].keysym, std::uint32_t{XKB_KEY_a});
    EXPECT_EQ(orca.heard[0].unichar, std::uint32_t{'a'});
    EXPECT_EQ(orca.heard[0].keycode, std::uint32_t{KEY_A + 8});
    EXPECT_TRUE(orca.heard[1].released);

    // Insert+T, then KP_Enter: none reaches the window; a T alone does.
    orca.heard.clear();
    sc.orca_key(KEY_T);
    sc.tap(KEY_KPENTER);
    ASSERT_TRUE(orca.hear(6));
    EXPECT_EQ(sc.typed(), std::vector<std::uint32_t>{});
    std::vector<std::uint32_t> syms;
    for (const Heard& h : orca.heard) syms.push_back(h.keysym);
    EXPECT_EQ(syms, (std::vector<std::uint32_t>{XKB_KEY_Insert, XKB_KEY_t, XKB_KEY_t, XKB_KEY_Insert, XKB_KEY_KP_Enter,
                                                XKB_KEY_KP_Enter}));
    sc.tap(KEY_T);
    EXPECT_EQ(sc.typed(), std::vector<std::uint32_t>{XKB_KEY_t});
    // With Shift, the grab of a bare T takes nothing.
    sc.kb->mods(1);
    sc.orca_key(KEY_T);
    sc.kb->mods(0);
    EXPECT_EQ(sc.typed(), std::vector<std::uint32_t>{XKB_KEY_T});

    // The whole keyboard while it grabs it.
    EXPECT_EQ(orca.ask("GrabKeyboard"), "");
    sc.tap(KEY_B);
    EXPECT_EQ(sc.typed(), std::vector<std::uint32_t>{});
    EXPECT_EQ(orca.ask("UngrabKeyboard"), "");
    sc.tap(KEY_B);
    EXPECT_EQ(sc.typed(), std::vector<std::uint32_t>{XKB_KEY_b});

    // Once the reader's name is let go, its grabs are gone and it hears nothing.
    orca.release("org.gnome.Orca.KeyboardMonitor");
    orca.settle();
    orca.heard.clear();
    sc.orca_key(KEY_T);
    EXPECT_EQ(sc.typed(), (std::vector<std::uint32_t>{XKB_KEY_Insert, XKB_KEY_t}));
    orca.settle();
    EXPECT_TRUE(orca.heard.empty());
}

// A connection that does not own the reader's name is refused every method, and hears and
// takes nothing.
TEST(KeyboardMonitor, OthersAreRefused) {
    Scene sc;
    ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
    Reader other;
    ASSERT_TRUE(other.open(sc.bus.address));
    ASSERT_EQ(other.own("org.example.Listener.KeyboardMonitor"), 1u);
    const std::string denied = "org.freedesktop.DBus.Error.AccessDenied";
    EXPECT_EQ(other.ask("WatchKeyboard"), denied);
    EXPECT_EQ(other.ask("GrabKeyboard"), denied);
    EXPECT_EQ(other.set_grabs({XKB_KEY_Insert}, {{XKB_KEY_t, 0}}), denied);
    EXPECT_EQ(other.ask("UnwatchKeyboard"), denied);
    // Nor is a call of the wrong shape served.
    EXPECT_EQ(other.ask("SetKeyGrabs", {Value(std::string("x"))}), "org.freedesktop.DBus.Error.InvalidArgs");
    sc.tap(KEY_T);
    sc.tap(KEY_INSERT);
    EXPECT_EQ(sc.typed(), (std::vector<std::uint32_t>{XKB_KEY_t, XKB_KEY_Insert}));
    other.settle();
    EXPECT_TRUE(other.heard.empty());
}

// Keys typed into the lock screen reach the watcher without what they type; Return keeps its
// name, and a grabbed command is told whole.
TEST(KeyboardMonitor, LockScreenKeysComeWithoutTheirText) {
    Scene sc;
    ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
    Reader orca;
    ASSERT_TRUE(orca.open(sc.bus.address));
    ASSERT_EQ(orca.own("org.gnome.Orca.KeyboardMonitor"), 1u);
    EXPECT_EQ(orca.ask("WatchKeyboard"), "");
    EXPECT_EQ(orca.set_grabs({XKB_KEY_Insert}, {{XKB_KEY_t, orca_mod}}), "");
    auto lock = lock_session(*sc.client);
    lock->cover_outputs();
    ASSERT_TRUE(sc.client->until([&] { return lock->locked; }));
    sc.tap(KEY_P);
    sc.tap(KEY_RIGHTBRACE);
    sc.tap(KEY_ENTER);
    sc.orca_key(KEY_T);
    ASSERT_TRUE(orca.hear(10));
    for (int i : {0, 1, 2, 3}) {
        EXPECT_EQ(orca.heard[i].keysym, 0u) << i;
        EXPECT_EQ(orca.heard[i].unichar, 0u) << i;
        EXPECT_EQ(orca.heard[i].keycode, 0u) << i;
    }
    EXPECT_EQ(orca.heard[4].keysym, std::uint32_t{XKB_KEY_Return});
    EXPECT_EQ(orca.heard[7].keysym, std::uint32_t{XKB_KEY_t});
    lock->unlock();
}

// A toolkit's password field tells the compositor through text-input what it is, even with no
// input method running: its typed keys reach the watcher without their text, and once the
// watcher is gone the field is left.
TEST(KeyboardMonitor, PasswordFieldKeysComeWithoutTheirText) {
    Scene sc;
    ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
    Password_Field field;
    wl_registry* reg = wl_display_get_registry(sc.client->display);
    wl_registry_add_listener(reg, &pf_registry, &field);
    sc.client->roundtrip();
    ASSERT_TRUE(field.manager);
    field.ti = zwp_text_input_manager_v3_get_text_input(field.manager, sc.client->seat);
    zwp_text_input_v3_add_listener(field.ti, &pf_listener, &field);
    sc.client->roundtrip();
    EXPECT_EQ(field.enters, 0) << "entered with no input method and no reader";

    Reader orca;
    ASSERT_TRUE(orca.open(sc.bus.address));
    ASSERT_EQ(orca.own("org.gnome.Orca.KeyboardMonitor"), 1u);
    EXPECT_EQ(orca.ask("WatchKeyboard"), "");
    ASSERT_TRUE(sc.client->until([&] { return field.enters == 1; }));
    sc.client->roundtrip();
    sc.tap(KEY_S);
    sc.tap(KEY_TAB);
    ASSERT_TRUE(orca.hear(4));
    EXPECT_EQ(sc.typed(), (std::vector<std::uint32_t>{XKB_KEY_s, XKB_KEY_Tab})) << "the field has its keys";
    EXPECT_EQ(orca.heard[0].keysym, 0u);
    EXPECT_EQ(orca.heard[0].unichar, 0u);
    EXPECT_EQ(orca.heard[0].keycode, 0u);
    EXPECT_EQ(orca.heard[2].keysym, std::uint32_t{XKB_KEY_Tab}) << "a key that types nothing keeps its name";

    // With the reader gone the field is left; the next reader's watch enters it again.
    orca.release("org.gnome.Orca.KeyboardMonitor");
    orca.settle();
    Reader again;
    ASSERT_TRUE(again.open(sc.bus.address));
    ASSERT_EQ(again.own("org.gnome.Orca.KeyboardMonitor"), 1u);
    EXPECT_EQ(again.ask("WatchKeyboard"), "");
    ASSERT_TRUE(sc.client->until([&] { return field.enters == 2; })) << "left when the first reader went";
    sc.tap(KEY_S);
    ASSERT_TRUE(again.hear(2));
    EXPECT_EQ(again.heard[0].keysym, 0u);
    wl_registry_destroy(reg);
}

}  // namespace kbd_monitor_test
