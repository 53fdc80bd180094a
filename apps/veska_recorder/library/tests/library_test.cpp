// The library on real Opus files written with libopusenc: what the scan lists and how it
// dates and orders it, the row labels, the rename rules and the peaks of a known tone.
#include <gtest/gtest.h>

#include <opusenc.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "apps/veska_recorder/core/state.hpp"
#include "testkit/testkit.hpp"

using namespace veska_recorder;
namespace fs = std::filesystem;

namespace {

// A mono Opus file of `frames` samples of a sine at `amplitude`, with the given comments.
void write_opus(const fs::path& path, std::int64_t frames, float amplitude,
                std::vector<std::pair<std::string, std::string>> comments = {}) {
    OggOpusComments* c = ope_comments_create();
    for (auto& [k, v] : comments) ope_comments_add(c, k.c_str(), v.c_str());
    int err = 0;
    OggOpusEnc* e = ope_encoder_create_file(path.c_str(), c, 48000, 1, 0, &err);
    // A fatal assertion only leaves this helper. The calling test goes on and fails later on the
    // missing file.
    ASSERT_NE(e, nullptr) << ope_strerror(err);
    std::vector<float> buf(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i)
        buf[std::size_t(i)] = amplitude * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / 48000.0));
    if (frames) ope_encoder_write_float(e, buf.data(), int(frames));
    // Draining encodes what is still buffered and finishes the stream, so it has to come before
    // the encoder is destroyed.
    ope_encoder_drain(e);
    ope_encoder_destroy(e);
    ope_comments_destroy(c);
}

// Works in the machine's own time zone, as parse_date and when_text do, so the expected values
// hold wherever the tests run.
std::int64_t local_time(int y, int mo, int d, int h, int mi, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void set_mtime(const fs::path& p, std::int64_t when) {
    // The first entry is the access time and the second the modification time, the one the scan
    // falls back on.
    struct timespec t[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

// A file that can't be opened reads as an empty string, so compare against contents that aren't
// empty.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names(const std::vector<Item>& items) {
    std::vector<std::string> r;
    for (const Item& i : items) r.push_back(i.name);
    return r;
}

}  // namespace

TEST(RecorderLibrary, TheScanListsOnlyRecordingsNewestFirst) {
    testkit::Temp_Dir dir;
    const fs::path d = dir.path;
    // a and b share a date to the second, which leaves the name to decide their order.
    write_opus(d / "a.opus", 4800, 0.5f, {{"DATE", "2024-05-06T10:00:00"}});
    write_opus(d / "b.opus", 4800, 0.5f, {{"DATE", "2024-05-06T10:00:00"}});
    write_opus(d / "new.opus", 96000, 0.5f, {{"DATE", "2024-05-07T08:30"}, {"TRANSCRIPT", "hello there"}});
    write_opus(d / ".hidden.opus", 4800, 0.5f);
    write_opus(d / "being recorded.opus", 4800, 0.5f);
    // A folder with a fitting name passes the extension rule and is left out only because it isn't
    // a regular file.
    fs::create_directory(d / "x.opus");
    // Four characters with no dot: the name is too short to hold an extension.
    write_opus(d / "opus", 4800, 0.5f);
    std::ofstream(d / "broken.opus") << "not an ogg stream";
    std::ofstream(d / "notes.txt") << "words";

    // The skipped path is built from the same folder as the scan, since the two are matched as
    // text.
    const std::vector<Item> items = scan_folder(d.string(), (d / "being recorded.opus").string());
    ASSERT_EQ(names(items), (std::vector<std::string>{"new", "b", "a"}))
        << "the newest first, equal dates by name descending; hidden files, folders, a bare 'opus', "
           "unreadable files and the file being recorded are left out";
    EXPECT_EQ(items[0].path, (d / "new.opus").string());
    // The length is exactly what was written, without the padding the codec adds at either end.
    EXPECT_EQ(items[0].frames, 96000);
    EXPECT_EQ(items[0].text, "hello there");
    EXPECT_EQ(items[0].date, local_time(2024, 5, 7, 8, 30));
    EXPECT_EQ(items[1].text, "");
    EXPECT_EQ(items[2].date, local_time(2024, 5, 6, 10, 0));
}

TEST(RecorderLibrary, DatesComeFromTheCommentOrElseTheFileTime) {
    testkit::Temp_Dir dir;
    // No date in the table comes to this time, so a result equal to it shows that the fallback was
    // taken.
    const std::int64_t mtime = local_time(2020, 1, 2, 3, 4, 5);
    struct Case {
        const char* date;
        std::int64_t want;
    } cases[] = {
        {"2024-02-30T10:00", local_time(2024, 3, 1, 10, 0)},  // day 30 passes, mktime makes it 1 March
        {"2024-13-01", mtime},                                // month 13: the file's time
        {"2024-05-06", local_time(2024, 5, 6, 0, 0)},         // a date alone: midnight
        {"2024-05-06 07:08:09", local_time(2024, 5, 6, 7, 8, 9)},
        {"2024-05-06T07:0x", local_time(2024, 5, 6, 0, 0)},  // a bad time keeps the date
        {"2024/05/06", mtime},
        {"", mtime},
    };
    for (const Case& c : cases) {
        const fs::path p = dir.path / "r.opus";
        std::vector<std::pair<std::string, std::string>> tags;
        // An empty date stands for a file with no DATE comment at all.
        if (*c.date) tags.push_back({"DATE", c.date});
        write_opus(p, 960, 0.1f, tags);
        // Writing the file sets its time to now, so the wanted time has to be set afterwards, on
        // every turn.
        set_mtime(p, mtime);
        const std::vector<Item> items = scan_folder(dir.path.string(), "");
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].date, c.want) << c.date;
    }
}

// Lengths are cut down to whole seconds, never rounded up: 47,999 frames is still 0:00. An hour is
// 3,600 * 48,000 = 172,800,000 frames, and one frame less must still use the short form.
TEST(RecorderLibrary, LengthLabels) {
    struct Case {
        std::int64_t frames;
        const char* want;
    } cases[] = {{0, "0:00"},         {-5, "0:00"},           {47'999, "0:00"},         {48'000, "0:01"},
                 {2'880'000, "1:00"}, {172'799'999, "59:59"}, {172'800'000, "1:00:00"}, {180'000'000, "1:02:30"}};
    for (const Case& c : cases) EXPECT_EQ(length_text(c.frames), c.want) << c.frames;
}

// The moment taken as now is passed in, so the labels don't depend on the day the test runs. The
// last two cases look back over New Year: the day before is still "Yesterday", while the day
// before that needs its year.
TEST(RecorderLibrary, DateLabelsTodayYesterdayThisYearAndBefore) {
    const std::int64_t now = local_time(2025, 6, 10, 12, 0);
    struct Case {
        std::int64_t date, now;
        const char* want;
    } cases[] = {
        {local_time(2025, 6, 10, 9, 5), now, "Today, 09:05"},
        {local_time(2025, 6, 9, 23, 59), now, "Yesterday, 23:59"},
        {local_time(2025, 3, 4, 14, 5), now, "Tue 4 Mar, 14:05"},
        {local_time(2023, 3, 5, 14, 5), now, "5 Mar 2023, 14:05"},
        {local_time(2024, 12, 31, 22, 0), local_time(2025, 1, 1, 8, 0), "Yesterday, 22:00"},
        {local_time(2024, 12, 30, 22, 0), local_time(2025, 1, 1, 8, 0), "30 Dec 2024, 22:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(when_text(c.date, c.now), c.want);
}

TEST(RecorderLibrary, NameRules) {
    // Names on both sides of the 200-byte limit. With ".opus" added the longer text has 205 bytes
    // and still passes, because the extension is removed before the length is checked.
    const std::string long200(200, 'a'), long201(201, 'a');
    struct Case {
        std::string typed, message, name;
    } cases[] = {
        {"  Interview.opus  ", "", "Interview"},
        {"\u00a0Talk \u2003", "", "Talk"},
        {"Talk .opus", "", "Talk"},
        {".opus", "It needs a name", ""},
        {"   ", "It needs a name", ""},
        {".notes", "A name can't start with a dot (it would hide the file)", ""},
        {"a/b", "A name can't have / in it", ""},
        {long200, "", long200},
        {long201, "That name is too long", ""},
        {long200 + ".opus", "", long200},
    };
    // Each case fills either the message or the name, so checking both also shows that a refused
    // name comes back empty.
    for (const Case& c : cases) {
        const Name_Check got = name_check(c.typed);
        EXPECT_EQ(got.message, c.message) << c.typed;
        EXPECT_EQ(got.name, c.name) << c.typed;
    }
}

TEST(RecorderLibrary, RenamingNeverReplacesAnotherRecording) {
    testkit::Temp_Dir dir;
    const fs::path a = dir.path / "a.opus", b = dir.path / "b.opus";
    // Renaming never looks inside the file, so a single letter will do, and it tells afterwards
    // which file is which.
    std::ofstream(a) << "A";
    std::ofstream(b) << "B";
    // Both files are read back below, because the right message alone wouldn't prove that b was
    // left untouched.
    EXPECT_EQ(rename_to(a.string(), "b"), "There's a recording with that name already");
    EXPECT_EQ(slurp(a), "A");
    EXPECT_EQ(slurp(b), "B");
    EXPECT_EQ(rename_to(a.string(), "a"), "") << "the same name is no change";
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(rename_to(a.string(), "c"), "");
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(slurp(dir.path / "c.opus"), "A");
    // A source that doesn't exist must give the general message, not the one about a name already
    // taken.
    EXPECT_EQ(rename_to((dir.path / "gone.opus").string(), "d"), "It couldn't be renamed");
}

// At 440 Hz a 50 ms window holds 22 full cycles, so each window reaches the crest of the wave and
// its peak should be close to the amplitude of 0.5.
TEST(RecorderLibrary, PeaksAreOnePer50msOfAKnownTone) {
    testkit::Temp_Dir dir;
    const fs::path p = dir.path / "tone.opus";
    write_opus(p, 48000 + 1000, 0.5f);  // one second and a partial window
    auto peaks = peaks_of(p.string());
    ASSERT_TRUE(peaks);
    ASSERT_EQ(peaks->size(), 21u) << "20 full windows and the partial one";
    // The first and last windows are left out, as the codec may distort the tone where it starts
    // and stops.
    for (std::size_t i = 1; i + 1 < peaks->size(); ++i) EXPECT_NEAR((*peaks)[i], 0.5f, 0.05f) << "window " << i;
    EXPECT_FALSE(peaks_of((dir.path / "none.opus").string()));
    // The flag is set before the call, so decoding gives up after its first block. The result must
    // be no value rather than a short list of peaks.
    std::atomic<bool> stop{true};
    EXPECT_FALSE(peaks_of(p.string(), &stop)) << "a stopped job reports nothing";
}
