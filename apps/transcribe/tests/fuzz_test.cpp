// Fuzz drivers of the helper's two readers of what a caller hands it: the arguments and
// the samples on standard input.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include "apps/transcribe/options.hpp"
#include "apps/transcribe/samples.hpp"
#include "testkit/fuzz.hpp"

namespace {

using Input = std::span<const std::uint8_t>;

// The input's NUL-separated parts are the arguments.
void args(Input in) {
    std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    std::vector<std::string_view> argv;
    while (!text.empty()) {
        // Two NULs in a row give an empty argument, while a NUL at the very end adds none after
        // it.
        const std::size_t nul = text.find('\0');
        argv.push_back(text.substr(0, nul));
        text = nul == std::string_view::npos ? std::string_view{} : text.substr(nul + 1);
    }
    auto s = transcribe::parse_args(argv);
    if (!s) {
        // Each refusal `parse_args` makes carries code 3, so another code here means a broken
        // promise to the caller.
        if (s.error().code != 3) std::abort();
        return;
    }
    if (s->model.empty() || s->threads < 0) std::abort();
    // The processor count is fixed at 8, so a failing input fails on every machine.
    const int t = transcribe::threads_for(s->threads, 8);
    if (t < 1) std::abort();
}

// The input is the whole of standard input.
void samples(Input in) {
    // A file in memory takes the whole input before the reader starts; a pipe would need a second
    // thread once its buffer was full.
    const int fd = memfd_create("samples", MFD_CLOEXEC);
    if (fd < 0) return;
    if (!in.empty() && write(fd, in.data(), in.size()) != ssize_t(in.size())) std::abort();
    // The write left the offset at the end, where `read_samples` would find nothing.
    lseek(fd, 0, SEEK_SET);
    auto s = transcribe::read_samples(fd);
    close(fd);
    // Rounds down as the reader must: 6,403 bytes are 1,600 samples and three bytes that don't
    // count.
    const std::size_t whole = in.size() / sizeof(float);
    if (whole < transcribe::min_samples) {
        if (s || s.error().code != 4) std::abort();
        return;
    }
    if (!s || s->count != whole || s->capacity < whole) std::abort();
}

// The last token is given its length, since a view made from the bare literal would stop at the
// NUL and be empty. It lets the fuzzer split one argument into two.
constexpr std::string_view arg_tokens[] = {"--model",
                                           "--vad",
                                           "--language",
                                           "--threads",
                                           "--quick",
                                           "--hint",
                                           "auto",
                                           "en",
                                           "-2",
                                           "0",
                                           std::string_view("\0", 1)};

TEST(Fuzz, TranscribeArgs) {
    auto r = testkit::fuzz({.name = "args", .folder = "apps/transcribe/fuzz", .run = args, .tokens = arg_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, TranscribeSamples) {
    // 16 KiB is 4,096 samples, enough for both sides of the 1,600 minimum but far below the
    // 960,000 at which the buffer grows.
    auto r = testkit::fuzz({.name = "samples", .folder = "apps/transcribe/fuzz", .run = samples, .max_len = 16 << 10});
    EXPECT_TRUE(r.ok) << r.failure;
}

}  // namespace
