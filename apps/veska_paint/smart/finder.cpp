// The subject finder's client: finding and starting the child on three pipes, one exchange
// written and read together under a deadline, the words of its errors and of its death,
// and its end.
#include "apps/veska_paint/smart/finder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <format>

#include "apps/ortbind/version.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_paint {

namespace {

// Runs one exchange at a time with a child process, through helper_ask, which starts the child
// when none is running and leaves it running after a good answer so the next ask can reuse it.
// Finder_Proc is the state shared by these functions: the process, its three pipes and the tail of
// its error output. Once the child dies, overruns its time or sends more than an answer,
// helper_end tears it down and resets that state, and the following ask starts a new one.
constexpr std::size_t chunk = 65'536, tail_most = 16'384, tail_kept = 8'192;
constexpr int turn_ms = 200;

// Setting the descriptor to -1 makes a second close harmless, and poll skips negative descriptors.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Fills the process record only once the spawn has succeeded; on failure `why` holds the words to
// show and `running` stays false. The child gets its own process group, which helper_end later
// kills as a whole.
bool start(Finder_Proc& f, std::string& why) {
    spawn::Options o;
    o.argv = {finder_path()};
    o.input = spawn::Input::Bytes;
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    o.new_group = true;
    o.death_signal = SIGKILL;
    auto child = spawn::start(o);
    if (!child) {
        // Only a failed lookup or exec counts as not installed; a failure at another step leaves
        // the missing note as it was.
        const bool cant_run = child.error().step == spawn::Step::Lookup || child.error().step == spawn::Step::Exec;
        if (cant_run) f.missing = true;
        why = cant_run ? "Select Subject needs the subject finder (tanvo-subject), and it isn't installed."
                       : "Paint couldn't start the subject finder.";
        return false;
    }
    // The record owns these pipes until helper_end closes them. Only the input is made
    // non-blocking: a blocking write of a large request could hang while the child waits for its
    // own output to be read.
    f.pid = child->pid;
    f.in = child->in;
    f.out = child->out;
    f.err = child->err;
    ::fcntl(f.in, F_SETFL, ::fcntl(f.in, F_GETFL) | O_NONBLOCK);
    f.running = true;
    f.missing = false;
    return true;
}

void keep_tail(Finder_Proc& f, const char* data, std::size_t n) {
    f.tail.append(data, n);
    // Trimming in big steps avoids shifting the string on each read. With 16,000 bytes kept and
    // 4,096 arriving, 20,096 is over the bound, so the oldest 11,904 go and 8,192 stay.
    if (f.tail.size() > tail_most) f.tail.erase(0, f.tail.size() - tail_kept);
}

// What a finder that went away said last, and its end.
std::string gone(Finder_Proc& f) {
    // Its standard error may still hold its last line: read what is left, briefly.
    char buf[4096];
    // Ten turns of at most 50 ms bound the wait to about half a second, even if something still
    // holds the pipe open.
    for (int turns = 0; f.err >= 0 && turns < 10; ++turns) {
        pollfd p{f.err, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) break;
        const ssize_t n = ::read(f.err, buf, sizeof buf);
        if (n <= 0) break;
        keep_tail(f, buf, std::size_t(n));
    }
    std::string text = f.tail;
    const auto first = text.find_first_not_of(" \t\r\n");
    text = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    constexpr std::string_view own = "tanvo-subject: ";
    // Takes the words after the last prefix and up to the line's end: "note\ntanvo-subject: no
    // memory\nbye" gives "no memory". Without the prefix, the first line of the trimmed tail is
    // used.
    if (const auto at = text.rfind(own); at != std::string::npos) text = text.substr(at + own.size());
    if (const auto lf = text.find('\n'); lf != std::string::npos) text.resize(lf);
    // This clears the tail, so the words had to be copied out before it.
    helper_end(f);
    return std::format("The subject finder stopped{}.", text.empty() ? "" : ": " + text);
}

// Splits at runs of white space, giving no empty fields. The results are views into `line` and
// last only as long as its characters do.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const std::size_t j = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > j) out.push_back(line.substr(j, i - j));
    }
    return out;
}

}  // namespace

std::string finder_path() {
    if (const char* bin = std::getenv("TQ_SUBJECT_BIN"); bin && *bin) return bin;
    std::error_code ec;
    // The error code overload keeps a failed read from throwing; the search then just moves on to
    // the installed place.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto dir = self.parent_path();
        for (const auto& p : {dir / "tanvo-subject", dir / ".." / "subject" / "tanvo-subject"})
            if (std::filesystem::exists(p, ec)) return p.string();
    }
    if (std::string installed = prefix::helper(prefix::subject); std::filesystem::exists(installed, ec)) return installed;
    return "tanvo-subject";
}

void helper_end(Finder_Proc& f) {
    if (!f.running) return;
    close_fd(f.in);
    // Guards the negated pid: -1 would become process 1, and 0 would signal the caller's own
    // group.
    if (f.pid > 0) {
        ::kill(-f.pid, SIGKILL);
        ::kill(f.pid, SIGKILL);
        int status = 0;
        // Reaps the child so that no zombie is left; a signal arriving during the wait only
        // repeats it.
        while (::waitpid(f.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close_fd(f.out);
    close_fd(f.err);
    f.pid = -1;
    f.running = false;
    f.tail.clear();
}

std::string error_words(Finder_Proc& f, std::string_view line) {
    // Assigned on each call, so an error with another code also clears a note left by an earlier
    // one.
    f.missing = line.starts_with("ERR 2 ") || line.starts_with("ERR 3 ");
    const auto fields = fields_of(line);
    // Only one-character codes are looked up. "ERR 7 out of memory" reaches the default case, and
    // the fields from the third on are joined again into "out of memory".
    if (fields.size() >= 2 && fields[1].size() == 1) {
        switch (fields[1][0]) {
            case '2':
                return "Paint's smart tools need their models, and they aren't installed.";
            case '3':
                return std::format("Paint's smart tools need ONNX Runtime (the {} package), and it isn't installed.",
                                   ortbind::runtime_package);
            case '5':
                return "The picture changed meanwhile: click again.";
            default:
                break;
        }
    }
    std::string said;
    for (std::size_t i = 2; i < fields.size(); ++i) {
        if (i > 2) said += ' ';
        said += fields[i];
    }
    return std::format("The subject finder couldn't do it{}.", said.empty() ? "" : ": " + said);
}

Reply helper_ask(Finder_Proc& f, modelwire::Request sent, std::string_view request, const std::atomic<bool>& stop,
                 std::chrono::milliseconds limit) {
    Reply reply;
    if (!f.running && !start(f, reply.why)) return reply;
    // The limit covers the whole exchange, not each read, and starts counting once the child is
    // running.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    modelwire::Answer_Read answer{.sent = sent};
    std::size_t written = 0;
    char buf[chunk];
    while (true) {
        if (stop.load(std::memory_order_acquire)) {
            reply.stopped = true;
            reply.why = "stopped";
            return reply;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            helper_end(f);
            reply.why = std::format("The subject finder took over {} seconds, so it was stopped.",
                                    std::chrono::duration_cast<std::chrono::seconds>(limit).count());
            return reply;
        }
        // After the last byte is written the input's slot becomes -1, which poll ignores;
        // otherwise a writable pipe would wake the loop at once on each turn.
        pollfd p[3] = {{f.out, POLLIN, 0}, {f.err, POLLIN, 0}, {written < request.size() ? f.in : -1, POLLOUT, 0}};
        // Waking at least every 200 ms lets the stop flag and the deadline be checked while the
        // child is silent.
        if (::poll(p, 3, turn_ms) <= 0) continue;
        if (p[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t n = spawn::write_quietly(f.in, request.data() + written, std::min(chunk, request.size() - written));
            if (n > 0) {
                // Writes may be partial, so `written` is the place to resume: 150,000 bytes need
                // at least three turns, of 65,536, 65,536 and 18,928.
                written += std::size_t(n);
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                reply.why = gone(f);
                return reply;
            }
        }
        // Error output is drained during the exchange, since a full pipe would block the child
        // before it could answer.
        if (p[1].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(f.err, buf, sizeof buf);
            if (n > 0) keep_tail(f, buf, std::size_t(n));
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(f.out, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // Zero bytes means the child closed its output before the answer was complete.
            if (n <= 0) {
                reply.why = gone(f);
                return reply;
            }
            switch (modelwire::take(answer, std::string_view(buf, std::size_t(n)))) {
                case modelwire::Read_State::Waiting:
                    continue;
                case modelwire::Read_State::Nonsense:
                    // What follows the line can't be told from a later answer: start afresh.
                    helper_end(f);
                    reply.why = finder_nonsense;
                    return reply;
                case modelwire::Read_State::Done:
                    break;
            }
            if (answer.head->kind == modelwire::Answer_Kind::Error) {
                // The line ends one byte before the data begins, so that separating byte is left
                // out.
                reply.why = error_words(f, std::string_view(answer.bytes).substr(0, answer.data_at - 1));
                if (written < request.size()) helper_end(f);  // it would take the rest as a request
                return reply;
            }
            reply.ok = true;
            reply.head = *answer.head;
            reply.data = std::string(modelwire::answer_data(answer));
            // The finder sends nothing after an answer; a finder that did is out of step.
            if (!modelwire::after_answer(answer).empty()) helper_end(f);
            return reply;
        }
    }
}

}  // namespace veska_paint
