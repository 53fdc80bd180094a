// Page turns in the reader: a page begins at a line's top, forwards and backwards and at
// the section's end, and paging through a section shows each of its lines once. Built
// through the toolkit's run loop on a fake backend, with the list's real layout.
#include <gtest/gtest.h>

#include <chrono>
#include <format>
#include <fstream>

#include "apps/bookcore/flow/flow.hpp"
#include "apps/bookcore/testing/book_files.hpp"
#include "apps/veska_books/core/state.hpp"
#include "apps/veska_books/testing/books.hpp"
#include "ostel/itemize/itemize.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"
#include "veska/rich/rich_views.hpp"
#include "veska/testing/cmd_kit.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/views/list.hpp"

namespace veska_books {
namespace pages_test {

// A line as the test sees it: its paragraph and first byte, and where it is in the list.
struct Seen_Line {
    std::int64_t row = 0, start = 0;
    float top = 0, bottom = 0;
    bool operator==(const Seen_Line& o) const { return row == o.row && start == o.start; }
};

struct Reader_Rig : vr::View_Rig {
    State s;
    explicit Reader_Rig(platform::Vec2 size) : View_Rig(size) {
        view = [this](veska::Ui& ui) { reader_page(s, ui); };
        t().theme.motion.reduce = true;  // turns jump to their page
    }
    veska::Node list() {
        for (auto& [n, st] : ui().lists)
            if (veska::node_live(t(), n)) return n;
        return {};
    }
    // A few builds, as the run loop makes while rows come into range and are measured.
    void settle() {
        for (int i = 0; i < 4; ++i) build();
    }
    void turn(std::int64_t n) {
        page_turn(s, n);
        settle();
    }
    float offset() { return t().scrolls.find(list())->offset.y; }
    float page_h() { return t().scrolls.find(list())->viewport.y; }
    // The lines of the rows built (each row a paragraph and the room under it), in the
    // list's places.
    std::vector<Seen_Line> lines() {
        std::vector<Seen_Line> out;
        const veska::Node l = list();
        for (veska::Node c = veska::node_get(t(), l)->first; const veska::Node_Data* d = veska::node_get(t(), c);
             c = d->next) {
            veska::Styled_State* st = veska::styled_state(t(), d->first);
            if (!st || !st->have || d->has(veska::Node_Flag::Hidden)) continue;
            const float top = d->rect.y + veska::node_get(t(), d->first)->rect.y + offset();
            for (const veska::Rich_Line& line : st->lay.lines)
                out.push_back({static_cast<std::int64_t>(d->key - reader_row_base - 1), line.start, top + line.y,
                               top + line.y + st->lay.line_h});
        }
        return out;
    }
    // The lines wholly on the page shown; fails when one is cut at the page's top.
    std::vector<Seen_Line> page() {
        const float y = offset(), h = page_h();
        std::vector<Seen_Line> out;
        for (const Seen_Line& l : lines()) {
            EXPECT_FALSE(l.top < y - 0.5f && l.bottom > y + 0.5f)
                << "row " << l.row << "'s line at " << l.start << " is cut at the page's top (" << l.top << " to "
                << l.bottom << ", the page at " << y << ")";
            if (l.top >= y - 0.5f && l.bottom <= y + h + 0.5f) out.push_back(l);
        }
        return out;
    }
};

// A chapter of short and long paragraphs under headings.
std::string chapter() {
    std::string b = "<html><body><h1>The Long Chapter</h1>";
    for (int i = 0; i < 60; ++i) {
        if (i % 17 == 5) b += std::format("<h2>Part {}</h2>", i);
        if (i % 3 == 0)
            b += std::format("<p>Short {}.</p>", i);
        else
            for (int w = 0, n = 20 + (i * 37) % 90; w < n; ++w) b += w == 0 ? std::format("<p>Long {}", i) : " words";
        if (i % 3 != 0) b += ".</p>";
    }
    return b + "</body></html>";
}

std::string write_book(const std::filesystem::path& dir, const std::string& xhtml = chapter()) {
    const bookcore::Bytes bytes = bookcore::fixtures::zipped(
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml",
          "<?xml version='1.0'?><container xmlns='urn:oasis:names:tc:opendocument:xmlns:container'>"
          "<rootfiles><rootfile full-path='book.opf' media-type='application/oebps-package+xml'/>"
          "</rootfiles></container>"},
         {"book.opf",
          "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' version='3.0' unique-identifier='u'>"
          "<metadata xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>Pages</dc:title>"
          "<dc:identifier id='u'>x</dc:identifier></metadata><manifest>"
          "<item id='a' href='a.xhtml' media-type='application/xhtml+xml'/></manifest>"
          "<spine><itemref idref='a'/></spine></package>"},
         {"a.xhtml", xhtml}});
    const std::string path = (dir / "pages.epub").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

class Pages : public ::testing::TestWithParam<platform::Vec2> {};

TEST_P(Pages, EachPageBeginsAtALineAndTheSectionsLinesComeOnceEach) {
    testkit::Temp_Dir dir("reader-pages");
    Reader_Rig rig(GetParam());
    Ebook_Read read = ebook_read(write_book(dir.path));
    ASSERT_TRUE(read.reading) << read.err;
    rig.s.opening = read.reading->path;
    update(rig.s, Msg{msg::Ebook_Opened{read.reading, {}, read.reading->path}});
    ASSERT_TRUE(rig.s.reading);
    Reading& r = *rig.s.reading;
    rig.settle();
    const std::int64_t paragraphs = std::ssize(section_paragraphs(r));

    // Forwards to the section's end: every page's first line whole, and the pages' lines
    // are the section's lines in order, none skipped or shown twice.
    std::vector<Seen_Line> paged;
    std::vector<float> tops;
    for (int pages = 0; pages < 200; ++pages) {
        const std::vector<Seen_Line> p = rig.page();
        ASSERT_FALSE(p.empty()) << "page " << pages << " shows no whole line";
        EXPECT_LE(std::abs(p.front().top - rig.offset()), 0.5f) << "page " << pages << " begins between lines";
        paged.insert(paged.end(), p.begin(), p.end());
        tops.push_back(rig.offset());
        if (r.at_end) break;
        rig.turn(1);
    }
    ASSERT_TRUE(r.at_end);
    EXPECT_GT(tops.size(), 4u) << "a section of several pages";
    // The section's lines: all of them on one window as wide and tall enough for the lot.
    Reader_Rig whole({GetParam()[0], 100'000});
    whole.s.opening = read.reading->path;
    update(whole.s, Msg{msg::Ebook_Opened{std::make_shared<Reading>(*read.reading), {}, read.reading->path}});
    whole.settle();
    std::vector<Seen_Line> all = whole.page();
    ASSERT_EQ(all.empty() ? -1 : all.back().row, paragraphs - 1);
    EXPECT_EQ(paged, all);
    EXPECT_EQ(paged.back().row, paragraphs - 1) << "the last page holds the last line";

    // Backwards to the start: each page begins at a line, and before the one it came from.
    for (int pages = 0; pages < 200 && !r.at_start; ++pages) {
        const float was = rig.offset();
        rig.turn(-1);
        EXPECT_LT(rig.offset(), was);
        rig.page();
    }
    EXPECT_TRUE(r.at_start);
    EXPECT_EQ(rig.offset(), 0);

    // End: the last page, from a line's top, down to the section's last line.
    page_edge(rig.s, true);
    rig.settle();
    const std::vector<Seen_Line> last = rig.page();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), all.back());
    EXPECT_TRUE(r.at_end);
    // And one back from there.
    rig.turn(-1);
    EXPECT_FALSE(rig.page().empty());
}

TEST(BooksPages, AChapterOfOneHugeParagraphOrWordPagesOnInBoundedMemory) {
    for (const char* kind : {"word", "paragraph"}) {
        SCOPED_TRACE(kind);
        testkit::Temp_Dir dir("reader-one-paragraph");
        const std::string path = (dir.path / "long.epub").string();
        ASSERT_EQ(testing::make_one_paragraph_epub(path, kind), "");
        EXPECT_LT(std::filesystem::file_size(path), 100'000u);
        Reader_Rig rig({1060, 680});
        Ebook_Read read = ebook_read(path);
        ASSERT_TRUE(read.reading) << read.err;
        rig.s.opening = path;
        update(rig.s, Msg{msg::Ebook_Opened{read.reading, {}, path}});
        Reading& r = *rig.s.reading;
        rig.settle();
        ASSERT_TRUE(r.at_end);

        const std::int64_t held = testkit::heap_live();
        testkit::heap_peak_reset();
        const auto t0 = std::chrono::steady_clock::now();
        // Into the long chapter: built off the UI thread, the first chapter shown meanwhile.
        veska_test::Cmd_Runtime<State, Msg> jobs(rig.s, update);
        Cmd next = page_turn(rig.s, 1);
        EXPECT_EQ(next.core.kind, veska::Cmd_Kind::Job);
        EXPECT_TRUE(r.building);
        EXPECT_EQ(r.section, 0);
        EXPECT_EQ(page_turn(rig.s, 1).core.kind, veska::Cmd_Kind::None) << "one build at a time";
        jobs.run(std::move(next));
        ASSERT_TRUE(jobs.settle());
        EXPECT_FALSE(r.building);
        rig.settle();
        ASSERT_EQ(r.section, 1);
        EXPECT_TRUE(r.at_start);
        ASSERT_FALSE(rig.page().empty()) << "the chapter's first page shown";
        // The paragraph in pieces that together are its text: each within the bound, one
        // after another, cut after a space where there are spaces.
        const std::vector<Paragraph>& pieces = section_paragraphs(r);
        ASSERT_EQ(r.flow->blocks.size(), 1u);
        EXPECT_GE(pieces.size(), r.flow->text.size() / piece_max);
        std::size_t at = 0, cut_at_space = 0;
        for (const Paragraph& p : pieces) {
            EXPECT_LE(p.text.size(), piece_max);
            EXPECT_EQ(static_cast<std::size_t>(p.start), at);
            EXPECT_EQ(r.flow->text.compare(at, p.text.size(), p.text), 0) << "piece at " << at;
            at += p.text.size();
            cut_at_space += p.text.ends_with(' ');
        }
        EXPECT_EQ(at, r.flow->text.size());
        EXPECT_EQ(cut_at_space, std::string_view(kind) == "word" ? 0 : pieces.size() - 1);
        for (int i = 0; i < 3; ++i) {
            const float was = rig.offset();
            rig.turn(1);
            EXPECT_GT(rig.offset(), was) << "page " << i << " turned";
            EXPECT_FALSE(rig.page().empty()) << "page " << i;
        }
        // End: the last page, down to the chapter's last line.
        page_edge(rig.s, true);
        rig.settle();
        EXPECT_TRUE(r.at_end);
        const std::vector<Seen_Line> end = rig.page();
        ASSERT_FALSE(end.empty());
        EXPECT_EQ(end.back().row, std::ssize(pieces) - 1);
        EXPECT_EQ(end.back(), rig.lines().back()) << "the last piece's last line";
        const float landed = rig.offset();
        rig.settle();
        EXPECT_EQ(rig.offset(), landed) << "and stays there as the view is built again";
        update(rig.s, Msg{msg::Read_Step{1}});
        rig.settle();
        EXPECT_EQ(r.section, 2) << "and on to the next chapter";
        EXPECT_FALSE(rig.page().empty());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::int64_t peak = testkit::heap_peak() - held;
        std::printf("%s: %.2f s, heap peak %.0f MB above what was held\n", kind, seconds, double(peak) / 1e6);
        EXPECT_LT(seconds, 20.0);
        if (testkit::heap_meter_available()) {
            EXPECT_LT(peak, std::int64_t{320} << 20) << "a few times the chapter's text, not its layout";
        }
    }
}

// The pieces of the section's block `block`, which together are its text.
std::vector<Paragraph> pieces_of(const Reading& r, std::int32_t block) {
    std::vector<Paragraph> out;
    for (const Paragraph& p : section_paragraphs(r))
        if (p.block == block) out.push_back(p);
    return out;
}

// The ends of the text's grapheme clusters or word segments, by ostel's segmentation.
template <class Iterator, class Next>
std::vector<std::size_t> segment_ends(std::string_view text, Next next) {
    std::vector<std::size_t> out;
    Iterator it{text};
    for (ostel::itemize::Segment s; (s = next(it)).ok;) out.push_back(s.end);
    return out;
}

TEST(BooksPages, ALongParagraphIsCutAtAWordBoundaryElseBetweenGraphemes) {
    enum class Cut { After_Space, Word, Grapheme };
    struct Case {
        const char* name;
        std::string lead, unit;
        Cut cut;
    };
    const Case cases[] = {
        {"e and a combining acute, no spaces", "", "e\u0301", Cut::Grapheme},
        {"flags", "abcd", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", Cut::Word},
        {"emoji joined into families", "ab", "\U0001F468\u200D\U0001F469\u200D\U0001F467", Cut::Word},
        {"hyphened words, no spaces", "", "rouge-et-noir-", Cut::Word},
        {"ideographs and kana, no spaces", "", "\u6F22\u5B57\u3068\u304B\u306A\u3002", Cut::Word},
        {"words with combining accents", "", "cafe\u0301 au lait ", Cut::After_Space},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = c.lead;
        while (body.size() < 40'000) body += c.unit;
        if (body.back() == ' ') body.pop_back();  // the flow keeps no white space at a block's end
        testkit::Temp_Dir dir("reader-cuts");
        Ebook_Read read =
            ebook_read(write_book(dir.path, "<html><body><p>Before.</p><p>" + body + "</p></body></html>"));
        ASSERT_TRUE(read.reading) << read.err;
        const Reading& r = *read.reading;
        ASSERT_EQ(r.flow->blocks.size(), 2u);
        const bookcore::Block& b = r.flow->blocks[1];
        const std::string_view text = std::string_view(r.flow->text).substr(b.start, b.end - b.start);
        ASSERT_TRUE(text == body) << "the paragraph's text as written";
        const auto graphemes =
            segment_ends<ostel::itemize::Grapheme_Iterator>(text, ostel::itemize::grapheme_iter_next);
        const auto words = segment_ends<ostel::itemize::Word_Iterator>(text, ostel::itemize::word_iter_next);
        const std::vector<Paragraph> pieces = pieces_of(r, 1);
        ASSERT_GE(pieces.size(), 3u);
        std::size_t at = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Paragraph& p = pieces[i];
            EXPECT_EQ(static_cast<std::size_t>(p.start - b.start), at);
            EXPECT_TRUE(text.substr(at, p.text.size()) == p.text) << "piece " << i << " is the text where it starts";
            EXPECT_LE(p.text.size(), piece_max);
            at += p.text.size();
            if (i + 1 == pieces.size()) break;
            EXPECT_GE(p.text.size(), piece_max / 2) << "piece " << i << " cut near its bound";
            EXPECT_TRUE(std::ranges::binary_search(graphemes, at))
                << "piece " << i << " cut inside a grapheme at " << at;
            if (c.cut != Cut::Grapheme) {
                EXPECT_TRUE(std::ranges::binary_search(words, at)) << "piece " << i << " cut inside a word at " << at;
            }
            if (c.cut == Cut::After_Space) {
                EXPECT_EQ(text[at - 1], ' ') << "piece " << i;
            }
        }
        EXPECT_EQ(at, text.size());
    }
}

// An Arabic paragraph with a Latin sentence across its first cut: the piece after the cut
// begins with Latin words, but is laid out right to left as its paragraph is, and drawn
// right under the piece before it, as the lines of one paragraph are; paragraphs keep the
// room between them.
TEST(BooksPages, APieceIsDrawnRightUnderThePieceBeforeInItsParagraphsDirection) {
    const std::string arabic = "\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 ";
    const std::string latin = "A Latin sentence crosses the cut here. ";
    std::string body;
    while (body.size() < piece_max - 600) body += arabic;
    const std::size_t latin_at = body.size();
    while (body.size() < piece_max + 400) body += latin;
    const std::size_t latin_end = body.size();
    while (body.size() < 40'000) body += arabic;
    testkit::Temp_Dir dir("reader-direction");
    Reader_Rig rig({1060, 200'000});  // every row built
    Ebook_Read read =
        ebook_read(write_book(dir.path, "<html><body><p>Before.</p><p>" + body + "</p><p>After.</p></body></html>"));
    ASSERT_TRUE(read.reading) << read.err;
    rig.s.opening = read.reading->path;
    update(rig.s, Msg{msg::Ebook_Opened{read.reading, {}, read.reading->path}});
    const Reading& r = *rig.s.reading;
    rig.settle();

    const std::vector<Paragraph> pieces = pieces_of(r, 1);
    ASSERT_GE(pieces.size(), 3u);
    const std::size_t cut = pieces[0].text.size();
    ASSERT_GT(cut, latin_at);
    ASSERT_LT(cut, latin_end) << "the cut falls inside the Latin sentences";
    for (const Paragraph& p : pieces) EXPECT_TRUE(p.rtl) << "piece at " << p.start;
    EXPECT_FALSE(section_paragraphs(r).front().rtl);

    // The rows as drawn: each paragraph's place and layout.
    struct Row {
        std::int64_t index;
        float top;
        const veska::Styled_State* st;
    };
    std::vector<Row> rows;
    const veska::Node list = rig.list();
    for (veska::Node c = veska::node_get(rig.t(), list)->first; const veska::Node_Data* d = veska::node_get(rig.t(), c);
         c = d->next)
        if (veska::Styled_State* st = veska::styled_state(rig.t(), d->first); st && st->have)
            rows.push_back({static_cast<std::int64_t>(d->key - reader_row_base - 1),
                            d->rect.y + veska::node_get(rig.t(), d->first)->rect.y, st});
    ASSERT_EQ(std::ssize(rows), std::ssize(section_paragraphs(r)));
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const float bottom = rows[i].top + rows[i].st->lay.height, next = rows[i + 1].top;
        const bool same = section_paragraphs(r)[i].block == section_paragraphs(r)[i + 1].block;
        if (same)
            EXPECT_NEAR(next, bottom, 0.5f) << "piece " << i + 1 << " goes on right under the one before";
        else
            EXPECT_GT(next, bottom + 4) << "room between paragraphs " << i << " and " << i + 1;
    }

    // The second piece's line where the Latin sentences meet the Arabic after them: right
    // to left, the Latin words lie right of the Arabic that follows them.
    const veska::Styled_State& second = *rows[2].st;
    // The row begins with the line the cut falls in, then goes on with the piece.
    ASSERT_EQ(r.seams.size(), section_paragraphs(r).size());
    const auto carried = static_cast<std::size_t>(pieces[1].start - r.seams[2]);
    ASSERT_LE(carried, cut);
    ASSERT_TRUE(std::string_view(body).substr(cut - carried).starts_with(second.text));
    const auto seam = static_cast<std::int64_t>(latin_end - (cut - carried));  // the first Arabic letter's
    const veska::Rich_Line* line = nullptr;
    for (const veska::Rich_Line& l : second.lay.lines)
        if (l.start < seam - 2 && seam < l.end) line = &l;
    ASSERT_NE(line, nullptr);
    const auto x_of = [&](std::int64_t off) {
        for (const veska::Rich_Seg& s : line->segs)
            if (s.start <= off && off < s.end) return s.x;
        ADD_FAILURE() << "no segment holds " << off;
        return 0.0f;
    };
    EXPECT_GT(x_of(seam - 3), x_of(seam)) << "the Latin sentence's end right of the Arabic after it";
}

// The rows of block 1 as drawn, in order: each one's text and styled state.
std::vector<const veska::Styled_State*> block_rows(Reader_Rig& rig, const Reading& r, std::int32_t block) {
    std::vector<const veska::Styled_State*> out;
    const veska::Node list = rig.list();
    for (veska::Node c = veska::node_get(rig.t(), list)->first; const veska::Node_Data* d = veska::node_get(rig.t(), c);
         c = d->next) {
        const auto i = static_cast<std::size_t>(d->key - reader_row_base - 1);
        if (veska::Styled_State* st = veska::styled_state(rig.t(), d->first);
            st && st->have && i < section_paragraphs(r).size() && section_paragraphs(r)[i].block == block)
            out.push_back(st);
    }
    return out;
}

// A paragraph of words of many lengths, over two cuts: the rows drawn for its pieces hold its
// text once, in order, and break it into the very lines the whole paragraph laid out at once
// has: the line a cut falls in goes on across it, in two window widths.
TEST(BooksPages, ALineGoesOnAcrossACutAsInTheWholeParagraph) {
    std::string body;
    std::uint32_t seed = 7;
    while (body.size() < 2 * piece_max + 5000) {
        seed = seed * 1103515245u + 12345u;
        body.append(1 + (seed >> 16) % 11, static_cast<char>('a' + (seed >> 8) % 26));
        body += (seed >> 4) % 9 == 0 ? ", " : " ";
    }
    body.pop_back();
    testkit::Temp_Dir dir("reader-seams");
    const std::string book =
        write_book(dir.path, "<html><body><p>Before.</p><p>" + body + "</p><p>After.</p></body></html>");
    for (const float width : {1060.0f, 700.0f}) {
        SCOPED_TRACE(width);
        Reader_Rig rig({width, 200'000});  // every row built
        Ebook_Read read = ebook_read(book);
        ASSERT_TRUE(read.reading) << read.err;
        rig.s.opening = read.reading->path;
        update(rig.s, Msg{msg::Ebook_Opened{read.reading, {}, read.reading->path}});
        rig.settle();
        const Reading& r = *rig.s.reading;
        ASSERT_EQ(pieces_of(r, 1).size(), 3u);
        const std::vector<const veska::Styled_State*> rows = block_rows(rig, r, 1);
        ASSERT_EQ(rows.size(), 3u);
        std::string drawn;
        std::vector<std::int64_t> starts;
        for (const veska::Styled_State* st : rows) {
            for (const veska::Rich_Line& l : st->lay.lines) starts.push_back(std::ssize(drawn) + l.start);
            drawn += st->text;
        }
        ASSERT_EQ(drawn.size(), body.size());
        EXPECT_TRUE(drawn == body) << "the paragraph's text once, in order";
        const veska::Rich_Layout whole =
            veska::styled_text_layout(rig.t(), body, {}, 0, rows[0]->lay_w, ostel::Direction::LTR);
        std::vector<std::int64_t> want;
        for (const veska::Rich_Line& l : whole.lines) want.push_back(l.start);
        EXPECT_EQ(starts, want);
    }
}

// A paragraph the markup says is right to left, over 16 kB, whose first words are Latin: each
// of its pieces is laid out right to left, the first too, so the Latin sentence at its start
// lies right of the Hebrew after it; a paragraph the markup says nothing of keeps its first
// strong character's direction.
TEST(BooksPages, AParagraphMarkedRightToLeftIsSoInEveryPiece) {
    const std::string latin = "A Latin sentence opens it. ";
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD ";
    std::string body = latin;
    while (body.size() < 2 * piece_max + 3000) body += hebrew;
    testkit::Temp_Dir dir("reader-dir");
    Reader_Rig rig({1060, 200'000});
    Ebook_Read read = ebook_read(write_book(
        dir.path, "<html><body><p>Before.</p><p dir='rtl'>" + body + "</p><p>" + body + "</p></body></html>"));
    ASSERT_TRUE(read.reading) << read.err;
    rig.s.opening = read.reading->path;
    update(rig.s, Msg{msg::Ebook_Opened{read.reading, {}, read.reading->path}});
    rig.settle();
    const Reading& r = *rig.s.reading;
    for (const Paragraph& p : pieces_of(r, 1)) EXPECT_TRUE(p.rtl) << "piece at " << p.start;
    for (const Paragraph& p : pieces_of(r, 2)) EXPECT_FALSE(p.rtl) << "piece at " << p.start;
    const std::vector<const veska::Styled_State*> rows = block_rows(rig, r, 1);
    ASSERT_EQ(rows.size(), 3u);
    for (const veska::Styled_State* st : rows) EXPECT_EQ(st->direction, ostel::Direction::RTL);
    const veska::Rich_Line& first = rows[0]->lay.lines.front();
    const auto x_of = [&](std::int64_t off) {
        for (const veska::Rich_Seg& s : first.segs)
            if (s.start <= off && off < s.end) return s.x;
        ADD_FAILURE() << "no segment holds " << off;
        return 0.0f;
    };
    const auto hebrew_at = static_cast<std::int64_t>(latin.size());
    EXPECT_GT(x_of(0), x_of(hebrew_at)) << "the Latin sentence right of the Hebrew after it";
}

INSTANTIATE_TEST_SUITE_P(BooksPages, Pages, ::testing::Values(platform::Vec2{1060, 680}, platform::Vec2{700, 430}));

TEST(BooksPages, ALineTallerThanAPageIsCrossedAPageAtATime) {
    // Lines of 20 on a page of 100; one of 250 (a big picture's line) from 60.
    const std::vector<Line_Span> lines = {{0, 20}, {20, 40}, {40, 60}, {60, 310}, {310, 330}, {330, 350}};
    struct Case {
        float y;
        float after, before;
    };
    for (const Case c : {Case{0, 60, -100},  // the tall line begins the next page
                         Case{60, 160, 0},   // on it: a page further, and back to the page before it
                         Case{160, 260, 60}, Case{260, 260, 160},  // the rest all on the page: no further
                         Case{310, 310, 210}}) {
        EXPECT_EQ(page_after(lines, c.y, 100), c.after) << c.y;
        EXPECT_EQ(page_before(lines, c.y, 100), c.before) << c.y;
    }
}

}  // namespace pages_test
}  // namespace veska_books
