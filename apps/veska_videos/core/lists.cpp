// Opening by dialog or by dropping, subtitle files from any folder (copied into the extras
// folder the sandbox sees), and the Up Next countdown's switch.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <format>

#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "sys/files/small_file.hpp"
#include "sys/uri/uri.hpp"

namespace veska_videos {

namespace {

// Takes in paths from dialogs, drops and the bus, and sorts them into videos to open and subtitles
// for the running player. The dialogs answer later through Picked and Sub_Picked. The countdown's
// state is the pair up_next_at, a wall-clock end or 0, and up_next_held, which remembers a
// countdown that was switched off.
constexpr std::uint64_t subtitle_max = 64u << 20;

Msg picked(const veska::Ev<veska::Files>& e) {
    return msg::Picked{e.value};
}
Msg sub_picked(const veska::Ev<veska::Files>& e) {
    return msg::Sub_Picked{e.value};
}

// Capital spellings are listed apart, since a pattern that tells case apart would miss "A.MKV"
// with "*.mkv" alone.
std::vector<std::string> patterns(std::span<const std::string_view> exts, std::span<const std::string_view> upper) {
    std::vector<std::string> out;
    for (std::string_view e : exts) out.push_back("*" + std::string(e));
    for (std::string_view e : upper) out.push_back("*" + std::string(e));
    return out;
}

// "/v/a.srt" gives "/v"; a bare name, and a file right under the root, give an empty folder.
std::string_view folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Writes a new file (never through a link), wholly or not at all.
bool write_new(const std::string& path, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One write may take only part of the bytes, so it goes on from `done`. An interrupted
        // call is repeated; any other failure ends the loop.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    // close stands first so that it runs even after a short write, and its own error counts as a
    // failure.
    return ::close(fd) == 0 && done == bytes.size();
}

}  // namespace

Cmd pick(State& s) {
    s.menu = Menu_Set::None;
    static constexpr std::string_view video_upper[] = {".MP4", ".MKV", ".MOV", ".AVI"};
    static constexpr std::string_view audio_upper[] = {".MP3", ".M4A", ".FLAC", ".WAV"};
    return veska::open_files<Msg>(veska::handler_fn(picked), "Open a Video", false, false,
                                  {{"Videos", patterns(video_exts, video_upper)},
                                   {"Sound", patterns(audio_exts, audio_upper)},
                                   {"All files", {"*"}}});
}

Cmd pick_sub(State& s) {
    s.menu = Menu_Set::None;
    static constexpr std::string_view subs[] = {".srt", ".ass", ".ssa", ".vtt", ".sub", ".sup", ".smi"};
    static constexpr std::string_view subs_upper[] = {".SRT", ".ASS", ".VTT"};
    return veska::open_files<Msg>(veska::handler_fn(sub_picked), "Add Subtitles", false, false,
                                  {{"Subtitles", patterns(subs, subs_upper)}, {"All files", {"*"}}});
}

Cmd open_or_add(State& s, const std::string& path) {
    // Without a running player there is nothing to add subtitles to, so even a subtitle path goes
    // to open.
    if (s.player && is_subtitle(path)) return subtitles_add(s, path);
    return open(s, path);
}

Cmd dropped(State& s, const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    if (s.player)
        for (const std::string& p : paths)
            if (is_subtitle(p)) return subtitles_add(s, p);
    return open_or_add(s, paths.front());
}

Cmd subtitles_add(State& s, const std::string& path) {
    if (!s.player) return {};
    // The helper's open of a FIFO would wait for a writer for ever.
    if (const auto named = uri::file_to_open(path); !named) return toast(s, named.error(), false);
    s.menu = Menu_Set::None;
    std::string sent = path;
    // The folders are compared as text. Beside the video, or without a sandbox, the helper gets
    // the path as it is.
    if (picdecode::sandbox_available() && folder_of(path) != folder_of(s.path)) {
        // The sandbox sees the video's folder and the extras folder: a copy goes there.
        if (s.extras_dir.empty()) return {};
        const auto bytes = files::read_file_bytes(path, subtitle_max);
        if (!bytes) return {};
        // Each copy gets a numbered folder, so two files called "en.srt" from different places
        // don't overwrite each other and both keep their names.
        const std::int64_t n = ++s.extras_count;
        const std::string name(file_name(path));
        const std::string folder = std::format("{}/{}", s.extras_dir, n);
        ::mkdir(folder.c_str(), 0700);
        if (name.empty() || !write_new(folder + "/" + name, *bytes)) return {};
        // The helper knows the extras folder as "/extras", so the second copy is sent as
        // "/extras/2/en.srt", not by its path outside.
        sent = std::format("/extras/{}/{}", n, name);
    }
    player_send(s, {"sub-add", sent});
    s.tracks_chosen = true;
    return {};
}

void extras_clear(State& s, bool final) {
    if (s.extras_dir.empty()) return;
    std::error_code ec;
    // The error code keeps a missing folder from throwing.
    std::filesystem::remove_all(s.extras_dir, ec);
    if (!final) ::mkdir(s.extras_dir.c_str(), 0700);
}

void play_next_set(State& s, bool on) {
    s.menu = Menu_Set::None;
    s.play_next = on;
    prefs_save(s);
    if (on && s.up_next_held) {
        s.up_next_held = false;
        // A held countdown starts again with the full 8 seconds, not with what was left.
        s.up_next_at = now_ms() + 8000;
    } else if (!on && s.up_next_at >= 1) {
        s.up_next_held = true;
        // Zero also ends the countdown's tick, which subscriptions asks for only from 1 up.
        s.up_next_at = 0;
    }
}

std::int64_t up_next_seconds(const State& s, std::int64_t now) {
    if (s.up_next_at < 1) return 0;
    // Rounds up, so that 7001 ms left read as 8 and 1 ms as 1; exactly at the end it is 0.
    const std::int64_t n = (s.up_next_at - now + 999) / 1000;
    return n < 1 ? 0 : n;
}

}  // namespace veska_videos
