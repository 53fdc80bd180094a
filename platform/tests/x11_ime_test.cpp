// The input method through a fake IBus on a private bus.
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "dbus/connection.hpp"
#include "platform/tests/x11_fixture.hpp"

namespace {

using namespace x11test;

// Address lookup and the conversion of character counts to bytes are checked as plain functions
// over tables; the rest joins a backend to a fake IBus on a private D-Bus daemon. The fake runs on
// its own thread, where it records method calls as lines of text and sends signals queued by the
// test. Tests compare those lines with what the backend should have asked, and read the signals'
// effect as Ev_Ime events in the log. The fake must own its bus name before the backend connects,
// because the backend gets its input context while it starts.
TEST(X11Ime, AddressFromTheEnvironmentOrTheAddressFile) {
    testkit::Temp_Dir home;
    auto dir = home.path / ".config/ibus/bus";
    std::filesystem::create_directories(dir);
    // The name is made of the machine id and the display number. The comment line, the trailing
    // blanks and the further key check that just the address is taken, trimmed.
    std::ofstream(dir / "abc123-unix-1") << "# comment\nIBUS_ADDRESS=unix:path=/tmp/one   \nIBUS_DAEMON_PID=7\n";
    // Shares its beginning with the file for display 1, so a match on the start of the name alone
    // could pick the wrong one.
    std::ofstream(dir / "abc123-unix-12") << "IBUS_ADDRESS=unix:path=/tmp/twelve\n";
    std::ofstream(dir / "abc123-unix-0") << "IBUS_ADDRESS=\n";
    std::string h = home.path.string();
    struct Case {
        const char* env;
        const char* display;
        std::string_view id;
        std::string address;
    };
    // Host and screen are dropped from the display: ":1.0" reads the file for 1, "host:12" the one
    // for 12. Blanks around the machine id are ignored. A set variable wins over the file, but an
    // empty one counts as unset.
    Case cases[] = {
        {nullptr, ":1.0", "abc123\n", "unix:path=/tmp/one"},
        {nullptr, "host:12", "  abc123", "unix:path=/tmp/twelve"},
        {nullptr, nullptr, "abc123", ""},  // display 0: a line of "IBUS_ADDRESS=" alone
        {nullptr, ":3", "abc123", ""},     // no file
        {nullptr, ":1", "", ""},           // no machine id
        {"unix:path=/tmp/env", ":1", "abc123", "unix:path=/tmp/env"},
        {"", ":1", "abc123", "unix:path=/tmp/one"},
    };
    for (auto& c : cases)
        EXPECT_EQ(x11::ibus_address(c.env, h.c_str(), c.id, c.display), c.address) << (c.display ? c.display : "-");
    // With neither a variable nor a home directory there is nowhere to look, and the result is
    // empty.
    EXPECT_EQ(x11::ibus_address(nullptr, nullptr, "abc123", ":1"), "");
}

TEST(X11Ime, CharacterCountsBecomeBytes) {
    struct Cursor_Case {
        std::string_view text;
        std::uint32_t index;
        std::size_t bytes;
    };
    // Each of the two Chinese characters takes three bytes, so index 1 is byte 3 and index 9 stops
    // at the end, 6. The literal with \xff is split because a following "b" would be read as part
    // of the hex escape.
    Cursor_Case cursors[] = {
        {"\xe4\xb8\xad\xe6\x96\x87", 1, 3},
        {"\xe4\xb8\xad\xe6\x96\x87", 2, 6},
        {"\xe4\xb8\xad\xe6\x96\x87", 9, 6},
        {"ab", 0, 0},
        {"a\xff"
         "b",
         2, 2},          // a byte that starts nothing counts as one
        {"\xc3", 1, 1},  // a cut sequence too
    };
    for (auto& c : cursors) EXPECT_EQ(x11::ibus_cursor_bytes(c.text, c.index), c.bytes) << c.index;

    std::string_view field =
        "x\xc3\xa9\xe4\xb8\xad"
        "yz";  // x é 中 | y z
    struct Delete_Case {
        std::uint32_t before, after;
        std::array<std::uint32_t, 2> bytes;
    };
    // The cursor is at byte 6, after x (1 byte), é (2) and 中 (3). Two characters back are 3 + 2 =
    // 5 bytes and one forward is 1; counts past either end stop there, so {9, 9} gives {6, 2}.
    Delete_Case deletes[] = {{2, 1, {5, 1}}, {1, 0, {3, 0}}, {3, 2, {6, 2}}, {9, 9, {6, 2}}, {0, 0, {0, 0}}};
    for (auto& d : deletes) EXPECT_EQ(x11::ime_delete_bytes(field, 6, d.before, d.after), d.bytes) << d.before;
    // Without surrounding text there is nothing to measure, so the counts pass through unchanged.
    EXPECT_EQ(x11::ime_delete_bytes("", 0, 2, 3), (std::array<std::uint32_t, 2>{2, 3}));  // nothing known
}

// Wraps text as IBus sends it: a variant holding a struct of type name, attachments, the string
// and a nested attribute list, which is itself a variant. The dictionaries and the list stay empty
// but keep their signatures, since an empty container has no element to take a type from.
dbus::Value ibus_text_value(std::string text) {
    dbus::Value attrs = dbus::variant(dbus::Value(dbus::Struct{
        {dbus::Value(std::string("IBusAttrList")), dbus::Value(dbus::Dict{.key_sig = "s", .value_sig = "v"}),
         dbus::Value(dbus::Array{.sig = "v"})}}));
    return dbus::variant(dbus::Value(
        dbus::Struct{{dbus::Value(std::string("IBusText")), dbus::Value(dbus::Dict{.key_sig = "s", .value_sig = "v"}),
                      dbus::Value(std::move(text)), attrs}}));
}

// org.freedesktop.IBus with one input context, served from a thread; records the calls
// made to the context and emits its signals on demand.
struct Fake_IBus {
    static constexpr const char* context = "/org/freedesktop/IBus/InputContext_7";
    dbus::Connection_Ptr conn;
    std::mutex lock;
    std::vector<std::string> calls;
    // Filled by the test's thread and sent by the service thread, so that once the thread runs,
    // only it uses the connection.
    std::vector<dbus::Message> to_emit;
    std::atomic<bool> stop = false;
    std::thread thread;

    // Claims the name and installs the handler before the thread starts, so no call can be
    // dispatched without a handler. Returns false, with no thread running, if the bus or the name
    // request fails.
    bool start(const std::string& address) {
        auto c = dbus::connect_address(address, 5000);
        if (!c) return false;
        conn = std::move(*c);
        dbus::Message own =
            dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                              {dbus::Value(std::string("org.freedesktop.IBus")), dbus::Value(std::uint32_t{4})});
        if (dbus::call(*conn, own, 5000).error != dbus::Error::None) return false;
        // The handler captures nothing and gets the object through the data pointer set below. It
        // runs inside dispatch, on the service thread.
        conn->on_method = [](dbus::Connection& c, const dbus::Message& m, void* self) {
            auto* f = static_cast<Fake_IBus*>(self);
            if (m.member == "CreateInputContext") {
                dbus::reply(c, m, {dbus::object_path(context)});
                return true;
            }
            // Creating the context is answered above and not recorded; calls to other paths are
            // declined.
            if (m.path != context) return false;
            std::string line = m.member;
            for (auto& v : m.body) {
                // Only integer arguments are written down, so a call reads like "SetCursorLocation
                // 110 70 2 18"; arguments of other types leave no trace in the line.
                if (auto* i = dbus::as<std::int32_t>(v)) line += " " + std::to_string(*i);
                if (auto* u = dbus::as<std::uint32_t>(v)) line += " " + std::to_string(*u);
            }
            std::lock_guard g(f->lock);
            f->calls.push_back(line);
            return true;
        };
        conn->on_method_data = this;
        thread = std::thread([this] {
            while (!stop) {
                // The 5 ms limit bounds how long a queued signal or the stop flag goes unnoticed,
                // as neither wakes the poll.
                pollfd p{.fd = conn->fd, .events = POLLIN};
                ::poll(&p, 1, 5);
                dbus::dispatch(*conn);
                std::vector<dbus::Message> out;
                {
                    // The queue is emptied under the lock but sent outside it, so emit() and
                    // seen() never wait for the socket.
                    std::lock_guard g(lock);
                    out.swap(to_emit);
                }
                for (auto& m : out) (void)dbus::send(*conn, m);
            }
        });
        return true;
    }
    void emit(std::string member, std::vector<dbus::Value> args) {
        std::lock_guard g(lock);
        to_emit.push_back(
            dbus::signal_message(context, "org.freedesktop.IBus.InputContext", std::move(member), std::move(args)));
    }
    std::vector<std::string> seen() {
        std::lock_guard g(lock);
        return calls;
    }
    // The thread uses the members, so it must end before they are destroyed. It is not joinable if
    // start() failed.
    ~Fake_IBus() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

// `bus` is declared before `ibus`, so the fake's thread is joined before the bus goes away.
struct X11ImeBus : Display {
    testkit::Dbus_Session bus;
    Fake_IBus ibus;
    Surface w{};
    void SetUp() override {
        auto d = testkit::start_dbus_session();
        ASSERT_TRUE(d) << d.error();
        bus = std::move(*d);
        ASSERT_TRUE(ibus.start(bus.address));
        setenv("IBUS_ADDRESS", bus.address.c_str(), 1);
        connect();
        // The variable is needed only while the backend starts. It is cleared before the failure
        // check so that a failed connect does not leave it to later tests.
        unsetenv("IBUS_ADDRESS");
        if (HasFatalFailure()) return;
        ASSERT_EQ(state().ime_context, Fake_IBus::context);
        w = b->surface_create(*b, {.title = "ime", .size = {300, 200}, .pos = {100, 50}, .placed = true});
        ASSERT_TRUE(pump_until([&](const Log&) { return last_configure(w).has_value(); }));
        // There is no window manager here to give the window keyboard focus, so the test sets it
        // by hand, and teardown takes it back.
        state().focused = x11::window_at(state(), w);
    }
    void TearDown() override {
        if (b) state().focused = nullptr;
        Display::TearDown();
    }
    // Compares the whole history in order, so a repeated or unexpected call makes the lists
    // differ. It does not pump the backend.
    bool calls_are(std::vector<std::string> want) {
        return testkit::wait_for([&] { return ibus.seen() == want; }, std::chrono::seconds(10));
    }
    // Drops older events first, so call it after emit() and before any other pump. On a timeout it
    // records a failure and returns an empty event instead of indexing an empty list.
    Ev_Ime next_ime() {
        log.clear();
        EXPECT_TRUE(pump_until([&](const Log& l) { return l.count<Ev_Ime>() > 0; }));
        return log.count<Ev_Ime>() ? log.all<Ev_Ime>()[0] : Ev_Ime{};
    }
};

TEST_F(X11ImeBus, FocusAndCaretFollowTheField) {
    ASSERT_TRUE(calls_are({"SetCapabilities 41"})) << ibus.seen().size();
    Ime_Request on{.surface = w, .on = true, .caret = {10.5f, 20, 2, 18}};
    b->ime_set(*b, &on);
    b->ime_set(*b, &on);  // the same again sends nothing
    Ime_Request off{.surface = w, .on = false};
    b->ime_set(*b, &off);
    b->ime_set(*b, &on);  // the caret is where it was: focus only
    auto wx = x11::window_at(state(), w)->x, wy = x11::window_at(state(), w)->y;
    // The caret is sent in root coordinates with its fraction cut off: with the window at (100,
    // 50), x is 100 + 10 and y is 50 + 20.
    std::string where = "SetCursorLocation " + std::to_string(wx + 10) + " " + std::to_string(wy + 20) + " 2 18";
    EXPECT_TRUE(calls_are({"SetCapabilities 41", "FocusIn", where, "FocusOut", "Reset", "FocusIn"}));
}

TEST_F(X11ImeBus, SignalsBecomeEvents) {
    // The field holds "xé中yz" with its cursor after 中.
    Ime_Request on{.surface = w,
                   .on = true,
                   .surrounding =
                       "x\xc3\xa9\xe4\xb8\xad"
                       "yz",
                   .cursor = 6};
    b->ime_set(*b, &on);

    auto start = std::chrono::steady_clock::now();
    ibus.emit("UpdatePreeditText",
              {ibus_text_value("\xe4\xb8\xad\xe6\x96\x87"), dbus::Value(std::uint32_t{1}), dbus::Value(true)});
    log.clear();
    // The wait may last 20 seconds, so returning within 15 shows that traffic on the bus wakes the
    // pump, not its timeout.
    pump(20000);  // IBus's socket ends the wait
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    ASSERT_TRUE(pump_until([&](const Log& l) { return l.count<Ev_Ime>() > 0; }));
    auto pre = log.all<Ev_Ime>()[0];
    EXPECT_EQ(pre.surface, w);
    EXPECT_EQ(pre.preedit, "\xe4\xb8\xad\xe6\x96\x87");
    // IBus counts the cursor in characters; 1 becomes byte 3, after the first three-byte
    // character.
    EXPECT_EQ(pre.cursor_begin, 3);
    EXPECT_EQ(pre.cursor_end, 3);

    // The last argument says whether the text is visible. When false, the preedit is emptied and
    // the cursor becomes -1, whatever text came along.
    ibus.emit("UpdatePreeditText", {ibus_text_value("x"), dbus::Value(std::uint32_t{1}), dbus::Value(false)});
    auto hidden = next_ime();
    EXPECT_EQ(hidden.preedit, "");
    EXPECT_EQ(hidden.cursor_begin, -1);

    ibus.emit("CommitText", {ibus_text_value("\xe4\xbd\xa0\xe5\xa5\xbd")});
    EXPECT_EQ(next_ime().commit, "\xe4\xbd\xa0\xe5\xa5\xbd");

    // Offset -2 and length 3 cover two characters before the cursor and one after it.
    ibus.emit("DeleteSurroundingText", {dbus::Value(std::int32_t{-2}), dbus::Value(std::uint32_t{3})});
    auto del = next_ime();
    EXPECT_EQ(del.delete_before, 5u);  // "é中" in bytes
    EXPECT_EQ(del.delete_after, 1u);   // "y"
    EXPECT_EQ(del.cursor_begin, -1);

    // Without keyboard focus nothing comes.
    state().focused = nullptr;
    ibus.emit("CommitText", {ibus_text_value("lost")});
    ibus.emit("ShowPreeditText", {});
    log.clear();
    // Absence cannot be waited for with a predicate, so this gives the signals time to arrive, and
    // the second pump takes in what is left.
    pump(300);
    pump(0);
    EXPECT_EQ(log.count<Ev_Ime>(), 0u);
}

}  // namespace
