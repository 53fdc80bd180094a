// The music library: one flat list of tracks in scan order, and the albums and artists
// derived from it in name order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veska_music {

struct Track {
    std::string path;  // the library's key
    std::string title, artist, album, album_artist, genre;
    std::int64_t track_no = 0, disc = 0, year = 0;
    double duration = 0;               // seconds
    std::string art;                   // the cover picture's path; empty when none
    std::int64_t mtime = 0, size = 0;  // when last read: whole seconds, bytes
};

struct Album {
    std::string key;  // album_key of its tracks
    std::string title, artist;
    std::int64_t year = 0;
    std::string art;
    std::vector<std::int64_t> tracks;  // track indices in album order
    double length = 0;
};

struct Artist {
    std::string name;
    std::vector<std::int64_t> albums;  // album indices in album order
    std::int64_t songs = 0;
};

// A track's search and sort keys, made once when the library is indexed: the lower-cased
// title, artist, album and album artist, and the name-order keys of the sorted columns.
struct Track_Keys {
    std::string title, artist, album, album_artist;
    std::string title_order, album_artist_order, album_order;
};

struct Library {
    std::vector<Track> tracks;
    std::vector<Track_Keys> keys;  // per track
    std::unordered_map<std::string, std::int64_t> by_path;
    std::vector<Album> albums;
    std::vector<std::int64_t> album_of;  // per track
    std::vector<Artist> artists;
};

// A file a scan found without readable sound.
struct Unplayable {
    std::string path;
    std::int64_t mtime = 0, size = 0;
    bool operator==(const Unplayable&) const = default;
};

// What names are compared by: lower-cased, and a leading "the " dropped.
std::string name_key(std::string_view s);
// The name keys compared byte by byte: negative, zero or positive.
int compare_names(std::string_view a, std::string_view b);
// The lower-cased album artist, a NUL byte, the lower-cased album.
std::string album_key(std::string_view album_artist, std::string_view album);

// Rebuilds by_path, albums, album_of and artists from the tracks; fills empty track art
// from its album's.
void library_index(Library& lib);
void index_free(Library& lib);

std::int64_t album_index(const Library& lib, std::string_view key);
std::int64_t artist_index(const Library& lib, std::string_view name);
std::vector<std::string> album_paths(const Library& lib, std::int64_t album);

// The rows the pages show for a search text: songs in library order, albums, artists.
struct Page_Rows {
    std::vector<std::int64_t> albums, artists, songs;
};
// Songs sort columns: 0 title, 1 album artist, 2 album, 3 length.
void page_rows(const Library& lib, std::string_view query, std::uint8_t sort_col, bool sort_up, Page_Rows& out);

// A music folder's name for people: a share mounted by the desktop's virtual file system
// as "share on server › rest"; any other path as it stands.
std::string folder_name(std::string_view path);

// The clock text of a length: "%d:%02d" below an hour, else "%d:%02d:%02d".
std::string clock_text(double seconds);

}  // namespace veska_music
