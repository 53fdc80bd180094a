/*
 * Starts the built helper as a child process and talks to it over a socket whose packets keep
 * message boundaries. start_helper makes the socket pair and the frame memory, hands the child its
 * ends and returns a Helper that owns the parent's. Requests leave through send and send_raw;
 * answers come in through next, which wait_msg and wait_verb call in a loop, keeping what they
 * read in `seen`. wait_exit reaps the child once a test has ended it.
 */
#include "apps/videohelper/testing/driver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "apps/videohelper/videohelper.hpp"

namespace fs = std::filesystem;

namespace videohelper::testing {

std::string Msg::text() const {
    std::string s;
    for (const auto& x : f) s += (s.empty() ? "" : " ") + x;
    return s;
}

// The source is left with -1 and null, so its destructor closes and unmaps nothing that now
// belongs to the new object.
Helper::Helper(Helper&& o) noexcept
    : proc(std::move(o.proc)),
      sock(o.sock),
      mem(o.mem),
      map(o.map),
      map_bytes(o.map_bytes),
      slot(o.slot),
      seen(std::move(o.seen)) {
    o.sock = o.mem = -1;
    o.map = nullptr;
}

Helper::~Helper() {
    if (sock >= 0) ::close(sock);
    if (map) ::munmap(map, map_bytes);
    if (mem >= 0) ::close(mem);
    // Descriptors of messages passed over by wait_msg are still owned here; the one it returned
    // was recorded with -1.
    for (auto& m : seen)
        if (m.fd >= 0) ::close(m.fd);
}

// Goes up two folders from the running test: /b/tests/x gives /b/bin/tanvo-video-helper.
fs::path helper_path() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tanvo-video-helper";
}

std::expected<Helper, std::string> start_helper(const Start& s) {
    Helper h;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return std::unexpected("socketpair");
    h.sock = pair[0];
    // A number of 10 or more can't be 3 or 4, which the script's redirections overwrite.
    int theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    h.mem = ::memfd_create("tanvo-videos-frames", MFD_CLOEXEC);
    if (h.mem < 0 || ::ftruncate(h.mem, off_t(s.mem_bytes)) != 0) return std::unexpected("memfd");
    int child_mem = ::fcntl(h.mem, F_DUPFD_CLOEXEC, 10);
    // Closes the parent's copies on each return from here on. Were the child's socket end left
    // open here, next would not see the connection close when the helper ends.
    struct Close_Later {
        int a, b;
        ~Close_Later() {
            if (a >= 0) ::close(a);
            if (b >= 0) ::close(b);
        }
    } close_later{theirs, child_mem};
    if (s.mem_bytes) {
        void* m = ::mmap(nullptr, s.mem_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, h.mem, 0);
        if (m == MAP_FAILED) return std::unexpected("mmap");
        h.map = static_cast<std::uint8_t*>(m);
        h.map_bytes = s.mem_bytes;
    }
    // The helper finds its socket and memory on fds 3 and 4 (bash moves descriptors
    // above 9, which dash does not).
    std::string script = "exec \"$0\" \"$@\" 3<&" + std::to_string(theirs) + " " + std::to_string(theirs) + "<&- 4<&" +
                         std::to_string(child_mem) + " " + std::to_string(child_mem) + "<&-";
    // The path becomes $0 and s.args become $@. As exec keeps the process, signals sent to bash's
    // pid reach the helper.
    std::vector<std::string> argv = {"/bin/bash", "-c", script, helper_path().string()};
    argv.insert(argv.end(), s.args.begin(), s.args.end());
    // No hardware decoding: libmpv would try Vulkan video on lavapipe.
    std::vector<std::string> env = {"TANVO_VIDEOS_AO=null", "TANVO_VIDEOS_HWDEC=no"};
    env.insert(env.end(), s.env.begin(), s.env.end());
    auto p = testkit::spawn(argv, {.env = env, .log = s.log, .keep_fds = {theirs, child_mem}});
    if (!p) return std::unexpected(p.error());
    h.proc = std::move(*p);
    return h;
}

bool send(Helper& h, const std::vector<std::string>& fields) {
    std::vector<std::string_view> views(fields.begin(), fields.end());
    return send_raw(h, join_fields(views));
}

bool send_raw(Helper& h, std::string_view bytes) {
    // MSG_NOSIGNAL makes a send to an ended helper return false instead of killing the test with
    // SIGPIPE.
    return ::send(h.sock, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

namespace {

std::vector<std::string> split_all(std::string_view d) {
    // Starting with one field means empty text still gives one empty field, so f[0] can be read
    // without a check.
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (d[i] == '\t') {
            out.emplace_back();
        } else if (d[i] == '\\' && i + 1 < d.size()) {
            // Skips the escaped character, so an escaped tab joins the field and doesn't split it.
            // A lone backslash at the end is kept as it is.
            char e = d[++i];
            out.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e;
        } else {
            out.back() += d[i];
        }
    }
    return out;
}

// Rewinds first, because a passed descriptor shares its file offset with the sender's.
std::string read_memfd(int fd) {
    std::string s;
    char b[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;) s.append(b, std::size_t(n));
    return s;
}

}  // namespace

std::optional<Msg> next(Helper& h, std::chrono::milliseconds deadline) {
    pollfd p{h.sock, POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, int(deadline.count()));
    while (r < 0 && errno == EINTR);
    if (r <= 0) return std::nullopt;
    // Shared by all calls and overwritten by the next, so split_all copies the fields out.
    static std::vector<char> buf(16 << 20);
    iovec iov{buf.data(), buf.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(h.sock, &m, MSG_CMSG_CLOEXEC);
    if (n <= 0) return std::nullopt;
    Msg msg;
    for (cmsghdr* cm = CMSG_FIRSTHDR(&m); cm; cm = CMSG_NXTHDR(&m, cm))
        if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_RIGHTS)
            std::memcpy(&msg.fd, CMSG_DATA(cm), sizeof(int));
    std::string_view text(buf.data(), std::size_t(n));
    // A packet of just "long" with a descriptor carries its real text in that file. It is read and
    // closed here, so the caller sees an ordinary message without a descriptor.
    if (text == "long" && msg.fd >= 0) {
        std::string whole = read_memfd(msg.fd);
        ::close(msg.fd);
        msg.fd = -1;
        msg.f = split_all(whole);
    } else {
        msg.f = split_all(text);
    }
    return msg;
}

std::optional<Msg> wait_msg(Helper& h, const std::function<bool(const Msg&)>& pred,
                            std::chrono::milliseconds deadline) {
    // One end time covers the whole wait, so a stream of other messages can't prolong it. Messages
    // already in `seen` are not searched again.
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto m = next(h, left);
        if (!m) return std::nullopt;
        bool hit = pred(*m);
        Msg copy = *m;
        if (hit) copy.fd = -1;  // the caller owns the descriptor of the one returned
        h.seen.push_back(std::move(copy));
        if (hit) return m;
    }
}

std::optional<Msg> wait_verb(Helper& h, std::string_view verb, std::chrono::milliseconds deadline) {
    return wait_msg(h, [&](const Msg& m) { return m.f[0] == verb; }, deadline);
}

int wait_exit(Helper& h, std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(h.proc.pid, &status, WNOHANG);
        if (r == h.proc.pid) {
            h.proc.pid = -1;
            // A signal gives 128 plus its number, as in a shell: SIGKILL (9) returns 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > until) return -1;
        ::usleep(10000);
    }
}

std::string make_clip(const std::string& path, const std::string& size, double seconds,
                      const std::vector<std::string>& extra) {
    std::string d = std::to_string(seconds);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + d,
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d};
    // Placed after both inputs, these apply to the output, whose path must come last. At 25 frames
    // a second, "-g 25" puts key frames at most a second apart.
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-g", "25", "-shortest", path});
    return ffmpeg(args);
}

}  // namespace videohelper::testing
