// tanvo-camseg run as the camera runs it, on stand-in models with known answers: the
// start line and one mask a frame, the start-up errors, the blend of the square and wide
// models, and a frame that allocates nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "apps/modelwire/camseg.hpp"
#include "apps/ortbind/testing/tiny_onnx.hpp"
#include "apps/tanvo-camseg/camseg.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using ortbind::testing::constants;
using ortbind::testing::write_model;

using ortbind::testing::Ran;

// The built program goes first in argv and `args` after it; `env` holds NAME=value settings for
// that one run.
Ran run_camseg(const std::vector<std::string>& args, const std::string& input,
               const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {TANVO_CAMSEG};
    argv.insert(argv.end(), args.begin(), args.end());
    return ortbind::testing::run_helper(argv, input, env);
}

// A frame whose green byte at pixel i is (i * 7 + seed) mod 256.
std::string frame(int seed) {
    std::string f(modelwire::camseg_frame_bytes, '\0');
    for (std::size_t i = 0; i < camseg::plane; ++i) {
        // Red and blue stay at 200 and 13, so a mask taken from either of them would be one flat
        // value. Green walks through all 256 byte values along a row, since 7 and 256 share no
        // factor: pixel 40 with seed 0 gives 280 mod 256 = 24. The seed shifts the pattern, which
        // tells one frame's answer from the next.
        f[i * 3] = char(200);
        f[i * 3 + 1] = char((i * 7 + std::size_t(seed)) % 256);
        f[i * 3 + 2] = char(13);
    }
    return f;
}

// A constant mask of `rows` × 256 with `value` in the columns [from, to).
std::vector<float> band(int rows, int from, int to, float value) {
    // Every row is alike, so bringing 144 rows up to 256 leaves the columns as they are and the
    // expected bytes can be worked out by hand.
    std::vector<float> v(std::size_t(rows) * 256, 0.0f);
    for (int y = 0; y < rows; ++y)
        for (int x = from; x < to; ++x) v[std::size_t(y) * 256 + std::size_t(x)] = value;
    return v;
}

// Gives each test its own temporary models folder, empty at first, into which the test writes just
// the models it needs. `dir` has to stay declared before `models`, whose path is built from it.
struct Camseg : ::testing::Test {
    testkit::Temp_Dir dir{"camseg"};
    fs::path models = dir.path / "models";

    void SetUp() override { fs::create_directories(models); }

    // The square model answers the frame's green channel.
    void green_model() {
        // The weights {0, 1, 0} drop red and blue, so the mask must give back the green bytes of
        // the frame unchanged.
        write_model(models / "person.onnx",
                    ortbind::testing::channel_mix({"input", {1, 3, 256, 256}}, {"mask", {1, 1, 256, 256}}, {0, 1, 0}));
    }
    // The answer is constant whatever the frame holds, so the mask depends on the bands and the
    // blend alone.
    void square_band(int from, int to, float value) {
        write_model(models / "person.onnx",
                    constants({{"input", {1, 3, 256, 256}}}, {{"mask", {1, 1, 256, 256}, band(256, from, to, value)}}));
    }
    void wide_band(int from, int to, float value) {
        write_model(models / "person-wide.onnx",
                    constants({{"input", {1, 3, 144, 256}}}, {{"mask", {1, 1, 144, 256}, band(144, from, to, value)}}));
    }
};

// Sends three whole frames and the first 1000 bytes of a fourth, and expects exactly three masks
// and exit status 0: input that ends inside a frame is a normal end.
TEST_F(Camseg, ReadyThenOneMaskAFrame) {
    green_model();
    std::ofstream(models / "person-wide.onnx") << "no model";  // a broken wide model is left out
    const std::string frames = frame(0) + frame(1) + frame(2);
    const auto r = run_camseg({models.string()}, frames + frame(3).substr(0, 1000));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string ready = modelwire::camseg_ready_line();
    // The line goes to the reader without its newline. Checking the literal text as well keeps the
    // writer and the reader from changing together unnoticed.
    const auto start = modelwire::read_camseg_start(std::string_view(r.out).substr(0, r.out.find('\n')));
    ASSERT_TRUE(start && start->ready) << r.out.substr(0, 40);
    ASSERT_EQ(r.out.substr(0, ready.size()), "READY 256 256\n");
    ASSERT_EQ(r.out.size(), ready.size() + 3 * modelwire::camseg_mask_bytes) << "no answer to the partial frame";
    for (int k = 0; k < 3; ++k) {
        // 65536 is one mask (256 × 256) and 196608 one frame (three bytes a pixel); the + 1 picks
        // green. For k = 1 and i = 2, mask byte 65538 is held against frame byte 196615, which is
        // 2 * 7 + 1 = 15.
        const std::string_view mask = std::string_view(r.out).substr(ready.size() + std::size_t(k) * 65536, 65536);
        for (std::size_t i = 0; i < camseg::plane; ++i)
            ASSERT_EQ(std::uint8_t(mask[i]), std::uint8_t(frames[std::size_t(k) * 196608 + i * 3 + 1]))
                << k << " " << i;
    }
}

TEST_F(Camseg, CameraGoneEndsTheHelperWell) {
    std::signal(SIGPIPE, SIG_IGN);  // the helper may be gone before the last frame is written
    green_model();
    spawn::Options o;
    o.argv = {TANVO_CAMSEG, models.string()};
    o.input = spawn::Input::Bytes;
    o.out = spawn::Output::Capture;
    auto child = spawn::start(o);
    ASSERT_TRUE(child);
    std::string line;
    // Reads one byte at a time up to the newline; the limit of 64 ends the loop should none come.
    char c = 0;
    while (line.size() < 64 && read(child->out, &c, 1) == 1 && c != '\n') line += c;
    EXPECT_EQ(line, "READY 256 256");
    close(child->out);  // the camera stops reading
    const std::string f = frame(0);
    // The first frame makes the helper write to a pipe nobody reads. It may be gone before the
    // second is through, so a failed write only leaves the inner loop and isn't an error here.
    for (int k = 0; k < 2; ++k)
        for (std::size_t at = 0; at < f.size();) {
            const ssize_t n = spawn::write_quietly(child->in, f.data() + at, f.size() - at);
            if (n <= 0) break;
            at += std::size_t(n);
        }
    // Ends the helper's input, so that a helper still waiting for a frame stops too and waitpid
    // returns.
    close(child->in);
    int status = 0;
    ASSERT_EQ(waitpid(child->pid, &status, 0), child->pid);
    EXPECT_TRUE(WIFEXITED(status)) << "not ended by a signal: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Camseg, StartUpErrors) {
    const std::string runtime_missing = "ERR 3 " + std::string(ortbind::missing_text) + "\n";
    struct Case {
        std::string person;  // empty: not installed
        std::vector<std::string> env;
        std::string out;
    };
    // The last case has a good model but points the runtime's setting at the C maths library,
    // which exists and yet is no ONNX Runtime.
    const std::vector<Case> cases = {
        {"", {}, "ERR 2 the person finder's model isn't installed\n"},
        {"no model", {}, "ERR 1 the person finder's model couldn't be loaded\n"},
        {"good", {"TQ_ORT_LIB=libm.so.6"}, runtime_missing},
    };
    for (const Case& c : cases) {
        // Clears the model the case before left behind; the case with an empty `person` relies on
        // it.
        fs::remove(models / "person.onnx");
        if (c.person == "good")
            green_model();
        else if (!c.person.empty())
            std::ofstream(models / "person.onnx") << c.person;
        const auto r = run_camseg({models.string()}, frame(0), c.env);
        EXPECT_EQ(r.status, 1) << c.out;
        // Comparing the whole output also shows that the frame sent along gets no mask after an
        // error line.
        EXPECT_EQ(r.out, c.out);
        const auto line = modelwire::read_camseg_start(std::string_view(r.out).substr(0, r.out.size() - 1));
        ASSERT_TRUE(line);
        EXPECT_FALSE(line->ready);
    }
}

TEST_F(Camseg, WideAndSquareBlend) {
    struct Case {
        int wide_to;                               // the wide band is columns 30 to this, the square's 0 to 40
        std::vector<std::pair<int, int>> columns;  // column, byte
    };
    // The bytes are the band values times 255: 0.8 gives 204 and 0.6 gives 153. In the second case
    // the square alone gives 0.45 * 204 = 92, both together 0.45 * 204 + 0.55 * 153 = 176, and the
    // wide alone 0.55 * 153 = 84, each rounded.
    const std::vector<Case> cases = {
        // 15 wide columns (3,840 pixels) against 40 (10,240): far apart, the greater value.
        {45, {{0, 204}, {29, 204}, {30, 204}, {39, 204}, {40, 153}, {44, 153}, {45, 0}, {255, 0}}},
        // 24 wide columns (6,144 pixels): 0.45 of the square and 0.55 of the wide.
        {54, {{0, 92}, {29, 92}, {30, 176}, {39, 176}, {40, 84}, {53, 84}, {54, 0}, {255, 0}}},
    };
    square_band(0, 40, 0.8f);
    for (const Case& c : cases) {
        wide_band(30, c.wide_to, 0.6f);
        const auto r = run_camseg({models.string()}, frame(0));
        // 14 is the length of "READY 256 256\n", the start line before the mask.
        ASSERT_EQ(r.out.size(), 14 + modelwire::camseg_mask_bytes) << r.err;
        const std::string_view mask = std::string_view(r.out).substr(14);
        for (const auto& [x, want] : c.columns)
            for (int y : {0, 100, 255})
                EXPECT_EQ(int(std::uint8_t(mask[std::size_t(y) * 256 + std::size_t(x)])), want) << x;
    }
}

TEST_F(Camseg, FolderAndThreadsFromTheEnvironment) {
    EXPECT_EQ(camseg::models_folder(nullptr, nullptr), prefix::data("camera"));
    // An argument that is given but empty still counts as the choice, so it leads to the install's
    // folder and not to the environment's.
    EXPECT_EQ(camseg::models_folder("", "/env"), prefix::data("camera"));
    EXPECT_EQ(camseg::models_folder(nullptr, "/env"), "/env");
    EXPECT_EQ(camseg::models_folder(nullptr, ""), prefix::data("camera"));
    EXPECT_EQ(camseg::models_folder("/arg", "/env"), "/arg");
    // Values that aren't wholly a number above 0 give the default, "4x" included. The cast gives
    // the list one element type, which a bare nullptr beside string literals would not.
    for (const char* two : {static_cast<const char*>(nullptr), "0", "-3", "text", "4x", ""})
        EXPECT_EQ(camseg::run_threads(two), 2) << (two ? two : "unset");
    EXPECT_EQ(camseg::run_threads("4"), 4);
}

// Takes the place of `run_model` in the helper and pauses the heap count until it returns, so that
// allocations inside ONNX Runtime aren't charged to `segment`.
bool run_uncounted(const camseg::Helper& h, OrtSession* s, float* in, float* out, int rows) {
    testkit::Heap_Count_Pause runtime_own;
    return camseg::run_model(h, s, in, out, rows);
}

TEST_F(Camseg, AFrameAllocatesNothing) {
    if (!testkit::heap_meter_available()) GTEST_SKIP() << "the heap meter runs in the sanitized build";
    green_model();
    wide_band(30, 54, 0.6f);
    auto h = camseg::start(models.string(), 1);
    ASSERT_TRUE(h);
    // Without the wide model the blend would be skipped and the count would say nothing about it.
    ASSERT_NE(h->wide, nullptr);
    h->run = run_uncounted;
    // The buffers come to more than 2 MB, so they live on the heap; they are made before the count
    // begins.
    auto b = std::make_unique<camseg::Buffers>();
    const std::string f = frame(5);
    std::memcpy(b->rgb, f.data(), f.size());
    camseg::segment(*h, *b);  // the runtime's first run sets itself up
    const auto before = testkit::heap_allocations();
    for (int k = 0; k < 3; ++k) camseg::segment(*h, *b);
    EXPECT_EQ(testkit::heap_allocations() - before, 0);
    EXPECT_NE(b->mask[40], 0) << "the wide band shows";
    camseg::finish(*h);
}

}  // namespace
