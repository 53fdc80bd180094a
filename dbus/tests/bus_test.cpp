// The connection against a real private dbus-daemon, with outside tools as independent peers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "dbus/connection.hpp"
#include "dbus/writer.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace dbus;

// Gives every test a daemon of its own, held in `session` for as long as the fixture lives. `open`
// records a failure and returns null when it can't connect, which is why the tests assert on the
// pointer before using it.
struct Bus : ::testing::Test {
    testkit::Dbus_Session session;
    void SetUp() override {
        auto s = testkit::start_dbus_session();
        ASSERT_TRUE(s.has_value()) << s.error();
        session = std::move(*s);
    }
    Connection_Ptr open() {
        auto c = connect_address(session.address, 5000);
        EXPECT_TRUE(c.has_value()) << (c ? "" : name(c.error()));
        return c ? std::move(*c) : nullptr;
    }
};

// Polls and dispatches until `done` holds or two seconds pass.
template <class Pred>
bool pump_until(std::initializer_list<Connection*> conns, Pred done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // The short poll limit lets the loop look at `done` again even when no socket has anything
        // to read, as when a test waits for a child process to exit.
        std::vector<pollfd> fds;
        for (Connection* c : conns) fds.push_back({.fd = c->fd, .events = POLLIN});
        ::poll(fds.data(), fds.size(), 20);
        // Dispatches after a poll that timed out too, so messages already read are routed. The
        // result is ignored, which lets a test wait for a connection to be lost.
        for (Connection* c : conns) dispatch(*c);
    }
    return true;
}

// Only builds the message. Callers keep it in a variable because sending writes the serial into
// it, which some tests read afterwards.
Message bus_call(std::string member, std::vector<Value> body = {}) {
    return method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", std::move(member),
                       std::move(body));
}

// A failed ASSERT in here returns from this helper only; the test that called it carries on.
void add_match(Connection& c, std::string rule) {
    Message m = bus_call("AddMatch", {Value(std::move(rule))});
    auto r = call(c, m, 5000);
    ASSERT_EQ(r.error, Error::None) << error_text(r.reply);
}

TEST_F(Bus, HelloGivesUniqueName) {
    auto c = open();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->unique_name.starts_with(":"));
    EXPECT_FALSE(c->guid.empty());
    EXPECT_TRUE(c->unix_fds);
    EXPECT_TRUE(c->connected);
    Message id = bus_call("GetId");
    auto r = call(*c, id, 5000);
    ASSERT_EQ(r.error, Error::None);
    // The bus id is 128 bits written in hexadecimal, so 32 characters. A reply of another type
    // falls back to the empty string and fails the comparison.
    EXPECT_EQ(as_string(r.reply.body.at(0)).value_or("").size(), 32u);
}

// Nobody owns the name, so the daemon itself answers with an error. `call` reports that as Remote
// and still hands over the reply, from which the error's name and text are read.
TEST_F(Bus, CallErrorsAreRemote) {
    auto c = open();
    ASSERT_TRUE(c);
    Message m = method_call("org.example.Nobody", "/", "org.example.Nobody", "Hi");
    auto r = call(*c, m, 5000);
    EXPECT_EQ(r.error, Error::Remote);
    EXPECT_EQ(r.reply.error_name, "org.freedesktop.DBus.Error.ServiceUnknown");
    EXPECT_FALSE(error_text(r.reply).empty());
}

TEST_F(Bus, CallAsyncRunsItsCallbackOnceInDispatch) {
    auto c = open();
    ASSERT_TRUE(c);
    struct Seen {
        int calls = 0;
        // Starts as an error so that the None checked below must have come from the callback.
        Error error = Error::Timeout;
        std::vector<std::string> names;
    } seen;
    Message m = bus_call("ListNames");
    auto serial = call_async(
        *c, m,
        [](Connection&, const Message* reply, Error e, void* user) {
            auto* s = static_cast<Seen*>(user);
            ++s->calls;
            s->error = e;
            // `reply` may be null when the call failed, so it is tested before its body is
            // touched.
            if (auto names = reply ? as_strings(reply->body.at(0)) : std::nullopt)
                for (auto n : *names) s->names.emplace_back(n);
        },
        &seen);
    ASSERT_TRUE(serial.has_value());
    // The callback must not run inside call_async itself, only from a later dispatch.
    EXPECT_EQ(seen.calls, 0);
    ASSERT_TRUE(pump_until({c.get()}, [&] { return seen.calls > 0; }));
    // One more dispatch after the answer would show up as a second call if the pending entry had
    // stayed.
    dispatch(*c);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.error, Error::None);
    EXPECT_NE(std::find(seen.names.begin(), seen.names.end(), c->unique_name), seen.names.end());
}

TEST_F(Bus, SignalFilters) {
    auto a = open(), b = open();
    ASSERT_TRUE(a && b);
    // The bus now passes on signals from anyone, so what tells the handlers apart is the filters
    // given to on_signal and not the match rule.
    add_match(*b, "type='signal'");
    struct Log {
        std::vector<std::string> got;
        Connection* conn;
        std::int32_t self_id = 0;
    } log{.conn = b.get()};
    // An empty interface, member, path or sender sets no condition: this handler hears Ping from
    // both interfaces used below.
    on_signal(
        *b, "", "Ping",
        [](Connection&, const Message& m, void* u) {
            static_cast<Log*>(u)->got.push_back("member-only:" + m.interface);
        },
        &log);
    // Neither signal below has this interface, so an entry from this handler would make the
    // comparison fail.
    on_signal(
        *b, "org.example.Other", "",
        [](Connection&, const Message&, void* u) { static_cast<Log*>(u)->got.push_back("other-interface"); }, &log);
    on_signal(
        *b, "", "",
        [](Connection&, const Message& m, void* u) { static_cast<Log*>(u)->got.push_back("path:" + m.path); }, &log,
        "/only/here");
    on_signal(
        *b, "", "", [](Connection&, const Message&, void* u) { static_cast<Log*>(u)->got.push_back("sender"); }, &log,
        "", a->unique_name);
    // Removes itself during the pass: called once, the handlers after it still run.
    log.self_id = on_signal(
        *b, "", "Ping",
        [](Connection& c, const Message&, void* u) {
            auto* l = static_cast<Log*>(u);
            l->got.push_back("once");
            off_signal(c, l->self_id);
        },
        &log);
    on_signal(
        *b, "", "Ping", [](Connection&, const Message&, void* u) { static_cast<Log*>(u)->got.push_back("last"); },
        &log);
    Message s1 = signal_message("/a", "org.example.One", "Ping", {Value(std::string("x"))});
    Message s2 = signal_message("/only/here", "org.example.Two", "Ping");
    ASSERT_TRUE(send(*a, s1).has_value());
    ASSERT_TRUE(send(*a, s2).has_value());
    // Each signal adds four entries: the first misses the path handler, and the second comes after
    // the handler that removed itself.
    ASSERT_TRUE(pump_until({b.get()}, [&] { return log.got.size() >= 8; }));
    // Handlers run in the order they were registered, and the first signal is finished before the
    // second begins.
    std::vector<std::string> want = {"member-only:org.example.One", "sender",          "once",   "last",
                                     "member-only:org.example.Two", "path:/only/here", "sender", "last"};
    EXPECT_EQ(log.got, want);
    // Six handlers were registered and one took itself off.
    EXPECT_EQ(b->handlers.size(), 5u);  // the removed one is gone after the outermost dispatch
}

// A reply of every kind of container, written through the message writer.
void reply_written(Connection& c, const Message& call) {
    Writer w = write_message(
        Message{.type = Message_Type::Method_Return, .destination = call.sender, .reply_serial = call.serial},
        "a{sv}asay(nd)");
    // Containers are closed from the inside out, one close for each open. In the first entry the
    // variant is closed before the entry; in the second the inner array goes first, then the
    // variant, the entry and last the outer array.
    open_array(w);
    open_entry(w);
    add_string(w, "k");
    open_variant(w, "t");
    // 2 to the power of 63 doesn't fit a signed 64-bit integer, so a reader that treated "t" as
    // signed would print it wrong.
    add_u64(w, std::uint64_t{1} << 63);
    close_container(w);
    close_container(w);
    open_entry(w);
    add_string(w, "list");
    open_variant(w, "as");
    open_array(w);
    add_string(w, "x");
    add_string(w, "y");
    close_container(w);
    close_container(w);
    close_container(w);
    close_container(w);
    open_array(w);
    // The empty string in the middle checks that an element without text keeps its place.
    for (const char* s : {"a", "", "b c"}) add_string(w, s);
    close_container(w);
    const std::uint8_t bytes[] = {0, 255};
    // Writes the whole "ay" at once, so there is no array to open or close around it.
    add_bytes(w, bytes);
    open_struct(w);
    add_i16(w, -3);
    add_double(w, 0.5);
    close_container(w);
    EXPECT_TRUE(send(c, w).has_value());
}

// The object the peers call. Returning true says the call was dealt with; false leaves it to the
// connection, which answers with an UnknownMethod error.
bool serve(Connection& c, const Message& m, void*) {
    if (m.interface != "org.example.Echo") return false;
    // The `|| true` reports the call as handled even when the reply failed, so the connection
    // doesn't answer it a second time as unknown.
    if (m.member == "Echo") return reply(c, m, m.body) == Error::None || true;
    if (m.member == "Fail") return reply_error(c, m, "org.example.Error.Sad", "it failed") == Error::None || true;
    // A path may not end in a slash, so this reply can't be encoded. The caller then gets the
    // error that UnknownMethodAndFailedReplies expects.
    if (m.member == "Bad") return reply(c, m, {object_path("/bad/")}), true;
    if (m.member == "Written") return reply_written(c, m), true;
    return false;
}

TEST_F(Bus, ObjectCalledByBusctl) {
    auto c = open();
    ASSERT_TRUE(c);
    c->on_method = serve;
    testkit::Temp_Dir dir;
    auto log = dir.path / "busctl.log";
    auto p = testkit::spawn({"busctl", "--address=" + session.address, "call", c->unique_name, "/obj",
                             "org.example.Echo", "Echo", "sas", "hello", "2", "a", "b"},
                            {.log = log});
    ASSERT_TRUE(p.has_value()) << p.error();
    // busctl waits for its reply while this loop dispatches, so the call is served and the child's
    // exit noticed on the same thread.
    ASSERT_TRUE(pump_until({c.get()}, [&] { return !p->running(); }));
    // busctl prints the signature and then the values, an array as its count followed by its
    // elements.
    EXPECT_EQ(p->log_text(), "sas \"hello\" 2 \"a\" \"b\"\n");
}

// busctl (another client's decoder) reads a reply the writer made as it was written.
TEST_F(Bus, WrittenReplyReadByBusctl) {
    auto c = open();
    ASSERT_TRUE(c);
    c->on_method = serve;
    testkit::Temp_Dir dir;
    auto log = dir.path / "busctl.log";
    auto p = testkit::spawn(
        {"busctl", "--address=" + session.address, "call", c->unique_name, "/obj", "org.example.Echo", "Written"},
        {.log = log});
    ASSERT_TRUE(p.has_value()) << p.error();
    ASSERT_TRUE(pump_until({c.get()}, [&] { return !p->running(); }));
    // Read along the signature: 2 entries, the first a "t" variant and the second an "as" variant
    // of 2 strings, then 3 strings, 2 bytes, and the two fields of the struct.
    EXPECT_EQ(
        p->log_text(),
        "a{sv}asay(nd) 2 \"k\" t 9223372036854775808 \"list\" as 2 \"x\" \"y\" 3 \"a\" \"\" \"b c\" 2 0 255 -3 0.5\n");
}

TEST_F(Bus, EveryConnectionAnswersAPingOnAnyPath) {
    auto c = open();
    ASSERT_TRUE(c);
    int served = 0;
    c->on_method_data = &served;
    // Counts the call and then returns false, so a Ping that got this far would be refused as well
    // as counted.
    c->on_method = [](Connection&, const Message&, void* u) { return ++*static_cast<int*>(u), false; };
    for (const char* path : {"/", "/org/a11y/atspi/accessible/root"}) {
        testkit::Temp_Dir dir;
        auto p = testkit::spawn({"busctl", "--address=" + session.address, "call", c->unique_name, path,
                                 "org.freedesktop.DBus.Peer", "Ping"},
                                {.log = dir.path / "busctl.log"});
        ASSERT_TRUE(p.has_value()) << p.error();
        ASSERT_TRUE(pump_until({c.get()}, [&] { return !p->running(); }));
        // A successful Ping has an empty reply, for which busctl prints nothing.
        EXPECT_EQ(p->log_text(), "") << path << ": a refusal is told as \"Call failed\"";
    }
    EXPECT_EQ(served, 0) << "answered before the program's own methods";
}

TEST_F(Bus, UnknownMethodAndFailedReplies) {
    auto server = open(), client = open();
    ASSERT_TRUE(server && client);
    server->on_method = serve;
    struct Out {
        int done = 0;
        std::string name, text;
        Error error = Error::None;
    };
    // Used for three calls at once: the lambda captures nothing, so it converts to a plain
    // function pointer, and the Out passed along with each call keeps their results apart.
    auto capture = [](Connection&, const Message* r, Error e, void* u) {
        auto* o = static_cast<Out*>(u);
        ++o->done;
        o->error = e;
        // Copies the name and text out, because the message belongs to the connection and is not
        // kept for the test.
        if (r) o->name = r->error_name, o->text = std::string(error_text(*r));
    };
    Out unknown, failed, bad;
    Message m1 = method_call(server->unique_name, "/obj", "org.example.Nothing", "Frob");
    Message m2 = method_call(server->unique_name, "/obj", "org.example.Echo", "Fail");
    Message m3 = method_call(server->unique_name, "/obj", "org.example.Echo", "Bad");
    ASSERT_TRUE(call_async(*client, m1, capture, &unknown));
    ASSERT_TRUE(call_async(*client, m2, capture, &failed));
    ASSERT_TRUE(call_async(*client, m3, capture, &bad));
    // A call that wants no reply gets none.
    Message quiet = method_call(server->unique_name, "/obj", "org.example.Nothing", "Frob");
    quiet.flags = No_Reply_Expected;
    ASSERT_TRUE(send(*client, quiet));
    // Both ends live on this thread, so both have to be pumped: the server to answer and the
    // client to receive.
    ASSERT_TRUE(pump_until({server.get(), client.get()}, [&] { return unknown.done && failed.done && bad.done; }));
    EXPECT_EQ(unknown.error, Error::Remote);
    EXPECT_EQ(unknown.name, "org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_EQ(unknown.text, "Method \"Frob\" on interface \"org.example.Nothing\" is not implemented by this client");
    EXPECT_EQ(failed.name, "org.example.Error.Sad");
    EXPECT_EQ(failed.text, "it failed");
    // Encoding failed on the server's side, yet the client still gets an answer and isn't left
    // waiting.
    EXPECT_EQ(bad.name, "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(bad.text, "the reply could not be encoded");
}

TEST_F(Bus, DescriptorRoundTrip) {
    auto server = open(), client = open();
    ASSERT_TRUE(server && client);
    // The server reads the text behind the descriptor it gets and answers with a memfd holding it twice.
    server->on_method = [](Connection& c, const Message& m, void*) {
        // The body carries an index into the message's descriptor list, not a descriptor number
        // that could be used directly.
        auto* idx = m.body.empty() ? nullptr : std::get_if<Unix_Fd>(&m.body[0]);
        if (!idx) return false;
        int fd = m.fds.at(static_cast<std::size_t>(*idx));
        char buf[64] = {};
        // Reads from offset 0 explicitly. The received descriptor shares its file position with
        // the sender's, which stands at the end after the write, so a plain read would return
        // nothing.
        ssize_t n = ::pread(fd, buf, sizeof buf, 0);
        std::string text(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
        int out = ::memfd_create("answer", MFD_CLOEXEC);
        std::string twice = text + text;
        EXPECT_EQ(::write(out, twice.data(), twice.size()), static_cast<ssize_t>(twice.size()));
        Message r{.type = Message_Type::Method_Return,
                  .destination = m.sender,
                  .reply_serial = m.serial,
                  .body = {Value(Unix_Fd{0})},
                  .fds = {out}};
        // The receiver gets a descriptor of its own, so the handler closes its copy once the
        // message is sent.
        EXPECT_TRUE(send(c, r).has_value());
        ::close(out);
        return true;
    };
    int in = ::memfd_create("question", MFD_CLOEXEC);
    ASSERT_EQ(::write(in, "abc", 3), 3);
    Message m = method_call(server->unique_name, "/obj", "org.example.Fd", "Take", {Value(Unix_Fd{0})});
    m.fds = {in};
    struct Got {
        bool done = false;
        std::string text;
    } got;
    ASSERT_TRUE(call_async(
        *client, m,
        [](Connection&, const Message* r, Error e, void* u) {
            auto* g = static_cast<Got*>(u);
            // Set before the assertions, since a failed ASSERT returns from the lambda and the
            // loop below would otherwise run until its time limit.
            g->done = true;
            ASSERT_EQ(e, Error::None);
            ASSERT_EQ(r->fds.size(), 1u);
            char buf[64] = {};
            ssize_t n = ::pread(r->fds[0], buf, sizeof buf, 0);
            g->text.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
        },
        &got));
    ::close(in);
    ASSERT_TRUE(pump_until({server.get(), client.get()}, [&] { return got.done; }));
    EXPECT_EQ(got.text, "abcabc");
    // No received descriptor may be left on the connection without a message that holds it.
    EXPECT_TRUE(client->fds.empty());
    // The received descriptor was closed once the callback returned.
    auto answer = std::find_if(client->arena.begin(), client->arena.end(),
                               [](const auto& m) { return m->type == Message_Type::Method_Return; });
    ASSERT_NE(answer, client->arena.end());
    EXPECT_TRUE((*answer)->fds.empty());
}

TEST_F(Bus, SyncCallReturnsDescriptorsToTheCaller) {
    auto server = open(), client = open();
    ASSERT_TRUE(server && client);
    // Both ends of the pipe are closed after sending. The byte stays readable because the
    // descriptor on its way to the client keeps the pipe alive.
    server->on_method = [](Connection& c, const Message& m, void*) {
        int p[2];
        EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
        EXPECT_EQ(::write(p[1], "z", 1), 1);
        Message r{.type = Message_Type::Method_Return,
                  .destination = m.sender,
                  .reply_serial = m.serial,
                  .body = {Value(Unix_Fd{0})},
                  .fds = {p[0]}};
        EXPECT_TRUE(send(c, r).has_value());
        ::close(p[0]);
        ::close(p[1]);
        return true;
    };
    Message m = method_call(server->unique_name, "/obj", "org.example.Fd", "Give");
    ASSERT_TRUE(send(*client, m));  // warm-up: ensures the route exists before the blocking call below
    // The server must be dispatched while the client blocks, so serve from a second thread.
    std::atomic<bool> stop = false;
    // Until the join, this thread alone dispatches the server's connection; the main thread only
    // reads its unique name and works with the client.
    std::thread t([&] {
        while (!stop) {
            pollfd p{.fd = server->fd, .events = POLLIN};
            ::poll(&p, 1, 20);
            dispatch(*server);
        }
    });
    Message m2 = method_call(server->unique_name, "/obj", "org.example.Fd", "Give");
    auto r = call(*client, m2, 5000);
    stop = true;
    // Joined before the assertions below: a failed ASSERT returns from the test, and destroying a
    // std::thread that is still joinable ends the program.
    t.join();
    ASSERT_EQ(r.error, Error::None);
    ASSERT_EQ(r.reply.fds.size(), 1u);
    char ch = 0;
    EXPECT_EQ(::read(r.reply.fds[0], &ch, 1), 1);
    EXPECT_EQ(ch, 'z');
    // After a blocking call the descriptors belong to the caller, unlike those given to a
    // callback, which are closed when it returns.
    close_fds(r.reply);
    // The reply to the warm-up call was queued by `call` and is dropped by dispatch: no pending entry.
    EXPECT_TRUE(std::any_of(client->queue.begin(), client->queue.end(), [&](const Queued_Message& q) {
        return q.message->reply_serial == m.serial && q.message->fds.size() == 1;
    }));
    auto d = dispatch(*client);
    EXPECT_EQ(d.error, Error::None);
    // A reply that nobody waits for still counts as routed and leaves the queue.
    EXPECT_GE(d.routed, 1);
    EXPECT_TRUE(client->queue.empty());
}

TEST_F(Bus, MessagesArrivingDuringCallAreRoutedInOrder) {
    auto a = open(), b = open();
    ASSERT_TRUE(a && b);
    std::vector<std::string> seen;
    on_signal(
        *a, "org.example.Order", "",
        [](Connection&, const Message& m, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(m.member); },
        &seen);
    a->on_method = [](Connection&, const Message& m, void* u) {
        static_cast<std::vector<std::string>*>(u)->push_back("call:" + m.member);
        return true;
    };
    a->on_method_data = &seen;
    for (const char* member : {"First", "Second"}) {
        Message s = signal_message("/o", "org.example.Order", member);
        // A signal with a destination is delivered to that connection without a match rule, so
        // none is added here.
        s.destination = a->unique_name;
        ASSERT_TRUE(send(*b, s));
    }
    Message mc = method_call(a->unique_name, "/o", "org.example.Order", "Third");
    mc.flags = No_Reply_Expected;
    ASSERT_TRUE(send(*b, mc));
    Message ping = bus_call("GetId");
    ASSERT_EQ(call(*b, ping, 5000).error, Error::None);  // the bus has passed everything on to a
    Message mine = bus_call("GetId");
    auto r = call(*a, mine, 5000);
    ASSERT_EQ(r.error, Error::None);
    // While `call` waits it only puts other messages aside; handlers run in a later dispatch.
    EXPECT_TRUE(seen.empty());
    EXPECT_GE(a->queue.size(), 3u);
    Message later = signal_message("/o", "org.example.Order", "Fourth");
    later.destination = a->unique_name;
    ASSERT_TRUE(send(*b, later));
    ASSERT_TRUE(pump_until({a.get()}, [&] { return seen.size() >= 4; }));
    // Signals and method calls share one queue, so they come out in the order they arrived, and
    // what was queued goes ahead of what is read later.
    EXPECT_EQ(seen, (std::vector<std::string>{"First", "Second", "call:Third", "Fourth"}));
}

TEST_F(Bus, CallbacksMayCallAndDispatchAgain) {
    auto a = open(), b = open();
    ASSERT_TRUE(a && b);
    struct Log {
        std::vector<std::string> order;
        const Message* first = nullptr;
        std::string first_member_after;
    } log;
    on_signal(
        *a, "org.example.Nest", "",
        [](Connection& c, const Message& m, void* u) {
            auto* l = static_cast<Log*>(u);
            l->order.push_back(m.member);
            // Only the first signal nests, so the handler re-entered for the others does no more
            // than note their names.
            if (m.member != "One") return;
            // Keeps the address so that the message can be read again after the nested dispatch,
            // which must not have freed it.
            l->first = &m;
            Message id = method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
            EXPECT_EQ(call(c, id, 5000).error, Error::None);  // what arrives meanwhile waits its turn
            dispatch(c);                                      // nested: routes, but keeps this message alive
            l->first_member_after = l->first->member;
        },
        &log);
    for (const char* member : {"One", "Two", "Three"}) {
        Message sig = signal_message("/n", "org.example.Nest", member);
        sig.destination = a->unique_name;
        ASSERT_TRUE(send(*b, sig));
    }
    Message sync = bus_call("GetId");
    // The bus handles what `b` sends in order, so once this is answered the three signals have
    // been passed on to `a`.
    ASSERT_EQ(call(*b, sync, 5000).error, Error::None);
    ASSERT_TRUE(pump_until({a.get()}, [&] { return log.order.size() >= 3; }));
    // "One" is noted before the nested call and dispatch, so it stays first even when the others
    // are routed from inside its handler.
    EXPECT_EQ(log.order, (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(log.first_member_after, "One");
}

TEST_F(Bus, QueueDuringCallIsBounded) {
    auto a = open(), b = open();
    ASSERT_TRUE(a && b);
    // Goes 500 past the limit, so that many messages at least must be dropped.
    const std::size_t flood = max_queued_messages + 500;
    for (std::size_t i = 0; i < flood; ++i) {
        Message s = signal_message("/o", "org.example.Flood", "Drop");
        s.destination = a->unique_name;
        ASSERT_TRUE(send(*b, s));
    }
    Message sync = bus_call("GetId");
    ASSERT_EQ(call(*b, sync, 10000).error, Error::None);
    Message mine = bus_call("GetId");
    // The call's own answer arrives behind the flood and must still be found once the queue is
    // full.
    ASSERT_EQ(call(*a, mine, 10000).error, Error::None);
    EXPECT_EQ(a->queue.size(), max_queued_messages);
    // A lower bound, because messages other than the flood may be dropped as well.
    EXPECT_GE(a->dropped, flood - max_queued_messages);
    auto queued_floods = std::count_if(a->queue.begin(), a->queue.end(), [](const Queued_Message& q) {
        return q.message->interface == "org.example.Flood";
    });
    // Allows one place in the queue for another message, such as the NameAcquired signal the bus
    // sends to a new connection.
    EXPECT_GE(static_cast<std::size_t>(queued_floods), max_queued_messages - 1);
    int seen = 0;
    on_signal(
        *a, "org.example.Flood", "", [](Connection&, const Message&, void* u) { ++*static_cast<int*>(u); }, &seen);
    dispatch(*a);
    // The handler must hear exactly what was kept, neither a dropped message nor one of them
    // twice.
    EXPECT_EQ(seen, queued_floods);
    EXPECT_TRUE(a->queue.empty());
    // The byte count is kept apart from the queue and has to return to zero with it, or the room
    // left would shrink over time.
    EXPECT_EQ(a->queue_bytes, 0u);
}

TEST_F(Bus, DaemonGoneFinishesEveryPendingCallOnce) {
    auto server = open(), client = open();
    ASSERT_TRUE(server && client);
    int received = 0;
    server->on_method = [](Connection&, const Message&, void* u) {  // never answers
        ++*static_cast<int*>(u);
        return true;
    };
    server->on_method_data = &received;
    struct Count {
        int calls = 0;
        bool had_message = false;
        // Starts as None, so the Disconnected checked below must have been written by the
        // callback.
        Error last = Error::None;
    } counts[3];
    for (auto& count : counts) {
        Message m = method_call(server->unique_name, "/o", "org.example.Slow", "Wait");
        ASSERT_TRUE(call_async(
            *client, m,
            [](Connection&, const Message* r, Error e, void* u) {
                auto* c = static_cast<Count*>(u);
                ++c->calls;
                c->had_message = r != nullptr;
                c->last = e;
            },
            &count));
    }
    // Waits until the server has all three calls, so they are truly unanswered when the daemon
    // stops.
    ASSERT_TRUE(pump_until({server.get(), client.get()}, [&] { return received == 3; }));
    session.daemon.stop();
    ASSERT_TRUE(pump_until({client.get()}, [&] { return !client->connected; }));
    // Another dispatch on the lost connection must not finish the calls a second time.
    dispatch(*client);
    for (auto& count : counts) {
        EXPECT_EQ(count.calls, 1);
        EXPECT_FALSE(count.had_message);
        EXPECT_EQ(count.last, Error::Disconnected);
    }
    EXPECT_EQ(dispatch(*client).error, Error::Disconnected);
    Message m = bus_call("GetId");
    // Sending on a lost connection fails with Not_Connected, while dispatching reports
    // Disconnected.
    EXPECT_EQ(send(*client, m).error(), Error::Not_Connected);
    disconnect(client);
    // `disconnect` also empties the pointer it is given.
    EXPECT_EQ(client, nullptr);
}

TEST_F(Bus, PythonPeerSeesOurSignalAndCallsUs) {
    auto c = open();
    ASSERT_TRUE(c);
    c->on_method = serve;
    testkit::Temp_Dir dir;
    auto script = dir.path / "peer.py";
    {
        FILE* f = std::fopen(script.c_str(), "w");
        // A raw string, so the \x00 and \xff escapes reach Python as written. With introspection
        // off, dbus-python isn't told the argument types, so the script builds each argument with
        // its type spelled out.
        std::fputs(R"(import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
obj = bus.get_object(sys.argv[2], '/obj', introspect=False)
r = obj.Echo(dbus.Dictionary({'k': dbus.UInt64(2**63)}, signature='sv'), dbus.ByteArray(b'\x00\xff'),
             dbus.Struct((dbus.Int16(-3), dbus.Double(0.5)), signature='nd'), dbus_interface='org.example.Echo')
print(repr(int(r[0]['k'])), list(bytes(r[1])), int(r[2][0]), float(r[2][1]))
)",
                   f);
        // Closing writes out the buffered text, which has to be in the file before Python opens
        // it.
        std::fclose(f);
    }
    auto log = dir.path / "py.log";
    auto p = testkit::spawn({"python3", script.string(), session.address, c->unique_name}, {.log = log});
    ASSERT_TRUE(p.has_value());
    ASSERT_TRUE(pump_until({c.get()}, [&] { return !p->running(); }));
    // The values were decoded and encoded again by `serve` on their way back, so a slip in either
    // direction would change this line.
    EXPECT_EQ(p->log_text(), "9223372036854775808 [0, 255] -3 0.5\n");
}

TEST_F(Bus, SerialWrapsToOne) {
    auto c = open();
    ASSERT_TRUE(c);
    // 0 is not a valid serial, so the one after the largest 32-bit number has to be 1.
    c->next_serial = UINT32_MAX;
    Message a = bus_call("GetId");
    auto r = call(*c, a, 5000);
    EXPECT_EQ(r.error, Error::None);
    EXPECT_EQ(a.serial, UINT32_MAX);
    Message b = bus_call("GetId");
    EXPECT_EQ(call(*c, b, 5000).error, Error::None);
    EXPECT_EQ(b.serial, 1u);
}

TEST_F(Bus, EncodedAddressesAndSessionLookup) {
    // "/" written as %2f and %2F reaches the same socket.
    std::string path = session.address.substr(std::string("unix:path=").size());
    std::string encoded;
    for (char ch : path) encoded += ch == '/' ? std::string("%2f") : std::string(1, ch);
    // The first two entries can't be used, so the list has to be followed to its third, where the
    // escaped slashes are turned back.
    auto c = connect_address("tcp:host=localhost,port=1;unix:tmpdir=/tmp;unix:path=" + encoded, 5000);
    ASSERT_TRUE(c.has_value()) << name(c.error());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
    auto s = connect_session(5000);
    EXPECT_TRUE(s.has_value());
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", session.dir.path.c_str(), 1);  // the daemon's socket is named "bus" there
    // With the address variable unset, the lookup falls back to the "bus" socket in the runtime
    // directory.
    auto r = connect_session(5000);
    EXPECT_TRUE(r.has_value());
    testkit::Temp_Dir empty;
    ::setenv("XDG_RUNTIME_DIR", empty.path.c_str(), 1);
    // A runtime directory without that socket is reported as no address, the same as having
    // neither variable.
    EXPECT_EQ(connect_session(5000).error(), Error::No_Address);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(connect_session(5000).error(), Error::No_Address);
}

// A peer that wrote the answer and a signal right behind it: the blocking call's one read
// takes both, and the signal stays in the read buffer where the socket no longer shows it.
TEST(Unrouted, FramesBehindACallsAnswerWaitForTheNextDispatch) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // Built by hand around one end of a socket pair, without a handshake or a daemon, so the test
    // decides exactly which bytes arrive together.
    Connection c;
    c.fd = sv[0];
    c.connected = true;
    // The call below takes serial 9, which the answer written in advance already names as the one
    // it replies to.
    c.next_serial = 9;
    Message answer{
        .type = Message_Type::Method_Return, .serial = 1, .reply_serial = 9, .body = {Value(std::uint32_t{4})}};
    Message later = signal_message("/org/example", "org.example.Peer", "Later", {});
    // Encoding needs a serial that is set, and `send`, which would give one, isn't used here.
    later.serial = 2;
    for (Message* m : {&answer, &later}) {
        auto bytes = encode_message(*m);
        ASSERT_TRUE(bytes);
        ASSERT_EQ(::write(sv[1], bytes->data(), bytes->size()), static_cast<ssize_t>(bytes->size()));
    }
    // Both frames are waiting in the socket, but nothing has been read yet, so nothing counts as
    // unrouted.
    EXPECT_FALSE(unrouted(c));
    int heard = 0;
    on_signal(
        c, "org.example.Peer", "Later", [](Connection&, const Message&, void* n) { ++*static_cast<int*>(n); }, &heard);
    Message ask = method_call("org.example.Peer", "/org/example", "org.example.Peer", "Ask");
    Call_Result r = call(c, ask, 5000);
    ASSERT_EQ(r.error, Error::None);
    // The signal is not in the queue either: it is still undecoded bytes in the read buffer.
    EXPECT_TRUE(c.queue.empty());
    pollfd p{.fd = c.fd, .events = POLLIN};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the signal is already read";
    // This is what a loop has to ask before it waits on the socket, as the poll above would not
    // wake for the signal.
    EXPECT_TRUE(unrouted(c));
    EXPECT_EQ(dispatch(c).routed, 1);
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(unrouted(c));
    ::close(sv[1]);
}

TEST(Address, Resolution) {
    ::setenv("XDG_RUNTIME_DIR", "/run/user/5", 1);
    struct Case {
        const char* address;
        // Empty when the address must be refused with Bad_Address.
        std::optional<std::string> where;
    };
    // What an address resolves to may be at most 107 bytes. A path of 107 fits and one of 108
    // doesn't; an abstract name gains a zero byte in front, so its own limit is 106.
    std::string p107(107, 'p'), p108(108, 'p'), a106(106, 'a'), a107(107, 'a');
    // Malformed escapes such as "%zz" or a cut-off "%4" stay as they are, an empty abstract value
    // is passed over for the next key, and entries that can't be used are skipped. The abstract
    // result is built with its length because it starts with a zero byte.
    const Case cases[] = {
        {"unix:tmpdir=/tmp;unix:path=/run/bus", "/run/bus"},
        {"tcp:host=x,port=5", std::nullopt},
        {"unix:path=/a%20b", "/a b"},
        {"unix:path=/a%zzb%4", "/a%zzb%4"},
        {"unix:abstract=,path=/p", "/p"},
        {"unix:abstract=name", std::string("\0name", 5)},
        {"nocolon;unix:junk,path=/x", "/x"},
        {"unix:runtime=yes", "/run/user/5/bus"},
        {"unix:runtime=no", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = resolve_address(c.address);
        EXPECT_EQ(r.has_value(), c.where.has_value()) << c.address;
        // Both are tested so that a mismatch already recorded above doesn't lead to reading an
        // empty result.
        if (r && c.where) {
            EXPECT_EQ(*r, *c.where) << c.address;
        }
        if (!r) {
            EXPECT_EQ(r.error(), Error::Bad_Address);
        }
    }
    EXPECT_TRUE(resolve_address("unix:path=" + p107).has_value());
    EXPECT_EQ(resolve_address("unix:path=" + p108).error(), Error::Bad_Address);
    EXPECT_TRUE(resolve_address("unix:abstract=" + a106).has_value());
    EXPECT_EQ(resolve_address("unix:abstract=" + a107).error(), Error::Bad_Address);
    ::unsetenv("XDG_RUNTIME_DIR");
    // "runtime=yes" depends on the variable, so the address that resolved in the table is refused
    // once it is unset.
    EXPECT_EQ(resolve_address("unix:runtime=yes").error(), Error::Bad_Address);
}

}  // namespace
