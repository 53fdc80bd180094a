// Default applications from mimeapps.list files: which files count and in what order, and
// what their [Default Applications] lines name.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/appdb/defaults.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

}  // namespace

TEST(AppdbDefaults, TheFilesInTheOrderTheyCount) {
    testkit::Env_Guard env;
    env.set("XDG_CONFIG_HOME", "/c");
    env.set("XDG_CONFIG_DIRS", "/etc/a:relative:/etc/b");
    env.set("XDG_DATA_HOME", "/d");
    env.set("XDG_DATA_DIRS", "/usr/share");
    env.set("XDG_CURRENT_DESKTOP", "Tanvo:GNOME");
    EXPECT_EQ(appdb::mimeapps_files(),
              (std::vector<std::string>{
                  "/c/tanvo-mimeapps.list", "/c/gnome-mimeapps.list", "/c/mimeapps.list", "/etc/a/tanvo-mimeapps.list",
                  "/etc/a/gnome-mimeapps.list", "/etc/a/mimeapps.list", "/etc/b/tanvo-mimeapps.list",
                  "/etc/b/gnome-mimeapps.list", "/etc/b/mimeapps.list", "/d/applications/tanvo-mimeapps.list",
                  "/d/applications/gnome-mimeapps.list", "/d/applications/mimeapps.list",
                  "/usr/share/applications/tanvo-mimeapps.list", "/usr/share/applications/gnome-mimeapps.list",
                  "/usr/share/applications/mimeapps.list"}));
    env.unset("XDG_CURRENT_DESKTOP");
    env.unset("XDG_CONFIG_DIRS");
    EXPECT_EQ(appdb::mimeapps_files(),
              (std::vector<std::string>{"/c/mimeapps.list", "/etc/xdg/mimeapps.list", "/d/applications/mimeapps.list",
                                        "/usr/share/applications/mimeapps.list"}));
}

TEST(AppdbDefaults, TheDefaultsOfAType) {
    testkit::Temp_Dir dir;
    const fs::path config = dir.path / "config", system = dir.path / "xdg", data = dir.path / "data",
                   share = dir.path / "share";
    testkit::Env_Guard env;
    env.set("XDG_CONFIG_HOME", config.string());
    env.set("XDG_CONFIG_DIRS", system.string());
    env.set("XDG_DATA_HOME", data.string());
    env.set("XDG_DATA_DIRS", share.string());
    env.set("XDG_CURRENT_DESKTOP", "Tanvo");
    // The desktop's own file counts before the plain one beside it, the user's before the
    // system's; other groups, other types and words that are no desktop ids count for nothing.
    write(config / "tanvo-mimeapps.list", "[Default Applications]\nimage/png=paint.desktop\n");
    write(config / "mimeapps.list",
          "[Added Associations]\nimage/png=added.desktop;\n"
          "[Default Applications]\n# image/png=commented.desktop\nimage/jpeg=photos.desktop\n"
          "Image/PNG = gimp.desktop ; paint.desktop;;notes.txt;.desktop\n");
    write(system / "mimeapps.list", "[Default Applications]\nimage/png=sys.desktop;gimp.desktop\n");
    write(data / "applications/mimeapps.list", "[Default Applications]\nimage/png=old.desktop\n");
    write(share / "applications/mimeapps.list", "[Default Applications]\nimage/png=vendor.desktop\n");
    EXPECT_EQ(appdb::default_ids("image/png"), (std::vector<std::string>{"paint", "gimp", "sys", "old", "vendor"}));
    EXPECT_EQ(appdb::default_ids("image/jpeg"), std::vector<std::string>{"photos"});
    EXPECT_EQ(appdb::default_ids("image/gif"), std::vector<std::string>{});
    // A folder in place of a file, and a missing one, are passed over.
    fs::remove(config / "tanvo-mimeapps.list");
    fs::create_directories(config / "tanvo-mimeapps.list");
    EXPECT_EQ(appdb::default_ids("image/png").front(), "gimp");
}
