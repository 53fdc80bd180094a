// Trimming and the Rubbish Bin on real Opus files with the real `gio trash`, in a home and
// data folder of the test's own; the jobs run on their own threads as they do in the program.
#include <gtest/gtest.h>

#include <opusfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_recorder/core/state.hpp"
#include "apps/veska_recorder/testing/sound.hpp"
#include "testkit/testkit.hpp"

using namespace veska_recorder;
using namespace recorder_testing;
namespace fs = std::filesystem;

namespace {

// A private home: its Recordings folder and the home bin under its own data folder.
struct Home {
    // Declared before `dir`, whose initializer reads `tmp.path`; members are built in declaration
    // order, so swapping them would read a folder that doesn't exist yet.
    testkit::Temp_Dir tmp;
    fs::path dir = tmp.path / "Recordings";
    // Both variables are set before a test starts gio, which inherits them and takes
    // `$XDG_DATA_HOME/Trash` as the home bin. They stay set afterwards, and the next test's Home
    // overwrites them.
    Home() {
        ::setenv("HOME", tmp.path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (tmp.path / "data").c_str(), 1);
        fs::create_directories(dir);
    }
    std::string path(std::string_view name) const { return (dir / name).string(); }
    // The binned items of every bin gio may have used for the folder.
    std::vector<std::string> binned() const {
        std::vector<std::string> r;
        // A bin that was never made only sets `ec`, so the answer is then an empty list and not an
        // exception.
        std::error_code ec;
        for (const fs::path& bin : {tmp.path / "data/Trash/files"})
            for (const auto& e : fs::directory_iterator(bin, ec)) r.push_back(e.path().filename().string());
        return r;
    }
};

// The channel count of the file's current link, or -1 when the file can't be opened, which no
// expected count equals.
std::int64_t channels_of(const std::string& path) {
    int err = 0;
    OggOpusFile* f = op_open_file(path.c_str(), &err);
    if (!f) return -1;
    const int n = op_channel_count(f, -1);
    op_free(f);
    return n;
}

// Runs one trim through its job and waits for the end. With no answer posted it returns a default
// Trimmed, so the caller's own checks fail instead of reading past an empty vector.
msg::Trimmed trim(const std::string& path, std::int64_t from, std::int64_t to, bool keep_both) {
    Running_Job j(trim_start({.path = path, .from = from, .to = to, .keep_both = keep_both}));
    EXPECT_TRUE(j.finish());
    auto r = j.all<msg::Trimmed>();
    EXPECT_EQ(r.size(), 1u) << "exactly one Trimmed";
    return r.empty() ? msg::Trimmed{} : r[0];
}

}  // namespace

TEST(RecorderTrim, CopiesAreNumberedKeepTheDateAndLoseTheWords) {
    Home h;
    const std::string talk = h.path("Talk.opus");
    ASSERT_TRUE(write_opus(talk, 3 * 48'000, {{"DATE", "2024-05-06T07:08:09"}}));
    ASSERT_EQ(transcript_write(talk, "what was said"), "");
    const std::string before = bytes_of(talk);

    // The same trim three times: the first finds the plain name free, the second meets it and
    // takes 2, the third meets both and takes 3.
    const char* names[] = {"Talk (trimmed).opus", "Talk (trimmed 2).opus", "Talk (trimmed 3).opus"};
    for (const char* name : names) {
        msg::Trimmed t = trim(talk, 48'000, 96'000, true);
        EXPECT_TRUE(t.ok) << t.reason;
        EXPECT_EQ(t.made, h.path(name));
        // Making a copy moves nothing to the bin, so there is no record for an Undo to use.
        EXPECT_EQ(t.record, "");
    }
    const std::string copy = h.path("Talk (trimmed).opus");
    // From 48,000 to 96,000 is one second of the three, 48,000 frames.
    EXPECT_EQ(opus_length(copy), 48'000);
    EXPECT_EQ(transcript_read(copy), "") << "the trimmed sound has no transcript";
    const std::vector<std::string> kept = comments(copy);
    EXPECT_NE(std::ranges::find(kept, "DATE=2024-05-06T07:08:09"), kept.end());
    EXPECT_EQ(bytes_of(talk), before) << "a copy leaves the recording as it was";

    // Ten seconds are asked of a three-second recording. Starting at one second leaves two, so
    // 96,000 frames are expected and the early end is not a failure.
    msg::Trimmed past = trim(talk, 48'000, 10 * 48'000, true);
    ASSERT_TRUE(past.ok) << past.reason;
    EXPECT_EQ(opus_length(past.made), 2 * 48'000) << "a `to` past the end copies to the end";
    EXPECT_TRUE(hidden_files(h.dir).empty());
}

TEST(RecorderTrim, InPlaceThenUndoGivesTheWholeRecordingBack) {
    Home h;
    // The apostrophe and spaces take the name through gio and back through the bin's record, where
    // bad quoting would show.
    const std::string talk = h.path("It's a talk.opus");
    ASSERT_TRUE(write_opus(talk, 2 * 48'000, {{"DATE", "2024-05-06T07:08:09"}}));
    const std::string whole = bytes_of(talk);

    msg::Trimmed t = trim(talk, 0, 24'000, false);
    ASSERT_TRUE(t.ok) << t.reason;
    EXPECT_EQ(t.made, talk);
    ASSERT_FALSE(t.record.empty()) << "the bin's record of the whole recording";
    EXPECT_EQ(opus_length(talk), 24'000);
    EXPECT_TRUE(hidden_files(h.dir).empty());

    // With `trimmed` set the job bins the half-second file first. That frees the name, which the
    // restore needs because it replaces nothing.
    Running_Job undo(unbin_start({.record = t.record, .path = talk, .trimmed = true}));
    ASSERT_TRUE(undo.finish());
    auto back = undo.all<msg::Unbinned>();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].ok) << back[0].reason;
    // The original file itself was moved and moved back. A recording encoded again would hardly
    // match in every byte.
    EXPECT_EQ(bytes_of(talk), whole) << "byte for byte";
    // The whole recording has left the bin and the trimmed one has entered it, so one item
    // remains.
    EXPECT_EQ(h.binned().size(), 1u) << "the trimmed one is in the bin now";
}

TEST(RecorderTrim, AStereoRecordingStaysStereoAtTwiceTheRate) {
    Home h;
    const std::string music = h.path("Music.opus");
    ASSERT_TRUE(write_opus(music, 4 * 48'000, {}, 2, Sound::Noise, 256'000));
    msg::Trimmed t = trim(music, 0, 4 * 48'000, true);
    ASSERT_TRUE(t.ok) << t.reason;
    EXPECT_EQ(channels_of(t.made), 2);
    // Bytes to kilobits per second over the four seconds: a file of 48,000 bytes gives 48,000 * 8
    // / 4 / 1000 = 96.
    const double kbit = double(fs::file_size(t.made)) * 8 / 4 / 1000;
    EXPECT_GT(kbit, 75) << "about 96 kbit/s, not the 48 of one channel";
    EXPECT_LT(kbit, 125);
}

TEST(RecorderTrim, FailuresLeaveTheRecordingAndNoTemporaryFile) {
    Home h;
    const std::string talk = h.path("Talk.opus");
    ASSERT_TRUE(write_opus(talk, 48'000));
    const std::string before = bytes_of(talk);

    // The missing file fails at the opening step, before a temporary file is made or the bin is
    // touched.
    msg::Trimmed unread = trim(h.path("Gone.opus"), 0, 100, false);
    EXPECT_FALSE(unread.ok);
    EXPECT_EQ(unread.reason, "it couldn't be read");

    // No gio to be found: the bin step fails, so nothing changes.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (h.tmp.path / "nowhere").c_str(), 1);
    // Encoding needs no gio and succeeds, so this failure comes with a finished temporary file on
    // disk. That is the case in which its removal matters. PATH is put back before the checks, so
    // later tests find gio again.
    msg::Trimmed t = trim(talk, 0, 24'000, false);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(t.ok);
    // The inner words in brackets come from the failed move, the rest from the trim.
    EXPECT_EQ(
        t.reason,
        "the whole recording couldn't be moved to the Rubbish Bin (gio couldn't move it), so nothing was changed");
    EXPECT_EQ(bytes_of(talk), before);
    EXPECT_TRUE(hidden_files(h.dir).empty());
}

TEST(RecorderBin, ARecordingGoesAndComesBackUnlessItsPlaceWasTaken) {
    Home h;
    const std::string talk = h.path("Bob's talk.opus");
    ASSERT_TRUE(write_opus(talk, 48'000));

    // An older binning of the same name is not the record of this one.
    Bin_Move first = bin_move(talk);
    ASSERT_EQ(first.reason, "");
    // Written again under the same name, so that the bin will hold two items with one original
    // path and only the record tells them apart.
    ASSERT_TRUE(write_opus(talk, 48'000));
    Running_Job bin(bin_start(talk));
    ASSERT_TRUE(bin.finish());
    auto binned = bin.all<msg::Binned>();
    ASSERT_EQ(binned.size(), 1u);
    EXPECT_TRUE(binned[0].ok) << binned[0].reason;
    ASSERT_FALSE(binned[0].record.empty());
    EXPECT_NE(binned[0].record, first.record);
    EXPECT_FALSE(fs::exists(talk));

    std::ofstream(talk) << "another";
    // The refused restore must leave the binned item and its record usable, since the same record
    // is tried again once the name is free.
    EXPECT_EQ(bin_restore(binned[0].record, talk), "something else has its name there now");
    EXPECT_EQ(bytes_of(talk), "another") << "both are kept";
    fs::remove(talk);
    EXPECT_EQ(bin_restore(binned[0].record, talk), "");
    EXPECT_TRUE(fs::exists(talk));

    // The first one, after the bin was emptied.
    fs::remove_all(h.tmp.path / "data/Trash/files");
    // Only the bin's `files` folder was removed, so the record is left pointing at contents that
    // are gone.
    EXPECT_EQ(bin_restore(first.record, talk), "the Rubbish Bin no longer has it");
}

TEST(RecorderBin, AFailedMoveSaysWhy) {
    Home h;
    Running_Job bin(bin_start(h.path("Missing.opus")));
    ASSERT_TRUE(bin.finish());
    auto binned = bin.all<msg::Binned>();
    ASSERT_EQ(binned.size(), 1u);
    EXPECT_FALSE(binned[0].ok);
    EXPECT_FALSE(binned[0].reason.empty());
    // Here gio does run and explains itself. The general sentence is the one the trim test gets
    // when no gio can be found.
    EXPECT_NE(binned[0].reason, "gio couldn't move it") << "gio's own words: " << binned[0].reason;
    EXPECT_EQ(binned[0].record, "");
}
