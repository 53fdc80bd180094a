/*
 * Checks the marks at three levels: the readers on literal tool output, the copying onto a small
 * catalogue, and a full read through real dpkg-query and apt with a scripted flatpak. The first
 * two levels touch no process or file. The last one builds a private system in a temporary folder
 * and points the tools to it through environment variables, which the child processes inherit. It
 * changes PATH for the whole process and leaves it changed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_store/installed/marks.hpp"
#include "apps/veska_store/search/search.hpp"
#include "testkit/testkit.hpp"

using namespace veska_store;
namespace fs = std::filesystem;

// Each line stands for one rule of the reader. "ess" is protected by its Essential field alone,
// "req" and "imp" by their priority alone, and "std" by neither.
TEST(StoreMarks, DpkgLines) {
    Marks m;
    read_dpkg_status(m, "ess\tii \tyes\toptional\t1.0\n"
                        "gone\trc \tyes\trequired\t2.0\n"
                        "req\tii \tno\trequired\t3\n"
                        "imp\thi \tno\timportant\t4\n"
                        "std\tii \tno\tstandard\t5\n"
                        "short\tii \tno\toptional\n"
                        "\tii \tno\toptional\t6\n"
                        "x\t\tno\toptional\t7\n"
                        "twice\tii \tno\toptional\t1:amd64\n"
                        "twice\tii \tno\toptional\t2:i386\n");
    EXPECT_TRUE(m.deb.at("ess").installed && m.deb.at("ess").protected_);
    // Essential and required, but with only its configuration left, so it is not protected; its
    // version is kept all the same.
    EXPECT_FALSE(m.deb.at("gone").installed || m.deb.at("gone").protected_);
    EXPECT_EQ(m.deb.at("gone").version, "2.0");
    EXPECT_TRUE(m.deb.at("req").protected_);
    EXPECT_TRUE(m.deb.at("imp").installed && m.deb.at("imp").protected_);
    EXPECT_FALSE(m.deb.at("std").protected_);
    // Four fields where five are needed.
    EXPECT_FALSE(m.deb.contains("short"));
    EXPECT_FALSE(m.deb.contains(""));
    // An empty status must not be indexed for its second letter; the package is recorded as not
    // installed.
    EXPECT_FALSE(m.deb.at("x").installed);
    // The later of the two lines wins.
    EXPECT_EQ(m.deb.at("twice").version, "2:i386");
    EXPECT_TRUE(is_protected(&m, "ess:amd64"));
    EXPECT_TRUE(is_protected(nullptr, "tanvo-shell"));
    EXPECT_TRUE(is_protected(&m, "tanvo"));
    // Without marks only the name can protect a package, and "ess" is not one of the desktop's
    // own.
    EXPECT_FALSE(is_protected(nullptr, "ess"));
    EXPECT_FALSE(is_protected(&m, "unknown"));
}

TEST(StoreMarks, AptAndFlatpakLines) {
    Marks m;
    read_apt_upgradable(m, "Listing... Done\nfoo/stable 2.0-1 amd64 [upgradable from: 1.9-3]\nbare/stable\n/odd 1 2\n");
    // foo and bare count; the heading has no slash, and "/odd" has no name before its slash.
    EXPECT_EQ(m.sys_updates, 2);
    EXPECT_EQ(m.upgrades.at("foo"), "2.0-1");
    EXPECT_FALSE(m.upgrades.contains("bare"));
    // org.b.Both appears in both installations, with stray spaces, to show that the names are
    // trimmed to one key and the later line decides. org.d.Bare has no second field, and the last
    // line has an empty id.
    read_flatpak_list(m, "org.a.App\tuser\n org.b.Both \tuser\norg.b.Both\tsystem \norg.c.Other\textra\norg.d.Bare\n\t\n");
    read_flatpak_updates(m, " org.a.App \norg.not.Installed\n");
    EXPECT_TRUE(m.flat.at("org.a.App").upgradable);
    EXPECT_FALSE(m.flat.at("org.a.App").system);
    EXPECT_TRUE(m.flat.at("org.b.Both").system);
    EXPECT_FALSE(m.flat.at("org.c.Other").system);
    EXPECT_TRUE(m.flat.at("org.d.Bare").installed);
    EXPECT_FALSE(m.flat.contains("org.not.Installed"));
    // a.App, b.Both, c.Other and d.Bare: neither the blank id nor the update of an app that isn't
    // installed made an entry.
    EXPECT_EQ(m.flat.size(), 4u);
}

// One app for each case: foo can be updated, bar has only its configuration left, libc6 is
// protected, and two apps come from Flatpak, one named by a full ref and one by a bare id.
TEST(StoreMarks, Apply) {
    Marks m;
    read_dpkg_status(m, "foo\tii \tno\toptional\t1.0\nbar\trc \tno\toptional\t1.0\nlibc6\tii \tyes\trequired\t2.40\n");
    read_apt_upgradable(m, "foo/stable 2.0 amd64 [upgradable from: 1.0]\nbar/stable 2.0 amd64\n");
    read_flatpak_list(m, "org.x.App\tsystem\nwhole\tuser\n");
    read_flatpak_updates(m, "org.x.App\n");
    Catalog cat;
    cat.apps.resize(5);
    cat.apps[0].pkg = "foo";
    cat.apps[1].pkg = "bar";
    cat.apps[2].pkg = "libc6";
    cat.apps[3].ref = "app/org.x.App/x86_64/stable";
    cat.apps[4].ref = "whole";
    cat.apps[1].deb_installed = true;  // cleared: the new state replaces the old
    marks_apply(cat, m);
    EXPECT_TRUE(cat.apps[0].deb_installed && cat.apps[0].deb_upgradable);
    EXPECT_EQ(cat.apps[0].deb_version, "1.0");
    EXPECT_EQ(cat.apps[0].deb_new, "2.0");
    // apt offers bar 2.0, yet a package that isn't installed is not shown as upgradable.
    EXPECT_FALSE(cat.apps[1].deb_installed || cat.apps[1].deb_upgradable);
    EXPECT_TRUE(cat.apps[2].deb_protected);
    EXPECT_TRUE(cat.apps[3].flat_installed && cat.apps[3].flat_upgradable && cat.apps[3].flat_system);
    EXPECT_TRUE(cat.apps[4].flat_installed);
    EXPECT_FALSE(cat.apps[4].flat_system);
    // The search counts the new marks.
    ASSERT_EQ(cat.search_bonus.size(), cat.apps.size());
    // The size is asserted first, because this loop indexes `search_bonus` by app.
    for (std::size_t i = 0; i < cat.apps.size(); ++i) EXPECT_EQ(cat.search_bonus[i], app_bonus(cat.apps[i])) << i;
    // A fixed number too: the loop compares with `app_bonus` itself and would follow any change in
    // it.
    EXPECT_EQ(cat.search_bonus[0], 5);
}

// dpkg-query and apt for real over a private status database and a private apt with a
// local repository; flatpak as a stand-in on PATH that answers only the arguments the store
// must pass (its real runs are the command line's tests).
TEST(StoreMarks, ReadFromTools) {
    // The process id keeps runs at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("store-marks-" + std::to_string(::getpid()));
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "dpkg");
    // Blank lines separate the packages, as dpkg's status format demands. libfoo is of a foreign
    // architecture, which dpkg-query could print as part of a name.
    std::ofstream(dir / "dpkg/status") << "Package: tanvo-shell\nStatus: install ok installed\nPriority: optional\n"
                                          "Version: 1\nArchitecture: amd64\nMaintainer: m\nDescription: d\n\n"
                                          "Package: base-files\nStatus: install ok installed\nPriority: required\n"
                                          "Essential: yes\nVersion: 13\nArchitecture: amd64\nMaintainer: m\nDescription: d\n\n"
                                          "Package: gimp\nStatus: install ok installed\nPriority: optional\n"
                                          "Version: 2.10\nArchitecture: amd64\nMaintainer: m\nDescription: d\n\n"
                                          "Package: libfoo\nStatus: install ok installed\nPriority: optional\n"
                                          "Version: 1.0\nArchitecture: i386\nMulti-Arch: same\nMaintainer: m\nDescription: d\n\n";
    // Writes an executable shell script into the folder that goes first on PATH; a second call
    // with the same name replaces it.
    auto script = [&](const char* name, const std::string& body) {
        std::ofstream(dir / "bin" / name) << "#!/bin/sh\n" << body;
        fs::permissions(dir / "bin" / name, fs::perms::owner_all);
    };
    std::string make_apt = (testkit::source_dir() / "apps/veska_store/cli/tests/fixtures/make_apt.sh").string();
    ASSERT_EQ(std::system(("sh '" + make_apt + "' '" + dir.string() + "'").c_str()), 0);
    ::setenv("APT_CONFIG", (dir / "apt.conf").c_str(), 1);
    // Any other argument, or another order, ends with status 9 and so gives no output, which makes
    // the checks on org.x.App fail.
    script("flatpak", "case \"$*\" in\n"
                      "'list --app --columns=application,installation') printf 'org.x.App\\tuser\\n' ;;\n"
                      "'remote-ls --updates --cached --app --columns=application') echo org.x.App ;;\n"
                      "*) exit 9 ;;\nesac\n");
    std::string path = (dir / "bin").string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("DPKG_ADMINDIR", (dir / "dpkg").c_str(), 1);
    Marks m = marks_read();
    EXPECT_TRUE(m.deb.at("tanvo-shell").installed);
    EXPECT_TRUE(m.deb.at("base-files").protected_);
    EXPECT_FALSE(m.deb.at("gimp").protected_);
    EXPECT_TRUE(m.deb.at("libfoo").installed);  // keyed without its architecture
    // The status file has gimp 2.10 and the local repository offers 2.99; it is the only package
    // with an update.
    EXPECT_EQ(m.upgrades.at("gimp"), "2.99");
    EXPECT_EQ(m.sys_updates, 1);
    EXPECT_TRUE(m.flat.at("org.x.App").upgradable);
    // Tools that fail add nothing.
    script("apt", "exit 1\n");
    fs::remove(dir / "bin/flatpak");
    ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    Marks n = marks_read();
    EXPECT_EQ(n.sys_updates, 0);
    EXPECT_TRUE(n.flat.empty() || !n.flat.contains("org.x.App"));
    ::unsetenv("DPKG_ADMINDIR");
    ::unsetenv("APT_CONFIG");
    fs::remove_all(dir);
}
