// Opening audiobooks into the state, start-up without libmpv, and the covers' store, on the
// recording stand-in for libmpv and a private state folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <format>
#include <fstream>
#include <set>

#include "apps/appdb/testing/entry_argv.hpp"
#include "apps/veska_books/testing/fake_mpv.hpp"
#include "sys/uri/uri.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"
#include "veska/picture/image.hpp"

namespace veska_books {
namespace {

using testing::fake_mpv;

std::string slurp(const std::string& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), {}};
}

// What the launcher and Open With hand over: the entry's Exec line with the book's URI, and
// the path itself, name the book; an address of another kind is refused with the reason.
TEST(BooksCommandLine, OpensWhatItsEntryHandsOver) {
    testkit::Temp_Dir dir;
    const std::string book = (dir.path / (std::string(appdb_testing::awkward_name) + ".epub")).string();
    std::ofstream(book) << "x";
    const auto by_entry = appdb_testing::entry_argv(appdb_testing::source_entry("veska_books", "tanvo-books"), book);
    ASSERT_EQ(by_entry, (std::vector<std::string>{"tanvo-books", uri::file_uri(book)}));
    for (const auto& argv : {by_entry, std::vector<std::string>{"tanvo-books", book}}) {
        const char* words[] = {argv[0].c_str(), argv[1].c_str()};
        EXPECT_EQ(first_book(2, words), book) << argv[1];
    }
    const char* none[] = {"tanvo-books", ""};
    EXPECT_EQ(first_book(2, none), "");
    const char* web[] = {"tanvo-books", "https://example.org/a.epub"};
    EXPECT_EQ(first_book(2, web), std::unexpected("\u201chttps://example.org/a.epub\u201d can't be opened: only files "
                                                  "on this computer can, not \u201chttps:\u201d addresses."));
}

struct BooksOpen : ::testing::Test {
    testkit::Temp_Dir dir{"books-open"};
    State s;
    void SetUp() override {
        setenv("XDG_STATE_HOME", (dir.path / "state").c_str(), 1);
        std::filesystem::create_directories(dir.path / "state/tanvo/audiobooks");
        testing::fake_install();
        s.player_ready = true;
    }
    void TearDown() override { testing::fake_reset(); }
    std::shared_ptr<Book> book(std::vector<double> parts, std::vector<double> chapters, std::string key) {
        auto b = std::make_shared<Book>(testing::book_of(std::move(parts), std::move(chapters)));
        b->fp = std::move(key);
        b->path = (dir.path / b->fp).string();
        return b;
    }
    Cmd open(std::shared_ptr<Book> b) {
        s.opening = b->path;
        return opened(s, msg::Opened{.book = b, .path = b->path});
    }
};

TEST_F(BooksOpen, AtItsSavedPlaceClampedWithItsSpeedAndThePartsLoaded) {
    auto b = book({1000, 3000}, {0, 500}, "k1");
    std::ofstream(book_file("k1", "conf")) << "at=5000\nspeed=3.0\nupdated=1600000000\n";
    open(b);
    EXPECT_DOUBLE_EQ(s.pos, 3999);
    EXPECT_EQ(s.speed, 3);
    EXPECT_EQ(s.part, 1);
    EXPECT_TRUE(s.paused);
    EXPECT_EQ(s.paused_at, 1'600'000'000);
    const std::vector<std::string> want = {
        "set volume 100", "cmd loadfile /books/test/1.mp3 replace", "cmd loadfile /books/test/2.mp3 append",
        "cmd playlist-play-index 1", "set speed 3.000", "set pause yes"};
    EXPECT_EQ(fake_mpv().calls, want);
    // The part sought into is placed once it has loaded, not by libmpv's "start".
    fake_mpv().calls.clear();
    fake_mpv().playlist_pos = 1;
    Player_Report loaded;
    loaded.loaded = true;
    heard(s, loaded);
    EXPECT_EQ(fake_mpv().calls, std::vector<std::string>{"cmd seek 2999.000 absolute"});
    EXPECT_EQ(last_load(), b->path);
    EXPECT_NE(slurp(book_file("k1", "info")).find("title=Test Book\n"), std::string::npos);
}

// A book the command line names by another machine's or a web address is refused in the
// window, as the other programs refuse it; the last book read stays closed meanwhile.
TEST_F(BooksOpen, ARefusedAddressIsSaidInTheWindowInsteadOfTheLastBook) {
    const std::string last = (dir.path / "last.epub").string();
    std::ofstream(last) << "x";
    last_save(last);
    for (const char* address : {"http://example.org/a.epub", "file://otherhost/home/a/b.epub", ""}) {
        SCOPED_TRACE(address);
        const char* words[] = {"tanvo-books", address};
        const auto first = first_book(2, words);
        State fresh;
        fresh.refused = first ? std::string() : first.error();
        EXPECT_EQ(fresh.refused.empty(), *address == 0);
        (void)start(fresh);
        if (*address) {
            EXPECT_EQ(fresh.open_error, fresh.refused);
            EXPECT_NE(fresh.open_error.find(address), std::string::npos) << fresh.open_error;
            EXPECT_EQ(fresh.opening, "");
        } else {
            EXPECT_EQ(fresh.opening, last) << "without a book named, the last one opens";
        }
    }
}

TEST_F(BooksOpen, AStaleResultIsDroppedAndTheBookmarksTabIsChosenForABookWithoutChapters) {
    auto first = book({100}, {}, "k2");
    auto second = book({100}, {0}, "k3");
    std::ofstream(book_file("k3", "marks")) << "@20.0|b\n@10.0|a\n";
    s.opening = second->path;
    EXPECT_EQ(opened(s, msg::Opened{.book = first, .path = first->path}).core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(s.book) << "the first of two quick opens is not taken";
    open(second);
    EXPECT_EQ(s.book, second);
    ASSERT_EQ(s.marks.size(), 2u);
    EXPECT_EQ(s.marks[0].note, "a");
    EXPECT_EQ(s.tab, 1);
    // Opening it again only brings it forward.
    s.window = false;
    EXPECT_EQ(open_book(s, second->path).core.kind, veska::Cmd_Kind::None);
    EXPECT_TRUE(s.window);
    EXPECT_TRUE(s.opening.empty());
    // A failed open keeps the loaded book and says why, in a toast: the page of open
    // buttons, whose line it was, is not in sight.
    s.opening = "/gone";
    opened(s, msg::Opened{.err = std::string(not_found_text), .path = "/gone"});
    EXPECT_EQ(s.book, second);
    ASSERT_FALSE(s.toasts.empty());
    EXPECT_EQ(s.toasts.back().text, "Couldn't open “gone”. That book can't be found.");
}

TEST_F(BooksOpen, ABookThatWontOpenIsToldByNameWhileAnotherPlays) {
    // A random-bytes m4b read for real: the probe refuses it.
    const std::string bad = (dir.path / "bad.m4b").string();
    std::ofstream(bad) << std::string(4096, '\x5a');
    const Book_Read read = book_read(bad);
    ASSERT_FALSE(read.book);
    // With nothing open, the page of open buttons says it on its line.
    s.opening = bad;
    opened(s, msg::Opened{.err = read.err, .path = bad});
    EXPECT_EQ(s.open_error, unplayable_text);
    EXPECT_TRUE(s.toasts.empty());
    // Over a book that plays, a toast names the file; the book plays on.
    auto playing = book({100}, {0}, "k9");
    open(playing);
    s.paused = false;
    s.open_error.clear();
    s.opening = bad;
    opened(s, msg::Opened{.err = read.err, .path = bad});
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "Couldn't open “bad.m4b”. That file can't be played.");
    EXPECT_EQ(s.book, playing);
    EXPECT_FALSE(s.paused);
}

// A book that holds less than its file claims: where the probe found it so, that is said
// once as it opens and not again where playback ends; where only playback finds it, at
// the end.
TEST_F(BooksOpen, ACutBookIsSaidToEndEarlyOnce) {
    const std::string said = "\u201cTest Book\u201d ends early: it stops at 1:28, not at the 3:00 it claims.";
    const struct Case {
        bool probe_knew;
        std::size_t at_open;
    } cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases) {
        s = State{};
        s.player_ready = true;
        auto b = book({180}, {0, 60, 120}, c.probe_knew ? "cut-known" : "cut-unknown");
        if (c.probe_knew) part_shorten(*b, 0, 88);
        open(b);
        ASSERT_EQ(s.toasts.size(), c.at_open) << c.probe_knew;
        if (c.at_open) EXPECT_EQ(s.toasts[0].text, said);
        s.pos = 88;
        heard(s, Player_Report{.what = Watched::Eof, .flag = true});
        ASSERT_EQ(s.toasts.size(), 1u) << "said once in all: " << c.probe_knew;
        EXPECT_EQ(s.toasts[0].text, said);
        EXPECT_NEAR(s.book->total, 88, 1e-9);
    }
}

// A book handed over that isn't there: on the page of open buttons its line says so; over
// a book that is open, a toast does.
TEST_F(BooksOpen, ABookThatIsntThereIsSaidSo) {
    s.first = (dir.path / "nonexistent" / "book.epub").string();
    start(s);
    EXPECT_EQ(s.open_error, "\u201cbook.epub\u201d isn't there.");
    EXPECT_TRUE(s.opening.empty());
    open(book({100}, {0}, "k7"));
    missing_book(s, "/nonexistent/x.m4b");
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "\u201cx.m4b\u201d isn't there.");
    EXPECT_TRUE(s.book);
}

// A FIFO or a link to a device under a book's name (chosen, handed over, from the shelf) is
// said at once by the name it was given, and nothing is read; a folder is an audiobook.
TEST_F(BooksOpen, WhatIsntABookFileIsSaidAtOnceByItsName) {
    ASSERT_EQ(::mkfifo((dir.path / "pipe.epub").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.path / "zero.m4b");
    EXPECT_EQ(open_book(s, (dir.path / "pipe.epub").string()).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.open_error, "\u201cpipe.epub\u201d is a named pipe, not a file.");
    EXPECT_TRUE(s.opening.empty());
    open(book({100}, {0}, "k8"));
    open_book(s, (dir.path / "zero.m4b").string());
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "\u201czero.m4b\u201d is a device, not a file.");
    EXPECT_TRUE(s.book);
    std::filesystem::create_directories(dir.path / "Parts");
    EXPECT_EQ(open_book(s, (dir.path / "Parts").string()).core.kind, veska::Cmd_Kind::Job);
}

TEST_F(BooksOpen, WithoutLibmpvNoAudiobookOpensAndTheWindowSaysWhy) {
    testing::fake_reset();
    mpv().tried = true;  // as after a failed load
    State t;
    const std::string m4b = (dir.path / "x.m4b").string();
    std::ofstream(m4b) << "x";
    t.first = m4b;
    Cmd c = start(t);
    EXPECT_FALSE(t.player_ready);
    EXPECT_EQ(t.open_error, "Books needs mpv's library to play (the libmpv2 package).");
    EXPECT_TRUE(t.opening.empty());
    EXPECT_TRUE(c.core.cmds.empty()) << "no event reader, no poster, no open job";
    EXPECT_EQ(open_book(t, m4b).core.kind, veska::Cmd_Kind::None);
    t.first = (dir.path / "y.epub").string();
    std::ofstream(t.first) << "x";
    start(t);
    EXPECT_EQ(t.opening, t.first) << "e-books still open";
}

TEST_F(BooksOpen, CloseQuitsUnlessABookPlays) {
    s.book = book({100}, {}, "k4");
    s.paused = false;
    EXPECT_EQ(update(s, Msg{msg::Close{}}).core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(s.window);
    EXPECT_TRUE(keep_running(s));
    std::vector<veska::Surface_Desc> out;
    surfaces(s, out);
    EXPECT_TRUE(out.empty());
    s.paused = true;
    EXPECT_EQ(update(s, Msg{msg::Close{}}).core.kind, veska::Cmd_Kind::Quit);
    s.window = true;
    surfaces(s, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].title, "Books");
}

TEST_F(BooksOpen, ForgettingThePlayingBookUnloadsItAndDeletesItsFiles) {
    auto b = book({100}, {}, "k5");
    std::ofstream(b->path) << "x";  // the shelf lists books whose path is there
    open(b);
    std::ofstream(book_file("k5", "marks")) << "@1.0|a\n\n@2.0\n";
    s.shelf = shelf_read();
    ASSERT_EQ(s.shelf.size(), 1u);
    update(s, Msg{msg::Forget_Ask{0}});
    EXPECT_EQ(s.forget_key, "k5");
    EXPECT_EQ(s.forget_marks, 2);
    s.paused = false;
    s.sleep = 1;
    fake_mpv().calls.clear();
    update(s, Msg{msg::Forget_Do{}});
    EXPECT_FALSE(s.book);
    EXPECT_EQ(s.sleep, 0);
    EXPECT_EQ(fake_mpv().calls.front(), "cmd stop");
    EXPECT_FALSE(std::filesystem::exists(book_file("k5", "conf")));
    EXPECT_FALSE(std::filesystem::exists(book_file("k5", "marks")));
    EXPECT_TRUE(s.shelf.empty());
    ASSERT_FALSE(s.toasts.empty());
    EXPECT_EQ(s.toasts.back().text, "Forgot “Test Book”");
    const std::size_t toasts = s.toasts.size();
    update(s, Msg{msg::Forget_Do{}});
    EXPECT_EQ(s.toasts.size(), toasts) << "no question pending: nothing";

    std::ofstream(book_file("k6", "conf")) << "x";
    forget("../k6");
    forget("");
    EXPECT_TRUE(std::filesystem::exists(book_file("k6", "conf")));
}

TEST(BooksCovers, GridCoversAreSquaredAndTheStoreIsBounded) {
    struct Case {
        int w, h, side, row0, col0;
    };
    const Case cases[] = {{200, 100, 200, 100, 0}, {100, 200, 200, 0, 50}, {101, 100, 101, 1, 0}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(c.w) * c.h * 4, 255);
        int side = 0;
        const std::vector<std::uint8_t> sq = squared(px, c.w, c.h, side);
        ASSERT_EQ(side, c.side);
        const auto at = [&](int x, int y) { return sq[(static_cast<std::size_t>(y) * side + x) * 4 + 3]; };
        EXPECT_EQ(at(c.col0, c.row0), 255) << c.w << "×" << c.h;
        if (c.row0 > 0) EXPECT_EQ(at(c.col0, c.row0 - 1), 0);
        if (c.col0 > 0) EXPECT_EQ(at(c.col0 - 1, c.row0), 0);
        EXPECT_EQ(at(c.col0 + c.w - 1, c.row0 + c.h - 1), 255);
    }
    State s;
    EXPECT_EQ(cover_wanted(s, "", Cover_Kind::Shelf).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(cover_wanted(s, "/c.png", Cover_Kind::Grid).core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(cover_wanted(s, "/c.png", Cover_Kind::Grid).core.kind, veska::Cmd_Kind::None) << "asked once";
    EXPECT_EQ(cover_wanted(s, "/c.png", Cover_Kind::Big).core.kind, veska::Cmd_Kind::Job) << "each size its own";
    s.pictures.cap = 2;
    const auto img = [] { return std::make_shared<veska::Image>(); };
    picture_keep(s, "s:/a", img());
    picture_keep(s, "s:/b", img());
    EXPECT_NE(picture(s, "s:/a"), nullptr);  // shown: /b is now the least recent
    picture_keep(s, "s:/c", img());
    EXPECT_EQ(picture(s, "s:/b"), nullptr);
    EXPECT_NE(picture(s, "s:/a"), nullptr);
    EXPECT_EQ(s.pictures.leaving.size(), 1u) << "the dropped picture goes to the window to let go of";
    picture_keep(s, "s:/a", img());
    EXPECT_EQ(s.pictures.leaving.size(), 2u) << "a second picture for a key frees the first";
    EXPECT_EQ(s.pictures.held.size(), 2u);
    EXPECT_FALSE(s.pictures.asked.contains("s:/b")) << "dropped: asked again when shown again";
}

TEST(BooksCovers, TheLibraryAsksForTheTileCoversOfTheRowsInViewOnly) {
    const auto shelf = [] {
        std::vector<Shelved> rows;
        for (int i = 0; i < 10; ++i)
            rows.push_back({.key = std::format("k{}", i), .path = std::format("/b/{}.epub", i),
                            .title = std::format("Book {}", i), .cover = i == 4 ? "" : std::format("/c/{}.jpg", i)});
        return rows;
    };
    struct Case {
        std::int64_t first, last;
        std::vector<int> rows;  // whose tile covers are asked for
    };
    const Case cases[] = {
        {-3, 100, {0, 1, 2, 3, 5, 6, 7, 8, 9}},  // clamped to the shelf; row 4 has no cover
        {2, 6, {2, 3, 5}},
        {9, 10, {9}},
        {8, 3, {}},
        {10, 12, {}},
        {-5, 0, {}},
    };
    for (const Case& c : cases) {
        State s;
        s.shelf = shelf();
        const Cmd cmd = update(s, Msg{msg::Library_Range{c.first, c.last}});
        std::set<std::string> want;
        for (int r : c.rows) want.insert(std::format("g:/c/{}.jpg", r));
        std::set<std::string> asked;
        for (const auto& [key, on] : s.pictures.asked) asked.insert(key);
        EXPECT_EQ(asked, want) << c.first << ".." << c.last;
        EXPECT_EQ(veska_test::cmd_leaves(cmd.core).size(), c.rows.size()) << c.first << ".." << c.last;
        if (c.rows.empty()) EXPECT_EQ(cmd.core.kind, veska::Cmd_Kind::None);
        // The same rows again: nothing more to decode.
        EXPECT_EQ(update(s, Msg{msg::Library_Range{c.first, c.last}}).core.kind, veska::Cmd_Kind::None);
    }

    // Shown on its message; opening a book from it, or choosing Listen or Read, leaves it.
    State s;
    s.shelf = shelf();
    update(s, Msg{msg::Library_Show{true}});
    EXPECT_TRUE(s.library_shown);
    update(s, Msg{msg::Shelf_Open{1}});
    EXPECT_FALSE(s.library_shown);
    EXPECT_EQ(s.opening, "/b/1.epub");
    update(s, Msg{msg::Library_Show{true}});
    update(s, Msg{msg::Show{Show::Listen}});
    EXPECT_FALSE(s.library_shown);
}

}  // namespace
}  // namespace veska_books
