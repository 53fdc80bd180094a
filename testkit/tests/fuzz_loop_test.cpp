// The fuzz loop's limits and the cost meter: a target that reads its input cleanly runs
// its seeds and mutants; one that runs too long, holds too much or trips the sanitizer
// ends its run with the input kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testkit/cost.hpp"
#include "testkit/fuzz.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

void calm(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> copy(input.begin(), input.end());
    volatile std::size_t sum = 0;
    for (auto b : copy) sum = sum + b;
}

bool starts(std::span<const std::uint8_t> input, std::string_view word) {
    return input.size() >= word.size() && std::memcmp(input.data(), word.data(), word.size()) == 0;
}

// Misbehaves on the input its reproducer folder holds.
void spin(std::span<const std::uint8_t> input) {
    if (!starts(input, "spin")) return;
    volatile std::uint64_t n = 0;
    for (;;) n = n + 1;
}
void hoard(std::span<const std::uint8_t> input) {
    if (!starts(input, "hoard")) return;
    std::vector<std::unique_ptr<char[]>> held;
    for (int i = 0; i < 64; ++i) {
        held.emplace_back(new char[1 << 20]);
        std::memset(held.back().get(), 1, 1 << 20);
    }
}
void overrun(std::span<const std::uint8_t> input) {
    if (!starts(input, "overrun")) return;
    auto* p = new char[8];
    volatile char c = p[input.size() + 8];
    (void)c;
    delete[] p;
}

struct Case {
    const char* name;
    void (*run)(std::span<const std::uint8_t>);
    const char* says;
};
constexpr Case cases[] = {
    {"spin", spin, "ms of processor time"},
    {"hoard", hoard, "MiB"},
    {"overrun", overrun, "the sanitizer stopped an input"},
};

// A folder with one reproducer for each misbehaving target.
fs::path bad_folder(const testkit::Temp_Dir& dir) {
    for (const Case& c : cases) {
        fs::create_directories(dir.path / "repro" / c.name);
        std::ofstream(dir.path / "repro" / c.name / "it") << c.name;
    }
    return dir.path;
}

}  // namespace

TEST(FuzzLoop, CleanTargetRunsSeedsThenMutants) {
    testkit::Temp_Dir dir;
    fs::create_directories(dir.path / "corpus" / "calm");
    std::ofstream(dir.path / "corpus" / "calm" / "a") << "hello";
    std::ofstream(dir.path / "corpus" / "calm" / "b") << std::string(300, 'x');
    static constexpr std::string_view tokens[] = {"<g>", "**"};
    setenv("TANVO_FUZZ_SECONDS", "0.3", 1);
    auto r = testkit::fuzz({.name = "calm", .folder = dir.path, .run = calm, .tokens = tokens});
    unsetenv("TANVO_FUZZ_SECONDS");
    EXPECT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(r.seeds, 2);
    EXPECT_EQ(r.repros, 0);
    EXPECT_GT(r.mutants, 100);
}

// Run in a child by the case below: each target meets its reproducer and must not come back.
TEST(FuzzLoop, DISABLED_Misbehaves) {
    const char* which = std::getenv("FUZZ_LOOP_CASE");
    const char* folder = std::getenv("FUZZ_LOOP_FOLDER");
    ASSERT_TRUE(which && folder);
    for (const Case& c : cases)
        if (std::string_view(c.name) == which)
            (void)testkit::fuzz({.name = c.name,
                                 .folder = folder,
                                 .run = c.run,
                                 // Only the spinning target meets the processor-time limit: the
                                 // sanitizer's report of the overrun symbolizes the stack on the
                                 // input's own thread, which on a loaded machine can take longer.
                                 .cpu_limit = std::chrono::milliseconds(c.run == spin ? 200 : 10'000),
                                 .heap_limit = std::int64_t{16} << 20});
}

TEST(FuzzLoop, LimitsEndTheRunAndKeepTheInput) {
    testkit::Temp_Dir dir, kept;
    fs::path folder = bad_folder(dir);
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    for (const Case& c : cases) {
        if (c.run == hoard && !testkit::heap_meter_available()) continue;
        auto r = testkit::run(
            {exe.string(), "--gtest_filter=FuzzLoop.DISABLED_Misbehaves", "--gtest_also_run_disabled_tests"},
            {std::string("FUZZ_LOOP_CASE=") + c.name, "FUZZ_LOOP_FOLDER=" + folder.string(),
             "TANVO_FUZZ_FAILURES=" + kept.path.string(), "TANVO_FUZZ_SECONDS=0"});
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << ":\n" << r.output;
        bool found = false;
        for (const auto& e : fs::directory_iterator(kept.path))
            found |= e.path().filename().string().starts_with(c.name);
        EXPECT_TRUE(found) << c.name;
    }
}

TEST(Cost, MeasuresHeapAndTime) {
    if (!testkit::heap_meter_available()) GTEST_SKIP() << "no heap meter in this build";
    auto c = testkit::cost_of([] {
        std::vector<char> a(3 << 20, 1), b(1 << 20, 2);
        volatile char x = a[5] + b[7];
        (void)x;
    });
    EXPECT_GE(c.peak_bytes, 4 << 20);
    EXPECT_LT(c.peak_bytes, 5 << 20);
    EXPECT_GT(c.cpu.count(), 0);
    auto freed = testkit::cost_of([] { std::vector<char> a(100, 1); });
    EXPECT_LT(freed.peak_bytes, 1024);
}
