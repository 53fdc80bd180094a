// The reader's moves through the open e-book: to a place (the go-to popover, links inside
// the book) and along its links, out of the book only to web and mail addresses.
#include "apps/veska_books/core/state.hpp"

namespace veska_books {

Cmd reveal_reading(State& s) {
    if (!s.reading || s.reading->reveal < 0) return {};
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Reveal)};
    c.core.reveal.key = reader_row_base + static_cast<std::uint64_t>(s.reading->reveal) + 1;
    c.core.reveal.at = veska::Reveal_At::Top;
    s.reading->reveal = -1;
    return c;
}

bool reader_shown(const State& s) {
    return s.reading && !s.library_shown && (s.show == Show::Read || !s.book);
}

Cmd page_turn(State& s, std::int64_t n) {
    if (!reader_shown(s) || n == 0) return {};
    Reading& r = *s.reading;
    if (n > 0 && r.at_end) {
        // Past the section's last page: the next section, from its start.
        if (read_step(r, 1)) {
            r.turn = 0;
            r.at_start = true;
            r.at_end = false;
        }
        return {};
    }
    if (n < 0 && r.at_start) {
        // Before its first page: the previous section, at its end.
        if (!read_step(r, -1)) return {};
        r.turn = 0;
        r.at_start = false;
        r.at_end = true;
        r.edge = 1;
        return {};
    }
    r.turn += n;
    return {};
}

namespace {

// The section's first paragraph brought into view, or its last page (which the view
// places, a page beginning at a line's top).
Cmd to_edge(State& s, bool end) {
    Reading& r = *s.reading;
    const auto count = static_cast<std::int64_t>(section_paragraphs(r).size());
    r.edge = 0;
    if (count == 0) return {};
    r.turn = 0;
    r.land_row = -1;
    if (end) {
        r.to_end = true;
        return {};
    }
    r.reveal = 0;
    return reveal_reading(s);
}

}  // namespace

Cmd page_edge(State& s, bool end) {
    if (!reader_shown(s)) return {};
    return to_edge(s, end);
}

Cmd reader_listed(State& s) {
    if (!s.reading || s.reading->edge == 0) return {};
    return to_edge(s, s.reading->edge > 0);
}

Cmd jump(State& s, const Go_Place& p) {
    if (!s.reading) return {};
    s.library_shown = false;
    if (!read_go(*s.reading, p)) return {};  // a place outside the book: the reader stays put
    s.show = Show::Read;
    return reveal_reading(s);
}

Cmd read_link(State& s, std::string_view link) {
    if (!s.reading) return {};
    Link_Target t = link_target(*s.reading, link);
    if (auto* open = std::get_if<Link_Open>(&t)) return veska::open_url<Msg>(std::move(open->url));
    if (auto* place = std::get_if<Go_Place>(&t)) return jump(s, *place);
    return {};
}

}  // namespace veska_books
