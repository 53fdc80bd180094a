// The engine's threads under the thread sanitizer: a backup's pipeline (files read on
// the pool, large files sealed chunk by chunk, listings stored by whichever thread ends
// a folder), a second backup taking files over, a restore and a check of every byte.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "apps/backupcore/backupcore.hpp"

using namespace backupcore;
namespace fs = std::filesystem;

namespace {

std::string random_text(std::size_t n, std::uint64_t seed) {
    std::string s(n, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = char(x >> 24);
    }
    return s;
}

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

TEST(Pipeline, BackupRestoreAndCheckOnThreads) {
    std::string t = (fs::temp_directory_path() / "backupcore-tsan-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    fs::path top = t, home = top / "home", dir = top / "repo", target = top / "restored";
    for (int d = 0; d < 6; ++d)
        for (int f = 0; f < 12; ++f)
            write(home / ("d" + std::to_string(d)) / ("sub" + std::to_string(f % 3)) / ("f" + std::to_string(f)),
                  random_text(1000 + 3000 * std::size_t(f), std::uint64_t(d * 100 + f)));
    write(home / "big-a", random_text(900000, 1));  // many chunks each, sealed on the pool
    write(home / "big-b", random_text(700000, 2));
    write(home / "copy-of-a", read(home / "big-a"));  // the same chunks from two threads
    // A folder of many names, looked up by several threads ahead of the walk.
    for (int f = 0; f < 100; ++f)
        write(home / "many" / ("m" + std::to_string(f)), random_text(100 + std::size_t(f), std::uint64_t(1000 + f)));
    for (int d = 0; d < 3; ++d) write(home / "many" / ("sub" + std::to_string(d)) / "inner", "inner");

    auto made = new_repo(dir.string());
    ASSERT_TRUE(made);
    Repo& repo = **made;
    repo.config.chunk_min = 4096;
    repo.config.chunk_avg = 16384;
    repo.config.chunk_max = 65536;
    repo_ready(repo);
    ASSERT_TRUE(add_key_file(repo, Key_Kind::Password, as_bytes("pw"), Kdf_Params{64, 1, 4}));
    ASSERT_TRUE(write_config(repo));
    load_index(repo);

    Progress progress;
    Backup_Options o;
    o.home = home.string();
    o.threads = 4;
    o.progress = &progress;
    auto first = backup(repo, o);
    ASSERT_TRUE(first) << repo.why;
    EXPECT_EQ(first->stats.files, 178);
    write(home / "d0" / "sub0" / "f0", "changed");
    auto second = backup(repo, o);
    ASSERT_TRUE(second) << repo.why;
    EXPECT_EQ(second->stats.new_files, 1);

    Restore_Result res;
    ASSERT_EQ(restore_paths(repo, *second, {"/"}, target.string(), {}, res), Error::None) << repo.why;
    EXPECT_EQ(res.files, 178);
    EXPECT_EQ(read(target / "big-a"), read(home / "big-a"));
    EXPECT_EQ(read(target / "d0" / "sub0" / "f0"), "changed");
    EXPECT_EQ(read(target / "many" / "m99"), read(home / "many" / "m99"));
    EXPECT_EQ(read(target / "many" / "sub2" / "inner"), "inner");

    // Ends that come from any thread: a stop asked while files are read, a failed write.
    write(home / "d1" / "sub1" / "f1", "changed again");
    Progress stopping;
    o.progress = &stopping;
    std::jthread stopper([&] {
        while (stopping.files.load() < 10 && stopping.phase.load() != Phase::Done) std::this_thread::yield();
        stopping.stop = true;
    });
    auto stopped = backup(repo, o);
    stopper.join();
    EXPECT_TRUE(stopped || stopped.error() == Error::Cancelled);
    o.progress = nullptr;
    fault_after(5, Fault_Mode::Fail);
    auto failed = backup(repo, o);
    fault_after(0, Fault_Mode::Fail);
    EXPECT_FALSE(failed);

    Check_Options c;
    c.full = true;
    c.threads = 4;
    Check_Report report;
    ASSERT_EQ(check(repo, c, report), Error::None);
    EXPECT_TRUE(checks_out(report));
    fs::remove_all(top);
}
