// Thumbnail pruning as the program runs it: at start the own folder by age, and the shared
// cache (its failure marks too) by the days privacy.conf keeps; 0 days keeps them all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::prune_test {
namespace {

namespace fs = std::filesystem;

// Runs the start-up pruning over files whose modification times are set back, once with two kept
// days and once with zero, and looks at what is left on disk. The setting governs the shared cache
// alone: the own folder loses its old file in both rounds.
TEST(Thumbs_Prune, StartPrunesTheOwnFolderAndTheSharedCacheByTheKeptDays) {
    for (const char* days : {"2", "0"}) {
        testkit::Temp_Dir t("files-prune");
        testkit::Env_Guard cache("XDG_CACHE_HOME", (t.path / "cache").string());
        testkit::Env_Guard config("XDG_CONFIG_HOME", (t.path / "config").string());
        testing::put((t.path / "config/tanvo/privacy.conf").string(), std::string("thumbnails_keep_days = ") + days + "\n");
        const auto now = fs::file_time_type::clock::now();
        auto aged = [&](const fs::path& p, int days_old) {
            testing::put(p.string(), "x");
            // Set after the write, which would otherwise leave the file with the current time.
            fs::last_write_time(p, now - std::chrono::hours(24 * days_old));
        };
        const fs::path shared = t.path / "cache/thumbnails", own = t.path / "cache/tanvo-files/thumbs";
        aged(shared / "large/old.png", 3);
        aged(shared / "large/new.png", 1);
        aged(shared / "fail/tanvo-files/old.png", 3);
        // The own folder's limit lies somewhere between the 3 and 31 days used here.
        aged(own / "old.png", 31);
        aged(own / "new.png", 3);
        EXPECT_EQ(testing::run(thumbs_prune_start()).jobs, 1);
        const bool pruned = std::string(days) != "0";
        // With two days kept, the file of 3 days goes and the one of 1 day stays.
        EXPECT_EQ(fs::exists(shared / "large/old.png"), !pruned) << days;
        EXPECT_EQ(fs::exists(shared / "fail/tanvo-files/old.png"), !pruned) << days;
        EXPECT_TRUE(fs::exists(shared / "large/new.png"));
        EXPECT_FALSE(fs::exists(own / "old.png")) << days;
        EXPECT_TRUE(fs::exists(own / "new.png"));
    }
}

}  // namespace
}  // namespace veska_files::prune_test
