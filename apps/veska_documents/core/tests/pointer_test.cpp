// The pointer on pages: the letter under a point, words and lines by multi-clicks, drags
// across pages, the words as copied, and copying with the real helper beside pdftotext; and the
// keys' caret in the pages' text, with the selection Shift makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "testkit/testkit.hpp"

namespace pointer_test {

using namespace veska_documents;
namespace fs = std::filesystem;

namespace {

// Letters laid out as typed: 10 points a letter, 12 a line, "\n" ends a line.
Page_Text typed(std::string_view text) {
    Page_Text t;
    float x = 0, y = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        t.at.push_back(static_cast<std::int32_t>(i));
        t.boxes.push_back({x, y, x + 9, y + 12});
        x += 10;
        if (text[i] == '\n') x = 0, y += 14;
    }
    t.text = std::string(text);
    return t;
}

State with_text(std::vector<std::string_view> pages) {
    State s;
    s.doc = std::make_shared<Doc>();
    for (std::size_t p = 0; p < pages.size(); ++p) {
        s.doc->pages.push_back({200, 100});
        auto c = std::make_shared<Page_Contents>();
        c->text = typed(pages[p]);
        s.contents[int(p)] = std::move(c);
    }
    s.shown_scale = 1;
    return s;
}

veska::Pointer_Sample sample(veska::Sample_Kind kind, float x, float y, int clicks = 1, bool shift = false) {
    veska::Pointer_Sample p;
    p.kind = kind;
    p.pos = {x, y};
    p.button = veska::Mouse_Button::Left;
    if (kind != veska::Sample_Kind::Release) p.buttons.set(veska::Mouse_Button::Left);
    p.clicks = clicks;
    if (shift) p.mods.set(veska::Mod::Shift);
    return p;
}

void flatten(veska::Cmd_Core& c, std::vector<veska::Cmd_Core*>& out) {
    if (c.kind == veska::Cmd_Kind::Batch)
        for (auto& k : c.cmds) flatten(k, out);
    else if (c.kind != veska::Cmd_Kind::None)
        out.push_back(&c);
}

// The texts a command copies, with whether each goes to the primary selection.
std::vector<std::pair<std::string, bool>> copies(Cmd& c) {
    std::vector<veska::Cmd_Core*> all;
    flatten(c.core, all);
    std::vector<std::pair<std::string, bool>> out;
    for (auto* k : all)
        if (k->kind == veska::Cmd_Kind::Copy_Text) out.emplace_back(k->text, k->primary);
    return out;
}

std::string folded(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

struct Real_Helper {
    Real_Helper() { ::setenv("TANVO_PDF_HELPER", pdfhelper::test::helper_program().c_str(), 1); }
    ~Real_Helper() { ::unsetenv("TANVO_PDF_HELPER"); }
};

}  // namespace

TEST(Pointer_Letters, ThePointGoesToTheNearerLineThenTheNearestLetter) {
    Page_Text t;
    t.text = "abcd";
    t.at = {0, 1, 2, 3};
    t.boxes = {{0, 0, 10, 10}, {100, 0, 110, 10}, {0, 30, 10, 40}, {5, 5, 5, 5}};
    const struct {
        float x, y;
        int letter;
    } cases[] = {
        {5, 5, 0},      // inside (an empty box in both directions is never hit)
        {10, 10, 0},    // edges belong to the box
        {105, 5, 1},
        {50, 5, 0},     // between two on a line: equally far, the earlier
        {100, 18, 1},   // nearer the first line's second letter than the lower line
        {20, 22, 2},    // below the middle: the lower line's letter, as far across as the upper one
        {-50, 100, 2},  // far below: the last line
    };
    for (const auto& c : cases) EXPECT_EQ(letter_at(t, {c.x, c.y}), c.letter) << c.x << "," << c.y;
}

TEST(Pointer_Selection, DoubleAndTripleClicksSelectAWordAndALine) {
    const struct {
        float x, y;
        int clicks;
        int from, to;
    } cases[] = {
        {35, 5, 2, 3, 4},   // "cd" in "ab cd\n"
        {25, 5, 2, 2, 2},   // the space alone
        {5, 5, 2, 0, 1},    // a word at the page's start
        {15, 5, 3, 0, 4},   // the first line, without its "\n"
        {5, 19, 3, 6, 7},   // the last line, which has no "\n"
    };
    for (const auto& c : cases) {
        State s = with_text({"ab cd\nef"});
        const veska::Pointer_Sample press[] = {sample(veska::Sample_Kind::Press, c.x, c.y, c.clicks)};
        (void)page_samples(s, 0, press);
        ASSERT_TRUE(s.selecting) << c.x;
        const Letters l = page_letters(s, 0);
        EXPECT_EQ(l.from, c.from) << c.x << "," << c.y << " x" << c.clicks;
        EXPECT_EQ(l.to, c.to) << c.x << "," << c.y << " x" << c.clicks;
        // Moving with the button held after a multi-click changes nothing.
        const veska::Pointer_Sample more[] = {sample(veska::Sample_Kind::Move, 150, 50)};
        (void)page_samples(s, 0, more);
        EXPECT_EQ(page_letters(s, 0).to, c.to);
    }
}

TEST(Pointer_Selection, ADragStartsPastFourPixelsAndPutsTheWordsOnThePrimarySelection) {
    State s = with_text({"hello world", "second page"});
    const veska::Pointer_Sample press[] = {sample(veska::Sample_Kind::Press, 2, 5),
                                           sample(veska::Sample_Kind::Move, 6, 9)};
    (void)page_samples(s, 0, press);
    EXPECT_FALSE(s.selecting) << "four pixels on both axes is still a click";
    // Into the 14-pixel gap below page 1: already page 2, above its first line.
    const veska::Pointer_Sample drag[] = {sample(veska::Sample_Kind::Move, 65, 105),
                                          sample(veska::Sample_Kind::Release, 65, 105)};
    Cmd c = page_samples(s, 0, drag);
    ASSERT_TRUE(s.selecting);
    EXPECT_EQ(s.end_page, 1);
    EXPECT_EQ(s.end_letter, 6);
    const auto got = copies(c);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, "hello world\nsecond ");
    EXPECT_TRUE(got[0].second) << "the primary selection, not the clipboard";
    // A plain click then ends the selection.
    const veska::Pointer_Sample click[] = {sample(veska::Sample_Kind::Press, 30, 5),
                                           sample(veska::Sample_Kind::Release, 30, 5)};
    (void)page_samples(s, 0, click);
    EXPECT_FALSE(s.selecting);
}

TEST(Pointer_Selection, ShiftPressExtendsOnlyASelectionThatExists) {
    State s = with_text({"one two three"});
    const veska::Pointer_Sample shift[] = {sample(veska::Sample_Kind::Press, 85, 5, 1, true),
                                           sample(veska::Sample_Kind::Release, 85, 5)};
    (void)page_samples(s, 0, shift);
    EXPECT_FALSE(s.selecting) << "with nothing selected it is a plain click";
    const veska::Pointer_Sample word[] = {sample(veska::Sample_Kind::Press, 5, 5, 2),
                                          sample(veska::Sample_Kind::Release, 5, 5)};
    (void)page_samples(s, 0, word);
    Cmd c = page_samples(s, 0, shift);
    EXPECT_TRUE(s.selecting);
    const auto got = copies(c);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, "one two t");
}

TEST(Pointer_Words, SpacesAndColumnJumpsThePageTextLacks) {
    const auto words = [](std::vector<Rect> boxes) {
        Page_Text t;
        for (std::size_t i = 0; i < boxes.size(); ++i) t.at.push_back(std::int32_t(i)), t.text += char('a' + i);
        t.boxes = std::move(boxes);
        std::string out;
        write_words(out, t, 0, int(t.boxes.size()) - 1);
        return out;
    };
    EXPECT_EQ(words({{0, 0, 10, 10}, {15, 0, 25, 10}}), "a b") << "half a line's height apart";
    EXPECT_EQ(words({{0, 0, 10, 10}, {14.5f, 0, 25, 10}}), "ab") << "0.45 of it";
    EXPECT_EQ(words({{0, 50, 10, 60}, {30, 0, 40, 10}}), "a\nb") << "up to the next column";
    std::string two = "x";
    write_words(two, typed("y"), 0, 0);
    EXPECT_EQ(two, "x\ny") << "each page's words start on a line of their own";
}

TEST(Pointer_Words, CopyingWithoutLettersSaysSoAndSelectAllCopiesEveryPage) {
    State s = with_text({"  \n", "abc"});
    (void)update(s, msg::Copy{});
    ASSERT_FALSE(s.toasts.empty());
    EXPECT_EQ(s.toasts.back().text, "No words to copy here: a scanned page is only a picture of one");
    s.anchor_page = 0, s.anchor_letter = 0, s.end_page = 0, s.end_letter = 2, s.selecting = true;
    Cmd none = update(s, msg::Copy{});
    EXPECT_TRUE(copies(none).empty()) << "only white space: nothing copied";
    (void)update(s, msg::Select_All{});
    Cmd all = update(s, msg::Copy{});
    const auto got = copies(all);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, "  \nabc");
    EXPECT_FALSE(got[0].second);
    EXPECT_EQ(s.toasts.back().text, "Copied");
}

TEST(Pointer_Words, AWholePageCopiesAsPdftotextReadsIt) {
    Real_Helper real;
    const fs::path pdf = pdfhelper::test::document("pages.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    for (int page : {0, 1}) {
        ASSERT_TRUE(s.contents.contains(page));
        s.anchor_page = page, s.anchor_letter = 0, s.end_page = page;
        s.end_letter = std::numeric_limits<int>::max();
        s.selecting = true;
        Cmd c = update(s, msg::Copy{});
        const auto got = copies(c);
        ASSERT_EQ(got.size(), 1u) << page;
        const auto run = testkit::run({"pdftotext", "-f", std::to_string(page + 1), "-l",
                                               std::to_string(page + 1), pdf.string(), "-"});
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(folded(got[0].first), folded(run.output)) << page;
    }
}

TEST(Pointer_Words, PagesWithoutTheirTextAreCopiedByAJob) {
    Real_Helper real;
    const fs::path pdf = pdfhelper::test::document("pages.pdf");
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    // Page 2's text is let go: the selection over all three can't be assembled here.
    std::string loaded;
    write_words(loaded, s.contents.at(0)->text, 0, 1 << 30);
    s.contents.erase(1);
    (void)update(s, msg::Select_All{});
    Cmd c = update(s, msg::Copy{});
    EXPECT_EQ(s.toasts.back().text, "Copying\u2026");
    auto jobs = doc_test::jobs_of(std::move(c));
    ASSERT_EQ(jobs.size(), 1u);
    auto posted = doc_test::run_one(std::move(jobs[0]));
    ASSERT_EQ(posted.size(), 1u);
    Cmd done = update(s, std::move(posted[0]));
    const auto got = copies(done);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(s.toasts.back().text, "Copied");
    const auto run = testkit::run({"pdftotext", "-f", "1", "-l", "2", pdf.string(), "-"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(folded(got[0].first), folded(run.output)) << "the first two pages' words, the third has none";
    EXPECT_TRUE(got[0].first.starts_with(loaded.substr(0, loaded.find('\n'))));
}

TEST(Pointer_Links, PlainAddressesOpenAndOtherKindsAreAskedAbout) {
    const struct {
        const char* uri;
        bool opens;
    } cases[] = {{"https://example.org/", true}, {"http://a/", true}, {"mailto:a@b", true},
                 {"file:///etc/passwd", false},  {"smb://host/share", false}, {"x-app:run", false}};
    for (const auto& c : cases) {
        State s = with_text({"link"});
        s.contents[0]->links = {Link{.rect = {0, 0, 40, 12}, .page = -1, .uri = c.uri}};
        const veska::Pointer_Sample click[] = {sample(veska::Sample_Kind::Press, 5, 5),
                                               sample(veska::Sample_Kind::Release, 5, 5)};
        Cmd cmd = page_samples(s, 0, click);
        std::vector<veska::Cmd_Core*> all;
        flatten(cmd.core, all);
        const bool opened = std::any_of(all.begin(), all.end(), [](auto* k) { return k->kind == veska::Cmd_Kind::Open_Url; });
        EXPECT_EQ(opened, c.opens) << c.uri;
        EXPECT_EQ(s.link_asked.empty(), c.opens) << c.uri;
        if (!c.opens) {
            Cmd yes = update(s, msg::Link_Open{});
            EXPECT_EQ(yes.core.kind, veska::Cmd_Kind::Open_Url) << c.uri;
            EXPECT_EQ(yes.core.url, c.uri);
        }
    }
    // An internal link goes to its page; an empty address does nothing.
    State s = with_text({"a", "b", "c"});
    s.contents[0]->links = {Link{.rect = {0, 0, 40, 12}, .page = -1, .uri = ""},
                            Link{.rect = {0, 0, 40, 12}, .page = 2, .y = 0}};
    const veska::Pointer_Sample click[] = {sample(veska::Sample_Kind::Press, 5, 5),
                                           sample(veska::Sample_Kind::Release, 5, 5)};
    (void)page_samples(s, 0, click);
    EXPECT_EQ(s.hold_page, -1) << "the first link holding the point is the one followed";
}

TEST(Pointer_Marks, APressOnTheOpenMarkKeepsItAndOneBesideItClosesIt) {
    State s = with_text({"some words here"});
    s.shown_scale = 2;
    s.contents[0]->marks = {Mark{.page = 0, .id = "m", .kind = Mark_Kind::Highlight, .rect = {10, 10, 60, 20}}};
    const auto click = [&](float x, float y) {
        const veska::Pointer_Sample at[] = {sample(veska::Sample_Kind::Press, x, y),
                                            sample(veska::Sample_Kind::Release, x, y)};
        (void)page_samples(s, 0, at);
    };
    click(30, 30);  // on the mark (15, 15 at scale 2)
    ASSERT_EQ(s.mark_id, "m");
    click(110, 25);
    EXPECT_EQ(s.mark_id, "m") << "a second press on the mark";
    // Its editor is a popover above the page, so a press the page sees is never on it.
    click(20 + 10, 40 + 20);
    EXPECT_TRUE(s.mark_id.empty()) << "a press beside the mark closes it";
}

// The caret keys move through the text a character and a line at a time (a line as the page's
// text breaks it), to a line's ends and the document's, from page to page; with Shift they
// select from where the caret was, and the page's text tells the caret at the selection's end
// it moved.
// Ctrl+End and Ctrl+Home reach the document's ends also when the text of the page there isn't
// known yet (or it has none): the caret goes to that page's start, and the keys are left to the
// view, which goes there.
TEST(Keys_Caret, TheDocumentsEndsAreReachedWhereTheirPagesTextIsntKnown) {
    State s = with_text({"ab", "cd", "ef"});
    s.view_w = 400, s.view_h = 1000;
    s.contents.erase(2);  // the last page's text not read yet
    using msg::Caret_Step;
    EXPECT_FALSE(caret_move(s, {Caret_Step::End, false}));
    EXPECT_EQ(s.caret_page, 2);
    EXPECT_EQ(s.caret_letter, 0);

    State t = with_text({"", "cd"});  // a first page without text
    t.view_w = 400, t.view_h = 1000;
    t.caret_page = 1;
    ASSERT_TRUE(caret_move(t, {Caret_Step::Right, false}));
    EXPECT_FALSE(caret_move(t, {Caret_Step::Start, true}));
    EXPECT_EQ(t.caret_page, 0);
    EXPECT_FALSE(t.selecting);
    // Where the end's page has text, the caret goes to its text's end, as before.
    State u = with_text({"ab", "cd"});
    u.view_w = 400, u.view_h = 1000;
    EXPECT_TRUE(caret_move(u, {Caret_Step::End, false}));
    EXPECT_EQ(u.caret_page, 1);
    EXPECT_EQ(u.caret_letter, 2);
}

TEST(Keys_Caret, MovesByCharacterAndLineAcrossPagesAndShiftSelects) {
    // Page 0: "ab⏎cd⏎" (a 0, b 1, ⏎ 2, c 3, d 4, ⏎ 5); page 1: "ef".
    State s = with_text({"ab\ncd\n", "ef"});
    s.view_w = 400, s.view_h = 1000;
    using msg::Caret_Step;
    const struct {
        Caret_Step step;
        bool extend;
        int page, letter;  // where the caret stands after it
    } steps[] = {
        {Caret_Step::Right, false, 0, 1},    {Caret_Step::Right, false, 0, 2},  // to the line's end
        {Caret_Step::Right, false, 0, 3},                                       // over its break
        {Caret_Step::Line_End, false, 0, 5}, {Caret_Step::Line_Start, false, 0, 3},
        {Caret_Step::Up, false, 0, 0},       {Caret_Step::Left, false, 0, 0},   // the text's start
        {Caret_Step::Down, false, 0, 3},     {Caret_Step::Down, false, 0, 6},   // the empty last line
        {Caret_Step::Down, false, 1, 2},     {Caret_Step::Right, false, 1, 2},  // the next page; its end
        {Caret_Step::Up, false, 0, 6},       {Caret_Step::Start, false, 0, 0},
        {Caret_Step::End, false, 1, 2},      {Caret_Step::Left, false, 1, 1},
    };
    for (const auto& st : steps) {
        EXPECT_TRUE(caret_move(s, {st.step, st.extend}));
        EXPECT_EQ(s.caret_page, st.page) << int(st.step);
        EXPECT_EQ(s.caret_letter, st.letter) << int(st.step);
        EXPECT_FALSE(s.selecting);
    }

    // Shift: the selection from where the caret stood, the caret at its moving end.
    ASSERT_TRUE(caret_move(s, {Caret_Step::Start, false}));
    ASSERT_TRUE(caret_move(s, {Caret_Step::Right, false}));
    ASSERT_TRUE(caret_move(s, {Caret_Step::Right, true}));
    ASSERT_TRUE(caret_move(s, {Caret_Step::Right, true}));
    ASSERT_TRUE(s.selecting);
    EXPECT_EQ(page_letters(s, 0).from, 1);
    EXPECT_EQ(page_letters(s, 0).to, 2);
    EXPECT_EQ(page_caret(s, 0).caret, 3);
    EXPECT_EQ(page_caret(s, 0).anchor, 1);
    EXPECT_EQ(selected_words(s).text, "b");
    // Back past where it started: the selection turns round it.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(caret_move(s, {Caret_Step::Left, true}));
    EXPECT_EQ(page_letters(s, 0).from, 0);
    EXPECT_EQ(page_letters(s, 0).to, 0);
    EXPECT_EQ(page_caret(s, 0).caret, 0);
    EXPECT_EQ(page_caret(s, 0).anchor, 1);
    // Down across the page's end: each page tells its part, the caret on the second.
    ASSERT_TRUE(caret_move(s, {Caret_Step::Line_End, false}));
    ASSERT_TRUE(caret_move(s, {Caret_Step::Down, true}));
    ASSERT_TRUE(caret_move(s, {Caret_Step::Down, true}));
    ASSERT_TRUE(caret_move(s, {Caret_Step::Down, true}));
    EXPECT_EQ(s.caret_page, 1);
    EXPECT_TRUE(s.caret_focus) << "the caret's new page takes the keys";
    EXPECT_EQ(page_caret(s, 0).anchor, 2);
    EXPECT_EQ(page_caret(s, 0).caret, 6);
    EXPECT_EQ(page_caret(s, 1).caret, 2);
    EXPECT_EQ(page_caret(s, 1).anchor, 0);
    EXPECT_EQ(selected_words(s).text, "\ncd\nef");
    // A plain move ends the selection.
    ASSERT_TRUE(caret_move(s, {Caret_Step::Left, false}));
    EXPECT_FALSE(s.selecting);
    EXPECT_EQ(page_caret(s, 1).caret, 1);
    EXPECT_EQ(page_caret(s, 0).caret, -1) << "the caret is on the other page";

    // A page without text has no caret: the keys move the view.
    State scanned = with_text({""});
    EXPECT_FALSE(caret_move(scanned, {Caret_Step::Down, false}));
}

}  // namespace pointer_test
