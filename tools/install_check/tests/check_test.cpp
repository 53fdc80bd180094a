// The test tree installed (installcheck::shared_install) and checked: it holds what the desktop needs, and
// the check finds a removed icon, a removed helper and the other faults it looks for, each
// made in a copy of the prefix and put right again.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/uri/uri.hpp"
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
    // The default pins, the session's own programs and the clipboard store the shell runs by
    // name are there to be started.
    for (std::string_view p :
         {"tanvo-comp", "tanvo-shell", "tanvo-shelld", "tanvo-launch", "tanvo-files", "tanvo-clip-store"})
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

// The programs find the desktop's libraries and the compositor's through their run path in the
// prefix's lib/tanvo: with a library taken out, each program that needs it is named, and none
// that takes its packages from another library or links them itself; a program that holds a
// copy of a package the library has, and loads the library as well, is found.
TEST_F(Installed, AProgramThatCannotFindTheLibraryOrHoldsACopyIsFound) {
    struct Case {
        const char* library;
        std::vector<std::string_view> need, need_not;
    };
    const Case cases[] = {
        {"libtanvo.so",
         {"bin/tanvo-files", "bin/tanvo-shell", "libexec/tanvo/tanvo-gpu-warm", "lib/tanvo/libtanvo-classic.so"},
         {"bin/tanvo-comp ", "bin/tanvo-comp-pixman ", "bin/tanvo-backup "}},
        {"libtanvo-compositor.so",
         {"bin/tanvo-comp", "bin/tanvo-comp-pixman"},
         {"bin/tanvo-files ", "bin/tanvo-shell ", "bin/tanvo-backup ", "lib/tanvo/libtanvo.so "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const fs::path lib = root() / "lib/tanvo" / c.library;
        ASSERT_TRUE(fs::is_regular_file(lib));
        fs::rename(lib, copy / "aside");
        const std::vector<std::string> faults = installcheck::check(root());
        fs::rename(copy / "aside", lib);
        for (std::string_view program : c.need)
            EXPECT_TRUE(says(faults, std::string(program) + " needs " + c.library + ", which its run path"))
                << joined(faults);
        for (std::string_view program : c.need_not) EXPECT_FALSE(says(faults, program)) << joined(faults);
    }

    const fs::path probe = root() / prefix::bin_folder() / "copy-probe";
    fs::copy_file(TANVO_COPY_PROBE, probe);
    const std::vector<std::string> faults = installcheck::check(root());
    fs::remove(probe);
    EXPECT_TRUE(says(faults, "bin/copy-probe holds its own copy of ")) << joined(faults);
    EXPECT_TRUE(says(faults, " of the symbols of libtanvo.so, which it loads too (")) << joined(faults);
    // Its run path is the build tree's library folder, named by its full path.
    EXPECT_TRUE(says(faults, "bin/copy-probe: its run path names /")) << joined(faults);
    EXPECT_TRUE(says(faults, "bin/copy-probe needs libtanvo.so, which its run path")) << joined(faults);
    EXPECT_EQ(joined(installcheck::check(root())), "");
}

// A file a login needs taken out of the install: a session entry, the lockers' PAM service,
// the remote desktop's user unit.
TEST_F(Installed, AMissingSessionEntryPamServiceOrUserUnitIsFound) {
    struct Case {
        fs::path file;
        const char* said;
    };
    const Case cases[] = {
        {root() / prefix::share_folder() / prefix::sessions_folder / "tanvo-classic.desktop",
         "the session entry share/wayland-sessions/tanvo-classic.desktop is missing"},
        {root() / "etc/pam.d" / prefix::lock_pam_service, "the PAM service etc/pam.d/tanvo-lock is missing"},
        {root() / prefix::user_units_folder / "tanvo-remote.service",
         "the user unit lib/systemd/user/tanvo-remote.service is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        ASSERT_TRUE(fs::is_regular_file(c.file));
        fs::rename(c.file, copy / "aside");
        const std::vector<std::string> faults = installcheck::check(root());
        fs::rename(copy / "aside", c.file);
        EXPECT_EQ(joined(faults), std::string(c.said) + "\n");
    }
}

// A unit the install enables for every user, in the prefix's own units or the system's
// configuration beside them, is found: each user enables what they turn on.
TEST_F(Installed, AUnitTheInstallEnablesIsFound) {
    const fs::path wants = root() / prefix::user_units_folder / "default.target.wants";
    const fs::path timers = root() / "etc/systemd/user/timers.target.wants";
    fs::create_directories(wants);
    fs::create_directories(timers);
    fs::create_symlink("../tanvo-remote.service", wants / "tanvo-remote.service");
    fs::create_symlink(root() / prefix::user_units_folder / "tanvo-backup.timer", timers / "tanvo-backup.timer");
    std::vector<std::string> faults = installcheck::check(root());
    std::ranges::sort(faults);
    fs::remove_all(wants);
    fs::remove_all(root() / "etc/systemd");
    EXPECT_EQ(joined(faults),
              "etc/systemd/user/timers.target.wants/tanvo-backup.timer enables tanvo-backup.timer for every user\n"
              "lib/systemd/user/default.target.wants/tanvo-remote.service enables tanvo-remote.service for every "
              "user\n");
    EXPECT_EQ(joined(installcheck::check(root())), "");
}

// A program without its manual page, and a unit whose Documentation names a page the install
// lacks, are found (systemd-analyze verify refuses such a unit).
TEST_F(Installed, AMissingManualPageIsFound) {
    const fs::path page = root() / prefix::share_folder() / "man/man1/tanvo-backup.1";
    ASSERT_TRUE(fs::is_regular_file(page));
    fs::rename(page, copy / "page");
    std::vector<std::string> faults = installcheck::check(root());
    fs::rename(copy / "page", page);
    std::ranges::sort(faults);
    EXPECT_EQ(joined(faults),
              "bin/tanvo-backup has no manual page (share/man/man1/tanvo-backup.1)\n"
              "lib/systemd/user/tanvo-backup.service: its Documentation names man:tanvo-backup(1), which is not in "
              "share/man\n");
    EXPECT_EQ(joined(installcheck::check(root())), "");
}

// A page made from its program's --help says what the help says: each usage line in the
// synopsis, each option under OPTIONS (roff's escaped hyphens read back as plain ones).
TEST_F(Installed, AManualPageSaysWhatItsProgramsHelpSays) {
    const auto help = testkit::run({(root() / prefix::bin_folder() / "tanvo-backup").string(), "--help"});
    ASSERT_EQ(help.status, 0) << help.output;
    std::string page =
        files::read_small_file((root() / prefix::share_folder() / "man/man1/tanvo-backup.1").string(), 1 << 20);
    for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) page.erase(at, 1);
    int usages = 0;
    std::string_view rest = help.output;
    while (!rest.empty()) {
        const std::size_t nl = std::min(rest.find('\n'), rest.size());
        const std::string_view line = files::trim_ascii(rest.substr(0, nl));
        rest.remove_prefix(std::min(nl + 1, rest.size()));
        if (line.starts_with("tanvo-backup ")) {
            ++usages;
            EXPECT_NE(page.find("\n" + std::string(line) + "\n"), std::string::npos) << line;
        } else if (line.starts_with("--")) {
            const std::string flag(line.substr(0, line.find(' ')));
            EXPECT_NE(page.find("\\fB" + flag + "\\fR", page.find(".SH OPTIONS")), std::string::npos) << flag << "\n"
                                                                                                      << page;
        }
    }
    EXPECT_GE(usages, 10) << help.output;
}

// Every program of bin answers --help at once and without a display: its usage, naming it,
// on standard output and status 0, before anything starts.
TEST_F(Installed, EveryProgramAnswersHelpWithoutADisplay) {
    const std::vector<std::string> no_display = {"WAYLAND_DISPLAY=", "DISPLAY=", "ASAN_OPTIONS=detect_leaks=0"};
    int programs = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(root() / prefix::bin_folder())) {
        if (!e.is_regular_file() || ::access(e.path().c_str(), X_OK) != 0) continue;
        const std::string name = e.path().filename().string(), path = e.path().string();
        ++programs;
        const auto help =
            testkit::run({"sh", "-c", "exec \"$0\" --help 2>/dev/null", path}, no_display, std::chrono::seconds(20));
        EXPECT_EQ(help.status, 0) << name << ": " << help.output;
        bool named = false, usage_next = false;
        for (std::size_t at = 0; at < help.output.size() && !named;) {
            const std::size_t nl = std::min(help.output.find('\n', at), help.output.size());
            std::string_view line = files::trim_ascii(std::string_view(help.output).substr(at, nl - at));
            if (line.starts_with(name + ": ")) line.remove_prefix(name.size() + 2);
            if (line == "usage:" || line == "Usage:") {
                usage_next = true;  // the usage lines follow, each starting with the name
            } else {
                if (line.starts_with("usage: ") || line.starts_with("Usage: "))
                    line.remove_prefix(7);
                else if (!usage_next)
                    line = {};
                named = line.starts_with(name) && (line.size() == name.size() || line[name.size()] == ' ');
                usage_next = false;
            }
            at = nl + 1;
        }
        EXPECT_TRUE(named) << name << " --help names no usage of it:\n" << help.output;
    }
    EXPECT_GE(programs, 50);
}

// Every program that opens the files it is named refuses at once, and before it connects to
// a display, a name that reaches something it can't open: a sentence naming it as it was
// given (not where its link leads, bytes that aren't UTF-8 as U+FFFD), and status 1. Each
// run is bounded: one that waits on the FIFO fails at the bound.
TEST_F(Installed, EveryProgramThatOpensFilesRefusesWhatIsntAFile) {
    testkit::Temp_Dir dir;
    const fs::path d = dir.path;
    ASSERT_EQ(::mkfifo((d / "pipe.pdf").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((d / "bad-\xff.pdf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", d / "zero.pdf");
    fs::create_directories(d / "Folder");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{.sun_family = AF_UNIX};
    const std::string sock_path = (d / "sock.pdf").string();
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(sock);
    enum class Kind : std::uint8_t { Path, Uri, Folder };
    const struct Named {
        std::string argument, said;
        Kind kind;
    } names[] = {
        {(d / "pipe.pdf").string(), "\u201cpipe.pdf\u201d is a named pipe, not a file.", Kind::Path},
        {uri::file_uri((d / "pipe.pdf").string()), "\u201cpipe.pdf\u201d is a named pipe, not a file.", Kind::Uri},
        {(d / "bad-\xff.pdf").string(), "\u201cbad-\uFFFD.pdf\u201d is a named pipe, not a file.", Kind::Path},
        {sock_path, "\u201csock.pdf\u201d is a socket, not a file.", Kind::Path},
        {(d / "zero.pdf").string(), "\u201czero.pdf\u201d is a device, not a file.", Kind::Path},
        {(d / "Folder").string(), "\u201cFolder\u201d is a folder, not a file.", Kind::Folder},
    };
    const struct Program {
        const char* name;
        bool takes_folders;  // a folder is a project, an audiobook in parts, pictures to show
        bool takes_uris;     // its desktop entry hands it URIs
    } programs[] = {
        {"tanvo-documents", false, true}, {"tanvo-paint", false, true}, {"tanvo-store", false, false},
        {"tanvo-books", true, true},      {"tanvo-view", true, true},   {"tanvo-editor", true, true},
        {"tanvo-code", true, false},      {"tanvo-music", false, true}, {"tanvo-videos", false, true},
        {"tanvo-sketch", false, true},    {"tanvo-clips", true, false},
    };
    const std::vector<std::string> env = {"WAYLAND_DISPLAY=", "DISPLAY=", "ASAN_OPTIONS=detect_leaks=0",
                                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (d / "no-bus").string()};
    for (const Program& p : programs)
        for (const Named& n : names) {
            if ((n.kind == Kind::Folder && p.takes_folders) || (n.kind == Kind::Uri && !p.takes_uris)) continue;
            const std::string path = (root() / prefix::bin_folder() / p.name).string();
            const auto ran = testkit::run({path, n.argument}, env, std::chrono::seconds(20));
            EXPECT_EQ(ran.status, 1) << p.name << " " << n.argument << ": " << ran.output;
            EXPECT_EQ(ran.output, std::string(p.name) + ": " + n.said + "\n") << p.name << " " << n.argument;
        }
}

// The login screen's greetd configuration put in place of the installed one (which is moved
// aside, never written: the copy shares its files with the install).
TEST_F(Installed, FaultsOfAGreetdConfigurationAreFound) {
    const fs::path config = root() / prefix::data_folder() / prefix::greetd_folder / "tanvo-greeter.toml";
    ASSERT_TRUE(fs::is_regular_file(config));
    fs::rename(config, copy / "greetd");
    struct Case {
        const char* name;
        std::string text;  // empty: no file
        const char* said;
    };
    const Case cases[] = {
        {"none", "", "greetd's configuration share/tanvo/greetd/tanvo-greeter.toml is missing"},
        {"a greeter the prefix lacks",
         "[default_session]\ncommand = \"/usr/bin/tanvo-comp --login -- /usr/bin/tanvo-gone\"\nuser = \"_greetd\"\n",
         "share/tanvo/greetd/tanvo-greeter.toml: its command runs tanvo-gone, which is not in bin"},
        {"a compositor the prefix lacks",
         "[default_session]\ncommand = \"/opt/x/comp --login -- /usr/bin/tanvo-greeter\"\n",
         "share/tanvo/greetd/tanvo-greeter.toml: its command runs comp, which is not in bin"},
        {"the greeter outside the login mode", "[default_session]\ncommand = \"/usr/bin/tanvo-greeter\"\n",
         "share/tanvo/greetd/tanvo-greeter.toml: its command is not the compositor's login mode with a greeter: "
         "/usr/bin/tanvo-greeter"},
        {"the command in another section",
         "[terminal]\ncommand = \"/usr/bin/tanvo-comp --login -- /usr/bin/tanvo-greeter\"\n",
         "share/tanvo/greetd/tanvo-greeter.toml: its [default_session] has no command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.text.empty()) write(config, c.text);
        const std::vector<std::string> faults = installcheck::check(root());
        fs::remove(config);
        EXPECT_EQ(joined(faults), std::string(c.said) + "\n");
    }
    fs::rename(copy / "greetd", config);
    EXPECT_EQ(joined(installcheck::check(root())), "");
}

// Every installed user unit as systemd reads it, with the programs' folder it names (that of
// the prefix the tree was configured with) made the install's: systemd-analyze verify finds
// nothing to say of any, the manual pages their Documentation names included (asked of a
// stand-in for man that finds them in the install, as the build root has no man), and says so
// when a page is missing. A unit whose program the prefix lacks is found by the check.
TEST_F(Installed, EveryUserUnitVerifiesAndOneOfAMissingProgramIsFound) {
    const fs::path dir = root() / prefix::user_units_folder;
    testkit::Temp_Dir units{"user-units"};
    std::vector<std::string> argv = {"systemd-analyze", "verify", "--user"};
    const std::string named = std::string(TANVO_BIN) + "/", here = (root() / prefix::bin_folder()).string() + "/";
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string text = files::read_small_file(e.path().string(), 1 << 20);
        for (std::size_t at = text.find(named); at != std::string::npos; at = text.find(named, at + here.size()))
            text.replace(at, named.size(), here);
        write(units.path / e.path().filename(), text);
        argv.push_back((units.path / e.path().filename()).string());
    }
    ASSERT_GE(argv.size(), 3 + prefix::user_units.size());
    // systemd-analyze asks `man SECTION PAGE` with its output closed and takes status 0 as found.
    testkit::Temp_Dir tools{"man-stand-in"};
    const fs::path pages = root() / prefix::share_folder() / "man";
    write(tools.path / "man", "#!/bin/sh\n[ $# = 2 ] && [ -f '" + pages.string() + "'/man$1/$2.$1 ]\n");
    fs::permissions(tools.path / "man", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const std::vector<std::string> env = {"SYSTEMD_LOG_LEVEL=notice",
                                          "PATH=" + tools.path.string() + ":" + (path ? path : "/usr/bin:/bin")};
    auto r = testkit::run(argv, env);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "") << "systemd-analyze has something to say of them";

    const fs::path page = pages / "man1/tanvo-backup.1";
    ASSERT_TRUE(fs::is_regular_file(page));
    fs::rename(page, page.string() + ".away");
    r = testkit::run(argv, env);
    fs::rename(page.string() + ".away", page);
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Can't show tanvo-backup(1)"), std::string::npos) << r.output;

    const fs::path gone = dir / "tanvo-gone.service";
    write(gone, "[Service]\nExecStart=/usr/bin/tanvo-gone --now\n");
    const std::vector<std::string> faults = installcheck::check(root());
    fs::remove(gone);
    EXPECT_EQ(joined(faults),
              "lib/systemd/user/tanvo-gone.service: its ExecStart runs tanvo-gone, which is not in bin\n");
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

// Every program the menus show has its AppStream metainfo, valid by appstreamcli: one taken
// away, one of another id and one without a summary are found.
TEST_F(Installed, EveryShownProgramHasValidAppStreamMetainfo) {
    const fs::path meta = root() / prefix::share_folder() / "metainfo";
    const fs::path paint = meta / "tanvo-paint.metainfo.xml";
    const std::string good = files::read_small_file(paint.string(), 1 << 20);
    ASSERT_NE(good, "");
    std::size_t shown = 0;
    for (const auto& e : fs::directory_iterator(meta)) shown += e.path().string().ends_with(".metainfo.xml");
    EXPECT_GE(shown, 24u);
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    struct Case {
        const char* name;
        std::string text;  // empty: the file taken away
        const char* said;
    } cases[] = {
        {"taken away", "", "share/metainfo/tanvo-paint.metainfo.xml is missing: the software stores can't list"},
        {"of another id", replaced("<id>tanvo-paint</id>", "<id>tanvo-draw</id>"), "its id is not tanvo-paint"},
        {"without a summary", replaced("<summary>Paint and edit pictures in layers</summary>", ""),
         "appstreamcli validate says E:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(paint);
        if (!c.text.empty()) write(paint, c.text);
        const std::vector<std::string> faults = installcheck::check(root());
        EXPECT_TRUE(says(faults, c.said)) << joined(faults);
    }
    fs::remove(paint);
    write(paint, good);
    EXPECT_EQ(joined(installcheck::check(root())), "");
}

// Each file of the install is in one Debian package (debian/*.install): a new program no
// list names, or one that two lists name, would be left out of the packages or make two of
// them conflict.
TEST_F(Installed, EveryInstalledFileIsInExactlyOnePackage) {
    const fs::path debian = testkit::source_dir() / "debian";
    EXPECT_EQ(joined(installcheck::package_claims(shared, debian)), "");

    testkit::Temp_Dir lists;
    for (const auto& e : fs::directory_iterator(debian))
        if (e.path().extension() == ".install") fs::copy_file(e.path(), lists.path / e.path().filename());
    struct Case {
        const char* name;
        std::string added;  // a file added to the prefix, if any
        std::string extra;  // the lines of a package tanvo-extra, if any
        const char* said;   // empty: no fault
    };
    const Case cases[] = {
        {"a program no package claims", "bin/tanvo-stray", "", "bin/tanvo-stray is in no package"},
        {"a program two packages claim", "", "usr/bin/tanvo-comp\n",
         "bin/tanvo-comp is in more than one package: tanvo-core, tanvo-extra"},
        {"a folder that holds another package's file", "", "usr/share/tanvo\n",
         "share/tanvo/style-en.txt is in more than one package: tanvo-apps, tanvo-extra"},
        {"a line that matches nothing", "", "usr/share/tanvo/gone\n",
         "tanvo-extra.install: usr/share/tanvo/gone matches no file"},
        {"a line of another place", "", "opt/tanvo\n", "tanvo-extra.install: opt/tanvo is neither below usr/ nor etc/"},
        {"a system file claimed at /etc", "etc/pam.d/extra-login", "# the PAM service\netc/pam.d/extra-*\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.added.empty()) {
            fs::create_directories((root() / c.added).parent_path());
            write(root() / c.added, "added\n");
        }
        if (!c.extra.empty()) write(lists.path / "tanvo-extra.install", c.extra);
        const std::vector<std::string> faults = installcheck::package_claims(root(), lists.path);
        if (!c.added.empty()) fs::remove(root() / c.added);
        fs::remove(lists.path / "tanvo-extra.install");
        if (*c.said)
            EXPECT_TRUE(says(faults, c.said)) << joined(faults);
        else
            EXPECT_EQ(joined(faults), "");
    }
}

// The packages carry the version the programs report (the compositor, the services daemon, the
// classic notifications): the newest entry of debian/changelog names the project's version.
// Maintainer scripts tell an upgrade from older packages by it.
TEST(Packaging, TheChangelogNamesTheProjectsVersion) {
    bool ok = false;
    const std::string log = files::read_small_file((testkit::source_dir() / "debian/changelog").string(), 1 << 20, &ok);
    ASSERT_TRUE(ok);
    const std::string first = log.substr(0, log.find('\n'));
    EXPECT_EQ(first.substr(0, first.find(')') + 1), std::string("tanvo (") + prefix::version() + ")") << first;
}

}  // namespace
