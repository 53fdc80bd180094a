// The input-method relay and dictation on the headless compositor: text fields of test
// applications (text-input v3) and a test input method (input-method v2), each on its
// own connection as real programs are.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include "input-method-unstable-v2-client-protocol.h"
#include "text-input-unstable-v3-client-protocol.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <cstring>
#include <utility>

using namespace comptest;
using namespace comp;

namespace {

// The globals the harness's client does not bind.
struct Extra {
    zwp_text_input_manager_v3* ti_mgr = nullptr;
    zwp_input_method_manager_v2* im_mgr = nullptr;
};
void extra_global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    auto* e = static_cast<Extra*>(data);
    if (!std::strcmp(iface, zwp_text_input_manager_v3_interface.name))
        e->ti_mgr = static_cast<zwp_text_input_manager_v3*>(
            wl_registry_bind(reg, name, &zwp_text_input_manager_v3_interface, 1));
    else if (!std::strcmp(iface, zwp_input_method_manager_v2_interface.name))
        e->im_mgr = static_cast<zwp_input_method_manager_v2*>(
            wl_registry_bind(reg, name, &zwp_input_method_manager_v2_interface, 1));
}
void extra_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener extra_listener = {extra_global, extra_remove};

// The compositor announces its globals before it answers the roundtrip's sync, so both pointers
// are settled on return. One that is not advertised stays null, which callers check where they
// depend on it.
Extra bind_extra(Client& c) {
    Extra e;
    wl_registry* reg = wl_display_get_registry(c.display);
    wl_registry_add_listener(reg, &extra_listener, &e);
    c.roundtrip();
    return e;
}

// A text field of an application: it enables itself whenever it is entered, as toolkits do.
struct Field {
    zwp_text_input_v3* ti = nullptr;
    wl_surface* entered = nullptr;
    // Counters tell a field that was never entered from one that was entered and left again; the
    // entered pointer is null in both cases.
    int enters = 0, leaves = 0;
    std::uint32_t purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL;
    // Position of the text cursor within the surface. Tests change it and call send_state again to
    // move the candidate popup.
    int cursor_x = 30, cursor_y = 40;
    // What the compositor delivered, applied on done.
    std::string pending_commit, pending_preedit;
    // The committed text grows over all done events, while preedit holds only what the latest one
    // brought.
    std::string committed, preedit;
    // Comparing this count before and after a command shows whether anything at all was delivered,
    // even an empty update.
    int dones = 0;
    // The text input must go while its connection is still open, so a Field is declared after the
    // client or scene it belongs to.
    ~Field() {
        if (ti) zwp_text_input_v3_destroy(ti);
    }
    // Text-input state is double-buffered: nothing counts until the commit. Enable also resets
    // what was set earlier, so the whole state is sent each time. Cursor and anchor are both at
    // byte 5, behind the last letter of "hello", which means no selection.
    void send_state() {
        zwp_text_input_v3_enable(ti);
        zwp_text_input_v3_set_surrounding_text(ti, "hello", 5, 5);
        zwp_text_input_v3_set_content_type(ti, ZWP_TEXT_INPUT_V3_CONTENT_HINT_NONE, purpose);
        zwp_text_input_v3_set_cursor_rectangle(ti, cursor_x, cursor_y, 2, 16);
        zwp_text_input_v3_commit(ti);
    }
};
// The reply is sent from inside the callback, so the compositor learns that the field is enabled
// only after this client has dispatched the enter.
void f_enter(void* data, zwp_text_input_v3*, wl_surface* s) {
    auto* f = static_cast<Field*>(data);
    f->entered = s;
    ++f->enters;
    f->send_state();
}
void f_leave(void* data, zwp_text_input_v3* ti, wl_surface*) {
    auto* f = static_cast<Field*>(data);
    f->entered = nullptr;
    ++f->leaves;
    // Disable is pending state as well and needs its own commit.
    zwp_text_input_v3_disable(ti);
    zwp_text_input_v3_commit(ti);
}
// The protocol sends null for no text, and a std::string must not be assigned a null pointer.
void f_preedit(void* data, zwp_text_input_v3*, const char* text, int32_t, int32_t) {
    static_cast<Field*>(data)->pending_preedit = text ? text : "";
}
void f_commit(void* data, zwp_text_input_v3*, const char* text) {
    static_cast<Field*>(data)->pending_commit = text ? text : "";
}
void f_delete(void*, zwp_text_input_v3*, std::uint32_t, std::uint32_t) {}
// Taking the pending values empties them. A done without a commit string then adds nothing, and
// one without a preedit clears the old preedit, as the protocol asks.
void f_done(void* data, zwp_text_input_v3*, std::uint32_t) {
    auto* f = static_cast<Field*>(data);
    f->committed += std::exchange(f->pending_commit, {});
    f->preedit = std::exchange(f->pending_preedit, {});
    ++f->dones;
}
const zwp_text_input_v3_listener field_listener = {f_enter, f_leave, f_preedit, f_commit, f_delete, f_done};

// The listener keeps the raw pointer, which stays valid when the unique_ptr is returned because
// the Field lives on the heap. It is attached before the roundtrip so that an enter sent at once
// is not missed.
std::unique_ptr<Field> text_field(Client& c, const Extra& e) {
    auto f = std::make_unique<Field>();
    f->ti = zwp_text_input_manager_v3_get_text_input(e.ti_mgr, c.seat);
    zwp_text_input_v3_add_listener(f->ti, &field_listener, f.get());
    c.roundtrip();
    return f;
}

// The input method program.
struct Method {
    // Not owned. The connection has to outlive the method, whose destructor still sends requests
    // on it.
    Client* client = nullptr;
    zwp_input_method_v2* im = nullptr;
    // Active changes as soon as the event arrives, not at done. Surrounding keeps its old text
    // after a deactivation, so tests look at it together with active.
    bool active = false, unavailable = false;
    int activations = 0, deactivations = 0;
    std::string surrounding;
    std::uint32_t purpose = 0;
    // Counted, not just flagged: the protocol wants a commit to carry the number of done events
    // received so far.
    std::uint32_t dones = 0;
    zwp_input_method_keyboard_grab_v2* grab = nullptr;
    std::vector<std::uint32_t> grabbed_keys;  // evdev codes of presses
    ~Method() {
        if (grab) zwp_input_method_keyboard_grab_v2_release(grab);
        if (im) zwp_input_method_v2_destroy(im);
    }
    // The string stays pending until the commit. The roundtrip ensures the compositor has handled
    // both on return, but the field sees the text only once its own client is dispatched.
    void commit_text(const char* text) {
        zwp_input_method_v2_commit_string(im, text);
        zwp_input_method_v2_commit(im, dones);
        client->roundtrip();
    }
};
void m_activate(void* data, zwp_input_method_v2*) {
    auto* m = static_cast<Method*>(data);
    m->active = true;
    ++m->activations;
}
void m_deactivate(void* data, zwp_input_method_v2*) {
    auto* m = static_cast<Method*>(data);
    m->active = false;
    ++m->deactivations;
}
void m_surrounding(void* data, zwp_input_method_v2*, const char* text, std::uint32_t, std::uint32_t) {
    static_cast<Method*>(data)->surrounding = text;
}
void m_cause(void*, zwp_input_method_v2*, std::uint32_t) {}
void m_content(void* data, zwp_input_method_v2*, std::uint32_t, std::uint32_t purpose) {
    static_cast<Method*>(data)->purpose = purpose;
}
void m_done(void* data, zwp_input_method_v2*) {
    ++static_cast<Method*>(data)->dones;
}
void m_unavailable(void* data, zwp_input_method_v2*) {
    static_cast<Method*>(data)->unavailable = true;
}
const zwp_input_method_v2_listener method_listener = {m_activate, m_deactivate, m_surrounding, m_cause,
                                                      m_content,  m_done,       m_unavailable};

// The descriptor belongs to the receiver. The keymap is not needed, since tests compare raw key
// codes.
void g_keymap(void*, zwp_input_method_keyboard_grab_v2*, std::uint32_t, int fd, std::uint32_t) {
    close(fd);
}
void g_key(void* data, zwp_input_method_keyboard_grab_v2*, std::uint32_t, std::uint32_t, std::uint32_t key,
           std::uint32_t state) {
    // Releases are left out, so one tap adds one entry.
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) static_cast<Method*>(data)->grabbed_keys.push_back(key);
}
void g_mods(void*, zwp_input_method_keyboard_grab_v2*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
            std::uint32_t) {}
void g_repeat(void*, zwp_input_method_keyboard_grab_v2*, int32_t, int32_t) {}
const zwp_input_method_keyboard_grab_v2_listener grab_listener = {g_keymap, g_key, g_mods, g_repeat};

std::unique_ptr<Method> input_method(Client& c, const Extra& e) {
    auto m = std::make_unique<Method>();
    m->client = &c;
    m->im = zwp_input_method_manager_v2_get_input_method(e.im_mgr, c.seat);
    zwp_input_method_v2_add_listener(m->im, &method_listener, m.get());
    c.roundtrip();
    return m;
}

// A candidate popup of the input method: a 60 × 20 surface.
struct Candidates {
    wl_surface* surface = nullptr;
    zwp_input_popup_surface_v2* popup = nullptr;
    // The start value -1 tells "nothing reported yet" from a reported zero.
    int rect[4] = {-1, -1, -1, -1};
};
void p_rect(void* data, zwp_input_popup_surface_v2*, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto* p = static_cast<Candidates*>(data);
    p->rect[0] = x, p->rect[1] = y, p->rect[2] = w, p->rect[3] = h;
}
const zwp_input_popup_surface_v2_listener candidates_listener = {p_rect};

// Two applications and the IPC socket; the first window floats at 100,100.
struct Scene {
    // Members are destroyed in reverse order: the window goes before its client, and the client
    // before the compositor it is connected to.
    std::unique_ptr<Comp> comp;
    Conn conn;
    std::unique_ptr<Client> app;
    Extra app_extra;
    std::unique_ptr<Window> window;
    std::string id;

    // Stops at the first step that fails, so a test needs a single assertion. On success the
    // window already has the keyboard focus, which decides the field that is entered.
    bool open() {
        comp = start_comp({.stand_in_locker = true});
        if (!comp) return false;
        Conn dialed = dial(*comp);
        // The descriptor moves into the scene; -1 stays behind so that the temporary no longer
        // refers to it.
        conn.fd = std::exchange(dialed.fd, -1);
        app = connect(*comp);
        if (!app || run(conn.fd, "ws-layout 1 floating") != ok) return false;
        app_extra = bind_extra(*app);
        if (!app_extra.ti_mgr) return false;
        window = open_window(*app, "ime.app", 400, 300);
        if (!window) return false;
        window->draw(400, 300);
        id = window_id("ime.app");
        if (id.empty() || run(conn.fd, "position " + id + " 100 100") != ok) return false;
        return app->until([&] { return app->kb_focus == window->surface; });
    }
    // Polls because a new window shows up in the list some time after it was drawn. Window 7 gives
    // "id:7", the form the commands take. The result is empty if the window does not appear in
    // time, and the last match wins if several share the app id.
    std::string window_id(const char* app_id) {
        std::string found;
        testkit::wait_for([&] {
            Json j(query(conn.fd, ZVO_MSG_GET_WINDOWS));
            std::size_t i, n;
            yyjson_val* w;
            yyjson_arr_foreach(j.root(), i, n, w) if (str(w, "app_id") == app_id) found =
                "id:" + std::to_string(num(w, "id"));
            return !found.empty();
        });
        return found;
    }
    // Dispatches every given client until pred() holds.
    template <class Pred>
    bool until(std::initializer_list<Client*> clients, Pred pred) {
        return testkit::wait_for([&] {
            for (Client* c : clients) c->dispatch_once(10);
            return pred();
        });
    }
};

}  // namespace

TEST(InputMethod, LateMethodComposesIntoTheFocusedFieldAndPlacesItsPopup) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    auto field = text_field(*sc.app, sc.app_extra);
    // The roundtrip reads whatever the compositor has sent, so a count of zero means that no enter
    // was sent, not that one is still unread.
    sc.app->roundtrip();
    EXPECT_EQ(field->enters, 0) << "no input method: the field waits";

    auto imc = connect(*sc.comp);
    Extra ime = bind_extra(*imc);
    ASSERT_TRUE(ime.im_mgr);
    auto m = input_method(*imc, ime);
    Client* both[] = {sc.app.get(), imc.get()};
    auto until = [&](auto pred) { return sc.until({both[0], both[1]}, pred); };
    // This holds only after a full circle: the compositor enters the field, f_enter sends its
    // state, and the method receives the activation with the text.
    ASSERT_TRUE(until([&] { return m->active && m->surrounding == "hello"; }))
        << "the method started late finds the field without a focus change";
    EXPECT_EQ(field->entered, sc.window->surface);

    // A two-byte letter in the middle shows that UTF-8 passes through unchanged.
    m->commit_text("w\xc3\xb6rld");
    ASSERT_TRUE(until([&] { return field->committed == "w\xc3\xb6rld"; }));

    // A second input method is turned away.
    auto other = input_method(*imc, ime);
    ASSERT_TRUE(until([&] { return other->unavailable; }));
    EXPECT_FALSE(m->unavailable);

    // The candidate popup sits just below the text cursor, and follows it.
    Candidates cand;
    cand.surface = wl_compositor_create_surface(imc->compositor);
    cand.popup = zwp_input_method_v2_get_input_popup_surface(m->im, cand.surface);
    zwp_input_popup_surface_v2_add_listener(cand.popup, &candidates_listener, &cand);
    wl_surface_attach(cand.surface, imc->buffer(60, 20, 0xff20a040), 0, 0);
    wl_surface_commit(cand.surface);
    // The rectangle reported to the popup repeats what send_state set: x 30, y 40, height 16.
    ASSERT_TRUE(until([&] { return cand.rect[0] == 30; }));
    EXPECT_EQ(cand.rect[1], 40);
    EXPECT_EQ(cand.rect[3], 16);
    // 100 + 30 across, 100 + 40 + 16 down, at the popup's top-left corner.
    EXPECT_EQ(run(sc.conn.fd, "seat move 135 160"), ok);
    ASSERT_TRUE(until([&] { return imc->ptr_focus == cand.surface; })) << "the popup is over the window";
    // The popup's corner is at 130,156, so the pointer at 135,160 is 5 across and 4 down inside
    // it.
    EXPECT_NEAR(imc->ptr_x, 5, 1);
    EXPECT_NEAR(imc->ptr_y, 4, 1);
    // With the text cursor at 200 the popup's left edge moves to 100 + 200 = 300, and a pointer at
    // 305 is again 5 inside. The old place ended at 130 + 60 = 190, so the popup can be under the
    // pointer only if it moved.
    field->cursor_x = 200;
    field->send_state();
    ASSERT_TRUE(until([&] { return cand.rect[0] == 200; }));
    EXPECT_EQ(run(sc.conn.fd, "seat move 305 160"), ok);
    ASSERT_TRUE(until([&] { return imc->ptr_focus == cand.surface && std::abs(imc->ptr_x - 5) < 1; }));
    zwp_input_popup_surface_v2_destroy(cand.popup);
    wl_surface_destroy(cand.surface);

    // The method grabs the keyboard: keys go to it, not to the application.
    m->grab = zwp_input_method_v2_grab_keyboard(m->im);
    zwp_input_method_keyboard_grab_v2_add_listener(m->grab, &grab_listener, m.get());
    // The keys below are sent on the application's connection, which has no order relative to this
    // one. The roundtrip puts the grab in force before they arrive.
    imc->roundtrip();
    auto kb = virtual_keyboard(*sc.app);
    // Cleared so that the key counts below start from here.
    sc.app->keys.clear();
    kb->key(KEY_A, true);
    kb->key(KEY_A, false);
    ASSERT_TRUE(until([&] { return m->grabbed_keys.size() == 1; }));
    EXPECT_EQ(m->grabbed_keys[0], static_cast<std::uint32_t>(KEY_A));
    EXPECT_TRUE(sc.app->keys.empty());
    // Setting the member to null keeps the destructor from releasing the grab a second time. The
    // roundtrip again settles the order before the next key.
    zwp_input_method_keyboard_grab_v2_release(std::exchange(m->grab, nullptr));
    imc->roundtrip();
    kb->key(KEY_B, true);
    kb->key(KEY_B, false);
    // Two entries are the press and release of B; the A typed during the grab must not turn up
    // late.
    ASSERT_TRUE(until([&] { return sc.app->keys.size() == 2; })) << "released: keys reach the application again";

    // The method exits: the field is left; a new one finds it through the keyboard focus.
    const int leaves = field->leaves;
    // The refused method goes first and the working one after it. Together they should cost the
    // field a single leave.
    other.reset();
    m.reset();
    imc->roundtrip();
    ASSERT_TRUE(until([&] { return field->leaves == leaves + 1; }));
    auto again = input_method(*imc, ime);
    // The leave had reset entered to null, so finding the window there again proves a new enter
    // without any change of focus.
    ASSERT_TRUE(until([&] { return again->active && field->entered == sc.window->surface; }));
}

TEST(InputMethod, FocusMovingToAnotherApplicationDeactivatesTheOldFieldFirst) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    auto field = text_field(*sc.app, sc.app_extra);
    auto imc = connect(*sc.comp);
    Extra ime = bind_extra(*imc);
    auto m = input_method(*imc, ime);
    auto app2 = connect(*sc.comp);
    Extra e2 = bind_extra(*app2);
    auto field2 = text_field(*app2, e2);
    // The order of the list matters little; what counts is that the old application, the method
    // and the new application all keep answering.
    auto until = [&](auto pred) { return sc.until({sc.app.get(), imc.get(), app2.get()}, pred); };
    ASSERT_TRUE(until([&] { return m->active; }));
    // The method is already active by now, so the relay has done its work and still left this
    // field alone.
    EXPECT_EQ(field2->enters, 0) << "the other application has no focus";

    auto w2 = open_window(*app2, "ime.other", 300, 200);
    w2->draw(300, 200);
    const std::string id2 = sc.window_id("ime.other");
    const int deactivations = m->deactivations;
    // -1 stands for "not entered yet", as 0 is a possible count.
    int deactivated_at_enter = -1;
    ASSERT_EQ(run(sc.conn.fd, "focus " + id2), ok);
    ASSERT_TRUE(until([&] {
        // Runs after each round but records only the first time the enter is seen, so a
        // deactivation that comes later cannot satisfy the check below.
        if (field2->enters && deactivated_at_enter < 0) deactivated_at_enter = m->deactivations;
        return field2->entered == w2->surface && m->active;
    }));
    EXPECT_EQ(field->entered, nullptr);
    EXPECT_GT(m->deactivations, deactivations);
    EXPECT_GT(deactivated_at_enter, deactivations) << "the old field was deactivated before the new one entered";
}

// A password's field is never the input method's: it is not activated for one, is deactivated
// when a field becomes one, and what it commits then reaches no field.
TEST(InputMethod, PasswordFieldsAreNotTheMethods) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    auto imc = connect(*sc.comp);
    Extra ime = bind_extra(*imc);
    auto m = input_method(*imc, ime);
    auto until = [&](auto pred) { return sc.until({sc.app.get(), imc.get()}, pred); };
    // Built by hand instead of with text_field, which makes a roundtrip itself: the field could
    // then be entered and answer with the normal purpose before the test had set another.
    auto field = std::make_unique<Field>();
    field->purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PASSWORD;
    field->ti = zwp_text_input_manager_v3_get_text_input(sc.app_extra.ti_mgr, sc.app->seat);
    zwp_text_input_v3_add_listener(field->ti, &field_listener, field.get());
    ASSERT_TRUE(until([&] { return field->entered == sc.window->surface; }));
    // An activation that must not come cannot be waited for. The application's roundtrip gets the
    // field's state handled, and the method's roundtrip after it would bring in any activation
    // that caused.
    imc->roundtrip();
    sc.app->roundtrip();
    imc->roundtrip();
    EXPECT_EQ(m->activations, 0) << "activated for a password";

    field->purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL;
    // The same field with a normal purpose is accepted, so the zero above was due to the purpose
    // and not to a broken relay.
    field->send_state();
    ASSERT_TRUE(until([&] { return m->active && m->surrounding == "hello"; }));
    // A PIN has a purpose value of its own and must be treated like a password.
    field->purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PIN;
    field->send_state();
    ASSERT_TRUE(until([&] { return !m->active; })) << "still active once the field became a PIN's";
    // Sent although the method is inactive. The application's roundtrip below would then deliver
    // the text if the compositor had passed it on.
    m->commit_text("x");
    imc->roundtrip();
    sc.app->roundtrip();
    EXPECT_EQ(field->committed, "");
}

TEST(Dictation, FieldsEnteredForDictationTakeTheTextUnlessTheyArePasswords) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    // Events get a connection of their own, so they do not mix with the command replies on the
    // scene's connection.
    Conn sub = dial(*sc.comp);
    ASSERT_EQ(query(sub.fd, ZVO_MSG_SUBSCRIBE), ok);
    // With no frame to read it returns an empty one, so the comparison of types fails instead of
    // an empty optional being dereferenced.
    auto next_event = [&] {
        auto f = read_frame(sub.fd);
        return f ? *f : Frame{};
    };
    // No input method runs in this test, so any enter of this field comes from dictation.
    auto field = text_field(*sc.app, sc.app_extra);
    auto until = [&](auto pred) { return sc.app->until(pred); };

    EXPECT_EQ(run(sc.conn.fd, "dictate-state listening"), ok);
    EXPECT_EQ(next_event().type, ipc_event_bit | 18);
    ASSERT_TRUE(until([&] { return field->entered == sc.window->surface; })) << "entered for dictation";
    // Gets the state that f_enter sent to the compositor before the IPC commands below, which
    // travel on another socket.
    sc.app->roundtrip();
    EXPECT_EQ(run(sc.conn.fd, "dictate-state writing"), ok);
    EXPECT_EQ(next_event().type, ipc_event_bit | 19);
    // Control bytes become spaces; the text goes to the field as one commit.
    EXPECT_EQ(run(sc.conn.fd, "dictate-type " + hex_of("Hi\n\x7f"
                                                       "caf\xc3\xa9")),
              ok);
    ASSERT_TRUE(until([&] { return !field->committed.empty(); }));
    // The newline and the byte 7f each become one space, hence two in a row, while the bytes c3 a9
    // of the accented letter stay. The sent literal is split after 7f because the letters c, a and
    // f would otherwise be read as more hex digits.
    EXPECT_EQ(field->committed, "Hi  caf\xc3\xa9");
    EXPECT_TRUE(sc.app->keys.empty()) << "no keys were typed";

    field->purpose = ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PASSWORD;
    field->send_state();
    sc.app->roundtrip();
    const int dones = field->dones;
    // 41 is valid hex for the letter A, so only the field's purpose can be the reason for the
    // refusal.
    EXPECT_EQ(run(sc.conn.fd, "dictate-type 41"), failed("that's a password field"));
    sc.app->roundtrip();
    EXPECT_EQ(field->dones, dones);
    EXPECT_TRUE(sc.app->keys.empty());

    EXPECT_EQ(run(sc.conn.fd, "dictate-level 300"), ok);
    Frame level = next_event();
    EXPECT_EQ(level.type, ipc_event_bit | 22);
    // The payload is one byte holding the low eight bits: 300 - 256 = 44. A large level wraps and
    // is not capped at 255.
    EXPECT_EQ(level.payload, std::string(1, static_cast<char>(300 & 255)));

    // Without an argument the command ends dictation.
    EXPECT_EQ(run(sc.conn.fd, "dictate-state"), ok);
    EXPECT_EQ(next_event().type, ipc_event_bit | 20);
    ASSERT_TRUE(until([&] { return field->entered == nullptr; })) << "dictation over: the field is left";

    // With no field entered the text is typed as keys into what has the keyboard.
    EXPECT_EQ(run(sc.conn.fd, "dictate-type " + hex_of("ok")), ok);
    // Two letters make four entries, a press and a release each, so the presses are at index 0 and
    // 2.
    ASSERT_TRUE(until([&] { return sc.app->keys.size() >= 4; }));
    EXPECT_EQ(sc.app->keys[0].keysym, static_cast<std::uint32_t>(XKB_KEY_o));
    EXPECT_EQ(sc.app->keys[2].keysym, static_cast<std::uint32_t>(XKB_KEY_k));

    // In order: no text, an odd number of digits, 1602 digits or 801 bytes, one above the limit,
    // letters outside hex, a lone e2 that opens a three-byte UTF-8 sequence without its rest, and
    // a level that is no number.
    struct Case {
        std::string command, reply;
    } cases[] = {
        {"dictate-type", failed("dictate-type needs its text (hex, at most 800 bytes)")},
        {"dictate-type abc", failed("dictate-type needs its text (hex, at most 800 bytes)")},
        {"dictate-type " + std::string(1602, 'a'), failed("dictate-type needs its text (hex, at most 800 bytes)")},
        {"dictate-type zz", failed("dictate-type's text isn't hex")},
        {"dictate-type e2", failed("dictate-type's text isn't UTF-8")},
        {"dictate-level loud", failed("dictate-level needs a number")},
    };
    for (const auto& k : cases) EXPECT_EQ(run(sc.conn.fd, k.command), k.reply) << k.command.substr(0, 40);

    auto locker = lock_and_take_locker(*sc.comp);
    ASSERT_TRUE(locker && locker->lock_mgr) << sc.comp->log();
    auto lock = lock_session(*locker);
    lock->cover_outputs();
    // The refusal is tested only after the compositor has confirmed the lock.
    ASSERT_TRUE(locker->until([&] { return lock->locked; }));
    // Drops the keys typed for "ok" above, so that an empty list afterwards means nothing was
    // typed under the lock.
    sc.app->keys.clear();
    EXPECT_EQ(run(sc.conn.fd, "dictate-type 41"), failed("the screen is locked"));
    sc.app->roundtrip();
    EXPECT_TRUE(sc.app->keys.empty());
}

TEST(Dictation, EscapeWhileListeningCancels) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    Conn sub = dial(*sc.comp);
    ASSERT_EQ(query(sub.fd, ZVO_MSG_SUBSCRIBE), ok);
    EXPECT_EQ(run(sc.conn.fd, "dictate-state listening"), ok);
    // Takes the event of the state change off the socket, so that the next frame read is the one
    // Escape causes.
    EXPECT_EQ(read_frame(sub.fd)->type, ipc_event_bit | 18);
    auto kb = virtual_keyboard(*sc.app);
    sc.app->keys.clear();
    kb->key(KEY_ESC, true);
    kb->key(KEY_ESC, false);
    auto f = read_frame(sub.fd);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, ipc_event_bit | 21);
    sc.app->roundtrip();
    // Only a press counts as a failure; the release of Escape may still reach the application.
    for (auto& k : sc.app->keys) EXPECT_FALSE(k.pressed && k.keysym == XKB_KEY_Escape) << "the press is consumed";
}

// The dictation keys: a hold key's press and the release of that same key, one hold at a
// time; each toggle press.
TEST(Dictation, HoldAndToggleKeys) {
    Comp_Options o;
    o.env = {"TANVO_DICTATE=fake-dictate"};
    // The program only sleeps, so it stays alive through the test and the events read below come
    // from the keys.
    o.programs["fake-dictate"] = "exec sleep 600";
    o.config_files["compositor.conf"] = "dictation = true\n";
    o.config_files["keybinds.conf"] = "F9 = dictate-hold\nF8 = dictate-hold\nF10 = dictate-toggle\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    Conn sub = dial(*c);
    ASSERT_EQ(query(sub.fd, comp::ZVO_MSG_SUBSCRIBE), "{\"success\":true}");
    auto cl = connect(*c);
    auto kb = virtual_keyboard(*cl);
    // Strips the event bit to leave the bare number. -1 stands for no frame and matches none of
    // the expected values.
    auto next = [&] {
        auto f = read_frame(sub.fd);
        return f ? int(f->type & ~compipc::event_bit) : -1;
    };
    kb->key(KEY_F9, true);
    EXPECT_EQ(next(), 15);
    kb->key(KEY_F8, true);   // a second hold key while the first is down: nothing
    kb->key(KEY_F8, false);  // nor its release
    kb->key(KEY_F10, true);
    // Frames arrive in order, so if F8 had caused an event it would be read here in place of 17.
    // This shows its absence without waiting for a timeout.
    EXPECT_EQ(next(), 17) << "nothing came between the hold and the toggle";
    kb->key(KEY_F10, false);
    kb->key(KEY_F9, false);
    // The hold survived both the other hold key and the toggle: only the release of F9, which
    // began it, ends it. The release of F10 sent nothing, or it would have been read first.
    EXPECT_EQ(next(), 16);
    kb->key(KEY_F8, true);
    EXPECT_EQ(next(), 15) << "with the first released, the other hold key starts anew";
    kb->key(KEY_F8, false);
    EXPECT_EQ(next(), 16);
}
