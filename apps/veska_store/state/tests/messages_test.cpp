/*
 * Checks the words made for an operation, the emptying of a confirmation, the positions in the
 * message variant, and the trace file's lines and mode. The tests share no state; the trace one
 * changes the process's environment and a temporary folder, and undoes both at its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/veska_store/state/msg.hpp"
#include "apps/veska_store/state/trace.hpp"

using namespace veska_store;
namespace fs = std::filesystem;

TEST(StoreRecordsOps, WhatWords) {
    Op op;
    op.name = "the system";
    op.kind = Op_Kind::Update_All;
    EXPECT_EQ(what_words(op), "Updating the system");
    op.kind = Op_Kind::Update;
    EXPECT_EQ(what_words(op), "Updating the system");
    op.name = "GIMP";
    op.kind = Op_Kind::Install;
    EXPECT_EQ(what_words(op), "Installing GIMP");
    op.kind = Op_Kind::Remove;
    EXPECT_EQ(what_words(op), "Removing GIMP");
}

TEST(StoreRecordsOps, ConfirmClear) {
    Confirm empty;
    EXPECT_FALSE(empty.open);
    confirm_clear(empty);
    EXPECT_TRUE(empty.title.empty() && empty.extra.empty() && empty.op.args.empty());
    Confirm c{.open = true, .op = {.id = 3, .args = {"remove", "gimp"}}, .title = "t", .extra = {"a"}, .go = "Remove"};
    confirm_clear(c);
    EXPECT_FALSE(c.open);
    EXPECT_EQ(c.op.id, 0);
    EXPECT_TRUE(c.op.args.empty() && c.extra.empty() && c.go.empty());
}

// Positions spread over the variant are enough to notice a type put in or taken out between them:
// one added before Act would move it from 10 to 11, and the size catches one added at the end.
TEST(StoreMessages, Order) {
    // The variants' positions are the message numbers less one.
    EXPECT_EQ(Msg(msg::Loaded{}).index(), 0u);
    EXPECT_EQ(Msg(msg::Act{}).index(), 10u);
    EXPECT_EQ(Msg(msg::Op_Done{}).index(), 16u);
    EXPECT_EQ(Msg(msg::Flathub_Ready{}).index(), 22u);
    EXPECT_EQ(Msg(msg::Toast_Done{}).index(), 34u);
    EXPECT_EQ(Msg(msg::Search_Focus_Done{}).index(), 36u);
    EXPECT_EQ(std::variant_size_v<Msg>, 37u);
}

TEST(StoreTrace, Lines) {
    // The process id keeps two runs at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("store-trace-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "trace.log";
    ::unsetenv("TANVO_STORE_TRACE");
    trace("nothing");
    ::setenv("TANVO_STORE_TRACE", "", 1);
    trace("nothing");
    EXPECT_TRUE(fs::is_empty(dir));
    ::setenv("TANVO_STORE_TRACE", file.c_str(), 1);
    trace("loaded 3 apps, 1 installed");
    trace("another launch: " + in_quotes("a \"b\"\n\\"));
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::stringstream s;
    s << std::ifstream(file).rdbuf();
    // The newline inside the quoted text comes out as a backslash and an n, so two events stay two
    // lines.
    EXPECT_EQ(s.str(), "loaded 3 apps, 1 installed\nanother launch: \"a \\\"b\\\"\\n\\\\\"\n");
    // A trace file that cannot be opened changes nothing.
    ::setenv("TANVO_STORE_TRACE", (dir / "missing/dir/t").c_str(), 1);
    trace("lost");
    ::unsetenv("TANVO_STORE_TRACE");
    fs::remove_all(dir);
}
