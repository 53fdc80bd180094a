// tanvo-books end to end on the project's compositor: an m4b of three chapters opens on
// the listening page with its cover area and three chapter rows; a click on the third row
// through the seat moves playback to that chapter's start (read back over the media-player
// bus with playerctl), and the page then draws it as the current chapter.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <format>

#include <fstream>
#include <map>

#include "apps/avprobe/testing/media.hpp"
#include "apps/bookcore/testing/book_files.hpp"
#include "apps/veska_books/testing/books.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/services.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_books {
namespace {

// The rows of the chapter list met going down the column x: stretches of 24 to 80 pixels
// unlike the page's background; [y0, y1) each.
std::vector<std::pair<int, int>> lit_rows(const compipc::Picture& p, int x, Rgba bg) {
    std::vector<std::pair<int, int>> out;
    int y = 0;
    for (const Run& r : runs_down(p, x, 0, p.h, 4)) {
        if (distance(r.color, bg) > 8 && r.length >= 24 && r.length <= 80) out.emplace_back(y, y + r.length);
        y += r.length;
    }
    return out;
}

// Lines of text met going down between x0 and x1: stretches of scanlines holding pixels far
// from the colour at the row's right end (the row's own fill); [y0, y1) each.
std::vector<std::pair<int, int>> ink_lines(const compipc::Picture& p, int x0, int x1) {
    std::vector<std::pair<int, int>> out;
    int start = -1;
    for (int y = 0; y < p.h; ++y) {
        const Rgba fill = p.at(p.w - 4, y);
        int ink = 0;
        for (int x = x0; x < x1; ++x) ink += distance(p.at(x, y), fill) > 60;
        if (ink > 2 && start < 0) start = y;
        if (ink <= 2 && start >= 0) {
            out.emplace_back(start, y);
            start = -1;
        }
    }
    return out;
}

std::string playerctl(const std::string& bus, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"playerctl", "-p", "tanvobooks"};
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::Run_Result r = testkit::run(argv, {"DBUS_SESSION_BUS_ADDRESS=" + bus}, std::chrono::seconds(10));
    return r.status == 0 ? r.output : std::string();
}

TEST(Books_End_To_End, TheListeningPageAndAChapterClicked) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    const std::string cover = (s->dir.path / "cover.png").string();
    ASSERT_EQ(avprobe::testing::make_picture(cover, "orange"), "");
    const std::string book = (s->dir.path / "book.m4b").string();
    ASSERT_EQ(testing::make_m4b(book, "Three Tales", "Ann Author", 90,
                                {{0, "The First Tale"}, {30, "The Second Tale"}, {60, "The Third Tale"}}, cover),
              "");
    const std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string(),
        "XDG_STATE_HOME=" + (s->dir.path / "state").string(), "XDG_CACHE_HOME=" + (s->dir.path / "cache").string(),
        "TANVO_BOOKS_AO=null", "DBUS_SESSION_BUS_ADDRESS=" + bus->address,
        "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (testkit::source_dir() / "testkit/lsan.supp").string()};

    testkit::Run_Result probe = testkit::run({(bin_dir() / "tanvo-books").string(), "--probe", book}, env);
    ASSERT_EQ(probe.status, 0) << probe.output;
    ASSERT_NE(probe.output.find("chapter\t60.0\t30.0\t0\tThe Third Tale\n"), std::string::npos) << probe.output;
    // A file that is no book: one line naming the program and the file, and a failure.
    const std::string noise = (s->dir.path / "noise.m4b").string();
    std::ofstream(noise, std::ios::binary) << std::string(4096, '\x5a');
    probe = testkit::run({(bin_dir() / "tanvo-books").string(), "--probe", noise}, env);
    EXPECT_EQ(probe.status, 1) << probe.output;
    EXPECT_TRUE(probe.output.starts_with("tanvo-books: " + noise + ": That file can't be played.\n")) << probe.output;

    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-books").string(), book}, env, error)) << error;
    auto win = wait_window(*s, "tanvo-books");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    EXPECT_EQ(win->w, 1060);
    EXPECT_EQ(win->h, 680);
    ASSERT_TRUE(settle(*s, win->id));
    win = wait_window(*s, "tanvo-books");  // its place again, now that it has drawn
    ASSERT_TRUE(win);

    // The right column's list: the current chapter's row lit, the three rows inked.
    const int list_x = win->w - 120;
    Rgba bg{};
    std::vector<std::pair<int, int>> rows;
    auto shown = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        bg = p.at(p.w - 8, p.h - 8);
        rows = lit_rows(p, list_x, bg);
        // The cover area drawn, and the list.
        return !rows.empty() && count_unlike(p, 330, 20, 270, 270, bg) > 60'000;
    });
    ASSERT_TRUE(shown) << s->log();
    keep(*shown, "books-listening.png");
    // The chapter titles are the last three lines of text in the list's title column (the
    // current row's progress bar is a line of its own, under the first title).
    const int titles_x = win->w - 344;
    const std::vector<std::pair<int, int>> lines = ink_lines(*shown, titles_x, titles_x + 180);
    ASSERT_GE(lines.size(), 4u);
    const auto [third_y0, third_y1] = lines.back();
    const auto [second_y0, second_y1] = lines[lines.size() - 2];
    EXPECT_GT(third_y0 - second_y1, 10) << "the two titles are rows apart";
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_LT(rows.back().second, second_y0) << "the first row lit, above the second title";

    // Paused at the start; then the third chapter's row clicked.
    ASSERT_TRUE(testkit::wait_for([&] { return playerctl(bus->address, {"status"}) == "Paused\n"; },
                                  std::chrono::seconds(20)))
        << playerctl(bus->address, {"status"}) << s->log();
    const int third_y = (third_y0 + third_y1) / 2;
    double at = -1;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            click_centre(*s, *win, {titles_x, third_y - 2, 120, 4});
            return testkit::wait_for(
                [&] {
                    at = std::atof(playerctl(bus->address, {"position"}).c_str());
                    return at >= 59.5;
                },
                std::chrono::seconds(3));
        },
        std::chrono::seconds(30)))
        << at << s->log();
    EXPECT_NEAR(at, 60, 0.6) << "the third chapter's start, as --probe gave it";
    auto moved = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        const auto lit = lit_rows(p, list_x, bg);
        return !lit.empty() && lit.back().first < third_y && lit.back().second > third_y;
    });
    ASSERT_TRUE(moved) << "the third row drawn as the current chapter";
    keep(*moved, "books-third-chapter.png");
    EXPECT_EQ(playerctl(bus->address, {"metadata", "title"}), "The Third Tale\n");

    // The library button over the shelf: the book as a tile whose cover the grid asked for
    // (orange, smaller than the listening page's).
    const Rgba orange{255, 165, 0, 255};
    const auto orange_in_page = [&](const compipc::Picture& p) {
        return count_like(p, 280, 60, p.w - 280, p.h - 60, orange, 30);
    };
    const int big = orange_in_page(*moved);
    ASSERT_GT(big, 40'000) << "the listening page's cover";
    std::optional<compipc::Picture> grid;
    const auto tiled = [&](const compipc::Picture& p) {
        const int n = orange_in_page(p);
        return n > 2'000 && n < big / 2;
    };
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            const auto now = capture_window(*s, win->id);
            if (now && orange_in_page(*now) > big / 2) click_centre(*s, *win, {238, 18, 14, 14});
            grid = capture_until(*s, win->id, tiled, std::chrono::seconds(4));
            return grid && tiled(*grid);
        },
        std::chrono::seconds(30)))
        << (grid ? keep(*grid, "books-library.png") : std::string()) << s->log();
    keep(*grid, "books-library.png");
}

TEST(Books_End_To_End, ControllersOnTheBusPlayStepSeekAndPause) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    const std::string book = (s->dir.path / "book.m4b").string();
    ASSERT_EQ(testing::make_m4b(book, "Three Tales", "Ann Author", 90,
                                {{0, "The First Tale"}, {30, "The Second Tale"}, {60, "The Third Tale"}}),
              "");
    const fs::path state = s->dir.path / "state";
    const std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string(),
        "XDG_STATE_HOME=" + state.string(), "XDG_CACHE_HOME=" + (s->dir.path / "cache").string(),
        "TANVO_BOOKS_AO=null", "DBUS_SESSION_BUS_ADDRESS=" + bus->address,
        "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (testkit::source_dir() / "testkit/lsan.supp").string()};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-books").string(), book}, env, error)) << error;
    ASSERT_TRUE(wait_window(*s, "tanvo-books")) << s->log();
    const auto is = [&](const std::vector<std::string>& args, const std::string& want) {
        return testkit::wait_for([&] { return playerctl(bus->address, args) == want; }, std::chrono::seconds(20));
    };
    const auto position = [&] { return std::atof(playerctl(bus->address, {"position"}).c_str()); };
    ASSERT_TRUE(is({"status"}, "Paused\n")) << s->log();
    EXPECT_EQ(playerctl(bus->address, {"metadata", "xesam:album"}), "Three Tales\n");
    EXPECT_EQ(playerctl(bus->address, {"metadata", "xesam:artist"}), "Ann Author\n");
    EXPECT_EQ(playerctl(bus->address, {"metadata", "mpris:length"}), "90000000\n");
    EXPECT_EQ(playerctl(bus->address, {"metadata", "title"}), "The First Tale\n");

    playerctl(bus->address, {"play"});
    EXPECT_TRUE(is({"status"}, "Playing\n")) << s->log();
    EXPECT_TRUE(testkit::wait_for([&] { return position() > 0.5; }, std::chrono::seconds(20))) << "the time goes on";
    playerctl(bus->address, {"next"});
    EXPECT_TRUE(is({"metadata", "title"}, "The Second Tale\n"));
    EXPECT_GE(position(), 29.9);
    playerctl(bus->address, {"position", "70"});
    EXPECT_TRUE(is({"metadata", "title"}, "The Third Tale\n"));
    EXPECT_NEAR(position(), 70, 3);
    playerctl(bus->address, {"pause"});
    EXPECT_TRUE(is({"status"}, "Paused\n"));
    // A second start hands its book over and ends; the first opens it.
    const std::string other = (s->dir.path / "other book.m4b").string();
    ASSERT_EQ(testing::make_m4b(other, "Other Tales", "Bo Writer", 20, {{0, "Only"}, {10, "Two"}}), "");
    testkit::Run_Result second = testkit::run({(bin_dir() / "tanvo-books").string(), other}, env, std::chrono::seconds(30));
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_TRUE(is({"metadata", "xesam:album"}, "Other Tales\n")) << s->log();
    EXPECT_TRUE(is({"status"}, "Paused\n")) << "a book that replaces another opens paused";

    // The first book's place is kept: the pause wrote it.
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            for (const auto& e : fs::directory_iterator(state / "tanvo/audiobooks"))
                if (e.path().extension() == ".conf" && file_text(e.path()).find("\nat=7") != std::string::npos)
                    return true;
            return false;
        },
        std::chrono::seconds(10)));
}

// Writes the e-book of these files (its package in book.opf) and starts tanvo-books on it,
// without a player.
// A figure of a process's status ("VmRSS:"), in kB; 0 when it isn't there.
std::int64_t status_kb(pid_t pid, std::string_view key) {
    std::ifstream status(std::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key)) return std::atoll(line.c_str() + key.size());
    return 0;
}

// tanvo-books started on the book at `path`.
bool run_books(Session& s, const std::string& path, std::string& error);

bool open_ebook(Session& s, const std::string& path, bookcore::fixtures::Files files, std::string& error) {
    files.insert(files.begin(),
                 {{"mimetype", "application/epub+zip"},
                  {"META-INF/container.xml",
                   "<?xml version='1.0'?><container xmlns='urn:oasis:names:tc:opendocument:xmlns:container'>"
                   "<rootfiles><rootfile full-path='book.opf' media-type='application/oebps-package+xml'/>"
                   "</rootfiles></container>"}});
    const bookcore::Bytes bytes = bookcore::fixtures::zipped(files);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return run_books(s, path, error);
}

bool run_books(Session& s, const std::string& path, std::string& error) {
    const std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "XDG_CONFIG_HOME=" + s.comp->config.string(),
        "XDG_STATE_HOME=" + (s.dir.path / "state").string(), "TANVO_BOOKS_AO=null",
        "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (testkit::source_dir() / "testkit/lsan.supp").string()};
    return run_app(s, {(bin_dir() / "tanvo-books").string(), path}, env, error);
}

// Named by a web address (or another machine's file), a book is refused in the window: the
// open page says why under its title and button, and the last book read, which opens when no
// book is named, stays closed.
TEST(Books_End_To_End, AWebAddressIsRefusedInTheWindowNotTheLastBookOpened) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const std::string last = (s->dir.path / "last.epub").string();
    const bookcore::Bytes bytes = bookcore::fixtures::zipped(
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml",
          "<?xml version='1.0'?><container xmlns='urn:oasis:names:tc:opendocument:xmlns:container'>"
          "<rootfiles><rootfile full-path='book.opf' media-type='application/oebps-package+xml'/>"
          "</rootfiles></container>"},
         {"book.opf",
          "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' version='3.0' unique-identifier='u'>"
          "<metadata xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>The Last Book</dc:title>"
          "<dc:identifier id='u'>x</dc:identifier></metadata><manifest>"
          "<item id='a' href='a.xhtml' media-type='application/xhtml+xml'/></manifest>"
          "<spine><itemref idref='a'/></spine></package>"},
         {"a.xhtml", "<html><body><h1>The Start</h1><p>Words of the last book read.</p></body></html>"}});
    std::ofstream(last, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const fs::path state = s->dir.path / "state";
    fs::create_directories(state / "tanvo" / "audiobooks");
    std::ofstream(state / "tanvo" / "audiobooks" / "last") << last;
    const std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string(),
        "XDG_STATE_HOME=" + state.string(), "TANVO_BOOKS_AO=null",
        "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (testkit::source_dir() / "testkit/lsan.supp").string()};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-books").string(), "http://example.org/a.epub"}, env, error)) << error;
    auto win = wait_window(*s, "tanvo-books");
    ASSERT_TRUE(win) << s->log();
    // The open page in the middle: its title, its button and the lines saying why (the
    // sentence wrapped, never cut at the window's edge), each far below the reader's header.
    const auto refused = [&](const compipc::Picture& p) {
        const auto lines = ink_lines(p, 300, p.w - 40);
        return lines.size() >= 3 && lines.size() <= 4 && lines.front().first > 120;
    };
    auto shown = capture_until(*s, win->id, refused);
    ASSERT_TRUE(shown) << keep(*capture_window(*s, win->id), "books-refused.png") << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    shown = capture_window(*s, win->id);
    ASSERT_TRUE(shown);
    keep(*shown, "books-refused.png");
    EXPECT_TRUE(refused(*shown)) << "the page stays; no book opened";
    const auto lines = ink_lines(*shown, 300, shown->w - 40);
    EXPECT_GT(lines[2].first, lines[1].second) << "the reason under the button";
    EXPECT_TRUE(ink_lines(*shown, shown->w - 30, shown->w - 6).empty()) << "no line runs into the window's edge";
    EXPECT_NE(s->log().find("http://example.org/a.epub"), std::string::npos) << s->log();
}

TEST(Books_End_To_End, AnEpubOpensInTheReader) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const std::string path = (s->dir.path / "small.epub").string();
    const bookcore::fixtures::Files files(
        {{"book.opf",
          "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' version='3.0' unique-identifier='u'>"
          "<metadata xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>A Small Book</dc:title>"
          "<dc:identifier id='u'>x</dc:identifier></metadata><manifest>"
          "<item id='a' href='a.xhtml' media-type='application/xhtml+xml'/></manifest>"
          "<spine><itemref idref='a'/></spine></package>"},
         {"a.xhtml", "<html><body><h1>The Start</h1><p>" + std::string(40, 'w') + " words of the first page.</p>"
                     "<p>And a second paragraph under it.</p></body></html>"}});
    ASSERT_TRUE(open_ebook(*s, path, files, error)) << error;
    auto win = wait_window(*s, "tanvo-books");
    ASSERT_TRUE(win) << s->log();
    // The title over the page, then three blocks of text down the page: the heading and two
    // paragraphs. While the book is still being read the window shows the open page, whose
    // title, button and spinner in the middle also make five lines: the reader's page is the
    // one whose first line is its header at the top.
    auto shown = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        const auto lines = ink_lines(p, 300, p.w - 40);
        return lines.size() >= 5 && lines.front().first < 56;
    });
    ASSERT_TRUE(shown) << s->log();
    keep(*shown, "books-reader.png");
    EXPECT_GT(count_unlike(*shown, 300, 80, 700, 200, shown->at(shown->w - 8, shown->h - 8)), 1500);
}

// The lines of link ink (the theme's green) met going down between x0 and x1 below the
// reader's header (whose buttons are inked so too); [y0, y1) each, with the span of x the
// ink covers.
struct Link_Line {
    int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
};
std::vector<Link_Line> link_lines(const compipc::Picture& p, int x0, int x1) {
    std::vector<Link_Line> out;
    for (int y = 56; y < p.h; ++y) {
        int lo = x1, hi = x0, n = 0;
        for (int x = x0; x < x1; ++x) {
            const Rgba c = p.at(x, y);
            if (c[1] > c[0] + 50 && c[1] > c[2] + 10) {
                ++n;
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
        if (n <= 2) continue;
        if (!out.empty() && y - out.back().y1 <= 3) {  // the underline under its letters
            out.back().y1 = y + 1;
            out.back().x0 = std::min(out.back().x0, lo);
            out.back().x1 = std::max(out.back().x1, hi + 1);
        } else {
            out.push_back({y, y + 1, lo, hi + 1});
        }
    }
    return out;
}

TEST(Books_End_To_End, ALinkInTheBookLeadsToItsPlaceInAnotherSection) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const std::string path = (s->dir.path / "linked.epub").string();
    std::string b = "<html><body>";
    for (int i = 10; i < 50; ++i) b += std::format("<p>Line {} of the second part.</p>", i);
    b += "<p id='end'><a href='https://example.org/'>A link at the anchor</a></p>";
    for (int i = 50; i < 80; ++i) b += std::format("<p>Line {} of the second part.</p>", i);
    b += "</body></html>";
    const bookcore::fixtures::Files files(
        {{"book.opf",
          "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' version='3.0' unique-identifier='u'>"
          "<metadata xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>A Linked Book</dc:title>"
          "<dc:identifier id='u'>x</dc:identifier></metadata><manifest>"
          "<item id='a' href='a.xhtml' media-type='application/xhtml+xml'/>"
          "<item id='b' href='b.xhtml' media-type='application/xhtml+xml'/></manifest>"
          "<spine><itemref idref='a'/><itemref idref='b'/></spine></package>"},
         {"a.xhtml", "<html><body><h1>The Start</h1><p>Words of the first part.</p>"
                     "<p>More words of the first part.</p><p><a href='b.xhtml#end'>Onward to the anchor</a></p>"
                     "<p>After the link.</p></body></html>"},
         {"b.xhtml", b}});
    ASSERT_TRUE(open_ebook(*s, path, files, error)) << error;
    auto win = wait_window(*s, "tanvo-books");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    win = wait_window(*s, "tanvo-books");
    ASSERT_TRUE(win);

    // The first section: the header, the heading and two paragraphs above the one link.
    std::vector<Link_Line> links;
    std::vector<std::pair<int, int>> lines;
    auto first = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        links = link_lines(p, 300, p.w - 40);
        lines = ink_lines(p, 300, p.w - 40);
        return links.size() == 1 && lines.size() >= 6;
    });
    ASSERT_TRUE(first) << s->log();
    keep(*first, "books-link.png");
    ASSERT_EQ(links.size(), 1u);
    ASSERT_GE(lines.size(), 6u);
    const Link_Line link = links[0];
    ASSERT_GT(link.y0, lines[1].second) << "the heading comes before the link";

    // Clicked through the seat: the second section shown with the anchor's paragraph (the
    // link there) whole in the upper half of the page, which the lines around it fill;
    // without the placement it would lie pages below.
    auto landed = [&](const compipc::Picture& p) {
        const std::vector<Link_Line> l = link_lines(p, 300, p.w - 40);
        const std::vector<std::pair<int, int>> t = ink_lines(p, 300, p.w - 40);
        return l.size() == 1 && t.size() >= 15 && l[0].y0 > 60 && l[0].y1 < p.h / 2 &&
               t.back().second > p.h - 80;  // filled down to the bottom
    };
    ASSERT_TRUE(
        click_centre(*s, *win, {link.x0, link.y0, std::max(link.x1 - link.x0, 1), std::max(link.y1 - link.y0, 1)}));
    const std::optional<compipc::Picture> after = capture_until(*s, win->id, landed);
    if (!after) {
        const auto now = capture_window(*s, win->id);
        FAIL() << "the link was not followed" << (now ? keep(*now, "books-link-followed.png") : "") << s->log();
    }
    keep(*after, "books-link-followed.png");
}

// The page keys through the seat: Page Down turns a page of the first section, End goes to
// its end, Right from there into the second section (its lines all links, green), and Left
// from its start back to the first section's end (no links).
TEST(Books_End_To_End, ThePageKeysTurnPagesAndSections) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const std::string path = (s->dir.path / "paged.epub").string();
    std::string a = "<html><body>", b = "<html><body>";
    for (int i = 10; i < 90; ++i) a += std::format("<p>Line {} of the first part.</p>", i);
    for (int i = 10; i < 70; ++i)
        b += std::format("<p><a href='https://example.org/{}'>Link {} of the second</a></p>", i, i);
    a += "</body></html>";
    b += "</body></html>";
    const bookcore::fixtures::Files files(
        {{"book.opf",
          "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' version='3.0' unique-identifier='u'>"
          "<metadata xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>A Paged Book</dc:title>"
          "<dc:identifier id='u'>x</dc:identifier></metadata><manifest>"
          "<item id='a' href='a.xhtml' media-type='application/xhtml+xml'/>"
          "<item id='b' href='b.xhtml' media-type='application/xhtml+xml'/></manifest>"
          "<spine><itemref idref='a'/><itemref idref='b'/></spine></package>"},
         {"a.xhtml", a},
         {"b.xhtml", b}});
    ASSERT_TRUE(open_ebook(*s, path, files, error)) << error;
    auto win = wait_window(*s, "tanvo-books");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    const std::string id = "id:" + std::to_string(win->id);
    const auto key = [&](const char* name) {
        EXPECT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " " + name)) << name;
    };
    const auto links = [&](const compipc::Picture& p) { return link_lines(p, 300, p.w - 40).size(); };
    const auto kept = [&](const char* name) {
        const auto p = capture_window(*s, win->id);
        return p ? keep(*p, name) : std::string();
    };
    const auto first_page = [&](const compipc::Picture& p) {
        return ink_lines(p, 300, p.w - 40).size() >= 15 && links(p) == 0;
    };
    auto first = capture_until(*s, win->id, first_page);
    ASSERT_TRUE(first && first_page(*first)) << s->log();
    first = capture_at_rest(*s, win->id);
    ASSERT_TRUE(first);

    // A page down: most of the page's lines are new ones.
    const auto ok = [&](const compipc::Picture& p) {
        return count_changed(*first, p, 300, 80, p.w - 340, p.h - 120) > 4000 && links(p) == 0;
    };
    key("Page_Down");
    std::optional<compipc::Picture> turned = capture_until(*s, win->id, ok);
    ASSERT_TRUE(turned) << s->log() << kept("books-page-down-failed.png");
    // Once it has come to rest the page begins at a line's top: its lines lie where the
    // first page's do (every paragraph here is one line), none cut at the top.
    turned = capture_at_rest(*s, win->id);
    ASSERT_TRUE(turned);
    keep(*turned, "books-page-down.png");
    const auto text_lines = [](const compipc::Picture& p) {
        std::vector<std::pair<int, int>> out;
        for (const auto& l : ink_lines(p, 300, p.w - 40))
            if (l.first > 56) out.push_back(l);
        return out;
    };
    const std::vector<std::pair<int, int>> before = text_lines(*first), after = text_lines(*turned);
    ASSERT_GE(before.size(), 10u);
    // The first page is filled down to the view's foot, as every page is.
    EXPECT_GT(before.back().second, first->h - 40) << keep(*first, "books-first-page.png");
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_NEAR(after[i].first, before[i].first, 1) << "line " << i;
        EXPECT_NEAR(after[i].second, before[i].second, 1) << "line " << i;
    }

    // End, then Right: the second section (links) at its start; then Left: back, no links.
    key("End");
    key("Right");
    auto second = capture_until(*s, win->id, [&](const compipc::Picture& p) { return links(p) >= 10; });
    ASSERT_TRUE(second) << s->log() << kept("books-next-section-failed.png");
    keep(*second, "books-next-section.png");
    key("Left");
    auto back = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return links(p) == 0 && ink_lines(p, 300, p.w - 40).size() >= 10;
    });
    ASSERT_TRUE(back) << s->log() << kept("books-previous-section-failed.png");
    // At rest on the section's last page: it begins at a line's top, as the first page's
    // lines lie, and holds the section's last line.
    back = capture_at_rest(*s, win->id);
    ASSERT_TRUE(back);
    keep(*back, "books-previous-section.png");
    const std::vector<std::pair<int, int>> end_lines = text_lines(*back);
    ASSERT_GE(end_lines.size(), 10u);
    for (std::size_t i = 0; i < end_lines.size(); ++i) EXPECT_NEAR(end_lines[i].first, before[i].first, 1) << i;
    EXPECT_GT(count_changed(*first, *back, 300, 80, back->w - 340, back->h - 120), 4000)
        << "the first section's end, not its start";
}

// An Arabic paragraph of 40 kB with Latin sentences where it is first cut (the first
// piece ends among them): paged through, it shows as one paragraph, its lines at one pitch
// on every page, none apart by the room between paragraphs where one piece ends and the
// next begins.
TEST(Books_End_To_End, ALongArabicParagraphIsDrawnAsOne) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const std::string arabic = "\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 ";
    std::string body;
    while (body.size() < 15'800) body += arabic;
    while (body.size() < 16'900) body += "A Latin sentence crosses the cut here. ";
    while (body.size() < 40'000) body += arabic;
    const std::string path = (s->dir.path / "arabic.epub").string();
    const bookcore::fixtures::Files files(
        {{"book.opf",
          "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' version='3.0' unique-identifier='u'>"
          "<metadata xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>One Paragraph</dc:title>"
          "<dc:identifier id='u'>x</dc:identifier></metadata><manifest>"
          "<item id='a' href='a.xhtml' media-type='application/xhtml+xml'/></manifest>"
          "<spine><itemref idref='a'/></spine></package>"},
         {"a.xhtml", "<html><body><p>" + body + "</p></body></html>"}});
    ASSERT_TRUE(open_ebook(*s, path, files, error)) << error;
    auto win = wait_window(*s, "tanvo-books");
    ASSERT_TRUE(win) << s->log();
    const std::string id = "id:" + std::to_string(win->id);
    const auto text_lines = [](const compipc::Picture& p) {
        std::vector<std::pair<int, int>> out;
        for (const auto& l : ink_lines(p, 300, p.w - 40))
            if (l.first > 56) out.push_back(l);
        return out;
    };
    const auto full = [&](const compipc::Picture& p) { return text_lines(p).size() >= 15; };
    auto page = capture_until(*s, win->id, full);
    ASSERT_TRUE(page) << s->log();
    page = capture_at_rest(*s, win->id);
    ASSERT_TRUE(page);
    // The lines' pitch: the distance from one line's top to the next's most met on the
    // first page (all of it the first piece).
    std::map<int, int> pitches;
    {
        const auto lines = text_lines(*page);
        for (std::size_t i = 1; i < lines.size(); ++i) ++pitches[lines[i].first - lines[i - 1].first];
    }
    const int pitch = std::ranges::max_element(pitches, {}, [](const auto& e) { return e.second; })->first;
    ASSERT_GT(pitch, 10);
    int pages = 0;
    for (; pages < 40; ++pages) {
        // From one line's top to the next's no more than the pitch (an Arabic letter's dots
        // drawn apart from its line only come nearer).
        const auto lines = text_lines(*page);
        int widest = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) widest = std::max(widest, lines[i].first - lines[i - 1].first);
        const std::string kept = keep(*page, std::format("books-arabic-{}.png", pages).c_str());
        EXPECT_LE(widest, pitch + 2) << "page " << pages << kept;
        EXPECT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Page_Down"));
        const compipc::Picture was = *page;
        auto turned = capture_until(
            *s, win->id,
            [&](const compipc::Picture& p) { return count_changed(was, p, 300, 80, p.w - 340, p.h - 120) > 0; },
            std::chrono::seconds(10));
        if (!turned) break;  // the paragraph's last page
        page = capture_at_rest(*s, win->id);
        ASSERT_TRUE(page);
    }
    EXPECT_GE(pages, 5) << "paged on past the first cut, on the fourth page";
}

// A chapter of one 50 MB word (the whole book 50 kB): Page Down from the first chapter shows
// it, a page of its lines, and the window goes on answering the keys (Home, then Left back
// to the first chapter) while the program's memory stays within a bound.
TEST(Books_End_To_End, AChapterOfOneLongWordPagesOn) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const std::string path = (s->dir.path / "long.epub").string();
    ASSERT_EQ(testing::make_one_paragraph_epub(path, "word"), "");
    ASSERT_TRUE(run_books(*s, path, error)) << error;
    auto win = wait_window(*s, "tanvo-books");
    ASSERT_TRUE(win) << s->log();
    const std::string id = "id:" + std::to_string(win->id);
    const auto key = [&](const char* name) {
        EXPECT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " " + name)) << name;
    };
    const auto kept = [&](const char* name) {
        const auto p = capture_window(*s, win->id);
        return p ? keep(*p, name) : std::string();
    };
    const auto lines = [](const compipc::Picture& p) {
        std::size_t n = 0;
        for (const auto& l : ink_lines(p, 300, p.w - 40)) n += l.first > 56;
        return n;
    };
    // The first chapter: its heading and one line.
    const auto first = [&](const compipc::Picture& p) {
        const std::size_t n = lines(p);
        return n >= 2 && n <= 4 && ink_lines(p, 300, p.w - 40).front().first < 56;
    };
    ASSERT_TRUE(capture_until(*s, win->id, first)) << s->log() << kept("books-long-first-failed.png");
    ASSERT_TRUE(settle(*s, win->id));

    const std::int64_t before_kb = status_kb(s->app.pid, "VmRSS:");
    ASSERT_GT(before_kb, 0);

    // Page Down: the long chapter, its lines down the whole page.
    key("Page_Down");
    const auto long_page = [&](const compipc::Picture& p) { return lines(p) >= 15; };
    auto shown = capture_until(*s, win->id, long_page, std::chrono::seconds(30));
    ASSERT_TRUE(shown) << s->log() << kept("books-long-word-failed.png");
    keep(*shown, "books-long-word.png");
    for (int i = 0; i < 3; ++i) key("Page_Down");
    ASSERT_TRUE(settle(*s, win->id));
    shown = capture_window(*s, win->id);
    ASSERT_TRUE(shown && long_page(*shown)) << kept("books-long-word-paged.png");
    // End: the chapter's last page, drawn at once rather than after a glide down thousands
    // of rows (a page on from there is the next chapter); and Left from that one back to
    // this chapter's end, built again.
    const auto end_pressed = std::chrono::steady_clock::now();
    key("End");
    shown = capture_at_rest(*s, win->id);
    const double end_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - end_pressed).count();
    ASSERT_TRUE(shown && long_page(*shown)) << kept("books-long-end-failed.png");
    keep(*shown, "books-long-end.png");
    std::printf("tanvo-books: End to the chapter's last page at rest in %.2f s\n", end_s);
    EXPECT_LT(end_s, 10.0);
    key("Page_Down");
    ASSERT_TRUE(capture_until(*s, win->id, first, std::chrono::seconds(30)))
        << s->log() << kept("books-long-after-end-failed.png");
    key("Left");
    ASSERT_TRUE(capture_until(*s, win->id, long_page, std::chrono::seconds(30)))
        << s->log() << kept("books-long-back-to-end-failed.png");
    ASSERT_TRUE(settle(*s, win->id));
    // Home, then Left: back in the first chapter.
    key("Home");
    ASSERT_TRUE(settle(*s, win->id));
    key("Left");
    ASSERT_TRUE(capture_until(*s, win->id, first, std::chrono::seconds(30)))
        << s->log() << kept("books-long-back-failed.png");
    // The program's memory rose by the chapter's text a few times over (and what the
    // sanitizer keeps of memory freed), not by its layout, which took gigabytes.
    const std::int64_t peak_kb = status_kb(s->app.pid, "VmHWM:");
    std::printf("tanvo-books: %lld MB resident before the chapter, at most %lld MB after\n",
                static_cast<long long>(before_kb / 1024), static_cast<long long>(peak_kb / 1024));
    EXPECT_LT(peak_kb - before_kb, 700 * 1024);
}

}  // namespace
}  // namespace veska_books
