// The history as its viewers read it, over a folder the store itself wrote, and over lines
// the store never writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/tanvo-clipd/history.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

TEST(ClipHistory, WhatTheStoreWroteReadBackWithPinsHeadsAndPictureSizes) {
    testkit::Temp_Dir tmp;
    const std::string dir = (tmp.path / "clipboard").string();
    ASSERT_TRUE(clipstore::add(dir, clipstore::Kind::Text, "a longer text entry", 10));
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\x80\0\0\x01\xe0", 24);
    ASSERT_TRUE(clipstore::add(dir, clipstore::Kind::Image, png, 10));
    std::vector<clipstore::Entry> index = clipstore::read_index(dir);
    ASSERT_EQ(index.size(), 2u);
    ASSERT_EQ(clipstore::change(dir, clipstore::Change::Pin, index[1].id), clipstore::Result::Done);

    clipstore::History h = clipstore::read_history(dir, 8);
    EXPECT_TRUE(h.index_read);
    EXPECT_FALSE(h.paused);
    ASSERT_EQ(h.items.size(), 2u);
    EXPECT_EQ(h.items[0].kind, clipstore::Kind::Image);  // newest first
    EXPECT_EQ(h.items[0].width, 640);
    EXPECT_EQ(h.items[0].height, 480);
    EXPECT_EQ(h.items[0].head, "");
    EXPECT_EQ(h.items[1].head, "a longer");  // the first 8 bytes
    EXPECT_EQ(h.items[1].bytes, 19);
    EXPECT_TRUE(h.items[1].pinned);
    EXPECT_FALSE(h.items[0].pinned);
    EXPECT_EQ(h.items[1].path, dir + "/items/" + h.items[1].id);

    std::ofstream(dir + "/PAUSED");
    EXPECT_TRUE(clipstore::read_history(dir, 8).paused);
}

TEST(ClipHistory, LinesTheStoreNeverWritesAreLeftOut) {
    testkit::Temp_Dir tmp;
    const fs::path dir = tmp.path / "clipboard";
    fs::create_directories(dir / "items");
    for (const char* id : {"ok", "gone-too", "a.b", "x"}) std::ofstream(dir / "items" / id) << "t\xff\xc3\xa9";
    std::ofstream(dir / "index") << "ok\ttext\t1_0 KB\r\n"                // read as far as it is a number
                                 << "no-file\ttext\t3\n"                    // no item file
                                 << "a.b\ttext\t3\n"                        // a dot: not a store id
                                 << "'$(touch x)'\ttext\t3\n"               // quotes and a command
                                 << "../items/ok\ttext\t3\n"                // a path
                                 << "x\ttext\n"                             // two fields
                                 << "\n";
    clipstore::History h = clipstore::read_history(dir.string(), 600);
    ASSERT_EQ(h.items.size(), 1u);
    EXPECT_EQ(h.items[0].id, "ok");
    EXPECT_EQ(h.items[0].bytes, 10);
    EXPECT_EQ(h.items[0].head, "t\xc3\xa9");  // the invalid byte removed
    EXPECT_FALSE(clipstore::read_history((tmp.path / "none").string(), 600).index_read);
}

}  // namespace
