// One terminal: a pseudo-terminal with a program on its far side, libvterm's parser and
// screen for it, the scrollback libvterm hands over line by line, the bytes waiting for the
// pty, the properties the program set (title, cursor, mouse mode, alternate screen) and the
// rows the view still has to pick up. Everything here runs on the program's loop thread.
//
// Positions are absolute lines and columns: line 0 is the oldest kept scrollback line and
// the screen's rows follow the scrollback. When old lines are dropped every stored line
// moves down by that number, which `sb_dropped` tells the reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vterm.h>

namespace termcore {

// Colours as 0xRRGGBB: the default foreground and background and the 16 palette colours.
struct Term_Colors {
    std::uint32_t fg = 0xffffff, bg = 0;
    std::array<std::uint32_t, 16> palette{};
    friend bool operator==(const Term_Colors&, const Term_Colors&) = default;
};

// The cursor-restore filter's scanner (restore.cpp).
struct Restore_Scan {
    std::uint8_t state = 0;  // 0 ground, 1 escape, 2 control sequence, 3 string, 4 escape in a string
    bool inter = false, digits = false;
    std::uint8_t marker = 0;  // '<', '=', '>' or '?'; 255 after a second marker
    int param = -1;
    bool hit_restore = false, hit_visible = false, hit_blink = false;
};
// Scans `bytes` from `from` and returns the index of the next byte at which the filter acts
// (the final byte of ESC 8 or of CSI ? … 1048/1049 … l), the scanner left just past it; the
// size of `bytes` when none comes, the scanner carried on to their end.
std::size_t restore_next(Restore_Scan& s, std::string_view bytes, std::size_t from);

// Bytes for the program held back when the pty does not take them: replies to queries in
// output that nothing reads stop here and later ones are dropped.
inline constexpr std::size_t out_max = 1u << 20;

using Line = std::vector<VTermScreenCell>;

// One OSC 8 hyperlink: the cells it covers (absolute lines, both ends included), its URI,
// and the text of its cells when it ended.
struct Link {
    long long start_line = 0;
    int start_col = 0;
    long long end_line = 0;
    int end_col = 0;
    std::string uri, text;
};
// Links kept, oldest first; the next drops the oldest.
inline constexpr std::size_t links_max = 4000;

struct Term {
    Term() = default;
    Term(const Term&) = delete;
    Term& operator=(const Term&) = delete;
    // Hangs the child up (it is waited for by term_reap_orphans) and frees libvterm.
    ~Term();
    int fd = -1;   // the pty master, non-blocking; -1 once closed
    int pid = -1;  // the child
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    VTermScreenCallbacks callbacks{};  // libvterm keeps a pointer to these
    VTermStateFallbacks fallbacks{};
    int rows = 24, cols = 80;
    std::vector<Line> scrollback;  // oldest first, as libvterm handed each line over
    std::vector<Line> spare;       // buffers of dropped lines, for the next pushes
    int scrollback_max = 1;
    int sb_pushed = 0;   // pushed minus popped since the view last read
    int sb_dropped = 0;  // oldest lines dropped since the view last read
    std::string out;     // bytes for the pty not yet written
    int cursor_row = 0, cursor_col = 0;
    bool cursor_visible = true;
    std::uint8_t cursor_shape = 0;  // 0 block, 1 underline, 2 bar
    bool cursor_blink = false;
    Restore_Scan scan;
    bool alt_screen = false;
    // The program asked for pastes between markers (ESC [ ? 2004 h), as a shell's line editor
    // does while it reads a line; set after each feed.
    bool bracketed_paste = false;
    int mouse = 0;  // 0 off, 1 click, 2 drag, 3 move
    bool reverse = false;
    std::string title, title_buf;
    bool bell = false;
    std::vector<std::uint8_t> dirty;  // one flag per row
    bool all_dirty = true;
    Term_Colors colors;
    std::vector<Link> links;  // oldest first
    std::string osc_buf;      // the OSC 8 payload being assembled
    bool link_open = false;   // an OSC 8 link started and has not ended
    long long link_line = 0;  // where it started
    int link_col = 0;
    std::string link_uri;
    bool parsing = false;  // inside term_feed: what libvterm answers now is a reply
    bool exited = false;   // the child has been waited for
    int exit_status = 0;   // its wait status then
};

// Opens a terminal running argv (looked up in PATH) in `cwd` (empty: this process's folder),
// rows × cols (each at least 1), keeping `scrollback_limit` lines (at least 1). Null for an
// empty argv or when the pty cannot be made. The child sees TERM=xterm-256color,
// COLORTERM=truecolor and TERM_PROGRAM=tanvo-console; a program that cannot be run ends it
// with status 127.
std::unique_ptr<Term> term_open(std::span<const std::string> argv, const std::string& cwd, int rows, int cols,
                                int scrollback_limit, const Term_Colors& colors);
// Hangs the child up and frees everything; the child is waited for later by
// `term_reap_orphans` (a closed tab leaves no zombie).
void term_free(std::unique_ptr<Term> t);
// Waits, without blocking, for the children of freed terminals; the number still running.
std::size_t term_reap_orphans();

// Reads what the pty has (at most 64 reads of 64 KiB), feeds libvterm, flushes its damage
// and writes its replies. The number of bytes read.
std::size_t term_poll(Term& t);
// Feeds bytes to libvterm through the cursor-restore filter, as term_poll does with what it
// reads.
void term_feed(Term& t, std::string_view bytes);
// Writes `out` as far as the pty takes it.
void term_flush(Term& t);
void term_resize(Term& t, int rows, int cols);
void term_clear_scrollback(Term& t);
void term_set_colors(Term& t, const Term_Colors& colors);
// Whether the child has ended, waiting without blocking; it is then reaped.
bool term_child_exited(Term& t);

// ---- input, text and process queries (input.cpp) ----

// Every code point as a typed character (a byte that starts no valid sequence as U+FFFD).
void term_text(Term& t, std::string_view text);
// The same without carriage returns and line feeds.
void term_type(Term& t, std::string_view text);
// A paste: CR LF and LF as CR, inside bracketed-paste markers when the program asked for
// them; nothing for an empty text.
void term_paste(Term& t, std::string_view text);
// A key of the keyboard by its X keysym, with VTERM_MOD_* bits; false when nothing was sent.
bool term_key(Term& t, std::uint32_t keysym, char32_t ch, int vterm_mods);

struct Cell_Read {
    VTermScreenCell cell{};
    bool ok = false;
};
Cell_Read term_raw_cell(const Term& t, long long line, int col);
std::string cell_text(const VTermScreenCell& c);
struct Pos {
    long long line = 0;
    int col = 0;
    friend bool operator==(const Pos&, const Pos&) = default;
};
// The text between two positions (either order, both included), one line per row, trailing
// blanks of each row and trailing line feeds gone.
std::string selection_text(const Term& t, Pos a, Pos b);
struct Span {
    Pos from, to;
};
Span word_at(const Term& t, Pos p);
// ---- hyperlinks and dropped items (links.cpp) ----

// libvterm's fallback for OSC sequences: records OSC 8 links, 0 for other commands.
int cb_osc(int command, VTermStringFragment frag, void* user);
// `n` old lines were dropped: links that started in them go, the rest move up.
void links_dropped(Term& t, long long n);
// A dropped item as a local path: a plain path trimmed, a file URI of this machine
// decoded; empty for a URI that names no local file.
std::string drop_path(std::string_view text);
// The dropped items' paths quoted for the shell, joined by spaces, with one space after;
// empty when none names anything.
std::string drop_text(std::span<const std::string> items);

// ---- find (select.cpp) ----

// The query as the search compares it: its code points lower-cased (a byte that starts no
// valid sequence is one U+FFFD).
std::u32string find_query(std::string_view text);
// Appends where `query` (from find_query) starts in lines from..to-1, top to bottom and
// left to right, without overlaps, until `out` holds `cap` positions. Each line reads as
// its columns' first characters lower-cased, empty or unreadable cells as blanks.
void find_lines(const Term& t, std::u32string_view query, long long from, long long to, std::vector<Pos>& out,
                std::size_t cap);

// Lines kept in all: scrollback and screen.
inline long long term_lines(const Term& t) {
    return static_cast<long long>(t.scrollback.size()) + t.rows;
}

// A job other than the child holds the terminal's foreground.
bool term_busy(const Term& t);
// That job's command name, or empty.
std::string term_foreground_name(const Term& t);
// The working folder of the foreground job, else of the child; empty when neither reads.
std::string term_cwd(const Term& t);
// The working folder of a process; empty when it cannot be read.
std::string cwd_of(int pid);

}  // namespace termcore
