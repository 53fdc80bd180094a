// What lies under a cell of the terminal: a hyperlink the program printed, a web or mail
// address in the text, or a path to an existing file or folder with the line number
// compilers print after it; and opening it in the browser, the file manager or the editor.
#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <format>

#include "apps/veska_console/core/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"
#include "veska/run/url.hpp"

namespace veska_console {

namespace {

// The first character of a cell: 0 for one that does not read, -1 for the right half of
// a wide character.
std::int64_t char_at(const termcore::Term& t, long long line, int col) {
    termcore::Cell_Read r = termcore::term_raw_cell(t, line, col);
    if (!r.ok) return 0;
    // Tested before the plain return: widened to 64 bits, the marker would be a large positive
    // number and pass the c > 0 tests of the callers.
    if (r.cell.chars[0] == 0xffffffffu) return -1;
    return r.cell.chars[0];
}

// One character per cell, so text[i] stands in column first + i. The position arithmetic in url_at
// and path_at relies on this.
struct Word {
    std::u32string text;
    int first = 0;
};
template <class Pred>
Word word_of(const termcore::Term& t, long long line, int col, Pred member) {
    // Grows both ways from col, testing just the neighbours, so the caller must have checked col
    // itself. It stays on one line, and the right half of a wide character (-1) ends the word.
    int a = col, b = col;
    while (a > 0 && member(char_at(t, line, a - 1))) --a;
    while (b < t.cols - 1 && member(char_at(t, line, b + 1))) ++b;
    Word w;
    w.first = a;
    for (int c = a; c <= b; ++c) w.text.push_back(static_cast<char32_t>(char_at(t, line, c)));
    return w;
}

std::string utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) ostel::ucd::append_utf8(out, static_cast<std::int32_t>(c));
    return out;
}

// A decimal number above 0, else 0.
int line_number(std::u32string_view s) {
    // Nine digits at most keeps the value at or below 999999999, which fits an int. "12a" gives 0
    // as a whole, not 12.
    if (s.empty() || s.size() > 9) return 0;
    int n = 0;
    for (char32_t c : s) {
        if (c < U'0' || c > U'9') return 0;
        n = n * 10 + static_cast<int>(c - U'0');
    }
    return n;
}

// The end cell belongs to the span, which is how target_contains reads it.
void span(Target& t, long long line0, int col0, long long line1, int col1) {
    t.start_line = line0;
    t.start_col = col0;
    t.end_line = line1;
    t.end_col = col1;
}

// A web or mail address as it is opened: "www." with https:// before it; none for any
// other kind of address.
std::optional<std::string> openable_url(std::string_view url) {
    std::string full = url.starts_with("www.") ? std::format("https://{}", url) : std::string(url);
    if (!veska::url_openable(full)) return std::nullopt;
    return full;
}

// A "file:" address of this machine as its file or folder; none for another machine's.
Target file_url(const termcore::Term& t, std::string_view url) {
    std::optional<std::string> path = uri::file_path(url);
    if (!path) return {};
    return local(t, *path, 0);
}

// Looks up links the program marked itself. found tells target_at that a link lies here even when
// it can't be opened, so the visible text is not then read as an address or path.
Target link_at(const termcore::Term& t, termcore::Pos p, bool& found) {
    // Goes from the end of the list, so where two links cover the cell the one added later wins.
    for (auto it = t.links.rbegin(); it != t.links.rend(); ++it) {
        const termcore::Link& l = *it;
        termcore::Pos a{l.start_line, l.start_col}, b{l.end_line, l.end_col};
        if (before(p, a) || before(b, p)) continue;
        // If the cells no longer read as they did when the link was recorded, they have been
        // overwritten; the link is skipped and earlier ones are tried.
        if (termcore::selection_text(t, a, b) != l.text) continue;
        found = true;
        Target out;
        if (l.uri.starts_with("file:")) {
            out = file_url(t, l.uri);
        } else if (std::optional<std::string> url = openable_url(l.uri)) {
            out.kind = Target_Kind::Url;
            out.text = std::move(*url);
        }
        if (out.kind == Target_Kind::None) return {};
        span(out, a.line, a.col, b.line, b.col);
        // A link that reads as something else is shown before it is opened.
        out.ask = l.text != l.uri;
        return out;
    }
    return {};
}

// Takes the run of address characters around the cell, cuts off what comes before the scheme and
// the punctuation after the address, and accepts it if the cell is still inside.
Target url_at(const termcore::Term& t, termcore::Pos p, bool& found) {
    auto member = [](std::int64_t c) { return c > 0 && is_url_char(static_cast<char32_t>(c)); };
    if (!member(char_at(t, p.line, p.col))) return {};
    Word w = word_of(t, p.line, p.col, member);
    std::string word = utf8(w.text);
    std::size_t s = std::string::npos;
    // The first scheme in this list that occurs wins, not the leftmost in the word. Text before
    // it, such as an opening bracket, is left out.
    for (std::string_view scheme : {"https://", "http://", "ftp://", "file://", "mailto:"}) {
        s = word.find(scheme);
        if (s != std::string::npos) break;
    }
    if (s == std::string::npos) {
        std::size_t www = word.find("www.");
        s = www != std::string::npos && www > 0 ? www : 0;
    }
    std::string cand = word.substr(s);
    // Punctuation at the end most likely belongs to the sentence. A closing bracket is not in the
    // set and stays part of the address.
    while (!cand.empty() && std::string_view(".,;:!?'\"").find(cand.back()) != std::string_view::npos)
        cand.pop_back();
    // Checked after the trimming, so a lone "mailto:", now cut to "mailto", is turned down.
    bool known = false;
    for (std::string_view start : {"http://", "https://", "ftp://", "file://", "mailto:", "www."})
        known = known || cand.starts_with(start);
    if (!known) return {};
    // Byte offsets serve as columns here because is_url_char accepts ASCII alone, one byte per
    // cell.
    int start = w.first + static_cast<int>(s), end = start + static_cast<int>(cand.size()) - 1;
    // The cell may be on the part cut off at either end. found is still false then, so path_at
    // gets its turn.
    if (p.col < start || p.col > end) return {};
    // An address found here hides a path reading of it, whether or not it opens.
    found = true;
    Target out;
    if (cand.starts_with("file:")) {
        out = file_url(t, cand);
    } else if (std::optional<std::string> url = openable_url(cand)) {
        out.kind = Target_Kind::Url;
        out.text = std::move(*url);
    }
    if (out.kind == Target_Kind::None) return {};
    span(out, p.line, start, p.line, end);
    return out;
}

// Tries three readings in turn: name(line), name:line and a plain name. The result counts just if
// the file or folder exists, which is what keeps ordinary words from becoming targets.
Target path_at(const termcore::Term& t, termcore::Pos p) {
    auto member = [](std::int64_t c) { return c > 0 && is_path_char(static_cast<char32_t>(c)); };
    if (!member(char_at(t, p.line, p.col))) return {};
    Word w = word_of(t, p.line, p.col, member);
    std::u32string_view word = w.text;
    std::size_t lead = 0;
    while (lead < word.size() && (word[lead] == U'(' || word[lead] == U',' || word[lead] == U':')) ++lead;
    std::u32string_view W = word.substr(lead);
    if (W.empty()) return {};
    int S = w.first + static_cast<int>(lead);
    std::u32string_view path;
    int line = 0;
    std::size_t open = W.find(U'(');
    if (open != std::u32string_view::npos && open > 0) {
        std::size_t close = W.find(U')', open + 1);
        if (close != std::u32string_view::npos && close > open + 1) {
            // "main.c(12:5)" has the inner text "12:5", cut at the colon to 12, and the path
            // "main.c". If no number comes out, line stays 0 and the next reading is tried.
            std::u32string_view inner = W.substr(open + 1, close - open - 1);
            inner = inner.substr(0, inner.find(U':'));
            if ((line = line_number(inner)) > 0) path = W.substr(0, open);
        }
    }
    if (line == 0) {
        std::size_t colon = W.find(U':');
        if (colon != std::u32string_view::npos && colon > 0) {
            // "main.cpp:42:7:" leaves "42:7:" after the first colon, of which 42 is the line and
            // "main.cpp" the path.
            std::u32string_view after = W.substr(colon + 1);
            if ((line = line_number(after.substr(0, after.find(U':')))) > 0) path = W.substr(0, colon);
        }
    }
    if (line == 0) {
        path = W;
        while (!path.empty() && std::u32string_view(U".,:;()").find(path.back()) != std::u32string_view::npos)
            path.remove_suffix(1);
    }
    // Turns down addresses, words with neither a slash nor a dot, and runs of dots and slashes
    // such as "..", before the disk is asked.
    if (path.empty() || path.find(U"://") != std::u32string_view::npos || path.starts_with(U"www.") ||
        (path.find(U'/') == std::u32string_view::npos && path.find(U'.') == std::u32string_view::npos) ||
        path.find_first_not_of(U"./") == std::u32string_view::npos)
        return {};
    std::size_t n = path.size();
    // The marked span takes in the line number too: for "main.cpp:42:7:" n grows from 8 to 14,
    // then drops to 13 to leave out the last colon.
    if (line > 0) {
        while (n < W.size() && std::u32string_view(U"(:0123456789)").find(W[n]) != std::u32string_view::npos) ++n;
        if (n > path.size() && W[n - 1] == U':') --n;
    }
    if (p.col < S || p.col > S + static_cast<int>(n) - 1) return {};
    Target out = local(t, utf8(path), line);
    if (out.kind == Target_Kind::None) return {};
    span(out, p.line, S, p.line, S + static_cast<int>(n) - 1);
    return out;
}

}  // namespace

// Spaces, double quotes and angle brackets are missing from the set, so they end an address.
bool is_url_char(char32_t c) {
    if (c > 0x7e) return false;
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) return true;
    return std::u32string_view(U"!#$%&'()*+,-./:;=?@[]_~").find(c) != std::u32string_view::npos;
}

bool is_path_char(char32_t c) {
    // Characters beyond ASCII count as part of a name, so accented file names work; an ASCII space
    // does not, so a path containing one is cut there.
    if (c > 127) return c <= 0x10ffff;
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) return true;
    return std::u32string_view(U"%()+,-./:=@_~").find(c) != std::u32string_view::npos;
}

// Makes the path absolute and checks that it exists. A relative one is resolved against the
// shell's folder now, not the one it had when the text was printed.
Target local(const termcore::Term& t, const std::string& path, int line) {
    std::string full;
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        // Without HOME, "~" becomes an empty path, which is turned down below.
        full = std::format("{}{}", home ? home : "", std::string_view(path).substr(1));
    } else if (path.starts_with("/")) {
        full = path;
    } else {
        std::string cwd = termcore::term_cwd(t);
        if (cwd.empty()) return {};
        // From "/usr/lib", "../share/" becomes "/usr/share/" and then "/usr/share". The ".." is
        // resolved in the text alone, without following symbolic links.
        full = (std::filesystem::path(cwd) / path).lexically_normal().string();
        if (full.size() > 1 && full.back() == '/') full.pop_back();
    }
    struct stat st{};
    // stat follows symbolic links, so a link to a folder counts as a folder and a dangling one as
    // nothing.
    if (full.empty() || ::stat(full.c_str(), &st) != 0) return {};
    Target out;
    out.kind = S_ISDIR(st.st_mode) ? Target_Kind::Folder : Target_Kind::File;
    out.text = std::move(full);
    out.line = out.kind == Target_Kind::File ? line : 0;
    return out;
}

// What the program marked comes before what the text looks like, and an address before a path. A
// found but unusable link or address stops the search with an empty target.
Target target_at(const termcore::Term& t, termcore::Pos p) {
    bool found = false;
    Target out = link_at(t, p, found);
    if (found) return out;
    out = url_at(t, p, found);
    if (found) return out;
    return path_at(t, p);
}

// An empty result means there is nothing to open. The line number is passed just to the editor; a
// file without one goes to the desktop's usual program.
std::vector<std::string> target_argv(const Target& t) {
    switch (t.kind) {
    case Target_Kind::Folder: return {"tanvo-files", t.text};
    case Target_Kind::File:
        if (t.line > 0) return {"tanvo-editor", std::format("+{}", t.line), t.text};
        return {"xdg-open", t.text};
    case Target_Kind::Url: return {"xdg-open", t.text};
    case Target_Kind::None: break;
    }
    return {};
}

void target_open(const Target& t) {
    spawn::Options o;
    o.argv = target_argv(t);
    if (o.argv.empty()) return;
    (void)spawn::start_detached(o);
}

void target_free(Target& t) {
    t = Target{};
}

// Both ends are inside. Over several lines, whole lines between the ends count, since positions
// are compared in reading order.
bool target_contains(const Target& t, termcore::Pos p) {
    if (t.kind == Target_Kind::None) return false;
    termcore::Pos a{t.start_line, t.start_col}, b{t.end_line, t.end_col};
    if (before(b, a)) std::swap(a, b);
    return !before(p, a) && !before(b, p);
}

// Keeps the target under the pointer while Ctrl is held and asks for a redraw just when the
// marking changes.
void hover_link(Tab& tab, termcore::Pos p, bool ctrl) {
    if (!ctrl) {
        if (tab.hover.kind != Target_Kind::None) {
            target_free(tab.hover);
            tab.dirty = true;
        }
        return;
    }
    // Moving within the same target reuses it, which spares a new search and stat for each motion.
    if (target_contains(tab.hover, p)) return;
    bool had = tab.hover.kind != Target_Kind::None;
    tab.hover = target_at(*tab.term, p);
    // The old target needs a redraw to lose its marking, the new one to gain it.
    if (had || tab.hover.kind != Target_Kind::None) tab.dirty = true;
}

}  // namespace veska_console
