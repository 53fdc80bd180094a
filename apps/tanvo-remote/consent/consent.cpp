/*
 * Settles whether a connection may start without a question and, where it may not, words the
 * question and collects the answer. For a fleet session take_fleet_request reads and removes the
 * relay's file, and fleet_request_of splits it into a mode for skips_question and a technician's
 * name for fleet_question_text. Names pass through safe_host or shown_name before they reach a
 * question. ask runs notify-send as a child and watches its end, the time limit and the withdrawal
 * together. Doubt falls on the side of asking or refusing: an unclear mode reads as Attended, and
 * a failed question as no.
 */
#include "apps/tanvo-remote/consent/consent.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>

#include "ostel/shape/properties.hpp"
#include "ostel/ucd/category.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"

namespace remote {

// Without a newline find gives npos, and the minimum then takes 63 as the cut, so an overlong line
// is shortened rather than refused.
Hub_Mode hub_mode_of(std::string_view text) {
    text = text.substr(0, std::min<std::size_t>(text.find('\n'), 63));
    if (!text.starts_with("unattended")) return Hub_Mode::Attended;
    if (text.size() == 10) return Hub_Mode::Unattended;
    char c = text[10];
    // The word must end where "unattended" ends: "unattended mode" is Unattended, "unattended2" is
    // Attended and so still asks.
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum ? Hub_Mode::Attended : Hub_Mode::Unattended;
}

// Builds the name one code point at a time; the limit of 64 counts code points, not bytes, so the
// result can be longer than 64 bytes.
std::string shown_name(std::string_view text) {
    constexpr std::size_t max_chars = 64;
    std::string out;
    std::size_t chars = 0;
    bool space = false;
    for (std::size_t pos = 0; pos < text.size() && chars < max_chars;) {
        // A byte that is no part of UTF-8 reads as U+FFFD, which is left out as any symbol.
        const ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, pos);
        pos += d.size;
        const std::int32_t cp = d.cp;
        if (cp == ' ') {
            // A space is only remembered here and written before the next kept character. Leading
            // and trailing spaces thus vanish, and a run becomes one, even with dropped symbols
            // inside it: "a * b" gives "a b".
            space = !out.empty();
            continue;
        }
        const bool name_mark = cp == '.' || cp == '-' || cp == '_' || cp == '@' || cp == '\'';
        // A combining mark belongs to the letter before it (the vowel signs of Indic names).
        const bool combining = !out.empty() && !space && ostel::shape::is_mark(cp);
        // A mark at the start or after a space has no letter to sit on and is dropped like a
        // symbol.
        if (!(ostel::ucd::is_letter(cp) || ostel::ucd::is_decimal_digit(cp) || name_mark || combining)) continue;
        if (space) {
            // With 63 characters written the space would be the 64th and the name would end in it.
            if (chars + 1 == max_chars) break;  // no room for the word after it
            out += ' ';
            ++chars;
            space = false;
        }
        ostel::ucd::append_utf8(out, cp);
        ++chars;
    }
    return out;
}

// A text without a newline gives a mode and no technician; whatever follows the second line is
// ignored.
Fleet_Request fleet_request_of(std::string_view text) {
    Fleet_Request r{hub_mode_of(text), {}};
    std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos) return r;
    std::string_view second = text.substr(line_end + 1);
    r.technician = shown_name(second.substr(0, second.find('\n')));
    return r;
}

Fleet_Request take_fleet_request(const std::string& path) {
    if (path.empty()) return {};
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, and O_NOFOLLOW
    // makes it fail on a link.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A link planted at the path is not followed; it is removed so it cannot linger.
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(path.c_str());
        return {};
    }
    struct stat st{};
    Fleet_Request request;
    // The checks run on the open descriptor, so the file checked is the file read even if the path
    // changes meanwhile. Mode 0600 passes, 0640 does not.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
        char buf[256];
        // At most 255 bytes are read. A failed read counts as empty text, which hub_mode_of takes
        // as Attended.
        ssize_t n = ::read(fd, buf, sizeof buf - 1);
        request = fleet_request_of(std::string_view(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
    }
    ::close(fd);
    ::unlink(path.c_str());
    // By now the path has been unlinked, also when the checks refused the file, so one mode cannot
    // serve a second session.
    return request;
}

// The two kinds of connection have separate switches: a direct one looks at `unattended` alone, a
// fleet one needs both the hub's word and fleet_unattended, where an absent switch counts as no.
bool skips_question(Connection c, const Settings& s, Hub_Mode hub) {
    if (c == Connection::Direct) return s.unattended;
    return hub == Hub_Mode::Unattended && s.fleet_unattended.value_or(false);
}

std::string question_text(std::string_view host) {
    return "Allow " + safe_host(host, 127) + " to view and control this computer?";
}

std::string fleet_who(std::string_view hub, std::string_view technician) {
    const std::string support = hub.empty() ? std::string("your fleet's support") : "the support of " + safe_host(hub, 127);
    const std::string name = shown_name(technician);
    // The name in quotes, which it cannot hold: nothing in it passes for the words around it.
    return name.empty() ? support : "\u201c" + name + "\u201d, of " + support;
}

std::string fleet_question_text(std::string_view hub, std::string_view technician) {
    // A named technician needs a second comma to close the phrase: "Allow “Dana Fox”, of the
    // support of hub.example.net, to view and control this computer?"
    const bool named = !shown_name(technician).empty();
    return "Allow " + fleet_who(hub, technician) + (named ? "," : "") + " to view and control this computer?";
}

// Blocks the calling thread until there is an answer or the question is taken back, and reaps the
// child on each way out of the loop.
bool ask(const std::string& question, std::int64_t limit_ms, const std::atomic<bool>* withdrawn) {
    spawn::Options o;
    o.argv = {"notify-send", "-w", "-u", "critical", "-a", "Tanvo Remote", "Remote connection request", question,
              "-A", "allow=Allow", "-A", "deny=Deny"};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    auto child = spawn::start(o);
    if (!child) return false;
    using clock = std::chrono::steady_clock;
    // The steady clock keeps a change of the system's time from stretching or cutting the limit.
    const clock::time_point until = clock::now() + std::chrono::milliseconds(limit_ms);
    clock::time_point taken_back{};
    bool asked_to_close = false;
    std::string answer;
    int status = 0;
    for (;;) {
        if (::waitpid(child->pid, &status, WNOHANG) == child->pid) break;
        const clock::time_point now = clock::now();
        // asked_to_close lets SIGINT go out once and starts the two seconds the child has to close
        // its notification.
        if (!asked_to_close && (now >= until || (withdrawn && withdrawn->load()))) {
            ::kill(child->pid, SIGINT);
            asked_to_close = true;
            taken_back = now;
        }
        if (asked_to_close && now - taken_back > std::chrono::seconds(2)) {
            ::kill(child->pid, SIGKILL);
            // After SIGKILL the wait may block, since the child is sure to end; it is repeated
            // when a signal interrupts it, so no zombie stays.
            while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        pollfd p{child->out, POLLIN, 0};
        // The 50 ms timeout paces the loop. Once the pipe is closed, poll gets no descriptors and
        // serves as a plain sleep.
        if (::poll(&p, child->out >= 0 ? 1 : 0, 50) > 0) {
            char buf[64];
            ssize_t n = ::read(child->out, buf, sizeof buf);
            // Past 63 bytes the output is still read but dropped, so a talkative child cannot fill
            // the pipe and hang.
            if (n > 0 && answer.size() < 63) answer.append(buf, std::size_t(n));
            if (n == 0) {
                ::close(child->out);
                // -1 marks the pipe as closed, which keeps the code below from reading it or
                // closing it again.
                child->out = -1;
            }
        }
    }
    // The answer may still be in the pipe when notify-send has ended: it prints it as it goes.
    while (child->out >= 0 && !asked_to_close && answer.size() < 63) {
        pollfd p{child->out, POLLIN, 0};
        // The wait is bounded because another process may hold the pipe's write end open after the
        // child has ended.
        if (::poll(&p, 1, 1000) <= 0) break;
        char buf[64];
        const ssize_t n = ::read(child->out, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, std::size_t(n));
    }
    if (child->out >= 0) ::close(child->out);
    // An "allow" that arrives after the question was taken back does not count.
    return !asked_to_close && answer.starts_with("allow");
}

}  // namespace remote
