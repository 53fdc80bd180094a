// Installing the subject finder's models: the offer, and the package helper run on a job
// thread with both of its outputs read together (progress lines as they come, a bounded
// tail of its errors) and a time limit, its exit status turned into words.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <format>

#include "apps/apthelper/apthelper.hpp"
#include "apps/veska_paint/core/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_paint {

namespace {

// Runs the package helper as a child process and turns its output into messages, while the offer's
// state is changed only on the receiving side, in smart_get_update. Accepting the offer starts a
// job whose thread runs install_run; that posts steps as they are read, then one closing message
// with success or the words of the failure. The flag smart_getting spans the time from acceptance
// to that closing message and keeps a second installation from starting.
constexpr std::size_t piece = 4096, err_most = 65'536, err_kept = 16'384;

// Walks back from the end past blank lines: "E: no space\n\n" is tried as two empty pieces before
// "E: no space" is returned. Text with no words gives an empty string.
std::string last_line(std::string_view text) {
    while (!text.empty()) {
        const auto lf = text.rfind('\n');
        const std::string_view line = ostel::ucd::trim_white_space(lf == std::string_view::npos ? text : text.substr(lf + 1));
        if (!line.empty()) return std::string(line);
        if (lf == std::string_view::npos) break;
        text = text.substr(0, lf);
    }
    return {};
}

std::string failure_words(int status, std::string_view err) {
    // 126 and 127 are pkexec's own codes for a dismissed and a refused authorisation, so they are
    // tested before the error text is read.
    if (status == 126) return "The smart selections weren't installed: the password wasn't given.";
    if (status == 127) return "The smart selections weren't installed: this account isn't allowed to install software.";
    const std::string line = last_line(err);
    if (line.find("Unable to locate package") != std::string::npos ||
        line.find("has no installation candidate") != std::string::npos)
        return "The smart selections aren't in your software sources yet.";
    return std::format("The smart selections couldn't be installed{}.", line.empty() ? "" : ": " + line);
}

// Runs on the job's thread, so it touches no State and hands everything over as messages.
void install_work(veska::Job& j) {
    install_run([&](msg::Smart_Msg m) { veska::job_post(j, Msg{msg::Smart{std::move(m)}}); });
}

}  // namespace

// Blocks until the child has ended. Whichever way it ends, one Smart_Get_Done is posted, after any
// steps.
void install_run(const std::function<void(msg::Smart_Msg)>& post, std::chrono::milliseconds limit) {
    spawn::Options o;
    o.argv = apthelper::command({"install", "tanvo-subject-models"});
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    o.new_group = true;
    auto child = spawn::start(o);
    if (!child) {
        post(msg::Smart_Get_Done{false, "The software installer couldn't be started."});
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string out, err;
    int fds[2] = {child->out, child->err};
    char buf[piece];
    bool late = false;
    // The loop runs until both pipes reach their end, so text written just before the exit is
    // still read.
    while (fds[0] >= 0 || fds[1] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        // An interrupted poll leaves `revents` at its initial zero, so the loop below does nothing
        // and the turn is repeated.
        if (::poll(p, 2, int(std::min<std::int64_t>(left.count(), 1000))) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // End of file or a read error retires this pipe; -1 makes poll skip it while the other
            // is still read.
            if (n <= 0) {
                ::close(fds[i]);
                fds[i] = -1;
                continue;
            }
            if (i == 1) {
                err.append(buf, std::size_t(n));
                // Only the end of the errors matters to last_line, so past 65,536 bytes just the
                // newest 16,384 are kept.
                if (err.size() > err_most) err.erase(0, err.size() - err_kept);
                continue;
            }
            out.append(buf, std::size_t(n));
            std::size_t lf;
            // One read may hold several lines or part of one; an unfinished line stays in `out`
            // for the next read.
            while ((lf = out.find('\n')) != std::string::npos) {
                // Copied into a string because the erase that follows would invalidate a view into
                // `out`.
                const std::string line(ostel::ucd::trim_white_space(std::string_view(out).substr(0, lf)));
                out.erase(0, lf + 1);
                const auto status = apthelper::status_line(line);
                if (!status || status->kind == apthelper::Status_Kind::Error) continue;
                const bool download = status->kind == apthelper::Status_Kind::Download;
                // Downloading fills the first half of the bar and installing the second: 40% gives
                // 20 while downloading and 70 while installing.
                const double pct = download ? status->percent * 0.5 : 50 + status->percent * 0.5;
                post(msg::Smart_Get_Step{int(std::clamp(std::trunc(pct), 0.0, 100.0)),
                                         download ? "Downloading\u2026" : "Installing\u2026"});
            }
        }
    }
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    // The kill must come before the wait, which would otherwise last as long as the overdue
    // installer does.
    if (late) {
        ::kill(-child->pid, SIGKILL);
        ::kill(child->pid, SIGKILL);
    }
    int ws = 0;
    while (::waitpid(child->pid, &ws, 0) < 0 && errno == EINTR) {
    }
    if (late) {
        post(msg::Smart_Get_Done{false, "The smart selections couldn't be installed: the installer took too long."});
        return;
    }
    const spawn::Exit e = spawn::exit_of(ws);
    if (e.exited && e.code == 0) {
        post(msg::Smart_Get_Done{true, ""});
        return;
    }
    // A death by signal is folded into one number, as shells do: signal 9 becomes 137, which can't
    // be mistaken for 126 or 127.
    post(msg::Smart_Get_Done{false, failure_words(e.exited ? e.code : 128 + e.signal, err)});
}

Cmd smart_get_update(State& s, msg::Smart_Msg& m) {
    if (auto* ask = std::get_if<msg::Smart_Get_Ask>(&m)) {
        // An offer arriving during an installation is ignored, so smart_get_ask still names the
        // task to resume at the end.
        if (s.smart_getting) return {};
        s.smart_get_open = true;
        s.smart_get_ask = *ask;
        s.smart_get_pct = 0;
        return {};
    }
    if (std::holds_alternative<msg::Smart_Get_Go>(m)) {
        if (s.smart_getting) return {};
        s.smart_getting = true;
        s.smart_get_pct = 0;
        s.smart_get_what = "Asking for your password\u2026";
        return veska::job<Msg>(install_work, veska::Job_Data{}, {});
    }
    if (std::holds_alternative<msg::Smart_Get_No>(m)) {
        if (!s.smart_getting) s.smart_get_open = false;
        return {};
    }
    if (auto* step = std::get_if<msg::Smart_Get_Step>(&m)) {
        s.smart_get_pct = std::clamp(step->pct, 0, 100);
        s.smart_get_what = step->what;
        return {};
    }
    if (auto* done = std::get_if<msg::Smart_Get_Done>(&m)) {
        // Both flags are cleared before the result is looked at, so the offer can be made again
        // after a failure.
        s.smart_get_open = false;
        s.smart_getting = false;
        if (!done->ok) return say(s, done->why);
        // Subject needs no pointer position, so it is started again directly; a non-zero layer
        // means it was Remove Background. The click tools ask for a new click, as the offer
        // doesn't keep the old one.
        switch (s.smart_get_ask.kind) {
            case Find_Kind::Subject:
                return subject_start(s, s.smart_get_ask.op, s.smart_get_ask.layer != 0);
            case Find_Kind::Erase:
                return say(s, "Ready: click what you want to erase, or draw round it.");
            default:
                return say(s, "Ready: point at the thing you want, and click it.");
        }
    }
    return {};
}

}  // namespace veska_paint
