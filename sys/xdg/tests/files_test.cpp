// The file chooser through a FileChooser portal on a private bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory_resource>

#include "sys/xdg/tests/fake_chooser.hpp"
#include "sys/xdg/xdg.hpp"
#include "testkit/testkit.hpp"

namespace {

using Mode = xdg_test::Fake_Chooser::Mode;

// Every test gets a bus of its own with a fake portal on it. Requests go out through `s`, and
// their outcomes are read back from `events` while the test pumps the connection. Members are
// destroyed in reverse order, so `s` goes before the event list and the arena it points to.
struct Files : ::testing::Test {
    testkit::Dbus_Session session;
    xdg_test::Fake_Chooser portal;
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::vector<platform::Event> events;
    xdg::State s;

    void SetUp() override {
        auto b = testkit::start_dbus_session();
        ASSERT_TRUE(b.has_value()) << b.error();
        session = std::move(*b);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
        ASSERT_TRUE(portal.start(session.address));
        s.events = &events;
        s.allocator = std::pmr::get_default_resource();
        s.event_allocator = &arena;
        // init takes no address, so the bus has to be named in the environment before this call,
        // and the event list and both allocators have to be in place as well.
        xdg::init(s);
        ASSERT_TRUE(s.conn);
    }
    // gtest runs this even when an assertion in SetUp failed, so shutdown can meet a state that
    // init never filled.
    void TearDown() override { xdg::shutdown(s); }

    // Walks the whole event list on each call, so the result covers everything since the last
    // `events.clear()`. The texts inside are views, not copies.
    std::vector<platform::Ev_Files> answers() const {
        std::vector<platform::Ev_Files> out;
        for (const auto& e : events)
            if (auto* f = std::get_if<platform::Ev_Files>(&e)) out.push_back(*f);
        return out;
    }
    // `n` is a minimum: a surplus answer passes too, which is why tests that expect exactly one
    // also check the size.
    bool answered(std::size_t n) {
        return xdg_test::pump_until(s, [&] { return answers().size() >= n; });
    }
    int response_handlers() const {
        int n = 0;
        // A removed handler can still sit in the list with its flag set, so it must not be
        // counted. The bool adds 0 or 1.
        for (const auto& h : s.conn->handlers) n += !h.removed && h.member == "Response";
        return n;
    }
};

std::vector<std::string> texts(std::span<const std::string_view> list) {
    return {list.begin(), list.end()};
}

// Each row is one full dialog on the same connection: the portal is told what to answer, and the
// event must carry the request's token and the right reason.
TEST_F(Files, AnswersBecomeEventsWithTheirToken) {
    struct Case {
        const char* what;
        std::uint32_t code;
        std::vector<std::string> uris;
        bool ok;
        platform::Files_Why why;
        std::vector<std::string> paths, left_uris;
    };
    const Case cases[] = {
        {"local files, encoded and with an authority",
         0,
         {"file:///tmp/a%20b", "file://localhost/home/x"},
         true,
         platform::Files_Why::Chosen,
         {"/tmp/a b", "/home/x"},
         {}},
        {"cancelled", 1, {}, false, platform::Files_Why::Cancelled, {}, {}},
        {"ended otherwise", 2, {}, false, platform::Files_Why::Not_Shown, {}, {}},
        {"only a remote file", 0, {"sftp://host/x"}, false, platform::Files_Why::Unusable, {}, {"sftp://host/x"}},
        {"another machine's file",
         0,
         {"file://elsewhere.example/home/x"},
         false,
         platform::Files_Why::Unusable,
         {},
         {"file://elsewhere.example/home/x"}},
        {"a remote file beside a local one",
         0,
         {"sftp://host/x", "file:///srv/y"},
         true,
         platform::Files_Why::Chosen,
         {"/srv/y"},
         {}},
    };
    // Raised before each use, so the rows run with 101 to 106 and an answer carrying an earlier
    // row's token would be noticed.
    std::uint64_t token = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        portal.set(Mode::Predicted, c.code, c.uris);
        // Without this, the previous row's answer would satisfy `answered(1)` at once.
        events.clear();
        ASSERT_TRUE(xdg::file_dialog(s, {.token = ++token, .title = "Open"}, ""));
        ASSERT_TRUE(answered(1));
        auto got = answers();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].token, token);
        EXPECT_EQ(got[0].ok, c.ok);
        EXPECT_EQ(got[0].why, c.why);
        EXPECT_EQ(texts(got[0].paths), c.paths);
        EXPECT_EQ(texts(got[0].uris), c.left_uris);
        EXPECT_EQ(response_handlers(), 0) << "a finished request stops listening";
    }
}

TEST_F(Files, APortalThatAnswersOnItsOwnPathIsFollowed) {
    portal.set(Mode::Own_Path, 0, {"file:///tmp/chosen"});
    ASSERT_TRUE(xdg::file_dialog(s, {.token = 7}, "x11:1a"));
    ASSERT_TRUE(answered(1));
    auto got = answers();
    EXPECT_TRUE(got[0].ok);
    EXPECT_EQ(texts(got[0].paths), std::vector<std::string>{"/tmp/chosen"});
    // The count ignores paths, so a handler left behind on any request path would show here.
    EXPECT_EQ(response_handlers(), 0);
}

TEST_F(Files, OnlyThePortalThatTookTheCallMayAnswerIt) {
    portal.forge = true;
    portal.set(Mode::Predicted, 0, {"file:///home/me/real"});
    ASSERT_TRUE(xdg::file_dialog(s, {.token = 3}, ""));
    ASSERT_TRUE(answered(1));
    auto got = answers();
    // Both checks are needed: a foreign answer that was accepted would show either as an extra
    // event or as a different path.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(texts(got[0].paths), std::vector<std::string>{"/home/me/real"});
}

TEST_F(Files, SaveAndOpenDialogsSendTheirOptions) {
    // Copied into a string because the pointer from getenv may not survive the setenv that
    // follows.
    std::string home_was = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", "/home/tester", 1);
    // Both dialogs end as cancelled; this test looks only at the calls the portal received.
    portal.set(Mode::Predicted, 1);
    platform::File_Dialog save{.token = 1, .save = true, .title = "Save As", .accept_label = "_Save", .name = "a.txt"};
    save.filters = {{"Text", {"*.txt", "*.md"}, false}, {"Pictures", {"image/png"}, true}};
    // `save` names no folder, so HOME is read during this call. That is why HOME can be put back
    // right after it, before anything is pumped.
    ASSERT_TRUE(xdg::file_dialog(s, save, "wayland:abc"));
    ::setenv("HOME", home_was.c_str(), 1);
    platform::File_Dialog open{.token = 2, .title = "Open", .folder = "/srv", .multiple = true};
    ASSERT_TRUE(xdg::file_dialog(s, open, ""));
    ASSERT_TRUE(answered(2));
    auto calls = portal.seen();
    ASSERT_EQ(calls.size(), 2u);

    const xdg_test::Chooser_Call& a = calls[0];
    EXPECT_EQ(a.member, "SaveFile");
    EXPECT_EQ(a.parent, "wayland:abc");
    EXPECT_EQ(a.title, "Save As");
    // The comparison covers order as well as presence, so adding or moving an option in the
    // request means changing these lists.
    std::vector<std::string> keys;
    for (const auto& [k, v] : a.options) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"modal", "accept_label", "current_name", "current_folder", "filters",
                                              "handle_token"}));
    // The folder travels as bytes, not as a string: 12 for /home/tester plus the closing NUL, 13
    // in all.
    auto folder = dbus::as_bytes(*a.option("current_folder"));
    ASSERT_TRUE(folder);
    std::string home("/home/tester");
    home.push_back('\0');
    EXPECT_EQ(std::string(folder->begin(), folder->end()), home) << "an empty folder proposes HOME, NUL-ended";
    std::string sig;
    // Reads as an array of filters, each a name with an array of (number, pattern) pairs.
    ASSERT_TRUE(dbus::value_signature(sig, *a.option("filters"), 0));
    EXPECT_EQ(sig, "a(sa(us))");
    EXPECT_EQ(*a.option("filters"), xdg::filters_value(save.filters));
    const auto* pictures = dbus::as<dbus::Array>(*a.option("filters"));
    ASSERT_EQ(pictures->items.size(), 2u);
    // Steps into the second filter, then its pattern list. The `true` given for Pictures becomes
    // the 1 in front of image/png.
    const auto& png = *dbus::as<dbus::Array>(dbus::as_struct(pictures->items[1])->fields[1]);
    EXPECT_EQ(png.items[0],
              dbus::Value(dbus::Struct{{dbus::Value(std::uint32_t{1}), dbus::Value(std::string("image/png"))}}));

    const xdg_test::Chooser_Call& b = calls[1];
    EXPECT_EQ(b.member, "OpenFile");
    keys.clear();
    for (const auto& [k, v] : b.options) keys.push_back(k);
    // `open` sets no label, name or filters, and those keys are left out altogether, while
    // `directory` is sent even though it is false.
    EXPECT_EQ(keys, (std::vector<std::string>{"modal", "multiple", "directory", "current_folder", "handle_token"}));
    EXPECT_EQ(*b.option("multiple"), dbus::Value(true));
    EXPECT_EQ(*b.option("directory"), dbus::Value(false));
    EXPECT_NE(*a.option("handle_token"), *b.option("handle_token")) << "two requests, two tokens";
}

// file_dialog returns true because the call went out; the refusal arrives later as an event, and
// the handler must go although no Response was delivered.
TEST_F(Files, ARefusedCallEndsAsNotShown) {
    portal.set(Mode::Error_Reply, 0);
    ASSERT_TRUE(xdg::file_dialog(s, {.token = 9}, ""));
    ASSERT_TRUE(answered(1));
    auto got = answers();
    EXPECT_FALSE(got[0].ok);
    EXPECT_EQ(got[0].why, platform::Files_Why::Not_Shown);
    EXPECT_EQ(response_handlers(), 0);
}

TEST_F(Files, ALostBusEndsTheRequestsStillOut) {
    portal.set(Mode::Hold, 0);
    ASSERT_TRUE(xdg::file_dialog(s, {.token = 11}, ""));
    // The call is recorded on the portal's thread, so its arrival has to be waited for.
    ASSERT_TRUE(testkit::wait_for([&] { return !portal.seen().empty(); }));
    // The reply comes in, the Response never does; then the bus goes.
    xdg_test::pump_for(s, std::chrono::milliseconds(300));
    EXPECT_TRUE(answers().empty());
    xdg::portal_shutdown(s);
    // Read without pumping again: portal_shutdown itself has to add the closing event before it
    // returns.
    auto got = answers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].token, 11u);
    EXPECT_EQ(got[0].why, platform::Files_Why::Not_Shown);
    EXPECT_EQ(s.requests.first, nullptr);
    EXPECT_FALSE(xdg::file_dialog(s, {.token = 12}, "")) << "no bus, no dialog";
}

TEST_F(Files, ARequestEndedBeforeItsReplyWaitsForIt) {
    portal.set(Mode::Hold, 0);
    ASSERT_TRUE(xdg::file_dialog(s, {.token = 13}, ""));
    // Ended at once: the record must outlive the reply that is still out.
    xdg::portal_shutdown(s);
    // Nothing is pumped between the request and the shutdown, unlike in the test above, yet the
    // request must still end in exactly one event.
    auto got = answers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].why, platform::Files_Why::Not_Shown);
}

// Valid escapes are decoded, so %41%6a gives Aj, while a cut or non-hex one such as %2 or %zz
// stays as written. %00 is refused because a NUL would end the path early for C functions.
TEST(FileUris, LocalPaths) {
    struct Case {
        const char* uri;
        bool ok;
        const char* path;
    };
    const Case cases[] = {
        {"file:///tmp/a%20b", true, "/tmp/a b"},
        {"file://host/home/x", false, ""},  // another machine's path names no local file
        {"file:///x%41%6a", true, "/xAj"},
        {"file:///100%", true, "/100%"},
        {"file:///a%2", true, "/a%2"},
        {"file:///a%zz", true, "/a%zz"},
        {"file://host", false, ""},
        {"file:", false, ""},
        {"http://host/x", false, ""},
        {"file:///etc/passwd%00.txt", false, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(xdg::file_uri_path(c.uri, out), c.ok) << c.uri;
        // `path` in a refused row is only a filler and is not compared.
        if (c.ok) {
            EXPECT_EQ(out, c.path) << c.uri;
        }
    }
}

// The unique name loses its colon and its dot becomes an underscore, so :1.42 turns into 1_42 as
// one path element.
TEST(FileDialog, RequestPathsFollowTheUniqueName) {
    EXPECT_EQ(portal::request_handle(":1.42", "veska_7"), "/org/freedesktop/portal/desktop/request/1_42/veska_7");
}

}  // namespace
