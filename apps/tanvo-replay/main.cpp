// tanvo-replay VERB: keeps the last minutes of the screen in pieces in memory (the runtime
// folder) and saves them on request as one video. `run` is the recorder itself; the other
// verbs find it through replay.state and signal it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "apps/tanvo-replay/replay.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* usage =
    "usage: tanvo-replay toggle|start|stop|save|mark|osd-status|screenshot|autostart|autopause|run\n"
    "Keeps the last minutes of the screen (replay.conf's minutes, 5 by default) and saves them on request.\n"
    "  toggle       start recording, or stop and forget what is held\n"
    "  start, stop  the same, one way each\n"
    "  save         save what is held as a video (replay.conf's folder, else Videos)\n"
    "  mark         mark this moment\n"
    "  osd-status   say what it holds\n"
    "  screenshot   a picture of the screen (tanvo-shot)\n"
    "  autostart    start, or go on when paused (a game full screen)\n"
    "  autopause    pause while nothing is full screen\n"
    "  run          the recorder itself, in the foreground\n";

// main fills both before any verb runs, and the functions below rely on that.
replay::Paths P;
std::string home;

void notify(const std::string& title, const std::string& body) {
    spawn::Options o;
    // The "--" keeps a title or body that begins with a dash from being read as an option.
    o.argv = {"notify-send", "--app-name=Tanvo Replay", "--", title, body};
    o.out = o.err = spawn::Output::Null;
    // A missing notify-send is passed over silently, because the messages are extra and must not
    // change a verb's result.
    if (!spawn::find_in_path("notify-send").empty()) (void)spawn::run(o, std::chrono::seconds(10));
}

std::string read(const std::string& path, bool* ok = nullptr) {
    return files::read_small_file(path, 1 << 20, ok);
}

// The running recorder's state: its process is a tanvo-replay that is still there.
std::optional<replay::State> running() {
    // The state file can outlive a recorder that was killed, so the file alone proves nothing; the
    // process it names is checked as well.
    bool ok = false;
    std::string text = read(P.state, &ok);
    if (!ok) return std::nullopt;
    auto s = replay::parse_state(text);
    if (!s) return std::nullopt;
    std::string comm = read("/proc/" + std::to_string(s->pid) + "/comm");
    // The kernel ends comm with a newline and cuts names to 15 characters; this one has 12 and
    // fits whole. A pid that now belongs to another program fails here.
    if (comm != "tanvo-replay\n") return std::nullopt;
    return s;
}

bool paused() {
    // Only the file's existence counts. The recorder writes it after stopping the pipeline and
    // removes it when it goes on.
    return ::access(P.paused.c_str(), F_OK) == 0;
}

// Waits up to five seconds for the recorder to be gone (or there).
bool wait_running(bool want) {
    for (int i = 0; i < 100; ++i) {
        if (running().has_value() == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int start() {
    if (running()) return 0;
    char self[4096];
    // readlink adds no closing zero, so the string is built from the returned length. Starting the
    // same binary again works even when it isn't in PATH.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    spawn::Options o;
    o.argv = {n > 0 ? std::string(self, std::size_t(n)) : std::string("tanvo-replay"), "run"};
    o.input = spawn::Input::Null;
    o.out = o.err = spawn::Output::Null;
    o.new_session = true;
    // A successful start isn't enough: the recorder writes its state only once the pipeline has
    // been started, and that is what is waited for.
    if (!spawn::start_detached(o) || !wait_running(true)) {
        std::fputs("tanvo-replay: the recorder didn't start (see ~/.cache/tanvo/replay.log)\n", stderr);
        notify("Replay didn't start", "See ~/.cache/tanvo/replay.log.");
        return 1;
    }
    return 0;
}

int stop() {
    auto s = running();
    if (!s) return 0;
    ::kill(s->pid, SIGTERM);
    // The recorder removes its state file after the pipeline has ended, which can take it about 3
    // seconds of the 5 waited here.
    return wait_running(false) ? 0 : 1;
}

int save() {
    auto s = running();
    if (!s) {
        std::fputs("tanvo-replay: replay isn't running\n", stderr);
        notify("Replay isn't running", "Start it with Super+F7.");
        return 1;
    }
    std::vector<std::string> pieces = replay::pieces_in(s->folder);
    if (pieces.empty()) {
        std::fputs("tanvo-replay: nothing is held yet\n", stderr);
        notify("Nothing to save yet", "Replay has only just started.");
        return 1;
    }
    std::string folder = replay::save_folder(read(P.conf), home, xdg::user_dir("VIDEOS", "Videos"));
    std::error_code ec;
    // The error isn't looked at here; a folder that can't be made shows up as ffmpeg failing to
    // write.
    fs::create_directories(folder, ec);
    char when[64] = "replay";
    time_t now = ::time(nullptr);
    tm t{};
    if (::localtime_r(&now, &t)) ::strftime(when, sizeof when, "%Y-%m-%d %H.%M.%S", &t);
    std::string out = folder + "/Replay " + when + ".mkv";
    std::string list = s->folder + "/save.list";
    if (!files::write_atomic(list, replay::concat_list(pieces), {.mode = 0600})) return 1;
    spawn::Options o;
    // The streams are copied, not encoded again. "-safe 0" lets the list name absolute paths, and
    // "-n" refuses to overwrite, so a second save within the same second fails instead of
    // replacing the first.
    o.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-n", "-f", "concat", "-safe", "0", "-i", list,
              "-c", "copy", "--", out};
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Capture;
    auto r = spawn::run(o, std::chrono::minutes(5));
    ::unlink(list.c_str());
    if (!r || !r->exit.exited || r->exit.code != 0) {
        std::fprintf(stderr, "tanvo-replay: the replay couldn't be saved: %s", r ? r->err.c_str() : "ffmpeg\n");
        notify("The replay couldn't be saved", r ? r->err : "ffmpeg couldn't be run.");
        return 1;
    }
    std::printf("%s\n", out.c_str());
    notify("Replay saved", out);
    return 0;
}

int mark() {
    auto s = running();
    if (!s) {
        std::fputs("tanvo-replay: replay isn't running\n", stderr);
        return 1;
    }
    char when[32] = "";
    time_t now = ::time(nullptr);
    tm t{};
    if (::localtime_r(&now, &t)) ::strftime(when, sizeof when, "%H:%M:%S", &t);
    // The marks lie beside the pieces and go when the recorder removes that folder. O_APPEND puts
    // each line at the end even when two marks come together.
    int fd = ::open((s->folder + "/marks").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 1;
    std::string line = std::string(when) + "\n";
    bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ::close(fd);
    notify("Moment marked", std::string("at ") + when);
    return ok ? 0 : 1;
}

// Being off is an answer and not an error, so it returns 0 too. With 5 minutes, two marks and a
// pause it says "Holding the last 5 min, 2 marked moments (paused)".
int osd_status() {
    auto s = running();
    if (!s) {
        notify("Replay is off", "Super+F7 starts it.");
        std::puts("off");
        return 0;
    }
    int marks = replay::marks_in(read(s->folder + "/marks"));
    std::string body = "Holding the last " + std::to_string(s->minutes) + " min";
    if (marks > 0) body += ", " + std::to_string(marks) + (marks == 1 ? " marked moment" : " marked moments");
    if (paused()) body += " (paused)";
    notify("Replay", body);
    std::puts(body.c_str());
    return 0;
}

// ---- the recorder ----

pid_t start_pipeline(int run) {
    spawn::Options o;
    o.argv = spawn::sh_argv(replay::record_line(P.pieces, run, P.log));
    o.input = spawn::Input::Null;
    // In a group of its own the pipeline doesn't get a Ctrl+C typed at the recorder's terminal;
    // the recorder ends it through stop_pipeline.
    o.new_group = true;
    auto c = spawn::start(o);
    return c ? c->pid : -1;
}

// Waits up to 60 times 50 ms, 3 seconds, for a proper end and then kills. The pid is set to -1 on
// each way out, so a second call does nothing and the SIGCHLD that follows isn't taken for a
// failure.
void stop_pipeline(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGINT);  // wf-recorder finishes its piece
    for (int i = 0; i < 60; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

int run() {
    fs::create_directories(fs::path(P.state).parent_path());
    int lock = ::open(P.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The lock comes before anything is removed, or a second recorder would delete the pieces of
    // the first. It is held until the process ends, and O_CLOEXEC keeps the pipeline from
    // inheriting it.
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::fputs("tanvo-replay: a recorder runs already\n", stderr);
        return 1;
    }
    std::error_code ec;
    // Pieces left by an earlier recorder go first, since mkdir fails on a folder that exists.
    fs::remove_all(P.pieces, ec);
    if (::mkdir(P.pieces.c_str(), 0700) != 0) {
        std::fprintf(stderr, "tanvo-replay: %s can't be made\n", P.pieces.c_str());
        return 1;
    }
    const std::string conf = read(P.conf);
    const bool window_asked = !xdg::env("ZVO_TARGET_WID").empty();
    replay::State st{::getpid(), std::int64_t(::time(nullptr)), P.pieces, window_asked ? "output" : "screen",
                     replay::held_minutes(conf)};
    // Window capture isn't offered by the compositor: the whole screen is recorded, and the
    // panel says so when a window was asked for.
    if (!P.capmode.empty()) {
        if (window_asked) (void)files::write_atomic(P.capmode, "output\n", {.mode = 0600});
        else ::unlink(P.capmode.c_str());
    }
    ::unlink(P.paused.c_str());
    // A signalfd only delivers signals that are blocked; otherwise SIGUSR1 would end the process.
    // They are blocked before the pipeline starts, so a pipeline that dies at once still leaves
    // its SIGCHLD waiting.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD}) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    int sfd = ::signalfd(-1, &set, SFD_CLOEXEC);
    int run_no = 1;
    pid_t pipe = start_pipeline(run_no);
    // The state is written last: once other verbs can find this pid, their signals are already
    // blocked and wait in sfd.
    if (pipe < 0 || !files::write_atomic(P.state, replay::state_text(st), {.mode = 0600})) {
        fs::remove_all(P.pieces, ec);
        return 1;
    }
    // One piece more than the time needs, as the newest is still being filled. With pieces of 10
    // seconds, 5 minutes would give 300 / 10 + 1 = 31.
    const std::size_t keep = std::size_t(st.minutes) * 60 / replay::piece_seconds + 1;
    bool is_paused = false, failed = false;
    for (bool going = true; going;) {
        pollfd p{sfd, POLLIN, 0};
        // Wakes at least every 2 seconds, so old pieces are dropped even when no signal comes.
        // During a pause no new ones push the held ones out.
        int n = ::poll(&p, 1, 2000);
        for (const std::string& old : replay::pieces_to_drop(replay::pieces_in(P.pieces), keep))
            ::unlink(old.c_str());
        if (n <= 0) continue;
        signalfd_siginfo si{};
        if (::read(sfd, &si, sizeof si) != sizeof si) continue;
        switch (si.ssi_signo) {
            case SIGUSR1:  // pause
                if (!is_paused) {
                    stop_pipeline(pipe);
                    is_paused = true;
                    (void)files::write_atomic(P.paused, "", {.mode = 0600});
                }
                break;
            case SIGUSR2:  // go on
                if (is_paused) {
                    // Each restart gives record_line a new number.
                    pipe = start_pipeline(++run_no);
                    is_paused = false;
                    ::unlink(P.paused.c_str());
                    if (pipe < 0) going = false, failed = true;
                }
                break;
            case SIGCHLD:
                // A SIGCHLD also follows a pipeline that stop_pipeline has already reaped. Then
                // pipe is -1, or a newer process that still runs, and neither counts as a failure.
                if (pipe > 0 && ::waitpid(pipe, nullptr, WNOHANG) == pipe) {
                    pipe = -1;
                    going = false;
                    failed = true;
                }
                break;
            default:
                going = false;
        }
    }
    // Does nothing when the pipeline has already gone. The state file is removed only after it, so
    // stop() doesn't report success while the screen is still being recorded.
    stop_pipeline(pipe);
    ::unlink(P.state.c_str());
    ::unlink(P.paused.c_str());
    if (!P.capmode.empty()) ::unlink(P.capmode.c_str());
    fs::remove_all(P.pieces, ec);
    if (failed) notify("Replay stopped", "The screen couldn't be recorded (see ~/.cache/tanvo/replay.log).");
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Anything but exactly one argument gives an empty verb, which falls through to the usage text
    // and exit code 2.
    std::string_view verb = argc == 2 ? argv[1] : "";
    if (verb == "--help" || verb == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    home = xdg::home();
    if (home.empty()) {
        std::fputs("tanvo-replay: HOME isn't set\n", stderr);
        return 1;
    }
    P = replay::paths_of(home, xdg::runtime_dir());
    if (verb == "run") return run();
    if (verb == "start") return start();
    if (verb == "stop") return stop();
    if (verb == "toggle") return running() ? stop() : start();
    if (verb == "save") return save();
    if (verb == "mark") return mark();
    if (verb == "osd-status") return osd_status();
    if (verb == "autostart") {
        auto s = running();
        if (!s) return start();
        // The signal is sent only when the pause file is there, so a recorder that is already
        // recording is left alone.
        if (paused()) ::kill(s->pid, SIGUSR2);
        return 0;
    }
    if (verb == "autopause") {
        auto s = running();
        if (s && !paused()) ::kill(s->pid, SIGUSR1);
        return 0;
    }
    if (verb == "screenshot") {
        ::execlp("tanvo-shot", "tanvo-shot", "display", "--save", static_cast<char*>(nullptr));
        // execlp returns only when it fails, so this line is reached just in that case.
        std::fputs("tanvo-replay: tanvo-shot couldn't be run\n", stderr);
        return 1;
    }
    std::fputs(usage, stderr);
    return 2;
}
