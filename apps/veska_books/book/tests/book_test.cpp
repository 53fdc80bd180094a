// Audiobooks read from files ffmpeg made: a folder of parts and an m4b with chapters; the
// place, bookmark and information files; the --probe printout.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/avprobe/testing/media.hpp"
#include "apps/veska_books/book/book.hpp"
#include "apps/veska_books/testing/books.hpp"
#include "testkit/testkit.hpp"

namespace veska_books {
namespace {

namespace fs = std::filesystem;

// Runs the book reader, the state files and the wordings against real files and compares the
// results with worked values. Each fixture test gets its own temporary folder and points
// XDG_STATE_HOME into it, so the paths from book_file lie there and no user state is touched. The
// state tests write a file by hand in the older or damaged form, read it, then save and compare
// the bytes on disk.
std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct BooksFiles : ::testing::Test {
    testkit::Temp_Dir dir{"books"};
    // The last argument makes setenv replace a value that is already there. It has to run before
    // the first book_file call, which takes its folder from this variable.
    void SetUp() override { setenv("XDG_STATE_HOME", (dir.path / "state").c_str(), 1); }
    // "Part 10.ogg" after "Part 2.ogg": three parts of 2, 3 and 4 seconds.
    fs::path three_parts() {
        const fs::path f = dir.path / "Three";
        fs::create_directories(f);
        // Compared as plain text, "Part 10.ogg" would come before "Part 2.ogg". The three lengths
        // differ so that a wrong order shows in the starts too: 0, 2 and 5 in play order.
        const std::pair<const char*, double> parts[] = {{"Part 1.ogg", 2}, {"Part 2.ogg", 3}, {"Part 10.ogg", 4}};
        for (const auto& [name, secs] : parts)
            EXPECT_EQ(avprobe::testing::make_song((f / name).string(),
                                                  {{"title", std::string("T ") + name}, {"album", "Trio"},
                                                   {"artist", "Gen"}},
                                                  secs),
                      "");
        // A file that is no audio, in the same folder: the count of three parts below fails if the
        // listing takes it in.
        std::ofstream(f / "notes.txt") << "not audio";
        return f;
    }
};

TEST_F(BooksFiles, AFolderOfPartsInPlayOrderAndAPlaceOnTheirBoundary) {
    const fs::path f = three_parts();
    Book_Read r = book_read(f.string());
    ASSERT_TRUE(r.book) << r.err;
    const Book& b = *r.book;
    ASSERT_EQ(b.parts.size(), 3u);
    EXPECT_EQ(fs::path(b.parts[2].path).filename(), "Part 10.ogg");
    EXPECT_EQ(b.title, "Trio");
    EXPECT_NEAR(b.parts[1].start, 2, 0.05);
    EXPECT_NEAR(b.total, 9, 0.1);
    ASSERT_EQ(b.chapters.size(), 3u);
    EXPECT_EQ(b.chapters[2].part, 2);
    // The first part's end is the second part's start, about 2 s. The offset must be exactly 0
    // there, so a saved place on a boundary never reopens at the very end of a finished part.
    const Part_At at = part_at(b, b.parts[0].start + b.parts[0].dur);
    EXPECT_EQ(at.part, 1) << "a place on a boundary is the next part's start";
    EXPECT_DOUBLE_EQ(at.offset, 0);
    EXPECT_EQ(part_at(b, 1e9).part, 2);

    // An older place file: only the part index of the folder listing and the file time.
    fs::create_directories(dir.path / "state/tanvo/audiobooks");
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before
    // place_read looks. Part 2 begins near 5 s, so the place comes to about 6.5; "0x10" is read as
    // hexadecimal, 16.
    std::ofstream(book_file(b.fp, "conf")) << "path=" << b.path << "\npart=2\npos=1.5\nspeed=0.25\nupdated=0x10\n";
    Place p = place_read(b);
    EXPECT_NEAR(p.at, b.parts[2].start + 1.5, 1e-9);
    EXPECT_EQ(p.speed, 1) << "a speed outside 0.5 … 3 reads as 1";
    EXPECT_EQ(p.paused_at, 16);
    place_save(b, b.parts[1].start + 0.5, 3.0, 1234);
    p = place_read(b);
    // 0.06 leaves room for a time kept to one decimal, which can be off by 0.05.
    EXPECT_NEAR(p.at, b.parts[1].start + 0.5, 0.06);
    EXPECT_EQ(p.speed, 3);
    EXPECT_NE(slurp(book_file(b.fp, "conf")).find("\npart=1\npos=0.5\n"), std::string::npos);
}

TEST_F(BooksFiles, BookmarksOldAndNewLinesAndTheInformationFile) {
    const fs::path f = three_parts();
    Book b = *book_read(f.string()).book;
    fs::create_directories(dir.path / "state/tanvo/audiobooks");
    // Three of these lines count: "@7.5" loses its carriage return and splits at the first bar
    // only, "1|0.5" is part 1 at half a second, about 2.5 s, and "@1.0" has no note. The blank
    // line, "@x" and "nothing" are dropped. Sorted, they give 1.0, 2.5 and 7.5.
    std::ofstream(book_file(b.fp, "marks")) << "@7.5|late|with a bar\r\n\n@x|bad\nnothing\n1|0.5\n@1.0\n";
    const std::vector<Mark> m = marks_read(b);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_DOUBLE_EQ(m[0].at, 1.0);
    EXPECT_NEAR(m[1].at, b.parts[1].start + 0.5, 1e-9) << "an older part|pos line";
    EXPECT_EQ(m[2].note, "late|with a bar");
    // A line break inside a note would start a second line in the file, so it becomes a space.
    // 3.25 lies exactly between two decimals and comes out as 3.2.
    marks_save(b, {{3.25, "two\nlines"}});
    EXPECT_EQ(slurp(book_file(b.fp, "marks")), "@3.2|two lines\n");
    b.title = "A\nB";
    EXPECT_EQ(info_text(b).substr(0, 10), "title=A B\n");
}

TEST_F(BooksFiles, ErrorsOfTheReader) {
    EXPECT_EQ(book_read((dir.path / "nowhere").string()).err, not_found_text);
    fs::create_directories(dir.path / "empty");
    EXPECT_EQ(book_read((dir.path / "empty").string()).err, no_audio_text);
    // The extension passes for audio but the content doesn't, so the error must come from opening
    // the file.
    std::ofstream(dir.path / "fake.mp3") << "this is text, not sound";
    EXPECT_EQ(book_read((dir.path / "fake.mp3").string()).err, unplayable_text);
}

TEST_F(BooksFiles, TheProbePrintout) {
    const std::string cover = (dir.path / "cover.png").string();
    ASSERT_EQ(avprobe::testing::make_picture(cover, "blue"), "");
    const std::string m4b = (dir.path / "Tale.m4b").string();
    // Only the chapter starts are given; the lengths of 3 s come from the next start, and for the
    // last one from the total of 9.
    ASSERT_EQ(testing::make_m4b(m4b, "A Tale", "Ann Author", 9, {{0, "Opening"}, {3, "Middle"}, {6, "End"}}, cover), "");
    Book_Read r = book_read(m4b);
    ASSERT_TRUE(r.book) << r.err;
    EXPECT_EQ(probe_text(*r.book),
              "title\tA Tale\n"
              "author\tAnn Author\n"
              "total\t9.0\n"
              "cover\tyes\n"
              "part\t0.0\t9.0\tTale.m4b\n"
              "chapter\t0.0\t3.0\t0\tOpening\n"
              "chapter\t3.0\t3.0\t0\tMiddle\n"
              "chapter\t6.0\t3.0\t0\tEnd\n");
    EXPECT_TRUE(fs::exists(r.book->cover)) << "the embedded picture written out for the covers";
}

TEST(BooksWords, ClocksSpansAndSpeeds) {
    EXPECT_EQ(clock(3725.4), "1:02:05");
    // Seconds are cut, not rounded: 59.9 must not become 1:00.
    EXPECT_EQ(clock(59.9), "0:59");
    EXPECT_EQ(clock(-3), "0:00");
    EXPECT_EQ(span_words(12000), "3 h 20 min");
    EXPECT_EQ(span_words(7200), "2 h");
    EXPECT_EQ(span_words(59.4), "59 s");
    EXPECT_EQ(span_words(600), "10 min");
    EXPECT_EQ(speed_words(1), "1×");
    EXPECT_EQ(speed_words(1.5), "1.5×");
    EXPECT_EQ(speed_words(1.25), "1.25×");
    // "ü" is two bytes in UTF-8 and each is escaped by itself.
    EXPECT_EQ(file_uri("/a b/ü~_-.x"), "file:///a%20b/%C3%BC~_-.x");
    EXPECT_EQ(uri_path("file:///a%20b/c"), "/a b/c");
    EXPECT_EQ(uri_path("/plain/path+x"), "/plain/path+x");
    // Decoded, %2F would become a path separator and name another file, so the whole address is
    // refused.
    EXPECT_EQ(uri_path("file:///a%2Fb"), "") << "no hidden slash";
    EXPECT_TRUE(is_ebook("/x/Y.EPUB"));
    EXPECT_FALSE(is_ebook("/x/y.m4b"));
}

}  // namespace
}  // namespace veska_books
