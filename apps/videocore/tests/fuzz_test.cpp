// The fuzz driver of the project file: whatever the bytes, load either refuses them or
// gives a project that keeps its invariants and saves to a text that loads back the same.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/videocore/file/file.hpp"
#include "apps/videocore/history/history.hpp"
#include "testkit/fuzz.hpp"

namespace {

using namespace videocore;

void load_bytes(std::span<const std::uint8_t> in) {
    const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    Project p;
    if (load_text(text, "/p/x.clips", p) != Load_Status::Ok) return;
    if (!valid(p)) std::abort();
    const auto again = save_text(p, "/p/x.clips");
    if (!again) std::abort();
    Project back;
    if (load_text(*again, "/p/x.clips", back) != Load_Status::Ok || !same(p, back)) std::abort();
}

constexpr std::string_view tokens[] = {"\"clips_project\": 1",
                                       "\"_us\": ",
                                       "4294967295",
                                       "1099511627776",
                                       "-1",
                                       "1e300",
                                       "\"Video\"",
                                       "\"Audio\"",
                                       "[",
                                       "]",
                                       "{",
                                       "}",
                                       ",",
                                       "null",
                                       "0.25"};

}  // namespace

TEST(Fuzz, VideocoreLoad) {
    auto r = testkit::fuzz({.name = "load", .folder = "apps/videocore/fuzz", .run = load_bytes, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}
