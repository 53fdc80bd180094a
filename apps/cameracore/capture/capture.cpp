/*
 * Runs ffmpeg as a child process and cuts its output into RGBA frames. capture_start builds the
 * command line and hands back a Capture holding the process id and two pipe descriptors;
 * capture_read then polls both pipes, filling the caller's frame from one and err_text from the
 * other. Once a read reports Ended, capture_why drains the remaining error text and turns it into
 * a sentence. capture_stop must come last, since it closes the pipes the others read.
 */
#include "apps/cameracore/capture/capture.hpp"

#include <cerrno>
#include <cmath>
#include <format>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sys/spawn/spawn.hpp"

namespace cameracore {

namespace {

constexpr std::size_t err_keep = 65536;

const char* input_format(Format f) {
    switch (f) {
    case Format::MJPEG: return "mjpeg";
    case Format::YUYV: return "yuyv422";
    case Format::NV12: return "nv12";
    case Format::H264: return "h264";
    case Format::Other: break;
    }
    // Null makes capture_args leave out -input_format, so no format is asked of the device.
    return nullptr;
}

// Reads what the error pipe holds now; false at its end or on a failure.
bool take_err(Capture& c) {
    char buf[4096];
    ssize_t n;
    do n = ::read(c.err, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    c.err_text.append(buf, std::size_t(n));
    // Drops from the front so that the newest text survives: 65,000 bytes held plus 4,096 read
    // makes 69,096, and the oldest 3,560 go.
    if (c.err_text.size() > err_keep) c.err_text.erase(0, c.err_text.size() - err_keep);
    return true;
}

// The -1 makes a second call do nothing and tells capture_read and capture_why that the pipe is
// gone.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string_view trimmed(std::string_view s) {
    const char* space = " \t\r\n\f\v";
    std::size_t a = s.find_first_not_of(space);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(space) - a + 1);
}

}  // namespace

std::vector<std::string> capture_args(const Device& dev, const Mode& mode) {
    std::vector<std::string> a{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
    if (dev.path.starts_with("lavfi:")) {
        a.insert(a.end(), {"-re", "-f", "lavfi", "-i", dev.path.substr(6)});
    } else {
        a.insert(a.end(), {"-f", "v4l2"});
        if (const char* f = input_format(mode.format)) a.insert(a.end(), {"-input_format", f});
        a.insert(a.end(), {"-video_size", std::format("{}x{}", mode.w, mode.h), "-framerate",
                           std::to_string(static_cast<long long>(mode.fps + 0.5f)), "-i", dev.path});
    }
    // Raw video has no frame headers, so the reader finds frame boundaries by counting bytes; the
    // scale filter keeps every frame at w × h × 4 even if the device delivers another size.
    a.insert(a.end(), {"-vf", std::format("scale={}:{}", mode.w, mode.h), "-pix_fmt", "rgba", "-f", "rawvideo", "pipe:1"});
    return a;
}

std::expected<Capture, std::string> capture_start(const Device& dev, const Mode& mode) {
    spawn::Options o{.argv = capture_args(dev, mode), .input = spawn::Input::Null};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    o.death_signal = SIGKILL;
    auto child = spawn::start(o);
    if (!child) {
        if (child.error().step == spawn::Step::Setup) return std::unexpected("the camera couldn't be started");
        return std::unexpected("the camera couldn't be started (is ffmpeg installed?)");
    }
    return Capture{.pid = child->pid, .out = child->out, .err = child->err, .w = mode.w, .h = mode.h};
}

Read capture_read(Capture& c, std::span<std::uint8_t> frame, const std::atomic<bool>& stop) {
    // The count lives in the Capture, so after Stopped in mid-frame the next call must pass the
    // same buffer to go on from there.
    while (c.filled < frame.size()) {
        if (stop.load()) return Read::Stopped;
        pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
        int r = ::poll(fds, c.err >= 0 ? 2 : 1, 150);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Read::Ended;
        if (r == 0) continue;
        // The child may close its error output while frames still come; without closing our end,
        // poll would return at once with POLLHUP on every turn.
        if (c.err >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            if (!take_err(c)) close_fd(c.err);
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n;
        do n = ::read(c.out, frame.data() + c.filled, frame.size() - c.filled);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return Read::Ended;
        c.filled += std::size_t(n);
    }
    c.filled = 0;
    return Read::Frame;
}

std::string capture_why(Capture& c) {
    while (c.err >= 0) {
        pollfd p{c.err, POLLIN, 0};
        int r = ::poll(&p, 1, 500);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !take_err(c)) break;
    }
    return why_of(c.err_text);
}

std::string why_of(std::string_view text) {
    // The whole text is searched, so a known phrase in an early line wins over whatever follows
    // it.
    if (text.contains("Device or resource busy"))
        return "The camera is being used by another app. Close it there, then try again.";
    if (text.contains("Permission denied")) return "This account isn't allowed to use the camera.";
    if (text.contains("No such file or directory") || text.contains("No such device"))
        return "The camera went away \u2014 was it unplugged?";
    std::string_view rest = trimmed(text);
    while (!rest.empty()) {
        std::size_t nl = rest.rfind('\n');
        std::string_view line = trimmed(nl == std::string_view::npos ? rest : rest.substr(nl + 1));
        if (!line.empty()) return std::format("The camera stopped: {}", line);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(0, nl);
    }
    return "The camera stopped.";
}

void capture_stop(Capture& c) {
    // The kill precedes the wait, which would otherwise last as long as the child runs; pid -1
    // then keeps a second call from signalling a reused process number.
    if (c.pid > 0) {
        ::kill(c.pid, SIGKILL);
        int status;
        while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        c.pid = -1;
    }
    close_fd(c.out);
    close_fd(c.err);
}

}  // namespace cameracore
