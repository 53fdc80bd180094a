// The clipboard history's folder as the recorder and tanvo-clip-store change it: the index
// the shell reads, repeats, the entry limit with pins kept, and the store command's words.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/tanvo-clipd/store.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<std::string> ids(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : clipstore::read_index(dir)) out.push_back(e.id);
    return out;
}

TEST(ClipStore, AddsNewestFirstAndKeepsTheLimit) {
    testkit::Temp_Dir tmp;
    const std::string dir = (tmp.path / "clipboard").string();
    ASSERT_TRUE(clipstore::add(dir, clipstore::Kind::Text, "first", 3));
    ASSERT_TRUE(clipstore::add(dir, clipstore::Kind::Text, "first", 3));
    EXPECT_EQ(ids(dir).size(), 1u) << "a repeat of the newest is not kept twice";
    ASSERT_TRUE(clipstore::add(dir, clipstore::Kind::Image, std::string("\x89PNG\r\n\x1a\n", 8), 3));
    auto entries = clipstore::read_index(dir);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, clipstore::Kind::Image);
    EXPECT_EQ(entries[1].bytes, 5);
    EXPECT_EQ(slurp(fs::path(dir) / "items" / entries[1].id), "first");
    const std::string index = slurp(fs::path(dir) / "index");
    EXPECT_EQ(index.substr(0, index.find('\n')), entries[0].id + "\timage\t8") << "the shell's format";

    const std::string pinned = entries[1].id;
    ASSERT_EQ(clipstore::change(dir, clipstore::Change::Pin, pinned), clipstore::Result::Done);
    for (const char* t : {"a", "b", "c", "d"}) ASSERT_TRUE(clipstore::add(dir, clipstore::Kind::Text, t, 3));
    auto kept = ids(dir);
    ASSERT_EQ(kept.size(), 4u) << "three unpinned and the pinned one";
    EXPECT_EQ(kept.back(), pinned);
    EXPECT_FALSE(fs::exists(fs::path(dir) / "items" / entries[0].id)) << "the oldest unpinned went, with its bytes";
}

TEST(ClipStore, PinUnpinDelete) {
    testkit::Temp_Dir tmp;
    const std::string dir = (tmp.path / "clipboard").string();
    ASSERT_TRUE(clipstore::add(dir, clipstore::Kind::Text, "one", 10));
    ASSERT_TRUE(clipstore::add(dir, clipstore::Kind::Text, "two", 10));
    const std::string a = ids(dir)[1], b = ids(dir)[0];
    EXPECT_EQ(clipstore::change(dir, clipstore::Change::Pin, a), clipstore::Result::Done);
    EXPECT_EQ(clipstore::change(dir, clipstore::Change::Pin, a), clipstore::Result::Done) << "pinned twice is once";
    EXPECT_EQ(clipstore::read_pins(dir), std::vector<std::string>{a});
    EXPECT_EQ(clipstore::change(dir, clipstore::Change::Unpin, a), clipstore::Result::Done);
    EXPECT_TRUE(clipstore::read_pins(dir).empty());
    EXPECT_EQ(clipstore::change(dir, clipstore::Change::Delete, b), clipstore::Result::Done);
    EXPECT_EQ(ids(dir), std::vector<std::string>{a});
    EXPECT_FALSE(fs::exists(fs::path(dir) / "items" / b));
    EXPECT_EQ(clipstore::change(dir, clipstore::Change::Delete, b), clipstore::Result::No_Such_Entry);
    EXPECT_EQ(clipstore::change(dir, clipstore::Change::Delete, "../index"), clipstore::Result::No_Such_Entry);
    EXPECT_TRUE(fs::exists(fs::path(dir) / "index")) << "an id that is a path names nothing";
}

TEST(ClipStore, TheStoreCommand) {
    const fs::path dir = fs::path(std::getenv("HOME")) / ".local/share/tanvo/clipboard";
    ASSERT_TRUE(clipstore::add(dir.string(), clipstore::Kind::Text, "x", 10));
    const std::string id = ids(dir.string())[0];
    auto run = [](std::vector<std::string> args) {
        args.insert(args.begin(), TANVO_CLIP_STORE);
        auto r = spawn::run({.argv = args, .out = spawn::Output::Capture, .err = spawn::Output::Capture});
        return r ? std::pair{spawn::shell_code(r->exit), r->out + r->err} : std::pair{-1, std::string()};
    };
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    } cases[] = {
        {{"pin", id}, 0, ""},
        {{"unpin", id}, 0, ""},
        {{"delete", "nope"}, 1, "tanvo-clip-store: the history has no entry nope\n"},
        {{"frob", id}, 2, "tanvo-clip-store: unknown command frob\nusage: tanvo-clip-store pin|unpin|delete ID\n"},
        {{"pin"}, 2, "tanvo-clip-store: which change, and of which entry?\nusage:"},
        {{"--help"}, 0, "usage: tanvo-clip-store pin|unpin|delete ID\n"},
        {{"delete", id}, 0, ""},
    };
    for (const Case& c : cases) {
        auto [status, said] = run(c.args);
        EXPECT_EQ(status, c.status) << c.args[0];
        EXPECT_TRUE(said.starts_with(c.said)) << c.args[0] << ": " << said;
    }
    EXPECT_TRUE(ids(dir.string()).empty());
}

}  // namespace
