// A desktop shortcut copies the user's entry before the system's, and names only files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/morrin_panel/core/desktop.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace {

TEST(PanelDesktop, ShortcutCopiesTheUsersEntryFirst) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard env;
    // Both lookup roots point into the temporary folder, so the entries written below are the ones
    // the lookup should find.
    env.set("HOME", (dir.path / "home").string());
    env.set("XDG_DATA_DIRS", (dir.path / "sys").string());
    std::filesystem::create_directories(dir.path / "home/.local/share/applications");
    std::filesystem::create_directories(dir.path / "sys/applications");
    // The two foot entries differ only in Name, so the copied text tells which one was chosen.
    std::ofstream(dir.path / "home/.local/share/applications/foot.desktop") << "[Desktop Entry]\nName=Mine\n";
    std::ofstream(dir.path / "sys/applications/foot.desktop") << "[Desktop Entry]\nName=System\n";
    std::ofstream(dir.path / "sys/applications/only.desktop") << "[Desktop Entry]\nName=Only\n";
    EXPECT_EQ(morrin_panel::desktop_shortcut_path("foot"), (dir.path / "home/Desktop/foot.desktop").string());
    ASSERT_TRUE(morrin_panel::desktop_shortcut_add("foot"));
    std::ifstream f(dir.path / "home/Desktop/foot.desktop");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "[Desktop Entry]\nName=Mine\n");
    // This id exists only in the system folder, which shows the fallback.
    EXPECT_TRUE(morrin_panel::desktop_shortcut_add("only"));
    EXPECT_FALSE(morrin_panel::desktop_shortcut_add("missing"));
    // Joined to an applications folder, this path would reach the existing foot entry, so the
    // refusal must come from the id's form.
    EXPECT_FALSE(morrin_panel::desktop_shortcut_add("../applications/foot")) << "an id is a file name";
}

}  // namespace
