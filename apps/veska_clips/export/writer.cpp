// The encoder writer: once the sound is mixed it starts ffmpeg (the graphics card's H.264
// encoder when a trial encode works, else libx264), pipes it the frames in order as they
// become ready, and at the end moves the partial file into place or says what went wrong.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <format>

#include "apps/veska_clips/export/export.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace {

struct Rate {
    double mbit;
    const char *preset, *crf, *audio;
};
// The bit rate is the base for 40 fps and below. The default row serves the remaining video
// presets; GIF, Still and Sound_Only don't come here.
Rate rate_of(Export_As p) {
    switch (p) {
        case Export_As::HD_720: return {6, "fast", "20", "192k"};
        case Export_As::YouTube_4K: return {40, "veryfast", "19", "192k"};
        case Export_As::Small: return {2, "veryfast", "26", "96k"};
        default: return {12, "fast", "19", "192k"};
    }
}

// The limiter's ceiling as a linear amplitude: 0.891 is about -1 dB below full scale.
constexpr float LIMIT = 0.891f;
constexpr const char* BROKEN_LINE = "[h264_vaapi @ 0x0] Failed to end picture encode issue: 23 (internal encoding error).";

bool is_video(Export_As p) {
    return p != Export_As::GIF && p != Export_As::Sound_Only && p != Export_As::Still;
}

// The mixed sound as the encoder's input: raw floats.
void sound_input(std::vector<std::string>& a, const Export_Job& e) {
    a.insert(a.end(), {"-f", "f32le", "-ar", "48000", "-ac", "2", "-i", e.sound_path});
}

// The last 64 KiB of the log, enough for its last lines however long it grew.
std::optional<std::string> log_tail(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    // A log of 100000 bytes is read from 34464 on; one shorter than 64 KiB is read from 0. If the
    // seek failed, end is -1 and the function returns nothing after closing the file.
    const off_t from = std::max<off_t>(0, end - (64 << 10));
    std::string out(std::size_t(std::max<off_t>(0, end - from)), '\0');
    const ssize_t n = end < 0 ? -1 : ::pread(fd, out.data(), out.size(), from);
    ::close(fd);
    if (n < 0) return std::nullopt;
    out.resize(std::size_t(n));
    return out;
}

void post(veska::Job& j, Msg m) {
    veska::job_post(j, std::move(m));
}

void progress(veska::Job& j, const Export_Job& e, Export_Phase phase, std::int64_t done) {
    post(j, msg::Export_Progress{e.id, phase, done});
}

// The end of the writer: the file placed, or the failure classified from the log.
void write_end(veska::Job& j, Export_Job& e, bool ok, std::optional<Trouble> known, bool gpu) {
    // A video with frames its footage didn't give is not kept as if it were whole.
    if (ok && e.lacking_media.load() != 0) {
        // This check comes before the rename, so such a file never reaches its final path.
        ok = false;
        known = Trouble::Footage;
    }
    if (ok) {
        // Renaming puts the complete file at its path in one step, replacing an older one there.
        // It fails across file systems, which ends as Not_Placed.
        if (::rename(e.part_path.c_str(), e.path.c_str()) == 0) {
            post(j, msg::Export_Ended{e.id, true, Trouble::Unknown, false, {}});
            return;
        }
        known = Trouble::Not_Placed;
    }
    // The flag must go up before the slots are released: a worker woken from its acquire then
    // finds it set and stops instead of posting another frame.
    export_flag(e, e.writer_ended, true);
    e.slots.release(EXPORT_SLOTS);
    std::error_code ec;
    // The error code overload keeps a missing partial file from throwing; the result is ignored.
    std::filesystem::remove(e.part_path, ec);
    std::string detail;
    if (const auto log = log_tail(e.log_path)) detail = log_detail(*log);
    if (known == Trouble::Footage)
        if (const videocore::Media* m = videocore::find_media(e.project, e.lacking_media.load()))
            detail = std::format("{} gave no picture for {} frames.", m->name, e.lacking_frames.load());
    // A known cause wins over the log. A cancelled export isn't classified, since the log of a
    // killed encoder says nothing about a cause.
    const Trouble t = known ? *known : e.cancel.load() ? Trouble::Unknown : trouble_of(detail, gpu);
    post(j, msg::Export_Ended{e.id, false, t, gpu, std::move(detail)});
}

}  // namespace

// Trims the surrounding blanks and keeps the last 12 lines, without their carriage returns. A log
// of 20 lines starts at index 8; one with only blanks gives an empty string.
std::string log_detail(std::string_view log) {
    const std::size_t a = log.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos) return {};
    log = log.substr(a, log.find_last_not_of(" \t\r\n") + 1 - a);
    std::vector<std::string_view> lines;
    for (std::size_t at = 0;;) {
        const std::size_t nl = log.find('\n', at);
        std::string_view line = log.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    std::string out;
    for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
        out += std::string(lines[i]) + (i + 1 < lines.size() ? "\n" : "");
    return out;
}

// Searches the lowercased text for known phrases, with a full disk tested first. The graphics
// encoder is named only when none of them matches, so a full disk or a missing folder isn't blamed
// on it.
Trouble trouble_of(std::string_view detail, bool gpu) {
    std::string low(detail);
    std::ranges::transform(low, low.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto any = [&](std::initializer_list<std::string_view> words) {
        return std::ranges::any_of(words, [&](std::string_view w) { return low.find(w) != std::string::npos; });
    };
    if (any({"no space left", "disk quota exceeded", "file too large"})) return Trouble::Disk_Full;
    if (any({"permission denied", "read-only file system", "operation not permitted"})) return Trouble::Not_Allowed;
    if (any({"no such file or directory", "no such device", "input/output error"})) return Trouble::Folder_Gone;
    return gpu ? Trouble::Graphics_Encoder : Trouble::Unknown;
}

Encoder_Argv encoder_argv(const Export_Job& e, bool gpu, std::string_view encode_env) {
    // This command prints the line to its error output and exits with 1, flagged as a gpu run. The
    // line holds none of the phrases trouble_of knows, so the export ends as Graphics_Encoder.
    // With e.cpu set the normal command is built.
    if (encode_env == "broken" && !e.cpu) return {{"sh", "-c", std::format("echo '{}' >&2; exit 1", BROKEN_LINE)}, true};
    std::vector<std::string> a{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    const std::string size = std::format("{}x{}", e.size[0], e.size[1]);
    const std::string rate = std::format("{:.6f}", e.fps);
    // The gain comes before the limiter, so that peaks it raises are still held under LIMIT.
    // level=false turns off the limiter's automatic make-up gain, and latency=true compensates its
    // look-ahead delay, keeping sound and picture aligned.
    const std::string sound_filter =
        std::format("volume={:.2f}dB,alimiter=limit={:.3f}:attack=5:release=50:level=false:latency=true", e.gain_db, LIMIT);
    if (is_video(e.preset)) {
        const Rate r = rate_of(e.preset);
        // Above 40 fps the rate grows by half: YouTube_4K at 60 fps gets 60 Mbit, hence a maxrate
        // of 90000k and, with libx264, a bufsize of 180000k.
        const double mbit = e.fps > 40 ? r.mbit * 1.5 : r.mbit;
        if (gpu) a.insert(a.end(), {"-vaapi_device", e.render_node});
        // Raw frames carry no header, so size, rate and colour must be declared, and ffmpeg
        // applies these options to the input that follows them. The pipe must stay input 0 and the
        // sound input 1, as the maps below refer to them by number.
        a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-color_range", "tv", "-colorspace", "bt709", "-s",
                           size, "-r", rate, "-i", "pipe:0"});
        sound_input(a, e);
        a.insert(a.end(), {"-map", "0:v:0", "-map", "1:a:0"});
        const std::string maxrate = std::format("{:.0f}k", mbit * 1500);
        // The card takes nv12 frames uploaded to its memory and is steered by a target bit rate.
        // libx264 aims at constant quality through crf, with maxrate and bufsize only capping it.
        if (gpu)
            a.insert(a.end(), {"-vf", "format=nv12,hwupload", "-c:v", "h264_vaapi", "-rc_mode", "VBR", "-b:v",
                               std::format("{:.0f}k", mbit * 1000), "-maxrate", maxrate});
        else
            a.insert(a.end(), {"-c:v", "libx264", "-preset", r.preset, "-crf", r.crf, "-maxrate", maxrate, "-bufsize",
                               std::format("{:.0f}k", mbit * 3000)});
        // A key frame comes at least every two seconds: 30 fps gives -g 60, and 29.97 rounds to 60
        // too. faststart moves the index to the front, so playback can begin before the whole file
        // has loaded.
        a.insert(a.end(), {"-af", sound_filter, "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                           "-color_range", "tv", "-g", std::to_string(std::llround(2 * e.fps)), "-c:a", "aac", "-b:a",
                           r.audio, "-movflags", "+faststart"});
    } else if (e.preset == Export_As::GIF) {
        // The frames are split in two: one copy builds the palette, the other is drawn with it. A
        // loop value of 0 repeats forever.
        a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-r", rate, "-i", "pipe:0", "-vf",
                           "scale=in_color_matrix=bt709:in_range=tv,format=rgb24,split[a][b];[a]palettegen=stats_mode="
                           "diff[p];[b][p]paletteuse=dither=bayer:bayer_scale=4:diff_mode=rectangle",
                           "-loop", "0"});
    } else if (e.preset == Export_As::Still) {
        // A still is fed as one rgba frame, unlike the yuv420p of the moving presets. -update 1
        // lets ffmpeg write to a plain file name without a number pattern.
        a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "-s", size, "-i", "pipe:0", "-frames:v", "1", "-update", "1"});
    } else {
        sound_input(a, e);
        a.insert(a.end(), {"-af", sound_filter, "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
    }
    // The output path comes last because ffmpeg applies output options to the file named after
    // them.
    a.push_back(e.part_path);
    return {std::move(a), gpu};
}

// Encodes 0.2 s of black at the export's real size, so a card that can't handle that size is
// turned down too. If the trial hangs, timeout ends it after 10 s with a nonzero code, and libx264
// is used.
bool gpu_encoder_works(const Export_Job& e, std::string_view encode_env) {
    if (!is_video(e.preset) || e.cpu || encode_env == "cpu" || encode_env == "broken") return false;
    std::error_code ec;
    if (!std::filesystem::exists(e.render_node, ec)) return false;
    spawn::Options o;
    o.argv = {"timeout", "10", "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
              std::format("color=black:s={}x{}:d=0.2", e.size[0], e.size[1]), "-vaapi_device", e.render_node, "-vf",
              "format=nv12,hwupload", "-c:v", "h264_vaapi", "-f", "null", "-"};
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Capture;
    const auto r = spawn::run(o);
    return r && r->exit.exited && r->exit.code == 0;
}

// Runs beside export_work on the same Export_Job: it waits for the sound, starts the encoder, then
// feeds it frames and returns their slots. From that wait on, each way out goes through write_end,
// which reports the result.
void export_write(veska::Job& j) {
    auto* held = veska::job_peek<std::shared_ptr<Export_Job>>(j.data);
    if (!held || !*held) return;
    Export_Job& e = **held;

    {
        std::unique_lock lock(e.mu);
        e.cv.wait(lock, [&] { return e.sound_state != 0 || e.cancel.load(); });
        if (e.cancel.load() || e.sound_state != 1) {
            const bool cancelled = e.cancel.load();
            // Released first, so that write_end does its file work and posting without holding the
            // mutex the other side waits on.
            lock.unlock();
            write_end(j, e, false, cancelled ? Trouble::Unknown : Trouble::Sound, false);
            return;
        }
    }

    const char* env = std::getenv("TQ_CLIPS_ENCODE");
    const std::string_view encode_env = env ? env : "";
    Encoder_Argv cmd = encoder_argv(e, gpu_encoder_works(e, encode_env), encode_env);

    const int log = ::open(e.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    spawn::Options o;
    o.argv = std::move(cmd.argv);
    o.input = spawn::Input::Bytes;  // frames are written to the child's input below
    o.out = spawn::Output::Null;
    // Without a log file the export still runs; a failure then has no log text to be classified
    // from.
    o.err = log >= 0 ? spawn::Output::Fd : spawn::Output::Null;
    o.err_fd = log;
    // Its own process group lets a cancel kill the encoder together with any children it started.
    o.new_group = true;
    auto child = spawn::start(o);
    if (log >= 0) ::close(log);
    if (!child) {
        write_end(j, e, false, std::nullopt, false);
        return;
    }
    progress(j, e, Export_Phase::Frames, 0);

    bool writes_ok = true;
    if (e.preset != Export_As::Sound_Only) {
        for (std::int64_t i = 0; i < e.frames; ++i) {
            std::vector<std::uint8_t> frame;
            {
                std::unique_lock lock(e.mu);
                // Frames are looked up by number, so they reach the encoder in order whatever
                // order they became ready in.
                e.cv.wait(lock, [&] { return e.frames_ready.contains(i) || e.cancel.load(); });
                if (e.cancel.load()) break;
                // Taking the node out of the map moves the pixels without a copy and lets the slow
                // pipe write run outside the lock.
                auto node = e.frames_ready.extract(i);
                frame = std::move(node.mapped());
            }
            for (std::size_t at = 0; at < frame.size();) {
                const ssize_t n = spawn::write_quietly(child->in, reinterpret_cast<const char*>(frame.data()) + at,
                                                       frame.size() - at);
                if (n <= 0) {
                    writes_ok = false;
                    break;
                }
                at += std::size_t(n);
            }
            // The slot is given back only after the frame has left memory for the pipe, which
            // limits how many frames wait at once.
            e.slots.release();
            if (!writes_ok) break;
            // Reports the first frame, then each tenth after it, and the last: 45 frames give 1,
            // 11, 21, 31, 41 and 45.
            if (i % 10 == 0 || i == e.frames - 1) progress(j, e, Export_Phase::Frames, i + 1);
        }
    }
    ::close(child->in);

    int status = 0;
    // The negative pid signals the whole group; the wait afterwards collects the child so it
    // doesn't stay a zombie.
    if (e.cancel.load()) {
        ::kill(-child->pid, SIGKILL);
        ::waitpid(child->pid, &status, 0);
        write_end(j, e, false, std::nullopt, false);
        return;
    }
    progress(j, e, Export_Phase::Finish, e.frames);
    // The pipe must be closed before this wait, since its end tells ffmpeg that no more frames
    // follow. An interrupted wait is repeated.
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    const spawn::Exit x = spawn::exit_of(status);
    // A clean exit isn't enough: after a failed write ffmpeg may still close a shortened video
    // with code 0, and a cancel may arrive while it finishes.
    const bool ok = x.exited && x.code == 0 && writes_ok && !e.cancel.load();
    write_end(j, e, ok, std::nullopt, ok ? false : cmd.gpu);
}

}  // namespace veska_clips
