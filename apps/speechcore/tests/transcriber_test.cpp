// Finding the speech-to-text helper, a model counted as ready by its size, and the 48 kHz
// to 16 kHz decimator: its filter, one output per three inputs across chunk borders, and
// what it passes and stops.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>

#include "apps/speechcore/speechcore.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace speechcore;

namespace {

TEST(Transcriber, FoundThroughTheEnvironmentFirst) {
    {
        testkit::Env_Guard e("TANVO_TRANSCRIBE", "/nowhere/tanvo-transcribe");
        EXPECT_EQ(transcriber_path(), "/nowhere/tanvo-transcribe") << "taken as it stands, unchecked";
    }
    testkit::Env_Guard e("TANVO_TRANSCRIBE", "");
    const std::string found = transcriber_path();
    EXPECT_TRUE(found.empty() || found.ends_with("/tanvo-transcribe")) << found;
    if (!found.empty()) {
        EXPECT_TRUE(fs::is_regular_file(found));
    }
}

TEST(Transcriber, ModelReadyByItsExactSize) {
    testkit::Temp_Dir dir{"ready"};
    testkit::Env_Guard data("XDG_DATA_HOME", (dir.path / "data").string());
    Speech_Model m;
    m.file = "ggml-x.bin";
    m.size = 4096;
    EXPECT_FALSE(model_ready(m)) << "missing";
    fs::create_directories(speech_dir());
    for (std::int64_t size : {4095, 4097, 4096}) {
        std::ofstream(model_path(m), std::ios::binary | std::ios::trunc) << std::string(std::size_t(size), 'x');
        EXPECT_EQ(model_ready(m), size == 4096) << size;
    }
}

// The helper, as it is built, on a stand-in model it loads and on files of a model's size that
// aren't one; a helper that isn't there or ends another way tells nothing.
TEST(Transcriber, AModelTheHelperCantLoadIsDamaged) {
    testkit::Temp_Dir dir{"model-check"};
    testkit::Env_Guard data("XDG_DATA_HOME", (dir.path / "data").string());
    fs::create_directories(speech_dir());
    const fs::path real = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin/tanvo-transcribe";
    ASSERT_TRUE(fs::exists(real)) << real;
    Speech_Model m;
    m.file = "ggml-x.bin";
    auto r = testkit::run(
        {"python3", (testkit::source_dir() / "apps/transcribe/tests/stand_in_model.py").string(), model_path(m)}, {},
        std::chrono::seconds(120));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::size_t size = fs::file_size(model_path(m));
    const std::string stub = (dir.path / "stub").string();
    struct Case {
        const char* what;
        std::string helper;
        std::optional<char> fill;  // the model file's bytes, all alike; none: the stand-in model
        Model_Check check;
    } cases[] = {
        {"a model", real.string(), std::nullopt, Model_Check::Loads},
        {"zeros", real.string(), '\0', Model_Check::Damaged},
        {"text", real.string(), 'm', Model_Check::Damaged},
        {"no helper", (dir.path / "none").string(), 'm', Model_Check::Unknown},
        {"another failure", stub, 'm', Model_Check::Unknown},
    };
    std::ofstream(stub) << "#!/bin/sh\nprintf 'ERR 1 out of memory\\n'\nexit 1\n";
    fs::permissions(stub, fs::perms::owner_all);
    std::ifstream made(model_path(m), std::ios::binary);
    const std::string model((std::istreambuf_iterator<char>(made)), {});
    for (const Case& c : cases) {
        std::ofstream(model_path(m), std::ios::binary | std::ios::trunc)
            << (c.fill ? std::string(size, *c.fill) : model);
        testkit::Env_Guard helper("TANVO_TRANSCRIBE", c.helper);
        EXPECT_EQ(model_check(m), c.check) << c.what;
    }
}

TEST(Decimator, FilterPassesAConstantAndIsSymmetric) {
    const Decimator d = decimator();
    double sum = 0;
    for (float t : d.taps) sum += t;
    EXPECT_NEAR(sum, 1.0, 1e-6);
    for (int k = 0; k < decimator_taps; ++k) EXPECT_FLOAT_EQ(d.taps[std::size_t(k)], d.taps[std::size_t(96 - k)]);
    EXPECT_GT(d.taps[48], 0.25f) << "the centre tap carries most of the weight";
    EXPECT_EQ(d.at, 0);
    EXPECT_EQ(d.count, 0);
}

TEST(Decimator, OneOutputPerThreeInputsAcrossChunks) {
    std::vector<float> in(3000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(float(i) * 0.01f);
    Decimator whole = decimator();
    std::vector<float> once;
    decimate(whole, in, once);
    ASSERT_EQ(once.size(), 1000u);

    // Chunks of 1, 2, 4, 5, 7 … samples: the count carries over, the stream is the same.
    Decimator parts = decimator();
    std::vector<float> pieces;
    std::size_t at = 0;
    for (std::size_t len = 1; at < in.size(); len = len % 7 + 1) {
        const std::size_t n = std::min(len, in.size() - at);
        decimate(parts, std::span<const float>(in).subspan(at, n), pieces);
        at += n;
    }
    ASSERT_EQ(pieces.size(), once.size());
    for (std::size_t i = 0; i < once.size(); ++i) EXPECT_FLOAT_EQ(pieces[i], once[i]) << i;

    Decimator two = decimator();
    std::vector<float> out;
    decimate(two, std::vector<float>{1, 1}, out);
    EXPECT_TRUE(out.empty()) << "the first output comes after the third input";
    decimate(two, std::vector<float>{1}, out);
    EXPECT_EQ(out.size(), 1u);
}

// The amplitude of a 48 kHz sine after decimation (from its mean square, once the filter
// has filled).
double level_after(double hz) {
    Decimator d = decimator();
    std::vector<float> in(48000), out;
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = float(std::sin(2 * std::numbers::pi * hz * double(i) / 48000));
    decimate(d, in, out);
    double sq = 0;
    for (std::size_t i = 100; i < out.size(); ++i) sq += double(out[i]) * out[i];
    return std::sqrt(2 * sq / double(out.size() - 100));
}

TEST(Decimator, PassesSpeechAndStopsWhatWouldFoldBack) {
    EXPECT_NEAR(level_after(1000), 1.0, 0.01) << "speech passes unchanged";
    EXPECT_NEAR(level_after(4000), 1.0, 0.02);
    EXPECT_LT(level_after(12000), 0.01) << "above 8 kHz would fold into speech at 16 kHz";
    EXPECT_LT(level_after(20000), 0.01);
    Decimator d = decimator();
    std::vector<float> out;
    decimate(d, std::vector<float>(300, 0.5f), out);
    EXPECT_NEAR(out.back(), 0.5f, 1e-5) << "a constant passes";
}

}  // namespace

namespace speechcore {
namespace {

// A segment's times: whole numbers of at most 18 digits; a longer one is no segment rather
// than an overflowing value.
TEST(Transcriber, SegmentTimesAreBoundedNumbers) {
    struct Case {
        std::string_view line;
        bool ok;
        std::int64_t t0, t1;
    } cases[] = {
        {"SEG 0 150  Hello there.", true, 0, 150},
        {"SEG 999999999999999999 1 x", true, 999'999'999'999'999'999, 1},
        {"SEG 099999999999999999999 150  Hello", false, 0, 0},
        {"SEG 1 1234567890123456789 x", false, 0, 0},
        {"SEG -1 2 x", false, 0, 0},
        {"SEG 12", false, 0, 0},
    };
    for (const Case& c : cases) {
        auto seg = segment_line(c.line);
        ASSERT_EQ(seg.has_value(), c.ok) << c.line;
        if (c.ok) EXPECT_EQ(std::pair(seg->t0, seg->t1), std::pair(c.t0, c.t1)) << c.line;
    }
}

}  // namespace
}  // namespace speechcore
