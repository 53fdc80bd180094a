// Benchmark mode's phases: waiting for the graphics, the proxies and the sound; 8 s of
// playback from the start (a test may give less in TQ_CLIPS_BENCH_PLAY_MS); one export with
// the preset TQ_CLIPS_BENCH_PRESET names; then quit.
#include "apps/veska_clips/core/bench.hpp"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "apps/conf/conf.hpp"
#include "apps/veska_clips/core/msg.hpp"
#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/play/play.hpp"

namespace veska_clips {

namespace {

// 8 s, or TQ_CLIPS_BENCH_PLAY_MS when a whole number from 100 up to that.
std::int64_t play_for_ns() {
    constexpr std::int64_t whole = 8'000'000'000;
    const char* v = std::getenv("TQ_CLIPS_BENCH_PLAY_MS");
    const auto ms = conf::whole_number(v ? v : "");
    // 250 gives 250'000'000 ns; 50, 9000 or text that isn't a number gives the whole 8 s.
    return ms && *ms >= 100 && *ms * 1'000'000 <= whole ? *ms * 1'000'000 : whole;
}

// Takes the starting values that the phase's report subtracts. The counters run from the start of
// the process, so without this a report would include earlier phases.
void phase_begin(State& s, std::int64_t now) {
    s.bench_phase_at = now;
    s.bench_frames0 = s.frames_shown;
    s.bench_cpu0 = cpu_secs(false).total;
    s.bench_child_cpu0 = cpu_secs(true).total;
}

// The share of one core used since the phase began, over `secs` seconds.
double core_share(double now_secs, double then_secs, double secs) {
    // Several busy threads take it past 100: 6 processor seconds in 2 s give 300.
    return secs > 0 ? (now_secs - then_secs) / secs * 100 : 0;
}

// The position of the key becomes the enum value, so PRESET_KEYS must stay in the order of
// videocore::Preset. An empty or unknown key gives `otherwise`.
videocore::Preset preset_named(std::string_view key, videocore::Preset otherwise) {
    for (std::size_t i = 0; i < videocore::PRESET_KEYS.size(); ++i)
        if (!key.empty() && videocore::PRESET_KEYS[i] == key) return videocore::Preset(i);
    return otherwise;
}

}  // namespace

bool bench_wanted() {
    const char* v = std::getenv("TQ_CLIPS_BENCH");
    return v && std::string_view(v) == "1";
}

Cpu_Secs cpu_secs(bool children) {
    rusage u{};
    // RUSAGE_CHILDREN counts children that have ended and been waited for, so a running ffmpeg
    // isn't in it yet.
    if (getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &u) != 0) return {};
    const double user = double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6;
    const double sys = double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
    return {user + sys, sys};
}

void bench_line(std::string_view text) {
    std::fprintf(stderr, "clips-bench %.*s\n", int(text.size()), text.data());
}

// Takes at most one phase step a call: 0 waits for readiness, 1 plays, 2 exports, 3 is over. It
// relies on being called again as time passes, since it sets no timer of its own.
Cmd bench_follow(State& s, std::int64_t now) {
    if (!s.bench || s.bench_phase == 3) return {};
    Cmd out;
    // A bench_ready_at of zero means not yet reported, so the line is printed once.
    if (s.gpu_ready && s.bench_ready_at == 0) {
        s.bench_ready_at = now;
        bench_say("graphics ready {:.2f} s after start", double(now - s.bench_t0) / 1e9);
    }
    if (s.bench_phase == 0) {
        // An empty timeline keeps the benchmark waiting here.
        if (!s.gpu_ready || s.project.clips->empty()) return out;
        bool broken = false;
        if (!export_waiting(s, true, broken).empty()) return out;
        bench_say("proxies and sound ready {:.1f} s after start", double(now - s.bench_t0) / 1e9);
        s.playhead = 0;
        s.redraw = true;
        // Playback that already runs is restarted at the new playhead, as a toggle would pause it.
        if (s.playing)
            play_at(s, s.rate);  // again from the start
        else
            play_toggle(s);
        s.bench_phase = 1;
        phase_begin(s, now);
    } else if (s.bench_phase == 1) {
        if (now - s.bench_phase_at < play_for_ns()) return out;
        // Goes through the dispatcher like any other message; the command it returns is kept and
        // batched with the export's.
        Msg key(msg::Play_Toggle{});
        out = update_msg(s, key);
        // The time really passed, which can be longer than play_for_ns() because the check waits
        // for the next update.
        const double secs = double(now - s.bench_phase_at) / 1e9;
        const std::int64_t frames = s.frames_shown - s.bench_frames0;
        bench_say("played {:.1f} s: {} frames shown ({:.1f} a second), processor {:.0f}% of one core", secs, frames,
                  secs > 0 ? double(frames) / secs : 0, core_share(cpu_secs(false).total, s.bench_cpu0, secs));
        const char* key_env = std::getenv("TQ_CLIPS_BENCH_PRESET");
        s.export_as = preset_named(key_env ? key_env : "", s.export_as);
        bench_say("exporting {}", videocore::PRESET_NAMES[std::size_t(s.export_as)]);
        s.bench_phase = 2;
        // Taken before export_start, so the work of starting the export counts too.
        phase_begin(s, now);
        out = veska::batch(std::move(out), export_start(s, false));
    } else if (s.bench_phase == 2) {
        // A queued export counts as unfinished, or the report would come before it had begun.
        if (s.export_job || s.export_queued) return out;
        const double secs = double(now - s.bench_phase_at) / 1e9;
        if (!s.last_export.empty()) {
            const double length = double(project_length(s.project)) / 1e6;
            // Worked out from the project's length, not counted while encoding: 10.01 s at 30 fps
            // is 300.3, so 300.
            const auto frames = std::int64_t(length * s.project.fps + 0.5);
            bench_say("exported in {:.1f} s: {} frames ({:.1f} a second, {:.2f}\u00d7 real time), processor {:.0f}% "
                      "of one core here and {:.0f}% in its ffmpegs",
                      secs, frames, secs > 0 ? double(frames) / secs : 0, secs > 0 ? length / secs : 0,
                      core_share(cpu_secs(false).total, s.bench_cpu0, secs),
                      core_share(cpu_secs(true).total, s.bench_child_cpu0, secs));
        } else {
            bench_say("the export didn't finish ({:.1f} s)", secs);
        }
        // Phase 3 makes later calls return at once, so the quit command is given once.
        s.bench_phase = 3;
        out = veska::batch(std::move(out), veska::quit<Msg>());
    }
    return out;
}

}  // namespace veska_clips
