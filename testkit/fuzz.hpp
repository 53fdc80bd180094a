// A mutation loop for the readers of outside data. A driver names a target: one procedure
// that reads one input, the folder of its seed corpus and of the reproducers of faults
// found before. The loop runs every reproducer and seed, then mutations of them, each
// input under a limit of processor time and of heap. A sanitizer report, a crash or an
// input over either limit fails the run; the input is kept under the build tree's
// "fuzz-failures" folder and printed.
//
// TANVO_FUZZ_SECONDS gives the time for mutations (2 s when unset), TANVO_FUZZ_SEED the
// random seed (a number, or "random"; one derived from the name when unset), and
// TANVO_FUZZ_REPLAY a file to run alone instead; with TANVO_FUZZ_KEEP_SLOWEST=1 the
// slowest input is kept too.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

struct Fuzz_Target {
    std::string_view name;
    // Holds corpus/<name> (seeds) and repro/<name> (reproducers); relative to the source tree.
    std::filesystem::path folder;
    void (*run)(std::span<const std::uint8_t> input) = nullptr;
    std::span<const std::string_view> tokens;  // byte strings the mutations insert
    std::size_t max_len = 64 << 10;
    std::chrono::milliseconds cpu_limit{2000};
    std::int64_t heap_limit = std::int64_t{256} << 20;
};

struct Fuzz_Result {
    bool ok = true;
    std::string failure;  // what went wrong, and where the input is kept
    int seeds = 0;
    int repros = 0;
    std::int64_t mutants = 0;
    std::chrono::nanoseconds slowest{};
    std::size_t slowest_size = 0;  // bytes of the slowest input
    std::int64_t most_heap = 0;
};

Fuzz_Result fuzz(const Fuzz_Target& target);

// The files of a folder under the source tree, in name order.
struct Fuzz_File {
    std::filesystem::path path;
    std::string bytes;
};
std::vector<Fuzz_File> fuzz_files(const std::filesystem::path& folder);

}  // namespace testkit
