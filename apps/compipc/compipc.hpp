// The client side of the compositor's IPC socket: connect, one framed request and its
// reply, subscriptions and their events, command replies read as success or failure,
// and captures handed over as memory files. Every wait has a deadline (2 s unless the
// connection says otherwise): a compositor that stops answering makes the step fail, and
// closing the connection leaves no socket behind. Nothing is printed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "apps/compipc/frame.hpp"
#include "comp/ipc/ipc.hpp"  // the message types

namespace compipc {

enum class Error : std::uint8_t {
    No_Socket,      // TANVOSOCK is unset or empty
    Path_Too_Long,  // longer than a socket address holds
    Connect,
    Send,
    Receive,
    Timeout,
    Closed,       // the compositor closed the connection
    Bad_Magic,    // a frame that does not begin with "i3-ipc"
    Too_Large,    // a request over max_request, a reply or event over max_reply
    Descriptors,  // descriptors cut short (MSG_CTRUNC) or missing
    Bad_Reply,    // a reply that is not what its request answers
    Peer,         // the process at the other end could not be told (no credentials, a failed signal)
    Other_User,   // the socket is served by another user's process
    Locked,       // a picture refused while the screen is locked
};
struct Failure {
    Error error;
    int code = 0;  // errno where one applies
};
std::string_view error_name(Error e);
// "the compositor did not answer in time"
std::string failure_text(const Failure& f);

inline constexpr std::chrono::milliseconds default_deadline{2000};

// One connection. Moving keeps it open; dropping it closes it.
struct Connection {
    int fd = -1;
    std::chrono::milliseconds deadline = default_deadline;  // for each request or read
    Connection() = default;
    explicit Connection(int f) : fd(f) {}
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();
};

// To the socket named by TANVOSOCK (no other place is tried), or to `path`.
std::expected<Connection, Failure> connect();
std::expected<Connection, Failure> connect(const std::string& path);

struct Frame {
    std::uint32_t type = 0;
    std::string payload;
    bool operator==(const Frame&) const = default;
};
// A frame and the descriptor that came with it (owned; -1 when none).
struct Fd_Frame {
    Frame frame;
    int fd = -1;
    Fd_Frame() = default;
    Fd_Frame(Fd_Frame&& other) noexcept;
    Fd_Frame& operator=(Fd_Frame&& other) noexcept;
    Fd_Frame(const Fd_Frame&) = delete;
    Fd_Frame& operator=(const Fd_Frame&) = delete;
    ~Fd_Frame();
};

std::expected<void, Failure> send_frame(const Connection& c, std::uint32_t type, std::string_view payload);
// The next frame, whatever its type. Descriptors are received close-on-exec; those not
// asked for are closed (`read_fd_frame` keeps the first), and descriptors cut short
// (MSG_CTRUNC) fail the read.
std::expected<Frame, Failure> read_frame(const Connection& c);
std::expected<Fd_Frame, Failure> read_fd_frame(const Connection& c);

// A frame and the descriptors that came with it, up to `max_fds` of them (owned); every
// further one is closed, so a peer that sends more than asked leaves none open.
struct Fds_Frame {
    Frame frame;
    std::vector<int> fds;
    Fds_Frame() = default;
    Fds_Frame(Fds_Frame&& other) noexcept;
    Fds_Frame& operator=(Fds_Frame&& other) noexcept;
    Fds_Frame(const Fds_Frame&) = delete;
    Fds_Frame& operator=(const Fds_Frame&) = delete;
    ~Fds_Frame();
};
inline constexpr std::size_t max_planes = 4;
std::expected<Fds_Frame, Failure> read_fds_frame(const Connection& c, std::size_t max_fds = max_planes);

// One request and its reply's payload (event frames meanwhile are passed over).
std::expected<std::string, Failure> request(const Connection& c, std::uint32_t type, std::string_view payload = {});
// The same on a fresh connection to TANVOSOCK, closed afterwards.
std::expected<std::string, Failure> request(std::uint32_t type, std::string_view payload = {});

// The id of the window a GET_WINDOWS reply lists for this process id and application id,
// each field compared exactly; -1 when none.
std::int64_t window_of(std::string_view windows_json, std::int64_t pid, std::string_view app_id);
// Brings the calling process's window of that application id forward (GET_WINDOWS, then
// "focus id:N"); false when it is not listed or the compositor did not answer.
bool focus_own_window(std::string_view app_id);
std::expected<Fd_Frame, Failure> request_fd(const Connection& c, std::uint32_t type, std::string_view payload = {});
// The same keeping up to `max_fds` descriptors (a capture's planes).
std::expected<Fds_Frame, Failure> request_fds(const Connection& c, std::uint32_t type, std::string_view payload = {},
                                              std::size_t max_fds = max_planes);

// A command reply: {"success":true}, {"success":false,"error":"…"}, or a list of them
// (every one must succeed). The failure is the compositor's reason.
std::expected<void, std::string> command_result(std::string_view reply);
// Runs a text command; the failure is the compositor's reason, or what went wrong here.
std::expected<void, std::string> command(const Connection& c, std::string_view text);

// Asks for events on this connection; then `next_event` reads them.
std::expected<void, Failure> subscribe(const Connection& c);
struct Event {
    std::uint32_t kind = 0;  // the type without the event bit
    std::string payload;
};
std::expected<Event, Failure> next_event(const Connection& c);

// Asks the compositor to reread its configuration files after a program rewrote one:
// SIGHUP to the process serving the socket, read from the connection's peer credentials,
// and only when it runs as the caller's real user. No frame is sent.
std::expected<void, Failure> reload();
std::expected<void, Failure> reload(const std::string& path);

// A picture the compositor handed over: RGBA rows, top to bottom, without padding.
struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    std::array<int, 4> at(int x, int y) const {
        const std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};
// The memory file of a capture reply ({"ok":true,"kind":"shm","w":…,"h":…,"stride":…}):
// its size is checked against stride × height, and that against `max_bytes`, before it
// is mapped.
inline constexpr std::uint64_t any_size = ~std::uint64_t(0);
std::expected<Picture, Failure> read_capture(int memfd, std::string_view reply, std::uint64_t max_bytes = any_size);
// A capture request (ZVO_MSG_CAPTURE or ZVO_MSG_GET_THUMBNAIL) and its picture.
std::expected<Picture, Failure> capture(const Connection& c, std::string_view what,
                                        std::uint32_t type = comp::ZVO_MSG_CAPTURE, std::uint64_t max_bytes = any_size);
// Whether the compositor refuses every picture because the screen is locked, for a program
// that takes its pictures another way (grim) to refuse as well. It is asked for the
// thumbnail of window 0, which no window has: a refusal that says "locked" is the lock's,
// any other is the missing window's. False when the compositor could not be asked.
bool screen_locked(const Connection& c);

}  // namespace compipc
