// Files opened from a folder join the shared recently-used list with their kinds, unless
// privacy.conf says recent files are not remembered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::recent_test {
namespace {

namespace fs = std::filesystem;

// Opens a text file through the same messages as the window and reads the recently-used list from
// disk afterwards. The environment guards point the data and settings folders into a temporary
// one, so the list starts out absent. Both tests settle the start, select the only row and settle
// Open_Sel, so that follow-up work is done before the list is checked.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(Files_Recent, AFileOpenedFromAFolderIsRecordedWithItsKind) {
    testkit::Temp_Dir t("files-recent");
    testkit::Env_Guard data("XDG_DATA_HOME", (t.path / "data").string());
    testkit::Env_Guard config("XDG_CONFIG_HOME", (t.path / "config").string());
    // no installed applications: documents go to the desktop's opener
    testkit::Env_Guard dirs("XDG_DATA_DIRS", (t.path / "none").string());
    // The space in the name is there to show up as %20 in the list's address.
    const std::string T = (t.path / "home folder").string();
    testing::put(T + "/notes.txt", "hello\n");
    State s = testing::state_for({T});
    testing::settle(s, start(s));
    s.win->selection.rows = {0};
    auto r = testing::settle(s, update(s, Msg(msg::Open_Sel{})));
    EXPECT_EQ(r.opened, (std::vector<std::string>{T + "/notes.txt"}));
    const std::string list = slurp(t.path / "data/recently-used.xbel");
    EXPECT_NE(list.find("href=\"file://" + (t.path / "home%20folder/notes.txt").string() + "\""), std::string::npos)
        << list;
    EXPECT_NE(list.find("<mime:mime-type type=\"text/plain\"/>"), std::string::npos) << list;
}

TEST(Files_Recent, NothingIsRecordedWhenRecentFilesAreOff) {
    testkit::Temp_Dir t("files-recent");
    testkit::Env_Guard data("XDG_DATA_HOME", (t.path / "data").string());
    testkit::Env_Guard config("XDG_CONFIG_HOME", (t.path / "config").string());
    // no installed applications: documents go to the desktop's opener
    testkit::Env_Guard dirs("XDG_DATA_DIRS", (t.path / "none").string());
    // Written before the state is built and started, so the setting holds from the beginning.
    testing::put((t.path / "config/tanvo/privacy.conf").string(), "recent_files = no\n");
    const std::string T = (t.path / "docs").string();
    testing::put(T + "/notes.txt", "hello\n");
    State s = testing::state_for({T});
    testing::settle(s, start(s));
    s.win->selection.rows = {0};
    auto r = testing::settle(s, update(s, Msg(msg::Open_Sel{})));
    // The file is still opened, so the absent list below comes from the setting and not from an
    // opening that never took place.
    EXPECT_EQ(r.opened.size(), 1u);
    EXPECT_FALSE(fs::exists(t.path / "data/recently-used.xbel"));
}

}  // namespace
}  // namespace veska_files::recent_test
