// Printing: the typed page lists, paper names, the lp command for the dialog's choice, and
// documents sent to a CUPS scheduler of the test's own (file queues): the file itself, or
// an edited document's private copy, gone once lp has returned.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

using namespace veska_documents;
namespace fs = std::filesystem;

namespace {

// Builds a State by hand, with no file on disk and no helper, so the page, paper and command
// functions can be checked alone. The default path ends in upper-case .PDF, and the lp test
// expects the title "Report" from it.
State of_pages(int n, std::string path = "/d/Report.PDF") {
    State s;
    s.doc = std::make_shared<Doc>();
    // 612 by 792 points is Letter in the table of PaperNames, and the paper notes below rely on
    // that.
    s.doc->pages.assign(std::size_t(n), {612, 792});
    s.doc->path = std::move(path);
    s.print.printers = {"Office_Laser"};
    // An index into printers. The list of papers stays empty here, so a test about paper fills it
    // in itself.
    s.print.printer = 0;
    s.print.copies = 1;
    return s;
}

}  // namespace

// Each typed text gives either a list for lp or a sentence for the reader, and the other one stays
// empty. With 9 pages, "3-" runs on to the last page as "3-9" and "2-2" shrinks to "2". Empty
// items between commas are skipped, but a text of nothing else is an error.
TEST(Printing, TypedPageLists) {
    // Two endings keep two mistakes apart: a number or range that the document doesn't have, and
    // an item that can't be read as pages. The message quotes the faulty item before the ending,
    // so "3--1" counts as out of range while "-3" isn't a page at all.
    const std::string out_of_nine = " isn't in this document, of 9 pages.";
    const std::string not_pages = " isn't a page or pages (as 1-3, 5).";
    const struct {
        const char* typed;
        std::string list, err;
    } cases[] = {
        {"1-3, 5", "1-3,5", ""},
        {"5, 1-3", "5,1-3", ""},
        {"3-", "3-9", ""},
        {"2-2", "2", ""},
        {" 4 ,, 6 ", "4,6", ""},
        {"", "", "Which pages? As 1-3, 5."},
        {" , ,", "", "Which pages? As 1-3, 5."},
        {"0", "", "\u201C0\u201D" + out_of_nine},
        {"4-2", "", "\u201C4-2\u201D" + out_of_nine},
        {"11", "", "\u201C11\u201D" + out_of_nine},
        {"3--1", "", "\u201C3--1\u201D" + out_of_nine},
        {"a", "", "\u201C""a\u201D" + not_pages},
        {"1-b", "", "\u201C""1-b\u201D" + not_pages},
        {"-3", "", "\u201C-3\u201D" + not_pages},
        {"0x3", "3", ""},
        {"+2", "2", ""},
        {"1_0", "", "\u201C""1_0\u201D" + out_of_nine},
        {"0b11, 0o7", "3,7", ""},
    };
    for (const auto& c : cases) {
        const Page_List l = print_range(c.typed, 9);
        EXPECT_EQ(l.list, c.list) << c.typed;
        EXPECT_EQ(l.err, c.err) << c.typed;
    }
    // The same text is refused in the table only because it means page 10 of 9; with 12 pages it
    // is accepted.
    EXPECT_EQ(print_range("1_0", 12).list, "10");
    State s = of_pages(9);
    // 2 stands for the typed list. print_list answers with indexes from zero, so "5, 1-3, 5"
    // becomes 4, 0, 1, 2, 4.
    s.print.pages = 2;
    veska::text_set(s.print.pages_text, "5, 1-3, 5");
    EXPECT_EQ(print_list(s), (std::vector<int>{4, 0, 1, 2, 4})) << "typed order, repeats kept";
    // 1 stands for the page being shown, also counted from zero, and the typed text left in its
    // box is ignored.
    s.print.pages = 1;
    s.page = 6;
    EXPECT_EQ(print_list(s), (std::vector<int>{6}));
}

// A page matches a paper lying either way round and when a few points off: 600 by 850 is still A4,
// while 500 by 700 has no name.
TEST(Printing, PaperNames) {
    const struct {
        float w, h;
        const char* name;
    } sizes[] = {{595.5f, 841, "A4"}, {842, 595, "A4"}, {600, 850, "A4"}, {500, 700, ""},
                 {612, 792, "Letter"}, {612, 1008, "Legal"}, {420, 595, "A5"}, {1191, 842, "A3"}};
    for (const auto& c : sizes) EXPECT_EQ(paper_of({c.w, c.h}), c.name) << c.w << "x" << c.h;
    // The starred entry is the one in force, wherever it stands in the line. Long media names are
    // shortened to the names paper_of gives, so the two can be compared; a custom size stays as
    // written, and a line about another option gives an empty name.
    EXPECT_EQ(paper_choice("PageSize/Media Size: Letter *A4 Legal\n"), "A4");
    EXPECT_EQ(paper_choice("media/Media: *iso_a4_210x297mm na_letter\r\n"), "A4");
    EXPECT_EQ(paper_choice("media/Media: *na_letter_8.5x11in\n"), "Letter");
    EXPECT_EQ(paper_choice("PageSize/Size: *Custom.20x30cm A4\n"), "Custom.20x30cm");
    EXPECT_EQ(paper_choice("ColorModel/Colour: *Gray RGB\n"), "");
}

// Sheets are rounded up for each copy before multiplying: 5 pages on both sides take 3 sheets, so
// 2 copies take 6, not the 5 that 10 sides would fill. A copy count of 0 is treated as 1, and both
// non-zero values of sides mean two-sided.
TEST(Printing, TheDialogsSummaryPreviewsAndPaperNote) {
    const struct {
        std::size_t pages;
        int copies, sides;
        const char* says;
    } sums[] = {
        {5, 2, 1, "5 pages \u00D7 2 copies, on 6 sheets of paper, both sides"},
        {1, 1, 0, "1 page, on 1 sheet of paper"},
        {3, 1, 0, "3 pages, on 3 sheets of paper"},
        {3, 1, 2, "3 pages, on 2 sheets of paper, both sides"},
        {1, 0, 1, "1 page, on 1 sheet of paper, both sides"},
        {2, 3, 0, "2 pages \u00D7 3 copies, on 6 sheets of paper"},
    };
    for (const auto& c : sums) EXPECT_EQ(print_summary(c.pages, c.copies, c.sides), c.says) << c.says;
    const auto a4 = preview_box({595, 842});
    EXPECT_FLOAT_EQ(a4[0], 56);
    // The width is fixed at 56, and the height follows the page's shape: 842 * 56 / 595 is about
    // 79.25. A 100 by 300 page would come to 168 and is cut to 112.
    EXPECT_NEAR(a4[1], 79.25, 0.01);
    EXPECT_FLOAT_EQ(preview_box({100, 300})[1], 112) << "held to twice its width";
    // Letter pages on an A4 printer; a page of no known paper; the printer's own paper.
    State s = of_pages(3);
    // papers runs parallel to printers, so this is the paper of Office_Laser.
    s.print.papers = {"A4"};
    const int first[] = {0};
    EXPECT_EQ(paper_note(s, first), "The pages are Letter; the printer's paper is A4: they're fitted to it.");
    s.print.actual = true;
    EXPECT_EQ(paper_note(s, first), "The pages are Letter; the printer's paper is A4: some may be cut off, or sit small.");
    // A square page matches no known paper, so the note can name only the printer's.
    s.doc->pages[0] = {300, 300};
    EXPECT_EQ(paper_note(s, first), "The pages aren't A4 paper: some may be cut off, or sit small.");
    s.doc->pages[0] = {595, 842};
    EXPECT_EQ(paper_note(s, first), "");
    s.print.papers = {""};
    s.doc->pages[0] = {612, 792};
    EXPECT_EQ(paper_note(s, first), "") << "a printer without a paper";
    s.print.papers = {"A4"};
    s.print.printer = 3;
    EXPECT_EQ(paper_note(s, first), "") << "no such printer";
    s.print.printer = 0;
    EXPECT_EQ(paper_note(s, {}), "") << "nothing to print";
}

// The options follow the dialog: collate is asked for with two copies and left out with one, and
// -P appears only when pages were picked. Fitting to the page takes two options, actual size just
// print-scaling=none.
TEST(Printing, TheLpCommandForTheChoice) {
    State s = of_pages(9);
    s.print.copies = 2;
    s.print.sides = 1;
    s.print.mono = true;
    std::string err;
    EXPECT_EQ(lp_argv(s, err),
              (std::vector<std::string>{"lp", "-d", "Office_Laser", "-n", "2", "-t", "Report", "-o", "collate=true", "-o",
                                        "sides=two-sided-long-edge", "-o", "print-color-mode=monochrome", "-o",
                                        "print-scaling=fit", "-o", "fit-to-page"}));
    s.print.copies = 1;
    s.print.sides = 0;
    s.print.mono = false;
    s.print.actual = true;
    s.print.pages = 2;
    veska::text_set(s.print.pages_text, "1-3, 5");
    EXPECT_EQ(lp_argv(s, err),
              (std::vector<std::string>{"lp", "-d", "Office_Laser", "-n", "1", "-t", "Report", "-P", "1-3,5", "-o",
                                        "sides=one-sided", "-o", "print-color-mode=color", "-o", "print-scaling=none"}));
    const struct {
        const char* path;
        const char* title;
    } titles[] = {{"/d/notes.PDF.pdf", "notes"}, {"/d/notes.pdf.PDF", "notes.pdf"}, {"/d/.pdf", ""}};
    // The results fit dropping a lower-case ending first and an upper-case one after it, each
    // once: "notes.PDF.pdf" loses both, "notes.pdf.PDF" only the last. A file named just ".pdf"
    // gives an empty title, which still keeps its place in the command.
    for (const auto& t : titles) {
        State n = of_pages(1, t.path);
        // Item 6 is the word after -t, behind lp, -d, the printer, -n and the count.
        EXPECT_EQ(lp_argv(n, err)[6], t.title) << t.path;
    }
    // The choice of typed pages is still in force from above. An empty command means nothing may
    // be run, and err holds the reason.
    veska::text_set(s.print.pages_text, "12");
    EXPECT_TRUE(lp_argv(s, err).empty());
    EXPECT_EQ(err, "\u201C12\u201D isn't in this document, of 9 pages.");
    // The typed "12" is still wrong here, yet the missing printer is what gets reported.
    s.print.printer = -1;
    (void)update(s, msg::Print_Go{});
    EXPECT_EQ(s.print.err, "There's no printer to print on.");
}

TEST(Printing, ToAQueueOfOurOwnScheduler) {
    auto cups = testkit::start_cups();
    ASSERT_TRUE(cups) << cups.error();
    ASSERT_EQ(cups->add_queue("q"), "");
    ASSERT_EQ(cups->add_queue("Second_One"), "");
    // The default is deliberately the second queue, so choosing it can't be mistaken for simply
    // taking the first.
    ASSERT_EQ(testkit::run({"lpadmin", "-d", "Second_One"}, cups->env()).status, 0);
    testkit::Temp_Dir dir;
    std::vector<std::pair<std::string, std::string>> saved;
    // The scheduler's variables go into this process's own environment, where the programs it
    // starts inherit them. Each old value is copied before it is overwritten; one that wasn't set
    // is kept as an empty text and unset again at the end.
    for (const std::string& kv : cups->env()) {
        const std::string key = kv.substr(0, kv.find('='));
        const char* old = std::getenv(key.c_str());
        saved.emplace_back(key, old ? old : "");
        ::setenv(key.c_str(), kv.substr(kv.find('=') + 1).c_str(), 1);
    }
    ::setenv("TANVO_PDF_HELPER", pdfhelper::test::helper_program().c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir.path / "state").c_str(), 1);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_runtime = runtime ? runtime : "";
    // An empty folder of the test's own, so that any copy left behind in the runtime folder shows
    // up below.
    fs::create_directories(dir.path / "run");
    ::setenv("XDG_RUNTIME_DIR", (dir.path / "run").c_str(), 1);

    const fs::path pdf = dir.path / "doc.pdf";
    fs::copy_file(pdfhelper::test::document("pages.pdf"), pdf);
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    doc_test::settle(s, update(s, msg::Print_Open{}));
    EXPECT_FALSE(s.print.looking);
    ASSERT_EQ(s.print.printers, (std::vector<std::string>{"q", "Second_One"}));
    EXPECT_EQ(s.print.printer, 1) << "the scheduler's default";
    EXPECT_EQ(s.print.papers, (std::vector<std::string>{"A4", "A4"}));
    // Previews of the pages to print, 56 wide.
    ASSERT_EQ(s.print.pics.size(), 3u);
    for (const auto& [page, img] : s.print.pics) EXPECT_EQ(img->width, 56) << page;
    s.print.pages = 2;
    veska::text_set(s.print.pages_text, "2");
    // Previews already drawn are kept when the choice of pages changes, so no new job is needed.
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Print_Which{2})).empty()) << "page 2's preview is there already";
    (void)update(s, msg::Print_Which{0});
    (void)update(s, msg::Print_Printer{0});
    (void)update(s, msg::Print_Mono{true});
    doc_test::settle(s, update(s, msg::Print_Go{}));
    EXPECT_EQ(s.print.err, "");
    EXPECT_FALSE(s.print.open);
    EXPECT_EQ(s.toasts.back().text, "Sent to q");
    const fs::path out = cups->out / "q.prn";
    // lp returns once the job is queued, and the scheduler writes the file later, so the test
    // waits for the full size before comparing bytes.
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(out) && fs::file_size(out) == fs::file_size(pdf); },
                                  std::chrono::seconds(30)));
    EXPECT_EQ(pdfhelper::test::read_file(out), pdfhelper::test::read_file(pdf)) << "the file itself";
    EXPECT_EQ(key_values(state_dir() + "/print.conf")["colour"], "black-and-white");

    // Edited: a private copy as it is now, gone once lp has returned.
    (void)update(s, msg::Select_All{});
    doc_test::settle(s, update(s, msg::Mark_Add{Mark_Kind::Highlight}));
    ASSERT_TRUE(s.edited);
    doc_test::settle(s, update(s, msg::Print_Open{}));
    // The remembered printer, q, wins over the scheduler's default, which is still Second_One at
    // index 1.
    EXPECT_EQ(s.print.printer, 0) << "print.conf's printer";
    EXPECT_TRUE(s.print.mono);
    doc_test::settle(s, update(s, msg::Print_Go{}));
    EXPECT_EQ(s.print.err, "");
    EXPECT_TRUE(fs::is_empty(dir.path / "run")) << "the copy is removed";
    // Until the scheduler has replaced the earlier job's output, or while it is half written, the
    // search finds nothing and the wait goes on.
    EXPECT_TRUE(testkit::wait_for(
        [&] { return testkit::run({"qpdf", "--json", out.string()}).output.find("/Highlight") != std::string::npos; },
        std::chrono::seconds(30)))
        << "the queue's file holds the highlights";

    for (const auto& [k, v] : saved) v.empty() ? (void)::unsetenv(k.c_str()) : (void)::setenv(k.c_str(), v.c_str(), 1);
    if (saved_runtime.empty()) ::unsetenv("XDG_RUNTIME_DIR");
    else ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    ::unsetenv("TANVO_PDF_HELPER");
    ::unsetenv("XDG_STATE_HOME");
}
