// The reader's moves through the open e-book: to a place (the go-to popover, links inside
// the book) and along its links, out of the book only to web and mail addresses; into
// another section, built off the UI thread when it is large.
#include "apps/veska_books/core/state.hpp"

#include "apps/bookcore/epub/book.hpp"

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

namespace {

struct Section_Job {
    std::shared_ptr<Reading> reading;
    std::shared_ptr<bookcore::Book> book;
    std::int64_t section = 0;
    Arrive how{};
    Go_Place place;
};

void section_work(veska::Job& job) {
    std::unique_ptr<Section_Job> d = veska::job_take<Section_Job>(job);
    if (!d) return;
    auto built = std::make_shared<Built_Section>(section_build(*d->book, d->section));
    veska::job_post(job, Msg{msg::Section_Built{std::move(d->reading), std::move(built), d->how, d->place}});
}

// The section just shown opened as `how` says.
Cmd arrived(State& s, Arrive how, const Go_Place& place) {
    Reading& r = *s.reading;
    switch (how) {
        case Arrive::Open:
            break;
        case Arrive::Start:
            r.turn = 0;
            r.at_start = true;
            r.at_end = false;
            break;
        case Arrive::End:
            r.turn = 0;
            r.at_start = false;
            r.at_end = true;
            r.edge = 1;
            break;
        case Arrive::Place:
            read_place(r, place);
            s.show = Show::Read;
            return reveal_reading(s);
    }
    return {};
}

}  // namespace

Cmd section_go(State& s, std::int64_t i, Arrive how, const Go_Place& place) {
    if (!s.reading || !s.reading->book || s.reading->building || i < 0) return {};
    Reading& r = *s.reading;
    if (!section_long(*r.book, i)) {
        section_show(r, section_build(*r.book, i));
        return arrived(s, how, place);
    }
    r.building = true;
    return veska::job<Msg>(section_work, Section_Job{s.reading, r.book, i, how, place}, {});
}

Cmd section_built(State& s, msg::Section_Built m) {
    if (!s.reading || m.reading != s.reading || !m.built) return {};
    s.reading->building = false;
    section_show(*s.reading, std::move(*m.built));
    return arrived(s, m.how, m.place);
}

Cmd page_turn(State& s, std::int64_t n) {
    if (!reader_shown(s) || n == 0) return {};
    Reading& r = *s.reading;
    // Past the section's last page: the next section, from its start; before its first
    // page: the previous one, at its end.
    if (n > 0 && r.at_end) return section_go(s, section_next(*r.book, r.section + 1, 1), Arrive::Start);
    if (n < 0 && r.at_start) return section_go(s, section_next(*r.book, r.section - 1, -1), Arrive::End);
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
    if (!s.reading || !s.reading->book) return {};
    s.library_shown = false;
    Reading& r = *s.reading;
    if (p.section == r.section && r.flow) return arrived(s, Arrive::Place, p);
    // A place outside the book or its reading order: the reader stays put.
    return section_go(s, section_next(*r.book, p.section, 0), Arrive::Place, p);
}

Cmd read_link(State& s, std::string_view link) {
    if (!s.reading) return {};
    Link_Target t = link_target(*s.reading, link);
    if (auto* open = std::get_if<Link_Open>(&t)) return veska::open_url<Msg>(std::move(open->url));
    if (auto* place = std::get_if<Go_Place>(&t)) return jump(s, *place);
    return {};
}

}  // namespace veska_books
