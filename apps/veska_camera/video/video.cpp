/*
 * Records the exchange's frames by writing them to the input pipe of an ffmpeg process, which
 * encodes into a hidden temporary file. video_record drives it all on the calling thread: it waits
 * for a new frame, copies it under the exchange's lock, reads the encoder's error output and
 * writes the frame. If the encoder dies early with sound, it is started once more without. After
 * the stop, encoder_end closes the input and waits, a second ffmpeg puts the index first, and a
 * rename gives the file its final name.
 */
#include "apps/veska_camera/video/video.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <format>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "sys/spawn/spawn.hpp"

namespace veska_camera {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Only this many of the last bytes of error output are kept, so a long recording can't grow the
// text without limit.
constexpr std::size_t err_keep = 65536;

// One running ffmpeg and this side's ends of its pipes; -1 marks a closed one. There is no
// destructor, so each started encoder has to go through encoder_end, which closes the pipes and
// reaps the process.
struct Encoder {
    pid_t pid = -1;
    int in = -1, err = -1;
    bool has_audio = false;
    Clock::time_point started;
    std::string err_text;
};

bool has_sound(std::string_view audio) { return audio != "none"; }

std::optional<Encoder> encoder_start(const std::string& temp, int w, int h, std::string_view audio) {
    spawn::Options o{.argv = encoder_args(temp, w, h, audio), .input = spawn::Input::Bytes};
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Capture;
    o.death_signal = SIGKILL;
    auto c = spawn::start(o);
    if (!c) return std::nullopt;
    return Encoder{.pid = c->pid, .in = c->in, .err = c->err, .has_audio = has_sound(audio), .started = Clock::now()};
}

// What the error pipe holds, waiting at most `wait_ms` for each piece.
void drain_err(Encoder& e, int wait_ms) {
    while (e.err >= 0) {
        pollfd p{e.err, POLLIN, 0};
        int r = ::poll(&p, 1, wait_ms);
        if (r < 0 && errno == EINTR) continue;
        // Nothing came within the wait, or poll failed; the pipe stays open for the next call.
        if (r <= 0) return;
        char buf[4096];
        ssize_t n = ::read(e.err, buf, sizeof buf);
        // The encoder closed its end, or reading failed. With err at -1, later calls return at
        // once.
        if (n <= 0) {
            ::close(e.err);
            e.err = -1;
            return;
        }
        e.err_text.append(buf, std::size_t(n));
        // Cut from the front, because last_line needs the end of the text.
        if (e.err_text.size() > err_keep) e.err_text.erase(0, e.err_text.size() - err_keep);
    }
}

// Ends the input and waits for the encoder to finish its file, at most `grace`, then kills
// it. True when it exited with status 0.
bool encoder_end(Encoder& e, std::chrono::milliseconds grace) {
    // The end of its input is what tells ffmpeg to write out the rest and finish the file.
    if (e.in >= 0) ::close(e.in);
    e.in = -1;
    int status = 0;
    bool done = false;
    for (auto until = Clock::now() + grace; Clock::now() < until;) {
        // Reading while waiting matters: an encoder blocked on a full error pipe could never exit.
        drain_err(e, 50);
        pid_t r = ::waitpid(e.pid, &status, WNOHANG);
        if (r == e.pid) {
            done = true;
            break;
        }
        if (r < 0 && errno != EINTR) break;
    }
    if (!done) {
        ::kill(e.pid, SIGKILL);
        while (::waitpid(e.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (e.err >= 0) ::close(e.err);
    e.err = -1;
    return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The last line that isn't blank, trimmed, as the reason shown to the user: "a\n  b \n\n" gives
// "b".
std::string last_line(std::string_view text) {
    std::string_view best;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        std::size_t a = line.find_first_not_of(" \t\r\f\v");
        if (a != std::string_view::npos) best = line.substr(a, line.find_last_not_of(" \t\r\f\v") - a + 1);
    }
    return best.empty() ? "it gave no reason" : std::string(best);
}

bool non_empty_file(const std::string& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && fs::file_size(p, ec) > 0;
}

}  // namespace

std::vector<std::string> encoder_args(const std::string& out, int w, int h, std::string_view audio) {
    std::vector<std::string> a{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-use_wallclock_as_timestamps", "1",
                               "-f", "rawvideo", "-pix_fmt", "rgba", "-video_size", std::format("{}x{}", w, h), "-i",
                               "pipe:0"};
    bool sound = has_sound(audio);
    // Drops the six characters of "lavfi:", so "lavfi:sine=frequency=440" passes on
    // "sine=frequency=440". ffmpeg applies options to the input that follows them, so the format
    // must stand before its "-i".
    if (sound && audio.starts_with("lavfi:")) a.insert(a.end(), {"-f", "lavfi", "-i", std::string(audio.substr(6))});
    else if (sound) a.insert(a.end(), {"-f", "pulse", "-i", "default"});
    a.insert(a.end(), {"-map", "0:v"});
    // Input 1 exists only with sound; mapping it otherwise would make ffmpeg fail.
    if (sound) a.insert(a.end(), {"-map", "1:a"});
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p", "-fps_mode", "vfr"});
    // A microphone has no end of its own; -shortest ends the file when the frames do.
    if (sound) a.insert(a.end(), {"-c:a", "aac", "-b:a", "128k", "-shortest"});
    // Written in fragments, so what is on disk stays playable if the encoder is killed before it
    // finishes.
    a.insert(a.end(), {"-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-f", "mp4", out});
    return a;
}

std::string recording_temp(const std::string& path) {
    fs::path p(path);
    return (p.parent_path() / std::format(".{}.{}.recording", p.filename().string(), ::getpid())).string();
}

std::string video_record(const std::string& path, Exchange& ex, std::string_view audio, const std::atomic<bool>& stop,
                         const Rec_Posts& posts, std::chrono::milliseconds end_grace) {
    std::string dir = fs::path(path).parent_path().string();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Decides instead of the result of create_directories, so a folder that already exists is
    // fine.
    if (!fs::is_directory(dir, ec)) return std::format("{} couldn't be made", dir);
    const std::string temp = recording_temp(path);
    auto enc = encoder_start(temp, ex.w, ex.h, audio);
    if (!enc) return "the recording couldn't be started (is ffmpeg installed?)";

    std::vector<std::uint8_t> frame(std::size_t(ex.w) * std::size_t(ex.h) * 4);
    int seen;
    {
        std::lock_guard g(ex.lock);
        // Starts at the present count, so a frame published before the recording isn't taken as
        // new.
        seen = ex.frames;
    }
    bool thumb_due = true;
    while (!stop.load()) {
        bool fresh = false;
        {
            std::unique_lock g(ex.lock);
            // At most 100 ms, so that a stop is noticed even when the camera delivers nothing.
            if (ex.frames == seen) ex.frame_cond.wait_for(g, std::chrono::milliseconds(100));
            if (ex.frames != seen) {
                // Copied under the lock and written to the pipe after it is released, so a slow
                // encoder doesn't hold up the camera's thread.
                std::copy_n(ex.pixels.begin(), std::min(frame.size(), ex.pixels.size()), frame.begin());
                seen = ex.frames;
                fresh = true;
            }
        }
        // The error output is read as the frames go, so a talkative encoder never stalls.
        drain_err(*enc, 0);
        if (!fresh) continue;
        if (thumb_due && posts.first_frame) posts.first_frame(thumb_of(frame, ex.w, ex.h));
        thumb_due = false;
        std::size_t done = 0;
        while (done < frame.size()) {
            // A pipe may take only part of a frame, and raw video has no frame marks, so the rest
            // must follow or every later picture would be shifted.
            ssize_t n = spawn::write_quietly(enc->in, reinterpret_cast<const char*>(frame.data()) + done, frame.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += std::size_t(n);
        }
        if (done == frame.size()) continue;

        // The encoder has ended.
        drain_err(*enc, 300);
        // Taken before encoder_end, whose waiting would otherwise count as running time.
        auto ended = Clock::now();
        bool had_audio = enc->has_audio;
        auto ran = ended - enc->started;
        std::string text = enc->err_text;
        encoder_end(*enc, end_grace);
        fs::remove(temp, ec);
        // The silent encoder has has_audio false, so there is one restart at most. A failure after
        // 2 s with sound restarts; one after 10 s, or without sound, ends the recording.
        if (had_audio && ran < std::chrono::seconds(4)) {
            if (auto silent = encoder_start(temp, ex.w, ex.h, "none")) {
                enc = std::move(silent);
                posts.note("No microphone could be used, so this video has no sound.");
                continue;
            }
        }
        return std::format("the recording stopped: {}", last_line(text));
    }

    bool finished = encoder_end(*enc, end_grace);
    // A killed encoder counts as not finished, but its fragments are still used if there are any.
    if (!finished && !non_empty_file(temp)) {
        fs::remove(temp, ec);
        return "the recording couldn't be finished";
    }
    // The fragmented file rewritten with its index first, so that players can seek at once.
    const std::string tidy = temp + ".tidy";
    spawn::Options o{.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", temp, "-c", "copy", "-movflags",
                              "+faststart", "-f", "mp4", tidy}};
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Null;
    (void)spawn::run(o);
    // The temporary file is removed only once the rewritten one has its final name, so a failure
    // here still leaves something to save.
    if (non_empty_file(tidy) && ::rename(tidy.c_str(), path.c_str()) == 0) {
        fs::remove(temp, ec);
        return "";
    }
    fs::remove(tidy, ec);
    // The rewriting failed, so the fragmented recording itself becomes the video.
    if (::rename(temp.c_str(), path.c_str()) != 0) return "it couldn't be saved";
    return "";
}

}  // namespace veska_camera
