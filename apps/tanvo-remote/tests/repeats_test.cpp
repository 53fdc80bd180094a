#include <gtest/gtest.h>

#include "apps/tanvo-remote/log/repeats.hpp"

namespace {

// A line that comes on every pass of a loop is written once; its count follows when another
// line comes, and at a flush.
TEST(RemoteLog, ARepeatedLineIsWrittenOnceWithItsCount) {
    remote::Repeats r;
    std::string out;
    for (const char* line : {"a", "b", "b", "b", "c", "c", "a"}) out += remote::pass_line(r, line);
    EXPECT_EQ(out, "a\nb\n  (the line above came 2 more times)\nc\n  (the line above came 1 more time)\na\n");
    EXPECT_EQ(remote::flush_repeats(r), "");
    for (int i = 0; i < 100000; ++i) out = remote::pass_line(r, "a");
    EXPECT_EQ(out, "");
    EXPECT_EQ(remote::flush_repeats(r), "  (the line above came 100000 more times)\n");
    EXPECT_EQ(remote::flush_repeats(r), "");
}

}  // namespace
