// Signing end to end: a certificate brought in from a .p12 made by openssl, the document
// opened on the project's compositor, Sign… chosen from the menu, the place clicked on the
// page through the seat, a stroke drawn on the pad, the certificate chosen in the sign
// dialog with the drawing shown in it and signed; the copy
// "NAME (signed).pdf" is written beside it, opened in its place and judged by pdfsig.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/veska_documents/core/sign.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "e2e/tests/drive.hpp"
#include "apps/veska_documents/view/tests/signing_rig.hpp"
#include "e2e/tests/settings_heard.hpp"

using namespace e2e;
using compipc::Picture;
namespace fs = std::filesystem;
namespace vd = veska_documents;

TEST(Documents_End_To_End, SignedThroughTheSeatTheCopyIsWrittenAndOpened) {
    vd::doc_test::Real_Documents docs;
    const fs::path dir = docs.dir.path, nss = dir / "nssdb", keys = dir / "keys";
    ASSERT_EQ(vd::doc_test::ada_brought_in(keys, nss, "/CN=Ada Lovelace/O=Analytical Engines"), "");
    const fs::path pdf = docs.copy("pages.pdf", "report.pdf");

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
    std::vector<Seen> all;

    const Seen* menu = wait_named(reader, heard->app, all, "toggle button", "Menu (F10)");
    ASSERT_TRUE(menu) << listing(all);
    ASSERT_TRUE(click_seen(*s, win, reader, *menu));
    const Seen* sign = wait_named(reader, heard->app, all, "menu item", "Sign\u2026");
    ASSERT_TRUE(sign) << listing(all);
    // Its commands are plain rows: no check boxes beside them, their labels in one column.
    ASSERT_TRUE(settle(*s, win.id));
    auto opened = capture_until(*s, win.id, [](const Picture&) { return true; });
    ASSERT_TRUE(opened);
    keep(*opened, "documents-menu.png");
    ASSERT_TRUE(click_seen(*s, win, reader, *sign));
    ASSERT_TRUE(wait_named(reader, heard->app, all, "", "Click on a page where the signature goes.")) << listing(all);
    ASSERT_TRUE(settle(*s, win.id));
    // Escape gives the placing up; the menu's "Sign…" starts it again.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Escape"));
    ASSERT_TRUE(wait_tree(reader, heard->app, all, [](const std::vector<Seen>& now) {
        return !named(now, "", "Click on a page where the signature goes.");
    })) << listing(all);
    menu = wait_named(reader, heard->app, all, "toggle button", "Menu (F10)");
    ASSERT_TRUE(menu) << listing(all);
    ASSERT_TRUE(click_seen(*s, win, reader, *menu));
    sign = wait_named(reader, heard->app, all, "menu item", "Sign\u2026");
    ASSERT_TRUE(sign) << listing(all);
    ASSERT_TRUE(click_seen(*s, win, reader, *sign));
    ASSERT_TRUE(wait_named(reader, heard->app, all, "", "Click on a page where the signature goes.")) << listing(all);
    ASSERT_TRUE(settle(*s, win.id));
    ASSERT_TRUE(seat_click(*s, win.x + 500, win.y + 300)) << "on the first page";

    // The pad: a stroke dragged across it through the seat shows in its ink.
    const Seen* pad = wait_named(reader, heard->app, all, "", "Your signature, drawn");
    ASSERT_TRUE(pad) << listing(all);
    const auto box = window_extents(reader, pad->at);  // x, y, w, h in the window
    ASSERT_TRUE(box);
    const int y = win.y + (*box)[1] + (*box)[3] / 2;
    ASSERT_TRUE(compipc::command(s->ipc, "seat drag " + std::to_string(win.x + (*box)[0] + 60) + " " +
                                             std::to_string(y) + " " +
                                             std::to_string(win.x + (*box)[0] + (*box)[2] - 60) + " " +
                                             std::to_string(y + 20)));
    const Rgba ink{26, 46, 110, 255};
    auto drawn = capture_until(*s, win.id, [&](const Picture& p) {
        return count_like(p, (*box)[0], (*box)[1], (*box)[2], (*box)[3], ink, 40) > 200;
    });
    ASSERT_TRUE(drawn) << s->log();
    keep(*drawn, "documents-sign-pad.png");

    const Seen* with_cert = wait_named(reader, heard->app, all, "", "With a certificate");
    ASSERT_TRUE(with_cert) << listing(all);
    ASSERT_TRUE(click_seen(*s, win, reader, *with_cert));
    ASSERT_TRUE(wait_named(reader, heard->app, all, "", "Issued by Ada Lovelace")) << listing(all);
    ASSERT_TRUE(wait_named(reader, heard->app, all, "", "Show my drawn signature in it")) << listing(all);
    auto dialog = capture_window(*s, win.id);
    ASSERT_TRUE(dialog);
    keep(*dialog, "documents-sign-dialog.png");
    const Seen* go = wait_named(reader, heard->app, all, "push button", "Sign");
    ASSERT_TRUE(go) << listing(all);
    ASSERT_TRUE(click_seen(*s, win, reader, *go));

    const fs::path dest = dir / "report (signed).pdf";
    ASSERT_TRUE(wait_window_titled(*s, "tanvo-documents", "report (signed) \u2014 Documents")) << s->log();
    ASSERT_TRUE(wait_named(reader, heard->app, all, "", "Signed, and saved as \u201Creport (signed).pdf\u201D"))
        << listing(all);
    ASSERT_TRUE(fs::exists(dest));
    ASSERT_TRUE(wait_tree(reader, heard->app, all, [](const std::vector<Seen>& now) {
        for (const Seen& seen : now)
            if (seen.name.starts_with("Signed by Ada Lovelace")) return true;
        return false;
    })) << listing(all);
    auto after = capture_window(*s, win.id);
    ASSERT_TRUE(after);
    keep(*after, "documents-signed-copy.png");

    const std::string report = testkit::run({"pdfsig", "-nssdir", "sql:" + nss.string(), dest.string()}).output;
    EXPECT_NE(report.find("Signer Certificate Common Name: Ada Lovelace"), std::string::npos) << report;
    EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
    EXPECT_EQ(report.find("Signature #2"), std::string::npos) << report;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_FALSE(e.path().filename().string().starts_with("tanvo-documents-")) << e.path();
}
