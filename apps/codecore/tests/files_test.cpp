// Project listings and walks on real folders: links, fifos, ignore files and the cap.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apps/codecore/files.hpp"
#include "testkit/testkit.hpp"

namespace codecore {
namespace {

namespace fs = std::filesystem;

// Builds folder trees in a temporary directory and checks what walk and list_dir report for them.
// walk descends from a root and gives relative file paths, filtered by ignore files and by name,
// up to walk_cap; list_dir gives one folder's entries with their kinds. The helper here creates
// missing parent folders and replaces a file that exists, which the size-limit test relies on when
// it rewrites its ignore file. The last tests check the name filter and join on their own.
void write(const fs::path& p, std::string_view text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

TEST(Codecore_Walk, FixedOrderWithIgnoreFilesAndWithoutBinaryNames) {
    testkit::Temp_Dir dir("cc-walk");
    const fs::path& r = dir.path;
    write(r / "b.txt");
    write(r / "B.txt");
    write(r / "a" / "z.c");
    write(r / "a" / "deep" / "y.c");
    write(r / "a" / "m.c");
    // The first rule drops keep.log and the second drops build/out.c. The ignore file itself stays
    // in the listing.
    write(r / ".gitignore", "*.log\n/build/\n");
    write(r / "keep.log");
    write(r / "build" / "out.c");
    write(r / "src" / "build" / "kept.c");  // "/build/" is anchored to the project folder
    write(r / "src" / ".gitignore", "gen/\n");
    write(r / "src" / "gen" / "g.c");
    write(r / "gen" / "outside.c");  // src's rules never apply outside src
    write(r / "photo.PNG");
    write(r / "archive.tar.gz");
    write(r / "Makefile");
    write(r / ".git" / "config");
    // The rules in this file apply to the project, so secret.txt is missing from the result, while
    // nothing under .git is listed.
    write(r / ".git" / "info" / "exclude", "secret.txt\n");
    write(r / "secret.txt");
    Walk_Result w = walk(r.string());
    EXPECT_FALSE(w.capped);
    // A folder's own files come before those of its subfolders, so a/z.c precedes a/deep/y.c.
    // Names sort by byte value, which puts "B.txt" and "Makefile" before "b.txt". photo.PNG and
    // archive.tar.gz hold plain text here and are left out by name alone.
    std::vector<std::string> want = {".gitignore", "B.txt", "Makefile", "b.txt",          "a/m.c",
                                     "a/z.c",      "a/deep/y.c",        "gen/outside.c", "src/.gitignore",
                                     "src/build/kept.c"};
    EXPECT_EQ(w.files, want);
}

TEST(Codecore_Walk, LinksToFoldersAreNeverFollowedAndFifosLeftOut) {
    testkit::Temp_Dir dir("cc-links");
    const fs::path& r = dir.path;
    write(r / "sub" / "f.txt");
    // Following this link would lead back to the root and from there to the link again, without
    // end.
    fs::create_directory_symlink(r, r / "sub" / "up");        // an ancestor
    fs::create_directory_symlink("..", r / "sub" / "parent");  // relative, the same
    fs::create_symlink(r / "sub" / "f.txt", r / "file-link");
    fs::create_symlink(r / "nowhere", r / "broken");
    // Opening a fifo to read blocks until something opens it to write, so a walk that listed it
    // could stall whoever reads the files.
    ASSERT_EQ(::mkfifo((r / "pipe").c_str(), 0600), 0);
    Walk_Result w = walk(r.string());
    // A link to a file is listed under its own name, and so is a link whose target does not exist.
    // The two folder links in sub add no path.
    EXPECT_EQ(w.files, (std::vector<std::string>{"broken", "file-link", "sub/f.txt"}));

    // list_dir leaves less out than walk: the fifo appears as Other, and the broken link counts as
    // a link to a file.
    std::vector<Entry> listed;
    ASSERT_TRUE(list_dir(r.string(), listed));
    ASSERT_EQ(listed.size(), 4u);
    std::vector<std::pair<std::string, Entry_Kind>> kinds;
    for (const Entry& e : listed) kinds.emplace_back(e.name, e.kind);
    EXPECT_EQ(kinds, (std::vector<std::pair<std::string, Entry_Kind>>{{"broken", Entry_Kind::Link_File},
                                                                       {"file-link", Entry_Kind::Link_File},
                                                                       {"pipe", Entry_Kind::Other},
                                                                       {"sub", Entry_Kind::Dir}}));
    listed.clear();
    ASSERT_TRUE(list_dir((r / "sub").string(), listed));
    // By name the entries are f.txt, parent and up, so index 1 is the relative link.
    EXPECT_EQ(listed[1].name, "parent");
    EXPECT_EQ(listed[1].kind, Entry_Kind::Link_Dir);
    std::vector<Entry> none;
    // A missing path and a path to a regular file both fail and leave the output list empty.
    EXPECT_FALSE(list_dir((r / "missing").string(), none));
    EXPECT_FALSE(list_dir((r / "sub" / "f.txt").string(), none));
    EXPECT_TRUE(none.empty());
}

TEST(Codecore_Walk, FiftyThousandFilesFitAndOneMoreCaps) {
    testkit::Temp_Dir dir("cc-cap");
    const fs::path& r = dir.path;
    // 50 folders of 1,000 files: names sort so that the walk order is known.
    for (int f = 0; f < 50; ++f) {
        // Numbers starting at 100 and 1000 keep the same width, so byte order is also number
        // order: d100 to d149, and f1000 to f1999 in each.
        fs::path folder = r / ("d" + std::to_string(100 + f));
        fs::create_directory(folder);
        for (int i = 0; i < 1000; ++i) {
            int fd = ::open((folder / ("f" + std::to_string(1000 + i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    // 50 × 1,000 files fill the list exactly to walk_cap, and the flag stays false: it tells that
    // something was left out, not that the list is full.
    Walk_Result w = walk(r.string());
    EXPECT_FALSE(w.capped);
    ASSERT_EQ(w.files.size(), walk_cap);
    write(r / "d149" / "f9999");  // the last one in walk order
    // The list stays at the cap and the added file is the one missing, so the last entry is still
    // f1999.
    w = walk(r.string());
    EXPECT_TRUE(w.capped);
    ASSERT_EQ(w.files.size(), walk_cap);
    EXPECT_EQ(w.files.front(), "d100/f1000");
    EXPECT_EQ(w.files.back(), "d149/f1999");
}

TEST(Codecore_Walk, AnIgnoreFileOverTheSizeLimitIsNotApplied) {
    testkit::Temp_Dir dir("cc-big");
    const fs::path& r = dir.path;
    // Writes an ignore file of exactly the given size, with the one rule that matters on its first
    // line. The size must be more than the 6 bytes of "a.txt\n", or the rule itself would be cut
    // or overwritten.
    auto ignore_file = [&](std::size_t size) {
        std::string text = "a.txt\n";
        text.resize(size, '#');  // the rest is one comment line
        text[size - 1] = '\n';
        write(r / ".gitignore", text);
    };
    write(r / "a.txt");
    // The limit is inclusive: a file of exactly this size is still applied and hides a.txt.
    ignore_file(small_file_max);
    EXPECT_EQ(walk(r.string()).files, (std::vector<std::string>{".gitignore"}));
    ignore_file(small_file_max + 1);
    // One byte more and the whole file is disregarded rather than cut at the limit, so a.txt
    // appears although its rule is in the first bytes.
    EXPECT_EQ(walk(r.string()).files, (std::vector<std::string>{".gitignore", "a.txt"}));
    std::string text;
    EXPECT_FALSE(read_small((r / ".gitignore").string(), text));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(read_small(r.string(), text));  // a folder
}

TEST(Codecore_Files, BinaryNamesTable) {
    struct Case {
        std::string_view name;
        bool binary;
    } cases[] = {{"photo.PNG", true},     {"archive.tar.gz", true}, {"lib.so", true},  {"model.GGUF", true},
                 {"Makefile", false},     {".gitignore", false},    {"notes.txt", false}, {"a.png.txt", false},
                 {"pngfile", false},      {".png", true},           {"x.", false},     {"x.tar.bak", false}};
    // The last extension decides, in either letter case: "a.png.txt" counts as text and
    // "archive.tar.gz" as binary. A dot is needed, so "pngfile" is text, but nothing has to stand
    // before it, so ".png" is binary.
    for (const Case& c : cases) EXPECT_EQ(not_text_name(c.name), c.binary) << c.name;
}

TEST(Codecore_Files, JoinTable) {
    // An empty folder adds no slash, so the result stays a relative path. A folder that already
    // ends in a slash does not get a second one.
    EXPECT_EQ(join("", "a"), "a");
    EXPECT_EQ(join("/x/", "a"), "/x/a");
    EXPECT_EQ(join("/x", "a"), "/x/a");
}

}  // namespace
}  // namespace codecore
