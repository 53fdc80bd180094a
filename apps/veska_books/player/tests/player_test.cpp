// The transport on the real libmpv player with the null audio output (a player made once
// per process, so these cases run alone): an audiobook cut short says so when a chapter
// past its cut is chosen, takes its real length, and still plays; on a private PipeWire
// its sound stream carries Books' name, icon name and media role (read with pw-dump).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "apps/veska_books/core/state.hpp"
#include "apps/veska_books/testing/books.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace veska_books {
namespace {

namespace fs = std::filesystem;

// Hands the player's reports to the transport until `done` holds; false after 20 s.
template <class Done>
bool pump(State& s, Done done) {
    double last_time = -100;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        Player_Report r;
        if (player_event(0.1, last_time, r) == Event_Read::Report) heard(s, r);
    }
    return true;
}

TEST(BooksPlayer, ABookCutShortSaysSoWhenAChapterPastTheCutIsChosen) {
    testkit::Temp_Dir dir("books-cut");
    const fs::path path = dir.path / "cut tales.m4b";
    ASSERT_EQ(testing::make_m4b(path.string(), "Cut Tales", "Ann Author", 12, {{0, "One"}, {4, "Two"}, {8, "Three"}}),
              "");
    // Twelve seconds claimed at the front; the sound cut at about two fifths.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() * 2 / 5);
    Book_Read r = book_read(path.string());
    ASSERT_TRUE(r.book) << r.err;
    ASSERT_NEAR(r.book->total, 12, 0.1) << "read at the length it claims";
    ASSERT_EQ(r.book->chapters.size(), 3u);

    ASSERT_TRUE(mpv_start("null"));
    State s;
    s.player_ready = true;
    s.opening = path.string();
    opened(s, msg::Opened{std::make_shared<Book>(*r.book), "", path.string()});
    ASSERT_TRUE(s.book);
    chapter_step(s, 1);
    chapter_step(s, 1);
    EXPECT_DOUBLE_EQ(s.pos, 8) << "the third chapter, past the cut";
    play_pause(s);
    ASSERT_TRUE(pump(s, [&] { return !s.toasts.empty(); })) << s.pos;
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_TRUE(s.toasts[0].text.starts_with("\u201cCut Tales\u201d ends early: it stops at 0:0")) << s.toasts[0].text;
    EXPECT_TRUE(s.toasts[0].text.ends_with(", not at the 0:12 it claims.")) << s.toasts[0].text;
    EXPECT_GT(s.book->total, 3);
    EXPECT_LT(s.book->total, 7) << "its real length";
    EXPECT_LE(s.pos, s.book->total);
    ASSERT_EQ(s.book->chapters.size(), 2u) << "the chapter past the end is not in the file";
    EXPECT_NEAR(s.book->chapters[1].dur, s.book->total - 4, 1e-9);

    // What is in the file still plays.
    seek(s, 0.5);
    if (s.paused) play_pause(s);
    EXPECT_TRUE(pump(s, [&] { return s.pos > 1.5 && !s.ended; })) << s.pos;
    EXPECT_EQ(s.toasts.size(), 1u);
    set("pause", "yes");
}

TEST(BooksPlayer, TheSoundStreamNamesTheProgramItsIconAndItsRole) {
    auto pw = testkit::start_sound_server("speakers");
    ASSERT_TRUE(pw) << pw.error();
    testkit::Env_Guard env;
    env.set_all(pw->env());
    testkit::Temp_Dir dir("books-stream");
    const fs::path path = dir.path / "tales.m4b";
    ASSERT_EQ(testing::make_m4b(path.string(), "Tales", "Ann Author", 30, {{0, "One"}}), "");
    Book_Read r = book_read(path.string());
    ASSERT_TRUE(r.book) << r.err;
    ASSERT_TRUE(mpv_start("pipewire"));
    State s;
    s.player_ready = true;
    s.opening = path.string();
    opened(s, msg::Opened{std::make_shared<Book>(*r.book), "", path.string()});
    play_pause(s);
    std::vector<std::map<std::string, std::string>> streams;
    ASSERT_TRUE(testkit::wait_for([&] { return !(streams = testkit::pipewire_streams(*pw)).empty(); },
                                  std::chrono::seconds(30)))
        << pw->log_text();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["application.name"], "Books");
    EXPECT_EQ(streams[0]["application.icon-name"], "tanvo-books");
    EXPECT_EQ(streams[0]["media.role"], "Music");
    set("pause", "yes");
}

}  // namespace
}  // namespace veska_books
