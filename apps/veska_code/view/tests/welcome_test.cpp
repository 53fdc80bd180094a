// The welcome page's day labels of recent projects.
#include <gtest/gtest.h>

#include "apps/veska_code/state.hpp"

namespace veska_code {
namespace {

TEST(Code_Editor_Welcome, RecentDayLabelsInUtc) {
    // Wednesday 2026-12-30 10:00:00 UTC.
    const std::int64_t now = 1798624800, h = 3600, day = 86400;
    struct Row {
        std::int64_t opened;
        std::string_view want;
    } rows[] = {{0, ""},
                {-5, ""},
                {now - 10 * h, "Today"},                // 00:00 the same day
                {now - 10 * h - 1, "Yesterday"},        // 23:59:59 the day before
                {now - 34 * h, "Yesterday"},            // 00:00 the day before
                {now - 34 * h - 1, "Monday"},           // under two days, but the day before yesterday
                {now - 3 * day, "Sunday"},
                {now - 6 * day, "Thursday"},
                {now - 7 * day, "23 Dec"},
                {now - 8 * day, "22 Dec"},
                {now - 363 * day, "1 Jan"},
                {now - 400 * day, "25 Nov 2025"}};
    for (const Row& r : rows) EXPECT_EQ(recent_when(r.opened, now), r.want) << now - r.opened;
}

}  // namespace
}  // namespace veska_code
