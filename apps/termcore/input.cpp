// What goes into a terminal (typed text, dropped text, pastes, keys) and what is read back
// out of it (cells, text, words), and which job holds its foreground in which folder.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "apps/termcore/term.hpp"
#include "sys/files/small_file.hpp"

namespace termcore {

namespace {

constexpr char32_t bad = 0xfffd;

// The next code point of `s` from `i`, moving `i` past it; a byte that starts no valid
// sequence gives U+FFFD and moves one byte.
char32_t next_cp(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int n = 0;
    char32_t cp = 0, min = 0;
    // n is the number of bytes that follow the lead byte, and min the smallest code point that
    // needs this length. Bytes 0x80 to 0xc1 and those above 0xf4 start no sequence and leave n at
    // 0.
    if (c >= 0xc2 && c <= 0xdf)
        n = 1, cp = c & 0x1f, min = 0x80;
    else if (c >= 0xe0 && c <= 0xef)
        n = 2, cp = c & 0x0f, min = 0x800;
    else if (c >= 0xf0 && c <= 0xf4)
        n = 3, cp = c & 0x07, min = 0x10000;
    // The last byte needed is at i + n and must lie inside the text. A character cut off at the
    // end therefore becomes U+FFFD, so callers have to pass whole characters, not pieces split at
    // any byte.
    if (n == 0 || i + static_cast<std::size_t>(n) >= s.size()) {
        ++i;
        return bad;
    }
    for (int k = 1; k <= n; ++k) {
        unsigned char d = b(i + static_cast<std::size_t>(k));
        // Only the lead byte is passed over, so the byte that broke the sequence is read afresh:
        // 0xe2 followed by "A" gives U+FFFD and then "A".
        if ((d & 0xc0) != 0x80) {
            ++i;
            return bad;
        }
        cp = cp << 6 | (d & 0x3f);
    }
    // Turns away overlong forms (e0 80 80 decodes to 0, below 0x800), surrogates, and values past
    // the end of Unicode.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        ++i;
        return bad;
    }
    i += static_cast<std::size_t>(n) + 1;
    return cp;
}

// Feeds the text to libvterm as key presses, one code point at a time, with a single flush after
// the last. skip_breaks leaves out line feeds and carriage returns, so that term_type does not
// enter a line.
void send_text(Term& t, std::string_view text, bool skip_breaks) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = next_cp(text, i);
        if (skip_breaks && (cp == '\n' || cp == '\r')) continue;
        vterm_keyboard_unichar(t.vt, static_cast<uint32_t>(cp), VTERM_MOD_NONE);
    }
    term_flush(t);
}

// Surrogates and values past U+10FFFF become U+FFFD first, so the output stays valid UTF-8. U+20AC
// takes the three-byte branch and gives e2 82 ac.
void put_utf8(std::string& out, char32_t cp) {
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = bad;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

struct Key_Map {
    std::uint32_t sym;
    VTermKey key;
};
// X11 keysyms. The keypad twins map to the same key as the main ones, such as 0xff8d and 0xff0d
// for Enter. The entries with VTERM_KEY_NONE only fill the array, and term_key skips them so that
// keysym 0 matches nothing.
constexpr std::array<Key_Map, 30> keys = {{
    {0xff08, VTERM_KEY_BACKSPACE}, {0xff09, VTERM_KEY_TAB},    {0xff0d, VTERM_KEY_ENTER},
    {0xff8d, VTERM_KEY_ENTER},     {0xff1b, VTERM_KEY_ESCAPE}, {0xff50, VTERM_KEY_HOME},
    {0xff95, VTERM_KEY_HOME},      {0xff51, VTERM_KEY_LEFT},   {0xff96, VTERM_KEY_LEFT},
    {0xff52, VTERM_KEY_UP},        {0xff97, VTERM_KEY_UP},     {0xff53, VTERM_KEY_RIGHT},
    {0xff98, VTERM_KEY_RIGHT},     {0xff54, VTERM_KEY_DOWN},   {0xff99, VTERM_KEY_DOWN},
    {0xff55, VTERM_KEY_PAGEUP},    {0xff9a, VTERM_KEY_PAGEUP}, {0xff56, VTERM_KEY_PAGEDOWN},
    {0xff9b, VTERM_KEY_PAGEDOWN},  {0xff57, VTERM_KEY_END},    {0xff9c, VTERM_KEY_END},
    {0xff63, VTERM_KEY_INS},       {0xff9e, VTERM_KEY_INS},    {0xffff, VTERM_KEY_DEL},
    {0xff9f, VTERM_KEY_DEL},       {0xfe20, VTERM_KEY_TAB},    {0, VTERM_KEY_NONE},
    {0, VTERM_KEY_NONE},           {0, VTERM_KEY_NONE},        {0, VTERM_KEY_NONE},
}};

// The ASCII signs accepted are those common in paths, so /usr/lib/a-b.so is one word. Code points
// from 128 up count as word characters, punctuation among them; an empty cell holds 0 and ends a
// word.
bool word_char(const VTermScreenCell& c, bool ok) {
    if (!ok) return false;
    std::uint32_t ch = c.chars[0];
    if (ch == 0xffffffffu) return false;
    if (ch >= 128) return true;
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' ||
           ch == '/' || ch == '_' || ch == '~';
}

// Gives -1 without an open pty, and also when tcgetpgrp fails, so callers test for a value above
// 0.
int foreground_group(const Term& t) {
    if (t.fd < 0) return -1;
    return static_cast<int>(tcgetpgrp(t.fd));
}

}  // namespace

void term_text(Term& t, std::string_view text) {
    send_text(t, text, false);
}

void term_type(Term& t, std::string_view text) {
    send_text(t, text, true);
}

// libvterm sends the paste marks only if the program has asked for bracketed paste, so the start
// and end calls are made in either case. An empty paste returns early and sends no marks.
void term_paste(Term& t, std::string_view text) {
    if (text.empty()) return;
    vterm_keyboard_start_paste(t.vt);
    bool after_cr = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at = i;
        char32_t cp = next_cp(text, i);
        bool invalid = cp == bad && i == at + 1 && static_cast<unsigned char>(text[at]) >= 0x80;
        if (cp == '\n') {
            // A line feed goes out as a carriage return, as the Enter key would send it, unless
            // one has just gone out. "a\r\nb" therefore sends one return, and "a\n\nb" sends two
            // because the flag is cleared after each line feed.
            if (!after_cr) vterm_keyboard_unichar(t.vt, '\r', VTERM_MOD_NONE);
            after_cr = false;
            continue;
        }
        vterm_keyboard_unichar(t.vt, static_cast<uint32_t>(cp), VTERM_MOD_NONE);
        after_cr = cp == '\r' && !invalid;
    }
    vterm_keyboard_end_paste(t.vt);
    term_flush(t);
}

// Tries function keys, then the table, then characters with Ctrl or Alt. False means nothing was
// sent, as for a plain character, and the caller has to send that as text.
bool term_key(Term& t, std::uint32_t keysym, char32_t ch, int vterm_mods) {
    auto mods = static_cast<VTermModifier>(vterm_mods);
    // This keysym is itself a Shift+Tab, so Shift is added in case the caller's modifiers lack it;
    // the table then maps it to Tab.
    if (keysym == 0xfe20) mods = static_cast<VTermModifier>(mods | VTERM_MOD_SHIFT);
    if (keysym >= 0xffbe && keysym <= 0xffc9) {
        // 0xffbe is F1 and 0xffc9 is F12; 0xffc0 gives 2 + 1 = F3.
        vterm_keyboard_key(t.vt, static_cast<VTermKey>(VTERM_KEY_FUNCTION(static_cast<int>(keysym - 0xffbe + 1))),
                           mods);
        term_flush(t);
        return true;
    }
    for (const Key_Map& k : keys) {
        if (k.key != VTERM_KEY_NONE && k.sym == keysym) {
            vterm_keyboard_key(t.vt, k.key, mods);
            term_flush(t);
            return true;
        }
    }
    if (ch != 0 && (mods & (VTERM_MOD_CTRL | VTERM_MOD_ALT))) {
        vterm_keyboard_unichar(t.vt, static_cast<uint32_t>(ch), mods);
        term_flush(t);
        return true;
    }
    return false;
}

Cell_Read term_raw_cell(const Term& t, long long line, int col) {
    Cell_Read r;
    if (line < 0 || col < 0) return r;
    auto count = static_cast<long long>(t.scrollback.size());
    if (line < count) {
        const Line& l = t.scrollback[static_cast<std::size_t>(line)];
        // A stored line has its own length, which need not match the present width of the screen.
        if (static_cast<std::size_t>(col) < l.size()) {
            r.cell = l[static_cast<std::size_t>(col)];
            r.ok = true;
        }
        return r;
    }
    long long row = line - count;
    if (row < t.rows && col < t.cols && t.screen) {
        VTermPos p{static_cast<int>(row), col};
        r.ok = vterm_screen_get_cell(t.screen, p, &r.cell) != 0;
    }
    return r;
}

std::string cell_text(const VTermScreenCell& c) {
    std::string out;
    if (c.chars[0] == 0) return out;
    // The list ends at a 0, or at the array's end when every slot is in use. Characters after the
    // first are combining marks.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
        put_utf8(out, static_cast<char32_t>(c.chars[i]));
    return out;
}

// Both ends are included and may come in either order. Rows between them are read over the full
// width, from column 0 to cols - 1.
std::string selection_text(const Term& t, Pos a, Pos b) {
    if (b.line < a.line || (b.line == a.line && b.col < a.col)) std::swap(a, b);
    std::string out;
    for (long long line = a.line; line <= b.line; ++line) {
        int from = line == a.line ? a.col : 0;
        int to = line == b.line ? b.col : t.cols - 1;
        std::string row;
        for (int c = std::max(from, 0); c <= to;) {
            Cell_Read r = term_raw_cell(t, line, c);
            if (r.ok) {
                std::string s = cell_text(r.cell);
                row += s.empty() ? std::string(" ") : s;
                // A double-width character covers two columns, and its right half is stepped over
                // so that the character is not followed by a stray one.
                c += r.cell.width == 2 ? 2 : 1;
            } else {
                // A cell that cannot be read counts as a blank, which keeps later text in its
                // column; blanks at the end of the row are trimmed below.
                row += ' ';
                ++c;
            }
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        out += row;
        out += '\n';
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Grows left and right from p within one row. When p is not on a word character, the span is p
// alone.
Span word_at(const Term& t, Pos p) {
    Span s{p, p};
    Cell_Read here = term_raw_cell(t, p.line, p.col);
    if (!word_char(here.cell, here.ok)) return s;
    while (s.from.col > 0) {
        Cell_Read r = term_raw_cell(t, p.line, s.from.col - 1);
        if (!word_char(r.cell, r.ok)) break;
        --s.from.col;
    }
    while (s.to.col < t.cols - 1) {
        Cell_Read r = term_raw_cell(t, p.line, s.to.col + 1);
        if (!word_char(r.cell, r.ok)) break;
        ++s.to.col;
    }
    return s;
}

// A shell leads its own process group, so at the prompt the foreground group equals t.pid. A job
// started from it with job control runs in another group.
bool term_busy(const Term& t) {
    if (t.pid <= 0 || t.fd < 0) return false;
    int g = foreground_group(t);
    return g > 0 && g != t.pid;
}

std::string term_foreground_name(const Term& t) {
    if (!term_busy(t)) return {};
    char path[64];
    // The group is asked for again here and may have changed or ended since term_busy. The read
    // then fails and the name is empty.
    std::snprintf(path, sizeof path, "/proc/%d/comm", foreground_group(t));
    bool ok = false;
    std::string text = files::read_small_file(path, 4096, &ok);
    if (!ok) return {};
    std::string_view v = text;
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
        v.remove_suffix(1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    return std::string(v);
}

std::string cwd_of(int pid) {
    if (pid <= 0) return {};
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/cwd", pid);
    std::string buf(4096, '\0');
    ssize_t n = readlink(path, buf.data(), buf.size());
    if (n <= 0) return {};
    // readlink writes no terminator and returns the length, so the buffer is cut to it.
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

// The foreground job's folder comes first. Its link cannot be read when the job has just ended or
// runs as another user, and then the folder of t.pid is given.
std::string term_cwd(const Term& t) {
    int g = foreground_group(t);
    if (g > 0) {
        std::string c = cwd_of(g);
        if (!c.empty()) return c;
    }
    return cwd_of(t.pid);
}

}  // namespace termcore
