// Fuzz drivers of what the engine reads from a destination: snapshot, tree, config, key
// and lock records; pack headers, index files and stored objects (sealed here with the
// repository's key, so that the readers behind the seal are reached); and exclusion
// patterns from the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "apps/backupcore/internal.hpp"
#include "apps/backupcore/tests/support.hpp"
#include "testkit/fuzz.hpp"

using namespace backupcore;
using namespace backupcore::test;

namespace {

using Input = std::span<const std::uint8_t>;

std::string_view text_of(Input in) {
    return {reinterpret_cast<const char*>(in.data()), in.size()};
}

// The first byte picks the record kind; the rest is its JSON.
void records(Input in) {
    if (in.empty()) return;
    std::string_view json = text_of(in.subspan(1));
    switch (in[0] % 5) {
        case 0:
            if (auto t = parse_tree(json)) (void)parse_tree(tree_json(*t));
            break;
        case 1:
            if (auto s = parse_snapshot(json)) (void)parse_snapshot(snapshot_json(*s));
            break;
        case 2:
            if (auto c = parse_config(json)) (void)parse_config(config_json(*c));
            break;
        case 3:
            if (auto k = parse_key_file(json)) (void)parse_key_file(key_file_json(*k));
            break;
        default:
            (void)parse_lock(json);
            break;
    }
}

Repo& fuzz_repo() {
    static Repo_Ptr repo = make_repo(fresh_dir("fuzz-repo"));
    return *repo;
}

void write_bytes(const std::string& path, Byte_View b) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes sealed(const Key32& key, Byte_View aad, Byte_View plain) {
    Bytes out(plain.size() + seal_overhead);
    seal_into(key, aad, plain, out);
    return out;
}

// The first byte picks what the rest is: the plain text of a pack header, of an index
// file, or of a stored object (its first four bytes the length the index claims for it).
void packs(Input in) {
    if (in.empty()) return;
    Repo& repo = fuzz_repo();
    Byte_View plain = in.subspan(1);
    const Id pack{1, 2, 3};
    const std::string path = pack_path(repo.path, pack);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    switch (in[0] % 3) {
        case 0: {
            Bytes file(64, 0);
            Bytes header = sealed(repo.enc, as_bytes("tanvo-backup pack-header"), plain);
            file.insert(file.end(), header.begin(), header.end());
            for (int k = 0; k < 4; ++k) file.push_back(static_cast<std::uint8_t>(header.size() >> (8 * k)));
            write_bytes(path, file);
            (void)read_pack_header(repo, path);
            break;
        }
        case 1: {
            const std::string name = "0123456789abcdef0123456789abcdef";
            const std::string file = join(join(repo.path, "index"), name);
            write_bytes(file, seal_file(repo, "index:" + name, plain));
            load_index(repo);
            std::filesystem::remove(file);
            break;
        }
        default: {
            if (plain.size() < 4) return;
            std::uint32_t raw_len = 0;
            std::memcpy(&raw_len, plain.data(), 4);
            const Id id{9, 9, 9};
            Bytes object = sealed(repo.enc, id, plain.subspan(4));
            write_bytes(path, object);
            repo.packs = {pack};
            repo.pack_numbers = {{pack, 0}};
            repo.index = {{id, Loc{0, 0, static_cast<std::uint32_t>(object.size()), raw_len, 0}}};
            Reader r(repo);
            (void)read_object(r, id);
            break;
        }
    }
}

// Patterns, one a line, up to an empty line; then the paths to test, the first 256 (every
// path meets every pattern, so more would only measure their product).
void exclusions(Input in) {
    std::string_view text = text_of(in);
    std::vector<std::string> patterns;
    std::vector<std::string_view> paths;
    bool in_paths = false;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!in_paths && line.empty())
            in_paths = true;
        else if (in_paths && paths.size() < 256)
            paths.push_back(line);
        else
            patterns.emplace_back(line);
    }
    Excludes ex = excludes_make(patterns);
    for (auto p : paths) (void)excluded(ex, p);
}

constexpr std::string_view json_tokens[] = {"{",        "}",       "[",       "]",     "\"",       ":",
                                            ",",        "null",    "true",    "1e999", "\"kind\"", "\"entries\"",
                                            "\"name\"", "\\u0000", "\\ud800", "-0"};
constexpr std::string_view pattern_tokens[] = {"**/", "*", "/", "a/", "**", "\n", "\n\n", ".cache/"};

}  // namespace

TEST(Fuzz, BackupRecords) {
    auto r =
        testkit::fuzz({.name = "records", .folder = "apps/backupcore/fuzz", .run = records, .tokens = json_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, BackupPacks) {
    auto r = testkit::fuzz({.name = "packs", .folder = "apps/backupcore/fuzz", .run = packs, .max_len = 16 << 10});
    EXPECT_TRUE(r.ok) << r.failure;
}

// Matching costs at most the product of a pattern's parts and a path's, so mutated inputs
// stay at 12 KiB, where that product stays far below the limit; the reproducers run whole.
TEST(Fuzz, Exclusions) {
    auto r = testkit::fuzz({.name = "exclusions",
                            .folder = "apps/backupcore/fuzz",
                            .run = exclusions,
                            .tokens = pattern_tokens,
                            .max_len = 12 << 10,
                            .cpu_limit = std::chrono::milliseconds(1000)});
    EXPECT_TRUE(r.ok) << r.failure;
}
