// The document jobs against the real helper: a page's contents and a search come back as
// records, and renders find a usable drawer or fall back to the main helper.
#include <gtest/gtest.h>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "veska/run/cmd.hpp"

using namespace veska_documents;

namespace {

Helper_Ref real_helper() {
    Helper_Ref h = helper_start_argv({pdfhelper::test::helper_program().string()});
    EXPECT_TRUE(h);
    return h;
}

// pages.pdf opened in its main helper, with two drawers on `drawer_path`.
Doc_Ref opened(const std::string& drawer_path) {
    auto d = std::make_shared<Doc>();
    d->path = pdfhelper::test::document("pages.pdf").string();
    d->helper = real_helper();
    Answer a = helper_ask(d->helper, {"open", d->path});
    EXPECT_EQ(a.status, 0u);
    d->pages = parse_open(a.body.text()).pages;
    for (Drawer& dr : d->drawers) dr = {.h = real_helper(), .path = drawer_path};
    return d;
}

}  // namespace

TEST(Jobs, APagesContentsAndASearchComeBackAsRecords) {
    Doc_Ref d = opened(pdfhelper::test::document("pages.pdf").string());
    auto more = doc_test::run_one(veska::job<Msg>(more_work, More_Job{d, 0}, {}).core);
    ASSERT_EQ(more.size(), 1u);
    const auto& c = *std::get<msg::More_Done>(more[0]).contents;
    EXPECT_NE(c.text.text.find("Hello world"), std::string::npos) << c.text.text;
    EXPECT_EQ(c.text.at.size(), c.text.boxes.size());
    EXPECT_FALSE(c.text.boxes.empty());
    EXPECT_FALSE(c.links.empty());

    auto found = doc_test::run_one(veska::job<Msg>(find_work, Find_Job{d, "Hello", 7}, {}).core);
    ASSERT_EQ(found.size(), 1u);
    const auto& f = std::get<msg::Found>(found[0]);
    EXPECT_EQ(f.seq, 7);
    ASSERT_FALSE(f.hits.empty());
    EXPECT_EQ(f.hits[0].page, 0);

    // The helper gone: every part empty, no message lost.
    helper_kill(d->helper);
    auto none = doc_test::run_one(veska::job<Msg>(more_work, More_Job{d, 0}, {}).core);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(std::get<msg::More_Done>(none[0]).contents->text.text.empty());
}

TEST(Jobs, RendersUseAFreeDrawerAndFallBackToTheMainHelper) {
    Doc_Ref d = opened(pdfhelper::test::document("pages.pdf").string());
    // Drawer 0 busy: the render goes to drawer 1.
    d->drawers[0].h->lock.lock();
    Answer a = page_render(*d, 0, 0, 0, 40, 30, false, 0, 0.1f);
    d->drawers[0].h->lock.unlock();
    EXPECT_EQ(a.status, 0u);
    EXPECT_TRUE(picture_of(a.body.bytes(), 40, 30));
    EXPECT_TRUE(d->drawers[1].ready);
    EXPECT_FALSE(d->drawers[0].ready);

    // Drawers that cannot open the file are marked failed; the main helper draws.
    Doc_Ref bad = opened("/nowhere/missing.pdf");
    Answer b = page_render(*bad, 1, 0, 0, 30, 50, false, 0, 0.1f);
    EXPECT_EQ(b.status, 0u);
    EXPECT_TRUE(picture_of(b.body.bytes(), 30, 50));
    Answer c = page_render(*bad, 1, 0, 0, 30, 50, false, 1, 0.1f);
    EXPECT_EQ(c.status, 0u);
    EXPECT_TRUE(bad->drawers[0].failed);
    EXPECT_TRUE(bad->drawers[1].failed);

    // A page job no longer wanted is skipped without asking.
    d->want_gen = 5;
    auto skipped = doc_test::run_one(
        veska::job<Msg>(page_work, Page_Job{d, 0, 40, 30, 1, 4, false}, {}).core);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_TRUE(std::get<msg::Page_Done>(skipped[0]).skipped);
    EXPECT_FALSE(std::get<msg::Page_Done>(skipped[0]).img);
}
