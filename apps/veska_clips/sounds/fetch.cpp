// Listening to a row of the sounds tab, downloading an online sound with its credit file
// into the sounds folder, and putting a row's sound on a free sound track.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/play/play.hpp"
#include "apps/veska_clips/sounds/sounds.hpp"
#include "apps/videocore/media/child.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace fs = std::filesystem;

namespace {

// 200 MiB, or 209,715,200 bytes, which fetch hands to curl_argv as the size limit for one file.
// The value is built as a 64-bit number before the shift because that parameter is a std::int64_t.
constexpr std::int64_t sound_most = std::int64_t{200} << 20;
constexpr int preview_seconds = 300;

struct Try_Ask {
    std::string url, id, file;  // an online row's address and id, or a file row's path
    std::string cache_root;
    // Both travel through the job unchanged and come back in Snd_Tried, where snd_tried compares
    // them with the state to tell whether the answer is still wanted.
    std::int64_t row = 0, gen = 0;
};

struct Get_Ask {
    videocore::Sound_Result r;
    std::string folder, cache_root;
};

// Downloads into "<to>.part" and renames it only after curl exits with 0, so a failed, timed out
// or cancelled transfer doesn't leave a partial file under the final name. Callers take the
// existence of the final name as proof of a finished download, so the rename has to stay the last
// step.
bool fetch(const std::string& url, const std::string& to, int seconds, const std::atomic<bool>* cancel) {
    const std::string part = to + ".part";
    spawn::Options o{.argv = curl_argv(url, seconds, sound_most, {"-L", "-o", part})};
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Null;
    o.cancel = cancel;
    // Five seconds more than curl's own --max-time, so curl normally gives up by itself before the
    // spawn limit ends it.
    const auto r = spawn::run(o, std::chrono::seconds(seconds + 5));
    std::error_code ec;
    if (r && r->exit.exited && r->exit.code == 0) {
        fs::rename(part, to, ec);
        if (!ec) return true;
    }
    fs::remove(part, ec);
    return false;
}

// Job side of snd_try. An online row is first fetched into the preview cache unless it is there
// already, while a file row goes straight to ffmpeg. Both are decoded to 48 kHz stereo 16-bit
// samples in memory. Each failure after the ask is taken still posts Snd_Tried, with a null Try,
// because snd_tried needs an answer to clear snd_pending.
void try_work(veska::Job& j) {
    auto ask = veska::job_take<Try_Ask>(j);
    if (!ask) return;
    std::string file = ask->file;
    if (file.empty()) {
        file = videocore::preview_path(ask->cache_root, ask->id);
        std::error_code ec;
        fs::create_directories(fs::path(file).parent_path(), ec);
        if (!fs::exists(file, ec) && !fetch(ask->url, file, 30, &j.stop)) {
            veska::job_post(j, Msg(msg::Snd_Tried{ask->row, ask->gen, nullptr}));
            return;
        }
    }
    spawn::Options o{.argv = videocore::sandbox(
                         {"ffmpeg", "-nostdin", "-v", "error", "-i", videocore::media_input(file), "-t",
                          std::to_string(preview_seconds), "-vn", "-ac", "2", "-ar", "48000", "-f", "s16le", "pipe:1"},
                         {file}, {})};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    // A frame is 4 bytes (two 16-bit channels), so 300 s make 57,600,000 bytes. The cap allows one
    // second more, 57,792,000, so a full-length preview fits below it.
    o.capture_max = std::size_t(preview_seconds + 1) * 48000 * 4;
    o.cancel = &j.stop;
    const auto r = spawn::run(o, std::chrono::seconds(120));
    Try* t = nullptr;
    // Fewer than 4 bytes is not even one frame, so a file that decodes to nothing counts as a
    // failure.
    if (r && r->exit.exited && r->exit.code == 0 && r->out.size() >= 4) {
        t = new Try;
        // The division drops an incomplete last frame: 4,002 bytes give 1,000 frames, 2,000
        // samples and a copy of 4,000 bytes.
        t->frames = std::int64_t(r->out.size() / 4);
        t->data.resize(std::size_t(t->frames) * 2);
        std::memcpy(t->data.data(), r->out.data(), std::size_t(t->frames) * 4);
    }
    // The message carries a raw pointer, and snd_tried becomes its owner.
    veska::job_post(j, Msg(msg::Snd_Tried{ask->row, ask->gen, t}));
}

// Job side of snd_get. It uses the cheapest source there is: the finished download, then the
// cached preview, then the network.
void get_work(veska::Job& j) {
    auto ask = veska::job_take<Get_Ask>(j);
    if (!ask) return;
    const std::string path = videocore::download_name(ask->folder, ask->r);
    std::error_code ec;
    // An existing file under the name download_name gives is taken as this sound already
    // downloaded, so nothing is fetched or copied again.
    bool ok = fs::exists(path, ec);
    if (!ok) {
        const std::string preview = videocore::preview_path(ask->cache_root, ask->r.id);
        const std::string part = path + ".part";
        if (fs::exists(preview, ec)) {
            // The copy goes through a .part name as in fetch, so a copy cut short is not mistaken
            // for a download later.
            ok = fs::copy_file(preview, part, fs::copy_options::overwrite_existing, ec);
            if (ok) fs::rename(part, path, ec), ok = !ec;
            if (!ok) fs::remove(part, ec);
        } else {
            ok = fetch(ask->r.url, path, 60, &j.stop);
        }
    }
    if (ok) videocore::credit_write(path, ask->r);
    // An empty path tells snd_got that the download failed. The id is sent either way so that its
    // snd_getting entry can be removed.
    veska::job_post(j, Msg(msg::Snd_Got{ask->r.id, ok ? path : std::string(), nullptr}));
}

// Rows number the online results first and the folder's files after them: with 3 results and 2
// files, rows 0 to 2 are online and row 3 is mine[0].
std::int64_t rows(const State& s) {
    return std::int64_t(s.snd_results.size() + s.mine.size());
}

void preview_stop(State& s) {
    if (s.player) player_try(*s.player, nullptr);
    s.snd_trying = -1;
}

}  // namespace

// Selects a row and starts its preview. The same row chosen while it plays only stops, unless
// `force` is set.
Cmd snd_try(State& s, std::int64_t row, bool force) {
    if (row < 0 || row >= rows(s)) return {};
    s.snd_row = row;
    // Read before preview_stop, which resets snd_trying to -1 and would hide that this row was the
    // one playing.
    const std::int64_t prev = s.snd_trying;
    preview_stop(s);
    if (row == prev && !force) return {};
    // Only the latest row asked for is pending, so an earlier job that finishes late is ignored by
    // snd_tried.
    s.snd_pending = row;
    Try_Ask ask{.cache_root = s.cache_root, .row = row, .gen = s.snd_gen};
    if (row < std::int64_t(s.snd_results.size())) {
        ask.url = s.snd_results[std::size_t(row)].url;
        ask.id = s.snd_results[std::size_t(row)].id;
    } else {
        ask.file = s.mine[std::size_t(row) - s.snd_results.size()];
    }
    return veska::job<Msg>(try_work, std::move(ask), {});
}

Cmd snd_key(State& s, const veska::Key_Press& k) {
    const std::int64_t n = rows(s);
    if (n == 0) return {};
    std::int64_t row;
    if (k.key == veska::Key::Up)
        row = s.snd_row <= 0 ? 0 : s.snd_row - 1;
    else if (k.key == veska::Key::Down)
        row = s.snd_row < 0 ? 0 : std::min(s.snd_row + 1, n - 1);
    else
        return {};
    // Forced, because at either end of the list the row stays the same and an unforced try would
    // stop the sound instead of playing it again.
    return snd_try(s, row, true);
}

Cmd snd_tried(State& s, msg::Snd_Tried& m) {
    // Ownership is taken before any check, so the samples of a stale answer are freed on the early
    // return.
    std::unique_ptr<Try> t(m.t);
    m.t = nullptr;
    // snd_found raises snd_gen when the results are replaced, so a row number from the old list
    // can't be taken for a row of the new one.
    if (m.gen != std::int64_t(s.snd_gen) || m.row != s.snd_pending) return {};
    s.snd_pending = -1;
    if (!t) return say(s, "That sound couldn't be fetched or played.");
    // Without an output stream the preview is marked as played to its end, and the next snd_tick
    // clears snd_trying.
    if (!s.player || !s.player->stream) t->pos = t->frames;
    if (s.player) player_try(*s.player, std::move(t));
    s.snd_trying = m.row;
    return {};
}

void snd_tick(State& s) {
    if (s.snd_trying < 0) return;
    const Try* t = s.player ? s.player->try_.load() : nullptr;
    if (!t || t->pos.load() >= t->frames) s.snd_trying = -1;
}

Cmd snd_get(State& s, std::int64_t row, std::shared_ptr<Drop_Group> group) {
    if (row < 0 || row >= std::int64_t(s.snd_results.size())) return {};
    const videocore::Sound_Result& r = s.snd_results[std::size_t(row)];
    // One download per id at a time: a second request is dropped along with its group, and the
    // first keeps the place it was given.
    if (s.snd_getting.count(r.id)) return {};
    // A null group still makes an entry, which marks the id as under way.
    s.snd_getting[r.id] = std::move(group);
    const std::string folder = sounds_folder(s);
    std::error_code ec;
    fs::create_directories(folder, ec);
    return veska::job<Msg>(get_work, Get_Ask{r, folder, s.cache_root}, {});
}

Cmd snd_got(State& s, msg::Snd_Got& m) {
    std::shared_ptr<Drop_Group> group;
    if (auto it = s.snd_getting.find(m.id); it != s.snd_getting.end()) {
        group = std::move(it->second);
        // Erased before the failure check, so a failed sound can be asked for again.
        s.snd_getting.erase(it);
    }
    if (m.path.empty()) return say(s, "That sound couldn't be downloaded.");
    // Walks the folder again so that the new file shows up among the file rows.
    Cmd walk = snd_mine(s, snd_query_text(s));
    import_paths(s, {m.path}, group ? group->track : 0, group ? group->at : 0);
    return walk;
}

Cmd snd_place(State& s, std::int64_t row) {
    if (row < 0 || row >= rows(s)) return {};
    s.snd_row = row;
    preview_stop(s);
    const bool online = row < std::int64_t(s.snd_results.size());
    // Times are in microseconds. An online sound counts as at least 0.1 s, so one of 50 ms looks
    // for 100,000 free. A file's length isn't known here, so one second is assumed.
    const Time length = online ? std::max<Time>(s.snd_results[std::size_t(row)].length, 100'000) : 1'000'000;
    const std::uint32_t track = free_audio_track(s, s.playhead, length);
    // Track and playhead are fixed now and kept in the group, so moving the playhead during the
    // download doesn't move the sound.
    if (online) return snd_get(s, row, std::make_shared<Drop_Group>(Drop_Group{track, s.playhead}));
    import_paths(s, {s.mine[std::size_t(row) - s.snd_results.size()]}, track, s.playhead);
    return {};
}

namespace handle {

Cmd on(State& s, msg::Snd_Try& m) {
    return snd_try(s, m.row, false);
}
Cmd on(State& s, msg::Snd_Key& m) {
    return snd_key(s, m.k);
}
Cmd on(State& s, msg::Snd_Tried& m) {
    return snd_tried(s, m);
}
Cmd on(State& s, msg::Snd_Tick&) {
    snd_tick(s);
    return {};
}
Cmd on(State& s, msg::Snd_Get& m) {
    // No group: snd_got then imports the file with track 0 and time 0.
    return snd_get(s, m.row, nullptr);
}
Cmd on(State& s, msg::Snd_Got& m) {
    return snd_got(s, m);
}
Cmd on(State& s, msg::Snd_Place& m) {
    return snd_place(s, m.row);
}

}  // namespace handle

}  // namespace veska_clips
