// "Normalise": the first selected clip's used span measured by ffmpeg's EBU R128 filter in a
// job, and its volume set so that it plays at -14 LUFS.
#include <algorithm>
#include <charconv>
#include <format>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/look/look.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace {

// Measures a clip's loudness off the UI thread and turns it into a gain. normalise copies what the
// job needs into a small record, so the thread reads nothing from State; normalise_work runs
// ffmpeg, has loudness_of parse its log and posts Normalised whether or not that worked.
struct Loudness_Job {
    std::uint32_t clip = 0;
    std::string path;
    Time from = 0, span = 0;
};

constexpr double TARGET_LUFS = -14, SILENT_LUFS = -70;

}  // namespace

std::optional<double> loudness_of(std::string_view log) {
    // Searches from the end because the summary comes last. From "I:  -23.0 LUFS" the text up to
    // the next space, "-23.0", must be a number in full, or there is no result.
    const std::size_t at = log.rfind("I:");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = log.substr(at + 2);
    const std::size_t first = rest.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    rest = rest.substr(first);
    const std::size_t space = rest.find(' ');
    if (space == 0 || space == std::string_view::npos) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + space, v);
    if (ec != std::errc{} || end != rest.data() + space) return std::nullopt;
    return v;
}

Cmd normalise(State& s) {
    if (s.sel.empty()) return {};
    const videocore::Clip* c = videocore::find_clip(s.project, s.sel.front());
    if (!c) return {};
    const videocore::Media* m = videocore::find_media(s.project, c->media);
    if (!m || !(m->kind == videocore::Media_Kind::Audio || m->has_audio)) return {};
    s.normalise_clip = c->id;
    return veska::job<Msg>(normalise_work, Loudness_Job{c->id, m->path, c->src_in, c->src_out - c->src_in}, {});
}

void normalise_work(veska::Job& j) {
    auto job = veska::job_take<Loudness_Job>(j);
    if (!job) return;
    // Microseconds become seconds with three decimals: 1,234,567 gives 1.235. -ss and -t stand
    // before -i, so only that span is read. The log level stays at info because the filter prints
    // its summary there.
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "info", "-ss", std::format("{:.3f}", job->from / 1e6),
                                  "-t", std::format("{:.3f}", job->span / 1e6), "-i", videocore::media_input(job->path),
                                  "-vn", "-af", "ebur128=framelog=quiet", "-f", "null", "-"};
    spawn::Options o;
    o.argv = videocore::sandbox(std::move(argv), {job->path}, {});
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Capture;
    o.cancel = &j.stop;
    // Starts as a failure, so each early miss below still posts an answer.
    msg::Normalised out{job->clip, 0, false};
    if (const auto r = spawn::run(o); r && r->exit.exited && r->exit.code == 0)
        if (const auto m = loudness_of(r->err); m && *m > SILENT_LUFS) out = {job->clip, float(TARGET_LUFS - *m), true};
    veska::job_post(j, Msg(std::move(out)));
}

namespace handle {

Cmd on(State& s, msg::Normalise&) {
    return normalise(s);
}

Cmd on(State& s, msg::Normalised& m) {
    // An id outside 32 bits becomes 0 rather than being cut down to some other clip's id.
    return normalised(s, m.clip > 0 && m.clip <= UINT32_MAX ? std::uint32_t(m.clip) : 0, m.gain, m.ok);
}

}  // namespace handle

}  // namespace veska_clips
