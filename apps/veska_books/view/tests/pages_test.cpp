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
    // The lines of the rows built, in the list's places.
    std::vector<Seen_Line> lines() {
        std::vector<Seen_Line> out;
        const veska::Node l = list();
        for (veska::Node c = veska::node_get(t(), l)->first; const veska::Node_Data* d = veska::node_get(t(), c);
             c = d->next) {
            veska::Styled_State* st = veska::styled_state(t(), c);
            if (!st || !st->have || d->has(veska::Node_Flag::Hidden)) continue;
            const float top = d->rect.y + offset();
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

std::string write_book(const std::filesystem::path& dir) {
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
         {"a.xhtml", chapter()}});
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
