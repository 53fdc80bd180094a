// The state folder: key/value reading, fingerprints, reading places under both names and
// which one is read back, trimming the place files, and the recent list.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_documents/store/store.hpp"
#include "testkit/testkit.hpp"

using namespace veska_documents;
namespace fs = std::filesystem;

namespace {

// Writes text to p byte for byte, making the parent folder first because an output stream does not
// create one. A file already there is emptied and written anew.
void put(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is closed at the end of this statement. The bytes are
    // therefore out before a following stamp sets the time, and no late write can move it again.
    std::ofstream(p, std::ios::binary) << text;
}

// Sets a file's modification time, seconds since the epoch.
void stamp(const fs::path& p, long seconds) {
    // The first entry is the access time and the second the modification time. Both are whole
    // seconds, so two files stamped alike compare as equal.
    const struct timespec t[2] = {{seconds, 0}, {seconds, 0}};
    // A failed assertion leaves only this function; the calling test goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0) << p;
}

// A state folder of the test's own.
struct State_Home {
    testkit::Temp_Dir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in declaration
    // order.
    fs::path folder = dir.path / "tanvo/documents";
    // The environment belongs to the whole process, so only one of these may live at a time: the
    // first to end would unset the variable for the other.
    State_Home() { ::setenv("XDG_STATE_HOME", dir.path.c_str(), 1); }
    ~State_Home() { ::unsetenv("XDG_STATE_HOME"); }
};

// Width and height of each page in points. The last page is shorter than the others, so a y held
// to 300 shows that the height of the stored page was used.
const std::array<float, 2> ten_pages[] = {{612, 792}, {612, 792}, {612, 792}, {612, 792}, {612, 792},
                                          {612, 792}, {612, 792}, {612, 792}, {612, 792}, {612, 300}};

}  // namespace

TEST(Documents_State, FollowsXdgStateHomeElseHome) {
    testkit::Temp_Dir dir;
    const char* home = std::getenv("HOME");
    // Copied because changing the environment can invalidate the pointer from getenv. The pointer
    // itself is later tested only for null, to tell an unset HOME from an empty one.
    const std::string saved_home = home ? home : "";
    ::setenv("XDG_STATE_HOME", (dir.path / "x").c_str(), 1);
    EXPECT_EQ(state_dir(), (dir.path / "x/tanvo/documents").string());
    ::setenv("XDG_STATE_HOME", "", 1);
    ::setenv("HOME", (dir.path / "h").c_str(), 1);
    fs::create_directories(dir.path / "h");
    EXPECT_EQ(state_dir(), (dir.path / "h/.local/state/tanvo/documents").string()) << "empty counts as unset";
    ::unsetenv("HOME");
    EXPECT_EQ(state_dir(), "") << "nowhere to keep anything";
    recent_save("/a.pdf");  // writes nothing, anywhere
    EXPECT_TRUE(recent_listed().empty());
    ::unsetenv("XDG_STATE_HOME");
    // Later tests in the same process need HOME back. If it was unset at the start, the unsetenv
    // above has already restored that.
    if (home) ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(Documents_State, KeyValueLines) {
    testkit::Temp_Dir dir;
    const fs::path f = dir.path / "kv";
    // One line for each rule: the first "=" splits, so "a=1=2" gives "1=2"; an empty key is
    // dropped; a line without "=" is a key with an empty value; a carriage return before the line
    // feed is cut; the last of two equal keys wins; and a final line needs no line feed.
    put(f, "a=1=2\n=skipped\nbare\nb=x\r\nc=first\nc=last\n\nd=");
    const auto kv = key_values(f);
    const std::map<std::string, std::string> want{{"a", "1=2"}, {"bare", ""}, {"b", "x"}, {"c", "last"}, {"d", ""}};
    EXPECT_EQ(kv, want);
    EXPECT_TRUE(key_values(dir.path / "missing").empty());
}

TEST(Documents_State, WritingMakesTheFolderAndReplacesTheFileWhole) {
    testkit::Temp_Dir dir;
    const fs::path f = dir.path / "a/b/c/file";
    ASSERT_TRUE(write_whole(f, "one"));
    ASSERT_TRUE(write_whole(f, "two"));
    std::ifstream in(f);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "two");
    EXPECT_EQ(std::distance(fs::directory_iterator(f.parent_path()), {}), 1) << "no temporary left beside it";
}

TEST(Documents_Fingerprint, DigestsTheStartTheEndAndTheSize) {
    testkit::Temp_Dir dir;
    // Each content goes to the same path, so a differing fingerprint can come only from the bytes
    // and their number, not from the name.
    const auto fp_of = [&](const std::string& bytes) {
        put(dir.path / "f", bytes);
        return fingerprint(dir.path / "f");
    };
    EXPECT_EQ(fp_of(""), "a8c7f832281a39c5");
    EXPECT_EQ(fp_of("abc"), "e5f49fafdcdf1048");
    // A missing file is no error: it gives a fixed value, distinct from that of an empty file.
    EXPECT_EQ(fingerprint(dir.path / "none"), "cbf29ce484222325");
    // Up to 128 KiB the whole file counts; past that only its first and last 64 KiB.
    std::string small(100000, 'a'), small2 = small;
    // Byte 70000 lies past the first 65536 bytes but inside the last 65536, which start at 34464,
    // so it must count.
    small2[70000] = 'b';
    EXPECT_NE(fp_of(small), fp_of(small2));
    std::string big(1 << 20, 'a'), big2 = big;
    // In 1048576 bytes the two ends cover 0 to 65535 and 983040 onwards. Byte 500000 is in
    // neither, so this change goes unseen.
    big2[500000] = 'b';
    EXPECT_EQ(fp_of(big), fp_of(big2));
    big2[big2.size() - 1] = 'b';
    EXPECT_NE(fp_of(big), fp_of(big2));
    // One byte less of the same letter leaves both sampled ends identical, so only the size can
    // tell these two apart.
    std::string shorter(big.size() - 1, 'a');
    EXPECT_NE(fp_of(big), fp_of(shorter)) << "the size counts";
}

TEST(Reading_Places, NamesByPathAndByContents) {
    State_Home home;
    // An empty path asks for the name by contents. With a path given, as in the next case, the
    // fingerprint plays no part in the name.
    EXPECT_EQ(place_file("0123456789abcdef", ""), (home.folder / "0123456789abcdef.conf").string());
    // FNV-1a of "a" is af63dc4c8601ec8c.
    EXPECT_EQ(place_file("x", "a"), (home.folder / "path-af63dc4c8601ec8c.conf").string());
    const struct {
        const char* name;
        bool place;
    } names[] = {{"0123456789abcdef.conf", true}, {"path-0123456789abcdef.conf", true},
                 {"0123456789ABCDEF.conf", false}, {"0123456789abcde.conf", false},
                 {"print.conf", false},            {"recent", false},
                 {"signature", false},             {"path-0123456789abcdef.conf.tmp", false}};
    // A place name is exactly sixteen lower-case hex digits, with or without "path-" before them,
    // and ".conf" at the very end. Trimming must leave other names alone, so near misses matter:
    // capitals, fifteen digits, a further suffix.
    for (const auto& n : names) EXPECT_EQ(is_place_name(n.name), n.place) << n.name;
}

TEST(Reading_Places, AWrittenPlaceReadsBackUnderEitherName) {
    State_Home home;
    // More digits than the file keeps: y is stored with one decimal, so 123.46 becomes 123.5 and
    // is compared with that below.
    const Place p{.page = 7, .y = 123.46f, .zoom = Zoom_Set::Custom, .scale = 1.5f};
    place_write("00000000000000aa", "/docs/a.pdf", p);
    EXPECT_EQ(place_text("/docs/a.pdf", p), "path=/docs/a.pdf\npage=7\ny=123.5\nzoom=custom\nscale=1.500\n");
    // A renamed copy (same contents): the by-contents file.
    const Place copy = place_read("00000000000000aa", "/elsewhere/b.pdf", ten_pages);
    EXPECT_EQ(copy.page, 7);
    EXPECT_NEAR(copy.y, 123.5f, 0.01f);
    EXPECT_EQ(copy.zoom, Zoom_Set::Custom);
    EXPECT_FLOAT_EQ(copy.scale, 1.5f);
    // The same path with new contents: the by-path file.
    const Place rewritten = place_read("00000000000000bb", "/docs/a.pdf", ten_pages);
    EXPECT_EQ(rewritten.page, 7);
    // Neither: the defaults.
    const Place none = place_read("00000000000000cc", "/docs/c.pdf", ten_pages);
    EXPECT_EQ(none.page, 0);
    EXPECT_EQ(none.y, 0);
    EXPECT_EQ(none.zoom, Zoom_Set::Fit_Width);
    EXPECT_EQ(none.scale, 1);
}

TEST(Reading_Places, TheNewerFileWinsAndEqualTimesChooseTheContents) {
    State_Home home;
    const std::string fp = "00000000000000dd", path = "/docs/d.pdf";
    // The page number marks the source: 1 is the file named by contents, 2 the one named by path.
    put(place_file(fp, ""), "page=1\n");
    put(place_file(fp, path), "page=2\n");
    const struct {
        long by_fp, by_path;
        int page;
    } cases[] = {{100, 200, 2}, {200, 100, 1}, {150, 150, 1}};
    for (const auto& c : cases) {
        // Both files are stamped in every round, since place_read chooses by modification time and
        // the order of creation must not matter.
        stamp(place_file(fp, ""), c.by_fp);
        stamp(place_file(fp, path), c.by_path);
        EXPECT_EQ(place_read(fp, path, ten_pages).page, c.page) << c.by_fp << " " << c.by_path;
    }
}

TEST(Reading_Places, StoredValuesAreHeldToTheDocument) {
    State_Home home;
    const std::string fp = "00000000000000ee";
    // Each value is repaired by itself, without rejecting the rest. With ten pages, 999 becomes
    // index 9, y 5000 becomes that page's height of 300, and scale 20 becomes 8. Scale 0.01 is
    // raised to 0.1, but 0 and unreadable text give 1. A y that is not a number gives 0.
    const struct {
        const char* text;
        int page;
        float y;
        Zoom_Set zoom;
        float scale;
    } cases[] = {
        {"page=999\ny=5000\nzoom=fit-page\nscale=20\n", 9, 300, Zoom_Set::Fit_Page, 8},  // last page, its height
        {"page=-4\ny=-3\nzoom=Fit-Width\nscale=0\n", 0, 0, Zoom_Set::Fit_Width, 1},
        {"page=x\ny=nan\nzoom=custom\nscale=abc\n", 0, 0, Zoom_Set::Custom, 1},
        {"page=2\ny=10.5\nscale=0.01\n", 2, 10.5f, Zoom_Set::Fit_Width, 0.1f},
        {"", 0, 0, Zoom_Set::Fit_Width, 1},
    };
    for (const auto& c : cases) {
        put(place_file(fp, ""), c.text);
        // With no path, only the file named by contents is in play, the one just rewritten.
        const Place p = place_read(fp, "", ten_pages);
        EXPECT_EQ(p.page, c.page) << c.text;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.text;
        EXPECT_EQ(p.zoom, c.zoom) << c.text;
        EXPECT_FLOAT_EQ(p.scale, c.scale) << c.text;
    }
}

TEST(Reading_Places, NewContentsTrimTheFolderToItsNewestPlaces) {
    State_Home home;
    fs::create_directories(home.folder);
    char name[64];
    for (int i = 0; i < 400; ++i) {
        // The number sits in the name in hex and sets the time too, so age follows i across both
        // kinds of name. The longest name is 5 + 16 + 5 = 26 characters, well within the buffer.
        std::snprintf(name, sizeof name, "%s%016x.conf", i % 2 ? "path-" : "", i);
        put(home.folder / name, "page=0\n");
        stamp(home.folder / name, 1000 + i);
    }
    for (const char* other : {"print.conf", "recent", "signature", "0123456789ABCDEF.conf"}) {
        put(home.folder / other, "x");
        // Older than all the places, so these would be the first to go if trimming looked at age
        // alone.
        stamp(home.folder / other, 1);
    }
    const auto count = [&] { return std::distance(fs::directory_iterator(home.folder), {}); };
    // New contents at a new path: two files more, the two oldest go.
    place_write("fffffffffffffff0", "/new/one.pdf", {});
    // 400 places and 2 new ones make 402; trimming takes it back to 400, beside the 4 other files.
    EXPECT_EQ(count(), 400 + 4);
    EXPECT_FALSE(fs::exists(home.folder / "0000000000000000.conf"));
    EXPECT_FALSE(fs::exists(home.folder / "path-0000000000000001.conf"));
    EXPECT_TRUE(fs::exists(home.folder / "0000000000000002.conf"));
    for (const char* other : {"print.conf", "recent", "signature", "0123456789ABCDEF.conf"})
        EXPECT_TRUE(fs::exists(home.folder / other)) << other;
    // Known contents: nothing is trimmed.
    place_write("fffffffffffffff0", "/new/two.pdf", {});
    // The file by contents was there already and is rewritten, so only the one for the new path is
    // added. The folder may thus stand above 400 places for a while.
    EXPECT_EQ(count(), 400 + 4 + 1);
}

TEST(Recent_Documents, KeepsTwentyNewestFirstWithoutRepeats) {
    State_Home home;
    // Saves 0 to 20, one more than the list holds, so 0 drops out and 1 becomes the last.
    for (int i = 0; i < 21; ++i) recent_save("/d/" + std::to_string(i) + ".pdf");
    auto list = recent_listed();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front(), "/d/20.pdf");
    EXPECT_EQ(list.back(), "/d/1.pdf") << "the oldest went";
    // Already listed, so it moves to the front instead of being added, and nothing drops off the
    // end.
    recent_save("/d/10.pdf");
    list = recent_listed();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list[0], "/d/10.pdf");
    EXPECT_EQ(std::count(list.begin(), list.end(), "/d/10.pdf"), 1);
    // The list is kept one path to a line, so this path would read back as two.
    recent_save("/d/with\nbreak.pdf");
    EXPECT_EQ(recent_listed()[0], "/d/10.pdf") << "a path with a line break is not listed";
    // Reading drops carriage returns and empty lines, so four line ends leave two entries.
    put(home.folder / "recent", "/a.pdf\r\n\r\n/b.pdf\n\n");
    EXPECT_EQ(recent_listed(), (std::vector<std::string>{"/a.pdf", "/b.pdf"}));
}
