// A scripted platform backend for run-loop tests.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.hpp"

namespace veska_test {

namespace pf = platform;

// A backend whose batches are scripted; once the script is spent, `pump` waits on a
// real wake descriptor (never past a generous deadline, after which it asks to quit).
struct Fake {
    pf::Backend b;
    std::optional<std::string> init_error;
    bool create_fails = false;
    std::deque<std::vector<pf::Event>> script;
    std::vector<pf::Event> batch;
    std::vector<std::int32_t> waits;
    int shutdowns = 0, frame_requests = 0, created = 0, destroyed = 0;
    std::vector<std::pair<std::uint32_t, bool>> frames_wanted;
    // Frame callbacks asked for, by surface (each a commit on Wayland); with `callbacks`
    // each one is answered in the next batch.
    std::map<std::uint32_t, int> requests_of;
    bool callbacks = false;
    std::vector<pf::Event> answers;
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    double* clock = nullptr;  // when set, a timed wait passes at once on this clock
    Fake() {
        b.name = "fake";
        b.data = this;
        b.init = [](pf::Backend& b) -> std::expected<void, std::string> {
            auto& f = *static_cast<Fake*>(b.data);
            if (f.init_error) return std::unexpected(*f.init_error);
            return {};
        };
        b.shutdown = [](pf::Backend& b) { static_cast<Fake*>(b.data)->shutdowns++; };
        b.surface_create = [](pf::Backend& b, const pf::Surface_Desc&) {
            auto& f = *static_cast<Fake*>(b.data);
            if (f.create_fails) return pf::Surface::None;
            return pf::Surface(++f.created);
        };
        b.surface_destroy = [](pf::Backend& b, pf::Surface) { static_cast<Fake*>(b.data)->destroyed++; };
        b.frames_wanted = [](pf::Backend& b, pf::Surface s, bool on) {
            static_cast<Fake*>(b.data)->frames_wanted.emplace_back(std::uint32_t(s), on);
        };
        b.surface_request_frame = [](pf::Backend& b, pf::Surface s) {
            auto& f = *static_cast<Fake*>(b.data);
            f.frame_requests++;
            f.requests_of[std::uint32_t(s)]++;
            if (f.callbacks) f.answers.push_back(pf::Ev_Redraw{s});
        };
        b.wake = [](pf::Backend& b) {
            std::uint64_t one = 1;
            (void)!write(static_cast<Fake*>(b.data)->wake_fd, &one, 8);
        };
        b.pump = [](pf::Backend& b, std::int32_t t) -> std::span<const pf::Event> {
            auto& f = *static_cast<Fake*>(b.data);
            f.waits.push_back(t);
            f.batch.clear();
            if (!f.answers.empty()) {
                f.batch.swap(f.answers);
                return f.batch;
            }
            if (!f.script.empty()) {
                f.batch = std::move(f.script.front());
                f.script.pop_front();
                return f.batch;
            }
            if (f.clock && t >= 0) {
                *f.clock += t;
                return {};
            }
            pollfd p{f.wake_fd, POLLIN, 0};
            int limit = 30000;
            if (poll(&p, 1, t < 0 || t > limit ? limit : t) == 0 && (t < 0 || t > limit)) {
                f.batch.push_back(pf::Ev_Quit{});  // nothing came: end rather than hang
                return f.batch;
            }
            std::uint64_t n;
            (void)!read(f.wake_fd, &n, 8);
            return {};
        };
    }
    ~Fake() { close(wake_fd); }
    Fake(const Fake&) = delete;
    Fake& operator=(const Fake&) = delete;
};

// Standard error without the text engine's note on an optional font the machine lacks.
inline std::string without_font_notes(std::string err) {
    const std::string note = "veska: the colour emoji font ";
    for (std::size_t at; (at = err.find(note)) != std::string::npos;) {
        std::size_t end = err.find('\n', at);
        err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    return err;
}

inline pf::Event configure(std::uint32_t s) {
    return pf::Ev_Configure{.surface = pf::Surface(s), .size = {640, 480}};
}

}  // namespace veska_test
