/*
 * Drives the compositor's IPC client from both ends. The frame tests run it against a thread of
 * this same process, which can send cut, oversized or descriptor-laden replies; with both ends in
 * one process, a count of open descriptors before and after shows a leak on either side. Parsers
 * are fed literal JSON. Other tests start a real compositor, the screenshot program or a small
 * Python listener and wait for the effects. Each fake server is declared before its connection, so
 * the client end closes first and the server's thread can be joined.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <yyjson.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "apps/compipc/compipc.hpp"
#include "apps/conf/conf.hpp"
#include "comp/testing/harness.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace std::chrono_literals;
using compipc::Error;

// send may take only part of the bytes, so the loop drops what went out and sends the rest.
// MSG_NOSIGNAL turns a client that has hung up into a false return, where SIGPIPE would end the
// whole test program.
bool send_bytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t w = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (w <= 0) return false;
        bytes.remove_prefix(std::size_t(w));
    }
    return true;
}

std::string header(std::uint32_t type, std::uint32_t length) {
    std::string h(compipc::header_size, '\0');
    compipc::encode_header(h.data(), type, length);
    return h;
}

// A socket that answers one connection's request with `answer(fd)`, in a thread of its own.
struct Fake_Server {
    // Stands before path because members are initialised in this order and path is built from it.
    testkit::Temp_Dir dir;
    std::string path;
    int listener = -1;
    std::thread thread;

    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns, even if the thread has not reached accept4 yet. The thread holds
    // this, so the object must stay where it was built.
    explicit Fake_Server(std::function<void(int)> answer) : path((dir.path / "ipc.sock").string()) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path.c_str());
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener, 4), 0);
        thread = std::thread([this, answer] {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            char h[compipc::header_size];
            if (::recv(fd, h, sizeof h, MSG_WAITALL) == ssize_t(sizeof h)) {
                auto head = compipc::decode_header(h, compipc::max_request);
                std::string payload(head ? head->length : 0, '\0');
                if (!payload.empty()) ::recv(fd, payload.data(), payload.size(), MSG_WAITALL);
                answer(fd);
            }
            // Waits for the client to go, so that the end of the stream is the client's doing.
            char sink[256];
            while (::recv(fd, sink, sizeof sink, 0) > 0) {
            }
            ::close(fd);
        });
    }
    // The shutdown wakes a thread still waiting in accept4 when no client came. The join comes
    // before the close, so the thread is done with the descriptor by then; it also waits for the
    // client to hang up, so a connection held open by the caller would block here.
    ~Fake_Server() {
        ::shutdown(listener, SHUT_RDWR);
        thread.join();
        ::close(listener);
    }
};

// The connection is local, so it closes on return and lets the server's thread reach its end.
std::expected<std::string, compipc::Failure> ask(const Fake_Server& s, std::uint32_t type = 3) {
    auto c = compipc::connect(s.path);
    if (!c) return std::unexpected(c.error());
    return compipc::request(*c, type, "[]");
}

TEST(CompIpcFrames, RepliesAreCheckedBeforeAnythingIsAllocated) {
    struct Case {
        const char* name;
        std::function<void(int)> answer;
        std::optional<Error> error;  // nullopt: success
        std::size_t size = 0;
    };
    // A reply may be larger than a request: the window list of thousands of windows.
    const std::string past_request(compipc::max_request + 1, 'x'), largest(compipc::max_reply, 'x');
    // The lambdas hold past_request and largest by reference, so both strings must outlive this
    // table. The two Too_Large cases send a header alone: the error has to come from the length
    // field, since no payload ever arrives.
    const Case cases[] = {
        {"a reply of its request", [](int fd) { send_bytes(fd, compipc::encode(3, "[1]")); }, {}, 3},
        {"length 0", [](int fd) { send_bytes(fd, header(3, 0)); }, {}, 0},
        {"1 MiB and one byte",
         [&](int fd) { send_bytes(fd, compipc::encode(3, past_request)); },
         {},
         past_request.size()},
        {"exactly 64 MiB", [&](int fd) { send_bytes(fd, compipc::encode(3, largest)); }, {}, largest.size()},
        {"64 MiB and one byte", [](int fd) { send_bytes(fd, header(3, compipc::max_reply + 1)); }, Error::Too_Large},
        {"4 GiB announced", [](int fd) { send_bytes(fd, header(3, 0xffffffffu)); }, Error::Too_Large},
        {"wrong magic", [](int fd) { send_bytes(fd, "i3-IPC" + header(3, 0).substr(6)); }, Error::Bad_Magic},
        {"a truncated frame",
         [](int fd) {
             // Promises 100 bytes and delivers 10. The shutdown ends the stream at once, so the
             // client sees Closed and does not wait for its deadline.
             send_bytes(fd, header(3, 100) + "only ten..");
             ::shutdown(fd, SHUT_WR);
         },
         Error::Closed},
        {"a truncated header",
         [](int fd) {
             send_bytes(fd, "i3-ip");
             ::shutdown(fd, SHUT_WR);
         },
         Error::Closed},
        {"another type is still a reply", [](int fd) { send_bytes(fd, compipc::encode(7, "ok")); }, {}, 2},
        {"events first are passed over",
         [](int fd) { send_bytes(fd, compipc::encode(compipc::event_bit | 1, "") + compipc::encode(3, "[]")); },
         {},
         2},
    };
    for (const Case& c : cases) {
        int before = testkit::open_fd_count();
        {
            Fake_Server s(c.answer);
            auto r = ask(s);
            if (c.error) {
                ASSERT_FALSE(r) << c.name;
                EXPECT_EQ(r.error().error, *c.error) << c.name << ": " << compipc::failure_text(r.error());
            } else {
                ASSERT_TRUE(r) << c.name << ": " << compipc::failure_text(r.error());
                EXPECT_EQ(r->size(), c.size) << c.name;
            }
        }
        EXPECT_EQ(testkit::open_fd_count(), before) << c.name << ": no socket is left open";
    }
    // A request stays within 1 MiB: refused before anything is sent.
    Fake_Server s([](int) {});
    auto c = compipc::connect(s.path);
    ASSERT_TRUE(c);
    // One byte over the limit. The server answers nothing, so a request that did go out would end
    // as a Timeout instead.
    auto past = compipc::request(*c, 0, std::string(compipc::max_request + 1, 'x'));
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().error, Error::Too_Large);
}

TEST(CompIpcFrames, ASilentCompositorFailsInAboutTwoSeconds) {
    int before = testkit::open_fd_count();
    {
        Fake_Server s([](int) {});
        // The clock starts after the server is up, so its setup is not counted. The lower bound
        // rules out a client that gives up at once, the upper one a client that waits on.
        auto t0 = std::chrono::steady_clock::now();
        auto r = ask(s);
        auto took = std::chrono::steady_clock::now() - t0;
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().error, Error::Timeout);
        EXPECT_GE(took, 1500ms);
        EXPECT_LE(took, 3000ms);
    }
    EXPECT_EQ(testkit::open_fd_count(), before) << "no socket is left open";
}

TEST(CompIpcFrames, NoSocketNamedIsAClearFailure) {
    const char* saved = std::getenv("TANVOSOCK");
    // Copied, because the pointer from getenv may no longer hold the old value once the variable
    // is changed.
    std::string keep = saved ? saved : "";
    ::unsetenv("TANVOSOCK");
    int before = testkit::open_fd_count();
    auto r = compipc::request(comp::ZVO_MSG_GET_OUTPUTS);
    EXPECT_EQ(testkit::open_fd_count(), before) << "no socket was made";
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error, Error::No_Socket);
    // A Unix socket address has room for 108 bytes of path on Linux, so 200 characters must be
    // refused, not cut to another path.
    EXPECT_EQ(compipc::connect(std::string(200, 'x')).error().error, Error::Path_Too_Long);
    auto none = compipc::connect("/nonexistent/tanvo.sock");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().error, Error::Connect);
    if (saved) ::setenv("TANVOSOCK", keep.c_str(), 1);
}

TEST(CompIpcFrames, DescriptorsAreKeptOnceAndNeverLeak) {
    int before = testkit::open_fd_count();
    {
        Fake_Server s([](int fd) {
            // Sending puts a reference to each memory file in the message, so the server can close
            // its own copies right after. request_fd keeps one and must close the other.
            int a = ::memfd_create("a", MFD_CLOEXEC), b = ::memfd_create("b", MFD_CLOEXEC);
            std::string reply = compipc::encode(6, "{}");
            EXPECT_TRUE(testkit::send_with_fds(fd, reply, {a, b}));
            ::close(a);
            ::close(b);
        });
        auto c = compipc::connect(s.path);
        ASSERT_TRUE(c);
        auto f = compipc::request_fd(*c, 6, "out");
        ASSERT_TRUE(f) << compipc::failure_text(f.error());
        EXPECT_GE(f->fd, 0);
        // Close-on-exec belongs to a descriptor and does not travel with it, so MFD_CLOEXEC on the
        // sender's side says nothing about the received one.
        EXPECT_EQ(::fcntl(f->fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "received close-on-exec";
        EXPECT_EQ(f->frame.payload, "{}");
    }
    EXPECT_EQ(testkit::open_fd_count(), before) << "the second descriptor was closed, the first with its frame";
    {
        Fake_Server s([](int fd) {
            std::vector<int> many;
            // Forty descriptors overflow the client's control buffer, so the kernel delivers only
            // a part and marks the message as cut. The whole reply then fails, though its payload
            // is intact, and the descriptors that did arrive must still be closed.
            for (int i = 0; i < 40; ++i) many.push_back(::memfd_create("m", MFD_CLOEXEC));
            std::string reply = compipc::encode(6, "{}");
            EXPECT_TRUE(testkit::send_with_fds(fd, reply, many));
            for (int m : many) ::close(m);
        });
        auto c = compipc::connect(s.path);
        ASSERT_TRUE(c);
        auto f = compipc::request_fd(*c, 6, "out");
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().error, Error::Descriptors) << "more than the control space holds: cut short";
    }
    EXPECT_EQ(testkit::open_fd_count(), before);
}

// A capture's planes: up to four descriptors are kept, every further one is closed.
TEST(CompIpcFrames, PlaneDescriptorsKeptUpToFour) {
    int before = testkit::open_fd_count();
    // One count below the limit and one above it: 2 sent gives 2 kept, 6 sent gives 4 kept and 2
    // closed.
    for (int sent : {2, 6}) {
        Fake_Server s([sent](int fd) {
            std::vector<int> planes;
            for (int i = 0; i < sent; ++i) planes.push_back(::memfd_create("plane", MFD_CLOEXEC));
            EXPECT_TRUE(testkit::send_with_fds(fd, compipc::encode(7, "{\"ok\":true}"), planes));
            for (int p : planes) ::close(p);
        });
        auto c = compipc::connect(s.path);
        ASSERT_TRUE(c);
        auto f = compipc::request_fds(*c, 7, "5");
        ASSERT_TRUE(f) << compipc::failure_text(f.error());
        EXPECT_EQ(f->fds.size(), std::size_t(std::min(sent, 4)));
        for (int fd : f->fds) EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
    EXPECT_EQ(testkit::open_fd_count(), before) << "a descriptor past the fourth stayed open";
}

TEST(CompIpcCommands, RepliesReadAsSuccessOrTheReason) {
    EXPECT_TRUE(compipc::command_result("{\"success\":true}"));
    EXPECT_TRUE(compipc::command_result("[{\"success\":true},{\"success\":true}]"));
    EXPECT_EQ(compipc::command_result("{\"success\":false,\"error\":\"no window id:9\"}").error(), "no window id:9");
    EXPECT_EQ(compipc::command_result("[{\"success\":true},{\"success\":false,\"error\":\"second\"}]").error(),
              "second");
    EXPECT_EQ(compipc::command_result("{\"success\":false}").error(), "the compositor refused the command");
    // An empty array and a missing or non-boolean success do not count as success: a reply that
    // cannot be understood gets a text of its own, distinct from a refusal.
    for (const char* bad : {"", "[]", "{}", "{\"success\":\"yes\"}", "not json", "[1]"})
        EXPECT_EQ(compipc::command_result(bad).error(), "the compositor's reply could not be read") << bad;
}

// The caller must close the descriptor. The write leaves the file offset at the end, so a reader
// cannot count on starting from the offset it finds.
int memfd_of(std::size_t size, std::uint8_t fill) {
    int fd = ::memfd_create("picture", MFD_CLOEXEC);
    std::string bytes(size, char(fill));
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(size));
    return fd;
}

TEST(CompIpcCaptures, TheMemoryFileMustHoldStrideTimesHeight) {
    int fd = memfd_of(12 * 3, 7);  // 2 × 3 pixels, rows of 12 bytes (4 of padding)
    auto p = compipc::read_capture(fd, "{\"ok\":true,\"kind\":\"shm\",\"w\":2,\"h\":3,\"stride\":12}");
    ASSERT_TRUE(p) << compipc::failure_text(p.error());
    EXPECT_EQ(p->w, 2);
    EXPECT_EQ(p->px.size(), 2u * 3 * 4) << "rows without their padding";
    EXPECT_EQ(p->at(1, 2), (std::array<int, 4>{7, 7, 7, 7}));
    // The first needs 4 × 12 = 48 bytes of a 36-byte file, the second 4 × 4 = 16 bytes a row in a
    // stride of 12. In the fourth the stride is 2^32, which cut to 32 bits would be 0 and let the
    // huge height fit. The last two must fail on ok and on kind.
    for (const char* bad : {
             "{\"ok\":true,\"kind\":\"shm\",\"w\":2,\"h\":4,\"stride\":12}",   // one row more than the file
             "{\"ok\":true,\"kind\":\"shm\",\"w\":4,\"h\":3,\"stride\":12}",   // stride under the width
             "{\"ok\":true,\"kind\":\"shm\",\"w\":2,\"h\":3,\"stride\":-12}",  // negative
             "{\"ok\":true,\"kind\":\"shm\",\"w\":2,\"h\":2147483647,\"stride\":4294967296}",
             "{\"ok\":false}",
             "{\"ok\":true,\"kind\":\"dmabuf\",\"w\":2,\"h\":3,\"stride\":12}",
         }) {
        // The same descriptor serves each call and is closed once at the end, so read_capture has
        // to leave it open even when it fails.
        auto r = compipc::read_capture(fd, bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().error, Error::Bad_Reply) << bad;
    }
    ::close(fd);
}

// ---- against the compositor ----

compipc::Connection dial(const comptest::Comp& c) {
    // The path is built from the process id, so a test reaches the compositor it started whatever
    // TANVOSOCK says. A failed connect is recorded without ending the test and gives an empty
    // Connection.
    auto conn = compipc::connect((c.runtime / ("tanvo-ipc-" + std::to_string(c.proc.pid) + ".sock")).string());
    EXPECT_TRUE(conn) << compipc::failure_text(conn.error());
    return conn ? std::move(*conn) : compipc::Connection{};
}

TEST(CompIpcCompositor, QueriesCommandsEventsAndCaptures) {
    auto c = comptest::start_comp();
    ASSERT_TRUE(c);
    compipc::Connection conn = dial(*c);
    auto outputs = compipc::request(conn, comp::ZVO_MSG_GET_OUTPUTS);
    ASSERT_TRUE(outputs) << compipc::failure_text(outputs.error());
    yyjson_doc* doc = yyjson_read(outputs->data(), outputs->size(), 0);
    ASSERT_TRUE(doc) << *outputs;
    yyjson_val* first = yyjson_arr_get_first(yyjson_doc_get_root(doc));
    EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(first, "name")), "HEADLESS-1") << *outputs;
    yyjson_val* rect = yyjson_obj_get(first, "rect");
    int w = int(yyjson_get_sint(yyjson_obj_get(rect, "width"))),
        h = int(yyjson_get_sint(yyjson_obj_get(rect, "height")));
    yyjson_doc_free(doc);

    EXPECT_TRUE(compipc::command(conn, "ws-layout 1 floating"));
    auto refused = compipc::command(conn, "resize id:999 10 10");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no window id:999");

    // Events get a connection of their own, apart from the requests and replies on conn. The
    // subscription must come before the signal, or the event could pass before anyone listens.
    compipc::Connection sub = dial(*c);
    ASSERT_TRUE(compipc::subscribe(sub));
    ::kill(c->proc.pid, SIGHUP);  // a reload sends events
    sub.deadline = 10s;
    auto ev = compipc::next_event(sub);
    ASSERT_TRUE(ev) << compipc::failure_text(ev.error());
    EXPECT_EQ(ev->kind, 1u);

    conn.deadline = 10s;
    auto shot = compipc::capture(conn, "out");
    ASSERT_TRUE(shot) << compipc::failure_text(shot.error());
    EXPECT_EQ(shot->w, w);
    EXPECT_EQ(shot->h, h);
    EXPECT_EQ(shot->px.size(), std::size_t(w) * h * 4);
    EXPECT_EQ(shot->at(w / 2, h / 2)[3], 255) << "the screen is opaque";
    auto nothing = compipc::capture(conn, "win 4242");
    EXPECT_FALSE(nothing) << "a capture of no window is refused";
}

TEST(CompIpcCompositor, TheScreenshotProgramSavesAPngOfTheOutput) {
    auto c = comptest::start_comp();
    ASSERT_TRUE(c);
    const std::string sock = (c->runtime / ("tanvo-ipc-" + std::to_string(c->proc.pid) + ".sock")).string();
    // Found from the test's own place, whatever the working directory: a test at build/tests/x
    // gives build/bin/screenshot.
    const auto program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "screenshot";
    testkit::Temp_Dir dir, empty;
    const std::string png = (dir.path / "shot.png").string();
    struct Case {
        const char* name;
        std::vector<std::string> args, env;
        int status;
        std::string output;
    };
    // An empty TANVOSOCK counts as unset: the second case then finds the socket through the
    // runtime folder and the third finds none. The bytes c3 97 are the UTF-8 multiplication sign;
    // the literal is split after them because the 7 of 720 would otherwise be read as part of the
    // hex escape.
    const Case cases[] = {
        {"the socket named",
         {png},
         {"TANVOSOCK=" + sock},
         0,
         png + " (1280\xc3\x97"
               "720)\n"},
        {"the runtime folder's socket",
         {png, "out"},
         {"TANVOSOCK=", "XDG_RUNTIME_DIR=" + c->runtime.string()},
         0,
         png + " (1280\xc3\x97"
               "720)\n"},
        {"no socket",
         {png},
         {"TANVOSOCK=", "XDG_RUNTIME_DIR=" + empty.path.string()},
         1,
         "screenshot: no compositor socket (TANVOSOCK is not set)\n"},
        {"a refused capture",
         {png, "win", "4242"},
         {"TANVOSOCK=" + sock},
         1,
         "screenshot: the compositor refused the capture 'win 4242'\n"},
        {"no arguments", {}, {}, 1, "screenshot: usage: screenshot [--wait-bars] OUT.png [CAPTURE]\n"},
        {"no file to wait for", {"--wait-bars"}, {}, 1, "screenshot: usage: screenshot [--wait-bars] OUT.png [CAPTURE]\n"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> argv = {program.string()};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        auto r = testkit::run(argv, k.env);
        EXPECT_EQ(r.status, k.status) << k.name << ": " << r.output;
        EXPECT_EQ(r.output, k.output) << k.name;
    }
    // Read after all the cases: the refused capture named this same file, and if it had emptied
    // the earlier picture that would show here.
    std::ifstream in(png, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Puts four bytes together, the highest first. The cast to uint8_t is needed because char may
    // be signed, and a byte such as 0x80 would then fill the upper bits with ones.
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
    };
    // Width and height open the IHDR data, after 8 bytes of signature, 4 of length and 4 of type.
    // 1280 is stored as 00 00 05 00.
    EXPECT_EQ(be32(16), 1280u);
    EXPECT_EQ(be32(20), 720u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "no temporary is left";
}

}  // namespace

namespace {

// The focused workspace's layout as the compositor reports it.
std::string focused_layout(const compipc::Connection& conn) {
    // A failed request gives an empty string, as does a reply with no focused workspace, so a
    // caller that polls simply tries again.
    auto ws = compipc::request(conn, comp::ZVO_MSG_GET_WORKSPACES);
    if (!ws) return "";
    yyjson_doc* doc = yyjson_read(ws->data(), ws->size(), 0);
    std::string out;
    std::size_t i, n;
    yyjson_val* v;
    yyjson_arr_foreach(yyjson_doc_get_root(doc), i, n, v) {
        if (yyjson_get_bool(yyjson_obj_get(v, "focused"))) out = yyjson_get_str(yyjson_obj_get(v, "layout"));
    }
    yyjson_doc_free(doc);
    return out;
}

// Sets a variable for one scope and puts the old state back at its end. had tells an unset
// variable from an empty one, which saved alone cannot.
struct Env_Var {
    std::string name, saved;
    bool had;
    Env_Var(std::string n, const std::string& value) : name(std::move(n)) {
        const char* s = std::getenv(name.c_str());
        had = s;
        saved = s ? s : "";
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~Env_Var() {
        if (had)
            ::setenv(name.c_str(), saved.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

TEST(CompIpcReload, TheCompositorRereadsItsConfiguration) {
    auto c = comptest::start_comp({.config_files = {{"compositor.conf", "# mine\ndefault_layout = floating\n"}}});
    ASSERT_TRUE(c);
    const std::string sock = (c->runtime / ("tanvo-ipc-" + std::to_string(c->proc.pid) + ".sock")).string();
    Env_Var env("TANVOSOCK", sock);
    compipc::Connection conn = dial(*c);
    // Checked before the change, so that tiling later on cannot be mistaken for the layout it
    // started with.
    EXPECT_EQ(focused_layout(conn), "floating");
    const std::string file = (c->config / "tanvo" / "compositor.conf").string();
    ASSERT_TRUE(conf::replace_keys(file, {"default_layout"}, "default_layout = tiling\n"));
    // conn is already open and counts on both sides, so a difference is what reload() itself
    // leaves behind.
    int before = testkit::open_fd_count();
    auto r = compipc::reload();
    ASSERT_TRUE(r) << compipc::failure_text(r.error());
    EXPECT_EQ(testkit::open_fd_count(), before) << "the socket is closed";
    // reload() may return before the compositor has read the file, so the new layout is polled
    // for. SIGHUP ends a process that does not handle it, hence the check afterwards that it still
    // runs.
    EXPECT_TRUE(testkit::wait_for([&] { return focused_layout(conn) == "tiling"; }, 10s)) << focused_layout(conn);
    EXPECT_TRUE(c->proc.running());
}

// A listener that records SIGHUP in a file instead of dying of it, run as `user` (empty: as
// the caller).
std::expected<testkit::Process, std::string> listener(const std::filesystem::path& dir, const std::string& user) {
    std::vector<std::string> argv;
    if (!user.empty()) argv = {"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "--"};
    // The handler is set before the socket exists, so once a test can see the socket the signal no
    // longer kills the process. The umask of 0 leaves the socket writable for everyone, which a
    // connect from another user needs.
    argv.insert(argv.end(), {"python3", "-c",
                             "import os,signal,socket,sys,time\n"
                             "d=sys.argv[1]\n"
                             "signal.signal(signal.SIGHUP, lambda *a: open(d+'/hup','w').close())\n"
                             "os.umask(0)\n"
                             "s=socket.socket(socket.AF_UNIX); s.bind(d+'/ipc.sock'); s.listen(4)\n"
                             "while True:\n"
                             "  c,_=s.accept(); time.sleep(0.2); c.close()\n",
                             dir.string()});
    return testkit::spawn(argv, {.log = dir / "log"});
}

TEST(CompIpcReload, OnlyTheCallersOwnProcessIsSignalled) {
    testkit::Temp_Dir dir;
    // The second listener runs as another user and has to create its socket and, if signalled, the
    // hup file in here.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
    const std::string sock = (dir.path / "ipc.sock").string();
    {
        auto own = listener(dir.path, "");
        ASSERT_TRUE(own) << own.error();
        ASSERT_TRUE(testkit::wait_for_socket(sock, 10s));
        auto r = compipc::reload(sock);
        ASSERT_TRUE(r) << compipc::failure_text(r.error());
        EXPECT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(dir.path / "hup"); }, 10s))
            << "a listener of the caller's user is signalled";
    }
    // Both leftovers must go: an old hup would look like a signal to the second listener, and bind
    // fails on a path that already exists.
    std::filesystem::remove(dir.path / "hup");
    std::filesystem::remove(sock);
    if (::geteuid() != 0) GTEST_SKIP() << "another user's listener needs root to start";
    auto other = listener(dir.path, "65534");
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE(testkit::wait_for_socket(sock, 10s)) << other->log_text();
    auto r = compipc::reload(sock);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error, Error::Other_User);
    ::usleep(300 * 1000);
    // The pause before this gives a wrongly sent signal time to write the file, so that its
    // absence means something.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "hup")) << "another user's process is never signalled";
    EXPECT_TRUE(other->running());
}

TEST(CompIpcReload, NoSocketNamedSignalsNothing) {
    Env_Var env("TANVOSOCK", "");
    int before = testkit::open_fd_count();
    auto r = compipc::reload();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error, Error::No_Socket);
    EXPECT_EQ(testkit::open_fd_count(), before);
    // A path given outright is used in place of the empty variable, so the failure is now Connect.
    EXPECT_EQ(compipc::reload("/nonexistent/tanvo.sock").error().error, Error::Connect);
}

}  // namespace

TEST(CompIpcWindows, WindowOfFindsThisProcesssWindowExactly) {
    // Near misses for pid 12, except the last: 7 has a pid that starts with 12 and a title holding
    // a brace and the text "pid":12, 8 has a longer app_id, and 9 has the name only as its title.
    // A search in the raw text would trip on them; pid and app_id must match whole, in one entry.
    const std::string windows = R"([
        {"id":7,"app_id":"tanvo-music","title":"a } b \"pid\":12","pid":123},
        {"id":8,"app_id":"tanvo-musicx","title":"Music","pid":12},
        {"id":9,"app_id":"other","title":"tanvo-music","pid":12},
        {"id":10,"app_id":"tanvo-music","title":"Music","pid":12}
    ])";
    EXPECT_EQ(compipc::window_of(windows, 12, "tanvo-music"), 10);
    EXPECT_EQ(compipc::window_of(windows, 123, "tanvo-music"), 7);
    EXPECT_EQ(compipc::window_of(windows, 1, "tanvo-music"), -1);
    // Broken JSON, a wrong shape and an id given as text all read as no window.
    for (std::string_view bad : {"", "{}", "[1,2]", "[{\"id\":\"7\",\"app_id\":\"tanvo-music\",\"pid\":12}]", "[[[[["})
        EXPECT_EQ(compipc::window_of(bad, 12, "tanvo-music"), -1) << bad;
}
