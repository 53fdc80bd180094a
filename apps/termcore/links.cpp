// OSC 8 hyperlinks: the cells each link covers, kept while their lines are; and dropped
// items as the local paths typed for them.
#include <algorithm>

#include "apps/termcore/term.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"

namespace termcore {

namespace {

// Caps osc_buf, so an OSC 8 that never ends cannot grow it without limit.
constexpr std::size_t osc_max = 8192;

Pos cursor_pos(const Term& t) {
    VTermPos p{};
    vterm_state_get_cursorpos(t.state, &p);
    return {static_cast<long long>(t.scrollback.size()) + p.row, p.col};
}

void link_close(Term& t) {
    t.link_open = false;
    std::string uri = std::move(t.link_uri);
    t.link_uri.clear();
    Pos end = cursor_pos(t);
    // The cursor stands just past the last cell printed, and both ends of a link are included. At
    // column 0 that cell is the end of the row above: cursor (5, 0) at 80 columns gives (4, 79).
    if (end.col > 0) {
        --end.col;
    } else {
        --end.line;
        end.col = t.cols - 1;
    }
    Pos start{t.link_line, t.link_col};
    // A link that printed nothing ends before it starts: opened and closed at (5, 10), its end is
    // (5, 9), and it is not kept.
    if (end.line < start.line || (end.line == start.line && end.col < start.col)) return;
    if (t.links.size() >= links_max) t.links.erase(t.links.begin());
    Link l;
    l.start_line = start.line;
    l.start_col = start.col;
    l.end_line = end.line;
    l.end_col = end.col;
    l.uri = std::move(uri);
    // The text is copied now because later output can overwrite these cells.
    l.text = selection_text(t, start, end);
    t.links.push_back(std::move(l));
}

}  // namespace

int cb_osc(int command, VTermStringFragment frag, void* user) {
    if (command != 8) return 0;
    Term& t = *static_cast<Term*>(user);
    if (frag.initial) t.osc_buf.clear();
    if (frag.len > 0 && t.osc_buf.size() + frag.len <= osc_max) t.osc_buf.append(frag.str, frag.len);
    if (!frag.final) return 1;
    // Only the first semicolon divides parameters from URI, so `id=a;file:/x;y` gives `file:/x;y`.
    // An empty URI ends the open link without starting another.
    std::size_t semi = t.osc_buf.find(';');
    std::string uri = semi == std::string::npos ? std::string() : t.osc_buf.substr(semi + 1);
    t.osc_buf.clear();
    // Must come before the new link is recorded, since link_close reads the link_* fields
    // overwritten below.
    if (t.link_open) link_close(t);
    if (!uri.empty()) {
        Pos here = cursor_pos(t);
        t.link_open = true;
        t.link_line = here.line;
        t.link_col = here.col;
        t.link_uri = std::move(uri);
    }
    return 1;
}

void links_dropped(Term& t, long long n) {
    if (n <= 0) return;
    std::erase_if(t.links, [&](const Link& l) { return l.start_line - n < 0; });
    for (Link& l : t.links) {
        l.start_line -= n;
        l.end_line -= n;
    }
    // The open link's start shifts too, so that link_close compares it with the cursor in the same
    // numbering.
    t.link_line -= n;
}

std::string drop_path(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (!text.starts_with("file:")) return std::string(text);
    // Only local files: another machine's path, or a byte that would name another file,
    // gives nothing.
    std::optional<std::string> path = uri::file_path(text);
    return path ? std::move(*path) : std::string();
}

std::string drop_text(std::span<const std::string> items) {
    std::string out;
    for (const std::string& item : items) {
        std::string path = drop_path(item);
        if (path.empty()) continue;
        if (!out.empty()) out += ' ';
        out += spawn::sh_quote(path);
    }
    if (!out.empty()) out += ' ';
    return out;
}

}  // namespace termcore
