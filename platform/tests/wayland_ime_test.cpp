// The input method against the scripted server: what ime_set sends for each change,
// and one Ev_Ime per done.
#include "platform/tests/wl_fixture.hpp"
#include "text-input-unstable-v3-server-protocol.h"

namespace {

using namespace wltest;
using testkit::Wl_Server_State;

// Drives one text input from both ends. open connects, makes a window and has the server enter it;
// sent passes a request to ime_set and returns just the requests that call caused; events sends
// the server's events and lets the client handle them. Sending works by difference from the last
// request, so the calls within a test build on each other. Incoming text gathers until a done, and
// leaving the surface stops both directions.
struct Ime : Client {
    Surface id{};
    void open() {
        connect({.globals = {{&zwp_text_input_manager_v3_interface, 1}}});
        id = window({}, 300, 200);
        settle();
        server.run([](auto& s) {
            zwp_text_input_v3_send_enter(s.object("zwp_text_input_v3")->resource, s.window()->surface);
        });
        // The enter alone makes one Ev_Ime. It is waited for and cleared, so that the tests count
        // their own events only.
        ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Ime>() > 0; }));
        log.clear();
    }
    // What ime_set sent, from the last call on.
    std::vector<std::string> sent(const Ime_Request& q) {
        // The server's list keeps growing, so its length before the call marks where the new
        // requests begin.
        std::size_t before = 0;
        server.run([&](auto& s) { before = s.object("zwp_text_input_v3")->requests.size(); });
        b->ime_set(*b, &q);
        settle();
        std::vector<std::string> out;
        server.run([&](auto& s) {
            auto& r = s.object("zwp_text_input_v3")->requests;
            out.assign(r.begin() + static_cast<std::ptrdiff_t>(before), r.end());
        });
        return out;
    }
    void events(const std::function<void(wl_resource*)>& fn) {
        server.run([&](auto& s) { fn(s.object("zwp_text_input_v3")->resource); });
        settle();
    }
    Ime_Request field() {
        return {.surface = id,
                .on = true,
                .purpose = Ime_Purpose::Email,
                .hints = Ime_Hints{Ime_Hint::Completion, Ime_Hint::Latin},
                .surrounding = "hello",
                .cursor = 5,
                .anchor = 2,
                .cause = Ime_Cause::Other,
                .caret = {10.9f, 20.2f, 0, 16.5f}};
    }
};
using WaylandIme = Ime;

TEST_F(WaylandIme, OnlyWhatChangedIsSent) {
    open();
    Ime_Request q = field();
    // 257 is Completion (1) plus Latin (256), and 6 is the email purpose. The caret's fractions
    // are cut off, 10.9 to 10 and 16.5 to 16, and its width of 0 is raised to 1.
    EXPECT_EQ(sent(q),
              (std::vector<std::string>{"enable", "set_content_type 257 6", "set_surrounding_text hello 5 2",
                                        "set_text_change_cause 1", "set_cursor_rectangle 10 20 1 16", "commit"}));
    EXPECT_TRUE(sent(q).empty());  // nothing changed
    q.caret.x = 30;
    EXPECT_EQ(sent(q), (std::vector<std::string>{"set_cursor_rectangle 30 20 1 16", "commit"}));
    std::string more = "hello!";
    q.surrounding = more;
    q.cause = Ime_Cause::Input_Method;
    // The rectangle and content type are unchanged and stay out, but the cursor and anchor go
    // along because they share a request with the text.
    EXPECT_EQ(sent(q),
              (std::vector<std::string>{"set_surrounding_text hello! 5 2", "set_text_change_cause 0", "commit"}));
    q.purpose = static_cast<Ime_Purpose>(20);  // beyond the protocol: normal
    q.hints = Ime_Hints::from_bits(0xFC01);    // bits above 9 dropped
    // 0xFC01 has bits 10 to 15 and bit 0 set, so 1 is left.
    EXPECT_EQ(sent(q), (std::vector<std::string>{"set_content_type 1 0", "commit"}));
}

TEST_F(WaylandIme, OffOrAnotherSurfaceDisablesOnce) {
    open();
    Ime_Request q = field();
    sent(q);
    Ime_Request other = q;
    other.surface = static_cast<Surface>(99);
    // The text input has entered our window, so a request for another surface counts as off.
    EXPECT_EQ(sent(other), (std::vector<std::string>{"disable", "commit"}));
    q.on = false;
    EXPECT_TRUE(sent(q).empty());
    q.on = true;
    EXPECT_EQ(sent(q).front(), "enable");  // everything again after a disable
    // One commit each for the enable, the disable and the second enable; the call that sent
    // nothing adds none.
    EXPECT_EQ(state().ime_commits, 3u);
}

TEST_F(WaylandIme, DoneCarriesWhatWasPending) {
    open();
    events([](wl_resource* r) {
        zwp_text_input_v3_send_commit_string(r, "日本");
        zwp_text_input_v3_send_done(r, 1);
        // A null preedit is allowed by the protocol and means no composition.
        zwp_text_input_v3_send_preedit_string(r, nullptr, 0, 0);
        zwp_text_input_v3_send_delete_surrounding_text(r, 3, 1);
        zwp_text_input_v3_send_done(r, 2);
        zwp_text_input_v3_send_preedit_string(r, "ka", 1, 2);
    });
    pump();  // the preedit without done waits
    events([](wl_resource* r) { zwp_text_input_v3_send_done(r, 3); });
    auto ev = log.all<Ev_Ime>();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].surface, id);
    EXPECT_EQ(ev[0].commit, "日本");
    EXPECT_EQ(ev[0].preedit, "");
    EXPECT_EQ(ev[1].commit, "");
    EXPECT_EQ(ev[1].delete_before, 3u);
    EXPECT_EQ(ev[1].delete_after, 1u);
    EXPECT_EQ(ev[2].preedit, "ka");
    EXPECT_EQ(ev[2].cursor_begin, 1);
    EXPECT_EQ(ev[2].cursor_end, 2);
    // Each done starts afresh: the 3 bytes to delete went out with the second event and do not
    // return in the third.
    EXPECT_EQ(ev[2].delete_before, 0u);
}

TEST_F(WaylandIme, LeavingClearsTheComposition) {
    open();
    sent(field());
    // No done follows, so this text is still pending when the leave arrives, and the event sent on
    // leaving must not contain it.
    events([](wl_resource* r) { zwp_text_input_v3_send_preedit_string(r, "ka", 2, 2); });
    server.run(
        [](auto& s) { zwp_text_input_v3_send_leave(s.object("zwp_text_input_v3")->resource, s.window()->surface); });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Ime>() > 0; }));
    auto ev = log.all<Ev_Ime>();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].surface, id);
    EXPECT_EQ(ev[0].preedit, "");
    EXPECT_TRUE(sent(field()).empty());  // not entered: nothing goes out
    events([](wl_resource* r) { zwp_text_input_v3_send_done(r, 9); });
    EXPECT_EQ(log.count<Ev_Ime>(), 1u);  // and nothing comes in
}

}  // namespace
