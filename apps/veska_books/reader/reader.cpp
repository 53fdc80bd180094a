#include "apps/veska_books/reader/reader.hpp"

#include "apps/veska_books/book/book.hpp"

#include "apps/bookcore/epub/book.hpp"
#include "apps/bookcore/flow/flow.hpp"
#include "ostel/bidi/bidi.hpp"
#include "ostel/itemize/itemize.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/url.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <format>

namespace veska_books {

namespace {

// A page of one paragraph saying why the section can't be shown.
std::shared_ptr<bookcore::Flow> notice_flow(std::string text) {
    auto flow = std::make_shared<bookcore::Flow>();
    bookcore::flow_init(flow.get());
    const auto end = static_cast<std::int32_t>(text.size());
    flow->text = std::move(text);
    flow->runs.push_back({.end = end});
    flow->blocks.push_back({.kind = bookcore::Block_Kind::Para, .start = 0, .end = end, .run_lo = 0, .run_hi = 1});
    return flow;
}

// The flow of section i of the reading order. A section that can't be shown (over the size
// a chapter may have, missing from the book, damaged) is a page saying so, not skipped unseen.
std::shared_ptr<bookcore::Flow> built(const bookcore::Book& b, std::int64_t i) {
    const bookcore::Section& sec = b.sections[static_cast<std::size_t>(i)];
    if (static_cast<std::uint64_t>(sec.size) > bookcore::part_limit)
        return notice_flow(std::format("\u201c{}\u201d is too large to open: Books opens chapters of up to {} MB.",
                                       sec.path, bookcore::part_limit >> 20));
    auto flow = std::make_shared<bookcore::Flow>();
    bookcore::flow_init(flow.get());
    if (!bookcore::flow_build(b, sec.path, flow.get()))
        return notice_flow(std::format("\u201c{}\u201d couldn't be read: {}", sec.path,
                                       bookcore::zip_find(b.zip, sec.path).second ? "the book's copy of it is damaged."
                                                                                  : "it is missing from the book."));
    return flow;
}

// How far back from a piece's bound its cut is looked for.
constexpr std::size_t cut_window = 1024;

// Whether a grapheme boundary comes before the character starting at i whatever precedes
// the one before it: before a character of no particular class (a letter, a sign standing
// alone) and after anything but a prepended mark. Segments read from there are those of
// the whole text, but for a word's first one.
bool seam(std::string_view text, std::size_t i) {
    namespace it = ostel::itemize;
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) == 0x80) return false;
    std::size_t p = i - 1;
    while (p > 0 && i - p < 4 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
    const auto a = static_cast<unsigned char>(text[p]);
    if (a < 0x80 && b < 0x80) return !(a == '\r' && b == '\n');
    const std::int32_t cp = ostel::ucd::decode_lenient(text, i).cp;
    return it::gcb_class(cp) == it::Grapheme_Break::Other && it::incb_class(cp) == it::Indic_Conjunct_Break::None &&
           it::gcb_class(ostel::ucd::decode_lenient(text, p).cp) != it::Grapheme_Break::Prepend;
}

// Where the piece of `text` from `at` ends: at `end` when that is within `piece_max`; else
// at the last word boundary of the piece's last `cut_window` bytes, one after white space
// first; else (one long word) at the last grapheme boundary there; else (a cluster longer
// than that, which no writing needs, or text that isn't UTF-8) at a character's start.
std::size_t piece_end(std::string_view text, std::size_t at, std::size_t end) {
    if (end - at <= piece_max) return end;
    const std::size_t limit = at + piece_max, from = limit - cut_window;
    // Segments are read from a place that is a boundary whatever precedes it: the nearest
    // seam at or before the window, else the piece's start (itself cut at one).
    std::size_t sync = from;
    while (sync > at && !seam(text, sync)) --sync;
    // A little past the bound, so that a boundary at it is seen as one.
    const std::string_view span = text.substr(sync, std::min(end, limit + 64) - sync);
    std::vector<std::size_t> graphemes;  // in the window, in order
    ostel::itemize::Grapheme_Iterator g{span};
    for (ostel::itemize::Segment s; (s = ostel::itemize::grapheme_iter_next(g)).ok && sync + s.end <= limit;)
        if (sync + s.end >= from) graphemes.push_back(sync + s.end);
    std::size_t word = 0, after_space = 0;
    ostel::itemize::Word_Iterator w{span};
    for (ostel::itemize::Segment s; (s = ostel::itemize::word_iter_next(w)).ok && sync + s.end <= limit;) {
        const std::size_t e = sync + s.end;
        // A word boundary that is no grapheme boundary (after a prepended mark) is passed over.
        if (e < from || !std::ranges::binary_search(graphemes, e)) continue;
        word = e;
        if (span[s.start] == ' ' || span[s.start] == '\n') after_space = e;
    }
    if (after_space > 0) return after_space;
    if (word > 0) return word;
    if (!graphemes.empty()) return graphemes.back();
    for (std::size_t i = limit; i + 4 > limit; --i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return i;
    return limit;
}

std::vector<Paragraph> paragraphs_of(const bookcore::Flow& f) {
    std::vector<Paragraph> out;
    const std::string_view text = f.text;
    for (std::size_t i = 0; i < f.blocks.size(); ++i) {
        const bookcore::Block& b = f.blocks[i];
        if (b.kind == bookcore::Block_Kind::Picture || b.kind == bookcore::Block_Kind::Rule) continue;
        if (b.start < 0 || b.end <= b.start || static_cast<std::size_t>(b.end) > f.text.size()) continue;
        const int level = b.kind == bookcore::Block_Kind::Heading ? std::max<int>(b.level, 1) : 0;
        const auto end = static_cast<std::size_t>(b.end);
        // The block's direction, found once: its pieces are laid out in it, as one paragraph.
        // The markup's where it gives one, else its first strong character's.
        const bool rtl = b.dir == bookcore::Text_Dir::Rtl ||
                         (b.dir == bookcore::Text_Dir::Auto &&
                          ostel::bidi::paragraph_direction(text.substr(static_cast<std::size_t>(b.start),
                                                                       end - static_cast<std::size_t>(b.start))) ==
                              ostel::bidi::Direction::RTL);
        for (std::size_t at = static_cast<std::size_t>(b.start); at < end;) {
            const std::size_t to = piece_end(text, at, end);
            std::string t(text.substr(at, to - at));
            const bool first = at == static_cast<std::size_t>(b.start);
            const std::int32_t lead = !first || b.marker.empty() ? 0 : static_cast<std::int32_t>(b.marker.size() + 1);
            if (lead > 0) t = b.marker + " " + t;
            out.push_back(
                {std::move(t), level, static_cast<std::int32_t>(i), static_cast<std::int32_t>(at), lead, rtl});
            at = to;
        }
    }
    return out;
}

}  // namespace

Ebook_Read ebook_read(const std::string& path) {
    Ebook_Read out;
    const std::string_view kind = ebook_kind(path);
    if (!kind.empty() && kind != "EPUB") {
        out.err = std::format("Books reads EPUB books; it can't open {} files yet.", kind);
        return out;
    }
    auto bytes = files::read_file_bytes(path, ebook_file_max);
    if (!bytes) {
        out.err = "That book can't be found.";
        return out;
    }
    auto book = std::make_shared<bookcore::Book>();
    book->path = path;
    book->file = std::move(*bytes);
    switch (bookcore::epub_read(book.get())) {
        case bookcore::Open_Code::Opened:
            break;
        case bookcore::Open_Code::Locked:
            out.err = "That book is locked with DRM, so it can't be read here.";
            return out;
        default:
            out.err = "That file isn't a book Books can read.";
            return out;
    }
    auto r = std::make_shared<Reading>();
    r->book = std::move(book);
    r->path = path;
    r->section = -1;
    if (!read_step(*r, 1)) {
        out.err = "That book has no text to show.";
        return out;
    }
    out.reading = std::move(r);
    return out;
}

std::int64_t section_next(const bookcore::Book& b, std::int64_t from, std::int64_t step) {
    for (std::int64_t i = from; i >= 0 && i < std::ssize(b.sections); i += step) {
        if (b.sections[static_cast<std::size_t>(i)].linear) return i;
        if (step == 0) break;
    }
    return -1;
}

Built_Section section_build(const bookcore::Book& b, std::int64_t i) {
    Built_Section out{.section = i, .flow = built(b, i)};
    out.paras = paragraphs_of(*out.flow);
    return out;
}

bool section_long(const bookcore::Book& b, std::int64_t i) {
    return i >= 0 && i < std::ssize(b.sections) && b.sections[static_cast<std::size_t>(i)].size > section_inline_max;
}

void section_show(Reading& r, Built_Section built) {
    r.section = built.section;
    r.flow = std::move(built.flow);
    r.paras = std::move(built.paras);
    r.land_row = -1;
    r.seams.clear();
}

bool read_step(Reading& r, std::int64_t step) {
    if (!r.book || step == 0) return false;
    const std::int64_t i = section_next(*r.book, r.section + step, step > 0 ? 1 : -1);
    if (i < 0) return false;
    section_show(r, section_build(*r.book, i));
    return true;
}

const std::vector<Paragraph>& section_paragraphs(const Reading& r) {
    return r.paras;
}

std::int64_t paragraph_at(const std::vector<Paragraph>& paras, std::int64_t offset) {
    if (paras.empty()) return -1;
    const auto after = std::ranges::upper_bound(paras, offset, {}, [](const Paragraph& p) { return p.start; });
    return after == paras.begin() ? 0 : static_cast<std::int64_t>(after - paras.begin()) - 1;
}

Go_Result go_target(const bookcore::Book& b, std::string_view text) {
    Go_Result out;
    std::string_view t = ostel::ucd::trim_white_space(text);
    const bool percent = !t.empty() && t.back() == '%';
    if (percent) t = ostel::ucd::trim_white_space(t.substr(0, t.size() - 1));
    if (t.empty()) {
        out.empty = true;
        return out;
    }
    if (!percent && !b.pages.empty()) {
        const std::string want = ostel::ucd::lower_case(t);
        for (const bookcore::Nav_Entry& e : b.pages)
            if (ostel::ucd::lower_case(e.label) == want) {
                out.place = Go_Place{bookcore::book_section_index(b, e.path), e.frag, e.at, -1};
                return out;
            }
        out.error = go_no_such_page;
        return out;
    }
    double p = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), p);
    if (r.ec != std::errc{} || r.ptr != t.data() + t.size() || !std::isfinite(p) || p < 0 || p > 100) {
        out.error = b.pages.empty() ? go_not_percent : go_not_page_or_percent;
        return out;
    }
    double linear = 0;
    for (const bookcore::Section& sec : b.sections)
        if (sec.linear) linear += static_cast<double>(sec.size);
    const double target = linear * std::clamp(p / 100, 0.0, 1.0);
    double l = 0;
    std::int64_t last = 0;
    for (std::size_t i = 0; i < b.sections.size(); ++i) {
        if (!b.sections[i].linear) continue;
        const double m = static_cast<double>(b.sections[i].size);
        if (l + m >= target) {
            out.place = Go_Place{static_cast<std::int64_t>(i), {}, 0,
                                 static_cast<float>(std::clamp((target - l) / std::max(m, 1.0), 0.0, 1.0))};
            return out;
        }
        l += m;
        last = static_cast<std::int64_t>(i);
    }
    out.place = Go_Place{last, {}, 0, 1.0f};
    return out;
}

bool read_go(Reading& r, const Go_Place& p) {
    if (!r.book) return false;
    if (p.section != r.section || !r.flow) {
        const std::int64_t i = section_next(*r.book, p.section, 0);
        if (i < 0) return false;
        section_show(r, section_build(*r.book, i));
    }
    read_place(r, p);
    return true;
}

void read_place(Reading& r, const Go_Place& p) {
    r.land_row = -1;  // the place gone to, not a page turned to before
    if (!r.flow) return;
    const bookcore::Flow& f = *r.flow;
    std::int64_t offset = p.at;
    if (!p.frag.empty()) {
        const auto it = f.anchors.find(p.frag);
        if (it == f.anchors.end()) return;  // the section only
        offset = it->second;
    } else if (p.fraction >= 0) {
        offset = static_cast<std::int64_t>(std::clamp(p.fraction, 0.0f, 1.0f) * static_cast<double>(f.text.size()));
    }
    r.reveal = paragraph_at(r.paras, offset);
}

std::string note_words(const Reading& r, std::int64_t section, std::string_view frag) {
    if (!r.book) return {};
    std::shared_ptr<bookcore::Flow> flow = section == r.section ? r.flow : nullptr;
    // A long section is not built on the UI thread for a note: the link goes there instead.
    if (!flow && section >= 0 && section < static_cast<std::int64_t>(r.book->sections.size()) &&
        !section_long(*r.book, section)) {
        flow = std::make_shared<bookcore::Flow>();
        bookcore::flow_init(flow.get());
        if (!bookcore::flow_build(*r.book, r.book->sections[static_cast<std::size_t>(section)].path, flow.get()))
            flow.reset();
    }
    if (!flow) return {};
    const auto it = flow->anchors.find(frag);
    if (it == flow->anchors.end()) return {};
    // The block holding the anchor, else the first one after it (an anchor on an empty
    // element just before its note).
    std::vector<Paragraph> own;
    for (const Paragraph& p : flow == r.flow ? r.paras : (own = paragraphs_of(*flow))) {
        const bookcore::Block& b = flow->blocks[static_cast<std::size_t>(p.block)];
        if (b.end > it->second) return p.text;
    }
    return {};
}

Link_Target link_target(Reading& r, std::string_view link) {
    if (!r.book || !r.flow || link.size() < 2 || link.front() != 'L') return {};
    std::string_view digits = link.substr(1);
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::int64_t i = -1;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), i, base);
    if (res.ec != std::errc{} || res.ptr != digits.data() + digits.size() || i < 0 ||
        i >= static_cast<std::int64_t>(r.flow->links.size()))
        return {};
    const bookcore::Link& l = r.flow->links[static_cast<std::size_t>(i)];
    if (l.external) {
        // The book comes from anywhere: only web and mail addresses leave it.
        if (!veska::url_openable(l.path)) return {};
        return Link_Open{l.path};
    }
    const int section = bookcore::book_section_index(*r.book, l.path);
    if (section < 0) return {};
    if (l.note) {
        std::string words = note_words(r, section, l.frag);
        if (!words.empty()) {
            r.note = std::move(words);
            r.note_path = l.path;
            r.note_frag = l.frag;
            return Link_Note{};
        }
    }
    return Go_Place{section, l.frag, 0, -1};
}

std::string ebook_cover_save(const Reading& r) {
    constexpr std::uint64_t cover_max = 16u << 20;
    if (!r.book || r.book->cover.empty()) return {};
    const auto [bytes, ok] = bookcore::zip_read_named(r.book->zip, r.book->cover, cover_max);
    if (!ok || veska::image_sniff(bytes).empty()) return {};
    const std::string path = book_file(book_key(r.path), "cover");
    if (path.empty() || !write_whole(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()})) return {};
    return path;
}

std::string reading_title(const Reading& r) {
    if (r.book && !r.book->meta.title.empty()) return r.book->meta.title;
    const std::size_t slash = r.path.rfind('/');
    return slash == std::string::npos ? r.path : r.path.substr(slash + 1);
}

}  // namespace veska_books
