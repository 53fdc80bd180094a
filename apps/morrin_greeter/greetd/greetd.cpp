/*
 * Logs a user in through greetd and starts the session, over the Unix socket named in GREETD_SOCK.
 * Each message is a JSON text behind a 32-bit length word; the request functions build the texts,
 * send_frame and greetd_recv carry them, and resp_field picks single strings out of the replies.
 * greetd_login runs the exchange in a fixed order on one blocking connection: create the session,
 * answer questions until success or an error, then ask for the start. Failures come back as a
 * Login_Result with a text to show.
 */
#include "apps/morrin_greeter/greetd/greetd.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "apps/json/json.hpp"
#include "apps/json/write.hpp"

namespace morrin_greeter {

namespace {

constexpr std::string_view cannot_reach = "Cannot reach the login service";
constexpr std::string_view write_failed = "Login service write failed";
constexpr std::string_view closed = "Login service closed";
constexpr std::string_view unexpected = "Unexpected reply from login service";
constexpr std::string_view auth_failed = "Authentication failed";
constexpr std::string_view not_started = "Could not start the session";

// Goes on after partial sends and interrupted calls. MSG_NOSIGNAL makes a closed peer an ordinary
// false; without it, SIGPIPE could end the greeter.
bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

// End of stream before n bytes is a failure too, and `p` may then be partly filled, so callers
// must drop the buffer on false.
bool read_all(int fd, char* p, std::size_t n) {
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

// The length word, then the payload when there is one.
bool send_frame(int fd, std::string_view payload) {
    // The length goes out in the machine's own byte order, as greetd expects, so it is copied
    // without conversion.
    auto n = std::uint32_t(payload.size());
    char head[4];
    std::memcpy(head, &n, 4);
    if (!write_all(fd, head, 4)) return false;
    return payload.empty() || write_all(fd, payload.data(), payload.size());
}

// Closes the connection on every way out of greetd_login, which has many early returns.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

Login_Result fail(std::string_view why) {
    return {false, std::string(why)};
}

}  // namespace

Wire create_session_request(std::string_view user) {
    Wire out = R"({"type":"create_session","username":)";
    json::write_string(out, user, json::Bad_Text::Keep);
    out += "}";
    return out;
}

Wire answer_request(std::string_view answer) {
    Wire out;
    out.reserve(64 + answer.size() * 6);  // on the heap from the start: every copy is zeroed
    out += R"({"type":"post_auth_message_response","response":)";
    json::write_string(out, answer, json::Bad_Text::Keep);
    out += "}";
    return out;
}

Wire start_session_request(const std::vector<std::string>& cmd) {
    Wire out = R"({"type":"start_session","cmd":[)";
    for (std::size_t i = 0; i < cmd.size(); ++i) {
        if (i) out += ',';
        json::write_string(out, cmd[i], json::Bad_Text::Keep);
    }
    out += "],\"env\":[]}";
    return out;
}

// Gives nothing when the stream ends early, a read fails or the length is over the limit. A length
// of 0 is a valid frame and gives an empty Wire.
std::optional<Wire> greetd_recv(int fd) {
    char head[4];
    if (!read_all(fd, head, 4)) return std::nullopt;
    std::uint32_t n = 0;
    std::memcpy(&n, head, 4);
    // Checked before the resize, so that a wrong length word cannot demand up to 4 GiB of memory.
    if (n > greetd_frame_max) return std::nullopt;
    Wire out;
    out.resize(n);
    if (n && !read_all(fd, out.data(), n)) return std::nullopt;
    return out;
}

// An empty string stands for a missing field as well as for a payload that is too deeply nested or
// is no JSON object, so callers cannot tell these apart. The depth is checked before the parser
// sees the text.
std::string resp_field(std::string_view payload, const char* name) {
    if (payload.starts_with("\xEF\xBB\xBF")) payload.remove_prefix(3);
    if (!json::nesting_within(payload, 64)) return {};
    json::Doc doc(payload);
    yyjson_val* root = doc.root();
    return root && yyjson_is_obj(root) ? json::str(root, name) : std::string();
}

Login_Result greetd_login(std::string_view user, std::string_view password, const std::vector<std::string>& cmd) {
    const char* path = std::getenv("GREETD_SOCK");
    if (!path || !*path) return fail(cannot_reach);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::size_t len = std::strlen(path);
    // sun_path must also hold the closing zero byte, which the copy of len + 1 bytes includes; a
    // path that fills the array is refused, not cut.
    if (len >= sizeof addr.sun_path) return fail(cannot_reach);
    std::memcpy(addr.sun_path, path, len + 1);
    Socket s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0 || ::connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return fail(cannot_reach);

    if (!send_frame(s.fd, create_session_request(user))) return fail(write_failed);
    std::optional<Wire> reply = greetd_recv(s.fd);
    if (!reply) return fail(closed);
    // One reply is handled per round. greetd may ask any number of questions, each answered before
    // the next reply is read; success leaves the loop and anything unknown ends the login.
    for (;;) {
        std::string type = resp_field(*reply, "type");
        if (type == "auth_message") {
            // Only a question marked "secret" gets the password. Other messages, such as plain
            // information, are answered with an empty string, because greetd waits for a response
            // to each of them.
            bool secret_question = resp_field(*reply, "auth_message_type") == "secret";
            bool sent = send_frame(s.fd, answer_request(secret_question ? password : std::string_view()));
            if (!sent) return fail(write_failed);
            reply = greetd_recv(s.fd);
            if (!reply) return fail(closed);
            continue;
        }
        if (type == "error") {
            std::string error_type = resp_field(*reply, "error_type"), description = resp_field(*reply, "description");
            auto n = std::uint32_t(cancel_request.size());
            char head[4];
            std::memcpy(head, &n, 4);
            // Tells greetd to drop the session that was begun. The outcome is ignored, since the
            // login has failed already and the error from the reply is the one to report.
            if (write_all(s.fd, head, 4)) write_all(s.fd, cancel_request.data(), cancel_request.size());
            // A refused login gets the fixed text; greetd's own description is shown for other
            // errors, if it has one.
            if (error_type == "auth_error" || description.empty()) return fail(auth_failed);
            return fail(description);
        }
        if (type == "success") break;
        return fail(unexpected);
    }
    // Reached only after success, so the user is authenticated before the command is sent.
    if (!send_frame(s.fd, start_session_request(cmd))) return fail(write_failed);
    reply = greetd_recv(s.fd);
    if (!reply) return fail(closed);
    if (resp_field(*reply, "type") == "success") return {true, {}};
    std::string description = resp_field(*reply, "description");
    // fail() copies the text into the result, so the view of the local `description` does not
    // outlive it.
    return fail(description.empty() ? not_started : std::string_view(description));
}

}  // namespace morrin_greeter
