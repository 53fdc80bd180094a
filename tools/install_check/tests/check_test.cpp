// The test tree installed (installcheck::shared_install) and checked: it holds what the desktop needs, and
// the check finds a removed icon, a removed helper and the other faults it looks for, each
// made in a copy of the prefix and put right again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "sys/prefix/prefix.hpp"
#include "testkit/testkit.hpp"
#include "tools/install_check/check.hpp"

namespace {

namespace fs = std::filesystem;

// The test tree's shared install, and a copy of it made of hard links beside it (on the same
// file system) that a test may take files out of and add files to.
struct Installed : ::testing::Test {
    fs::path shared, copy;
    std::string failed;

    void SetUp() override {
        auto r = installcheck::shared_install(TANVO_BUILD_DIR);
        if (!r) FAIL() << r.error();
        shared = *r;
        copy = shared.parent_path() / (shared.filename().string() + "-copy-" + std::to_string(::getpid()));
        fs::remove_all(copy);
        if (auto c = installcheck::linked_copy(shared, copy); !c) FAIL() << c.error();
    }
    void TearDown() override { fs::remove_all(copy); }
    const fs::path& root() const { return copy; }
};

std::string joined(const std::vector<std::string>& faults) {
    std::string out;
    for (const std::string& f : faults) out += f + "\n";
    return out;
}

bool says(const std::vector<std::string>& faults, std::string_view what) {
    for (const std::string& f : faults)
        if (f.find(what) != std::string::npos) return true;
    return false;
}

void write(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST_F(Installed, TheTestTreeInstallsWhatTheDesktopNeeds) {
    EXPECT_EQ(joined(installcheck::check(shared)), "");
    // The default pins and the session's own programs are there to be started.
    for (std::string_view p : {"tanvo-comp", "tanvo-shell", "tanvo-shelld", "tanvo-launch", "tanvo-files"})
        EXPECT_TRUE(fs::is_regular_file(root() / prefix::bin_folder() / p)) << p;
}

TEST_F(Installed, ARemovedIconAndARemovedHelperAreFound) {
    const fs::path icon = root() / prefix::share_folder() / "icons/hicolor/scalable/apps/tanvo-files.svg";
    const fs::path helper = root() / prefix::libexec_folder() / prefix::pdf_helper;
    ASSERT_TRUE(fs::exists(icon));
    ASSERT_TRUE(fs::exists(helper));
    fs::rename(icon, copy / "icon");
    fs::rename(helper, copy / "helper");
    const std::vector<std::string> faults = installcheck::check(root());
    fs::rename(copy / "icon", icon);
    fs::rename(copy / "helper", helper);
    // Each fault names the icon (tanvo-files.desktop and the desktop icons' entry show it) or
    // the helper.
    for (const std::string& f : faults)
        EXPECT_TRUE(f.find("its icon tanvo-files is not in") != std::string::npos ||
                    f.find(prefix::pdf_helper) != std::string::npos)
            << f;
    EXPECT_TRUE(says(faults, "share/applications/tanvo-files.desktop: its icon tanvo-files is not in"))
        << joined(faults);
    EXPECT_TRUE(says(faults, "the helper libexec/tanvo/tanvo-pdf-helper is missing")) << joined(faults);
    EXPECT_EQ(joined(installcheck::check(root())), "");
}

TEST_F(Installed, AMissingSessionEntryIsFound) {
    const fs::path classic = root() / prefix::share_folder() / prefix::sessions_folder / "tanvo-classic.desktop";
    ASSERT_TRUE(fs::is_regular_file(classic));
    fs::rename(classic, copy / "classic");
    const std::vector<std::string> faults = installcheck::check(root());
    fs::rename(copy / "classic", classic);
    EXPECT_EQ(joined(faults), "the session entry share/wayland-sessions/tanvo-classic.desktop is missing\n");
}

TEST_F(Installed, FaultsOfEntriesListsAndLinksAreFound) {
    const fs::path apps = root() / prefix::share_folder() / "applications";
    const fs::path sessions = root() / prefix::share_folder() / prefix::sessions_folder;
    struct Case {
        const char* name;
        fs::path file;
        std::string text;  // empty: a link to nothing
        const char* said;
    };
    const Case cases[] = {
        {"a link to nothing", root() / prefix::bin_folder() / "tanvo-gone", "", "bin/tanvo-gone is a link to nothing"},
        {"an entry of a program the prefix lacks", apps / "tanvo-gone.desktop",
         "[Desktop Entry]\nType=Application\nName=Gone\nExec=tanvo-gone %F\nIcon=tanvo-files\n",
         "its Exec names tanvo-gone, which is not in bin"},
        {"an action of a program the prefix lacks", apps / "tanvo-gone.desktop",
         "[Desktop Entry]\nType=Application\nName=Gone\nExec=tanvo-files\nIcon=tanvo-files\nActions=new;\n\n"
         "[Desktop Action new]\nName=New\nExec=tanvo-gone --new\n",
         "its Exec names tanvo-gone"},
        {"an entry started by a path", apps / "tanvo-gone.desktop",
         "[Desktop Entry]\nType=Application\nName=Gone\nExec=/usr/bin/tanvo-files\nIcon=tanvo-files\n",
         "by a path rather than a program"},
        {"an entry desktop-file-validate refuses", apps / "tanvo-gone.desktop",
         "[Desktop Entry]\nName=Gone\nExec=tanvo-files\nIcon=tanvo-files\n", "desktop-file-validate refuses it"},
        {"a session of a program the prefix lacks", sessions / "tanvo-gone.desktop",
         "[Desktop Entry]\nType=Application\nName=Gone\nExec=tanvo-gone --wayland\nDesktopNames=Gone\n",
         "wayland-sessions/tanvo-gone.desktop: its Exec names tanvo-gone, which is not in bin"},
        {"a session without a name", sessions / "tanvo-gone.desktop",
         "[Desktop Entry]\nType=Application\nExec=tanvo-session\n",
         "tanvo-gone.desktop: a session entry needs a Name and an Exec"},
        {"a default that names no entry", apps / "gone-mimeapps.list",
         "[Default Applications]\ntext/plain=tanvo-gone.desktop;tanvo-editor.desktop\n",
         "text/plain names tanvo-gone.desktop, which is not an entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text.empty())
            fs::create_symlink("nowhere", c.file);
        else
            write(c.file, c.text);
        const std::vector<std::string> faults = installcheck::check(root());
        fs::remove(c.file);
        EXPECT_TRUE(says(faults, c.said)) << joined(faults);
    }
    EXPECT_EQ(joined(installcheck::check(root())), "");
}

}  // namespace
