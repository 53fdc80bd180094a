// A media program on the session bus as an MPRIS player: its name owned (one running copy
// per session), its commands queued for the UI thread, what plays published with signals
// for what changed. One module per process; every procedure takes the module's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mpris {

enum class Build : std::uint8_t { Music, Books, Videos };

enum class Kind : std::int32_t {
    Play_Pause,
    Play,
    Pause,
    Next,
    Previous,
    Stop,
    Raise,
    Quit,
    Seek,          // num: the offset in seconds
    Set_Position,  // num: the position in seconds
    Rate,          // num: the new rate (books and videos)
    Open_Uri,      // text: the URI
    Volume,        // num: the new volume, at least 0
    Loop_Status,   // num: 0 None, 1 Track, 2 Playlist (music)
    Shuffle,       // num: 1 or 0 (music)
};
struct Command {
    Kind kind = Kind::Play_Pause;
    double num = 0;
    std::string text;
};
inline constexpr std::size_t ring_size = 16;
inline constexpr std::size_t uri_cap = 2047;  // bytes of an OpenUri kept

// What plays, as the program last said.
struct Published {
    std::string status = "Stopped";  // "Playing", "Paused" or "Stopped"
    std::string title, artist, album, art_url;
    // The object path naming what plays (each track its own, for SetPosition); empty: the
    // program's one path, `track_id`.
    std::string track;
    std::int64_t length_us = 0;
    double rate = 1;
    double volume = 1;
    std::int64_t position_us = 0;
    bool can_next = false, can_previous = false;
    std::int32_t loop = 0;  // 0 None, 1 Track, 2 Playlist
    bool shuffle = false;
    bool operator==(const Published&) const = default;
};
// Texts are kept to these many bytes, cut on character boundaries.
inline constexpr std::size_t text_cap = 511, art_url_cap = 2047;

std::string_view bus_name(Build b);
std::string_view track_id(Build b);
// A track's own object path: under the program's, named by a digest of the key (the file's path).
std::string track_path(Build b, std::string_view key);

enum class Init : std::int8_t { Failed = -1, Published = 0, Taken = 1 };
// Connects to the session bus, serves the player object and asks for the name without
// queueing or replacing.
Init init(Build b);
// On a connection of its own: OpenUri with the URI on the owner of the name, or Raise when
// the URI is empty. True when the owner answered, or when it still owns the name after
// `wait_ms` without answering (busy, it takes the call from its queue later).
bool hand_over(Build b, std::string_view uri, int wait_ms = 25000);
// A program's start: `init`, and when another process has the name, `hand_over` of the
// URI. Owner: this process is the player; Handed_Over: the other one took it (this one
// ends); Alone: no bus, or the owner refused or went away (this one runs unpublished).
enum class Claim : std::uint8_t { Owner, Handed_Over, Alone };
Claim claim(Build b, std::string_view uri);
// The connection's descriptor to poll for input; -1 while unpublished.
int fd();
// Handles what the bus sent, then flushes; the number of commands waiting.
std::size_t process();
std::optional<Command> take();
// Stores what plays and signals each group that changed.
void update(const Published& p);
void seeked(std::int64_t position_us);
void shutdown();

// Valid UTF-8 of at most `cap` bytes: malformed bytes become U+FFFD, the cut falls before
// a character that would not fit.
std::string bus_text(std::string_view s, std::size_t cap);

}  // namespace mpris
