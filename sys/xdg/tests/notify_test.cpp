// Desktop notifications against a notification server on a private bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory_resource>
#include <optional>

#include "sys/xdg/tests/fake_notifier.hpp"
#include "sys/xdg/xdg.hpp"
#include "testkit/testkit.hpp"

namespace {

using platform::Notify_Close_Reason;
using platform::Notify_Event;

// An event with its own copies of the texts. Equality covers all fields, so an expected value has
// to spell out an empty reason and error too.
struct Note_Event {
    std::uint64_t tag;
    Notify_Event event;
    std::string action;
    Notify_Close_Reason reason;
    std::string error;
    friend bool operator==(const Note_Event&, const Note_Event&) = default;
};

struct Notes : ::testing::Test {
    testkit::Dbus_Session session;
    // Optional so that a test can take the server off the bus while the session goes on.
    std::optional<xdg_test::Fake_Notifier> server;
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::vector<platform::Event> events;
    xdg::State s;

    void SetUp() override {
        auto b = testkit::start_dbus_session();
        ASSERT_TRUE(b.has_value()) << b.error();
        session = std::move(*b);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
    }
    // Separate from SetUp because the capabilities differ between tests and must be in place
    // before the server's thread starts. `notify_ready` has to hold straight after init, with no
    // pumping.
    void begin(std::vector<std::string> caps = {"actions", "body"}) {
        server.emplace();
        server->caps = std::move(caps);
        ASSERT_TRUE(server->start(session.address));
        s.events = &events;
        s.allocator = std::pmr::get_default_resource();
        s.event_allocator = &arena;
        s.name = "org.tanvo.Test";
        xdg::init(s);
        ASSERT_TRUE(s.conn);
        ASSERT_TRUE(s.notify_ready);
    }
    void TearDown() override { xdg::shutdown(s); }

    std::vector<Note_Event> seen() const {
        std::vector<Note_Event> out;
        for (const auto& e : events)
            if (auto* n = std::get_if<platform::Ev_Notify>(&e))
                out.push_back({n->tag, n->event, std::string(n->action), n->reason, std::string(n->error)});
        return out;
    }
    template <class Pred>
    bool until(Pred pred) {
        return xdg_test::pump_until(s, pred);
    }
    // Gives unwanted messages time to arrive where there is no condition to wait for.
    void settle() { xdg_test::pump_for(s, std::chrono::milliseconds(200)); }
};

platform::Notify_Desc note(std::uint64_t tag, std::string title, std::string body = "") {
    return {.tag = tag, .title = std::move(title), .body = std::move(body)};
}

// The fake server's first id is 7, so signals about 7 from its own connection belong to tag 1.
// Those from the other connection, and the one about id 99, must leave no event.
TEST_F(Notes, ShownActivatedAndClosed) {
    begin();
    platform::Notify_Desc d = note(1, "Mail", "from Ana");
    d.actions = {{"open", "Open"}, {"later", "Later"}};
    d.urgency = 2;
    d.timeout = 5000;
    ASSERT_TRUE(xdg::notify(s, d));
    ASSERT_TRUE(until([&] { return seen().size() == 1; }));
    auto shown = server->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].app, "org.tanvo.Test");
    EXPECT_EQ(shown[0].replaces, 0u);
    // Each action goes over the bus as two neighbouring strings, key then label.
    EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"open", "Open", "later", "Later"}));
    EXPECT_EQ(shown[0].urgency, 2);
    EXPECT_EQ(shown[0].timeout, 5000);

    // Another program's signals about the same id are not ours.
    server->signal("ActionInvoked", 7, dbus::Value(std::string("open")), true);
    server->signal("NotificationClosed", 7, dbus::Value(std::uint32_t{2}), true);
    server->signal("ActionInvoked", 99, dbus::Value(std::string("open")));
    server->signal("ActionInvoked", 7, dbus::Value(std::string("open")));
    // The key `default` is reported as an activation with an empty action.
    server->signal("ActionInvoked", 7, dbus::Value(std::string("default")));
    ASSERT_TRUE(until([&] { return seen().size() == 3; }));
    // Reason 4 has to come out as `Unknown`.
    server->signal("NotificationClosed", 7, dbus::Value(std::uint32_t{4}));
    ASSERT_TRUE(until([&] { return seen().size() == 4; }));
    // Stray events could still be on their way, so the list is compared only after a pause.
    settle();
    EXPECT_EQ(seen(), (std::vector<Note_Event>{
                          {1, Notify_Event::Shown, "", {}, ""},
                          {1, Notify_Event::Activated, "open", {}, ""},
                          {1, Notify_Event::Activated, "", {}, ""},
                          {1, Notify_Event::Closed, "", Notify_Close_Reason::Unknown, ""},
                      }));
    EXPECT_TRUE(s.notes.empty());
}

// While the first reply is held, later notes for the tag only replace what is waiting. When id 7
// arrives, `third` goes out as a replacement of 7 and `second` is never sent. The server answers a
// replacement with the same id, hence two Shown events.
TEST_F(Notes, AReplacementBeforeTheReplyIsSentWhenTheIdComes) {
    begin();
    server->set_hold(true);
    ASSERT_TRUE(xdg::notify(s, note(5, "first")));
    ASSERT_TRUE(xdg::notify(s, note(5, "second")));
    ASSERT_TRUE(xdg::notify(s, note(5, "third")));
    ASSERT_TRUE(testkit::wait_for([&] { return server->shown().size() == 1; }));
    settle();
    EXPECT_EQ(server->shown().size(), 1u) << "one Notify while the id is unknown";
    server->set_hold(false);
    ASSERT_TRUE(until([&] { return seen().size() == 2; }));
    auto shown = server->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].summary, "third");
    EXPECT_EQ(shown[1].replaces, 7u);
    EXPECT_EQ(seen()[0].event, Notify_Event::Shown);
    EXPECT_EQ(seen()[1].event, Notify_Event::Shown);
    // Shown again with a known id: replaced at once.
    ASSERT_TRUE(xdg::notify(s, note(5, "fourth")));
    ASSERT_TRUE(until([&] { return seen().size() == 3; }));
    EXPECT_EQ(server->shown().back().replaces, 7u);
}

// A close needs the server's id, so it waits for the held reply. Once 7 arrives,
// CloseNotification(7) goes out, and the server's closing signal with reason 3 comes back as
// `By_App`.
TEST_F(Notes, AClosedBeforeTheReplyIsClosedWhenTheIdComes) {
    begin();
    server->set_hold(true);
    ASSERT_TRUE(xdg::notify(s, note(5, "first")));
    xdg::notify_close(s, 5);
    xdg::notify_close(s, 42);  // unknown: nothing
    ASSERT_TRUE(testkit::wait_for([&] { return server->shown().size() == 1; }));
    server->set_hold(false);
    ASSERT_TRUE(until([&] { return seen().size() == 2; }));
    EXPECT_EQ(server->closed(), std::vector<std::uint32_t>{7});
    EXPECT_EQ(seen()[1], (Note_Event{5, Notify_Event::Closed, "", Notify_Close_Reason::By_App, ""}));
    // Closing must not send the note a second time.
    EXPECT_EQ(server->shown().size(), 1u);
}

TEST_F(Notes, BodiesAreEscapedOnlyForServersThatReadMarkup) {
    // The last byte is not valid UTF-8 and has to become U+FFFD with or without markup; only the
    // escaping depends on the server.
    const std::string raw = "a < b & \"c\" 'd' \xff";
    begin({"body", "body-markup"});
    // `true` comes first because begin() has just announced body-markup.
    for (bool markup : {true, false}) {
        SCOPED_TRACE(markup);
        if (!markup) {
            // The program starts again beside a server that shows bodies as they are.
            xdg::shutdown(s);
            {
                // The server's thread is still running and uses both fields under this lock.
                std::lock_guard g(server->peer.lock);
                server->caps = {"body"};
                server->notes.clear();
            }
            xdg::init(s);
            // The capabilities come in by pumping; a note sent earlier could still be escaped for
            // the old server.
            ASSERT_TRUE(until([&] { return s.plain_body; }));
        }
        events.clear();
        ASSERT_TRUE(xdg::notify(s, note(1, "1 < 2 & 3", raw)));
        ASSERT_TRUE(until([&] { return seen().size() == 1; }));
        auto shown = server->shown();
        ASSERT_EQ(shown.size(), 1u) << seen()[0].error;
        // Summaries go out unescaped even to a server that reads markup.
        EXPECT_EQ(shown[0].summary, "1 < 2 & 3");
        EXPECT_EQ(shown[0].body, markup ? "a &lt; b &amp; &quot;c&quot; &apos;d&apos; \xEF\xBF\xBD"
                                        : "a < b & \"c\" 'd' \xEF\xBF\xBD");
    }
}

TEST_F(Notes, FailuresAreReportedWithTheirReason) {
    begin();
    // The service goes away: the next Notify finds nobody to answer it.
    server.reset();
    // The bus notices the server's departure in its own time, so it is asked until the name has no
    // owner. Sending earlier could fail in another way or reach a server that is just leaving.
    ASSERT_TRUE(testkit::wait_for([&] {
        dbus::Message m =
            dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                              {dbus::Value(std::string("org.freedesktop.Notifications"))});
        auto r = dbus::call(*s.conn, m, 2000);
        return r.error == dbus::Error::None && dbus::as<bool>(r.reply.body[0]) && !*dbus::as<bool>(r.reply.body[0]);
    }));
    // True means only that the call went out; the failure follows as an event, and the record is
    // dropped with it.
    ASSERT_TRUE(xdg::notify(s, note(3, "lost")));
    ASSERT_TRUE(until([&] { return seen().size() == 1; }));
    EXPECT_EQ(seen()[0], (Note_Event{3, Notify_Event::Failed, "", {}, "no notification service on this desktop"}));
    EXPECT_TRUE(s.notes.empty());

    xdg::portal_shutdown(s);
    // With the connection gone the refusal is immediate, by return value.
    EXPECT_FALSE(xdg::notify(s, note(4, "no bus")));
}

TEST(NotifyText, EscapesAndRepairs) {
    EXPECT_EQ(xdg::notify_text("<b>&</b>", true), "&lt;b&gt;&amp;&lt;/b&gt;");
    EXPECT_EQ(xdg::notify_text("<b>&</b>", false), "<b>&</b>");
    // A three-byte sequence cut after two bytes gives two replacement characters, one for each
    // stray byte.
    EXPECT_EQ(xdg::notify_text("grüß \xe2\x82", true), "grüß \xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(xdg::notify_text("\xc0\xaf ok", false), "\xEF\xBF\xBD\xEF\xBF\xBD ok") << "an overlong form is not UTF-8";
}

}  // namespace
