// "Steady It" from the inspector to the steadied clip: the job asked for, its two sandboxed
// ffmpeg passes with their progress, the copy put in place, and the clip pointed at it.
#include "apps/veska_clips/steady/steady.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <format>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/videocore/export/export.hpp"
#include "apps/videocore/media/child.hpp"
#include "apps/videocore/track/follow.hpp"
#include "sys/files/atomic.hpp"
#include "veska/run/cmd.hpp"

namespace veska_clips {

namespace fs = std::filesystem;

namespace {

constexpr Time MARGIN = 1'000'000;  // copied either side of the part the clip uses
// Ends in a comma so that it can stand straight before the next filter. It goes to linear light,
// tone maps there, and returns to BT.709 in limited range.
constexpr std::string_view HDR_TO_709 =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r="
    "tv,";

// Times are in microseconds, so six decimals lose nothing: 2'000'000 gives "2.000000".
std::string seconds(Time t) {
    return std::format("{:.6f}", double(t) / 1e6);
}

// Both passes start with this same prefix, so the shake is measured on the picture that is later
// moved. It is empty for a plain video.
std::string prefix(const Steady_Ask& a) {
    return a.media.hdr ? std::string(HDR_TO_709) : std::string();
}

// Lives on run_pass's stack, and `target` holds a pointer back to it, so it must stay put until
// follow() returns.
struct Progress_User {
    veska::Job* job = nullptr;
    std::int64_t clip = 0;
    videocore::Progress_Target target;
};

void post_progress(void* user, int pct) {
    auto* u = static_cast<Progress_User*>(user);
    veska::job_post(*u->job, Msg(msg::Steady_Progress{u->clip, pct}));
}

void on_percent(int percent, void* user) {
    videocore::steady_half(percent, static_cast<Progress_User*>(user)->target);
}

// Runs one ffmpeg pass to its end. `base` is where its progress begins: 0 for detection, 50 for
// the transform. A stop that comes just as ffmpeg succeeds still gives false, so the next step
// isn't begun.
bool run_pass(veska::Job& j, const Steady_Ask& a, std::vector<std::string> argv, int base) {
    Progress_User u{&j, a.clip, {}};
    u.target = {post_progress, &u, base};
    // The ask's media is the only readable path named and its work folder the only writable one,
    // so `trf` and `part` have to lie in that folder. The duration is at least 1, even for an
    // empty span.
    videocore::Follow_Job f{.argv = std::move(argv),
                            .readable = a.media.path,
                            .writable = a.work,
                            .cancel = &j.stop,
                            .progress = on_percent,
                            .user = &u,
                            .duration = std::max<Time>(a.to - a.from, 1)};
    return videocore::follow(f) && !veska::job_stopped(j);
}

// The name without its last extension.
std::string stem_of(const std::string& name) {
    // The name may be a whole path when the media has no name of its own, so folders go first:
    // "/a/b.c/Walk.mp4" gives "Walk".
    const std::string base = fs::path(name).filename().string();
    const auto dot = base.rfind('.');
    // A leading dot isn't an extension: ".clip" stays whole, while "a.b.mp4" gives "a.b".
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// Copies `from` into a temporary beside `to`, a chunk at a time, and renames it into place.
bool copy_across(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    auto out = files::atomic_open(to, {.mode = 0644});
    bool ok = out.has_value();
    std::vector<std::uint8_t> chunk(1 << 20);
    while (ok) {
        const ssize_t n = ::read(in, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file and the only good way out of the loop; a negative count is a
        // read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = files::write_all(out->fd, std::span(chunk.data(), std::size_t(n))).has_value();
    }
    ::close(in);
    // Reached with `ok` only after the whole file was read and written, so a partial copy is never
    // renamed to `to`.
    if (ok) ok = files::atomic_commit(*out).has_value();
    return ok;
}

}  // namespace

// -ss and -t stand before -i, so they cut the input. The transform pass has to cut the same span,
// as `trf` describes the frames in order from its start. The picture goes to the null muxer; only
// `trf` and the progress on stdout come out.
std::vector<std::string> steady_detect_argv(const Steady_Ask& a, const std::string& trf) {
    return {"nice", "-n", "10", "ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", seconds(a.from), "-t",
            seconds(a.to - a.from), "-i", videocore::media_input(a.media.path), "-map", "0:v:0", "-vf",
            std::format("{}vidstabdetect=shakiness=6:accuracy=15:result={}", prefix(a), trf), "-f", "null", "-",
            "-progress", "pipe:1"};
}

// The "?" makes the sound optional, so a silent video doesn't fail. The sharpening follows the
// transform because shifting and zooming frames softens them.
std::vector<std::string> steady_transform_argv(const Steady_Ask& a, const std::string& trf, const std::string& part) {
    return {"nice", "-n", "10", "ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", seconds(a.from), "-t",
            seconds(a.to - a.from), "-i", videocore::media_input(a.media.path), "-map", "0:v:0", "-map", "0:a:0?",
            "-vf",
            std::format("{}vidstabtransform=input={}:smoothing=15:optzoom=1:interpol=bicubic,unsharp=5:5:0.6:3:3:0.3,"
                        "format=yuv420p",
                        prefix(a), trf),
            "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-c:a", "aac", "-b:a", "192k", "-movflags",
            "+faststart", "-f", "mp4", part, "-progress", "pipe:1"};
}

std::string steady_name(const std::string& folder, const std::string& media_name) {
    const std::string stem = stem_of(media_name);
    std::string path = std::format("{}/{} (steady).mp4", folder, stem);
    std::error_code ec;
    // With an error code, exists() answers false on failure instead of throwing, which also ends
    // the loop.
    for (int n = 2; fs::exists(path, ec); ++n) path = std::format("{}/{} (steady {}).mp4", folder, stem, n);
    return path;
}

bool steady_place(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    // Only EXDEV, a rename across file systems, is worth a copy; on other errors, such as a
    // missing `from`, it gives up. `from` is removed only after the copy is in place.
    if (errno != EXDEV || !copy_across(from, to)) return false;
    ::unlink(from.c_str());
    return true;
}

// Runs as the job and owns the ask it takes. Success, failure and stop all end in one Steady_Done,
// which is what lets steady_done() free the state for another start.
void steady_work(veska::Job& j) {
    const std::unique_ptr<Steady_Ask> a = veska::job_take<Steady_Ask>(j);
    if (!a) return;
    const std::string trf = a->work + "/steady.trf", part = a->work + "/steady.part.mp4";
    // The && keeps the transform from running without a complete `trf`.
    bool ok = run_pass(j, *a, steady_detect_argv(*a, trf), 0) &&
              run_pass(j, *a, steady_transform_argv(*a, trf, part), 50);
    if (ok) {
        ::unlink(trf.c_str());
        ok = steady_place(part, a->out);
    }
    std::error_code ec;
    // Must come before Steady_Done is posted: the folder is named by process id alone, so the next
    // job uses the same one, and a later removal could delete its files.
    fs::remove_all(a->work, ec);
    veska::job_post(j, Msg(msg::Steady_Done{a->clip, ok, ok ? a->out : std::string(), a->from, a->to - a->from}));
}

Cmd steady_start(State& s) {
    const videocore::Clip* c = s.sel.empty() ? nullptr : videocore::find_clip(s.project, s.sel.front());
    if (!c || holds_snapshot(s.drag)) return {};
    // One at a time, since two jobs would share a work folder and file names.
    if (s.steady_clip != 0) return say(s, "It's steadying one already.");
    const videocore::Media* m = c->media ? videocore::find_media(s.project, c->media) : nullptr;
    if (!m || m->kind != videocore::Media_Kind::Video || c->hold) return say(s, "Steady It is for a video.");
    Steady_Ask a;
    a.clip = std::int64_t(c->id);
    a.media = *m;
    // src_in may be greater than src_out, so the lower one gets the margin before it and the
    // higher one the margin after. 3 s to 5 s gives 2 s to 6 s; a start at 0.4 s is held at 0.
    a.from = std::max<Time>(0, std::min(c->src_in, c->src_out) - MARGIN);
    a.to = std::min(std::max(c->src_in, c->src_out) + MARGIN, m->duration);
    if (s.cache_root.empty()) return say(s, "That video couldn't be steadied.");
    const std::string folder = videocore::videos_folder() + "/Clips steady";
    a.work = std::format("{}/steady-{}", s.cache_root, ::getpid());
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec) fs::create_directories(a.work, ec);
    if (ec) return say(s, "That video couldn't be steadied.");
    a.out = steady_name(folder, m->name.empty() ? m->path : m->name);
    // Set only once nothing more can refuse, so a refused start doesn't block the next.
    s.steady_clip = a.clip;
    s.steady_pct = 0;
    s.steady_stopped = false;
    return veska::job<Msg>(steady_work, std::move(a), {}, STEADY_JOB_TAG);
}

Cmd steady_done(State& s, msg::Steady_Done& m) {
    s.steady_clip = 0;
    s.steady_pct = 0;
    // Read and cleared together, so an old stop can't silence a later failure.
    const bool stopped = std::exchange(s.steady_stopped, false);
    if (!m.ok) return stopped ? Cmd{} : say(s, "That video couldn't be steadied.");
    // Looked up again by id, as the clip may have been deleted while the job ran.
    const videocore::Clip* c = videocore::find_clip(s.project, std::uint32_t(m.clip));
    const videocore::Media* old = c && c->media ? videocore::find_media(s.project, c->media) : nullptr;
    if (!c || !old) return {};
    // Cloned before media_add, so undo takes back the new media entry as well as the clip's
    // change.
    videocore::Project before = videocore::project_clone(s.project);
    videocore::Media copy = *old;
    copy.id = 0;
    copy.path = m.path;
    copy.name = m.path.empty() ? "." : fs::path(m.path).filename().string();
    copy.duration = m.length;
    // The passes have already mapped HDR to BT.709; left set, the flag would have the copy tone
    // mapped again.
    copy.hdr = false;
    const std::uint32_t id = videocore::media_add(s.project, copy);
    // Time 0 in the copy is `m.from` in the old media, so source times move back by that much:
    // with from at 2 s, 3 s to 5 s becomes 1 s to 3 s. The keys hold source times too and would
    // drift off their frames if left alone.
    s.project.clips.change_if([&](const videocore::Clip& k) { return k.id == std::uint32_t(m.clip); },
                              [&](videocore::Clip& k) {
                                  k.media = id;
                                  k.src_in -= m.from;
                                  k.src_out -= m.from;
                                  const auto keys = std::min<std::int64_t>(k.key_count, videocore::MAX_KEYS);
                                  for (std::int64_t i = 0; i < keys; ++i) k.keys[std::size_t(i)].src -= m.from;
                              });
    if (!done(s, std::move(before), videocore::Edit_Result::Done, "Steady It")) return {};
    import_start(s, m.path, id);
    return say(s, "Steadied. It's a copy, kept in Videos \u203a Clips steady; Ctrl+Z goes back to the shaky one.");
}

namespace handle {

Cmd on(State& s, msg::Steady_Start&) {
    return steady_start(s);
}
// Leaves steady_clip set: the job still has to clear its folder and post Steady_Done, and until
// then a new start is refused.
Cmd on(State& s, msg::Steady_Stop&) {
    if (s.steady_clip == 0) return {};
    s.steady_stopped = true;
    return veska::cancel<Msg>(STEADY_JOB_TAG);
}
Cmd on(State& s, msg::Steady_Done& m) {
    return steady_done(s, m);
}

}  // namespace handle

}  // namespace veska_clips
