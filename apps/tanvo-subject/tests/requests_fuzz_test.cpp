// Fuzz driver of the finder's request loop: any bytes on its standard input, served
// without a runtime, so every line, count and payload read runs and no model does.
#include <gtest/gtest.h>

#include <cstdio>

#include "apps/tanvo-subject/finder.hpp"
#include "testkit/fuzz.hpp"

namespace {

void serve_bytes(std::span<const std::uint8_t> in) {
    if (in.empty()) return;
    static std::FILE* null_out = std::fopen("/dev/null", "w");
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(in.data()), in.size(), "r");
    ASSERT_NE(f, nullptr);
    subjectfinder::Finder finder;
    finder.models = "/nonexistent";
    subjectfinder::serve(finder, f, null_out);
    std::fclose(f);
}

constexpr std::string_view tokens[] = {"SUBJECT ", "LOOK ", "ERASE ",      "CLICK ", "QUIT",
                                       "\n",       " ",     "30000",       "64",     "65",
                                       "1000000",  "-1",    "0.5 0.5 1\n", "nan",    "99999999999999999999"};

}  // namespace

TEST(Fuzz, SubjectRequests) {
    auto r = testkit::fuzz({.name = "subject_requests",
                            .folder = "apps/tanvo-subject/fuzz",
                            .run = serve_bytes,
                            .tokens = tokens,
                            .max_len = 4096});
    EXPECT_TRUE(r.ok) << r.failure;
}
