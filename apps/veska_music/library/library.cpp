/*
 * Derives albums and artists from the flat track list, finds and sorts what a search shows, and
 * words folder names and lengths for people. The derived tables refer to one another by position,
 * not by pointer, so library_index must run again after the tracks are added to, removed or
 * reordered. It works in a fixed order: track keys and paths, albums, the tracks within them, then
 * artists built from the sorted albums. page_rows reads these tables and returns positions into
 * them. Names are lower-cased ahead of sorting, so that comparisons work on ready keys.
 */
#include "apps/veska_music/library/library.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "ostel/ucd/ucd.hpp"

namespace veska_music {

// "The Beatles" sorts as "beatles", while "Theory" keeps its start because the blank is part of
// the match.
std::string name_key(std::string_view s) {
    std::string low = ostel::ucd::lower_case(s);
    if (low.starts_with("the ")) low.erase(0, 4);
    return low;
}

namespace {

// Narrowed to -1, 0 and 1, so a caller can turn the order round by negating the result.
int compare_keys(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The needle must already be lower-cased; only the text is lowered here, on every call. Tracks go
// through has instead, as their lowered texts are kept.
bool contains(std::string_view text, std::string_view needle) {
    return needle.empty() || ostel::ucd::lower_case(text).find(needle) != std::string::npos;
}

bool has(std::string_view lowered, std::string_view needle) {
    return lowered.find(needle) != std::string_view::npos;
}

// Does what name_key does for text already in lower case, which spares keys_of a second lowering.
std::string order_key(std::string_view lowered) {
    return std::string(lowered.starts_with("the ") ? lowered.substr(4) : lowered);
}

Track_Keys keys_of(const Track& t) {
    Track_Keys k{.title = ostel::ucd::lower_case(t.title),
                 .artist = ostel::ucd::lower_case(t.artist),
                 .album = ostel::ucd::lower_case(t.album),
                 .album_artist = ostel::ucd::lower_case(t.album_artist)};
    k.title_order = order_key(k.title);
    k.album_artist_order = order_key(k.album_artist);
    k.album_order = order_key(k.album);
    return k;
}

}  // namespace

int compare_names(std::string_view a, std::string_view b) {
    return compare_keys(name_key(a), name_key(b));
}

// The NUL keeps the two names apart: without it "ab" with "c" and "a" with "bc" would share a key.
// Spellings that differ only in case fall into one album.
std::string album_key(std::string_view album_artist, std::string_view album) {
    std::string key = ostel::ucd::lower_case(album_artist);
    key.push_back('\0');
    key += ostel::ucd::lower_case(album);
    return key;
}

// Leaves the tracks and by_path alone, so finding a track by its path still works afterwards;
// page_rows then makes its own keys.
void index_free(Library& lib) {
    lib.keys.clear();
    lib.albums.clear();
    lib.album_of.clear();
    lib.artists.clear();
}

void library_index(Library& lib) {
    index_free(lib);
    lib.by_path.clear();
    lib.keys.reserve(lib.tracks.size());
    for (const Track& t : lib.tracks) lib.keys.push_back(keys_of(t));
    // If two tracks carry the same path, the later one wins the entry.
    for (std::size_t i = 0; i < lib.tracks.size(); ++i) lib.by_path[lib.tracks[i].path] = static_cast<std::int64_t>(i);
    lib.album_of.assign(lib.tracks.size(), 0);

    std::vector<Album> found;
    std::unordered_map<std::string, std::size_t> by_key;
    for (std::size_t i = 0; i < lib.tracks.size(); ++i) {
        const Track& t = lib.tracks[i];
        std::string key = album_key(t.album_artist, t.album);
        // found.size() is the position a new album is about to take, so the map's value is right
        // whether or not the key was there. The map holds its own copy of the key, which is why it
        // can be moved into the album next.
        auto [at, fresh] = by_key.try_emplace(key, found.size());
        if (fresh) found.push_back({.key = std::move(key), .title = t.album, .artist = t.album_artist});
        Album& a = found[at->second];
        a.tracks.push_back(static_cast<std::int64_t>(i));
        a.length += t.duration;
        // The first track with a cover, and the first with a year, decide for the album; title and
        // artist keep the spelling of its first track.
        if (a.art.empty()) a.art = t.art;
        if (a.year == 0) a.year = t.year;
    }

    struct Album_Sort {
        std::string artist, title;
        std::int64_t year;
    };
    // Made once per album, since lower-casing inside the comparison would repeat it many times
    // during the sort.
    std::vector<Album_Sort> keys;
    keys.reserve(found.size());
    for (const Album& a : found) keys.push_back({name_key(a.artist), name_key(a.title), a.year});
    std::vector<std::size_t> order(found.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions rather than albums, because keys is tied to the order of found. Albums go by
    // artist, then year, then title; an unknown year is 0 and so comes first.
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        if (int c = compare_keys(keys[x].artist, keys[y].artist)) return c < 0;
        if (keys[x].year != keys[y].year) return keys[x].year < keys[y].year;
        return compare_keys(keys[x].title, keys[y].title) < 0;
    });
    lib.albums.reserve(found.size());
    for (std::size_t i : order) lib.albums.push_back(std::move(found[i]));

    std::vector<std::string> titles(lib.tracks.size());
    for (std::size_t i = 0; i < lib.tracks.size(); ++i) titles[i] = name_key(lib.tracks[i].title);
    for (std::size_t ai = 0; ai < lib.albums.size(); ++ai) {
        Album& a = lib.albums[ai];
        // Disc first, then track number, then title: disc 1 track 9 comes before disc 2 track 1.
        // Tracks without numbers hold 0 and lead, in title order.
        std::sort(a.tracks.begin(), a.tracks.end(), [&](std::int64_t x, std::int64_t y) {
            const Track& tx = lib.tracks[static_cast<std::size_t>(x)];
            const Track& ty = lib.tracks[static_cast<std::size_t>(y)];
            if (tx.disc != ty.disc) return tx.disc < ty.disc;
            if (tx.track_no != ty.track_no) return tx.track_no < ty.track_no;
            return compare_keys(titles[static_cast<std::size_t>(x)], titles[static_cast<std::size_t>(y)]) < 0;
        });
        for (std::int64_t t : a.tracks) {
            // Can only be filled now, because ai is the album's final position after the sort.
            lib.album_of[static_cast<std::size_t>(t)] = static_cast<std::int64_t>(ai);
            Track& track = lib.tracks[static_cast<std::size_t>(t)];
            // The borrowed cover is written into the track itself, so it is saved with the library
            // and counts as the track's own at the next indexing.
            if (track.art.empty()) track.art = a.art;
        }
    }

    std::unordered_map<std::string, std::size_t> by_name;
    for (std::size_t ai = 0; ai < lib.albums.size(); ++ai) {
        const Album& a = lib.albums[ai];
        // Grouped by the lower-cased name, not by name_key: "The Band" and "Band" stay two artists
        // although they sort as equals. As the albums are visited in their final order, each
        // artist's album list comes out ordered too.
        auto [at, fresh] = by_name.try_emplace(ostel::ucd::lower_case(a.artist), lib.artists.size());
        if (fresh) lib.artists.push_back({.name = a.artist});
        Artist& artist = lib.artists[at->second];
        artist.albums.push_back(static_cast<std::int64_t>(ai));
        artist.songs += static_cast<std::int64_t>(a.tracks.size());
    }
    std::vector<std::string> names;
    names.reserve(lib.artists.size());
    for (const Artist& a : lib.artists) names.push_back(name_key(a.name));
    std::vector<std::size_t> by(lib.artists.size());
    std::iota(by.begin(), by.end(), 0);
    std::sort(by.begin(), by.end(), [&](std::size_t x, std::size_t y) { return compare_keys(names[x], names[y]) < 0; });
    // The artists move only after their names have been copied into keys; by_name still holds the
    // old positions and must not be used past this point.
    std::vector<Artist> sorted;
    sorted.reserve(by.size());
    for (std::size_t i : by) sorted.push_back(std::move(lib.artists[i]));
    lib.artists = std::move(sorted);
}

// The key has to come from album_key, as it is compared exactly; -1 when no album has it.
std::int64_t album_index(const Library& lib, std::string_view key) {
    for (std::size_t i = 0; i < lib.albums.size(); ++i)
        if (lib.albums[i].key == key) return static_cast<std::int64_t>(i);
    return -1;
}

// Matches the stored spelling exactly, case included, unlike the grouping in library_index.
std::int64_t artist_index(const Library& lib, std::string_view name) {
    for (std::size_t i = 0; i < lib.artists.size(); ++i)
        if (lib.artists[i].name == name) return static_cast<std::int64_t>(i);
    return -1;
}

std::vector<std::string> album_paths(const Library& lib, std::int64_t album) {
    std::vector<std::string> out;
    // Accepts the -1 of album_index and gives an empty list for it.
    if (album < 0 || album >= static_cast<std::int64_t>(lib.albums.size())) return out;
    for (std::int64_t t : lib.albums[static_cast<std::size_t>(album)].tracks)
        out.push_back(lib.tracks[static_cast<std::size_t>(t)].path);
    return out;
}

// The query is trimmed and lower-cased once; an empty one matches everything. The rows handed back
// are positions in the library, valid until it is indexed again or its tracks change. Albums and
// artists keep the library's order; the chosen column sorts the songs alone.
void page_rows(const Library& lib, std::string_view query, std::uint8_t sort_col, bool sort_up, Page_Rows& out) {
    const std::string needle = ostel::ucd::lower_case(ostel::ucd::trim_white_space(query));
    out.albums.clear();
    out.artists.clear();
    out.songs.clear();
    // The keys kept with the tracks; made here only for a library that was never indexed.
    std::vector<Track_Keys> made;
    if (lib.keys.size() != lib.tracks.size())
        for (const Track& t : lib.tracks) made.push_back(keys_of(t));
    const std::vector<Track_Keys>& keys = made.empty() ? lib.keys : made;
    for (std::size_t i = 0; i < lib.tracks.size(); ++i) {
        const Track_Keys& k = keys[i];
        if (needle.empty() || has(k.title, needle) || has(k.artist, needle) || has(k.album, needle) ||
            has(k.album_artist, needle))
            out.songs.push_back(static_cast<std::int64_t>(i));
    }
    for (std::size_t i = 0; i < lib.albums.size(); ++i)
        if (contains(lib.albums[i].title, needle) || contains(lib.albums[i].artist, needle))
            out.albums.push_back(static_cast<std::int64_t>(i));
    for (std::size_t i = 0; i < lib.artists.size(); ++i)
        if (contains(lib.artists[i].name, needle)) out.artists.push_back(static_cast<std::int64_t>(i));
    if (out.songs.size() < 2) return;

    // Gives a three-way result rather than a yes or no, so the direction can be applied outside
    // it. Any column number above 2 sorts by length.
    auto column = [&](std::size_t x, std::size_t y) -> int {
        const Track_Keys &a = keys[x], &b = keys[y];
        switch (sort_col) {
            case 0:
                return compare_keys(a.title_order, b.title_order);
            case 1:
                return compare_keys(a.album_artist_order, b.album_artist_order);
            case 2:
                return compare_keys(a.album_order, b.album_order);
            default: {
                const double da = lib.tracks[x].duration, db = lib.tracks[y].duration;
                return da < db ? -1 : db < da ? 1 : 0;
            }
        }
    };
    std::sort(out.songs.begin(), out.songs.end(), [&](std::int64_t xi, std::int64_t yi) {
        const auto x = static_cast<std::size_t>(xi), y = static_cast<std::size_t>(yi);
        int c = column(x, y);
        // Only the column is turned round; songs equal in it are still ordered forwards by the
        // comparisons that follow.
        if (!sort_up) c = -c;
        if (c != 0) return c < 0;
        const Track &a = lib.tracks[x], &b = lib.tracks[y];
        if (a.album_artist != b.album_artist) return compare_keys(keys[x].album_artist_order, keys[y].album_artist_order) < 0;
        if (a.album != b.album) return compare_keys(keys[x].album_order, keys[y].album_order) < 0;
        if (a.disc != b.disc) return a.disc < b.disc;
        return a.track_no < b.track_no;
    });
}

// A path ending in "/gvfs/smb-share:server=nas,share=music/Rock/Live" becomes "music on nas › Rock
// › Live". Without the folder, the colon or a server name, the path is returned unchanged.
std::string folder_name(std::string_view path) {
    const std::size_t g = path.find("/gvfs/");
    if (g == std::string_view::npos) return std::string(path);
    std::string_view after = path.substr(g + 6);
    const std::size_t slash = after.find('/');
    const std::string_view mount = after.substr(0, slash);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : after.substr(slash + 1);
    const std::size_t colon = mount.find(':');
    if (colon == std::string_view::npos) return std::string(path);
    std::string_view share, server;
    std::string_view elements = mount.substr(colon + 1);
    while (true) {
        const std::size_t comma = elements.find(',');
        const std::string_view e = elements.substr(0, comma);
        const std::size_t eq = e.find('=');
        // The position of "=" makes the name match whole: a longer name that merely begins with
        // "share" has its sign further on. The value starts just after it, at 6 here and at 7 for
        // the server.
        if (eq == 5 && e.starts_with("share")) share = e.substr(6);
        if (eq == 6 && e.starts_with("server")) server = e.substr(7);
        if (comma == std::string_view::npos) break;
        elements.remove_prefix(comma + 1);
    }
    if (server.empty()) return std::string(path);
    std::string name = share.empty() ? std::string(server) : std::string(share) + " on " + std::string(server);
    if (rest.empty()) return name;
    name += " › ";
    for (char c : rest) {
        if (c == '/')
            name += " › ";
        else
            name.push_back(c);
    }
    return name;
}

std::string clock_text(double seconds) {
    // Zero, negative and not-a-number lengths all fail the test and show as 0:00. The upper limit
    // keeps the conversion to an integer within range; fractions are cut, so 59.9 shows as 0:59.
    const std::int64_t s = seconds > 0 ? static_cast<std::int64_t>(std::min(seconds, 1e15)) : 0;
    char out[48];
    // 3599 seconds give "59:59", and 3725 give "1:02:05".
    if (s < 3600)
        std::snprintf(out, sizeof out, "%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
    else
        std::snprintf(out, sizeof out, "%lld:%02d:%02d", static_cast<long long>(s / 3600),
                      static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return out;
}

}  // namespace veska_music
