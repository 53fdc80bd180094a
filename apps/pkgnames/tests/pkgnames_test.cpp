// The names of packages and applications, checked as one table, and apt's two lists of
// what it would upgrade.
#include <gtest/gtest.h>

#include "apps/pkgnames/pkgnames.hpp"

namespace {

// One table runs all three checks, since their rules differ in small ways: "_" is refused in a
// package name and an architecture but allowed in a Flatpak word, and upper case likewise. "Vim"
// and "vIm" are both listed because the first character has a test of its own, which lets upper
// case through, and leaves it to the alphabet check to refuse it.
TEST(Pkgnames, WordsThatMayReachACommand) {
    enum Kind { Package, Arch, Flatpak };
    struct Case {
        Kind kind;
        std::string_view word;
        bool ok;
    } cases[] = {
        {Package, "vim", true},
        {Package, "g++", true},
        {Package, "libstdc++6", true},
        {Package, "0ad", true},
        {Package, "python3.13", true},
        {Package, "linux-image-6.1.0-28-amd64", true},
        {Package, "libc6:i386", true},
        {Package, "libc6:musl-linux-arm64", true},
        {Package, "x", false},  // one character
        {Package, "Vim", false},
        {Package, "vIm", false},
        {Package, "-oDir::Bin::dpkg=./x", false},
        {Package, "+plus", false},
        {Package, ".hidden", false},
        {Package, "a..b", false},
        {Package, "a/b", false},
        {Package, "a b", false},
        {Package, "a_b", false},
        {Package, "vim:", false},
        {Package, "vim:-x", false},
        {Package, "vim:AMD64", false},
        {Package, "vim:amd64:i386", false},
        {Package, ":amd64", false},
        {Package, "", false},
        {Package, "caf\xc3\xa9", false},
        {Arch, "amd64", true},
        {Arch, "musl-linux-arm64", true},
        {Arch, "all", true},
        {Arch, "", false},
        {Arch, "-amd64", false},
        {Arch, "Amd64", false},
        {Arch, "amd_64", false},
        {Arch, "amd64/", false},
        {Flatpak, "org.gnome.Calculator", true},
        {Flatpak, "io.github.Some_App-Name", true},
        {Flatpak, "flathub", true},
        {Flatpak, "stable", true},
        {Flatpak, "24.08", true},
        {Flatpak, "", false},
        {Flatpak, "-org.x.Y", false},
        {Flatpak, "--user", false},
        {Flatpak, "org..x", false},
        {Flatpak, "org/x", false},
        {Flatpak, "app/org.x.Y/x86_64/stable", false},  // a ref is not a word
        {Flatpak, "org.x Y", false},
        {Flatpak, "org.x;rm", false},
        {Flatpak, "org.x\n", false},
    };
    for (const Case& c : cases) {
        // The row's kind picks the check, so a new kind needs a branch here; without one it would
        // fall to flatpak_word.
        bool ok = c.kind == Package ? pkgnames::package_word(c.word)
                  : c.kind == Arch  ? pkgnames::arch_word(c.word)
                                    : pkgnames::flatpak_word(c.word);
        // The rows share this one expectation, so the message carries the kind (0 package, 1
        // architecture, 2 Flatpak) and the word to tell which row failed.
        EXPECT_EQ(ok, c.ok) << int(c.kind) << " " << c.word;
    }
}

TEST(Pkgnames, TheSimulatedUpgradesInstLines) {
    // "Inst " has no second field and "Inst  baz" has a blank where the name should start, so
    // neither gives a name. The last line has no newline and still counts, and foo comes out twice
    // because repeats are kept.
    EXPECT_EQ(pkgnames::apt_simulated_installs("Reading package lists...\n"
                                               "Inst foo [1.0] (1.1 stable)\n"
                                               "Inst bar\n"
                                               "Inst \n"
                                               "Inst  baz\n"
                                               "Conf foo (1.1 stable)\n"
                                               "Inst foo [1.0] (1.1 stable)"),
              (std::vector<std::string>{"foo", "bar", "foo"}));
    EXPECT_TRUE(pkgnames::apt_simulated_installs("").empty());
    // The name keeps its ":i386". The later "[i386]" plays no part, as the reader stops after
    // three fields.
    EXPECT_EQ(pkgnames::apt_simulated_installs("Inst libc6:i386 [2.40-1] (2.41-1 Debian:unstable [i386])\n"),
              std::vector<std::string>{"libc6:i386"});
}

// Covers the choice made from the third field, with "Conf" lines and the bare "Remv" and "Inst" as
// lines that must add nothing.
TEST(Pkgnames, TheSimulationSplitIntoInstallsUpgradesAndRemovals) {
    auto sim = pkgnames::apt_simulation("Inst foo [1.0] (2.0 Debian:12/stable [amd64])\n"
                                        "Inst bar (1.0 Debian:12/stable [amd64])\n"
                                        "Remv baz [3.1]\n"
                                        "Conf foo (2.0 Debian:12/stable [amd64])\n"
                                        "Remv\nInst\n"
                                        "Inst qux\n");
    // The third field of bar starts with "(" and qux has none, so both count as new installs.
    EXPECT_EQ(sim.install, (std::vector<std::string>{"bar", "qux"}));
    EXPECT_EQ(sim.upgrade, std::vector<std::string>{"foo"});
    EXPECT_EQ(sim.remove, std::vector<std::string>{"baz"});
    // The mixed order foo, bar, qux can't be rebuilt from the separate install and upgrade lists,
    // which is why it is checked on its own.
    EXPECT_EQ(sim.inst, (std::vector<std::string>{"foo", "bar", "qux"}));
}

TEST(Pkgnames, AptListOfUpgradablePackages) {
    // Five lines name no package and must be passed over without ending the walk: the heading and
    // the blank line have no slash, "/stable" has nothing before it, "two words" holds a blank,
    // and "lonely/stable" has no version. The last line mixes tabs, a blank before "]" and a
    // "\r\n" ending.
    const std::string listing =
        "Listing... Done\n"
        "\n"
        "firefox/jammy-updates 121.0+build1 amd64 [upgradable from: 120.0+build2]\n"
        "openssl/jammy-security,jammy-updates 3.0.2-0ubuntu1.15 amd64 [upgradable from: 3.0.2-0ubuntu1.14]\n"
        "vim/stable-security 2:9.0.1378-2+deb12u1 amd64 [upgradable from: 2:9.0.1378-2]\n"
        "libssl3/stable 3.0.15-1 amd64 [upgradable from: 3.0.14-1]\n"
        "libssl3:i386/stable 3.0.15-1 i386 [upgradable from: 3.0.14-1]\n"
        "linux-image-6.1.0-28-amd64/stable-security 6.1.119-1 amd64\n"
        "/stable 1 amd64\n"
        "two words/stable 1 amd64\n"
        "lonely/stable\n"
        "tabbed/stable\t5.1\tarm64\t[upgradable from: 5.0 ]\r\n";
    // Each row is name, old version, new version, while apt prints the new version first. The
    // kernel image has no "upgradable from" part, so its old version stays empty.
    const std::vector<pkgnames::Upgrade> want = {
        {"firefox", "120.0+build2", "121.0+build1"},
        {"openssl", "3.0.2-0ubuntu1.14", "3.0.2-0ubuntu1.15"},
        {"vim", "2:9.0.1378-2", "2:9.0.1378-2+deb12u1"},
        {"libssl3", "3.0.14-1", "3.0.15-1"},
        {"libssl3:i386", "3.0.14-1", "3.0.15-1"},
        {"linux-image-6.1.0-28-amd64", "", "6.1.119-1"},
        {"tabbed", "5.0", "5.1"},
    };
    // Compares whole vectors, so an extra, missing or reordered package fails as well as a wrong
    // field.
    EXPECT_EQ(pkgnames::apt_upgradable(listing), want);
    EXPECT_TRUE(pkgnames::apt_upgradable("").empty());
}

}  // namespace
