// A terminal on libvterm: opening, reading the pty through the cursor-restore filter,
// libvterm's screen callbacks, the scrollback, writing, resizing and freeing.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "apps/termcore/pty.hpp"
#include "apps/termcore/term.hpp"

namespace termcore {

namespace {

constexpr std::size_t read_size = 65536;
// With read_size this bounds one poll to 64 * 65536 bytes, or 4 MiB, so a flood of output can't
// hold the caller for good.
constexpr int reads_per_poll = 64;
// Lines past the limit that may pile up before a trim. Erasing at the front moves all the lines
// that stay, so it is done once in many pushes and not on each one.
constexpr std::size_t scrollback_slack = 256;
constexpr std::size_t title_max = 1024;

// user is the Term that term_open registered with libvterm, so a Term must keep its address while
// its vt lives.
Term& of(void* user) {
    return *static_cast<Term*>(user);
}

void mark_row(Term& t, int row) {
    if (row >= 0 && row < t.rows) t.dirty[static_cast<std::size_t>(row)] = 1;
}

// end_row is exclusive. The clamp keeps the index inside dirty, which has one entry per row.
int cb_damage(VTermRect rect, void* user) {
    Term& t = of(user);
    for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, t.rows); ++r)
        t.dirty[static_cast<std::size_t>(r)] = 1;
    return 1;
}

// Returning 0 tells libvterm that the move was not carried out here, so it reports the destination
// as damaged.
int cb_moverect(VTermRect, VTermRect, void* user) {
    of(user).all_dirty = true;
    return 0;
}

int cb_movecursor(VTermPos pos, VTermPos old, int visible, void* user) {
    Term& t = of(user);
    mark_row(t, old.row);
    mark_row(t, pos.row);
    t.cursor_row = pos.row;
    t.cursor_col = pos.col;
    t.cursor_visible = visible != 0;
    return 1;
}

int cb_settermprop(VTermProp prop, VTermValue* val, void* user) {
    Term& t = of(user);
    switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            t.cursor_visible = val->boolean != 0;
            break;
        case VTERM_PROP_CURSORBLINK:
            t.cursor_blink = val->boolean != 0;
            break;
        case VTERM_PROP_ALTSCREEN:
            t.alt_screen = val->boolean != 0;
            t.all_dirty = true;
            break;
        case VTERM_PROP_TITLE: {
            // A title may come in several fragments: the first clears the buffer and the last
            // publishes it, so title never shows half a title. A fragment that would take the
            // buffer past title_max is left out whole.
            const VTermStringFragment& f = val->string;
            if (f.initial) t.title_buf.clear();
            if (f.len > 0 && t.title_buf.size() + f.len <= title_max) t.title_buf.append(f.str, f.len);
            if (f.final) t.title = t.title_buf;
            break;
        }
        case VTERM_PROP_REVERSE:
            t.reverse = val->boolean != 0;
            t.all_dirty = true;
            break;
        case VTERM_PROP_CURSORSHAPE:
            // 2 is a bar, 1 an underline and 0 a block; feed turns the same numbers back into
            // libvterm's.
            t.cursor_shape = val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT    ? 2
                             : val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? 1
                                                                               : 0;
            break;
        case VTERM_PROP_MOUSE:
            t.mouse = val->number;
            break;
        default:
            break;
    }
    return 1;
}

int cb_bell(void* user) {
    of(user).bell = true;
    return 1;
}

int cb_resize(int, int, void*) {
    return 1;
}

// Links hold line numbers counted from the oldest kept line, so whenever lines go from the front,
// links_dropped must be told the same count.
void sb_forget(Term& t) {
    int n = static_cast<int>(t.scrollback.size());
    t.scrollback.clear();
    t.sb_dropped += n;
    links_dropped(t, n);
    t.all_dirty = true;
}

int cb_sb_pushline(int cols, const VTermScreenCell* cells, void* user) {
    Term& t = of(user);
    if (t.scrollback.size() == t.scrollback.capacity())
        t.scrollback.reserve(std::max<std::size_t>(8, t.scrollback.size() * 2));
    // A line dropped earlier lends its buffer, so a full scrollback allocates nothing.
    Line line;
    if (!t.spare.empty()) {
        line = std::move(t.spare.back());
        t.spare.pop_back();
    }
    line.assign(cells, cells + std::max(cols, 0));
    t.scrollback.push_back(std::move(line));
    ++t.sb_pushed;
    std::size_t keep = static_cast<std::size_t>(std::max(t.scrollback_max, 1));
    // With a limit of 1000 the scrollback grows to 1256 lines; the next push makes 1257, and 257
    // are dropped at once to get back to 1000.
    if (t.scrollback.size() > keep + scrollback_slack) {
        std::size_t n = t.scrollback.size() - keep;
        // The buffers must be moved out before the erase destroys them. One trim frees slack + 1
        // lines, which is also the most that spare holds.
        for (std::size_t i = 0; i < n && t.spare.size() < scrollback_slack + 1; ++i)
            t.spare.push_back(std::move(t.scrollback[i]));
        t.scrollback.erase(t.scrollback.begin(), t.scrollback.begin() + static_cast<std::ptrdiff_t>(n));
        t.sb_dropped += static_cast<int>(n);
        links_dropped(t, static_cast<long long>(n));
    }
    return 1;
}

// The types are set after vterm_color_rgb because that call writes the type too. As default
// colours, these cells follow the terminal's colours instead of staying black.
VTermScreenCell blank_cell() {
    VTermScreenCell c{};
    c.width = 1;
    vterm_color_rgb(&c.fg, 0, 0, 0);
    c.fg.type = VTERM_COLOR_DEFAULT_FG;
    vterm_color_rgb(&c.bg, 0, 0, 0);
    c.bg.type = VTERM_COLOR_DEFAULT_BG;
    return c;
}

// Gives the newest line back when the screen grows. A line of 10 cells popped into 20 columns gets
// blanks in cells 10 to 19, and a longer one is cut. Lines leave from the end here, so sb_dropped
// and the links stay as they are.
int cb_sb_popline(int cols, VTermScreenCell* cells, void* user) {
    Term& t = of(user);
    if (t.scrollback.empty()) return 0;
    Line& line = t.scrollback.back();
    int n = std::min(static_cast<int>(line.size()), cols);
    std::copy_n(line.begin(), n, cells);
    for (int i = n; i < cols; ++i) cells[i] = blank_cell();
    t.scrollback.pop_back();
    --t.sb_pushed;
    return 1;
}

int cb_sb_clear(void* user) {
    sb_forget(of(user));
    return 1;
}

void cb_output(const char* s, std::size_t len, void* user) {
    Term& t = of(user);
    if (t.fd < 0 || len == 0) return;
    // Replies to what the program printed are capped; what the user typed or pasted is not.
    if (t.parsing && t.out.size() + len > out_max) return;
    t.out.append(s, len);
}

// Splits 0xRRGGBB: 0x102030 gives red 0x10, green 0x20 and blue 0x30.
VTermColor rgb(std::uint32_t c) {
    VTermColor v;
    vterm_color_rgb(&v, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
    return v;
}

// Goes through libvterm's state instead of setting the field, so that libvterm and, through
// cb_settermprop, the Term agree.
void set_prop_bool(Term& t, VTermProp p, bool v) {
    VTermValue val{};
    val.boolean = v;
    vterm_state_set_termprop(t.state, p, &val);
}

}  // namespace

std::unique_ptr<Term> term_open(std::span<const std::string> argv, const std::string& cwd, int rows, int cols,
                                int scrollback_limit, const Term_Colors& colors) {
    if (argv.empty()) return nullptr;
    auto t = std::make_unique<Term>();
    t->rows = std::max(rows, 1);
    t->cols = std::max(cols, 1);
    t->scrollback_max = std::max(scrollback_limit, 1);
    t->scrollback.reserve(scrollback_slack);
    t->out.reserve(4096);
    t->dirty.assign(static_cast<std::size_t>(t->rows), 0);
    t->colors = colors;
    Pty p = pty_spawn(argv, cwd, t->rows, t->cols);
    // Returning here destroys the Term before any libvterm object has been made for it.
    if (!p.ok) return nullptr;
    t->fd = p.fd;
    t->pid = p.pid;
    t->vt = vterm_new(t->rows, t->cols);
    vterm_set_utf8(t->vt, 1);
    t->screen = vterm_obtain_screen(t->vt);
    t->state = vterm_obtain_state(t->vt);
    t->callbacks.damage = cb_damage;
    t->callbacks.moverect = cb_moverect;
    t->callbacks.movecursor = cb_movecursor;
    t->callbacks.settermprop = cb_settermprop;
    t->callbacks.bell = cb_bell;
    t->callbacks.resize = cb_resize;
    t->callbacks.sb_pushline = cb_sb_pushline;
    t->callbacks.sb_popline = cb_sb_popline;
    t->callbacks.sb_clear = cb_sb_clear;
    // libvterm keeps the pointers to callbacks and to the Term. Both stay valid when the
    // unique_ptr is moved, since the object itself is not. They are set before the reset so that
    // what it reports reaches the Term.
    vterm_screen_set_callbacks(t->screen, &t->callbacks, t.get());
    t->fallbacks.osc = cb_osc;
    vterm_screen_set_unrecognised_fallbacks(t->screen, &t->fallbacks, t.get());
    vterm_screen_set_damage_merge(t->screen, VTERM_DAMAGE_ROW);
    vterm_screen_reset(t->screen, 1);
    vterm_screen_enable_altscreen(t->screen, 1);
    term_set_colors(*t, colors);
    vterm_output_set_callback(t->vt, cb_output, t.get());
    return t;
}

// Passes bytes to libvterm but undoes what a cursor restore does to visibility, blink and shape.
// restore_next gives the index of the byte that completes one; with index 4, bytes 0 to 3 are
// written first, byte 4 alone, and the loop goes on from 5. The scan state lives in the Term and
// so carries over between calls.
static void feed(Term& t, std::string_view bytes) {
    std::size_t from = 0;
    while (from < bytes.size()) {
        std::size_t at = restore_next(t.scan, bytes, from);
        if (at >= bytes.size()) {
            vterm_input_write(t.vt, bytes.data() + from, bytes.size() - from);
            return;
        }
        if (at > from) vterm_input_write(t.vt, bytes.data() + from, at - from);
        // Taken after the earlier bytes are written, since those may change the cursor themselves.
        // A hit flag makes the value to put back false, whatever the field says.
        bool visible = t.scan.hit_visible ? false : t.cursor_visible;
        bool blink = t.scan.hit_blink ? false : t.cursor_blink;
        std::uint8_t shape = t.cursor_shape;
        vterm_input_write(t.vt, bytes.data() + at, 1);
        if (t.cursor_visible != visible) set_prop_bool(t, VTERM_PROP_CURSORVISIBLE, visible);
        if (t.cursor_blink != blink) set_prop_bool(t, VTERM_PROP_CURSORBLINK, blink);
        if (t.cursor_shape != shape) {
            VTermValue val{};
            val.number = shape == 0   ? VTERM_PROP_CURSORSHAPE_BLOCK
                         : shape == 1 ? VTERM_PROP_CURSORSHAPE_UNDERLINE
                                      : VTERM_PROP_CURSORSHAPE_BAR_LEFT;
            vterm_state_set_termprop(t.state, VTERM_PROP_CURSORSHAPE, &val);
        }
        from = at + 1;
    }
}

// libvterm keeps the bracketed-paste mode to itself; it shows only in the marker a paste
// starts with, which is taken back at once.
static bool asks_bracketed_paste(Term& t) {
    const std::size_t before = t.out.size();
    vterm_keyboard_start_paste(t.vt);
    const bool marked = t.out.size() > before;
    t.out.resize(before);
    return marked;
}

void term_feed(Term& t, std::string_view bytes) {
    t.parsing = true;
    feed(t, bytes);
    t.parsing = false;
    // Must follow parsing = false: while parsing, cb_output drops output that would pass the cap,
    // so with a full queue the marker would be missing and the mode would read as off.
    t.bracketed_paste = asks_bracketed_paste(t);
}

std::size_t term_poll(Term& t) {
    static thread_local std::string buf(read_size, '\0');
    std::size_t total = 0;
    for (int reads = 0; reads < reads_per_poll && t.fd >= 0; ++reads) {
        ssize_t n = read(t.fd, buf.data(), read_size);
        if (n <= 0) break;
        term_feed(t, std::string_view(buf.data(), static_cast<std::size_t>(n)));
        total += static_cast<std::size_t>(n);
        // A short read means the pty has been emptied for now, which saves a further read call.
        if (static_cast<std::size_t>(n) < read_size) break;
    }
    if (total > 0) vterm_screen_flush_damage(t.screen);
    // Runs even when nothing was read, so output left from an earlier partial write still gets
    // out.
    term_flush(t);
    return total;
}

void term_flush(Term& t) {
    while (!t.out.empty() && t.fd >= 0) {
        ssize_t n = write(t.fd, t.out.data(), t.out.size());
        // Whatever was not written stays in out, in order, for the next flush.
        if (n <= 0) return;
        if (static_cast<std::size_t>(n) >= t.out.size()) {
            t.out.clear();
            return;
        }
        t.out.erase(0, static_cast<std::size_t>(n));
    }
}

void term_resize(Term& t, int rows, int cols) {
    rows = std::max(rows, 1);
    cols = std::max(cols, 1);
    if (rows == t.rows && cols == t.cols) return;
    t.rows = rows;
    t.cols = cols;
    // rows and dirty must have the new size before vterm_set_size, whose callbacks mark rows by
    // them while it runs.
    t.dirty.assign(static_cast<std::size_t>(rows), 0);
    t.all_dirty = true;
    vterm_set_size(t.vt, rows, cols);
    vterm_screen_flush_damage(t.screen);
    if (t.fd >= 0) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        // Tells the kernel the new size, which sends SIGWINCH to the foreground processes.
        ioctl(t.fd, TIOCSWINSZ, &ws);
    }
}

void term_clear_scrollback(Term& t) {
    sb_forget(t);
}

void term_set_colors(Term& t, const Term_Colors& colors) {
    t.colors = colors;
    VTermColor fg = rgb(colors.fg), bg = rgb(colors.bg);
    vterm_state_set_default_colors(t.state, &fg, &bg);
    for (int i = 0; i < 16; ++i) {
        VTermColor c = rgb(colors.palette[static_cast<std::size_t>(i)]);
        vterm_state_set_palette_color(t.state, i, &c);
    }
    t.all_dirty = true;
}

// Once waitpid has collected the child its pid may be given to another process, so exited keeps it
// from being waited for again here or signalled in the destructor.
bool term_child_exited(Term& t) {
    if (t.exited) return true;
    if (t.pid <= 0) return false;
    int st = 0;
    pid_t r = waitpid(t.pid, &st, WNOHANG);
    if (r == t.pid) {
        t.exited = true;
        t.exit_status = st;
    }
    return t.exited;
}

Term::~Term() {
    if (pid > 0 && !exited) {
        kill(pid, SIGHUP);
        // The child may outlive the hangup for a while; it is handed over to be reaped later
        // instead of blocking here.
        orphan_add(pid);
    }
    if (fd >= 0) close(fd);
    if (vt) vterm_free(vt);
}

void term_free(std::unique_ptr<Term> t) {
    // The Term is destroyed first, so the child its destructor hands over is already in the list
    // for the reaping that follows.
    t.reset();
    term_reap_orphans();
}

}  // namespace termcore
