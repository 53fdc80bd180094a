/*
 * Carries one login through greetd's socket, on a job's thread. login_make fills the record;
 * login_work connects, sends create_session and passes each reply to handle until the conversation
 * ends. The first secret question gets the stored password, while later ones go to the user
 * through ask_user, which sleeps until login_answer or login_cancel changes the record under its
 * mutex. Once a record is in hand, each way out posts a single Login_Done, after which the record
 * may be freed.
 */
#include "apps/veska_greeter/greetd/greetd.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "apps/json/json.hpp"
#include "apps/json/write.hpp"
#include "apps/loginlook/secret/locked.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_greeter {

namespace {

constexpr std::string_view not_answering = "The login service isn't answering";
constexpr std::string_view went_away = "The login service went away";
constexpr std::string_view unknown_reply = "The login service said something this screen doesn't know";
constexpr std::string_view unknown_question = "The login service asked something this screen doesn't know";
// Room reserved for a whole response, so the vector holding a secret never has to move while it is
// filled.
constexpr std::size_t response_room = 3200;
constexpr int poll_ms = 250;

// A received frame's payload: a wiping string, for an answer may echo a secret.
using Payload = std::basic_string<char, std::char_traits<char>, secret::Allocator<char>>;

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error result; without it SIGPIPE would end the greeter.
bool write_bytes(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// One frame: the low 32 bits of the length, then the bytes.
bool send_msg(int fd, const void* data, std::size_t n) {
    // Copied in the machine's own byte order, as greetd's protocol expects. read_frame undoes it
    // the same way.
    std::uint32_t len = static_cast<std::uint32_t>(n);
    std::array<char, 4> head{};
    std::memcpy(head.data(), &len, 4);
    return write_bytes(fd, head.data(), 4) && write_bytes(fd, data, n);
}
bool send_msg(int fd, std::string_view s) {
    return send_msg(fd, s.data(), s.size());
}

// True also when the peer hung up, so the read that follows finds the end of the stream. A timeout
// and a poll error both give false, and a signal restarts the full wait.
bool wait_readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

enum class Read : std::uint8_t { Ok, Stopped, Gone };

// Exactly n bytes, looking at the stop flag at least every 250 ms.
Read read_exact(int fd, char* out, std::size_t n, const veska::Job* job) {
    // A stream can deliver a frame in pieces: if 4 of 10 bytes arrive, `out` moves on by 4 and 6
    // are still wanted. A null job means there is no stop flag to look at.
    while (n > 0) {
        if (!wait_readable(fd, poll_ms)) {
            if (job && veska::job_stopped(*job)) return Read::Stopped;
            continue;
        }
        // Checked again after the wait, so a stop is noticed even when data keeps arriving.
        if (job && veska::job_stopped(*job)) return Read::Stopped;
        ssize_t r = ::read(fd, out, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return Read::Gone;
        out += r;
        n -= static_cast<std::size_t>(r);
    }
    return Read::Ok;
}

Read read_frame(int fd, Payload& out, const veska::Job* job) {
    std::array<char, 4> head{};
    if (Read r = read_exact(fd, head.data(), 4, job); r != Read::Ok) return r;
    std::uint32_t len = 0;
    std::memcpy(&len, head.data(), 4);
    // Tested before the buffer is sized, so a wrong length cannot cause a huge allocation. The
    // stream's position can't be trusted after it, so it counts as a lost connection.
    if (len < 1 || len > frame_max) return Read::Gone;
    out.assign(len, '\0');
    return read_exact(fd, out.data(), len, job);
}

// cancel_session, then greetd's answer read and dropped (unless the program is stopping).
void cancel(int fd, bool wait_for_answer) {
    if (!send_msg(fd, cancel_session_request) || !wait_for_answer) return;
    // At most 2 s for the first byte of the answer. The login is ending anyway, so each failure
    // from here on just returns.
    if (!wait_readable(fd, 2000)) return;
    std::array<char, 4> head{};
    if (::read(fd, head.data(), 4) != 4) return;
    std::uint32_t len = 0;
    std::memcpy(&len, head.data(), 4);
    if (len < 1 || len > 4096) return;
    std::array<char, 4096> scratch{};
    (void)!::read(fd, scratch.data(), len);
    // The dropped reply passed through ordinary stack memory, so it is zeroed before the function
    // returns.
    secret::wipe(scratch.data(), scratch.size());
}

// post_auth_message_response built in locked memory: the secret's bytes escaped, or null.
bool respond(int fd, const secret::Buffer* answer) {
    secret::Bytes out{secret::Allocator<std::uint8_t>(secret::locked_pages())};
    // Reserved before the first byte goes in: growing later would copy the secret to a new block.
    out.reserve(response_room);
    constexpr std::string_view head = R"({"type":"post_auth_message_response","response":)";
    out.insert(out.end(), head.begin(), head.end());
    if (!answer) {
        constexpr std::string_view tail = "null}";
        out.insert(out.end(), tail.begin(), tail.end());
    } else {
        // An answer that fills the room or exceeds it is refused. Callers see the same false as
        // for a failed send and end the login.
        if (answer->size() >= loginlook::secret_room) return false;
        json::write_string(out, answer->view(), json::Bad_Text::Keep);
        out.push_back('}');
    }
    if (out.size() > response_room) return false;  // would have grown out of the room
    return send_msg(fd, out.data(), out.size());
}

// A missing member and one that is no string both come back empty. The length is passed along so
// that a string with a zero byte inside isn't cut short.
std::string member(yyjson_val* obj, const char* key) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    return yyjson_is_str(v) ? std::string(yyjson_get_str(v), yyjson_get_len(v)) : std::string{};
}
// Tells an empty string from an absent one, which member() cannot.
bool has_string(yyjson_val* obj, const char* key) {
    return yyjson_is_str(yyjson_obj_get(obj, key));
}

// The message carries its own copies of the user and the text, so it stays valid when the record
// is freed. Callers must release the mutex first, because it is part of that record.
void post_done(Login& l, Login_Result result, std::string_view text) {
    veska::job_post(*l.job, Msg{msg::Login_Done{result, l.user, std::string(text)}});
}

struct Conversation {
    Login& l;
    // Kept here and not in the record, so login_work can still close its socket after Login_Done.
    int fd;
    // False until start_session is about to be sent. It tells the two "success" replies of a login
    // apart.
    bool starting = false;
};

enum class Step : std::uint8_t { Next, End };

// Asks the user and sends the answer; Step::End once the conversation has ended.
Step ask_user(Conversation& c, std::string_view text, bool visible) {
    Login& l = c.l;
    {
        std::lock_guard lock(l.mu);
        // Cleared before the question is posted; doing it afterwards could erase a quick answer.
        // `cancelled` is left alone, so a cancel made before the question still ends the login
        // here.
        l.answered = false;
        l.answer.wipe();
        l.answer = loginlook::locked_buffer();
    }
    veska::job_post(*l.job, Msg{msg::Login_Asks{std::string(text.empty() ? "Answer" : text), visible}});
    std::unique_lock lock(l.mu);
    // The flags are tested before each wait, so neither an early answer nor a spurious wakeup
    // causes trouble. A cancel beats an answer when both are set.
    for (;;) {
        if (l.answered && !l.cancelled) break;
        if (l.cancelled) {
            // Released before cancel(), which may wait 2 s for greetd; holding it would block
            // login_answer and login_cancel for as long.
            lock.unlock();
            bool stopping = veska::job_stopped(*l.job);
            cancel(c.fd, !stopping);
            post_done(l, Login_Result::Cancelled, {});
            return Step::End;
        }
        // The time limit is needed because stopping the job does not notify the condition
        // variable. The stop flag is looked at after each wakeup and turned into a cancel, which
        // the next round handles.
        l.cond.wait_for(lock, std::chrono::milliseconds(poll_ms));
        if (veska::job_stopped(*l.job)) l.cancelled = true;
    }
    // Sent with the mutex held, so login_answer can't change the buffer while it is read. The
    // answer is wiped whether or not the send worked.
    bool sent = respond(c.fd, &l.answer);
    l.answer.wipe();
    l.answer = loginlook::locked_buffer();
    l.answered = false;
    lock.unlock();
    if (!sent) {
        post_done(l, Login_Result::Failed, went_away);
        return Step::End;
    }
    return Step::Next;
}

// Picks the next step from one reply. The branches that give up on a reply send cancel_session
// before posting the result, so greetd isn't left with a half-open session; where a send has
// already failed, the result is posted directly.
Step handle(Conversation& c, const Payload& frame) {
    Login& l = c.l;
    json::Doc doc(std::string_view(frame.data(), frame.size()));
    yyjson_val* root = doc.root();
    if (!yyjson_is_obj(root)) {
        cancel(c.fd, true);
        post_done(l, Login_Result::Failed, unknown_reply);
        return Step::End;
    }
    std::string type = member(root, "type");
    // Error replies and questions keep their text and kind under different keys, and the error's
    // key is preferred when it holds a string, even an empty one.
    std::string text = has_string(root, "description") ? member(root, "description") : member(root, "auth_message");
    std::string kind = has_string(root, "error_type") ? member(root, "error_type") : member(root, "auth_message_type");
    if (type == "auth_message") {
        // Only the first secret question is answered from the stored password. It is wiped right
        // after the send, so a second one, such as a one-time code, falls through to ask_user.
        if (kind == "secret" && !l.password_sent) {
            l.password_sent = true;
            bool sent = respond(c.fd, &l.password);
            l.password.wipe();
            if (!sent) {
                post_done(l, Login_Result::Failed, went_away);
                return Step::End;
            }
            return Step::Next;
        }
        if (kind == "secret" || kind == "visible") return ask_user(c, text, kind == "visible");
        if (kind == "info" || kind == "error") {
            if (!text.empty()) veska::job_post(*l.job, Msg{msg::Login_Says{text, kind == "error"}});
            // A notice needs a reply too: greetd waits for a response to each auth_message, and
            // null says there is no answer. An empty notice isn't shown but is still answered.
            if (!respond(c.fd, nullptr)) {
                post_done(l, Login_Result::Failed, went_away);
                return Step::End;
            }
            return Step::Next;
        }
        cancel(c.fd, true);
        post_done(l, Login_Result::Failed, unknown_question);
        return Step::End;
    }
    if (type == "error") {
        cancel(c.fd, true);
        // A refused login is reported as Wrong without a text, so it can be told from other
        // errors, which pass on greetd's own description.
        if (kind == "auth_error")
            post_done(l, Login_Result::Wrong, {});
        else
            post_done(l, Login_Result::Failed, text);
        return Step::End;
    }
    if (type == "success") {
        // The first success answers create_session and leads to start_session; the second answers
        // start_session and means the session is accepted. An error in between takes the branch
        // above.
        if (c.starting) {
            post_done(l, Login_Result::Started, {});
            return Step::End;
        }
        c.starting = true;
        if (!send_msg(c.fd, start_session_request(l.cmd, l.env))) {
            post_done(l, Login_Result::Failed, went_away);
            return Step::End;
        }
        return Step::Next;
    }
    cancel(c.fd, true);
    post_done(l, Login_Result::Failed, unknown_reply);
    return Step::End;
}

int connect_greetd() {
    std::string path = xdg::env("GREETD_SOCK");
    // Zeroed so that the copied path ends in a zero byte. That is also why a path as long as
    // sun_path is rejected below: one byte must stay free.
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
    // Close-on-exec keeps programs started by the greeter from inheriting the connection.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string create_session_request(std::string_view user) {
    std::string out = R"({"type":"create_session","username":)";
    json::write_string(out, user, json::Bad_Text::Keep);
    out += '}';
    return out;
}

// Both lists become JSON arrays, with a comma before each element but the first. The command "a",
// "b" without an environment gives {"type":"start_session","cmd":["a","b"],"env":[]}.
std::string start_session_request(const std::vector<std::string>& cmd, const std::vector<std::string>& env) {
    std::string out = R"({"type":"start_session","cmd":[)";
    for (std::size_t i = 0; i < cmd.size(); ++i) {
        if (i) out += ',';
        json::write_string(out, cmd[i], json::Bad_Text::Keep);
    }
    out += R"(],"env":[)";
    for (std::size_t i = 0; i < env.size(); ++i) {
        if (i) out += ',';
        json::write_string(out, env[i], json::Bad_Text::Keep);
    }
    out += "]}";
    return out;
}

// The caller owns the record and gives it back through login_free. Null means the password could
// not be stored, and the half-built record has then been freed already. The command is copied, so
// the session list may change during the login.
Login* login_make(std::string_view user, std::string_view password, const Session& session) {
    auto* l = new Login;
    l->user = user;
    l->password = loginlook::locked_buffer();
    l->answer = loginlook::locked_buffer();
    if (!loginlook::store(l->password, password)) {
        login_free(l);
        return nullptr;
    }
    l->cmd = session.cmd;
    l->env.push_back("XDG_SESSION_TYPE=wayland");
    l->env.push_back("XDG_SESSION_DESKTOP=" + session.id);
    // Left out entirely when the session names no desktops, so no empty variable is passed on.
    if (!session.desktops.empty()) l->env.push_back("XDG_CURRENT_DESKTOP=" + session.desktops);
    return l;
}

void login_work(veska::Job& job) {
    Login_Ref* ref = veska::job_peek<Login_Ref>(job.data);
    if (!ref || !ref->login) return;
    Login& l = *ref->login;
    // Set before anything can fail, since post_done sends its message through this pointer.
    l.job = &job;
    int fd = connect_greetd();
    if (fd < 0) {
        post_done(l, Login_Result::Failed, not_answering);
        return;
    }
    Conversation c{l, fd};
    if (!send_msg(fd, create_session_request(l.user))) {
        ::close(fd);
        post_done(l, Login_Result::Failed, went_away);
        return;
    }
    // One buffer serves the whole conversation, and each frame replaces the one before it.
    Payload frame{secret::Allocator<char>()};
    for (;;) {
        Read r = read_frame(fd, frame, &job);
        if (r == Read::Stopped) {
            // The program is stopping, so greetd is told to drop the session but its answer isn't
            // waited for.
            cancel(fd, false);
            ::close(fd);
            post_done(l, Login_Result::Cancelled, {});
            return;
        }
        if (r == Read::Gone) {
            ::close(fd);
            post_done(l, Login_Result::Failed, went_away);
            return;
        }
        // After Login_Done the record is the update step's: nothing here touches it again.
        Step s = handle(c, frame);
        if (s == Step::End) {
            ::close(fd);
            return;
        }
    }
}

void login_answer(Login* l, std::string_view answer) {
    if (!l) return;
    {
        std::lock_guard lock(l->mu);
        // An answer that can't be stored cancels the login. Setting neither flag would leave
        // ask_user waiting for an answer that never comes.
        if (loginlook::store(l->answer, answer))
            l->answered = true;
        else
            l->cancelled = true;
    }
    l->cond.notify_one();
}

void login_cancel(Login* l) {
    if (!l) return;
    {
        std::lock_guard lock(l->mu);
        // Seen by ask_user, at the open question or at the next one. Waiting for a frame does not
        // look at this flag.
        l->cancelled = true;
    }
    l->cond.notify_one();
}

void login_free(Login* l) {
    if (!l) return;
    // Both secrets are wiped before the memory is released. The job must be finished with the
    // record by then, which its Login_Done signals.
    l->password.wipe();
    l->answer.wipe();
    delete l;
}

}  // namespace veska_greeter
