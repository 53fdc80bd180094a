// The transport on the real libmpv player with the null audio output (a player made once
// per process, so these cases run alone): an audiobook cut short, whole or in a part of
// several, is read at its real length and says so once as it opens (not again where
// playback ends), and the rest still plays; on a private PipeWire
// its sound stream carries Books' name, icon name and media role (read with pw-dump).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <format>
#include <fstream>
#include <sstream>
#include <tuple>

#include "apps/avprobe/testing/media.hpp"
#include "apps/veska_books/core/state.hpp"
#include "apps/veska_books/testing/books.hpp"
#include "testkit/cost.hpp"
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

// Cuts the file at `path` to this fraction of its bytes.
void cut(const fs::path& path, double fraction) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction));
}

TEST(BooksPlayer, ABookCutShortIsReadAtItsRealLengthAndSaysSoOnceAsItOpens) {
    testkit::Temp_Dir dir("books-cut");
    const fs::path path = dir.path / "cut tales.m4b";
    ASSERT_EQ(testing::make_m4b(path.string(), "Cut Tales", "Ann Author", 12, {{0, "One"}, {4, "Two"}, {8, "Three"}}),
              "");
    // Twelve seconds claimed at the front; the sound cut at about half.
    cut(path, 0.5);
    Book_Read r = book_read(path.string());
    ASSERT_TRUE(r.book) << r.err;
    EXPECT_GT(r.book->total, 4.5);
    EXPECT_LT(r.book->total, 8) << "read at its real length";
    EXPECT_NEAR(r.book->parts[0].claimed, 12, 0.1);
    ASSERT_EQ(r.book->chapters.size(), 2u) << "the chapter past the end is not in the file";
    EXPECT_NEAR(r.book->chapters[1].dur, r.book->total - 4, 1e-9);

    ASSERT_TRUE(mpv_start("null"));
    State s;
    s.player_ready = true;
    s.opening = path.string();
    opened(s, msg::Opened{std::make_shared<Book>(*r.book), "", path.string()});
    ASSERT_TRUE(s.book);
    ASSERT_EQ(s.toasts.size(), 1u) << "said as it opens";
    EXPECT_EQ(s.toasts[0].text,
              std::format("\u201cCut Tales\u201d ends early: it stops at {}, not at the 0:12 it claims.",
                          clock(r.book->total)));
    chapter_step(s, 1);
    EXPECT_DOUBLE_EQ(s.pos, 4) << "the last chapter in the file";
    play_pause(s);
    ASSERT_TRUE(pump(s, [&] { return s.ended; })) << s.pos;
    EXPECT_EQ(s.toasts.size(), 1u) << "not said again where it ends";
    EXPECT_NEAR(s.book->total, r.book->total, 2) << "its real length";
    EXPECT_LE(s.pos, s.book->total);

    // What is in the file still plays, and the end is said once.
    seek(s, 0.5);
    if (s.paused) play_pause(s);
    EXPECT_TRUE(pump(s, [&] { return s.pos > 1.5 && !s.ended; })) << s.pos;
    EXPECT_EQ(s.toasts.size(), 1u);
    set("pause", "yes");
}

// A book of three parts whose middle one is cut in half: read at its real length from the
// start (and again when it is opened again), that part named as ending early as the book
// opens, and where playback runs off the cut part into the next one, the next plays on.
TEST(BooksPlayer, APartCutShortInTheMiddleSaysSoAndTheNextPlays) {
    testkit::Temp_Dir dir("books-cut-part");
    const fs::path folder = dir.path / "Three Parts";
    fs::create_directories(folder);
    for (const auto& [name, seconds] : {std::pair{"01 One.m4a", 6.0}, {"02 Two.m4a", 10.0}, {"03 Three.m4a", 6.0}})
        ASSERT_EQ(testing::make_m4b((folder / name).string(), name, "Ann Author", seconds, {}), "");
    cut(folder / "02 Two.m4a", 0.5);
    Book_Read r = book_read(folder.string());
    ASSERT_TRUE(r.book) << r.err;
    ASSERT_EQ(r.book->parts.size(), 3u);
    const Part& two = r.book->parts[1];
    EXPECT_NEAR(two.claimed, 10, 0.1);
    EXPECT_GT(two.dur, 3);
    EXPECT_LT(two.dur, 7) << "the middle part at its real length";
    EXPECT_NEAR(r.book->parts[2].start, 6 + two.dur, 1e-9);
    EXPECT_NEAR(r.book->total, 12 + two.dur, 0.2);
    ASSERT_EQ(r.book->chapters.size(), 3u);
    EXPECT_NEAR(r.book->chapters[2].start, r.book->parts[2].start, 1e-9);

    ASSERT_TRUE(mpv_start("null"));
    State s;
    s.player_ready = true;
    s.opening = folder.string();
    opened(s, msg::Opened{std::make_shared<Book>(*r.book), "", folder.string()});
    ASSERT_TRUE(s.book);
    ASSERT_EQ(s.toasts.size(), 1u) << "said as it opens";
    seek(s, 6 + two.dur - 1.5);  // just before the cut
    play_pause(s);
    EXPECT_TRUE(s.toasts[0].text.starts_with("\u201c02 Two.m4a\u201d ends early: it stops at 0:0")) << s.toasts[0].text;
    EXPECT_TRUE(s.toasts[0].text.ends_with(", not at the 0:10 it claims.")) << s.toasts[0].text;
    const double third = s.book->parts[2].start;
    EXPECT_TRUE(pump(s, [&] { return s.part == 2 && s.pos > third + 1; })) << "the third part plays on: " << s.pos;
    EXPECT_EQ(s.toasts.size(), 1u);
    EXPECT_FALSE(s.ended);
    set("pause", "yes");

    // Opened again, it shows its real length before it plays.
    Book_Read again = book_read(folder.string());
    ASSERT_TRUE(again.book) << again.err;
    EXPECT_NEAR(again.book->total, r.book->total, 1e-9);
    std::ifstream info(book_file(again.book->fp, "info"));
    std::stringstream text;
    text << info.rdbuf();
    EXPECT_NE(text.str().find(std::format("total={:.1f}\n", r.book->total)), std::string::npos)
        << "the shelf's information has the real length, not the claimed 22 s: " << text.str();
}

// Audiobooks whose tags hold 100,000 entries: an Opus sat at 0:00 for minutes, silent, and an
// M4B sounded after 198 s, as the player parsed every entry. Each sounds at once, and a
// Matroska book of a Tags element over 64 MiB alike; once it has played no thread of the
// player works on.
TEST(BooksPlayer, ABookOfHugeTagsSoundsAtOnce) {
    testkit::Temp_Dir dir("books-huge-tags");
    ASSERT_TRUE(mpv_start("null"));
    for (const auto& [name, entries, value] :
         {std::tuple{"big.opus", 100'000, 0}, {"big.m4b", 100'000, 0}, {"huge.mka", 220'000, 300}}) {
        SCOPED_TRACE(name);
        const fs::path path = dir.path / name;
        ASSERT_EQ(avprobe::testing::make_song_with_entries(path.string(), entries, std::size_t(value)), "");
        Book_Read r = book_read(path.string());
        ASSERT_TRUE(r.book) << r.err;
        EXPECT_EQ(r.book->title, "Big Song");
        State s;
        s.player_ready = true;
        s.opening = path.string();
        opened(s, msg::Opened{std::make_shared<Book>(*r.book), "", path.string()});
        ASSERT_TRUE(s.book);
        play_pause(s);
        EXPECT_TRUE(pump(s, [&] { return s.pos > 0.3; })) << "still at " << s.pos;
        set("pause", "yes");
        cmd({"stop"});
        EXPECT_EQ(testkit::busy_threads(std::chrono::seconds(2)), std::vector<int>{});
        fs::remove(path);
    }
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
