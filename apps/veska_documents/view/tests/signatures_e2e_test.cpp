// The signatures bar end to end: a document signed twice by a certificate brought in from a
// .p12, its second signature's bytes spoiled, opened in the viewer on the project's
// compositor; the bar shows in the danger colour, and its "Show them" clicked through the
// seat lists both signatures a line each, on screen and to a screen reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/core/sign.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "e2e/tests/drive.hpp"
#include "apps/veska_documents/view/tests/signing_rig.hpp"
#include "e2e/tests/settings_heard.hpp"

using namespace e2e;
using compipc::Picture;
namespace fs = std::filesystem;
namespace vd = veska_documents;

namespace signatures_e2e_test {
namespace {

constexpr int toolbar = 48;

// Reddish: the danger colour at a fifth over the window's background, light or dark.
bool danger_band(const Picture& p, int x, int y) {
    const auto c = p.at(x, y);
    return c[0] > std::max(c[1], c[2]) + 15;
}

// A signed copy of the open document, its signature on `page`.
fs::path signed_copy(vd::State& s, const std::string& nss, int page) {
    const auto certs = vd::certs_find_run(nss);
    if (certs.empty()) return {};
    vd::Sign_Job job{.doc = s.doc, .dest = vd::signed_copy_path(s.doc->path), .page = page,
                     .rect = "20.00,20.00,230.00,84.00", .cert = certs[0].id, .name = certs[0].name, .nss = nss};
    return vd::sign_run(job).empty() ? fs::path(job.dest) : fs::path();
}

}  // namespace

TEST(Documents_End_To_End, ASpoiledSignatureShowsOnTheDangerBandAndItsLinesOpen) {
    vd::doc_test::Real_Documents docs;
    const fs::path dir = docs.dir.path, nss = dir / "nssdb", keys = dir / "keys";
    ASSERT_EQ(vd::doc_test::ada_brought_in(keys, nss), "");

    // Signed on page 1, that copy signed on page 2, and the second signature's bytes spoiled.
    fs::path once, twice;
    {
        vd::State s;
        vd::doc_test::settle(s, vd::open(s, docs.copy("pages.pdf", "report.pdf").string()));
        ASSERT_TRUE(s.doc) << s.open_err;
        once = signed_copy(s, nss.string(), 0);
        ASSERT_FALSE(once.empty());
    }
    {
        vd::State s;
        vd::doc_test::settle(s, vd::open(s, once.string()));
        ASSERT_TRUE(s.doc) << s.open_err;
        twice = signed_copy(s, nss.string(), 1);
        ASSERT_FALSE(twice.empty());
    }
    std::string bytes = pdfhelper::test::read_file(twice);
    const std::size_t last = bytes.rfind("/Contents <");
    ASSERT_NE(last, std::string::npos);
    bytes[last + 11 + 40] = bytes[last + 11 + 40] == '0' ? '1' : '0';  // inside the signature's DER
    const fs::path pdf = dir / "spoiled.pdf";
    pdfhelper::test::write_file(pdf, bytes);

    auto a11y = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(a11y) << a11y.error();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-documents").string(), pdf.string()},
                        vd::doc_test::viewer_env(*s, dir, nss, a11y->session.address), error))
        << error;
    auto heard = hear_settings(*s, a11y->address, "tanvo-documents");
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& reader = *heard->reader;
    const Window win = heard->win;

    // The bar under the toolbar, 40 pixels of the danger band; the pages below it.
    auto shown = capture_until(*s, win.id, [&](const Picture& p) {
        return p.w == 1000 && danger_band(p, 3, toolbar + 20) && !danger_band(p, 3, toolbar + 44);
    });
    ASSERT_TRUE(shown) << s->log();
    const std::string kept = keep(*shown, "documents-signatures-bar.png");
    EXPECT_TRUE(danger_band(*shown, 3, toolbar + 2)) << kept;
    EXPECT_TRUE(danger_band(*shown, 3, toolbar + 38)) << kept;
    EXPECT_FALSE(danger_band(*shown, 3, toolbar - 4)) << kept;
    std::vector<Seen> all;
    ASSERT_TRUE(wait_named(reader, heard->app, all, "", "This PDF has 2 signatures, not all of them good."))
        << listing(all);

    // "Show them": two more rows of 24 pixels in the band, a line for each signature.
    const Seen* show = wait_named(reader, heard->app, all, "push button", "Show them");
    ASSERT_TRUE(show) << listing(all);
    ASSERT_TRUE(click_seen(*s, win, reader, *show));
    auto opened = capture_until(*s, win.id, [&](const Picture& p) {
        return danger_band(p, 3, toolbar + 40 + 46) && !danger_band(p, 3, toolbar + 40 + 48 + 4);
    });
    ASSERT_TRUE(opened) << s->log();
    const std::string kept_open = keep(*opened, "documents-signatures-lines.png");
    EXPECT_TRUE(danger_band(*opened, 3, toolbar + 40 + 2)) << kept_open;
    ASSERT_TRUE(wait_tree(reader, heard->app, all, [](const std::vector<Seen>& now) {
        int lines = 0;
        for (const Seen& seen : now) lines += seen.name.starts_with("Page 1: Signed by Ada Lovelace") ||
                                              seen.name.starts_with("Page 2: ");
        return lines == 2;
    })) << listing(all);
    ASSERT_TRUE(named(all, "push button", "Hide them")) << listing(all);
}

}  // namespace signatures_e2e_test
