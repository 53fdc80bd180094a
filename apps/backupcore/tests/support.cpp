#include "apps/backupcore/tests/support.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace backupcore::test {

namespace {

// As root, the program's HOME is one where the way from / down is root's alone, from before
// its first case: a folder of a user's made there is one a root restore may give them what
// it restores, as in a home in /home.
struct Root_Only_Home : ::testing::Environment {
    void SetUp() override { (void)testkit::root_only_home(); }
};
[[maybe_unused]] const auto* const root_only_home = ::testing::AddGlobalTestEnvironment(new Root_Only_Home);

}  // namespace

std::string fresh_dir(const std::string& name) {
    std::filesystem::path p = std::filesystem::path(std::getenv("HOME")) / name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

Repo_Ptr make_repo(const std::string& folder, bool small_chunks) {
    auto r = new_repo(folder);
    EXPECT_TRUE(r.has_value());
    if (!r) return nullptr;
    Repo_Ptr repo = std::move(*r);
    if (small_chunks) {
        repo->config.chunk_min = 4096;
        repo->config.chunk_avg = 16384;
        repo->config.chunk_max = 65536;
        repo_ready(*repo);
    }
    EXPECT_TRUE(add_key_file(*repo, Key_Kind::Password, as_bytes(password), cheap_kdf));
    EXPECT_TRUE(write_config(*repo));
    load_index(*repo);
    return repo;
}

Repo_Ptr reopen(const std::string& folder) {
    auto r = open(folder);
    EXPECT_TRUE(r.has_value());
    if (!r) return nullptr;
    EXPECT_TRUE(unlock_with(**r, as_bytes(password), Unlock_Any));
    load_index(**r);
    return std::move(*r);
}

void write_text(const std::string& path, std::string_view text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(text.data(), std::streamsize(text.size()));
}

std::string read_text(const std::string& path) {
    // Whole, not byte by byte through a stream iterator: the tests compare files of tens of
    // megabytes, which that way took seconds each.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream out;
    out << f.rdbuf();
    return std::move(out).str();
}

Bytes pseudo_random(std::size_t n, std::uint64_t seed) {
    Bytes out(n);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = std::uint8_t(x >> 24);
    }
    return out;
}

void flip_byte(const std::string& path, std::int64_t offset) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    if (offset < 0) {
        f.seekg(0, std::ios::end);
        offset += std::int64_t(f.tellg());
    }
    f.seekg(offset);
    char c = 0;
    f.read(&c, 1);
    c = char(c ^ 0x40);
    f.seekp(offset);
    f.write(&c, 1);
}

}  // namespace backupcore::test
