/*
 * Runs the ffmpeg and ffprobe children and turns what they print into results. A command is
 * wrapped in bubblewrap where that works; elsewhere it runs bare under a memory limit, and a
 * process-wide flag lets the user be told once. `follow` reads a child's output line by line while
 * it runs, whereas `probe` waits for all of it and hands the JSON to `probe_parse`. Progress
 * reaches the editor through the Import, whose callback is skipped when nothing changed.
 */
#include "apps/videocore/media/child.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "apps/json/json.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "sys/files/ini.hpp"
#include "sys/spawn/spawn.hpp"

namespace videocore {

namespace {

// Both flags go from false to true once and are not reset: the first when a child is about to run
// bare, the second when the user's text has been handed out.
std::atomic<bool> went_unsandboxed{false};
std::atomic<bool> notice_taken{false};

// `exchange` returns the old value, so when several threads arrive together just one of them
// prints.
void say_unsandboxed() {
    if (went_unsandboxed.exchange(true)) return;
    std::fprintf(stderr, "%s: bubblewrap does not work here; media is read by ffmpeg without a sandbox\n",
                 program_invocation_short_name);
}

// The whole text must be a number: "12" and "+12" give 12, while "", "12x" and "N/A" give nullopt,
// as does a value beyond 64 bits. The plus is skipped by hand because `from_chars` doesn't take
// one.
std::optional<std::int64_t> whole_number(std::string_view s) {
    std::int64_t v = 0;
    if (s.empty()) return std::nullopt;
    const char* first = s.data();
    if (*first == '+') ++first;
    auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

bool sandbox_works() { return picdecode::sandbox_available(); }

// Each path is bound under its own name, so the file names already in `argv` still hold inside the
// sandbox.
std::vector<std::string> sandbox(std::vector<std::string> argv, const std::vector<std::string>& readable,
                                 const std::vector<std::string>& writable) {
    const std::string bwrap = picdecode::sandbox_program();
    if (bwrap.empty()) return argv;
    std::vector<picdecode::Bind> binds;
    for (const std::string& p : readable) binds.push_back({p, p});
    for (const std::string& p : writable) binds.push_back({p, p, true});
    return picdecode::sandbox_argv(bwrap, binds, std::move(argv));
}

// The order of the two tests matters: `notice_taken` is touched only after a child ran bare, so an
// early call doesn't use up the notice.
std::optional<std::string> sandbox_notice() {
    if (!went_unsandboxed.load() || notice_taken.exchange(true)) return std::nullopt;
    return std::string("Media files are read without a sandbox: bubblewrap does not work on this system.");
}

// Cancel, silence longer than `job.stall` and a failed poll leave `ended` false; the child is then
// killed, and the result is false whatever its exit status.
bool follow(const Follow_Job& job) {
    const bool wrapped = sandbox_works();
    // The child gets a process group of its own, so the kill below reaches `nice`, ffmpeg and any
    // wrapper together. Its errors are dropped, which leaves one pipe to drain.
    spawn::Options o{.argv = wrapped ? sandbox(job.argv, {job.readable}, {job.writable}) : job.argv,
                     .input = spawn::Input::Null,
                     .out = spawn::Output::Capture,
                     .err = spawn::Output::Null,
                     .new_group = true,
                     .death_signal = SIGKILL};
    if (!wrapped) {
        o.address_space = unsandboxed_memory;
        o.no_new_privs = true;
        say_unsandboxed();
    }
    auto started = spawn::start(o);
    if (!started) return false;
    const pid_t pid = started->pid;
    const int fd = started->out;

    // The duration is a divisor in `handle`, so zero or less turns the percentage off.
    const bool progress = job.progress && job.duration >= 1;
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    std::string line;
    char buf[4096];
    bool ended = false;
    auto handle = [&](std::string_view l) {
        if (progress && l.size() >= 12 && l.starts_with("out_time_us=")) {
            if (auto v = whole_number(l.substr(12))) {
                // With a duration of 20'000'000, a time of 5'000'000 gives 25 and one of
                // 20'000'000 gives 99. Dividing first means that only times below the duration are
                // multiplied by 100.
                std::int64_t p = *v < 0 ? 0 : (*v / job.duration >= 1 ? 99 : *v * 100 / job.duration);
                job.progress(static_cast<int>(std::min<std::int64_t>(p, 99)), job.user);
            }
        }
        if (job.frames && l.size() >= 6 && l.starts_with("frame=")) {
            if (auto v = whole_number(files::trim_ascii(l.substr(6)))) *job.frames = static_cast<int>(*v);
        }
    };
    for (;;) {
        if (job.cancel && job.cancel->load(std::memory_order_acquire)) break;
        // `last` moves only when bytes arrive, so the command must keep writing to its output
        // (here through "-progress pipe:1") or it is taken for stuck.
        if (clock::now() - last > job.stall) break;
        pollfd p{fd, POLLIN, 0};
        // Waiting at most 250 ms bounds how late a cancel or a stall is noticed while the child is
        // silent; a timeout just goes round to those checks again.
        const int r = ::poll(&p, 1, 250);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        last = clock::now();
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                // `line` lives across reads, since a 4096-byte read can end in the middle of a
                // line.
                line += buf[i];
                continue;
            }
            handle(line);
            line.clear();
        }
    }
    // This must come before `waitpid`, which would otherwise block on a child that is still
    // running. The negative pid means the whole group.
    if (!ended) ::kill(-pid, SIGKILL);
    ::close(fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The fields are set before the callback, which finds the new values in the Import.
void import_report(Import& im, Import_Step step, int percent) {
    if (im.step == step && im.percent == percent) return;
    im.step = step;
    im.percent = percent;
    if (im.on_step) im.on_step(im);
}

void sound_progress(int percent, void* import) {
    Import& im = *static_cast<Import*>(import);
    if (percent == im.percent) return;
    im.step = Import_Step::Sound;
    im.percent = percent;
    if (im.on_step) im.on_step(im);
}

// Only nesting deeper than 16 or a root that isn't an object gives nullopt; the depth is checked
// before the parser sees the text. A missing "streams" gives an empty list, so callers must expect
// no streams.
std::optional<Probed> probe_parse(std::string_view text) {
    if (!json::nesting_within(text, 16)) return std::nullopt;
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    if (!yyjson_is_obj(root)) return std::nullopt;
    Probed out;
    yyjson_val* streams = yyjson_obj_get(root, "streams");
    std::size_t i, n;
    yyjson_val* s;
    yyjson_arr_foreach(streams, i, n, s) {
        if (!yyjson_is_obj(s)) continue;
        Stream st{.codec_type = json::str(s, "codec_type"),
                  .width = json::integer(s, "width"),
                  .height = json::integer(s, "height"),
                  .avg_frame_rate = json::str(s, "avg_frame_rate"),
                  .r_frame_rate = json::str(s, "r_frame_rate"),
                  .duration = json::str(s, "duration"),
                  .color_transfer = json::str(s, "color_transfer"),
                  .color_space = json::str(s, "color_space")};
        st.attached_pic = json::integer(yyjson_obj_get(s, "disposition"), "attached_pic") != 0;
        st.rotate = json::str(yyjson_obj_get(s, "tags"), "rotate");
        std::size_t j, m;
        yyjson_val* sd;
        // A missing list counts as empty here, and when several entries hold a rotation the last
        // one wins.
        yyjson_arr_foreach(yyjson_obj_get(s, "side_data_list"), j, m, sd) {
            yyjson_val* rot = yyjson_obj_get(sd, "rotation");
            if (yyjson_is_num(rot)) st.rotation = yyjson_get_num(rot);
        }
        out.streams.push_back(std::move(st));
    }
    yyjson_val* format = yyjson_obj_get(root, "format");
    out.format_name = json::str(format, "format_name");
    out.duration = json::str(format, "duration");
    return out;
}

std::string media_input(const std::string& path) {
    return "file:" + path;
}

std::optional<Probed> probe(const std::string& path, const std::atomic<bool>* cancel) {
    spawn::Options o{.argv = sandbox({"nice", "-n", "10", "ffprobe", "-v", "error", "-print_format", "json",
                                      "-show_streams", "-show_format", media_input(path)},
                                     {path}, {}),
                     .out = spawn::Output::Capture,
                     .err = spawn::Output::Null,
                     .capture_max = 4u << 20,
                     .new_group = true,
                     .death_signal = SIGKILL,
                     .cancel = cancel};
    if (!sandbox_works()) {
        o.address_space = unsandboxed_memory;
        say_unsandboxed();
    }
    auto r = spawn::run(o, std::chrono::seconds(60));
    // Output over the 4 MiB cap is refused, because JSON cut short can't be relied on even when
    // ffprobe exited with 0.
    if (!r || !r->exit.exited || r->exit.code != 0 || r->out_cut) return std::nullopt;
    return probe_parse(r->out);
}

}  // namespace videocore
