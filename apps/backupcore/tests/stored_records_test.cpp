// A repository made by an earlier build of the tool (tests/fixtures/repo_before_json_writer:
// two backups of a small home with odd names, a symlink to a name that is not UTF-8, a hard
// link and a sparse file). Every record it holds reads, and writes back to the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "apps/backupcore/internal.hpp"
#include "apps/backupcore/tests/support.hpp"
#include "testkit/testkit.hpp"

namespace backupcore {
namespace {

namespace fs = std::filesystem;

std::string text_of(const std::optional<Bytes>& b) {
    return b ? std::string(as_text(*b)) : std::string("(unreadable)");
}

// A copy of the fixture to open, with the folders git keeps no record of.
std::string fixture_copy() {
    std::string to = test::fresh_dir("old-repo");
    fs::copy(testkit::source_dir() / "apps/backupcore/tests/fixtures/repo_before_json_writer", to,
             fs::copy_options::recursive);
    for (const char* folder : {"locks", "tools"}) fs::create_directories(fs::path(to) / folder);
    return to;
}

TEST(StoredRecords, AnOlderRepositoryReadsAndWritesTheSameBytes) {
    const std::string folder = fixture_copy();

    std::string config = text_of(read_file(folder + "/config"));
    auto c = parse_config(config);
    ASSERT_TRUE(c) << config;
    EXPECT_EQ(config_json(*c), config);

    int key_files = 0;
    for (const std::string& name : list_names(folder + "/keys")) {
        std::string text = text_of(read_file(folder + "/keys/" + name));
        auto k = parse_key_file(text);
        ASSERT_TRUE(k) << name;
        EXPECT_EQ(key_file_json(*k), text) << name;
        ++key_files;
    }
    EXPECT_EQ(key_files, 2) << "a password and a recovery key";

    auto opened = open(folder);
    ASSERT_TRUE(opened);
    Repo& repo = **opened;
    ASSERT_EQ(unlock(repo, as_bytes(test::password), Unlock_Password), Error::None);
    load_index(repo);
    Reader reader(repo);

    int snapshots = 0, trees = 0, entries = 0;
    std::function<void(const std::string&)> walk = [&](const std::string& hex) {
        auto id = parse_id(hex);
        ASSERT_TRUE(id) << hex;
        auto raw = read_object(reader, *id, 1);
        ASSERT_TRUE(raw) << hex;
        std::string text(as_text(*raw));
        auto tree = parse_tree(text);
        ASSERT_TRUE(tree) << text;
        EXPECT_EQ(tree_json(*tree), text);
        ++trees;
        for (const Entry& e : tree->entries) {
            ++entries;
            if (!e.tree.empty()) walk(e.tree);
        }
    };
    for (const std::string& name : record_names(repo)) {
        auto sealed = read_file(folder + "/snapshots/" + name);
        ASSERT_TRUE(sealed) << name;
        auto plain = unseal_file(repo, "snapshot:" + name, *sealed);
        ASSERT_TRUE(plain) << name;
        std::string text(as_text(*plain));
        auto snap = parse_snapshot(text);
        ASSERT_TRUE(snap) << text;
        EXPECT_EQ(snapshot_json(*snap), text);
        EXPECT_FALSE(snap->manifest.empty()) << "the manifest was kept";
        ++snapshots;
        walk(snap->root);
    }
    EXPECT_EQ(snapshots, 2);
    EXPECT_GE(trees, 8) << "home, Documents, deep, er, Music, each twice over";
    EXPECT_GE(entries, 20);
    reader_destroy(reader);
}

}  // namespace
}  // namespace backupcore
