// The music player's state, its messages and the procedures of the program: start-up, the
// window, the update step, the library scan job and the --list printout.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "apps/pausecue/pausecue.hpp"
#include "apps/veska_music/library/library.hpp"
#include "apps/veska_music/player/mpv.hpp"
#include "apps/veska_music/player/order.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/run/app.hpp"
#include "veska/run/cmd.hpp"
#include "veska/theme/theme.hpp"
#include "veska/views/selection.hpp"

namespace veska {
struct Image;
}

namespace veska_music {

// The dominant colourful hue of a big cover: degrees 0 … 360 and OKLCH chroma.
struct Tint {
    float hue = 0, chroma = 0;
};

enum class Show : std::uint8_t { Albums, Album, Artists, Artist, Songs, Playing, Library };

struct Toast {
    std::int64_t id = 0;
    std::string text;
};

// What a scan hands back: the new library, indexed, and what it failed to read.
struct Scan_Result {
    Library lib;
    std::vector<std::string> unreachable;
    std::vector<Unplayable> bad;
};

namespace msg {
struct Scanned {
    std::shared_ptr<Scan_Result> result;
    bool partial = false;  // the songs read so far of a first reading, shown while it goes on
};
struct Scan_Progress {
    std::int64_t seen = 0;
};
struct Rescan {};
struct Appearance_Changed {};
struct Toast_Done {
    std::int64_t id = 0;
};
struct Close {};
// A report of one of the two players.
struct Player_Event : Player_Report {};
// Media-player commands wait in the bus module's ring.
struct Bus_Wake {};
// The poster that the pause-cue watcher posts through.
struct Poster_Ready {
    veska::Poster p;
};
// Sound left the headphones, or the machine goes to sleep.
struct Pause_Cue {
    pausecue::Cue cue = pausecue::Cue::Headphones_Gone;
};
struct Open_Path {
    std::string path;
};
struct Play_Album {
    std::int64_t album = 0;
};
struct Shuffle_Album {
    std::int64_t album = 0;
};
struct Play_Artist {
    std::int64_t artist = 0;
    bool shuffle = false;
};
struct Play_Songs {
    bool shuffle = false;
};
struct Play_Song {
    std::uint8_t from = 0;  // a Song_List
    std::int64_t at = 0;
};
struct Play_Pause {};
struct Next {};
struct Previous {};
struct Scrub {
    float at = 0;
};
struct Seek {
    float at = 0;
};
struct Set_Volume {
    float volume = 0;
};
struct Toggle_Mute {};
struct Toggle_Shuffle {};
struct Cycle_Repeat {};
struct Toggle_Levelling {};
struct Set_Crossfade {
    std::int64_t seconds = 0;
};
struct Fade_Tick {};
struct Save_Tick {};
struct Idle_Quit {};
struct Up_Next_Remove {
    std::int64_t i = 0;
};
struct Up_Next_Top {
    std::int64_t i = 0;
};
struct Up_Next_Drop {
    std::int64_t from = 0, to = 0;
    bool after = false;
};
struct Up_Next_Clear {};
// The window's own: the sidebar, the pages and the song menu.
struct Sidebar_Width {
    float width = 0;
};
struct Query_Changed {};
struct Show {
    veska_music::Show page = veska_music::Show::Albums;
};
struct Songs_Select {
    std::int64_t row = 0;
};
struct Sort_Songs {
    std::int64_t col = 0;
};
struct Song_Menu {
    std::uint8_t from = 0;  // a Song_List
    std::int64_t row = 0;
};
struct Menu_Close {};
struct Play_Next {};
struct Add_To_Up_Next {};
struct Show_In_Files {};
struct Go_To_Album {};
struct Go_To_Artist {};
struct Go_Back {};
struct Open_Album {
    std::int64_t album = 0;
};
struct Open_Artist {
    std::int64_t artist = 0;
};
struct Open_Tile {
    std::uint8_t from = 0;  // a Tile_List
    std::int64_t i = 0;
};
struct Artists_Activate {
    std::int64_t row = 0;
};
struct Folder_Add {};
struct Folder_Picked {
    veska::Files files;
};
struct Folder_Remove {
    std::int64_t i = 0;
};
struct Unplayable_Toggle {};
struct Unplayable_Show {
    std::int64_t i = 0;
};
struct Toggle_Online_Covers {};
// A cover decoded in the background: its key, the picture, its art path and tint.
struct Cover_Ready {
    std::string key;
    std::shared_ptr<veska::Image> img;
    std::string path;
    Tint tint;
    bool tinted = false;
};
// The online search's answer for an album key: the downloaded picture, empty when none.
struct Cover_Found {
    std::string key, path;
};
struct Online_Next {};
// The album grid's tiles in view, [first, end).
struct Albums_Range {
    std::int64_t first = 0, end = 0;
};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Scanned, msg::Scan_Progress, msg::Rescan, msg::Appearance_Changed, msg::Toast_Done, msg::Close,
                 msg::Player_Event, msg::Bus_Wake, msg::Poster_Ready, msg::Pause_Cue, msg::Open_Path, msg::Play_Album, msg::Shuffle_Album,
                 msg::Play_Artist, msg::Play_Songs, msg::Play_Song, msg::Play_Pause, msg::Next, msg::Previous,
                 msg::Scrub, msg::Seek, msg::Set_Volume, msg::Toggle_Mute, msg::Toggle_Shuffle, msg::Cycle_Repeat,
                 msg::Toggle_Levelling, msg::Set_Crossfade, msg::Fade_Tick, msg::Save_Tick, msg::Idle_Quit,
                 msg::Up_Next_Remove, msg::Up_Next_Top, msg::Up_Next_Drop, msg::Up_Next_Clear, msg::Sidebar_Width,
                 msg::Query_Changed, msg::Show, msg::Songs_Select, msg::Sort_Songs, msg::Song_Menu, msg::Menu_Close,
                 msg::Play_Next, msg::Add_To_Up_Next, msg::Show_In_Files, msg::Go_To_Album, msg::Go_To_Artist,
                 msg::Go_Back, msg::Open_Album, msg::Open_Artist, msg::Open_Tile, msg::Artists_Activate,
                 msg::Folder_Add, msg::Folder_Picked, msg::Folder_Remove, msg::Unplayable_Toggle,
                 msg::Unplayable_Show, msg::Toggle_Online_Covers, msg::Cover_Ready, msg::Cover_Found,
                 msg::Online_Next, msg::Albums_Range>;
// Made, moved and freed in one file (msg.cpp), not in every file that passes a message.
struct Msg : Msg_Variant {
    using Msg_Variant::Msg_Variant;
    Msg();
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};
using Cmd = veska::Cmd<Msg>;

// The two sources of song rows and of album tiles.
enum class Song_List : std::uint8_t { Songs, Album };
enum class Tile_List : std::uint8_t { Albums, Artist };

struct State {
    Library lib;
    bool scanning = false;
    bool scan_again = false;  // a scan was asked for while one ran: it runs once that one is adopted
    std::int64_t scan_count = 0;
    std::vector<std::string> folders;
    std::vector<std::string> unreachable;
    std::vector<Unplayable> unplayable;
    std::unordered_set<std::string> missed;  // album keys the online cover search found nothing for
    bool unplayable_open = false;
    Play_Order order;
    std::string playing_name;  // an album title, an artist's name, the Songs page's, a file's stem
    std::string playing_from;  // "songs", "artist:NAME", or empty for an album or one file
    bool paused = true;
    bool loaded = false;  // a song was started since the program began
    bool ended = false;   // the last song ended with nothing next
    double position = 0;  // seconds into the current song
    double furthest = 0;  // the furthest place heard in it since it began or was sought
    double start_at = 0;  // where the current song was started, until its path is reported
    double duration = 0;
    std::string heard_path;                     // the path the active player last reported
    std::string queued;                         // appended behind the playing file for gapless play
    std::int64_t failures = 0;                  // files that failed to load in a row
    std::unordered_set<std::string> gone_told;  // songs said to be no longer there
    bool rescan_wanted = false;                 // songs went away: the folders are read again
    std::int64_t player = 0;                    // the active player
    std::int64_t crossfade = 0;                 // seconds, 0 … 12; 0 is off
    bool fading = false;
    std::int64_t fade_from = 0;
    std::int64_t fade_began = 0;  // monotonic milliseconds
    double fade_len = 0;          // seconds
    double scrub_at = 0;
    bool scrubbing = false;
    // When each player began opening the file it is still opening (monotonic milliseconds;
    // 0 when it isn't): a song asked for while the active one is slow to open plays on the
    // other.
    std::array<std::int64_t, 2> opening_since{};
    bool levelling = true;
    bool online_covers = false;
    bool online_busy = false;                      // an online search runs
    std::unordered_set<std::string> online_asked;  // albums searched online in this run
    // Decoded covers by key ("t:", "b:", "s:" and the art path), the keys a decode was
    // started for, when each was last wanted, and the tints of big covers by art path.
    std::unordered_map<std::string, std::shared_ptr<veska::Image>> covers;
    std::unordered_set<std::string> covers_asked;
    std::unordered_map<std::string, std::uint64_t> covers_used;
    std::uint64_t cover_clock = 0;
    std::unordered_map<std::string, Tint> tints;
    std::vector<std::shared_ptr<veska::Image>> leaving;  // pictures the window lets go of
    std::array<std::int64_t, 2> albums_range{};          // the album grid's tiles in view
    double volume = 100;
    bool muted = false;
    Show show = Show::Albums, back = Show::Albums;
    std::string album_key;    // the album on the Album page
    std::string artist_name;  // the artist on the Artist page
    std::string query;
    veska::Text search;  // the search field's text; `Query_Changed` takes it into `query`
    Page_Rows rows;                                           // what the pages show for the search text
    veska::Selection song_sel{.multi = true, ._init = true};  // the Songs page's selected rows
    veska::Selection album_sel{.cursor = -1, .anchor = -1, ._init = true};  // the album grid's tile
    std::uint8_t sort_col = 1;
    bool sort_up = true;
    bool window_open = true;
    bool on_bus = false;
    bool has_player = false;
    std::string first;  // the file named on the command line, absolute; empty when none
    float sidebar_width = 230;
    std::vector<std::int64_t> menu_rows;  // the tracks the song menu acts on
    bool menu_open = false;
    veska::Theme theme;
    std::string theme_key;
    std::string appearance_path;
    std::vector<Toast> toasts;
    std::int64_t toast_next = 0;
};

// The command line's file, made absolute, kept for start-up.
extern std::string g_first;
extern bool g_on_bus;

State init();
Cmd start(State& s);
Cmd update(State& s, Msg m);
void view(State& s, veska::Ui_Of<Msg> ui);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
bool keep_running(State& s);

Cmd toast(State& s, std::string text);

// The transport: starting lists and songs, pausing, stepping, seeking, following the
// players' reports.
void play_list(State& s, std::span<const std::string> paths, std::int64_t start, bool shuffle, std::string_view name,
               std::string_view source);
void play_path(State& s, std::string_view path);
void begin(State& s, std::string_view path, bool paused, double at);
void refresh_next(State& s);
void play_pause(State& s);
void next(State& s);
void previous(State& s);
void seek(State& s, double t);
Cmd heard(State& s, Player_Report e);
// The active player's "loop-file" as the repeat mode says: looping for One, else not.
void set_loop(const State& s);
// The length the library knows for a path (0 when it is not a track): what the playing bar
// shows until the player has measured the file.
double library_length(const State& s, std::string_view path);
// A path's file name without its extension.
std::string file_stem(std::string_view path);
// Whether a regular file is at `path` (a song's file has not gone away).
bool file_there(std::string_view path);
inline constexpr std::int64_t idle_quit_ms = 1'800'000;
inline constexpr int failures_skipped = 4;  // skipping stops at the fifth failure in a row

// The crossfade between the two players; fades are timed on the monotonic clock.
bool fades_into(const State& s, std::string_view next);
void fade_check(State& s);
void fade_step(State& s);
void fade_step_at(State& s, std::int64_t now_ms);
void fade_end(State& s);
std::int64_t monotonic_ms();

// The session file: settings, the song with its place, the source and up next.
std::string state_path();
std::string session_text(const State& s);
void session_save(const State& s);
using Session_Map = std::vector<std::pair<std::string, std::vector<std::string>>>;
Session_Map session_parse(std::string_view text);
const std::string* session_first(const Session_Map& m, std::string_view key);
void session_apply(State& s, const Session_Map& m);
void session_restore(State& s, const Session_Map& m);

// The media-player bus: its commands applied, and what plays handed to it.
Cmd bus_commands(State& s);
void publish(const State& s);
void bus_listen(veska::Job& job);
// The song menu's tracks for a secondary click on a row of a song source: the selected
// rows in display order when the row is one of a selection of two or more (Songs only),
// else that row's track.
std::vector<std::int64_t> menu_tracks(const State& s, Song_List from, std::int64_t row);
// What the song menu's "Play next" and "Add to Up Next" toast: "“Title” next", "3 songs on Up Next".
std::string queued_text(const State& s, bool next);
inline constexpr float sidebar_min = 190, sidebar_max = 340;
// Rebuilds the page lists from the library, the search text and the songs sort.
void relist(State& s);

// The album indices of a tile source: the albums the search leaves, or the Artist page's.
std::vector<std::int64_t> tile_albums(const State& s, Tile_List from);
// The track indices of a song source: the songs the search leaves, or the Album page's.
std::vector<std::int64_t> song_rows(const State& s, Song_List from);
// Every path of a song source, and the start row (-1 and none when it is outside the rows).
struct Song_Paths {
    std::int64_t start = -1;
    std::vector<std::string> paths;
};
Song_Paths song_list(const State& s, Song_List from, std::int64_t start);
// The name and source key of a play started from the Songs page.
std::string songs_name(const State& s);
std::string songs_from(const State& s);

// What the command line asks for: only its first argument decides.
struct Command_Line {
    enum class Kind : std::uint8_t { Start, Decode_Picture, List } kind = Kind::Start;
    std::vector<std::string> decode;  // the picture decoder's three arguments
    std::string file;                 // a file or file:// URI to play, as its path
    std::string refused;              // for an address of another kind, the sentence that says so
};
Command_Line read_command_line(int argc, const char* const* argv);

// Starts a scan of the music folders on a job unless one runs (then one more follows it).
Cmd scan(State& s);
// Takes a finished scan's library and lists; a scan asked for meanwhile starts now.
Cmd adopt(State& s, Scan_Result result);
// The songs a first reading has read so far, shown (not saved) while it goes on.
void adopt_partial(State& s, Scan_Result result);

// The job that brings this process's window to the front through the compositor.
Cmd raise();

// The --list printout of the library the folders hold now.
std::string list_text();
// "1 song", "0 songs", "3 albums".
std::string count_text(std::int64_t n, std::string_view noun);

int main(int argc, char** argv);

}  // namespace veska_music
