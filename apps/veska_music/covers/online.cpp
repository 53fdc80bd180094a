// The online album search: for each album without art, one after another a second apart,
// the album search service is asked through curl and the cover it names is downloaded
// into the cover folder; what finds nothing is kept in "covers-missed".
#include <filesystem>
#include <format>

#include "apps/json/json.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_music/covers/covers.hpp"
#include "apps/veska_music/library/files.hpp"
#include "apps/veska_music/library/scan.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/job.hpp"

namespace veska_music {

namespace fs = std::filesystem;

namespace {

// Finds covers for albums without art, one search at a time. covers_online_next picks an album,
// sets online_busy and starts online_work, which runs curl for the search and again for the
// picture, then posts Cover_Found. cover_found clears the flag, records the art or the miss, and
// returns a delayed Online_Next that leads to the next pick. The job works on its own copies of
// key, term and destination, so State is changed only before it starts and after it has posted.
struct Online_Job {
    std::string key, term, dest;
};

constexpr auto curl_deadline = std::chrono::seconds(10);  // curl's own limit is 8 s

std::optional<std::string> curl(std::vector<std::string> argv, const std::atomic<bool>* stop) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    o.capture_max = search_bytes_max;
    o.cancel = stop;
    auto r = spawn::run(o, curl_deadline);
    // An answer cut at capture_max is refused like a failed run, as half a JSON text is of no use.
    // A download writes to its file, so its captured output is empty and success is told by the
    // optional having a value.
    if (!r || !r->exit.exited || r->exit.code != 0 || r->out_cut) return std::nullopt;
    return std::move(r->out);
}

// The picture the answer names, downloaded and checked; empty when none.
std::string fetch_cover(const Online_Job& j, const std::atomic<bool>* stop) {
    // With -G the encoded term becomes part of the query string, so spaces and ampersands in a
    // title cannot break the address. The arguments go as a list, and "--" keeps what follows from
    // being read as an option.
    const std::optional<std::string> answer =
        curl({"curl", "-s", "--max-time", "8", "--proto", "=https", "--max-filesize", std::to_string(search_bytes_max),
              "-G", "--data-urlencode", "term=" + j.term, "--data", "entity=album", "--data", "limit=1", "--",
              std::string(cover_search_url)},
             stop);
    if (!answer) return {};
    const std::string url = artwork_url(*answer);
    if (url.empty()) return {};
    std::error_code ec;
    // The error is not looked at here: without the folder curl cannot write its file, and the
    // failure shows there.
    fs::create_directories(fs::path(j.dest).parent_path(), ec);
    const bool got = curl({"curl", "-s", "--max-time", "8", "--proto", "=https", "--max-filesize",
                           std::to_string(cover_bytes_max), "-o", j.dest, "--", url},
                          stop)
                         .has_value();
    // Without its fail option curl also exits 0 for an HTTP error page, so the file counts only
    // once it decodes to a picture.
    if (got)
        if (auto pic = picdecode::decode(j.dest, 64, stop); pic && pic->width > 0 && pic->height > 0) return j.dest;
    // A partial or undecodable file must not stay under the album's path; a file that was never
    // written is no error here.
    fs::remove(j.dest, ec);
    return {};
}

}  // namespace

std::string online_path(std::string_view album_key) {
    // The hash gives a fixed-length name of 16 hex digits whatever characters the key holds, and
    // the same key leads to the same file again.
    return std::format("{}/onl-{:016x}.jpg", art_dir(), key_hash(album_key));
}

std::string artwork_url(std::string_view text) {
    // Depth is checked before parsing, so a deeply nested answer never reaches the parser.
    if (!json::nesting_within(text, 16)) return {};
    const json::Doc doc(text);
    // A text that does not parse has no root; the null then fails the array and object tests below
    // and ends as an empty address.
    yyjson_val* results = doc.root() ? yyjson_obj_get(doc.root(), "results") : nullptr;
    yyjson_val* first = yyjson_is_arr(results) ? yyjson_arr_get_first(results) : nullptr;
    std::string url = yyjson_is_obj(first) ? json::str(first, "artworkUrl100") : std::string();
    if (url.size() <= 7 || !url.starts_with("https://")) return {};
    if (const std::size_t at = url.find("100x100bb"); at != std::string::npos) url.replace(at, 9, "600x600bb");
    return url;
}

Cmd covers_online_next(State& s) {
    if (!s.online_covers || s.online_busy) return {};
    for (const Album& a : s.lib.albums) {
        // `missed` holds the keys whose search found nothing, while online_asked also bars an
        // album whose result was dropped or could not be applied.
        if (!a.art.empty() || a.title == "Unknown Album" || s.missed.contains(a.key) || s.online_asked.contains(a.key))
            continue;
        s.online_asked.insert(a.key);
        s.online_busy = true;
        return veska::job<Msg>(
            online_work,
            Online_Job{.key = a.key, .term = std::format("{} {}", a.artist, a.title), .dest = online_path(a.key)}, {});
    }
    return {};
}

void online_work(veska::Job& job) {
    std::unique_ptr<Online_Job> j = veska::job_take<Online_Job>(job);
    if (!j) return;
    std::string path = fetch_cover(*j, &job.stop);
    veska::job_post(job, Msg{msg::Cover_Found{.key = std::move(j->key), .path = std::move(path)}});
}

bool missed_save(const State& s) {
    std::vector<std::string_view> keys(s.missed.begin(), s.missed.end());
    // Sorting makes the file depend only on which keys are in the set, not on the order it yields
    // them.
    std::ranges::sort(keys);
    std::string text;
    for (std::string_view k : keys) (text += k) += '\n';
    return data_file_save("covers-missed", text);
}

Cmd cover_found(State& s, msg::Cover_Found& m) {
    // The flag is cleared for a hit and a miss alike; otherwise one failed search would end all
    // later ones.
    s.online_busy = false;
    if (!m.path.empty()) {
        // An album no longer in the library gets neither art nor a mark as missed.
        if (const std::int64_t a = album_index(s.lib, m.key); a >= 0) {
            Album& al = s.lib.albums[static_cast<std::size_t>(a)];
            // The tracks are what library_save writes, so setting only the album's art would not
            // reach the saved library.
            for (std::int64_t t : al.tracks) s.lib.tracks[static_cast<std::size_t>(t)].art = m.path;
            al.art = m.path;
            library_save(s.lib.tracks);
        }
    } else if (s.missed.insert(m.key).second) {
        missed_save(s);
    }
    return veska::delay<Msg>(1000, Msg{msg::Online_Next{}});
}

}  // namespace veska_music
