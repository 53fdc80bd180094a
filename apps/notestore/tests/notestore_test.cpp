// The notes folder: meta.conf read and written back, the files that count as notes and
// their order, names made safe and unique, and writes that fail.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>

#include "apps/notestore/notestore.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

using namespace notestore;
namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p) {
    bool ok = false;
    return files::read_small_file(p.string(), 1 << 20, &ok);
}

// The unnamed stream is destroyed at the end of the statement, so the file is flushed and closed
// before the next line reads it or sets its time.
void put(const fs::path& p, std::string_view text) {
    std::ofstream(p) << text;
}

// Starts from a default Note, so a key that is missing or refused shows as the default: tint 0, no
// stick, corner 0,0, size 390 by 330.
Note note_of(std::string_view stem, const Meta& meta) {
    Note n;
    n.stem = stem;
    apply_meta(n, meta, true);
    return n;
}

// utimes takes the access time first, then the modification time. ASSERT_EQ returns only from this
// helper, so a failure here does not end the calling test.
void set_mtime(const fs::path& p, time_t when) {
    timeval tv[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

}  // namespace

TEST(Notestore, MetaValuesAreReadAsTheNotesProgramWritesThem) {
    // Note a has numbers out of range: tint 7 comes down to 5 and size 50, 60 goes up to 140 by
    // 110, while a lone 10 is no pair and leaves the corner at 0,0. Note b has values that are not
    // taken: Desktop with a capital is no stick word, and true does not mark a window open as 1
    // does.
    const Meta meta = parse_meta(
        "a.tint=7\nb.tint = -2\nc.tint = green\n"
        "a.size = 50, 60\na.stick = float\na.at = 10\n"
        "b.stick = Desktop\nb.open = true\nb.at = 5,x\n"
        "c.open = 1\nc.stick = desktop\nc.at = -4, 12\nc.size = 400,300\nc.output = HDMI-A-1\n");
    struct Row {
        std::string stem;
        int tint;
        Stick stick;
        std::array<std::int32_t, 2> at;
        std::array<float, 2> size;
        bool open;
    };
    const Row rows[] = {
        {"a", 5, Stick::Float, {0, 0}, {140, 110}, false},
        {"b", 0, Stick::None, {0, 0}, {390, 330}, false},
        {"c", 0, Stick::Desktop, {-4, 12}, {400, 300}, true},
        {"absent", 0, Stick::None, {0, 0}, {390, 330}, false},
    };
    for (const Row& r : rows) {
        Note n = note_of(r.stem, meta);
        EXPECT_EQ(n.tint, r.tint) << r.stem;
        EXPECT_EQ(n.stick, r.stick) << r.stem;
        EXPECT_EQ(n.at, r.at) << r.stem;
        EXPECT_EQ(n.size, r.size) << r.stem;
        EXPECT_EQ(n.open, r.open) << r.stem;
    }
    EXPECT_EQ(note_of("c", meta).output, "HDMI-A-1");
    Note closed;
    closed.stem = "c";
    apply_meta(closed, meta, false);
    EXPECT_FALSE(closed.open) << "the open mark is read only when asked for";

    // Writes back what was understood, not what was read: a.tint comes out as 5, not 7. Note b is
    // not stuck and gets no stick, at or size line; open and output appear only for c, which has
    // them.
    std::vector<Note> notes = {note_of("a", meta), note_of("b", meta), note_of("c", meta)};
    EXPECT_EQ(meta_text({}, notes),
              "# Tanvo Notes \u2014 what is known about each note. Written by the app; safe to read.\n"
              "a.tint = 5\na.stick = float\na.at = 0,0\na.size = 140,110\n"
              "b.tint = 0\n"
              "c.tint = 0\nc.open = 1\nc.stick = desktop\nc.at = -4,12\nc.size = 400,300\nc.output = HDMI-A-1\n");
}

TEST(Notestore, PairsNeedTwoWholeNumbers) {
    struct Row {
        std::string_view text;
        bool ok;
        std::array<std::int32_t, 2> v;
    } rows[] = {{"10, 20", true, {10, 20}}, {" -3 ,4 ", true, {-3, 4}}, {"10", false, {}},
                {"10,a", false, {}},        {"1,2,3", false, {}},       {"99999999999,1", false, {}}};
    for (const Row& r : rows) {
        auto p = parse_pair(r.text);
        EXPECT_EQ(p.has_value(), r.ok) << r.text;
        if (p && r.ok) {
            EXPECT_EQ(*p, r.v) << r.text;
        }
    }
}

TEST(Notestore, ASaveKeepsForeignKeysAndDropsTheRest) {
    testkit::Temp_Dir dir("notestore");
    // The comment, the line without = and the one with an empty key set nothing, so the save loses
    // them. colour and the old keys belong to no listed note and stay, sorted because Meta is an
    // ordered map: old.stick moves ahead of old.tint. kept.tint = 4 gives way to the note's own 1.
    put(dir.path / "meta.conf",
        "colour = red\n# a comment\nno equals sign\n = empty key\nold.tint = 3\nold.stick = float\n"
        "gone.tint = 2\nkept.tint = 4\n");
    Note kept;
    kept.stem = "kept";
    kept.tint = 1;
    ASSERT_EQ(save_meta(dir.path.string(), {kept}, "gone"), "");
    EXPECT_EQ(read(dir.path / "meta.conf"),
              "# Tanvo Notes \u2014 what is known about each note. Written by the app; safe to read.\n"
              "colour = red\nold.stick = float\nold.tint = 3\nkept.tint = 1\n")
        << "the lines of a note no longer listed stay; the renamed note's go";
    // A second save must change nothing: the header read back begins with #, so it sets no key and
    // is not written twice.
    const std::string once = read(dir.path / "meta.conf");
    ASSERT_EQ(save_meta(dir.path.string(), {kept}), "");
    EXPECT_EQ(read(dir.path / "meta.conf"), once);
}

TEST(Notestore, TheFilesThatAreNotesNewestFirst) {
    testkit::Temp_Dir dir("notestore");
    put(dir.path / ".md", "unnamed");
    put(dir.path / "CAPS.MD", "no");
    put(dir.path / "md", "no");
    fs::create_directory(dir.path / "x.md");
    fs::create_symlink(dir.path / "nowhere", dir.path / "dangling.md");
    put(dir.path / "ten.md", "10:00");
    put(dir.path / "five.md", "10:05");
    put(dir.path / "nine.md", "09:00");
    // Any fixed second can stand for ten o'clock; the offsets match the times written in the
    // files. The dangling link gets no time, as utimes follows links and would fail on it.
    const time_t t = 1'800'000'000;
    set_mtime(dir.path / ".md", t - 7200);
    set_mtime(dir.path / "ten.md", t);
    set_mtime(dir.path / "five.md", t + 300);
    set_mtime(dir.path / "nine.md", t - 3600);
    auto list = list_notes(dir.path.string());
    ASSERT_TRUE(list);
    std::vector<std::string> stems;
    for (const Stamp& s : *list) stems.push_back(s.stem);
    ASSERT_EQ(stems.size(), 5u);
    EXPECT_EQ((std::vector<std::string>(stems.begin(), stems.begin() + 4)),
              (std::vector<std::string>{"five", "ten", "nine", ""}));
    EXPECT_EQ(stems[4], "dangling") << "a link that cannot be followed counts, with no time";

    Note dangling;
    dangling.stem = "dangling";
    load_body(dir.path.string(), dangling, scan_body_limit);
    EXPECT_TRUE(dangling.loaded);
    EXPECT_EQ(dangling.body, "");

    EXPECT_FALSE(list_notes((dir.path / "missing").string()));
}

TEST(Notestore, ABigNoteIsReadOnlyWithoutTheLimit) {
    testkit::Temp_Dir dir("notestore");
    put(dir.path / "big.md", std::string(scan_body_limit + 1, 'x'));
    Note n;
    n.stem = "big";
    // The text is one byte over the limit. loaded must stay false, since load_body skips a loaded
    // note and the call without a limit would then read nothing.
    load_body(dir.path.string(), n, scan_body_limit);
    EXPECT_FALSE(n.loaded);
    EXPECT_EQ(n.body, "");
    load_body(dir.path.string(), n);
    EXPECT_TRUE(n.loaded);
    EXPECT_EQ(n.body.size(), scan_body_limit + 1);
}

TEST(Notestore, TypedNamesBecomeSafeFileNames) {
    const std::string e = "\u00e9";
    std::string long_name = "a";
    for (int i = 0; i < 200; ++i) long_name += e;
    std::string cut = "a";
    for (int i = 0; i < 59; ++i) cut += e;
    // Slashes, backslashes and NUL become dashes, and a byte that is not UTF-8 becomes U+FFFD. The
    // NUL row passes its length because a string built from the bare literal would end at a. The
    // long name, 401 bytes, is cut to 119 and ends on a whole letter.
    struct Row {
        std::string in, out;
    } rows[] = {
        {"  my/note\tone  ", "my-note one"},
        {"...word", "word"},
        {" - word - ", "word"},
        {"a\\b", "a-b"},
        {".", ""},
        {"..", ""},
        {std::string("a\0b", 3), "a-b"},
        {"bad \xff byte", "bad \ufffd byte"},
        {long_name, cut},
    };
    for (const Row& r : rows) EXPECT_EQ(clean_stem(r.in), r.out) << r.in;
}

TEST(Notestore, UniqueNamesSkipListedNotesAndFiles) {
    testkit::Temp_Dir dir("notestore");
    const std::string d = dir.path.string();
    EXPECT_EQ(unique_stem(d, {}, "."), "New note");
    put(dir.path / "N.md", "");
    EXPECT_EQ(unique_stem(d, {}, "N"), "N 2");
    put(dir.path / "N 2.md", "");
    EXPECT_EQ(unique_stem(d, {}, "N"), "N 3");
    // N 3 has no file, only a listed note, and is still passed over.
    Note listed;
    listed.stem = "N 3";
    EXPECT_EQ(unique_stem(d, {listed}, "N"), "N 4");
    EXPECT_EQ(unique_stem(d, {}, "n"), "n") << "names differ by case";
}

TEST(Notestore, NewAndRenamedNotesNeverReplaceAFile) {
    testkit::Temp_Dir dir("notestore");
    const std::string d = (dir.path / "sub").string();
    auto made = create_note(d, {}, "");
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, "New note");
    EXPECT_EQ(read(dir.path / "sub/New note.md"), "");
    put(dir.path / "sub/New note 2.md", "someone else's");
    made = create_note(d, {}, "New note");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, "New note 3");
    EXPECT_EQ(read(dir.path / "sub/New note 2.md"), "someone else's");

    put(dir.path / "sub/a.md", "A");
    put(dir.path / "sub/b.md", "B");
    auto r = rename_note(d, "a", "b");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), EEXIST);
    EXPECT_EQ(read(dir.path / "sub/b.md"), "B");
    // Succeeds only if the refused rename left a.md in place.
    ASSERT_TRUE(rename_note(d, "a", "c"));
    EXPECT_EQ(read(dir.path / "sub/c.md"), "A");
}

TEST(Notestore, FailedWritesSayWhatFailed) {
    // Root passes permission checks, so the read-only folder below would stop nothing. The
    // unprivileged run is judged by its exit status, and the string must match this test's full
    // name.
    if (::geteuid() == 0) {
        auto r = testkit::run_unprivileged("Notestore.FailedWritesSayWhatFailed");
        ASSERT_TRUE(r.started) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        return;
    }
    testkit::Temp_Dir dir("notestore");
    fs::create_directory(dir.path / "ro");
    put(dir.path / "ro/n.md", "old");
    // n.md can still be read, but no entry can be added to ro. The file keeps its own mode, so the
    // failure expected next rests on write_file needing a new entry in the folder.
    fs::permissions(dir.path / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string ro = (dir.path / "ro").string();
    EXPECT_EQ(write_file(note_path(ro, "n"), "new"), "couldn't write " + ro + "/n.md");
    EXPECT_EQ(read(dir.path / "ro/n.md"), "old");
    const std::string sub = ro + "/notes";
    EXPECT_EQ(write_file(note_path(sub, "n"), "new"), "couldn't make " + sub);
    auto made = create_note(sub, {}, "x");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "couldn't make " + sub);
    fs::permissions(dir.path / "ro", fs::perms::owner_all);
}

TEST(Notestore, StuckNotesInTheOrderOfTheirLines) {
    // b keeps the place of its first line but takes the value of its last; c's capital Desktop is
    // no stick word.
    auto stuck = stuck_notes("b.stick = float\na.stick = desktop\nc.stick = Desktop\nb.stick = desktop\nd.tint = 1\n");
    ASSERT_EQ(stuck.size(), 2u);
    EXPECT_EQ(stuck[0], (std::pair<std::string, Stick>{"b", Stick::Desktop})) << "its last line counts";
    EXPECT_EQ(stuck[1], (std::pair<std::string, Stick>{"a", Stick::Desktop}));
}
