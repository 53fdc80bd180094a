// tanvo-restore-apps run as root: its start-up refusals, the plan files it won't read, and
// a whole restore inside a sandbox whose /etc, /var and /usr are throw-away overlays, with
// the real dpkg, apt-get, apt-cache, getent, id and usermod against a local repository.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/restoreplan/plan.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;

// A file that can't be opened reads as an empty string, the same as an empty file. Tests that must
// tell the two apart ask fs::exists first.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so the text is flushed and the file closed when the statement ends,
// before a chown or a program run that follows. An existing file is replaced.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Mode 0755 is set outright rather than left to the umask, because the scripts are found through
// PATH and need their execute bits.
void script(const fs::path& p, const std::string& body) {
    write(p, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

// A status of -1 means there is no exit code to compare; it matches none of the codes the tests
// expect.
struct Ran {
    int status = -1;
    std::string out, err;
};

// When spawn gives no result, the default Ran comes back with -1 and empty texts. A program that
// ended without exiting also gets -1, but keeps what it had written, so failure messages can show
// it.
Ran run(std::vector<std::string> argv, std::vector<std::string> env) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.env = std::move(env);
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    auto r = spawn::run(o, std::chrono::minutes(4));
    if (!r) return {};
    return {r->exit.exited ? r->exit.code : -1, r->out, r->err};
}

// GoogleTest builds a new fixture for each test, so `calls` starts out missing every time and
// holds only what the current test caused.
struct Restore_Apps : ::testing::Test {
    testkit::Temp_Dir dir{"restore-apps"};
    // These paths are built from dir.path, and members are initialised in the order they are
    // declared, so `dir` has to stay above them.
    fs::path bin = dir.path / "bin", plans = dir.path / "plans", calls = dir.path / "calls";

    void SetUp() override {
        // Handing files to another uid needs root as well. A skip in SetUp also keeps the test's
        // body from running.
        if (::geteuid() != 0) GTEST_SKIP() << "the helper runs as root";
        fs::create_directories(bin);
        fs::create_directories(plans);
        ::chmod(dir.path.c_str(), 0755);
        // Every tool it could run records that it was run, and does nothing.
        for (const char* tool : {"dpkg", "apt-get", "apt-cache", "flatpak", "getent", "id", "usermod"})
            script(bin / tool, "echo " + std::string(tool) + " \"$@\" >> '" + calls.string() + "'");
        // The plans folder must be the user's own, as the helper weighs the folder as well as the
        // file. The tests that put root's files in here rely on that.
        ASSERT_EQ(::chown(plans.c_str(), nobody, nobody), 0);
        ::chmod(plans.c_str(), 0700);
    }
    // The text is written as given, so a test can pass broken JSON. The file is created by root
    // and then handed to uid 65534; a second plan of the same name replaces the first. EXPECT is
    // used because ASSERT can't return from a function with a value.
    fs::path plan(const std::string& text, const std::string& name = "plan.json") {
        const fs::path p = plans / name;
        write(p, text);
        EXPECT_EQ(::chown(p.c_str(), nobody, nobody), 0);
        return p;
    }
    // Whether bubblewrap can make the throw-away overlays the sandboxed runs need.
    static bool overlays_work() {
        // Mounts one overlay and runs `true` under it. Anything but a clean exit, a missing bwrap
        // included, counts as no, and the callers then skip.
        return run({"bwrap", "--bind", "/", "/", "--overlay-src", "/etc", "--tmp-overlay", "/etc", "true"}, {})
                   .status == 0;
    }
    // The shell script `inside` run as root with /etc, /var and /usr throw-away overlays, the
    // test's folder shared and no network.
    Ran sandboxed(const std::string& inside) const {
        const std::string t = dir.path.string();
        // bwrap applies these mounts in order: the real root first, the overlays over it, the
        // test's folder last. That last bind keeps the folder shared even if it lies under /var,
        // and results written there outlive the sandbox while changes to /etc, /var and /usr
        // vanish. Loopback still works without the outside network, which the offline test needs.
        return run({"bwrap", "--bind", "/", "/", "--overlay-src", "/etc", "--tmp-overlay", "/etc", "--overlay-src",
                    "/var", "--tmp-overlay", "/var", "--overlay-src", "/usr", "--tmp-overlay", "/usr", "--dev", "/dev",
                    "--proc", "/proc", "--bind", t, t, "--unshare-net", "--die-with-parent", "/bin/sh", "-c", inside},
                   {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root"});
    }
    // A local repository in `repo` of small packages of these names, with its package list;
    // `broken` depends on a package nobody has.
    static Ran make_repo(const fs::path& repo, const std::vector<std::string>& names, const std::string& broken = {}) {
        // Builds one shell script and runs it outside the sandbox. `set -e` stops it at the first
        // failing command, so the returned status covers every package. The `cd` makes the paths
        // in the package list relative to the repository, as its `./` source line expects.
        std::string make = "set -e\nmkdir -p '" + repo.string() + "'\ncd '" + repo.string() + "'\n";
        for (const std::string& n : names) {
            // `\\n` reaches the shell as `\n` for printf to turn into a line break in the control
            // file, while a plain `\n` ends a shell command. Names go in unquoted, so they must be
            // plain words. The missing dependency doesn't stop dpkg-deb from building; it only
            // shows when apt tries to install.
            make += "mkdir -p " + n + "/DEBIAN\nprintf 'Package: " + n +
                    "\\nVersion: 1.0\\nArchitecture: all\\nMaintainer: t <t@example.org>\\n" +
                    (n == broken ? "Depends: tvt-missing\\n" : "") + "Description: test\\n' > " + n +
                    "/DEBIAN/control\ndpkg-deb -Zgzip -z1 --root-owner-group --build " + n + " " + n +
                    ".deb >/dev/null\n";
        }
        make += "apt-ftparchive packages . > Packages\n";
        return run({"/bin/sh", "-c", make}, {"PATH=/usr/bin:/bin"});
    }
    Ran helper(std::vector<std::string> args, std::vector<std::string> env = {"PKEXEC_UID=65534"}) {
        args.insert(args.begin(), TANVO_RESTORE_APPS);
        env.push_back("PATH=" + bin.string() + ":/usr/bin:/bin");
        return run(args, env);
    }
};

TEST_F(Restore_Apps, StartsOnlyForAUserThroughPkexec) {
    const fs::path p = plan("{}");
    struct Case {
        std::vector<std::string> args, env;
        std::string message;
    };
    // One message serves a missing, empty, negative, half-numeric or unknown uid. 4000000 is a
    // well-formed number, so that case needs a machine with no such account.
    const std::string no_user = "tanvo-restore-apps: Started without pkexec: don't know whose restore this is.\n";
    const Case cases[] = {
        {{}, {"PKEXEC_UID=65534"}, "usage: tanvo-restore-apps <plan.json>\n"},
        {{p, "more"}, {"PKEXEC_UID=65534"}, "usage: tanvo-restore-apps <plan.json>\n"},
        {{p}, {}, no_user},
        {{p}, {"PKEXEC_UID="}, no_user},
        {{p}, {"PKEXEC_UID=-1"}, no_user},
        {{p}, {"PKEXEC_UID=65534x"}, no_user},
        {{p}, {"PKEXEC_UID=4000000"}, no_user},
    };
    for (const Case& c : cases) {
        Ran r = helper(c.args, c.env);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
    // setpriv drops the uid, the gid and root's other groups before it starts the helper.
    // PKEXEC_UID is valid here, so not being root is the only thing left to refuse.
    Ran user = run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", TANVO_RESTORE_APPS, p},
                   {"PKEXEC_UID=65534"});
    EXPECT_EQ(user.status, 2);
    EXPECT_EQ(user.err, "tanvo-restore-apps: tanvo-restore-apps runs as root (through pkexec).\n");
    EXPECT_FALSE(fs::exists(calls)) << slurp(calls);
}

// Root's own pkexec gives PKEXEC_UID=0: the restore is root's, from a plan of root's in a
// folder only root writes; the same plan the user's, or root's in their folder, isn't read.
TEST_F(Restore_Apps, StartedThroughPkexecByRootRunsRootsOwnPlan) {
    const fs::path roots = dir.path / "roots";
    fs::create_directories(roots);
    ::chmod(roots.c_str(), 0700);
    // write() leaves both files owned by root, while plan() below hands its file to the user. That
    // gives the three pairings of file owner and folder owner the loop tries.
    write(roots / "plan.json", "{}");
    write(plans / "roots.json", "{}");
    const fs::path users = plan("{}");
    const std::string cant = "tanvo-restore-apps: Can't read the plan.\n";
    struct Case {
        fs::path path;
        int status;
        std::string err;
    };
    for (const Case& c :
         {Case{users, 1, cant}, Case{plans / "roots.json", 1, cant}, Case{roots / "plan.json", 0, ""}}) {
        Ran r = helper({c.path}, {"PKEXEC_UID=0"});
        EXPECT_EQ(r.status, c.status) << c.path << r.err;
        EXPECT_EQ(r.err, c.err) << c.path;
    }
    // Each run that gets past the plan adds these two lines, so finding them once shows that just
    // one of the three plans went ahead.
    EXPECT_EQ(slurp(calls), "dpkg --configure -a\napt-get update -q\n") << "root's plan ran, and only it";
}

TEST_F(Restore_Apps, ReadsOnlyTheUsersOwnPlanFile) {
    const std::string cant = "tanvo-restore-apps: Can't read the plan.\n";
    // The plan is readable but breaks a rule. "Refused" in the answer therefore proves that the
    // file was opened and parsed, without a tool having to run.
    const fs::path good = plan("{\"groups\":[\"root\"]}");
    // The link's target is the good plan itself, so the link alone is the reason for the refusal.
    fs::create_symlink(good, plans / "link.json");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. The helper
    // has to turn it down without hanging.
    ASSERT_EQ(::mkfifo((plans / "fifo.json").c_str(), 0600), 0);
    ::chown((plans / "fifo.json").c_str(), nobody, nobody);
    const fs::path roots = plans / "roots.json";
    write(roots, "{}");
    // The file is the user's own, but it lies in a folder anyone may write to, and that is enough
    // for it not to be read.
    const fs::path open = dir.path / "open";
    fs::create_directories(open);
    ::chmod(open.c_str(), 01777);
    write(open / "plan.json", "{}");
    ::chown((open / "plan.json").c_str(), nobody, nobody);
    // The limit is 8 MiB: at the limit the plan is read (and refused for its group), one byte
    // more and it isn't.
    const std::string head = "{\"groups\":[\"root\"]}";
    // The head is 19 bytes, so 8388608 - 19 = 8388589 spaces bring the file exactly to the limit.
    // Trailing spaces are valid JSON, so size is the only difference between the two files.
    const fs::path at_limit = plan(head + std::string((8u << 20) - head.size(), ' '), "limit.json");
    const fs::path over = plan(head + std::string((8u << 20) - head.size() + 1, ' '), "over.json");
    // Well-formed and only about 200 kB, so neither size nor syntax explains the refusal: the
    // nesting does. Status 1 also shows that the parser didn't crash on it.
    const fs::path deep = plan("{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}", "deep.json");
    const fs::path broken = plan("{\"packages\":", "broken.json");
    const fs::path shape = plan("{\"packages\":\"gimp\"}", "shape.json");

    struct Case {
        fs::path path;
        int status;
        std::string message;
    };
    // Three messages mark three stages: opening the file, parsing it and checking its rules. All
    // end with status 1, whereas the start-up refusals use 2.
    const std::string refused = "tanvo-restore-apps: The plan was refused: the root group\n";
    const std::string unread = "tanvo-restore-apps: The plan doesn't read.\n";
    const Case cases[] = {
        {good, 1, refused},
        {plans / "link.json", 1, cant},
        {plans / "fifo.json", 1, cant},
        {roots, 1, cant},
        {open / "plan.json", 1, cant},
        {plans / "missing.json", 1, cant},
        {at_limit, 1, refused},
        {over, 1, cant},
        {deep, 1, unread},
        {broken, 1, unread},
        {shape, 1, unread},
    };
    for (const Case& c : cases) {
        Ran r = helper({c.path});
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.err, c.message) << c.path;
        EXPECT_EQ(r.out, "") << c.path;
    }
    EXPECT_FALSE(fs::exists(calls)) << "a refused plan ran " << slurp(calls);
}

TEST_F(Restore_Apps, AnEmptyPlanSaysItsStepsAndReportsNothing) {
    Ran r = helper({plan("{}")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Even with nothing to restore, dpkg is settled and the package lists are read, and progress
    // still ends at 100. The steps for packages and Flatpak apps are left out.
    EXPECT_EQ(r.out, "step Getting ready\nstep Reading the software sources\nprogress 100\nreport " +
                         restoreplan::report_json({}) + "\n");
    EXPECT_EQ(slurp(calls), "dpkg --configure -a\napt-get update -q\n");
}

// The whole restore against the real tools. The sandbox needs bubblewrap with overlays
// and the rights to mount them.
TEST_F(Restore_Apps, AGoodPlanRestoresEverythingInASandbox) {
    const fs::path t = dir.path, repo = t / "repo";
    if (!overlays_work()) GTEST_SKIP() << "bubblewrap can't make overlays here";
    fs::remove_all(bin);
    fs::create_directories(bin);
    // Fails whenever the app's name is among its arguments, so adding the remote still works and
    // only that install goes wrong.
    script(bin / "flatpak", "echo \"$@\" >> '" + (t / "flatpak-calls").string() +
                                "'\ncase \"$*\" in *org.example.Broken*) exit 1;; esac\nexit 0");

    // A repository of 62 small packages: tvt-p30 depends on a package nobody has.
    std::vector<std::string> names = {"tvt-pre"};
    // The padding gives tvt-p07 beside tvt-p30, so the names have equal length and sort in number
    // order.
    for (int i = 1; i <= 60; ++i) names.push_back("tvt-p" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    Ran made = make_repo(repo, names, "tvt-p30");
    ASSERT_EQ(made.status, 0) << made.err;

    restoreplan::Plan p;
    p.arches = {"i386"};
    // The first source is new and has one good key and one that doesn't decode: the source must
    // still be added, without the bad key. The second has the name of a file the sandbox already
    // holds, so neither its text nor its key may be written.
    p.sources = {{"tvt.sources",
                  "Types: deb\nURIs: file:/nonexistent\nSuites: ./\nSigned-By: /usr/share/keyrings/tvt.gpg\n",
                  {{"/usr/share/keyrings/tvt.gpg", "a2V5IGJ5dGVz"}, {"/usr/share/keyrings/bad.gpg", "!!not base64"}}},
                 {"kept.list", "deb https://new.example/ s m\n", {{"/etc/apt/keyrings/kept.gpg", "a2V5"}}}};
    p.packages = {"tvt-pre", "tvt-gone"};
    p.packages.insert(p.packages.end(), names.begin() + 1, names.end());
    // An empty branch must give an install without the `//` suffix, and only the flathub apps are
    // preceded by a remote-add.
    p.flatpaks = {{"flathub", "org.example.App", "stable"}, {"flathub", "org.example.Broken", ""},
                  {"other", "org.example.Third", ""}};
    p.groups = {"audio", "video", "scanner"};
    const fs::path plan_path = plan(restoreplan::plan_json(p));

    // Under `set -e` a failed preparation ends the script and shows in box.status; `set +e` then
    // lets the results be gathered even if the helper fails. The first update may fail because
    // old.example is out of reach. Umask 077 would leave keys unreadable to others unless modes
    // are set outright, and the German locale would upset a helper that reads the tools'
    // translated words.
    const std::string inside =
        "set -e\n"
        "rm -f /etc/apt/sources.list /etc/apt/sources.list.d/* /etc/apt/keyrings/kept.gpg\n"
        "mkdir -p /etc/apt/sources.list.d\n"
        "echo 'deb [trusted=yes] file:" + repo.string() + " ./' > /etc/apt/sources.list.d/local.list\n"
        "echo 'deb https://old.example/ s m' > /etc/apt/sources.list.d/kept.list\n"
        "rm -rf /var/lib/apt/lists/*\n"
        "apt-get update -q >/dev/null 2>&1 || true\n"
        "DEBIAN_FRONTEND=noninteractive apt-get install -y -q tvt-pre >/dev/null 2>&1\n"
        "usermod -aG video nobody\n"
        "umask 077\n"
        "set +e\n"
        "env -i PATH=" + bin.string() + ":/usr/sbin:/usr/bin:/sbin:/bin PKEXEC_UID=65534 LANG=de_DE.UTF-8 "
        "LANGUAGE=de " + TANVO_RESTORE_APPS + " " + plan_path.string() + " > " + (t / "out").string() + " 2> " +
        (t / "err").string() + "\necho $? > " + (t / "status").string() + "\n"
        "dpkg-query -W -f '${Package} ${db:Status-Abbrev}\\n' 'tvt-*' > " + (t / "dpkg").string() + " 2>&1\n"
        "dpkg --print-foreign-architectures > " + (t / "arches").string() + "\n"
        "stat -c '%a %n' /usr/share/keyrings/tvt.gpg /etc/apt/sources.list.d/tvt.sources > " +
        (t / "modes").string() + " 2>&1\n"
        "cat /usr/share/keyrings/tvt.gpg > " + (t / "key").string() + "\n"
        "ls /usr/share/keyrings/bad.gpg /etc/apt/keyrings/kept.gpg > " + (t / "absent").string() + " 2>&1\n"
        "cat /etc/apt/sources.list.d/kept.list > " + (t / "kept").string() + "\n"
        "id -Gn nobody > " + (t / "groups").string() + "\n";
    Ran box = sandboxed(inside);
    ASSERT_EQ(box.status, 0) << box.err;
    // The helper's own status comes through a file, since box.status is that of the script's last
    // command.
    ASSERT_EQ(slurp(t / "status"), "0\n") << slurp(t / "err");

    restoreplan::Report want;
    // The loop skips tvt-pre, which the script installs beforehand. The report is compared as
    // text, so the names must also come in this order.
    for (const std::string& n : std::vector<std::string>(names.begin() + 1, names.end()))
        (n == "tvt-p30" ? want.failed : want.installed).push_back(n);
    want.already = {"tvt-pre"};
    // The one network source (https://old.example) can't be reached from the sandbox, so
    // this computer is offline: a package no list names may still be in that source.
    want.unreachable = {"tvt-gone"};
    want.sources_added = {"tvt.sources"};
    want.flatpaks = {"org.example.App", "org.example.Third"};
    want.flatpaks_failed = {"org.example.Broken"};
    want.groups_added = {"audio"};
    // Of the 62 planned packages, one is installed already and one is in no list, which leaves 60
    // in batches of 25, 25 and 10. Progress is rounded down: 25 of 60 gives 41 and 50 of 60 gives
    // 83. tvt-p30 spoils the second batch, yet the other 24 in it are still installed and the
    // count moves on as usual.
    EXPECT_EQ(slurp(t / "out"),
              "step Getting ready\nstep Reading the software sources\n"
              "progress 0\nstep Installing apps (25 of 60)\nprogress 41\nstep Installing apps (50 of 60)\n"
              "progress 83\nstep Installing apps (60 of 60)\nprogress 100\nstep Installing Flatpak apps\nreport " +
                  restoreplan::report_json(want) + "\n")
        << slurp(t / "err");

    // `ii` is dpkg's short form for a package that is wanted and installed. The two found come
    // from the first and last batch.
    const std::string dpkg = slurp(t / "dpkg");
    EXPECT_NE(dpkg.find("tvt-p01 ii"), std::string::npos) << dpkg;
    EXPECT_NE(dpkg.find("tvt-p60 ii"), std::string::npos) << dpkg;
    EXPECT_EQ(dpkg.find("tvt-p30 ii"), std::string::npos) << dpkg;
    EXPECT_EQ(slurp(t / "arches"), "i386\n");
    EXPECT_EQ(slurp(t / "modes"), "644 /usr/share/keyrings/tvt.gpg\n644 /etc/apt/sources.list.d/tvt.sources\n")
        << "keys and sources are 0644 whatever the umask";
    EXPECT_EQ(slurp(t / "key"), "key bytes");
    EXPECT_NE(slurp(t / "absent").find("bad.gpg': No such file"), std::string::npos) << slurp(t / "absent");
    EXPECT_NE(slurp(t / "absent").find("kept.gpg': No such file"), std::string::npos)
        << "an existing source's keys are left unwritten";
    EXPECT_EQ(slurp(t / "kept"), "deb https://old.example/ s m\n");
    // The added space lets the first group in the list match as well.
    const std::string groups = " " + slurp(t / "groups");
    EXPECT_NE(groups.find(" audio"), std::string::npos) << groups;
    // The third install follows the failed second one, so one app's failure doesn't stop the rest.
    EXPECT_EQ(slurp(t / "flatpak-calls"),
              "remote-add --system --if-not-exists flathub https://dl.flathub.org/repo/flathub.flatpakrepo\n"
              "install --system --noninteractive -y flathub org.example.App//stable\n"
              "remote-add --system --if-not-exists flathub https://dl.flathub.org/repo/flathub.flatpakrepo\n"
              "install --system --noninteractive -y flathub org.example.Broken\n"
              "install --system --noninteractive -y other org.example.Third\n");
    EXPECT_EQ(slurp(t / "err").find("report "), std::string::npos) << "protocol lines go to standard output only";
}

// Offline: the one source is an address nothing answers at, its package list already read.
// A package the list names can't be fetched and one it doesn't name may still be in the
// source: neither is called "not available any more" or "failed".
TEST_F(Restore_Apps, AppsWhoseSourcesCantBeReachedAreSaidToBeSo) {
    const fs::path t = dir.path, repo = t / "repo";
    if (!overlays_work()) GTEST_SKIP() << "bubblewrap can't make overlays here";
    fs::remove_all(bin);
    fs::create_directories(bin);
    Ran made = make_repo(repo, {"tvt-far"});
    ASSERT_EQ(made.status, 0) << made.err;

    restoreplan::Plan p;
    p.packages = {"tvt-far", "tvt-elsewhere"};
    const fs::path plan_path = plan(restoreplan::plan_json(p));
    // apt names a stored list after its address with slashes turned into underscores, so the
    // copied file passes for one fetched earlier from the dead source. Cached packages are removed
    // so tvt-far can't be installed without a download. The server serves its current folder,
    // hence the `cd`, and the loop waits for it to answer before the second run. That run appends
    // to `err`, which keeps the first run's messages for the check below.
    const std::string inside =
        "set -e\n"
        "rm -f /etc/apt/sources.list /etc/apt/sources.list.d/*\n"
        "mkdir -p /etc/apt/sources.list.d\n"
        "echo 'deb [trusted=yes] http://127.0.0.1:9/ ./' > /etc/apt/sources.list.d/far.list\n"
        "rm -rf /var/lib/apt/lists/* /var/cache/apt/archives/*.deb\n"
        "mkdir -p /var/lib/apt/lists/partial\n"
        "cp '" + (repo / "Packages").string() + "' /var/lib/apt/lists/127.0.0.1:9_._Packages\n"
        "set +e\n"
        "env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin PKEXEC_UID=65534 " + TANVO_RESTORE_APPS + " " +
        plan_path.string() + " > " + (t / "out").string() + " 2> " + (t / "err").string() + "\necho $? > " +
        (t / "status").string() + "\n"
        // Then with a second source that answers (the same repository over http): a source
        // that is down no longer makes the computer offline.
        "cd '" + repo.string() + "'\n"
        "python3 -m http.server --bind 127.0.0.1 8765 >/dev/null 2>&1 &\n"
        "server=$!\n"
        "for i in $(seq 100); do python3 -c 'import socket; socket.create_connection((\"127.0.0.1\", 8765))' "
        "2>/dev/null && break; sleep 0.1; done\n"
        "echo 'deb [trusted=yes] http://localhost:8765/ ./' > /etc/apt/sources.list.d/near.list\n"
        "env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin PKEXEC_UID=65534 " + TANVO_RESTORE_APPS + " " +
        plan_path.string() + " > " + (t / "out2").string() + " 2>> " + (t / "err").string() + "\n"
        "kill $server\n";
    Ran box = sandboxed(inside);
    ASSERT_EQ(box.status, 0) << box.err;
    ASSERT_EQ(slurp(t / "status"), "0\n") << slurp(t / "err");
    restoreplan::Report want;
    want.unreachable = {"tvt-elsewhere", "tvt-far"};
    const std::string out = slurp(t / "out");
    // The report is the last line, so what follows the seven characters of `report ` is its JSON.
    const std::size_t at = out.find("report ");
    ASSERT_NE(at, std::string::npos) << out;
    auto got = restoreplan::read_report(std::string_view(out).substr(at + 7));
    ASSERT_TRUE(got) << out;
    // The order of the two names isn't part of what is tested; `want` already has them sorted.
    std::ranges::sort(got->unreachable);
    EXPECT_EQ(restoreplan::report_json(*got), restoreplan::report_json(want)) << slurp(t / "err");
    EXPECT_NE(slurp(t / "err").find("127.0.0.1"), std::string::npos) << "apt's words are still in the log";

    // The dead source is still configured in this run. One answering source is enough to install
    // tvt-far and to call the unlisted package unavailable instead of unreachable.
    const std::string out2 = slurp(t / "out2");
    restoreplan::Report online;
    online.installed = {"tvt-far"};
    online.unavailable = {"tvt-elsewhere"};
    EXPECT_NE(out2.find("report " + restoreplan::report_json(online) + "\n"), std::string::npos)
        << out2 << slurp(t / "err");
}

}  // namespace
