// The editors over a page end to end, on the project's compositor with a screen reader
// listening. The form fixture's list field with two items picked: its box clicked through
// the seat opens its items hanging from the box, both picked ones checked; another item
// clicked replaces them, and Ctrl+S puts it in the file. A highlight clicked opens its
// editor, a popover under it, whose note takes a second line and whose colour rings take
// a click; "Done" and Ctrl+S save them.
#include <gtest/gtest.h>

#include <expected>
#include <filesystem>

#include "apps/pdfhelper/testing/helper.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"

using namespace e2e;
using compipc::Picture;
namespace fs = std::filesystem;

namespace {

// Whether a reader hears the object as checked.
bool heard_checked(dbus::Connection& c, const atspi::testing::Object& o) {
    const auto st = atspi::testing::ask(c, o, "org.a11y.atspi.Accessible", "GetState");
    const auto* words = st.size() == 1 ? dbus::as<dbus::Array>(st[0]) : nullptr;
    const auto* low = words && !words->items.empty() ? dbus::as<std::uint32_t>(words->items[0]) : nullptr;
    return low && (*low & (1u << 4)) != 0;
}

// The fields line of the list field "pick" as a helper that opened `pdf` reads it.
std::vector<std::string> pick_line(pdfhelper::test::Helper& h) {
    for (const std::string& line : pdfhelper::test::lines_of(h.ask({"fields", "0"}).body))
        if (auto v = pdfhelper::test::fields_of(line); v.size() > 8 && v[8] == "pick") return v;
    return {};
}
std::string pick_value(const fs::path& pdf) {
    pdfhelper::test::Helper h;
    if (auto started = pdfhelper::test::start_helper()) h = std::move(*started);
    if (h.ask({"open", pdf.string()}).status != 0) return "(not opened)";
    const auto v = pick_line(h);
    return v.empty() ? "(none)" : v[7];
}

// The form fixture with its list field "pick" holding the first and the third item.
std::string two_picked(const fs::path& out) {
    pdfhelper::test::Helper h = pdfhelper::test::opened(pdfhelper::test::document("forms.pdf"));
    const auto v = pick_line(h);
    if (v.empty()) return "no field named pick";
    const std::string id = v[0];
    if (h.ask({"set", id, "0,2"}).status != 0) return "the helper took no 0,2";
    pdfhelper::test::Answer saved = h.ask({"save"});
    if (saved.status != 0) return "not saved";
    pdfhelper::test::write_file(out, saved.body);
    return "";
}

// The viewer on `pdf`, heard by a reader on the accessibility bus `a11y`.
std::expected<Settings_Heard, std::string> viewer_heard(Session& s, const fs::path& pdf, const fs::path& dir,
                                                        const atspi::testing::Accessibility_Bus& a11y) {
    std::string error;
    if (!compipc::command(s.ipc, "output HEADLESS-1 mode 1600x1000")) return std::unexpected("no screen mode");
    if (!run_app(s, {(bin_dir() / "tanvo-documents").string(), pdf.string()},
                 {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "XDG_CONFIG_HOME=" + s.comp->config.string(),
                  "TANVO_PDF_HELPER=" + (bin_dir() / "tanvo-pdf-helper").string(),
                  "XDG_STATE_HOME=" + (dir / "state").string(), "DBUS_SESSION_BUS_ADDRESS=" + a11y.session.address,
                  "VESKA_A11Y_DEBUG=1"},
                 error))
        return std::unexpected(error);
    return hear_settings(s, a11y.address, "tanvo-documents");
}

}  // namespace

TEST(Documents_End_To_End, AListFieldsPickedItemsAreCheckedInItsMenuAndAnotherReplacesThem) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "picked.pdf";
    ASSERT_EQ(two_picked(pdf), "");

    auto a11y = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(a11y) << a11y.error();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto heard = viewer_heard(*s, pdf, dir.path, *a11y);
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& reader = *heard->reader;
    const Window win = heard->win;

    std::vector<Seen> all;
    const Seen* pick = wait_named(reader, heard->app, all, "list", "pick");
    ASSERT_TRUE(pick) << listing(all);
    ASSERT_TRUE(settle(*s, win.id));
    const auto box = click_seen(*s, win, reader, *pick);
    ASSERT_TRUE(box);

    // Its four items, the first and the third checked.
    ASSERT_TRUE(wait_tree(reader, heard->app, all, [](const std::vector<Seen>& now) {
        return named(now, "radio menu item", "one") && named(now, "radio menu item", "four");
    })) << listing(all);
    const char* items[] = {"one", "two", "three", "four"};
    const bool checked[] = {true, false, true, false};
    for (std::size_t k = 0; k < 4; ++k) {
        const Seen* item = named(all, "radio menu item", items[k]);
        ASSERT_TRUE(item) << items[k];
        EXPECT_EQ(heard_checked(reader, item->at), checked[k]) << items[k];
    }
    // The menu hangs from the box, not from the point clicked (the box's middle).
    const auto first = window_extents(reader, named(all, "radio menu item", "one")->at);
    ASSERT_TRUE(first);
    auto shown = capture_window(*s, win.id);
    ASSERT_TRUE(shown);
    const std::string kept = keep(*shown, "documents-choices.png");
    EXPECT_LT(std::abs((*first)[0] - (*box)[0]), 24) << kept << " menu at x " << (*first)[0] << ", box at x "
                                                     << (*box)[0] << " to " << (*box)[0] + (*box)[2];
    EXPECT_GE((*first)[2], 160) << kept;

    // "four" clicked: it alone is picked, and saved.
    ASSERT_TRUE(click_seen(*s, win, reader, *named(all, "radio menu item", "four")));
    ASSERT_TRUE(settle(*s, win.id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    std::string value;
    const bool saved = testkit::wait_for(
        [&] {
            value = pick_value(pdf);
            return value == "3";
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(saved) << "pick holds \"" << value << '"';
    EXPECT_EQ(testkit::run({"qpdf", "--check", pdf.string()}).status, 0);
}

TEST(Documents_End_To_End, AHighlightsEditorOpensUnderItAndItsNoteTakesASecondLine) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "marks.pdf";
    fs::copy_file(pdfhelper::test::document("marks.pdf"), pdf);  // 300 × 300 points a page

    auto a11y = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(a11y) << a11y.error();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto heard = viewer_heard(*s, pdf, dir.path, *a11y);
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& reader = *heard->reader;
    const Window win = heard->win;

    // The highlight spans 10..100 × 85..100 points from the page's top-left corner; at
    // (1000 − 44) / 300 the page is 956 pixels wide from x 22, its top at 62.
    const double z = 956.0 / 300;
    std::vector<Seen> all;
    ASSERT_TRUE(wait_named(reader, heard->app, all, "", "Page 1")) << listing(all);
    ASSERT_TRUE(settle(*s, win.id));
    ASSERT_TRUE(seat_click(*s, win.x + int(22 + 55 * z), win.y + int(62 + 92 * z)));
    const Seen* note = wait_named(reader, heard->app, all, "", "Its note");
    ASSERT_TRUE(note) << listing(all);
    ASSERT_TRUE(named(all, "", "Yellow")) << "a highlight's colours\n" << listing(all);
    const auto area = window_extents(reader, note->at);
    ASSERT_TRUE(area);
    EXPECT_GE((*area)[1], int(62 + 100 * z)) << "under the mark";
    EXPECT_GE((*area)[3], 80) << "room for lines";

    ASSERT_TRUE(click_seen(*s, win, reader, *note));
    ASSERT_TRUE(settle(*s, win.id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+End"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    ASSERT_TRUE(seat_type(*s, "second"));
    ASSERT_TRUE(settle(*s, win.id));
    auto typed = capture_window(*s, win.id);
    ASSERT_TRUE(typed);
    const std::string kept = keep(*typed, "documents-mark-editor.png");

    // Its colours are rings 26 across round a disc; the one clicked becomes the mark's and
    // is ringed, its neighbour not: the ring's left side, between the edge and the disc.
    const Seen* blue = named(all, "", "Blue");
    const Seen* green = named(all, "", "Green");
    ASSERT_TRUE(blue && green) << listing(all);
    const auto b = window_extents(reader, blue->at), g = window_extents(reader, green->at);
    ASSERT_TRUE(b && g);
    EXPECT_NEAR((*b)[2], 26, 1) << kept;
    EXPECT_NEAR((*b)[3], 26, 1) << kept;
    const auto ring = [](const Picture& p, const std::array<int, 4>& at) { return p.at(at[0] + 1, at[1] + at[3] / 2); };
    EXPECT_LT(distance(ring(*typed, *b), ring(*typed, *g)), 24) << kept << ": the fixture's yellow is none of them";
    ASSERT_TRUE(click_seen(*s, win, reader, *blue));
    const auto ringed = capture_until(*s, win.id, [&](const Picture& p) { return distance(ring(p, *b), ring(p, *g)) > 60; });
    ASSERT_TRUE(ringed);
    const std::string kept_ring = keep(*ringed, "documents-mark-recoloured.png");
    EXPECT_GT(distance(ring(*ringed, *b), ring(*ringed, *g)), 60) << kept_ring;

    const Seen* done = named(all, "push button", "Done");
    ASSERT_TRUE(done) << listing(all);
    ASSERT_TRUE(click_seen(*s, win, reader, *done));
    ASSERT_TRUE(settle(*s, win.id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    std::string json;
    const bool saved = testkit::wait_for(
        [&] {
            json = testkit::run({"qpdf", "--json", pdf.string()}).output;
            return json.find("high\\nsecond") != std::string::npos;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(saved) << kept;
    EXPECT_EQ(testkit::run({"qpdf", "--check", pdf.string()}).status, 0);
}

TEST(Documents_End_To_End, AContextRequestBesideThePagesOpensTheMenuOnNoPageAndOnAPageOnIt) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "marks.pdf";
    fs::copy_file(pdfhelper::test::document("marks.pdf"), pdf);

    auto a11y = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(a11y) << a11y.error();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto heard = viewer_heard(*s, pdf, dir.path, *a11y);
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& reader = *heard->reader;
    const Window win = heard->win;
    std::vector<Seen> all;
    ASSERT_TRUE(wait_named(reader, heard->app, all, "", "Page 1")) << listing(all);
    ASSERT_TRUE(settle(*s, win.id));

    // The page stands from x 22: at x 10 the column's margin, beside it.
    const auto right_click = [&](int x, int y) {
        return compipc::command(s->ipc, "seat click right " + std::to_string(win.x + x) + " " + std::to_string(win.y + y));
    };
    ASSERT_TRUE(right_click(10, 300));
    ASSERT_TRUE(wait_named(reader, heard->app, all, "", "Find\u2026")) << listing(all);
    EXPECT_FALSE(named(all, "", "Add a Note Here\u2026")) << "no page to put it on";
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Escape"));
    ASSERT_TRUE(wait_tree(reader, heard->app, all, [](const std::vector<Seen>& now) { return !named(now, "", "Find\u2026"); }))
        << listing(all);
    ASSERT_TRUE(settle(*s, win.id));

    ASSERT_TRUE(right_click(500, 300));
    ASSERT_TRUE(wait_named(reader, heard->app, all, "", "Add a Note Here\u2026")) << listing(all);
}
