// Starting the helper for a file: the program, its sandbox, the frame memory and the socket,
// the per-file state reset and the first commands.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <format>

#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"
#include "veska/surface/canvas.hpp"

namespace veska_videos {

namespace {

// Unset and empty variables both give an empty string, and no std::string is built from a null
// pointer.
std::string env_of(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool exists(const std::string& p) {
    return ::access(p.c_str(), F_OK) == 0;
}

// The name has to be longer than the ending, so a file called just ".srt" does not count. The
// endings are matched in lower case only.
bool subtitle_name(std::string_view name) {
    for (std::string_view ext : {".srt", ".ass", ".ssa", ".vtt", ".sub", ".idx"})
        if (name.size() > ext.size() && name.ends_with(ext)) return true;
    return false;
}

// What of the video's folder the sandbox shows: the folder, or for a video lying directly
// in the home folder or in "/", only the file and the subtitle files of its name.
std::vector<std::string> video_binds(const std::string& video) {
    const std::string folder = video.empty() ? "." : std::filesystem::path(video).parent_path().string();
    // Slashes at the end are cut off, so that a HOME of "/home/a/" still equals the folder
    // "/home/a".
    std::string home = env_of("HOME");
    while (home.size() > 1 && home.ends_with('/')) home.pop_back();
    const std::string dir = folder.empty() ? "/" : folder;
    if (dir != "/" && dir != home) return {dir};
    std::vector<std::string> out{video};
    // The dot keeps out other videos whose names begin the same: for a display name of "Film",
    // "Film.en.srt" is shown and "Film 2.srt" is not.
    const std::string stem = display_name(video) + ".";
    if (DIR* d = ::opendir(dir.c_str())) {
        std::vector<std::string> subs;
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name.starts_with(stem) && subtitle_name(name))
                subs.push_back((dir == "/" ? "" : dir) + "/" + std::string(name));
        }
        ::closedir(d);
        // readdir gives no fixed order; sorting makes the same folder give the same command each
        // time.
        std::ranges::sort(subs);
        out.insert(out.end(), subs.begin(), subs.end());
    }
    return out;
}

}  // namespace

// Looks for the helper in order: the path in TANVO_VIDEO_HELPER, taken without checking that it
// exists, then beside this program, then in the neighbouring videohelper folder, then the
// installed one. The bare name is the last resort.
std::string helper_program() {
    const std::string given = env_of("TANVO_VIDEO_HELPER");
    if (!given.empty()) return given;
    const std::string exe = picdecode::own_exe();
    if (!exe.empty()) {
        const std::filesystem::path dir = std::filesystem::path(exe).parent_path();
        for (const std::filesystem::path& p :
             {dir / "tanvo-video-helper", dir / ".." / "videohelper" / "tanvo-video-helper"})
            if (exists(p.string())) return p.lexically_normal().string();
    }
    if (std::string installed = prefix::helper(prefix::video_helper); exists(installed)) return installed;
    return "tanvo-video-helper";
}

// Joins the arguments into one line, each quoted on its own, so that a space inside an argument
// does not split it.
std::string shell_line(std::span<const std::string> argv) {
    std::string out;
    for (const std::string& a : argv) {
        if (!out.empty()) out += ' ';
        out += spawn::sh_quote(a);
    }
    return out;
}

// Builds the helper's command inside the sandbox. An empty bwrap gives the plain command with no
// sandbox around it. devices adds the GPU's render nodes, /sys and the PipeWire socket.
std::vector<std::string> sandbox_argv_for(const std::string& helper, const std::string& bwrap, const std::string& video,
                                          const std::string& extras, std::vector<std::string> args, bool devices) {
    std::vector<std::string> plain{helper};
    plain.insert(plain.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    if (bwrap.empty()) return plain;
    std::vector<picdecode::Bind> binds;
    if (devices) {
        if (DIR* d = ::opendir("/dev/dri")) {
            // Only the render nodes are bound; other entries of /dev/dri are left out.
            while (const dirent* e = ::readdir(d))
                if (std::string_view(e->d_name).starts_with("renderD")) {
                    const std::string node = std::string("/dev/dri/") + e->d_name;
                    binds.push_back({node, node, false, true});
                }
            ::closedir(d);
        }
        if (exists("/sys")) binds.push_back({"/sys", "/sys"});
    }
    for (const std::string& p : video_binds(video)) binds.push_back({p, p});
    // The folder appears under the fixed name /extras inside, wherever it lies outside.
    if (!extras.empty() && exists(extras)) binds.push_back({extras, "/extras"});
    const std::string runtime = std::format("/run/user/{}", ::getuid());
    const std::string xdg = env_of("XDG_RUNTIME_DIR");
    // Wherever the socket lies outside, inside it is under /run/user and the user's number.
    // XDG_RUNTIME_DIR is set to that same folder below, so the two have to change together.
    if (devices && !xdg.empty() && exists(xdg + "/pipewire-0"))
        binds.push_back({xdg + "/pipewire-0", runtime + "/pipewire-0", true});
    if (helper.starts_with('/') && !helper.starts_with("/usr/")) binds.push_back({helper, helper});
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime};
    // Passed on only when they have a value.
    for (const char* name : {"TANVO_VIDEOS_AO", "TANVO_VIDEOS_HWDEC"})
        if (const std::string v = env_of(name); !v.empty()) env.push_back(std::string(name) + "=" + v);
    return picdecode::sandbox_argv(bwrap, binds, std::move(plain), env);
}

std::vector<std::string> sandbox_cmd(const std::string& video, const std::string& extras, std::vector<std::string> args,
                                     bool devices) {
    return sandbox_argv_for(helper_program(), picdecode::sandbox_program(), video, extras, std::move(args), devices);
}

// Ends the helper and frees everything the Player holds; null is accepted. The pointer is dead
// afterwards, so callers set s.player to null. The order is to ask, wait, close the socket, kill,
// reap and then unmap.
void player_stop(Player* p) {
    if (!p) return;
    const std::string_view quit = "quit";
    // The helper removes its copies of subtitle files and then closes its end: that is
    // waited for a little, so that what it made is gone before it is killed.
    if (::send(p->sock, quit.data(), quit.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
        // A fixed end time, so messages that keep arriving while the socket is drained cannot make
        // the wait longer.
        const auto until = std::chrono::steady_clock::now() + helper_quit_wait;
        char drop[512];
        for (;;) {
            // Rounded up, so 0.4 ms left becomes a wait of 1 ms and not an early end.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd fd{p->sock, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) <= 0) break;
            // A result of 0 means that the helper has closed its end. Anything else received is
            // thrown away.
            if (::recv(p->sock, drop, sizeof drop, MSG_DONTWAIT) == 0) break;
        }
    }
    ::close(p->sock);
    // The minus sign kills the helper's whole process group, which open asked for with new_group.
    // The check matters: with a pid of 0 the signal would go to this program's own group.
    if (p->pid > 0) {
        ::kill(-p->pid, SIGKILL);
        // A signal can interrupt the wait; without the retry the dead helper would stay behind as
        // a zombie.
        while (::waitpid(p->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (p->frames) ::munmap(const_cast<std::uint8_t*>(p->frames), p->frames_size);
    delete p;
}

namespace {

// Clears what belongs to one file. Volume, mute, the subtitle look and frames_copied are left
// alone, since they hold for the next file too.
void reset_file(State& s) {
    s.path.clear();
    s.fp.clear();
    s.media_title.clear();
    clear_err(s);
    s.loaded = s.paused = s.ended = s.buffering = s.has_frame = false;
    // The canvases go before the list is cleared, as the list holds their handles.
    for (const Buf& b : s.bufs) veska::canvas_destroy(s.gpu.host, b.canvas);
    s.bufs.clear();
    // Only a picture from a GPU buffer loses its canvas here. The canvas for copied frames stays
    // and can be used again.
    if (s.buf_shown != 0) {
        s.buf_shown = 0;
        s.frame_canvas = 0;
    }
    s.frames_gpu = s.load_sent = s.thumb_asked = false;
    s.video_w = s.video_h = 0;
    s.pos = s.duration = 0;
    s.sid = s.aid = 0;
    s.default_sub_done = false;
    s.chapter = -1;
    s.subtitle_delay = s.audio_delay = 0;
    s.speed = 1;
    s.scrubbing = false;
    s.menu = Menu_Set::None;
    s.tracks.clear();
    s.chapters.clear();
    s.replaced.clear();
    s.prev_path.clear();
    s.next_path.clear();
    s.up_next_at = 0;
    s.up_next_dismissed = s.up_next_held = false;
    s.thumb_pixels.clear();
    s.thumb_w = s.thumb_h = s.thumb_at = 0;
    previews_drop(s);
    s.fitted = false;
}

// Subtitle languages from LANGUAGE (each piece), LC_MESSAGES and LANG: "de_DE.UTF-8" → "de,deu,ger".
std::string user_languages() {
    // The order of the list is LANGUAGE from left to right, then LC_MESSAGES, then LANG. With
    // "de:en" the loop adds "de" first and then "en"; a piece with no colon after it is the last.
    std::vector<std::string> out;
    std::string_view language = std::getenv("LANGUAGE") ? std::getenv("LANGUAGE") : "";
    while (!language.empty()) {
        const std::size_t colon = language.find(':');
        user_languages_add(out, language.substr(0, colon));
        language = colon == std::string_view::npos ? std::string_view() : language.substr(colon + 1);
    }
    for (const char* name : {"LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name)) user_languages_add(out, v);
    std::string joined;
    for (const std::string& l : out) joined += (joined.empty() ? "" : ",") + l;
    return joined;
}

std::string fixed3(double v) {
    return std::format("{:.3f}", v);
}

}  // namespace

// Replaces the open file: saves the old place, stops the old helper, resets the state, then starts
// a new helper and queues its settings. On success the command returned reads the helper's
// messages. If the file is gone or the start fails, the error is set and s.player stays null.
Cmd open(State& s, const std::string& path_in) {
    // A copy is needed because callers pass s.next_path itself, which reset_file clears.
    const std::string path = path_in;
    // What plays goes on: a FIFO under a video's name would hold this loop in the fingerprint's
    // read, and the helper in its open.
    if (const auto named = uri::file_to_open(path); !named) return toast(s, named.error(), false);
    // The place must be saved before the reset, which clears the path, fingerprint and position of
    // the old file.
    place_save(s);
    player_stop(s.player);
    s.player = nullptr;
    reset_file(s);
    s.path = path;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        set_err(s, "This video isn't there any more.");
        return {};
    }
    s.fp = fingerprint(path);
    Neighbours near = siblings(path);
    s.prev_path = std::move(near.prev);
    s.next_path = std::move(near.next);
    Place place;
    if (!s.fp.empty()) place = place_read(s.fp);
    const bool resume = place.at > 0;
    s.subtitle_delay = place.sub_delay;
    s.audio_delay = place.audio_delay;
    // From here on, messages still under way from the old helper carry an older generation and
    // update drops them. Until now the null s.player had the same effect.
    ++s.player_gen;
    extras_clear(s, false);

    const int mem = ::memfd_create("tanvo-videos-frames", MFD_CLOEXEC);
    int pair[2] = {-1, -1};
    void* map = MAP_FAILED;
    // Undoes whatever has been made so far, which is why the descriptors start at -1 and the map
    // at MAP_FAILED. It may be used only until the Player is made, which then owns the socket and
    // the map.
    const auto fail = [&] {
        if (map != MAP_FAILED) ::munmap(map, frames_bytes);
        for (int fd : {mem, pair[0], pair[1]})
            if (fd >= 0) ::close(fd);
        set_err(s, "Videos couldn't start its player.");
        return Cmd{};
    };
    if (mem < 0 || ::ftruncate(mem, static_cast<off_t>(frames_bytes)) != 0) return fail();
    // Mapped for reading only: the helper writes the frames through its own descriptor, and this
    // side just copies them out.
    map = ::mmap(nullptr, frames_bytes, PROT_READ, MAP_SHARED, mem, 0);
    if (map == MAP_FAILED) return fail();
    // This socket type keeps messages apart, so one send arrives as one whole message.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return fail();
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);

    const bool debug = !env_of("TANVO_VIDEOS_DEBUG").empty();
    // The helper finds its end of the socket at descriptor 3 and the frame memory at 4. Its own
    // process group lets player_stop kill it with its children, and the death signal ends it if
    // this program dies first.
    spawn::Options o{.argv = sandbox_cmd(path, s.extras_dir, {std::format("--slot-bytes={}", slot_bytes)}, true),
                     .input = spawn::Input::Null,
                     .out = spawn::Output::Null,
                     .err = debug ? spawn::Output::Inherit : spawn::Output::Null,
                     .new_group = true,
                     .death_signal = SIGKILL,
                     .give_fds = {{pair[1], 3}, {mem, 4}}};
    auto child = spawn::start(o);
    if (!child) return fail();
    ::close(pair[1]);
    ::close(mem);
    // This side's copies of the helper's two descriptors are closed by now. With the other socket
    // end still open here, the helper's exit would not be seen as the end of the stream; the map
    // stays valid without its descriptor.
    s.player = new Player{child->pid, pair[0], static_cast<const std::uint8_t*>(map), frames_bytes, s.player_gen};

    if (const std::string langs = user_languages(); !langs.empty()) player_send(s, {"set", "slang", langs});
    player_send(s, {"set", "volume", std::format("{:.0f}", s.volume)});
    player_send(s, {"set", "mute", s.muted ? "yes" : "no"});
    player_send(s, {"set", "sub-scale", std::format("{:.2f}", s.subtitle_size)});
    player_send(s, {"set", "sub-pos", std::format("{:.0f}", s.subtitle_place)});
    // reset_file and the saved place have already fixed both delays, so a command goes out only
    // when there is something to shift.
    if (s.subtitle_delay != 0) player_send(s, {"set", "sub-delay", fixed3(s.subtitle_delay)});
    if (s.audio_delay != 0) player_send(s, {"set", "audio-delay", fixed3(s.audio_delay)});
    if (s.subtitle_box) player_send(s, {"set", "sub-border-style", "background-box"});
    if (!place.sid.empty()) player_send(s, {"set", "sid", place.sid});
    if (!place.aid.empty()) player_send(s, {"set", "aid", place.aid});
    s.tracks_chosen = !place.sid.empty() || !place.aid.empty();
    // The "Carrying on" toast waits for the first picture (said), so that its time runs while
    // it can be seen, however long the helper takes to start.
    s.carry_on_from.reset();
    if (resume) {
        player_send(s, {"set", "start", fixed3(place.at)});
        s.carry_on_from = place.at;
    }
    // Forgets what the old helper was told, so that the size and, in the next tail, the subtitle
    // margin are sent to this one.
    s.size_sent = {0, 0};
    s.sub_margin = -1;
    size_send(s);
    // Comes after all the settings, so the start position, tracks and delays are already queued
    // when the file is asked for.
    play_send(s);
    // The reader gets its own descriptor, so player_stop can close the Player's while the job
    // still holds one. The lower bound of 3 keeps it off the standard streams.
    const int reader_fd = ::fcntl(pair[0], F_DUPFD_CLOEXEC, 3);
    s.controls_until = now_ms() + 2500;
    return reader_fd < 0 ? Cmd{} : veska::job<Msg>(player_reader, Reader(reader_fd, s.player_gen), {});
}

}  // namespace veska_videos
