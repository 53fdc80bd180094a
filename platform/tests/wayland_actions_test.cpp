// Window actions, activation and inhibitors against the scripted server.
#include <xkbcommon/xkbcommon-keysyms.h>

#include <poll.h>

#include "idle-inhibit-unstable-v1-server-protocol.h"
#include "keyboard-shortcuts-inhibit-unstable-v1-server-protocol.h"
#include "platform/tests/wl_fixture.hpp"
#include "sys/xdg/tests/fake_chooser.hpp"
#include "testkit/testkit.hpp"
#include "xdg-foreign-unstable-v2-server-protocol.h"

namespace {

using namespace wltest;
using testkit::Wl_Server_State;

// Checks the requests the client backend sends for window moves and menus, activation tokens,
// inhibitors, exported window handles and file dialogs. Tests start with open, which connects and
// creates one 300 by 200 window as id. They then act on the backend, let settle carry the traffic
// across and read the recorded requests inside server.run. Answers from the server or the portal
// come back as events in log, which pump_until waits for. A test that compares a serial calls
// press first and keeps its result.
struct Actions : Client {
    Surface id{};
    // Activation and layer shell version 4 are set over whatever the caller passes, so a test's
    // options need only name the extra globals. The log is cleared after settle, so events from
    // opening the window don't count towards a test's own waits.
    void open(testkit::Wl_Server_Options o = {}) {
        o.activation = true;
        o.layer_shell_version = 4;
        connect(o);
        id = window({}, 300, 200);
        settle();
        log.clear();
    }
    // A button press gives the seat an input serial.
    std::uint32_t press() {
        std::uint32_t serial = 0;
        // The button's serial is drawn before the enter's, so the button, though sent last, has
        // the earlier number. The button's is the one returned; a backend that quoted the enter's
        // would fail the comparisons.
        server.run([&](auto& s) {
            serial = s.next_serial();
            wl_pointer_send_enter(s.pointers[0], s.next_serial(), s.window()->surface, 0, 0);
            wl_pointer_send_button(s.pointers[0], serial, 1, 272, 1);
        });
        // The client has taken in the serial only once the button event is in the log. Without
        // this wait the next action could go out before there is a serial to quote.
        EXPECT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Pointer_Button>() > 0; }));
        return serial;
    }
    std::vector<std::string> toplevel_log() {
        settle();
        std::vector<std::string> out;
        server.run([&](auto& s) { out = s.log_of(s.window()->toplevel); });
        return out;
    }
    std::vector<std::pair<std::string, std::string>> activations() {
        settle();
        std::vector<std::pair<std::string, std::string>> out;
        server.run([&](auto& s) {
            for (auto& [token, surface] : s.activations) out.emplace_back(token, s.name_of(surface));
        });
        return out;
    }
    // The one token asked for: with the input's serial, on the window.
    void token_asked_with(const std::string& serial) {
        server.run([&](auto& s) {
            auto& req = s.object("xdg_activation_token_v1")->requests;
            ASSERT_EQ(req.size(), 4u);
            EXPECT_TRUE(req[0].starts_with("set_serial " + serial + " wl_seat#"));
            EXPECT_EQ(req[1], "set_surface " + s.name_of(s.window()->surface));
            EXPECT_EQ(req[2], "commit");
            EXPECT_EQ(req[3], "destroy");
        });
    }
    std::string window_name() {
        std::string out;
        server.run([&](auto& s) { out = s.name_of(s.window()->surface); });
        return out;
    }
};
using WaylandActions = Actions;

TEST_F(WaylandActions, ChromeActionsQuoteTheLastInputSerial) {
    open();
    std::string serial = std::to_string(press());
    struct Case {
        Window_Act act;
        Window_Edges edges;
        Vec2 pos;
        std::string sent;  // after the seat
    };
    // The number after the serial is the xdg_toplevel edge value: top 1, bottom 2, left 4, right
    // 8. Bottom and right give 2 + 8 = 10, top and left 1 + 4 = 5. Opposite edges together, as in
    // 1 + 2 = 3 or 4 + 8 + 1 = 13, are no value of the protocol, so 0 is sent. The menu position
    // loses its fraction: 12.9 and 30.2 become 12 and 30.
    Case cases[] = {
        {Window_Act::Resize, {Window_Edge::Bottom, Window_Edge::Right}, {}, "resize " + serial + " 10"},
        {Window_Act::Resize, {Window_Edge::Top, Window_Edge::Bottom}, {}, "resize " + serial + " 0"},
        {Window_Act::Resize, {Window_Edge::Top, Window_Edge::Left}, {}, "resize " + serial + " 5"},
        {Window_Act::Resize, {Window_Edge::Left, Window_Edge::Right, Window_Edge::Top}, {}, "resize " + serial + " 0"},
        {Window_Act::Menu, {}, {12.9f, 30.2f}, "show_window_menu " + serial + " 12 30"},
        {Window_Act::Move, {}, {}, "move " + serial},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(b->surface_act(*b, id, c.act, c.edges, c.pos));
        auto sent = toplevel_log().back();
        // Cuts out the second word, the seat, whose object number the test doesn't know. "resize
        // wl_seat#3 7 10" keeps "resize" up to the first space and " 7 10" from the second, giving
        // "resize 7 10".
        EXPECT_EQ(sent.substr(0, sent.find(' ')) + sent.substr(sent.find(' ', sent.find(' ') + 1)), c.sent);
    }
    for (auto act : {Window_Act::Maximize, Window_Act::Unmaximize, Window_Act::Minimize})
        EXPECT_TRUE(b->surface_act(*b, id, act, {}, {}));
    settle();
    server.run([](auto& s) {
        auto& r = s.window()->requests;
        EXPECT_EQ(std::vector<std::string>(r.end() - 3, r.end()),
                  (std::vector<std::string>{"set_maximized", "unset_maximized", "set_minimized"}));
    });
    Surface bar = b->surface_create(*b, {.kind = Surface_Kind::Layer, .size = {300, 30}});
    EXPECT_FALSE(b->surface_act(*b, bar, Window_Act::Move, {}, {}));  // not a window
}

TEST_F(WaylandActions, AnEmptyTokenIsAskedForAtTheFirstFrame) {
    open();
    std::string serial = std::to_string(press());
    b->surface_activate(*b, id, "");
    EXPECT_TRUE(activations().empty());
    present(id);
    frame_done(id);
    // The first frame sets the token request off, and the server's answer, token-1, is then used
    // to activate the window. activations() settles before it looks, which gives that round trip
    // time to finish.
    ASSERT_EQ(activations(), (std::vector<std::pair<std::string, std::string>>{{"token-1", window_name()}}));
    token_asked_with(serial);
    EXPECT_TRUE(state().token_requests.empty());
}

// A token for a program to be started: asked for with the last input's serial on the
// surface it came to, and handed back as it is, activating nothing itself.
TEST_F(WaylandActions, ATokenForAProgramIsHandedBack) {
    open();
    EXPECT_FALSE(b->activation_token(*b, 0)) << "a request names itself";
    std::string serial = std::to_string(press());
    ASSERT_TRUE(b->activation_token(*b, 7));
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Activation_Token>() > 0; }));
    auto got = log.all<Ev_Activation_Token>();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].request, 7u);
    EXPECT_EQ(got[0].token, "token-1");
    token_asked_with(serial);
    EXPECT_TRUE(activations().empty());
    EXPECT_TRUE(state().token_requests.empty());
}

TEST_F(WaylandActions, TheLastTokenBeforeTheFirstFrameWins) {
    open();
    b->surface_activate(*b, id, "first");
    b->surface_activate(*b, id, "second");
    present(id);
    frame_done(id);
    EXPECT_EQ(activations(), (std::vector<std::pair<std::string, std::string>>{{"second", window_name()}}));
    b->surface_activate(*b, id, "third");  // shown: at once
    EXPECT_EQ(activations().back().first, "third");
}

TEST_F(WaylandActions, InhibitorsAreOnePerSurface) {
    open({.globals = {{&zwp_idle_inhibit_manager_v1_interface, 1},
                      {&zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1}}});
    b->keep_awake(*b, id, true);
    b->keep_awake(*b, id, true);
    b->inhibit_shortcuts(*b, id, true);
    b->inhibit_shortcuts(*b, id, true);
    settle();
    server.run([](auto& s) {
        EXPECT_EQ(s.objects_of("zwp_idle_inhibitor_v1").size(), 1u);
        EXPECT_EQ(s.objects_of("zwp_keyboard_shortcuts_inhibitor_v1").size(), 1u);
        zwp_keyboard_shortcuts_inhibitor_v1_send_active(s.object("zwp_keyboard_shortcuts_inhibitor_v1")->resource);
    });
    b->keep_awake(*b, id, false);
    b->keep_awake(*b, id, false);
    b->inhibit_shortcuts(*b, id, false);
    settle();
    server.run([](auto& s) {
        EXPECT_EQ(s.object("zwp_idle_inhibitor_v1")->requests, (std::vector<std::string>{"destroy"}));
        EXPECT_EQ(s.object("zwp_keyboard_shortcuts_inhibitor_v1")->requests, (std::vector<std::string>{"destroy"}));
    });
    b->keep_awake(*b, id, true);  // a new one after release
    settle();
    // The server keeps destroyed objects in its list, so two means the released inhibitor and one
    // new one.
    server.run([](auto& s) { EXPECT_EQ(s.objects_of("zwp_idle_inhibitor_v1").size(), 2u); });
}

TEST_F(WaylandActions, WithoutTheProtocolsNothingIsAsked) {
    open();
    b->keep_awake(*b, id, true);
    b->inhibit_shortcuts(*b, id, true);
    EXPECT_EQ(state().surfaces[0]->idle_inhibitor, nullptr);
    EXPECT_EQ(state().surfaces[0]->shortcuts_inhibitor, nullptr);
}

// The window handle other programs' dialogs take as their parent: exported once, kept
// until the window goes.
TEST_F(WaylandActions, AWindowIsExportedOnceAndRevokedWithIt) {
    open({.globals = {{&zxdg_exporter_v2_interface, 1}}});
    int handles = 0;
    server.run([&](auto& s) {
        // Answers each export as the compositor would, numbering the handles h1, h2 and so on, so
        // a second export would show up as a different handle. The hook holds a reference to the
        // local counter, so it is taken off again before the test ends.
        s.on_request = [&](Wl_Server_State& st, testkit::Wl_Server_Object& o, const std::string& request) {
            if (o.interface != "zxdg_exporter_v2" || !request.starts_with("export_toplevel")) return;
            auto* exported = st.objects_of("zxdg_exported_v2").back()->resource;
            zxdg_exported_v2_send_handle(exported, ("h" + std::to_string(++handles)).c_str());
        };
    });
    auto& r = *state().surfaces[0];
    // No pump runs between the call and the check, so export_window itself waits for the handle to
    // arrive. The "wayland:" prefix is the form in which desktop portals take a Wayland parent.
    EXPECT_EQ(wayland::export_window(state(), r), "wayland:h1");
    EXPECT_EQ(wayland::export_window(state(), r), "wayland:h1");
    settle();
    std::string surface = window_name();
    server.run([&](auto& s) {
        auto& sent = s.object("zxdg_exporter_v2")->requests;
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], "export_toplevel " + s.name_of(s.object("zxdg_exported_v2")->resource) + " " + surface);
    });
    Surface bar = b->surface_create(*b, {.kind = Surface_Kind::Layer, .size = {300, 30}});
    EXPECT_EQ(wayland::export_window(state(), *wayland::surface_at(state(), bar)), "");  // no toplevel
    b->surface_destroy(*b, id);
    settle();
    server.run([](auto& s) {
        EXPECT_EQ(s.objects_of("zxdg_exported_v2").size(), 1u);
        EXPECT_EQ(s.object("zxdg_exported_v2")->requests, (std::vector<std::string>{"destroy"}));
        s.on_request = nullptr;
    });
}

TEST_F(WaylandActions, WithoutAnExporterAWindowHasNoHandle) {
    open();
    EXPECT_EQ(wayland::export_window(state(), *state().surfaces[0]), "");
    EXPECT_EQ(state().surfaces[0]->exported, nullptr);
}

TEST_F(WaylandActions, PostedClosesAndKeyNames) {
    open();
    Surface bar = b->surface_create(*b, {.kind = Surface_Kind::Layer, .size = {300, 30}});
    // The close is made inside the client, without the server, and comes out at the next pump. Its
    // reason is User, which tells it from a close sent by the compositor.
    b->surface_post_close(*b, bar);
    pump();
    auto closes = log.all<Ev_Close>();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].surface, bar);
    EXPECT_EQ(closes[0].reason, Close_Reason::User);
    std::pmr::unsynchronized_pool_resource names;
    EXPECT_EQ(b->key_name(*b, XKB_KEY_a, &names), "a");
    // Page_Up and Prior are two names of one keysym, and xkbcommon reports it as Prior. Keysym 0
    // is NoSymbol; here it gives an empty name.
    EXPECT_EQ(b->key_name(*b, XKB_KEY_Page_Up, &names), "Prior");
    EXPECT_EQ(b->key_name(*b, 0, &names), "");
}

// File dialogs name the focused window, exported once, as their parent.
TEST_F(WaylandActions, FileDialogsGoToThePortalWithTheWindowAsParent) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    xdg_test::Fake_Chooser chooser;
    ASSERT_TRUE(chooser.start(bus->address));
    chooser.set(xdg_test::Fake_Chooser::Mode::Predicted, 0, {"file:///tmp/picked"});
    // The backend picks up the bus address while connecting, so the variable is set before open
    // and removed right after it, which keeps it from leaking into later tests.
    open({.globals = {{&zxdg_exporter_v2_interface, 1}}});
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    server.run([&](auto& s) {
        s.on_request = [&](Wl_Server_State& st, testkit::Wl_Server_Object& o, const std::string& request) {
            if (o.interface != "zxdg_exporter_v2" || !request.starts_with("export_toplevel")) return;
            zxdg_exported_v2_send_handle(st.objects_of("zxdg_exported_v2").back()->resource, "h1");
        };
    });
    File_Dialog d{.token = 5, .title = "Open"};
    ASSERT_TRUE(b->file_dialog(*b, &d));
    // The same struct is used again with another number, while the first answer is still expected
    // to carry 5. The backend must therefore have taken what it needs before file_dialog returned.
    d.token = 6;
    ASSERT_TRUE(b->file_dialog(*b, &d));
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Files>() == 2; }, std::chrono::seconds(10)));
    auto files = log.all<Ev_Files>();
    EXPECT_EQ(files[0].token, 5u);
    EXPECT_TRUE(files[0].ok);
    auto calls = chooser.seen();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].parent, "wayland:h1");
    EXPECT_EQ(calls[1].parent, "wayland:h1");
    server.run([](auto& s) {
        EXPECT_EQ(s.object("zxdg_exporter_v2")->requests.size(), 1u) << "a second dialog exports nothing again";
    });
    b->surface_destroy(*b, id);
    settle();
    d.token = 7;
    ASSERT_TRUE(b->file_dialog(*b, &d));
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Files>() == 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(chooser.seen().back().parent, "") << "no window, no parent";
    server.run([](auto& s) { s.on_request = nullptr; });
}

// A blocking call of the program (a later request's match rule, say) reads an answer off the
// socket and keeps it; the pump must hand it on without waiting for more to arrive.
TEST_F(WaylandActions, AnAnswerReadDuringABlockingCallIsNotLeftWaiting) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    xdg_test::Fake_Chooser chooser;
    ASSERT_TRUE(chooser.start(bus->address));
    chooser.set(xdg_test::Fake_Chooser::Mode::Hold, 0, {"file:///tmp/late"});
    open();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    xdg::State& services = state().services;
    File_Dialog d{.token = 8};
    ASSERT_TRUE(b->file_dialog(*b, &d));
    // Waits until the portal has answered the method call itself while the request is still open.
    // What remains outstanding from here on is the Response.
    ASSERT_TRUE(
        pump_until([&](const Log&) { return services.requests.first && !services.requests.first->reply_pending; },
                   std::chrono::seconds(10)));
    chooser.release();
    // Polling the bus socket waits for the Response to arrive without reading it, so the bytes are
    // still there for the blocking call to find.
    pollfd p{.fd = xdg::fd(services), .events = POLLIN};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    dbus::Message id =
        dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
    // While waiting for the reply to GetId, the call reads the earlier Response off the socket too
    // and puts it in the queue. GetId itself is just a harmless question to the bus daemon.
    ASSERT_EQ(dbus::call(*services.conn, id, 5000).error, dbus::Error::None);
    ASSERT_FALSE(services.conn->queue.empty()) << "the Response came in during the call";
    // The socket has nothing new to report now, so a pump that only waited on it would run into
    // the 1.5 second limit. The answer has to come from the queue.
    EXPECT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Files>() == 1; }, std::chrono::milliseconds(1500)));
}

// The variable is removed first in case the test run itself has a session bus. Connecting must
// still work without one; the dialog call reports the failure by returning false.
TEST_F(WaylandActions, WithoutASessionBusNoFileDialogIsShown) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    open();
    File_Dialog d{.token = 5};
    EXPECT_FALSE(b->file_dialog(*b, &d));
}

}  // namespace
