// Voice-overs: a recorder behind a guard shell, started with the timeline playing silently
// from the playhead and stopped on a job (it may take a few seconds to finish its file), the
// take then placed on a free sound track where recording began.
#include "apps/veska_clips/play/voice.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <format>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/play/play.hpp"
#include "apps/videocore/export/export.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace {

// Records a take through a child process group and files it once that group has ended.
// voice_toggle spawns the guard shell and notes its pid, path and starting time in State;
// voice_stop moves those into a Voice_End for a job, so the waiting happens away from the
// handlers. The job posts Voice_Stopped after the processes are gone, and its handler then judges
// the file by size and either deletes it, leaves it or imports it. Between the two, voice_ending
// marks a recorder that is still finishing.
constexpr std::int64_t WAV_HEADER = 44, LEVEL_SAMPLES = 2400, SHORTEST = 9643;

std::int64_t monotonic_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Drags that change clips or markers block a recording from starting; others, such as Box and
// Scrub, fall to the default and don't.
bool editing_drag(Drag_Kind k) {
    switch (k) {
        case Drag_Kind::Move: case Drag_Kind::Trim: case Drag_Kind::Fade: case Drag_Kind::Slip:
        case Drag_Kind::Volume: case Drag_Kind::Marker: case Drag_Kind::Key:
            return true;
        default:
            return false;
    }
}

// Everything the job needs without touching State. The job closes pidfd and reaps pid, so both
// belong to it once handed over.
struct Voice_End {
    int pid = -1, pidfd = -1;
    std::string path;
    Time from = 0, length = 0;
};

// Signal 0 tests for existence without sending anything, and EPERM still means a process is there.
// An unreaped guard counts as alive, which is why the caller reaps as it waits.
bool group_alive(int pgid) {
    return ::kill(-pgid, 0) == 0 || errno == EPERM;
}

// Stops the recorder's process group (the guard shell hands TERM on too; a shell stopped
// before it set its trap would otherwise leave the recorder running): 3 s for all of it
// to end and the file to be finished, then killed.
void voice_end_work(veska::Job& j) {
    auto end = veska::job_take<Voice_End>(j);
    if (!end) return;
    if (end->pid > 0) {
        ::kill(-end->pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        bool reaped = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!reaped && ::waitpid(end->pid, nullptr, WNOHANG) == end->pid) reaped = true;
            // Both conditions matter: the guard can be gone while the recorder in its group is
            // still writing.
            if (reaped && !group_alive(end->pid)) break;
            // The pidfd wakes the wait as soon as the guard exits. After reaping it would stay
            // readable and make poll return at once, so the loop sleeps instead.
            if (end->pidfd >= 0 && !reaped) {
                pollfd p{.fd = end->pidfd, .events = POLLIN, .revents = 0};
                ::poll(&p, 1, 20);
            } else {
                ::usleep(10'000);
            }
        }
        if (group_alive(end->pid)) ::kill(-end->pid, SIGKILL);
        if (!reaped)
            while (::waitpid(end->pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    if (end->pidfd >= 0) ::close(end->pidfd);
    // Posted last, so the handler looks at a file nobody in the group is still writing.
    veska::job_post(j, Msg(msg::Voice_Stopped{std::move(end->path), end->from, end->length}));
}

}  // namespace

std::vector<std::string> voice_argv(const std::string& file, bool no_sound, int editor) {
    // The shell runs its arguments in the background and checks every 0.3 s that both the editor
    // and the recorder exist. When either is gone, or on INT or TERM, it sends the recorder TERM
    // and waits for it, which lets the file be finished.
    const std::string script = std::format(
        "\"$@\" & job=$!\n"
        "trap 'kill -TERM $job 2>/dev/null; wait $job; exit 0' INT TERM\n"
        "while kill -0 {} 2>/dev/null && kill -0 $job 2>/dev/null; do sleep 0.3; done\n"
        "kill -TERM $job 2>/dev/null; wait $job",
        editor);
    // The second sh becomes $0, so "$@" begins with the recorder's own name and a path with spaces
    // stays one argument.
    std::vector<std::string> argv{"sh", "-c", script, "sh"};
    // The test tone is read at its natural speed, so the file grows as a real recording would.
    if (no_sound)
        argv.insert(argv.end(), {"ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                                 "sine=frequency=330", "-ar", "48000", "-ac", "1", "-y", file});
    else
        argv.insert(argv.end(), {"pw-record", "--rate", "48000", "--channels", "1", "--format", "s16", file});
    return argv;
}

// The name uses UTC, so 13:05:09 there gives 130509 whatever the local time zone.
std::string voice_file(const std::string& videos, std::int64_t unix_seconds) {
    const std::time_t t = std::time_t(unix_seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return std::format("{}/Clips voice-overs/Voice-over {}-{:02}-{:02} {:02}{:02}{:02}.wav", videos,
                       tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

Cmd voice_toggle(State& s) {
    if (s.voice_on) return voice_stop(s);
    if (editing_drag(s.drag)) return {};
    const std::string file = voice_file(videocore::videos_folder(), std::int64_t(std::time(nullptr)));
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    // A group of its own lets the job signal guard and recorder together through the negative pid.
    auto child = spawn::start({.argv = voice_argv(file, std::getenv("TQ_CLIPS_NO_SOUND") != nullptr, ::getpid()),
                               .out = spawn::Output::Null,
                               .new_group = true});
    if (!child) return say(s, "The microphone couldn't be opened (Clips records through PipeWire).");
    // Stopping snaps the playhead to a frame, so it comes before voice_from is read; play_at comes
    // after, since it can move the playhead.
    stop(s);
    s.voice_on = true;
    s.voice_pid = child->pid;
    s.voice_pidfd = spawn::pidfd_of(child->pid);
    s.voice_path = file;
    s.voice_from = s.playhead;
    s.voice_t0 = monotonic_ns();
    s.voice_level = 0;
    s.voice_level_ns = 0;
    if (s.playhead < videocore::duration(s.project)) play_at(s, 1);
    return say(s, "Recording. Talk now; press Space or the red button to stop.");
}

Cmd voice_stop(State& s) {
    if (!s.voice_on) return {};
    s.voice_on = false;
    s.voice_ending = true;
    stop(s);
    Voice_End end{.pid = s.voice_pid,
                  .pidfd = s.voice_pidfd,
                  .path = std::move(s.voice_path),
                  .from = s.voice_from,
                  .length = (monotonic_ns() - s.voice_t0) / 1000};
    s.voice_pid = s.voice_pidfd = -1;
    s.voice_path.clear();
    s.voice_level = 0;
    return veska::job<Msg>(voice_end_work, std::move(end), {});
}

void voice_level_read(State& s, std::int64_t now_ns) {
    if (!s.voice_on || now_ns - s.voice_level_ns < 100'000'000) return;
    s.voice_level_ns = now_ns;
    FILE* f = std::fopen(s.voice_path.c_str(), "rb");
    if (!f) return;
    std::int16_t samples[LEVEL_SAMPLES];
    // At least 4844 bytes are needed, so the last 4800, 50 ms of sound, can't reach into the
    // header. A shorter file leaves the level as it was.
    if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) > WAV_HEADER + 2 * LEVEL_SAMPLES - 1 &&
        std::fseek(f, -2 * LEVEL_SAMPLES, SEEK_END) == 0 &&
        std::fread(samples, 2, LEVEL_SAMPLES, f) == std::size_t(LEVEL_SAMPLES)) {
        int most = 0;
        // Widened to int first, because -32768 has no positive match in 16 bits; it gives a level
        // of 1, and -16384 gives 0.5.
        for (std::int16_t v : samples) most = std::max(most, std::abs(int(v)));
        s.voice_level = float(most) / 32768.f;
    }
    std::fclose(f);
}

namespace handle {

Cmd on(State& s, msg::Voice_Toggle&) {
    return voice_toggle(s);
}
Cmd on(State& s, msg::Voice_Stopped& m) {
    s.voice_ending = false;
    struct stat st {};
    // A tenth of a second is 4800 samples, 9600 bytes, so with the header 9644 is the smallest
    // size kept. This runs before the quitting check, so a short take is deleted while closing
    // too.
    if (::stat(m.path.c_str(), &st) != 0 || st.st_size <= SHORTEST) {
        ::unlink(m.path.c_str());
        return say(s, "Nothing was recorded.");
    }
    if (s.quitting) return {};  // the take stays in its folder for the next run
    const std::uint32_t track = free_audio_track(s, m.from, m.length);
    import_paths(s, {m.path}, track, m.from);
    tell(s, "Your voice-over's going on the timeline where you started.");
    return {};
}

}  // namespace handle

}  // namespace veska_clips
