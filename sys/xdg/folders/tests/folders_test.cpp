/*
 * Checks the folder lookups against a controlled environment: the base folders, the system lists,
 * and the user's folders, first from text alone and then through a real file. Env guards set the
 * variables for a scope, with null standing for an unset one.
 */
#include "sys/xdg/folders/folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testkit/env.hpp"

namespace {

using Env = testkit::Env_Guard;

}  // namespace

TEST(XdgFolders, BaseFoldersTakeOnlyAbsolutePaths) {
    struct Case {
        const char* home;
        const char* value;  // of every XDG_*_HOME variable and XDG_RUNTIME_DIR
        std::string config, data, state, cache, runtime;
    };
    // The rows pair a present, absent or relative HOME with an unset, empty, absolute or relative
    // variable. The runtime column is filled only by "/x", because that folder has no fallback
    // under home.
    const Case cases[] = {
        {"/home/u", nullptr, "/home/u/.config", "/home/u/.local/share", "/home/u/.local/state", "/home/u/.cache", ""},
        {"/home/u", "", "/home/u/.config", "/home/u/.local/share", "/home/u/.local/state", "/home/u/.cache", ""},
        {"/home/u", "/x", "/x", "/x", "/x", "/x", "/x"},
        {"/home/u", "relative/x", "/home/u/.config", "/home/u/.local/share", "/home/u/.local/state", "/home/u/.cache",
         ""},
        {nullptr, nullptr, "", "", "", "", ""},
        {"not/absolute", nullptr, "", "", "", "", ""},
        {nullptr, "/x", "/x", "/x", "/x", "/x", "/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.home ? c.home : "(no HOME)") + " " + (c.value ? c.value : "(unset)"));
        // All five variables get the same value, so any difference between the expected columns
        // comes from each function's own fallback.
        Env home("HOME", c.home), config("XDG_CONFIG_HOME", c.value), data("XDG_DATA_HOME", c.value),
            state("XDG_STATE_HOME", c.value), cache("XDG_CACHE_HOME", c.value), run("XDG_RUNTIME_DIR", c.value);
        EXPECT_EQ(xdg::config_home(), c.config);
        EXPECT_EQ(xdg::data_home(), c.data);
        EXPECT_EQ(xdg::state_home(), c.state);
        EXPECT_EQ(xdg::cache_home(), c.cache);
        EXPECT_EQ(xdg::runtime_dir(), c.runtime);
    }
}

TEST(XdgFolders, SystemFolderLists) {
    {
        Env d("XDG_DATA_DIRS", nullptr), c("XDG_CONFIG_DIRS", nullptr);
        EXPECT_EQ(xdg::data_dirs(), (std::vector<std::string>{"/usr/local/share", "/usr/share"}));
        EXPECT_EQ(xdg::config_dirs(), std::vector<std::string>{"/etc/xdg"});
    }
    {
        // The first list loses its empty and its relative entry but keeps its order; the second
        // has no absolute entry at all.
        Env d("XDG_DATA_DIRS", "/opt/a::relative:/usr/share"), c("XDG_CONFIG_DIRS", "rel:also");
        EXPECT_EQ(xdg::data_dirs(), (std::vector<std::string>{"/opt/a", "/usr/share"}));
        EXPECT_EQ(xdg::config_dirs(), std::vector<std::string>{"/etc/xdg"}) << "nothing usable: the default";
    }
}

TEST(XdgFolders, UserFoldersOfUserDirs) {
    struct Case {
        std::string text;
        std::string want;
    };
    // "$HOMEWORK/x" must not be read as "$HOME" plus "WORK/x", and PICTURESQUE must not match
    // PICTURES. The "\r\n" row checks that the carriage return goes before the quotes are looked
    // at, since otherwise the closing quote would not be last.
    const Case cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/u/Pictures"},
        {"# comment\nXDG_PICTURES_DIR=\"/data/pics/\"\r\n", "/data/pics"},
        {"XDG_PICTURES_DIR = \"$HOME/Bilder\"", "/home/u/Bilder"},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u"},
        {"XDG_PICTURES_DIR=\"relative/pics\"\n", ""},
        {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", ""},
        {"XDG_PICTURESQUE_DIR=\"/x\"\nXDG_VIDEOS_DIR=\"/v\"\n", ""},
        {"XDG_PICTURES_DIR=\"/first\"\nXDG_PICTURES_DIR=\"/second\"\n", "/second"},
        {"XDG_PICTURES_DIR=\"$HOME/My\\ \\\"Pics\\\" \\$5\"\n", "/home/u/My \"Pics\" $5"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(xdg::user_dir_in(c.text, "PICTURES", "/home/u"), c.want) << c.text;

    const std::filesystem::path conf = std::filesystem::temp_directory_path() / "xdg-folders-conf";
    std::filesystem::create_directories(conf);
    Env home("HOME", "/home/u"), config("XDG_CONFIG_HOME", conf.c_str());
    // The folder has a fixed name and may hold a file from an earlier run, which would spoil the
    // check for a missing file.
    std::filesystem::remove(conf / "user-dirs.dirs");
    EXPECT_EQ(xdg::user_dir("PICTURES", "Pictures"), "/home/u/Pictures") << "no file: the folder under home";
    // The unnamed stream is destroyed at the end of this statement, so the text is written out and
    // the file closed before user_dir reads it.
    std::ofstream(conf / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n";
    EXPECT_EQ(xdg::user_dir("PICTURES", "Pictures"), "/home/u/Fotos");
    // The file is there but names only PICTURES, so MUSIC comes from the fallback.
    EXPECT_EQ(xdg::user_dir("MUSIC", "Music"), "/home/u/Music");
    // Declared after `home`, so it is destroyed first and the guards unwind in reverse order.
    // XDG_CONFIG_HOME still leads to the file, but without a home the fallback has nothing to join
    // to.
    Env no_home("HOME", nullptr);
    EXPECT_EQ(xdg::user_dir("MUSIC", "Music"), "");
}
