// The online search for openly licensed sounds: one curl request per query, licence choice
// and day, its answer kept in the media cache and read back for the rest of the day.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <format>
#include <fstream>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/play/play.hpp"
#include "apps/veska_clips/sounds/sounds.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace {

constexpr std::string_view public_api = "https://api.openverse.org/v1/audio/";
constexpr std::string_view public_site = "https://openverse.org/";
// 4 MiB, or 4,194,304 bytes. The same limit holds for curl's download, the captured output and the
// cache file read back.
constexpr std::int64_t answer_most = 4 << 20;

struct Search_Ask {
    std::string query;
    // Picks the longer licence list. It is also part of the cache path, so the two choices don't
    // share an answer.
    bool every = false;
    std::string cache_root;
};

// Job side of snd_search: takes the answer from the cache or from curl, parses it, keeps the
// usable results and posts them. Failures post Snd_Found with ok false, since snd_searching stays
// set until an answer arrives and would block further searches.
void search_work(veska::Job& j) {
    auto ask = veska::job_take<Search_Ask>(j);
    if (!ask) return;
    const std::string path = videocore::search_cache_path(ask->cache_root, ask->query, ask->every);
    // Without a cache root (no cache folder could be found) every search asks the service.
    bool cached = false;
    std::string answer;
    if (!ask->cache_root.empty()) answer = files::read_small_file(path, std::size_t(answer_most), &cached);
    if (!cached) {
        // -G turns the data options into the address's query string, and --data-urlencode escapes
        // what the user typed, so an "&" in the search words can't start another parameter.
        const std::vector<std::string> extra = {
            "-G",
            "--data-urlencode",
            "q=" + ask->query,
            "--data",
            std::string("license=") + (ask->every ? "cc0,pdm,by,by-sa,by-nc,by-nc-sa,by-nd,by-nc-nd" : "cc0,pdm,by"),
            "--data",
            "source=freesound",
            "--data",
            "page_size=20",
            "--data",
            "page=1",
            "-H",
            "User-Agent: Tanvo Clips (https://tanvo.org)"};
        spawn::Options o{.argv = curl_argv(search_base(), 15, answer_most, extra)};
        o.out = spawn::Output::Capture;
        o.err = spawn::Output::Null;
        o.capture_max = std::size_t(answer_most);
        o.cancel = &j.stop;
        const auto r = spawn::run(o, std::chrono::seconds(20));
        // An answer cut at the capture limit is a failure too, since half a JSON text must not
        // reach the parser or the cache.
        if (!r || !r->exit.exited || r->exit.code != 0 || r->out_cut) {
            veska::job_post(j, Msg(msg::Snd_Found{ask->query, ask->every, {}, false}));
            return;
        }
        answer = r->out;
    }
    // Cached and fresh answers take the same path from here, so the filter below also applies to
    // what is read back from disk.
    auto reply = videocore::reply_parse(answer);
    if (!reply) {
        veska::job_post(j, Msg(msg::Snd_Found{ask->query, ask->every, {}, false}));
        return;
    }
    std::vector<videocore::Sound_Result> results;
    for (videocore::Sound_Result& r : reply->results) {
        if (!result_usable(r)) continue;
        r.title = result_title(r.title);
        results.push_back(std::move(r));
    }
    // Written only after the answer has parsed, so a broken reply isn't repeated from the cache.
    // The raw answer is stored, not the filtered results.
    if (!cached && !ask->cache_root.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << answer;
    }
    veska::job_post(j, Msg(msg::Snd_Found{ask->query, ask->every, std::move(results), true}));
}

}  // namespace

// A variable that is set but empty counts as unset, here and in loopback_allowed, so the two agree
// on whether a test server is named.
std::string search_base() {
    const char* v = std::getenv("TQ_CLIPS_OPENVERSE");
    return v && *v ? std::string(v) : std::string(public_api);
}

bool loopback_allowed() {
    const char* v = std::getenv("TQ_CLIPS_OPENVERSE");
    return v && *v;
}

// Builds the command shared by searches and downloads. -f turns an HTTP error into a non-zero exit
// code, which the callers rely on to tell an error page from a real answer. The leading "=" in the
// protocol options allows only what is listed.
std::vector<std::string> curl_argv(const std::string& url, int seconds, std::int64_t most_bytes,
                                   const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {"curl",
                                     "-s",
                                     "-f",
                                     "--max-time",
                                     std::to_string(seconds),
                                     "--proto",
                                     loopback_allowed() ? "=https,http" : "=https",
                                     "--proto-redir",
                                     "=https",
                                     "--max-filesize",
                                     std::to_string(most_bytes)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"--", url});
    return argv;
}

bool result_usable(const videocore::Sound_Result& r) {
    if (r.id.empty()) return false;
    if (r.url.size() >= 8 && r.url.starts_with("https://")) return true;
    return loopback_allowed() && r.url.size() >= 17 && r.url.starts_with("http://127.0.0.1:");
}

std::string result_title(std::string_view title) {
    std::string t(files::trim_ascii(title));
    // Each extension is tried once, in this order, on what the earlier ones left. "Rain.mp3.wav"
    // loses .wav and then .mp3 and becomes "Rain", while "Rain.wav.mp3" loses only .mp3, as .wav
    // was already passed.
    for (std::string_view ext : {".wav", ".mp3", ".flac", ".ogg", ".aif", ".aiff", ".WAV", ".MP3"})
        if (t.ends_with(ext)) t.resize(t.size() - ext.size());
    return t.empty() ? "Sound" : t;
}

std::string snd_query_text(const State& s) {
    return std::string(files::trim_ascii(veska::text_view(s.snd_query)));
}

// The folder walk runs for every search, even with an empty query. The online request is added
// only when there are words and no other request is under way.
Cmd snd_search(State& s) {
    const std::string q = snd_query_text(s);
    Cmd out = snd_mine(s, q);
    if (q.empty() || s.snd_searching) return out;
    s.snd_searching = true;
    s.snd_status.clear();
    return veska::batch(std::move(out), veska::job<Msg>(search_work, Search_Ask{q, s.snd_every, s.cache_root}, {}));
}

// Replaces the online results and drops everything that pointed into the old list: the selected
// row, the pending preview and the playing one. Failed answers clear the list too.
void snd_found(State& s, msg::Snd_Found& m) {
    s.snd_searching = false;
    s.snd_results.clear();
    s.snd_last = m.query;
    s.snd_status.clear();
    // Makes previews still being prepared for the old list stale. snd_tried compares this number.
    ++s.snd_gen;
    s.snd_row = -1;
    s.snd_pending = -1;
    // The file rows come after the results, so a playing file's row number may shift as well. The
    // preview is stopped whichever kind it is.
    if (s.snd_trying >= 0) {
        if (s.player) player_try(*s.player, nullptr);
        s.snd_trying = -1;
    }
    if (m.ok) {
        s.snd_results = std::move(m.results);
        if (s.snd_results.empty()) s.snd_status = std::format("No sounds found for \u201c{}\u201d.", m.query);
    } else {
        s.snd_status =
            "Openverse couldn't be reached, or has had too many searches from here for now (20 a minute, 200 a "
            "day). Try again in a minute.";
    }
}

namespace handle {

Cmd on(State& s, msg::Snd_Search&) {
    return snd_search(s);
}
Cmd on(State& s, msg::Snd_Found& m) {
    snd_found(s, m);
    return {};
}
// Searches for a sound to suit the first selected clip's title, going by its style. No selection,
// no title or another style falls back to "cartoon pop".
Cmd on(State& s, msg::Snd_For_Title&) {
    const videocore::Clip* c = s.sel.empty() ? nullptr : videocore::find_clip(s.project, s.sel.front());
    const videocore::Title* t = c && c->title ? videocore::find_title(s.project, c->title) : nullptr;
    std::string_view q = "cartoon pop";
    if (t && t->style == videocore::Title_Style::Thought) q = "cartoon twinkle";
    if (t && t->style == videocore::Title_Style::Bang) q = "cartoon boom";
    // The words go into the search box first, since snd_search reads its query from there.
    veska::text_set(s.snd_query, q);
    s.bin_tab = 1;
    return snd_search(s);
}
Cmd on(State&, msg::Snd_Openverse&) {
    return veska::open_url<Msg>(std::string(public_site));
}

}  // namespace handle

}  // namespace veska_clips
