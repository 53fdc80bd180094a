/*
 * Runs the person finder as a child process and trades pictures for masks over its pipes.
 * seg_ready finds the program, starts it and waits for its start line; it must have returned true
 * before seg_mask can write one picture and read one mask back. When an exchange fails, seg_end
 * closes the pipes, reaps the child and leaves a message and a time in the Seg. seg_ready reads
 * those to hold off the next start until the retry time has passed.
 */
#include "apps/camfx/seg/seg.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "apps/modelwire/camseg.hpp"
#include "sys/prefix/prefix.hpp"

namespace camfx {

namespace {

using Clock = std::chrono::steady_clock;

bool is_file(const std::string& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

// Waits for `events` on `fd` until `until`; false when the time ran out or the wait failed.
bool wait_for(int fd, short events, Clock::time_point until) {
    for (;;) {
        // Worked out again on each turn, so a signal doesn't lengthen the wait. Rounding up keeps
        // a remaining 0.4 ms from becoming a zero wait, and a deadline already past still polls
        // once, so data that is there gets noticed.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) left = 0;
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, int(std::min<long long>(left, 1 << 30)));
        // Also true for a hang-up or an error on `fd`; the caller's read or write then finds out
        // which.
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

// The start line without its LF; nullopt for no usable answer in time.
std::optional<std::string> read_line(Seg& s, Clock::time_point until) {
    std::string line;
    // Accepts a line of up to 400 bytes before its LF; a longer one ends the loop with no answer.
    while (line.size() < 401) {
        if (!wait_for(s.child.out, POLLIN, until)) return std::nullopt;
        char c;
        // One byte at a time, so nothing after the LF is swallowed: seg_mask reads its masks
        // straight from the same descriptor.
        ssize_t n = ::read(s.child.out, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return std::nullopt;
}

// Reads and drops what is left until the end of the stream; false when it doesn't end by
// `until` (output still coming, or none and no end).
bool wait_for_end(int fd, Clock::time_point until) {
    char scrap[4096];
    for (;;) {
        if (!wait_for(fd, POLLIN, until)) return false;
        ssize_t n = ::read(fd, scrap, sizeof scrap);
        if (n == 0) return true;
        // Any other read error counts as the end, since nothing more can be drained.
        if (n < 0 && errno != EINTR && errno != EAGAIN) return true;
    }
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::int64_t seg_now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string exe_dir() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.parent_path().string();
}

std::optional<Finder> seg_find(const char* camseg, const char* models, std::string_view exe) {
    if (camseg && *camseg) {
        // "none" turns the finder off even when one is installed. Another value is taken without
        // checking the file, and only this branch passes a models folder on.
        if (std::string_view(camseg) == "none") return std::nullopt;
        return Finder{camseg, models ? models : ""};
    }
    if (!exe.empty()) {
        std::string beside = std::string(exe) + "/tanvo-camseg";
        if (is_file(beside)) return Finder{beside, ""};
    }
    if (std::string installed = prefix::helper(prefix::camseg); is_file(installed)) return Finder{installed, ""};
    return std::nullopt;
}

void seg_failed(Seg& s, std::string_view message) {
    s.why = message;
    s.last_try = seg_now();
}

void seg_end(Seg& s, std::string_view message) {
    if (s.running) {
        // Closing the input first gives the finder an end of stream to finish on. Its output is
        // then drained so it can't hang on a full pipe, and it is killed if the stream doesn't end
        // within `end_wait`. Only then can waitpid, which has no time limit, be called.
        close_fd(s.child.in);
        if (!wait_for_end(s.child.out, Clock::now() + s.limits.end_wait)) ::kill(s.child.pid, SIGKILL);
        int status = 0;
        while (::waitpid(s.child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        close_fd(s.child.out);
        s.child = {};
        s.running = false;
    }
    // With an empty message `why` and `last_try` stay as they are, so a deliberate stop doesn't
    // delay the next start.
    if (!message.empty()) seg_failed(s, message);
}

bool seg_ready(Seg& s) {
    if (s.running) return true;
    std::int64_t now = seg_now();
    // Both sides must count nanoseconds. An empty `why` skips the delay, so a Seg that hasn't
    // failed starts at once.
    if (!s.why.empty() && now - s.last_try < s.limits.retry.count()) return false;
    s.last_try = now;

    auto finder = seg_find(std::getenv("TANVO_CAMSEG"), std::getenv("TANVO_CAMSEG_MODELS"), exe_dir());
    if (!finder) {
        seg_failed(s, seg_said::not_installed);
        return false;
    }
    spawn::Options o;
    o.argv = {finder->program};
    if (!finder->models.empty()) o.argv.push_back(finder->models);
    o.input = spawn::Input::Bytes;
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    auto child = spawn::start(o);
    if (!child) {
        seg_failed(s, seg_said::not_started);
        return false;
    }
    s.child = *child;
    // Set before the start line is read, because seg_end cleans up the child only while `running`
    // is true.
    s.running = true;
    // The picture is written without blocking, so a finder that stops reading can't hold
    // the live picture beyond the write's time limit.
    ::fcntl(s.child.in, F_SETFL, ::fcntl(s.child.in, F_GETFL) | O_NONBLOCK);

    auto line = read_line(s, Clock::now() + s.limits.start);
    auto start = line ? modelwire::read_camseg_start(*line) : std::nullopt;
    if (start && start->ready) {
        s.why.clear();
        return true;
    }
    // A late, missing or unreadable line and any other code all end as not_started.
    if (start && start->code == 3) {
        seg_end(s, seg_said::no_runtime);
    } else if (start && start->code == 2) {
        seg_end(s, seg_said::model_missing);
    } else {
        seg_end(s, seg_said::not_started);
    }
    return false;
}

bool seg_mask(Seg& s, const std::uint8_t* picture, std::uint8_t* mask) {
    if (!s.running) return false;
    auto data = reinterpret_cast<const char*>(picture);
    std::size_t written = 0;
    // One deadline for the whole picture, however many partial writes it takes.
    auto until = Clock::now() + s.limits.write;
    while (written < modelwire::camseg_frame_bytes) {
        ssize_t n = spawn::write_quietly(s.child.in, data + written, modelwire::camseg_frame_bytes - written);
        if (n > 0) {
            written += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (wait_for(s.child.in, POLLOUT, until)) continue;
            seg_end(s, seg_said::not_answering);
            return false;
        }
        seg_end(s, seg_said::stopped);
        return false;
    }
    std::size_t got = 0;
    while (got < modelwire::camseg_mask_bytes) {
        // The deadline is renewed for each piece, so it limits the silence between pieces and not
        // the whole answer.
        if (!wait_for(s.child.out, POLLIN, Clock::now() + s.limits.answer)) {
            seg_end(s, seg_said::not_answering);
            return false;
        }
        ssize_t n = ::read(s.child.out, mask + got, modelwire::camseg_mask_bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The finder is ended rather than kept, since a half-read mask would put later answers
            // out of step. `mask` may already be partly overwritten, so its contents count only
            // when the result is true.
            seg_end(s, seg_said::stopped);
            return false;
        }
        got += std::size_t(n);
    }
    return true;
}

}  // namespace camfx
