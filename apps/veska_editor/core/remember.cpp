// What the editor remembers between runs, each in a small file of its state folder: the
// files open at the last quit (session), the files opened or saved last (recent) and where
// the caret and the view stood in each file (positions).
#include <charconv>
#include <cstdlib>
#include <format>

#include "apps/veska_editor/core/state.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace veska_editor {

namespace {

// Turns the lists kept between runs into text with one entry a line and back, and hands remembered
// places to documents as view requests. Parsing walks the text with each_line and keeps the lines
// that pass its checks, so a damaged line costs one entry and not the list. The recent list is
// written at every change, while positions change in memory here and become text through
// positions_text.
constexpr std::size_t state_file_max = 4 << 20;

std::string state_file(std::string_view name) {
    const std::string dir = editor_state_dir();
    return dir.empty() ? std::string() : dir + "/" + std::string(name);
}

// A last line without a line break still gets its call, and a closing break adds no empty one:
// "a\n\nb\n" gives "a", "" and "b".
template <class Fn>
void each_line(std::string_view text, Fn fn) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        fn(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

// The number must fill the whole text: "12x" fails although out already holds 12, so out counts
// only after true. A minus sign passes, which leaves range checks to the caller.
bool whole_int(std::string_view t, std::int64_t& out) {
    if (t.empty()) return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size();
}

void set_line_request(Doc& d, std::int64_t line) {
    const std::int64_t last = std::max<std::int64_t>(std::int64_t(d.document.blocks.size()) - 1, 0);
    View_Request& r = d.view_request;
    r.pending = true;
    r.anchor = r.caret = veska::Pos{std::clamp<std::int64_t>(line - 1, 0, last), 0};
    r.at = veska::Reveal_At::Center;
    r.top = {};
    r.use_top = false;
    r.focus = true;
}

}  // namespace

std::string read_state_file(std::string_view name) {
    const std::string path = state_file(name);
    return path.empty() ? std::string() : files::read_small_file(path, state_file_max);
}

void write_state_file(std::string_view name, std::string_view text) {
    const std::string path = state_file(name);
    if (!path.empty()) (void)files::write_atomic(path, text, files::Write_Options{.mode = 0600});
}

std::string short_path(std::string_view path) {
    const char* home = std::getenv("HOME");
    const std::string_view h = home ? home : "";
    // The match must end at a "/" or at the path's end, or a home of /home/ab would turn
    // /home/abc/x into "~c/x".
    if (!h.empty() && path.starts_with(h) && (path.size() == h.size() || path[h.size()] == '/'))
        return "~" + std::string(path.substr(h.size()));
    return std::string(path);
}

std::vector<std::string> session_parse(std::string_view text) {
    std::vector<std::string> out;
    each_line(text, [&](std::string_view line) {
        if (line.starts_with("> ")) line.remove_prefix(2);
        if (line.starts_with("/")) out.emplace_back(line);
    });
    return out;
}

std::vector<std::string> recent_parse(std::string_view text) {
    std::vector<std::string> out;
    each_line(text, [&](std::string_view line) {
        if (out.size() < recent_max && line.starts_with("/")) out.emplace_back(line);
    });
    return out;
}

std::vector<std::string> recent_load() {
    return recent_parse(read_state_file("recent"));
}

void recent_save(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& p : list) text += p + "\n";
    write_state_file("recent", text);
}

void recent_note(State& s, std::string_view path) {
    std::vector<std::string> list{std::string(path)};
    // Entries equal to path are not moved from, so a path that views into s.recent stays readable
    // through the loop; the assignment after it ends such a view.
    for (std::string& p : s.recent)
        if (p != path && list.size() < recent_max) list.push_back(std::move(p));
    s.recent = std::move(list);
    recent_save(s.recent);
}

bool parse_pos(std::string_view text, veska::Pos& out) {
    const std::size_t colon = text.find(':');
    const std::string_view a = text.substr(0, colon);
    const std::string_view b = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    std::int64_t block = 0, off = 0;
    // Without a colon b is empty and fails, and "1:2:3" fails on "2:3". out is set only when both
    // halves are good.
    if (!whole_int(a, block) || !whole_int(b, off) || block < 0 || off < 0) return false;
    out = veska::Pos{block, off};
    return true;
}

std::vector<Position> positions_parse(std::string_view text) {
    std::vector<Position> out;
    each_line(text, [&](std::string_view line) {
        if (out.size() >= positions_max) return;
        const std::size_t t1 = line.find('\t');
        if (t1 == std::string_view::npos) return;
        const std::size_t t2 = line.find('\t', t1 + 1);
        // Two tabs exactly, or the line is skipped; the return leaves the lambda, not the walk
        // over the lines.
        if (t2 == std::string_view::npos || line.find('\t', t2 + 1) != std::string_view::npos) return;
        Position p;
        p.path = line.substr(0, t1);
        if (!p.path.starts_with("/")) return;
        if (!parse_pos(line.substr(t1 + 1, t2 - t1 - 1), p.caret) || !parse_pos(line.substr(t2 + 1), p.top)) return;
        out.push_back(std::move(p));
    });
    return out;
}

std::string positions_text(const std::vector<Position>& list) {
    std::string out;
    for (const Position& p : list)
        out += std::format("{}\t{}:{}\t{}:{}\n", p.path, p.caret.block, p.caret.off, p.top.block, p.top.off);
    return out;
}

void position_note(State& s, const Doc& d) {
    if (d.path.empty()) return;
    // Older entries of the path go before the new one is put in front, so the resize below drops
    // the places noted longest ago.
    std::erase_if(s.positions, [&](const Position& p) { return p.path == d.path; });
    s.positions.insert(s.positions.begin(), Position{d.path, d.sel_to, d.view_top});
    if (s.positions.size() > positions_max) s.positions.resize(positions_max);
}

// The entry stays in the list, unlike a "+N", which goto_take uses up.
bool position_take(const State& s, Doc& d) {
    for (const Position& p : s.positions) {
        if (p.path != d.path) continue;
        View_Request& r = d.view_request;
        r.pending = true;
        r.anchor = r.caret = p.caret;
        r.at = veska::Reveal_At::Nearest;
        r.top = p.top;
        r.use_top = true;
        r.focus = true;
        return true;
    }
    return false;
}

void goto_note(State& s, const Goto& g) {
    if (g.line < 1) return;
    for (auto& d : s.docs)
        if (d->path == g.path) {
            set_line_request(*d, g.line);
            return;
        }
    s.pending_gotos[g.path] = g.line;
}

bool goto_take(State& s, Doc& d) {
    auto it = s.pending_gotos.find(d.path);
    if (it == s.pending_gotos.end()) return false;
    set_line_request(d, it->second);
    // Erased last, since the iterator is dead afterwards; a later opening of the file finds no
    // line waiting.
    s.pending_gotos.erase(it);
    return true;
}

Cmd recent_open(State& s, std::int64_t index) {
    s.more_open = false;
    if (index < 0 || index >= std::int64_t(s.recent.size())) return {};
    return open_path(s, s.recent[std::size_t(index)], false);
}

}  // namespace veska_editor
