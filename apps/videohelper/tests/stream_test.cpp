// The helper's sound stream on a private PipeWire: it carries the Videos entry's name, its
// icon name and the media role, read back with pw-dump.
#include <gtest/gtest.h>

#include "apps/videohelper/testing/driver.hpp"
#include "testkit/services.hpp"

namespace videohelper::testing {
namespace {

TEST(VideoHelperStream, TheSoundStreamNamesTheProgramItsIconAndItsRole) {
    auto pw = testkit::start_sound_server("speakers");
    ASSERT_TRUE(pw) << pw.error();
    testkit::Temp_Dir dir("videohelper-stream");
    const std::string video = (dir.path / "walk.mkv").string();
    // Twenty seconds of clip leave time to find the stream while it still plays.
    ASSERT_EQ(make_clip(video, "160x90", 20), "");
    std::vector<std::string> env = pw->env();
    // The server's environment leads the helper to the private PipeWire, and this setting chooses
    // it as the sound output.
    env.push_back("TANVO_VIDEOS_AO=pipewire");
    auto h = start_helper({.env = env});
    ASSERT_TRUE(h) << h.error();
    ASSERT_TRUE(send(*h, {"size", "160", "90"}));
    ASSERT_TRUE(send(*h, {"load", video}));
    ASSERT_TRUE(wait_verb(*h, "loaded"));
    std::vector<std::map<std::string, std::string>> streams;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            // Messages are read between the looks at PipeWire and slots given back, since three
            // unreturned pictures would stop the rest.
            while (auto m = next(*h, std::chrono::milliseconds(50)))
                if (m->f[0] == "frame") send(*h, {"done", m->f[1]});
            // The list found is kept in `streams` for the checks below.
            return !(streams = testkit::pipewire_streams(*pw)).empty();
        },
        std::chrono::seconds(30)))
        << pw->log_text();
    // A second stream would mean that the helper plays through more than one output.
    ASSERT_EQ(streams.size(), 1u);
    // A missing property reads as empty text through `[]` and so fails the comparison.
    EXPECT_EQ(streams[0]["application.name"], "Videos");
    EXPECT_EQ(streams[0]["application.icon-name"], "tanvo-videos");
    EXPECT_EQ(streams[0]["media.role"], "Movie");
    ASSERT_TRUE(send(*h, {"quit"}));
    EXPECT_EQ(wait_exit(*h), 0);
}

}  // namespace
}  // namespace videohelper::testing
