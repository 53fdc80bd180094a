// The install manifest from stand-in package tools and fixture system files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "apps/backupcore/backupcore.hpp"
#include "apps/tanvo-backup/manifest.hpp"
#include "apps/tanvo-backup/tests/support.hpp"

namespace backuptool {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Stand-ins for dpkg, dpkg-query, apt-mark, flatpak, id and crontab first on PATH, each
// printing its fixture file and noting its command line.
struct Stubs {
    // The scripts live in dir, what they print lives in fixtures, and calls is the log they all
    // append to. old_path is what the destructor puts back, so a Stubs must outlive each
    // manifest_json call that is meant to see its programs.
    std::string dir, fixtures, calls, old_path;
    Manifest_Places places;

    // The name goes into both folder names, so tests using different names don't share fixtures or
    // a call log. A test can still change a fixture or add a file under places after this returns,
    // because the scripts read their files when they are run.
    explicit Stubs(const std::string& name) {
        dir = fresh_dir(name + "-bin");
        fixtures = fresh_dir(name + "-fixtures");
        calls = fixtures + "/calls";
        // Each script first appends its name and arguments to the log, then runs its body. The
        // owner's execute permission is needed for the file to be started as a program.
        auto stub = [&](const std::string& program, const std::string& body) {
            write_text(dir + "/" + program, "#!/bin/sh\necho \"" + program + " $*\" >> '" + calls + "'\n" + body);
            fs::permissions(dir + "/" + program, fs::perms::owner_all);
        };
        // The quotes close before the slash, so a file name can follow directly:
        // 'FIXTURES'/priorities is one shell word, even if the folder's path has a space in it.
        const std::string f = "'" + fixtures + "'/";
        // One program answers three questions. A command line with Priority anywhere in it gets
        // the priorities, one that starts with -S gets the launcher owners, and whatever else is
        // asked gets the versions. The first matching pattern wins.
        stub("dpkg-query", "case \"$*\" in *Priority*) cat " + f + "priorities ;; -S*) cat " + f +
                               "owners ;; *) cat " + f + "versions ;; esac\n");
        stub("dpkg", "cat " + f + "arches\n");
        stub("apt-mark", "cat " + f + "manual\n");
        // The fixture is chosen by the first two arguments: "flatpak remotes --user" prints
        // flatpak-remotes---user. A combination with no file prints nothing, and cat's complaint
        // is dropped, so only the user's remotes and the system's applications have contents here.
        stub("flatpak", "cat " + f + "\"flatpak-$1-$2\" 2>/dev/null\n");
        // The uneven spaces check that splitting the names gives three groups and no empty ones.
        stub("id", "echo '  me   sudo docker  '\n");
        stub("crontab", "cat " + f + "crontab\n");
        // The folder is put before the old PATH and doesn't replace it, because the scripts
        // themselves need cat.
        if (const char* p = std::getenv("PATH")) old_path = p;
        ::setenv("PATH", (dir + ":" + old_path).c_str(), 1);

        places.debian_version = fixtures + "/debian_version";
        // Neither the baseline nor the sources folder is made here. Without the baseline file the
        // priorities decide what is listed, and a test that wants either one writes it itself.
        places.baseline = fixtures + "/install-baseline.list";
        places.sources = fixtures + "/sources.list.d";
        // A fixed time lets the tests compare the date as text: 1794319509 is
        // 2026-11-10T14:05:09Z.
        places.now = 1794319509;
        // The spaces and the line end must be trimmed away, since the manifest is expected to say
        // just 13.2.
        write_text(places.debian_version, "  13.2\n");
        // The blank second line must not turn into an architecture with an empty name.
        write_text(fixtures + "/arches", "i386\n\n");
        // The apt list follows the order of these lines. Each name tries one thing: a plain
        // package, one with a launcher, a required one, one with its architecture in the name, and
        // one that the versions know only as only-arch:amd64.
        write_text(fixtures + "/manual", "vim\ncode\nlibc6\nsteam:i386\nonly-arch\n");
        // steam:i386 and only-arch have no priority here and must still be listed. The last line
        // has a name and no priority, which the reading has to get past.
        write_text(fixtures + "/priorities", "libc6 required\nvim optional\ncode optional\nbash required\nodd\n");
        write_text(
            fixtures + "/versions",
            "vim amd64 2:9.0\ncode amd64 1.80\nlibc6 amd64 2.36\nsteam:i386 i386 1.0\nonly-arch:amd64 amd64 3\n");
        // dpkg-query -S: code's launcher, steam's of another architecture, a diversion of
        // vim's name (which owns no launcher itself).
        write_text(fixtures + "/owners",
                   "code, code-insiders: /usr/share/applications/code.desktop\n"
                   "diversion by vim from: /usr/share/applications/vim.desktop\n"
                   "steam:i386: /usr/share/applications/games/steam.desktop\r\n");
        // A line with too few columns is passed over: "lonely" has no address, and "short" in the
        // next fixture has no branch. Neither may show up in the manifest.
        write_text(fixtures + "/flatpak-remotes---user", "flathub\thttps://dl.flathub.org/repo/\nlonely\n");
        write_text(fixtures + "/flatpak-list---system", "org.gimp.GIMP\tflathub\tstable\nshort\tflathub\n");
        write_text(fixtures + "/crontab", "0 * * * * backup-thing\n");
    }
    ~Stubs() { ::setenv("PATH", old_path.c_str(), 1); }
};

// Cuts out the apt list alone, so that a comparison covers its order and its whole contents. The
// end is the first bracket indented by one tab, as those of the entries sit deeper, and the 3
// takes in the newline, the tab and the bracket. The list must have an entry: an empty one is
// written as [] on one line.
std::string apt_member(const std::string& json) {
    std::size_t a = json.find("\t\"apt\": ["), b = json.find("\n\t]", a);
    return json.substr(a, b + 3 - a);
}

// One apt entry exactly as the manifest indents it, without the comma after it, which the caller
// puts between entries.
std::string package(const std::string& name, const std::string& arch, const std::string& version, bool launcher) {
    return "\n\t\t{\n\t\t\t\"name\": \"" + name + "\",\n\t\t\t\"arch\": \"" + arch + "\",\n\t\t\t\"version\": \"" +
           version + "\",\n\t\t\t\"launcher\": " + (launcher ? "true" : "false") + "\n\t\t}";
}

// libc6 is installed by hand but required, so it is the one manual package left out. bash is
// required too, but was never in the manual list.
TEST(Manifest, Packages_By_Priority_Without_A_Baseline) {
    Stubs stubs("manifest-priority");
    std::string json = manifest_json(stubs.places);
    EXPECT_TRUE(json.starts_with(
        "{\n\t\"v\": 1,\n\t\"made\": \"2026-11-10T14:05:09Z\",\n\t\"host\": \"" + backupcore::host_name() +
        "\",\n\t\"debian\": \"13.2\",\n\t\"baseline\": false,\n\t\"arches\": [\n\t\t\"i386\"\n\t],"))
        << json;
    // only-arch keeps its place with an empty architecture and version, because the versions list
    // it under only-arch:amd64 and the names have to match exactly. vim has no launcher although a
    // diversion line names it.
    EXPECT_EQ(apt_member(json), "\t\"apt\": [" + package("vim", "amd64", "2:9.0", false) + "," +
                                    package("code", "amd64", "1.80", true) + "," +
                                    package("steam:i386", "i386", "1.0", true) + "," +
                                    package("only-arch", "", "", false) + "\n\t]");
    EXPECT_NE(json.find("\t\"remotes\": [\n\t\t{\n\t\t\t\"name\": \"flathub\",\n\t\t\t\"url\": "
                        "\"https://dl.flathub.org/repo/\",\n\t\t\t\"installation\": \"user\"\n\t\t}\n\t],"),
              std::string::npos)
        << json;
    EXPECT_NE(
        json.find("\t\"flatpaks\": [\n\t\t{\n\t\t\t\"id\": \"org.gimp.GIMP\",\n\t\t\t\"origin\": \"flathub\",\n\t\t\t"
                  "\"branch\": \"stable\",\n\t\t\t\"installation\": \"system\"\n\t\t}\n\t],"),
        std::string::npos)
        << json;
    // Matching up to the last brace also fixes that the groups and the crontab come last, and that
    // the crontab's line end is kept as an escape.
    EXPECT_TRUE(
        json.ends_with("\t\"groups\": [\n\t\t\"me\",\n\t\t\"sudo\",\n\t\t\"docker\"\n\t],\n\t\"crontab\": \"0 * "
                       "* * * backup-thing\\n\"\n}\n"))
        << json;
    EXPECT_NE(json.find("\t\"sources\": [],"), std::string::npos) << json;  // no folder: none
}

// With a baseline the rule is membership in that file: vim is named there and drops out, while
// libc6 comes in although its priority is required.
TEST(Manifest, A_Baseline_File_Replaces_The_Priorities) {
    Stubs stubs("manifest-baseline");
    write_text(stubs.places.baseline, "vim\n");
    std::string json = manifest_json(stubs.places);
    EXPECT_NE(json.find("\"baseline\": true"), std::string::npos);
    EXPECT_EQ(apt_member(json), "\t\"apt\": [" + package("code", "amd64", "1.80", true) + "," +
                                    package("libc6", "amd64", "2.36", false) + "," +
                                    package("steam:i386", "i386", "1.0", true) + "," +
                                    package("only-arch", "", "", false) + "\n\t]");
    // The call log shows that the priorities weren't even asked for.
    EXPECT_EQ(read_text(stubs.calls).find("Priority"), std::string::npos) << read_text(stubs.calls);

    write_text(stubs.places.baseline, "");  // empty but readable: everything is listed
    json = manifest_json(stubs.places);
    EXPECT_NE(apt_member(json).find("\"vim\""), std::string::npos);
    EXPECT_NE(apt_member(json).find("\"libc6\""), std::string::npos);
}

TEST(Manifest, Signed_By_In_Every_Form) {
    // In the field form the name may be in any case and the value is trimmed, carriage return
    // included. In the bracket form only lower case counts. A value that isn't a path, such as a
    // key written inline or a bare name, gives nothing, while a line that is commented out still
    // gives its key.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"Types: deb\nSigned-By: /usr/share/keyrings/a.gpg\n", {"/usr/share/keyrings/a.gpg"}},
        {"SIGNED-BY:   /k/B.gpg  \r\n", {"/k/B.gpg"}},
        {"signed-by: /k/c.gpg\n", {"/k/c.gpg"}},
        {"deb [arch=amd64 signed-by=/k/d.gpg] https://x stable main\n", {"/k/d.gpg"}},
        {"deb [signed-by=/k/d.gpg arch=amd64] https://x stable main\n", {"/k/d.gpg"}},
        {"deb [Signed-By=/k/d.gpg] https://x stable main\n", {}},
        {"Signed-By: -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mQINBF\n", {}},
        {"Signed-By: keyring-name\n", {}},
        {"# deb [signed-by=/k/e.gpg] https://x\ndeb [signed-by=/k/f.gpg]\n", {"/k/e.gpg", "/k/f.gpg"}},
    };
    for (auto& [text, keys] : cases) EXPECT_EQ(signed_by(text), keys) << text;
}

TEST(Manifest, LauncherOwnersFromDpkgQuery) {
    using Owners = std::set<std::string, std::less<>>;
    // An owner counts only for a path below /usr/share/applications, at any depth, that ends in
    // .desktop. Several owners of one path are split at the commas and keep their architecture,
    // and diversion lines and dpkg-query's own message give none.
    const std::pair<std::string, Owners> cases[] = {
        {"a: /usr/share/applications/a.desktop\n", {"a"}},
        {"a, b-c: /usr/share/applications/sub/a.desktop\r\n", {"a", "b-c"}},
        {"libx:amd64, libx:i386: /usr/share/applications/x.desktop\n", {"libx:amd64", "libx:i386"}},
        {"a: /usr/share/applications/\n", {}},
        {"a: /usr/share/applications/a.desktop.bak\n", {}},
        {"a: /usr/share/doc/a.desktop\n", {}},
        {"diversion by a from: /usr/share/applications/b.desktop\n"
         "diversion by a to: /usr/share/applications/b.desktop.real\n",
         {}},
        {"dpkg-query: no path found matching pattern /usr/share/applications/*.desktop\n", {}},
    };
    for (auto& [search, owners] : cases) EXPECT_EQ(launcher_owners(search), owners) << search;
}

TEST(Manifest, Sources_Keep_Their_Keys_And_Leave_The_Systems_Own_Out) {
    Stubs stubs("manifest-sources");
    const std::string src = stubs.places.sources;
    const std::string key = stubs.fixtures + "/keys/vendor.gpg";
    // Four bytes that aren't text, so the key has to travel as base64: 99 01 0d 04 becomes
    // mQENBA==.
    write_text(key, std::string("\x99\x01\x0d\x04", 4));
    write_text(src + "/vendor.sources", "Types: deb\nURIs: https://vendor.example\nSigned-By: " + key + "\n");
    write_text(src + "/one.list", "deb [arch=amd64 signed-by=" + key + "] https://one.example stable main\n");
    // A key file that isn't there must not cost the source its place in the list.
    write_text(src + "/missing-key.list", "deb [signed-by=/nowhere/gone.gpg] https://gone.example stable main\n");
    write_text(src + "/inline.sources", "Types: deb\nSigned-By: -----BEGIN PGP PUBLIC KEY BLOCK-----\n mQINB\n");
    // This file and the six after it must stay out, each for its own reason: the name tanvo with
    // either ending, a mention of the tanvo keyring even in a comment, Debian's own two servers,
    // and names that don't end in .list or .sources.
    write_text(src + "/tanvo.list", "deb https://tanvo.example stable main\n");
    write_text(src + "/tanvo.sources", "Types: deb\n");
    write_text(src + "/mentions.list", "# signed with tanvo-archive-keyring\ndeb https://t.example x y\n");
    write_text(src + "/debian.sources", "URIs: http://deb.debian.org/debian\n");
    write_text(src + "/security.list", "deb http://security.debian.org/debian-security trixie-security main\n");
    write_text(src + "/notes.txt", "deb https://no.example x y\n");
    write_text(src + "/one.list.save", "deb https://no.example x y\n");
    std::string json = manifest_json(stubs.places);
    // The closing quote is part of the search, so one.list isn't found by way of one.list.save.
    auto listed = [&](const std::string& name) {
        return json.find("\"file\": \"" + src + "/" + name + "\"") != std::string::npos;
    };
    for (const char* name : {"vendor.sources", "one.list", "missing-key.list", "inline.sources"})
        EXPECT_TRUE(listed(name)) << name << json;
    for (const char* name : {"tanvo.list", "tanvo.sources", "mentions.list", "debian.sources", "security.list",
                             "notes.txt", "one.list.save"})
        EXPECT_FALSE(listed(name)) << name;
    const std::string key_json = "\"keys\": [\n\t\t\t\t{\n\t\t\t\t\t\"path\": \"" + key +
                                 "\",\n\t\t\t\t\t\"data\": \"mQENBA==\"\n\t\t\t\t}\n\t\t\t]";
    // The same key file is named by vendor.sources and by one.list, and each carries its own copy,
    // which makes two.
    std::size_t keys = 0;
    for (std::size_t at = json.find(key_json); at != std::string::npos; at = json.find(key_json, at + 1)) ++keys;
    EXPECT_EQ(keys, 2u) << json;
    // A key written inside the source travels in its text, so there is no file to add.
    EXPECT_NE(
        json.find("\"text\": \"Types: deb\\nSigned-By: -----BEGIN PGP PUBLIC KEY BLOCK-----\\n mQINB\\n\",\n\t\t\t"
                  "\"keys\": []"),
        std::string::npos)
        << json;
}

TEST(Manifest, No_Tools_At_All_Gives_Empty_Parts) {
    std::string empty = fresh_dir("manifest-no-tools");
    // The value is copied before setenv, which may invalidate the pointer that getenv returned.
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", empty.c_str(), 1);
    // None of these three paths exists, so the files give nothing either, just like the programs
    // that can't be found.
    Manifest_Places places{empty + "/v", empty + "/b", empty + "/s", 1794319509};
    std::string json = manifest_json(places);
    ::setenv("PATH", old.c_str(), 1);
    // Each part is still written, as an empty list or an empty string, so a reader of the manifest
    // finds the same members on any system.
    EXPECT_EQ(json, "{\n\t\"v\": 1,\n\t\"made\": \"2026-11-10T14:05:09Z\",\n\t\"host\": \"" + backupcore::host_name() +
                        "\",\n\t\"debian\": \"\",\n\t\"baseline\": false,\n\t\"arches\": [],\n\t\"apt\": [],\n\t"
                        "\"sources\": [],\n\t\"remotes\": [],\n\t\"flatpaks\": [],\n\t\"groups\": [],\n\t\"crontab\": "
                        "\"\"\n}\n");
}

}  // namespace
}  // namespace backuptool
