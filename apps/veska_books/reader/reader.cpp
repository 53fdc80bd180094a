#include "apps/veska_books/reader/reader.hpp"

#include "apps/bookcore/epub/book.hpp"
#include "apps/bookcore/flow/flow.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace veska_books {

namespace {

// The flow of section i when it is in the reading order and builds; none otherwise.
std::shared_ptr<bookcore::Flow> built(const bookcore::Book& b, std::int64_t i) {
    if (i < 0 || i >= static_cast<std::int64_t>(b.sections.size())) return nullptr;
    const bookcore::Section& sec = b.sections[static_cast<std::size_t>(i)];
    if (!sec.linear) return nullptr;
    auto flow = std::make_shared<bookcore::Flow>();
    bookcore::flow_init(flow.get());
    if (!bookcore::flow_build(b, sec.path, flow.get())) return nullptr;
    return flow;
}

}  // namespace

Ebook_Read ebook_read(const std::string& path) {
    Ebook_Read out;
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

bool read_step(Reading& r, std::int64_t step) {
    if (!r.book || step == 0) return false;
    for (std::int64_t i = r.section + step; i >= 0 && i < static_cast<std::int64_t>(r.book->sections.size());
         i += step > 0 ? 1 : -1) {
        if (auto flow = built(*r.book, i)) {
            r.section = i;
            r.flow = std::move(flow);
            return true;
        }
    }
    return false;
}

std::vector<Paragraph> section_paragraphs(const Reading& r) {
    std::vector<Paragraph> out;
    if (!r.flow) return out;
    const bookcore::Flow& f = *r.flow;
    for (const bookcore::Block& b : f.blocks) {
        if (b.kind == bookcore::Block_Kind::Picture || b.kind == bookcore::Block_Kind::Rule) continue;
        if (b.start < 0 || b.end < b.start || static_cast<std::size_t>(b.end) > f.text.size()) continue;
        std::string t = f.text.substr(static_cast<std::size_t>(b.start), static_cast<std::size_t>(b.end - b.start));
        if (!b.marker.empty()) t = b.marker + " " + t;
        const int level = b.kind == bookcore::Block_Kind::Heading ? std::max<int>(b.level, 1) : 0;
        if (!t.empty()) out.push_back({std::move(t), level});
    }
    return out;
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
    if (!r.book || p.section < 0 || p.section >= static_cast<std::int64_t>(r.book->sections.size())) return false;
    auto flow = built(*r.book, p.section);
    if (!flow) return false;
    r.section = p.section;
    r.flow = std::move(flow);
    return true;
}

std::string reading_title(const Reading& r) {
    if (r.book && !r.book->meta.title.empty()) return r.book->meta.title;
    const std::size_t slash = r.path.rfind('/');
    return slash == std::string::npos ? r.path : r.path.substr(slash + 1);
}

}  // namespace veska_books
