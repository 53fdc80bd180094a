// The rows of the pages: page lists rebuilt for the search text and the songs sort, and
// the sources of album tiles and song rows.
#include "apps/veska_music/core/state.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_music {

// Turns the library and the search text into the index lists that the pages, the song menu and new
// plays work from. relist fills s.rows and must run again whenever the library, search or sort
// changes, because the lists hold positions in the library's vectors. The selection holds row
// numbers, so it is cleared with them. The open album and artist are kept by key and name instead
// and looked up on each call.
void relist(State& s) {
    page_rows(s.lib, s.query, s.sort_col, s.sort_up, s.rows);
    s.song_sel.rows.clear();
    ++s.song_sel.version;
}

std::vector<std::int64_t> tile_albums(const State& s, Tile_List from) {
    if (from == Tile_List::Albums) return s.rows.albums;
    const std::int64_t a = artist_index(s.lib, s.artist_name);
    // An artist who is no longer in the library gives an empty list.
    return a < 0 ? std::vector<std::int64_t>{} : s.lib.artists[static_cast<std::size_t>(a)].albums;
}

std::vector<std::int64_t> song_rows(const State& s, Song_List from) {
    if (from == Song_List::Songs) return s.rows.songs;
    const std::int64_t a = album_index(s.lib, s.album_key);
    return a < 0 ? std::vector<std::int64_t>{} : s.lib.albums[static_cast<std::size_t>(a)].tracks;
}

Song_Paths song_list(const State& s, Song_List from, std::int64_t start) {
    const std::vector<std::int64_t> rows = song_rows(s, from);
    if (start < 0 || start >= static_cast<std::int64_t>(rows.size())) return {};
    Song_Paths out{.start = start};
    out.paths.reserve(rows.size());
    for (std::int64_t t : rows) out.paths.push_back(s.lib.tracks[static_cast<std::size_t>(t)].path);
    return out;
}

std::vector<std::int64_t> menu_tracks(const State& s, Song_List from, std::int64_t row) {
    const std::vector<std::int64_t> rows = song_rows(s, from);
    std::vector<std::int64_t> out;
    if (from == Song_List::Songs && s.song_sel.rows.size() >= 2 && veska::selection_contains(s.song_sel, row)) {
        for (std::size_t j = 0; j < rows.size(); ++j)
            if (veska::selection_contains(s.song_sel, static_cast<std::int64_t>(j))) out.push_back(rows[j]);
    } else if (row >= 0 && row < static_cast<std::int64_t>(rows.size())) {
        out.push_back(rows[static_cast<std::size_t>(row)]);
    }
    return out;
}

std::string queued_text(const State& s, bool next) {
    const std::string what = s.menu_rows.size() == 1
                                 ? "“" + s.lib.tracks[static_cast<std::size_t>(s.menu_rows[0])].title + "”"
                                 : std::to_string(s.menu_rows.size()) + " songs";
    return what + (next ? " next" : " on Up Next");
}

std::string songs_name(const State& s) {
    // A search for " jazz " names the play “jazz”; one of white space alone counts as no search.
    const std::string_view q = ostel::ucd::trim_white_space(s.query);
    return q.empty() ? std::string("Songs") : "“" + std::string(q) + "”";
}

std::string songs_from(const State& s) {
    // Only the full list gets a source key, since session_restore can build that one again. A play
    // from a search is saved without a source and comes back as the song's album.
    return ostel::ucd::trim_white_space(s.query).empty() ? "songs" : "";
}

}  // namespace veska_music
