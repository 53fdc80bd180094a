// File kinds by name, programs on PATH, the MIME database's tables from fixture folders,
// and gio's content type of real files.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/veska_files/kinds/kinds.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::kinds_test {
namespace {

// Each row states all four answers, so an extension that slips into a second list fails as well.
// The rows include upper case, several dots, a dot in a folder name, a name that is only an
// extension, a bare final dot and the empty path.
TEST(File_Kinds, ByExtension) {
    const struct {
        const char* path;
        bool image, video, text, thumb;
    } cases[] = {
        {"/home/u/Photo.JPG", true, false, false, true},   {"report.tar.gz", false, false, false, false},
        {"/srv/dir.d/README", false, false, false, false}, {".png", true, false, false, true},
        {"a/.hidden.jfif", true, false, false, true},      {"clip.MKV", false, true, false, true},
        {"movie.mpeg", false, true, false, true},          {"drawing.svg", false, false, false, true},
        {"page.webp", true, false, false, true},           {"sky.HDR", true, false, false, true},
        {"layers.psd", true, false, false, true},          {"scan.tiff", false, false, false, true},
        {"paper.pdf", false, false, false, true},          {"comic.cb7", false, false, false, true},
        {"notes.md", false, false, true, false},           {"main.CPP", false, false, true, false},
        {"style.css", false, false, true, false},          {"x.pngx", false, false, false, false},
        {"trailing.", false, false, false, false},         {"", false, false, false, false},
    };
    // The path is printed with a failure to tell which row broke, and the remaining rows still
    // run.
    for (const auto& c : cases) {
        EXPECT_EQ(is_image(c.path), c.image) << c.path;
        EXPECT_EQ(is_video(c.path), c.video) << c.path;
        EXPECT_EQ(is_textlike(c.path), c.text) << c.path;
        EXPECT_EQ(thumbnailable(c.path), c.thumb) << c.path;
    }
    EXPECT_EQ(extension_of("a.b/Name.TxT"), ".txt");
    EXPECT_EQ(extension_of("a.b/Name"), "");
}

TEST(File_Kinds, ThumbKey) {
    EXPECT_EQ(thumb_key("/home/u/a.png", 42), "/home/u/a.png:42");
    // A colon in the path and a negative stamp, a time before 1970, both go into the key
    // unchanged.
    EXPECT_EQ(thumb_key("/x:y.png", -1700000000123456789), "/x:y.png:-1700000000123456789");
}

TEST(Tool_Exists, PathOrSearchPath) {
    testkit::Temp_Dir dir;
    std::ofstream(dir.path / "mytool") << "#!/bin/sh\n";
    // A file made by a stream has no execute permission, which a program needs.
    std::filesystem::permissions(dir.path / "mytool", std::filesystem::perms::owner_all);
    // The empty elements and the folder that doesn't exist must not keep the search from reaching
    // the real one.
    testkit::Env_Guard env("PATH", "::" + dir.path.string() + ":/nonexistent");
    EXPECT_TRUE(tool_exists("mytool"));
    EXPECT_FALSE(tool_exists("sh")) << "only PATH is searched";
    EXPECT_TRUE(tool_exists("/bin/sh")) << "a name with a slash is tested as it stands";
    EXPECT_FALSE(tool_exists((dir.path / "none").string()));
    // The same tool was found a moment ago, so only the emptied PATH can make the difference.
    env.set("PATH", "");
    EXPECT_FALSE(tool_exists("mytool"));
}

TEST(Mime_Tables, DataFoldersInOrder) {
    testkit::Env_Guard env("XDG_DATA_HOME", "/home/u/data/");
    // The empty and the relative element are both dropped, and the trailing slashes are gone from
    // the expected paths.
    env.set("XDG_DATA_DIRS", "/opt/share/::relative:/usr/share");
    EXPECT_EQ(mime_data_folders(), (std::vector<std::string>{"/home/u/data", "/opt/share", "/usr/share"}));
    // A relative XDG_DATA_HOME counts as unset, so the folder comes from HOME instead.
    env.set("XDG_DATA_HOME", "relative");
    env.set("HOME", "/home/v");
    env.unset("XDG_DATA_DIRS");
    EXPECT_EQ(mime_data_folders(),
              (std::vector<std::string>{"/home/v/.local/share", "/usr/local/share", "/usr/share"}));
}

TEST(Mime_Tables, UserFolderWinsAliasesAndParentsGather) {
    testkit::Temp_Dir user, sys;
    std::filesystem::create_directories(user.path / "mime");
    std::filesystem::create_directories(sys.path / "mime");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tables are read. The "\r" must not end up in the canonical name.
    std::ofstream(user.path / "mime/aliases") << "application/x-mine text/mine\r\n";
    // The capitals check that this line lands under the same key as the system folder's
    // "text/mine".
    std::ofstream(user.path / "mime/subclasses") << "Text/Mine text/plain\n";
    // The first line competes with the user's alias; the last two have three fields and one, so
    // they must leave no entry.
    std::ofstream(sys.path / "mime/aliases") << "application/x-mine text/theirs\n"
                                             << "image/JPG image/jpeg\n"
                                             << "three fields here\n"
                                             << "lonely\n";
    std::ofstream(sys.path / "mime/subclasses") << "text/mine application/x-other\ntext/mine text/plain2\n";
    // The user's folder comes first, which gives it precedence, and the folder that doesn't exist
    // adds nothing.
    const Mime_Tables t = mime_tables_read({user.path.string(), sys.path.string(), "/nonexistent"});
    EXPECT_EQ(mime_canonical(t, "  application/X-Mine \n"), "text/mine");
    EXPECT_EQ(mime_canonical(t, "image/jpg"), "image/jpeg");
    // No alias names this type, so it returns only lower-cased.
    EXPECT_EQ(mime_canonical(t, "Image/PNG"), "image/png");
    EXPECT_EQ(t.alias.count("three"), 0u);
    // This one has to stop the test, because at() below would throw on a missing key.
    ASSERT_EQ(t.parents.count("text/mine"), 1u);
    // The user's parent comes first, then the system's two in the order of their lines.
    EXPECT_EQ(t.parents.at("text/mine"),
              (std::vector<std::string>{"text/plain", "application/x-other", "text/plain2"}));
}

TEST(Mime_Of, WhatGioReports) {
    if (spawn::find_in_path("gio").empty()) GTEST_SKIP() << "gio is not installed";
    testkit::Temp_Dir dir;
    // The space and the apostrophe must reach gio unchanged, within a single argument.
    const auto text = dir.path / "-n it's.txt";
    std::ofstream(text) << "plain words\n";
    EXPECT_EQ(mime_of(text.string()), "text/plain");
    EXPECT_EQ(mime_of(dir.path.string()), "inode/directory");
    // gio fails for a missing file, and mime_of turns that into an empty string.
    EXPECT_EQ(mime_of((dir.path / "missing").string()), "");
}

}  // namespace
}  // namespace veska_files::kinds_test
