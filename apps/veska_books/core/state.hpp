// The books program's state, its messages and its procedures: start-up, the window, the
// update step, the audiobook transport, the sleep timer, the bus and the covers.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "apps/pausecue/pausecue.hpp"
#include "apps/veska_books/book/book.hpp"
#include "apps/veska_books/player/mpv.hpp"
#include "apps/veska_books/reader/reader.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/run/app.hpp"
#include "veska/run/cmd.hpp"
#include "veska/theme/theme.hpp"

namespace veska {
struct Image;
struct Ui;
}  // namespace veska

namespace veska_books {

// The clocks the program reads: a monotonic one for deadlines and protections, the wall
// clock in seconds for the pause times kept in the place file. Tests set their own.
struct Clocks {
    std::int64_t (*mono_ms)() = nullptr;
    std::int64_t (*wall_s)() = nullptr;
};
Clocks& clocks();
std::int64_t mono_ms();
std::int64_t wall_s();

struct Toast {
    std::int64_t id = 0;
    std::string text;
};

enum class Show : std::uint8_t { Listen, Read };
// Where a section the reader moves to opens: at its start (shown from the top), at its start
// after a page forward, at its end after a page back, at a place gone to.
enum class Arrive : std::uint8_t { Open, Start, End, Place };
// The kinds of cover: shelf rows, the listening page, library tiles.
enum class Cover_Kind : std::uint8_t { Shelf, Big, Grid };

namespace msg {
struct Open_Path {
    std::string path;
};
struct Opened {
    std::shared_ptr<Book> book;
    std::string err, path;
};
struct Pick {};
struct Picked {
    veska::Files files;
};
struct Player_Event : Player_Report {};
struct Bus_Wake {};
struct Poster_Ready {
    veska::Poster p;
};
struct Cue {
    pausecue::Cue cue = pausecue::Cue::Headphones_Gone;
};
struct Play_Pause {};
struct Skip {
    double seconds = 0;
};
struct Chapter_Step {
    std::int64_t n = 0;
};
struct Scrub {
    float at = 0;
};
struct Seek {
    float at = 0;
};
struct Jump_Chapter {
    std::int64_t i = 0;
};
struct Set_Speed {
    double speed = 1;
};
struct Speed_Menu {
    bool open = false;
};
struct Sleep_Set {
    std::int64_t minutes = 0;
};
struct Sleep_More {};
struct Sleep_Menu {
    bool open = false;
};
struct Sleep_Tick {};
struct Save_Tick {};
struct Mark_Add {};
struct Mark_Jump {
    std::int64_t i = 0;
};
struct Mark_Delete {
    std::int64_t i = 0;
};
struct Note_Edit {
    std::int64_t i = 0;
};
struct Note_Save {};
struct Note_Cancel {};
struct Tab {
    std::int64_t tab = 0;
};
struct Shelf_Open {
    std::int64_t row = 0;
};
struct Cover_Ready {
    std::string key;
    std::shared_ptr<veska::Image> img;
};
struct Appearance_Changed {};
struct Close {};
struct Idle_Quit {};
struct Toast_Done {
    std::int64_t id = 0;
};
struct Ebook_Opened {
    std::shared_ptr<Reading> reading;
    std::string err, path;
};
struct Read_Step {
    std::int64_t n = 0;
};
struct Forget_Ask {
    std::int64_t row = 0;
};
struct Forget_Do {};
struct Forget_Cancel {};
struct Go_Open {};
struct Go_Close {};
struct Go_Do {};
struct Read_Link {
    std::string link;
};
struct Note_Close {};
struct Library_Show {
    bool shown = false;
};
struct Library_Range {
    std::int64_t first = 0, last = 0;  // [first, last) of the library's rows
};
struct Show {
    veska_books::Show show = veska_books::Show::Listen;
};
// The reader's page keys: pages forward (negative: back), and the start or end of the section.
struct Page_Turn {
    std::int64_t n = 0;
};
struct Page_Edge {
    bool end = false;
};
// The reader's list was built and says where it stands.
struct Reader_Listed {};
// A section built off the UI thread for the reading it was asked for, and where it opens.
struct Section_Built {
    std::shared_ptr<Reading> reading;
    std::shared_ptr<Built_Section> built;
    veska_books::Arrive how{};
    Go_Place place;
};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Open_Path, msg::Opened, msg::Pick, msg::Picked, msg::Player_Event, msg::Bus_Wake,
                 msg::Poster_Ready, msg::Cue, msg::Play_Pause, msg::Skip, msg::Chapter_Step, msg::Scrub, msg::Seek,
                 msg::Jump_Chapter, msg::Set_Speed, msg::Speed_Menu, msg::Sleep_Set, msg::Sleep_More, msg::Sleep_Menu,
                 msg::Sleep_Tick, msg::Save_Tick, msg::Mark_Add, msg::Mark_Jump, msg::Mark_Delete, msg::Note_Edit,
                 msg::Note_Save, msg::Note_Cancel, msg::Tab, msg::Shelf_Open, msg::Cover_Ready, msg::Appearance_Changed,
                 msg::Close, msg::Idle_Quit, msg::Toast_Done, msg::Ebook_Opened, msg::Read_Step, msg::Go_Open,
                 msg::Go_Close, msg::Go_Do, msg::Forget_Ask, msg::Forget_Do, msg::Forget_Cancel, msg::Read_Link,
                 msg::Note_Close, msg::Library_Show, msg::Library_Range, msg::Show, msg::Page_Turn, msg::Page_Edge,
                 msg::Reader_Listed, msg::Section_Built>;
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

// Decoded covers kept by key, at most `cap` of them: the least recently shown goes first,
// handed to `leaving` for the window to let go of.
struct Pictures {
    std::unordered_map<std::string, std::shared_ptr<veska::Image>> held;
    std::unordered_map<std::string, bool> asked;
    std::list<std::string> order;  // most recently used first
    std::vector<std::shared_ptr<veska::Image>> leaving;
    std::size_t cap = 64;
};

struct State {
    std::shared_ptr<Book> book;  // the loaded audiobook
    double pos = 0;              // book time
    std::int64_t part = 0;
    bool paused = true;
    bool ended = false;
    double speed = 1;
    double seek_to = 0;
    std::int64_t seek_until = 0;  // monotonic ms; 0 none
    // A seek into another part waits for that part to load: its index and file time.
    std::int64_t start_part = -1;
    double start_at = 0;
    double scrub = 0;
    bool scrubbing = false;
    std::int64_t paused_at = 0;  // wall-clock s
    bool slept = false;
    double saved_pos = 0;
    double volume = 100;
    std::uint8_t sleep = 0;      // 0 off, 1 at a time, 2 at the end of a chapter
    std::int64_t sleep_at = 0;   // monotonic ms
    std::int64_t sleep_chapter = 0;
    std::vector<Mark> marks;
    std::int64_t tab = 0;
    std::int64_t note_edit = -1;
    veska::Text note_text;
    bool speed_menu = false, sleep_menu = false;
    std::vector<Shelved> shelf;
    std::string forget_key, forget_title;  // the book a pending forget question is about
    std::int64_t forget_marks = 0;
    Pictures pictures;
    bool window = true;
    bool player_ready = false;
    bool on_bus = false;
    std::string opening;
    std::string open_error;
    Show show = Show::Listen;
    std::shared_ptr<Reading> reading;  // the e-book open in the reader
    bool go_open = false;              // the go-to popover
    veska::Text go_text;
    std::string_view go_error;  // one of the go-to error lines, or empty
    bool library_shown = false;  // the library grid instead of the open e-book
    std::vector<Toast> toasts;
    std::int64_t toast_seq = 0;
    veska::Theme theme;
    std::string appearance_path;
    std::string first;  // the book named on the command line
    // Why the command line's book was refused (another machine's file, a web address): the
    // window says it, and the last book is not opened in its place.
    std::string refused;
};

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
inline constexpr std::int64_t idle_quit_ms = 1'800'000;

// Opening books. A path that isn't there is said so: on the page of open buttons on its
// line, else in a toast.
Cmd open_book(State& s, const std::string& path);
Cmd missing_book(State& s, const std::string& path);
// Why a book wasn't opened: the line of the page of open buttons, or over a book a toast.
Cmd book_refused(State& s, std::string text);
Cmd opened(State& s, msg::Opened m);
Cmd ebook_opened(State& s, msg::Ebook_Opened m);

// Whether the window shows the reader's page (rather than the listening page or the library).
bool reader_shown(const State& s);
// The reader's moves: to a place of the open e-book (the reader shown, the place brought
// into view), and along one of its links; a page turn or a key to the section's start or
// end (past the section's edge, into the next or the previous one).
Cmd jump(State& s, const Go_Place& p);
// Section i of the open e-book shown, opened as `how` says: at once when it is small, else
// once a job has built it (`section_built`); while one is built the reader stays where it is.
Cmd section_go(State& s, std::int64_t i, Arrive how, const Go_Place& place = {});
Cmd section_built(State& s, msg::Section_Built m);
Cmd page_turn(State& s, std::int64_t n);
Cmd page_edge(State& s, bool end);
// The reader's list is built: a pending edge of a section just opened is brought into view.
Cmd reader_listed(State& s);
Cmd read_link(State& s, std::string_view link);
// The reader's list of paragraphs: its row keys, and the command that shows the reader's
// pending `reveal` paragraph (the empty command when none is pending).
inline constexpr std::uint64_t reader_row_base = 0x5245'4144'0000'0000ull;
Cmd reveal_reading(State& s);

// The transport.
// Follows a report of the player; a book that ends well before the length its file claims
// toasts that it ends early, and its real length is the book's from then on.
Cmd heard(State& s, const Player_Report& e);
// "“Title” ends early: it stops at 1:28, not at the 3:00 it claims." (a part of several: its
// file's name, and the part's own times).
std::string ends_early_text(const Book& b, const Part& p);
void play_pause(State& s);
void seek(State& s, double t);
void chapter_step(State& s, std::int64_t n);
void set_volume(State& s, double percent);
void set_speed(State& s, double speed);
void save_place(State& s);
// The seconds a resume after a pause of `paused_for` seconds goes back.
double rewind_for(std::int64_t paused_for, bool slept);

// The sleep timer.
void sleep_set(State& s, std::int64_t minutes);
void sleep_more(State& s);
void sleep_tick(State& s);
void sleep_now(State& s);

// The media-player bus.
Cmd bus_commands(State& s);
void publish(const State& s);
void bus_listen(veska::Job& job);
Cmd raise(State& s);

// Covers.
std::string cover_key(std::string_view path, Cover_Kind kind);
Cmd cover_wanted(State& s, std::string_view path, Cover_Kind kind);
Cmd shelf_covers(State& s);
// The library grid's tiles for rows [first, last), clamped to the shelf.
Cmd library_covers(State& s, std::int64_t first, std::int64_t last);
void picture_keep(State& s, std::string key, std::shared_ptr<veska::Image> img);
veska::Image* picture(State& s, std::string_view key);
// A picture made square for a grid tile: a tall one centred, a wide one at the bottom.
std::vector<std::uint8_t> squared(const std::vector<std::uint8_t>& rgba, int w, int h, int& side);

// The listening page.
void now_playing(State& s, veska::Ui& ui);
void reader_page(State& s, veska::Ui& ui);

// The --probe printout: its exit status.
int probe_print(const std::string& path);
// The book the command line names: its first argument, a path or a file URI, made
// absolute; empty for none; for an address of another kind the sentence that says it
// can't be opened.
std::expected<std::string, std::string> first_book(int argc, const char* const* argv);
int main(int argc, char** argv);

}  // namespace veska_books
