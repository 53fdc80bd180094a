// Reading places with the real helper: a document reopens where it was left, a renamed
// copy by its contents, a rewritten file by its path; the recent list follows openings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "testkit/testkit.hpp"

using namespace veska_documents;
namespace fs = std::filesystem;

namespace {

using Setting = doc_test::Real_Documents;

// Opens the file, leaves it at page 3 (index 2), 40 points down, at 150 %, and closes.
void leave_at_page_three(const fs::path& pdf) {
    State s;
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    (void)update(s, msg::Zoom_Step{0});
    s.scale = 1.5f;
    s.top_page = 2;
    s.top_y = 40;
    s.place_dirty = true;
    (void)update(s, msg::Ask_Close{});
    EXPECT_FALSE(s.place_dirty);
}

void expect_at_page_three(State& s, const fs::path& pdf) {
    doc_test::settle(s, open(s, pdf.string()));
    ASSERT_TRUE(s.doc) << s.open_err;
    EXPECT_EQ(s.page, 2) << pdf;
    EXPECT_EQ(s.zoom, Zoom_Set::Custom);
    EXPECT_FLOAT_EQ(s.shown_scale, 1.5f);
}

}  // namespace

TEST(Reading_Places, ACopyUnderAnotherNameOpensWhereTheFirstWasLeft) {
    Setting set;
    const fs::path a = set.dir.path / "a.pdf", b = set.dir.path / "renamed.pdf";
    fs::copy_file(pdfhelper::test::document("pages.pdf"), a);
    leave_at_page_three(a);
    fs::copy_file(a, b);
    State s;
    expect_at_page_three(s, b);
}

TEST(Reading_Places, ARewrittenFileOpensAtItsPathsPlace) {
    Setting set;
    const fs::path a = set.dir.path / "a.pdf";
    fs::copy_file(pdfhelper::test::document("pages.pdf"), a);
    leave_at_page_three(a);
    // Other contents at the same path (the classic rewrite of the same pages).
    fs::copy_file(pdfhelper::test::document("classic.pdf"), a, fs::copy_options::overwrite_existing);
    State s;
    expect_at_page_three(s, a);
    // A document never seen opens at its first page, fitted to the width.
    State other;
    doc_test::settle(other, open(other, pdfhelper::test::document("deep.pdf").string()));
    ASSERT_TRUE(other.doc);
    EXPECT_EQ(other.page, 0);
    EXPECT_EQ(other.zoom, Zoom_Set::Fit_Width);
}

TEST(Reading_Places, OpeningPutsTheDocumentFirstAndSavesTheOneItReplaces) {
    Setting set;
    const fs::path a = set.dir.path / "a.pdf", b = set.dir.path / "b.pdf";
    fs::copy_file(pdfhelper::test::document("pages.pdf"), a);
    fs::copy_file(pdfhelper::test::document("classic.pdf"), b);
    State s;
    doc_test::settle(s, open(s, a.string()));
    ASSERT_TRUE(s.doc);
    s.top_page = 1;
    s.top_y = 10;
    doc_test::settle(s, open(s, b.string()));
    ASSERT_TRUE(s.doc);
    EXPECT_EQ(s.recent, (std::vector<std::string>{b.string(), a.string()}));
    EXPECT_EQ(recent_listed(), s.recent);
    EXPECT_EQ(key_values(place_file("", a.string()))["page"], "1") << "the outgoing document's place";
    // The start-up listing keeps what was opened meanwhile first and adds the rest.
    (void)update(s, msg::Recent_Loaded{{"/old/one.pdf", a.string()}});
    EXPECT_EQ(s.recent, (std::vector<std::string>{b.string(), a.string(), "/old/one.pdf"}));
    doc_test::settle(s, update(s, msg::Open_Recent{1}));
    EXPECT_EQ(s.doc->path, a.string());
    EXPECT_EQ(s.page, 1);
}
