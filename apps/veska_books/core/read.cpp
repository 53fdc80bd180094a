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
