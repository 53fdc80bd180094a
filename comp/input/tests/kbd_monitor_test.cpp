// The screen reader's keyboard monitor: the headless compositor on a private session bus, a
// reader's connection that owns the reader's monitor name, a window and a virtual keyboard.
#include "comp/input/kbd_monitor.hpp"

#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "comp/testing/monitor_peer.hpp"
#include "dbus/connection.hpp"

#include "text-input-unstable-v3-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace kbd_monitor_test {

using namespace comptest;
using namespace comp;
using dbus::Value;

namespace {

constexpr const char* manager = "org.freedesktop.a11y.Manager";
constexpr const char* path = "/org/freedesktop/a11y/Manager";
constexpr const char* iface = "org.freedesktop.a11y.KeyboardMonitor";
constexpr std::uint32_t orca_mod = 0x8000;  // the bit libatspi gives the first modifier it maps
constexpr std::uint32_t bullet = 0x2022, bullet_keysym = XKB_KEY_enfilledcircbullet;
constexpr std::uint32_t num_lock = 0x10;  // Mod2, Num Lock's bit in the default keymap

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
    // The keysyms of the presses among the next `n` key events, which are forgotten then.
    std::vector<std::uint32_t> presses(std::size_t n) {
        std::vector<std::uint32_t> out;
        EXPECT_TRUE(hear(n));
        for (const Heard& h : heard)
            if (!h.released) out.push_back(h.keysym);
        heard.clear();
        return out;
    }
    // What came within a short while, after a round trip to the bus.
    void settle() {
        (void)ask("Introspect");
        dbus::dispatch(*conn);
    }
};

// A text field of the window's client, enabled as a password's (or another purpose's) whenever
// it is entered.
struct Password_Field {
    zwp_text_input_manager_v3* manager = nullptr;
    zwp_text_input_v3* ti = nullptr;
    int enters = 0;
    std::uint32_t purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PASSWORD;
    ~Password_Field() {
        if (ti) zwp_text_input_v3_destroy(ti);
        if (manager) zwp_text_input_manager_v3_destroy(manager);
    }
    // Tells the compositor the field now has the keys for `p`, as a toolkit does when the focus
    // moves to another field.
    void tell(std::uint32_t p) {
        purpose = p;
        zwp_text_input_v3_enable(ti);
        zwp_text_input_v3_set_content_type(ti, ZWP_TEXT_INPUT_V3_CONTENT_HINT_NONE, p);
        zwp_text_input_v3_commit(ti);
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
    auto* field = static_cast<Password_Field*>(data);
    ++field->enters;
    zwp_text_input_v3_enable(ti);
    zwp_text_input_v3_set_content_type(ti, ZWP_TEXT_INPUT_V3_CONTENT_HINT_SENSITIVE_DATA, field->purpose);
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
        comp = start_comp({.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus.address}, .stand_in_locker = true});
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
    // A reader on the scene's bus that owns the reader's name and watches the keys.
    bool watch(Reader& r) {
        return r.open(bus.address) && r.own("org.gnome.Orca.KeyboardMonitor") == 1 && r.ask("WatchKeyboard").empty();
    }
    void tap(std::uint32_t code) {
        kb->key(code, true);
        kb->key(code, false);
    }
    // A key sent without a round trip: the client reads nothing in between.
    void send_tap(std::uint32_t code) {
        zwp_virtual_keyboard_v1_key(kb->kb, kb->time++, code, 1);
        zwp_virtual_keyboard_v1_key(kb->kb, kb->time++, code, 0);
    }
    // The window's client's text input.
    bool bind_field(Password_Field& field) {
        wl_registry* reg = wl_display_get_registry(client->display);
        wl_registry_add_listener(reg, &pf_registry, &field);
        client->roundtrip();
        wl_registry_destroy(reg);
        if (!field.manager) return false;
        field.ti = zwp_text_input_manager_v3_get_text_input(field.manager, client->seat);
        zwp_text_input_v3_add_listener(field.ti, &pf_listener, &field);
        return client->roundtrip();
    }
    // A normal text field of the window's client, entered while `r` watches.
    bool watch_with_field(Reader& r, Password_Field& field) {
        field.purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL;
        return bind_field(field) && watch(r) && client->until([&] { return field.enters == 1; }) && client->roundtrip();
    }
    // A key with Orca's modifier key, Insert, held.
    void orca_key(std::uint32_t code) {
        kb->key(KEY_INSERT, true);
        tap(code);
        kb->key(KEY_INSERT, false);
    }
    // The session locked by the locker the compositor starts, its lock screen with the keys.
    std::unique_ptr<Client> locker;
    std::unique_ptr<Lock> lock;
    bool lock_screen() {
        locker = lock_and_take_locker(*comp);
        if (!locker || !locker->lock_mgr) return false;
        lock = lock_session(*locker);
        lock->cover_outputs();
        return locker->until([&] { return lock->locked && locker->kb_focus != nullptr; });
    }
    void unlock() {
        lock->unlock();
        lock.reset();
    }
    // The keysyms what has the keys was pressed with: the lock screen while locked, else the
    // window's client.
    std::vector<std::uint32_t> typed() {
        Client& c = lock ? *locker : *client;
        c.roundtrip();
        std::vector<std::uint32_t> out;
        for (const Client::Key_Seen& k : c.keys)
            if (k.pressed) out.push_back(k.keysym);
        c.keys.clear();
        return out;
    }
};

// Keys from a client of their own: the window's client reads nothing while they come.
struct Typist {
    std::unique_ptr<Client> client;
    std::unique_ptr<Keyboard> kb;
    bool open(Scene& sc) {
        client = connect(*sc.comp);
        if (client) kb = virtual_keyboard(*client);
        return kb != nullptr;
    }
    void tap(std::uint32_t code) {
        kb->key(code, true);
        kb->key(code, false);
    }
};

}  // namespace

// Orca's modifier and its commands are taken before the window sees them, and the watcher
// hears every key, taken or not, with its state, keysym, character and keycode.
TEST(KeyboardMonitor, GrabbedKeysAreTheReadersAndEveryKeyIsHeard) {
    Scene sc;
    ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
    Reader orca;
    ASSERT_TRUE(sc.watch(orca));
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

// Keys typed into the lock screen reach the watcher as bullets, saying that a key went in and not
// which; Return keeps its name, and a grabbed command is told whole.
TEST(KeyboardMonitor, LockScreenKeysComeWithoutTheirText) {
    Scene sc;
    ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
    Reader orca;
    ASSERT_TRUE(sc.watch(orca));
    EXPECT_EQ(orca.set_grabs({XKB_KEY_Insert}, {{XKB_KEY_t, orca_mod}}), "");
    ASSERT_TRUE(sc.lock_screen()) << sc.comp->log();
    sc.tap(KEY_P);
    sc.tap(KEY_RIGHTBRACE);
    sc.tap(KEY_ENTER);
    sc.orca_key(KEY_T);
    ASSERT_TRUE(orca.hear(10));
    for (int i : {0, 1, 2, 3}) {
        EXPECT_EQ(orca.heard[i].keysym, bullet_keysym) << i;
        EXPECT_EQ(orca.heard[i].unichar, bullet) << i;
        EXPECT_EQ(orca.heard[i].keycode, 0u) << i;
    }
    EXPECT_EQ(orca.heard[4].keysym, std::uint32_t{XKB_KEY_Return});
    EXPECT_EQ(orca.heard[7].keysym, std::uint32_t{XKB_KEY_t});
    sc.unlock();
}

// A toolkit's password field tells the compositor through text-input what it is, even with no
// input method running: its typed keys reach the watcher as bullets, and once the watcher is gone
// the field is left.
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
    ASSERT_TRUE(sc.watch(orca));
    ASSERT_TRUE(sc.client->until([&] { return field.enters == 1; }));
    sc.client->roundtrip();
    sc.tap(KEY_S);
    sc.tap(KEY_TAB);
    ASSERT_TRUE(orca.hear(4));
    EXPECT_EQ(sc.typed(), (std::vector<std::uint32_t>{XKB_KEY_s, XKB_KEY_Tab})) << "the field has its keys";
    EXPECT_EQ(orca.heard[0].keysym, bullet_keysym);
    EXPECT_EQ(orca.heard[0].unichar, bullet);
    EXPECT_EQ(orca.heard[0].keycode, 0u);
    EXPECT_EQ(orca.heard[2].keysym, std::uint32_t{XKB_KEY_Tab}) << "a key that types nothing keeps its name";

    // With the reader gone the field is left; the next reader's watch enters it again.
    orca.release("org.gnome.Orca.KeyboardMonitor");
    orca.settle();
    Reader again;
    ASSERT_TRUE(sc.watch(again));
    ASSERT_TRUE(sc.client->until([&] { return field.enters == 2; })) << "left when the first reader went";
    sc.tap(KEY_S);
    ASSERT_TRUE(again.hear(2));
    EXPECT_EQ(again.heard[0].keysym, bullet_keysym);
    wl_registry_destroy(reg);
}

namespace {

// Orca's own grab list, as it asked for it.
Monitor_Grabs orca_grabs() {
    Monitor_Grabs g;
    std::ifstream in(testkit::source_dir() / "comp/input/tests/orca_grabs.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "modifiers") {
            for (std::string m; words >> m;) g.modifiers.push_back(std::stoul(m, nullptr, 16));
        } else {
            std::string bits;
            words >> bits;
            g.keystrokes.emplace_back(std::stoul(first, nullptr, 16), std::stoul(bits, nullptr, 16));
        }
    }
    return g;
}

// The US keyboard, with its modifiers as an X11 mask.
struct Us_Keyboard {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    Us_Keyboard() {
        const xkb_rule_names names = {.rules = "evdev", .model = "pc105", .layout = "us", .variant = "", .options = ""};
        keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        state = xkb_state_new(keymap);
    }
    ~Us_Keyboard() {
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    // The press of an evdev key with these modifiers held and locked.
    Monitor_Key press(std::uint32_t code, std::uint32_t held = 0, std::uint32_t locked = 0, bool secret = false) {
        xkb_state_update_mask(state, held, 0, locked, 0, 0, 0);
        Monitor_Key k = key_in_state(state, code + 8, true, held | locked);
        k.secret = secret;
        return k;
    }
};

}  // namespace

// Secret typing (the lock screen, a password field) is never taken by a monitor that grabs the
// whole keyboard, or names letters, Return or Shift as its modifiers; the reader's own modifier
// keys and their commands are still its.
TEST(KeyboardMonitorRules, SecretTypingIsTakenOnlyByTheReadersOwnCommands) {
    Us_Keyboard us;
    Monitor_Grabs hostile;
    for (std::uint32_t sym = XKB_KEY_a; sym <= XKB_KEY_z; ++sym) {
        hostile.modifiers.push_back(sym);
        for (std::uint32_t bits : {0u, 1u, orca_mod, orca_mod | 1u}) hostile.keystrokes.emplace_back(sym, bits);
    }
    for (std::uint32_t sym : {XKB_KEY_Return, XKB_KEY_BackSpace, XKB_KEY_Shift_L, XKB_KEY_Insert, XKB_KEY_2})
        hostile.modifiers.push_back(sym);
    hostile.keystrokes.emplace_back(XKB_KEY_A, orca_mod | 1u);
    const Monitor_Grabs orca = orca_grabs();
    struct Case {
        const char* what;
        Monitor_Key key;
        bool any_held, lawful_held, grabbing, taken;
        const Monitor_Grabs* grabs = nullptr;  // none: the hostile one's
    };
    const Case cases[] = {
        {"a letter, not secret", us.press(KEY_A), false, false, false, true},
        {"a letter", us.press(KEY_A, 0, 0, true), false, false, false, false},
        {"a letter, the whole keyboard grabbed", us.press(KEY_A, 0, 0, true), false, false, true, false},
        {"a digit named a modifier", us.press(KEY_2, 0, 0, true), false, false, true, false},
        {"Return named a modifier", us.press(KEY_ENTER, 0, 0, true), false, false, true, false},
        {"BackSpace named a modifier", us.press(KEY_BACKSPACE, 0, 0, true), false, false, false, false},
        {"Shift named a modifier", us.press(KEY_LEFTSHIFT, 0, 0, true), false, false, false, false},
        {"Shift+A with Shift the modifier held", us.press(KEY_A, 1, 0, true), true, false, false, false},
        {"a letter with a letter modifier held", us.press(KEY_T, 0, 0, true), true, false, false, false},
        {"Insert, the reader's modifier", us.press(KEY_INSERT, 0, 0, true), false, false, false, true},
        {"T with Insert held, T named a modifier", us.press(KEY_T, 0, 0, true), true, true, false, false},
        {"Orca's Insert+T", us.press(KEY_T, 0, 0, true), true, true, true, true, &orca},
        {"Orca's Insert", us.press(KEY_INSERT, 0, 0, true), false, false, false, true, &orca},
        {"T with Orca's Insert not held", us.press(KEY_T, 0, 0, true), false, false, true, false, &orca},
        {"Orca's Say All, Num Lock off", us.press(KEY_KPPLUS, 0, 0, true), false, false, false, true, &orca},
        {"KP_Add, Num Lock on", us.press(KEY_KPPLUS, 0, num_lock, true), false, false, false, false, &orca},
        {"KP_Add with a letter modifier held", us.press(KEY_KPPLUS, 0, 0, true), true, false, false, false, &orca},
        {"KP_Add not grabbed", us.press(KEY_KPPLUS, 0, 0, true), false, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(press_taken(c.grabs ? *c.grabs : hostile, c.grabbing, c.key, c.any_held, c.lawful_held), c.taken)
            << c.what;
}

// With Orca's own grab list: with Num Lock off the keypad's keys are its flat-review commands
// (KP_1 is KP_End, KP_0 its modifier KP_Insert); with Num Lock on they type, operators and Enter
// too, whatever else is locked; Orca's Insert commands are its with Shift or Caps Lock alike.
TEST(KeyboardMonitorRules, TheKeypadTypesWithNumLockOnAndIsOrcasWithItOff) {
    Us_Keyboard us;
    const Monitor_Grabs orca = orca_grabs();
    ASSERT_GT(orca.keystrokes.size(), 400u);
    const std::uint32_t keypad[] = {KEY_KP0,     KEY_KP1,     KEY_KP2,        KEY_KP3,    KEY_KP4,   KEY_KP5,
                                    KEY_KP6,     KEY_KP7,     KEY_KP8,        KEY_KP9,    KEY_KPDOT, KEY_KPPLUS,
                                    KEY_KPMINUS, KEY_KPSLASH, KEY_KPASTERISK, KEY_KPENTER};
    for (std::uint32_t caps : {0u, 2u}) {
        for (std::uint32_t code : keypad) {
            const Monitor_Key on = us.press(code, 0, num_lock | caps);
            EXPECT_FALSE(is_monitor_modifier(orca, on) || keystroke_grabbed(orca, on, false))
                << "Num Lock on: " << code << " caps " << caps;
            const Monitor_Key off = us.press(code, 0, caps);
            EXPECT_TRUE(code == KEY_KP0 ? is_monitor_modifier(orca, off) : keystroke_grabbed(orca, off, false))
                << "Num Lock off: " << code << " caps " << caps;
            // And at the lock screen too (its Say All, KP_Add, types no "+" into the password).
            EXPECT_TRUE(press_taken(orca, false, us.press(code, 0, caps, true), false, false)) << code;
            EXPECT_FALSE(press_taken(orca, false, us.press(code, 0, num_lock | caps, true), false, false)) << code;
        }
        EXPECT_TRUE(keystroke_grabbed(orca, us.press(KEY_T, 0, caps), true)) << "Insert+T, caps " << caps;
        EXPECT_TRUE(keystroke_grabbed(orca, us.press(KEY_T, 0, num_lock | caps), true)) << caps;
        EXPECT_FALSE(keystroke_grabbed(orca, us.press(KEY_T, 0, caps), false)) << "T alone, caps " << caps;
    }
    // Insert+Shift+A (Orca's 'A' with Shift) and KP_0 with Num Lock on is no modifier.
    EXPECT_TRUE(keystroke_grabbed(orca, us.press(KEY_A, 1), true));
    EXPECT_FALSE(is_monitor_modifier(orca, us.press(KEY_KP0, 0, num_lock)));
}

// A secret key that types is told as a bullet without its keycode; one that types nothing keeps
// its name, and so does a reader's command or anything not secret.
TEST(KeyboardMonitorRules, SecretTypingIsToldAsABullet) {
    Us_Keyboard us;
    struct Case {
        const char* what;
        Monitor_Key key;
        bool command;
        std::uint32_t keysym, unichar, code;
    };
    const Case cases[] = {
        {"a letter", us.press(KEY_P, 0, 0, true), false, bullet_keysym, bullet, 0},
        {"a keypad digit", us.press(KEY_KP7, 0, num_lock, true), false, bullet_keysym, bullet, 0},
        {"a space", us.press(KEY_SPACE, 0, 0, true), false, bullet_keysym, bullet, 0},
        {"Return", us.press(KEY_ENTER, 0, 0, true), false, XKB_KEY_Return, '\r', KEY_ENTER + 8},
        {"BackSpace", us.press(KEY_BACKSPACE, 0, 0, true), false, XKB_KEY_BackSpace, 8, KEY_BACKSPACE + 8},
        {"the reader's command", us.press(KEY_T, 0, 0, true), true, XKB_KEY_t, 't', KEY_T + 8},
        {"a keypad operator the reader took", us.press(KEY_KPPLUS, 0, 0, true), true, bullet_keysym, bullet, 0},
        {"a keypad key that types nothing", us.press(KEY_KP7, 0, 0, true), true, XKB_KEY_KP_Home, 0, KEY_KP7 + 8},
        {"a letter not secret", us.press(KEY_P), false, XKB_KEY_p, 'p', KEY_P + 8},
    };
    for (const Case& c : cases) {
        const Monitor_Key told = told_key(c.key, c.command);
        EXPECT_EQ(told.keysym, c.keysym) << c.what;
        EXPECT_EQ(told.unichar, c.unichar) << c.what;
        EXPECT_EQ(told.code, c.code) << c.what;
    }
}

// A monitor client that grabs the whole keyboard and names every letter its modifier, on a real
// bus with the reader's name: while the screen is locked and while a password field has the keys,
// every key reaches the lock screen and the field, and it hears only bullets.
TEST(KeyboardMonitor, AGrabbingMonitorTakesNothingFromTheLockScreenOrAPasswordField) {
    Scene sc;
    ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
    Reader hostile;
    ASSERT_TRUE(sc.watch(hostile));
    std::vector<std::uint32_t> mods;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    for (std::uint32_t sym = XKB_KEY_a; sym <= XKB_KEY_z; ++sym) {
        mods.push_back(sym);
        keys.emplace_back(sym, 0);
    }
    for (std::uint32_t sym : {XKB_KEY_Return, XKB_KEY_2, XKB_KEY_Shift_L}) mods.push_back(sym);
    EXPECT_EQ(hostile.set_grabs(mods, keys), "");
    EXPECT_EQ(hostile.ask("GrabKeyboard"), "");
    // What it can take: ordinary typing.
    sc.tap(KEY_A);
    EXPECT_EQ(sc.typed(), std::vector<std::uint32_t>{});

    const std::uint32_t password[] = {KEY_H, KEY_U, KEY_N, KEY_T, KEY_E, KEY_R, KEY_2, KEY_ENTER};
    const std::vector<std::uint32_t> typed = {XKB_KEY_h, XKB_KEY_u, XKB_KEY_n, XKB_KEY_t,
                                              XKB_KEY_e, XKB_KEY_r, XKB_KEY_2, XKB_KEY_Return};
    const auto only_bullets = [&](const char* where) {
        ASSERT_TRUE(hostile.hear(16)) << where;
        for (std::size_t i = 0; i < hostile.heard.size(); ++i) {
            const Heard& h = hostile.heard[i];
            if (i / 2 == 7) {
                EXPECT_EQ(h.keysym, std::uint32_t{XKB_KEY_Return}) << where;
                continue;
            }
            EXPECT_EQ(h.keysym, bullet_keysym) << where << " " << i;
            EXPECT_EQ(h.unichar, bullet) << where << " " << i;
            EXPECT_EQ(h.keycode, 0u) << where << " " << i;
        }
    };
    {
        ASSERT_TRUE(sc.lock_screen()) << sc.comp->log();
        sc.locker->keys.clear();
        hostile.settle();
        hostile.heard.clear();
        for (std::uint32_t code : password) sc.tap(code);
        EXPECT_EQ(sc.typed(), typed) << "the lock screen had every key";
        only_bullets("locked");
        sc.unlock();
        sc.client->roundtrip();
    }

    Password_Field field;
    ASSERT_TRUE(sc.bind_field(field));
    ASSERT_TRUE(sc.client->until([&] { return field.enters == 1; }));
    sc.client->roundtrip();
    hostile.settle();
    hostile.heard.clear();
    sc.client->keys.clear();
    for (std::uint32_t code : password) sc.tap(code);
    EXPECT_EQ(sc.typed(), typed) << "the password field had every key";
    only_bullets("password field");
}

// With Orca's own grab list and Num Lock on, the keypad types into the window and at the lock
// screen ("789+⏎1"); with it off, KP_1 is Orca's KP_End.
TEST(KeyboardMonitor, TheKeypadTypesWithNumLockOnWhileOrcaGrabs) {
    Scene sc;
    ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
    Reader orca;
    ASSERT_TRUE(sc.watch(orca));
    const Monitor_Grabs grabs = orca_grabs();
    EXPECT_EQ(orca.set_grabs(grabs.modifiers, grabs.keystrokes), "");
    const std::uint32_t sum[] = {KEY_KP7, KEY_KP8, KEY_KP9, KEY_KPPLUS, KEY_KPENTER, KEY_KP1};
    const std::vector<std::uint32_t> digits = {XKB_KEY_KP_7,   XKB_KEY_KP_8,     XKB_KEY_KP_9,
                                               XKB_KEY_KP_Add, XKB_KEY_KP_Enter, XKB_KEY_KP_1};
    // The state told with each key holds the locks, as Orca reads the keypad by them: without Num
    // Lock's bit it takes KP_7 for KP_Home and runs its own command.
    const auto states_heard = [&](std::size_t n) {
        std::vector<std::uint32_t> out;
        EXPECT_TRUE(orca.hear(n));
        for (const Heard& h : orca.heard) out.push_back(h.state);
        orca.heard.clear();
        return out;
    };
    orca.settle();
    orca.heard.clear();
    sc.kb->mods(0, num_lock);
    for (std::uint32_t code : sum) sc.tap(code);
    EXPECT_EQ(sc.typed(), digits) << "Num Lock on, in the window";
    EXPECT_EQ(states_heard(12), std::vector<std::uint32_t>(12, num_lock)) << "Num Lock on";
    sc.kb->mods(0, num_lock | 2u);  // and Caps Lock
    sc.tap(KEY_KP4);
    EXPECT_EQ(states_heard(2), std::vector<std::uint32_t>(2, num_lock | 2u)) << "Num Lock and Caps Lock on";
    sc.client->keys.clear();
    // The seat types KP_7 as a keyboard with Num Lock on does, KP_Home as one with it off.
    Conn ipc = dial(*sc.comp);
    ASSERT_EQ(run(ipc.fd, "seat key-in focused KP_7"), ok);
    EXPECT_EQ(states_heard(2), std::vector<std::uint32_t>(2, num_lock)) << "the seat's KP_7";
    ASSERT_EQ(run(ipc.fd, "seat key-in focused KP_Home"), ok);
    EXPECT_EQ(states_heard(2), std::vector<std::uint32_t>(2, 0u)) << "the seat's KP_Home";
    sc.kb->mods(0, 0);
    sc.client->roundtrip();
    sc.client->keys.clear();
    sc.tap(KEY_KP1);
    sc.tap(KEY_KPPLUS);
    EXPECT_EQ(sc.typed(), std::vector<std::uint32_t>{}) << "Num Lock off: Orca's flat review";

    ASSERT_TRUE(sc.lock_screen()) << sc.comp->log();
    sc.kb->mods(0, num_lock);
    sc.locker->keys.clear();
    orca.settle();
    orca.heard.clear();
    for (std::uint32_t code : sum) sc.tap(code);
    EXPECT_EQ(sc.typed(), digits) << "Num Lock on, at the lock screen";
    ASSERT_TRUE(orca.hear(12));
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(orca.heard[i].keysym, i / 2 == 4 ? std::uint32_t{XKB_KEY_KP_Enter} : bullet_keysym) << i;
    // With Num Lock off the keypad is Orca's there too: its Say All (KP_Add) types no "+" into
    // the password, and is heard as a bullet, since KP_Add types "+" whatever Num Lock says and
    // any program may hold the reader's name.
    sc.kb->mods(0, 0);
    orca.settle();
    orca.heard.clear();
    sc.tap(KEY_KPPLUS);
    EXPECT_EQ(sc.typed(), std::vector<std::uint32_t>{}) << "Num Lock off: Say All, at the lock screen";
    ASSERT_TRUE(orca.hear(2));
    EXPECT_EQ(orca.heard[0].keysym, bullet_keysym);
    EXPECT_EQ(orca.heard[0].keycode, 0u);
    sc.unlock();
}

// "Name, Tab, password" in one burst: the compositor learns from the program's text input that
// the field Tab went to is a password's only after the keys came. Until the program answers a
// ping sent after Tab and then tells of its field (or draws), the keys after Tab are told as
// bullets, though a text-input state sent before it read Tab comes in between; then the password
// field's keys are bullets, and a normal field's are heard again.
TEST(KeyboardMonitor, KeysRightAfterTabAreBulletsUntilTheProgramTellsItsField) {
    Scene sc;
    ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
    Password_Field field;
    Reader orca;
    ASSERT_TRUE(sc.watch_with_field(orca, field));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        sc.tap(KEY_N);
        EXPECT_EQ(orca.presses(2), std::vector<std::uint32_t>{XKB_KEY_n}) << "typing is heard";
        for (std::uint32_t code : {KEY_A, KEY_M, KEY_TAB}) sc.send_tap(code);
        field.tell(ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL);  // sent before the client read Tab
        for (std::uint32_t code : {KEY_S, KEY_E, KEY_C}) sc.send_tap(code);
        sc.client->roundtrip();
        EXPECT_EQ(orca.presses(12), (std::vector<std::uint32_t>{XKB_KEY_a, XKB_KEY_m, XKB_KEY_Tab, bullet_keysym,
                                                                bullet_keysym, bullet_keysym}));
        // The client reads Tab and tells of the password field.
        field.tell(ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PASSWORD);
        sc.client->roundtrip();
        sc.tap(KEY_X);
        EXPECT_EQ(orca.presses(2), std::vector<std::uint32_t>{bullet_keysym});
        // Shift+Tab back to the name's field.
        sc.tap(KEY_TAB);
        field.tell(ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL);
        sc.client->roundtrip();
        EXPECT_EQ(orca.presses(2), std::vector<std::uint32_t>{XKB_KEY_Tab});
    }
    EXPECT_EQ(sc.typed().size(), 10u * 9u) << "the window had every key";

    // Two Tabs in a row: the answer to the ping after the second says the client read both, and
    // the field it tells of then is where they left the keys.
    sc.send_tap(KEY_TAB);
    sc.send_tap(KEY_TAB);
    sc.client->roundtrip();
    field.tell(ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL);
    sc.client->roundtrip();
    sc.tap(KEY_Q);
    EXPECT_EQ(orca.presses(6), (std::vector<std::uint32_t>{XKB_KEY_Tab, XKB_KEY_Tab, XKB_KEY_q}));
    // Tab to something that is no field: the client draws its focus anew and tells nothing.
    sc.tap(KEY_TAB);
    sc.window->draw(400, 300);
    sc.client->roundtrip();
    sc.tap(KEY_W);
    EXPECT_EQ(orca.presses(4), (std::vector<std::uint32_t>{XKB_KEY_Tab, XKB_KEY_w}));

    // A program that answers but tells nothing and draws nothing after Tab: its keys stay bullets
    // until it draws.
    sc.tap(KEY_TAB);
    sc.tap(KEY_Z);
    EXPECT_EQ(orca.presses(4), (std::vector<std::uint32_t>{XKB_KEY_Tab, bullet_keysym}));
    sc.window->draw(400, 300);
    sc.client->roundtrip();
    sc.tap(KEY_Z);
    EXPECT_EQ(orca.presses(2), std::vector<std::uint32_t>{XKB_KEY_z});
}

// A program busy for 2 s after Tab (its client reads nothing): every key sent to it is told as a
// bullet until it has answered the ping sent after Tab and told its field, however long that
// takes; then a password field's keys are bullets, and a normal field's are heard.
TEST(KeyboardMonitor, KeysToAProgramThatAnswersLateStayBulletsUntilItAnswers) {
    Scene sc;
    ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
    Password_Field field;
    Reader orca;
    ASSERT_TRUE(sc.watch_with_field(orca, field));
    // The keys come from a client of their own, so the program's client reads nothing while it is busy.
    Typist typist;
    ASSERT_TRUE(typist.open(sc));
    const auto tap = [&](std::uint32_t code) { typist.tap(code); };
    tap(KEY_TAB);
    // Busy: a key now and then for 2 s.
    for (std::uint32_t code : {KEY_S, KEY_E, KEY_C, KEY_R}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        tap(code);
    }
    EXPECT_EQ(orca.presses(10),
              (std::vector<std::uint32_t>{XKB_KEY_Tab, bullet_keysym, bullet_keysym, bullet_keysym, bullet_keysym}));
    // It answers the ping, reads the keys and tells of the password field Tab took it to.
    sc.client->roundtrip();
    field.tell(ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PASSWORD);
    sc.client->roundtrip();
    tap(KEY_T);
    EXPECT_EQ(orca.presses(2), std::vector<std::uint32_t>{bullet_keysym});
    tap(KEY_TAB);
    sc.client->roundtrip();
    field.tell(ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL);
    sc.client->roundtrip();
    tap(KEY_N);
    EXPECT_EQ(orca.presses(4), (std::vector<std::uint32_t>{XKB_KEY_Tab, XKB_KEY_n}));
    EXPECT_EQ(sc.typed().size(), 8u) << "the program had every key";
}

namespace {

// A round trip that sends nothing queued while it reads: the answer to a ping read on the way
// goes at the client's next flush.
bool read_until_synced(Client& c) {
    bool done = false;
    static const wl_callback_listener synced = {[](void* data, wl_callback* cb, std::uint32_t) {
        *static_cast<bool*>(data) = true;
        wl_callback_destroy(cb);
    }};
    wl_callback_add_listener(wl_display_sync(c.display), &synced, &done);
    if (wl_display_flush(c.display) < 0) return false;
    while (!done) {
        while (wl_display_prepare_read(c.display) != 0)
            if (wl_display_dispatch_pending(c.display) < 0) return false;
        pollfd p{.fd = wl_display_get_fd(c.display), .events = POLLIN, .revents = 0};
        if (poll(&p, 1, 10000) != 1) {
            wl_display_cancel_read(c.display);
            return false;
        }
        if (wl_display_read_events(c.display) < 0 || wl_display_dispatch_pending(c.display) < 0) return false;
    }
    return true;
}

}  // namespace

// Down, Down, Escape, Escape on a menu button: the program, its field disabled while a button has
// the keys, answers and draws nothing, and the letters after are heard, not bullets, however
// long it draws nothing. Tab from that button to a password field with the program answering
// before it tells of the field: a key that comes between is a bullet, as are the field's.
TEST(KeyboardMonitor, KeysAfterAProgramWithNoFieldAnsweredAreHeardDrawnOrNot) {
    Scene sc;
    ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
    Password_Field field;
    Reader orca;
    ASSERT_TRUE(sc.watch_with_field(orca, field));
    // The focus goes to the menu button: the field is disabled.
    zwp_text_input_v3_disable(field.ti);
    zwp_text_input_v3_commit(field.ti);
    sc.client->roundtrip();
    orca.settle();
    orca.heard.clear();
    for (std::uint32_t code : {KEY_DOWN, KEY_DOWN, KEY_ESC, KEY_ESC}) sc.tap(code);
    EXPECT_EQ(orca.presses(8),
              (std::vector<std::uint32_t>{XKB_KEY_Down, XKB_KEY_Down, XKB_KEY_Escape, XKB_KEY_Escape}));
    for (int i = 0; i < 3; ++i) {
        sc.tap(KEY_H);
        sc.tap(KEY_I);
        EXPECT_EQ(orca.presses(4), (std::vector<std::uint32_t>{XKB_KEY_h, XKB_KEY_i})) << i;
    }

    // The keys come from a client of their own, so the program's client reads nothing unasked.
    Typist typist;
    ASSERT_TRUE(typist.open(sc));
    const auto tap = [&](std::uint32_t code) { typist.tap(code); };
    tap(KEY_TAB);
    // The program reads Tab and the ping after it, and its answer goes before it tells of the
    // field Tab took it to; the compositor has the answer when S comes.
    ASSERT_TRUE(read_until_synced(*sc.client));
    wl_display_flush(sc.client->display);
    ASSERT_TRUE(read_until_synced(*sc.client));
    tap(KEY_S);
    EXPECT_EQ(orca.presses(4), (std::vector<std::uint32_t>{XKB_KEY_Tab, bullet_keysym}));
    field.tell(ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PASSWORD);
    sc.client->roundtrip();
    tap(KEY_T);
    EXPECT_EQ(orca.presses(2), std::vector<std::uint32_t>{bullet_keysym});
    EXPECT_EQ(sc.typed().size(), 4u + 6u + 3u) << "the program had every key";
}

// A click into a password field and a letter at once, before the program read the click: the
// letter is a bullet, the click landing in the window that has the keys or moving the keys to it.
// Once the program answered and told of its field, a normal field's letters are heard again.
TEST(KeyboardMonitor, ALetterRightAfterAClickIsABulletUntilTheProgramTellsItsField) {
    Scene sc;
    ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
    Password_Field field;
    Reader orca;
    ASSERT_TRUE(sc.watch_with_field(orca, field));
    // Another program's window beside it, which has the keys in every other round.
    auto other = connect(*sc.comp);
    ASSERT_TRUE(other);
    auto elsewhere = open_window(*other, "elsewhere.app", 200, 200);
    elsewhere->draw(200, 200);
    ASSERT_TRUE(other->roundtrip());
    Conn ipc = dial(*sc.comp);
    const std::string id = window_id(ipc.fd, "monitor.app"), other_id = window_id(ipc.fd, "elsewhere.app");
    ASSERT_EQ(run(ipc.fd, "position " + id + " 100 100"), ok);
    ASSERT_EQ(run(ipc.fd, "position " + other_id + " 700 100"), ok);
    sc.client->roundtrip();
    auto kb = virtual_keyboard(*other);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const bool moves_focus = round % 2 == 1;
        ASSERT_EQ(run(ipc.fd, "focus " + id), ok);
        sc.client->roundtrip();
        field.tell(ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL);
        sc.window->draw(400, 300);
        sc.client->roundtrip();
        if (moves_focus) ASSERT_EQ(run(ipc.fd, "focus " + other_id), ok);
        other->roundtrip();
        orca.settle();
        orca.heard.clear();
        // The click, then the letter, with the program reading neither yet.
        ASSERT_EQ(run(ipc.fd, "seat click 200 200"), ok);
        kb->key(KEY_P, true);
        kb->key(KEY_P, false);
        EXPECT_EQ(orca.presses(2), std::vector<std::uint32_t>{bullet_keysym});
        // The program reads the click and tells of the password field it went to.
        sc.client->roundtrip();
        field.tell(ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PASSWORD);
        sc.client->roundtrip();
        kb->key(KEY_W, true);
        kb->key(KEY_W, false);
        EXPECT_EQ(orca.presses(2), std::vector<std::uint32_t>{bullet_keysym});
    }
    // Back in a normal field, told after the click: the letters are heard.
    ASSERT_EQ(run(ipc.fd, "seat click 200 200"), ok);
    sc.client->roundtrip();
    field.tell(ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL);
    sc.client->roundtrip();
    kb->key(KEY_N, true);
    kb->key(KEY_N, false);
    EXPECT_EQ(orca.presses(2), std::vector<std::uint32_t>{XKB_KEY_n});
}

// A program busy after Tab while a reader watches is not taken for one that stopped responding:
// the ping the reader's doubt sends runs no not-responding timer (the compositor's waits 10 s), so
// a close 11 s later asks it to close (it may ask to save its work) and does not kill it.
TEST(KeyboardMonitor, AProgramBusyAfterTabIsAskedToCloseAndNotKilled) {
    Scene sc;
    ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
    Reader orca;
    ASSERT_TRUE(sc.watch(orca));
    int ready[2], closed[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(closed), 0);
    const pid_t busy = fork();
    ASSERT_GE(busy, 0);
    if (busy == 0) {
        // The program: a window, drawn; then it reads its events until it is asked to close.
        auto c = connect(*sc.comp);
        auto w = c ? open_window(*c, "busy.app", 300, 200) : nullptr;
        if (!w) _exit(2);
        w->draw(300, 200);
        c->roundtrip();
        (void)!write(ready[1], "r", 1);
        while (!w->closed)
            if (!c->dispatch_once(100)) _exit(3);
        (void)!write(closed[1], "c", 1);
        _exit(0);
    }
    close(ready[1]);
    close(closed[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    Conn ipc = dial(*sc.comp);
    const std::string id = window_id(ipc.fd, "busy.app");
    ASSERT_EQ(run(ipc.fd, "focus " + id), ok);
    ASSERT_TRUE(sc.client->until([&] { return sc.client->kb_focus != sc.window->surface; }));
    // Busy from Tab on.
    ASSERT_EQ(kill(busy, SIGSTOP), 0);
    sc.tap(KEY_TAB);
    std::this_thread::sleep_for(std::chrono::milliseconds(11000));
    ASSERT_EQ(run(ipc.fd, "close " + id), ok);
    ASSERT_EQ(kill(busy, SIGCONT), 0);
    pollfd p{.fd = closed[0], .events = POLLIN, .revents = 0};
    EXPECT_EQ(poll(&p, 1, 20000), 1) << "it was not asked to close";
    int status = 0;
    ASSERT_EQ(waitpid(busy, &status, 0), busy);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "killed: " << status;
    EXPECT_FALSE(sc.comp->log_has("killing the unresponsive client")) << sc.comp->log();
    close(ready[0]);
    close(closed[0]);
}

// A reader that stops (SIGSTOP) takes the keys it grabbed for a few seconds at most, whether it
// grabs the whole keyboard or names letters its modifiers: its grabs are let go and the keys reach
// the window, until it answers again; one that answers keeps them.
TEST(KeyboardMonitor, AStoppedReadersGrabsAreLetGo) {
    for (const char* how : {"--grab", "--letters"}) {
        SCOPED_TRACE(how);
        Scene sc;
        ASSERT_TRUE(sc.open()) << (sc.comp ? sc.comp->log() : "");
        testkit::Temp_Dir dir{"grabbing-reader"};
        auto reader = start_monitor_peer(sc.bus.address, {how}, dir.path / "reader.log");
        ASSERT_TRUE(reader) << reader.error();
        // Answering, it keeps the keys past the bound.
        sc.tap(KEY_A);
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        sc.tap(KEY_B);
        EXPECT_EQ(sc.typed(), std::vector<std::uint32_t>{}) << sc.comp->log();

        ASSERT_EQ(kill(reader->pid, SIGSTOP), 0);
        const auto stopped = std::chrono::steady_clock::now();
        std::vector<std::uint32_t> typed;
        EXPECT_TRUE(testkit::wait_for(
            [&] {
                sc.tap(KEY_C);
                typed = sc.typed();
                return !typed.empty();
            },
            std::chrono::seconds(20)));
        const auto took = std::chrono::steady_clock::now() - stopped;
        EXPECT_LT(took, std::chrono::seconds(10));
        std::printf("the stopped reader's grabs (%s) were let go after %lld ms\n", how,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        EXPECT_NE(sc.comp->log().find("has not answered"), std::string::npos);
        sc.tap(KEY_D);
        EXPECT_EQ(sc.typed(), std::vector<std::uint32_t>{XKB_KEY_d});
        // Going on, it answers the ping, and its grabs are its again.
        kill(reader->pid, SIGCONT);
        EXPECT_TRUE(testkit::wait_for(
            [&] {
                sc.tap(KEY_E);
                return sc.typed().empty();
            },
            std::chrono::seconds(20)))
            << "its grabs were not its again";
        reader->stop();
    }
}

}  // namespace kbd_monitor_test
