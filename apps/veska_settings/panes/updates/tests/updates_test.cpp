// The Updates pane: apt's list and the automatic mode read, the messages, the root helper
// that sets the mode (run unprivileged in bubblewrap over a fixture apt.conf.d, reached
// through a pkexec that writes down what it runs), and the view.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "apps/veska_settings/testing/pane_tree.hpp"
#include "sys/prefix/prefix.hpp"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// apt's list itself is read by pkgnames (Pkgnames.AptListOfUpgradablePackages).
TEST(Updates, TheLineShownForAPackage) {
    // The second package has an empty `from`, which stands for one that isn't installed yet, so
    // its line must come out without the arrow.
    const std::vector<Upgrade> want = {
        {"firefox", "120.0+build2", "121.0+build1"},
        {"linux-image-6.1.0-28-amd64", "", "6.1.119-1"},
    };
    EXPECT_EQ(upgrade_line(want[0]), "firefox  120.0+build2 → 121.0+build1");
    EXPECT_EQ(upgrade_line(want[1]), "linux-image-6.1.0-28-amd64  6.1.119-1");
}

// Only the marker comment decides the mode. The fourth case switches unattended upgrades on but
// has no marker, so it reads as 0, the same as an empty text.
TEST(Updates, AutomaticModeReadFromItsMarker) {
    struct Case {
        const char* conf;
        int mode;
    } cases[] = {
        {"// Managed by Tanvo Settings (Updates). tanvo-mode: all\nAPT::Periodic::Unattended-Upgrade \"1\";\n", 2},
        {"// Managed by Tanvo Settings (Updates). tanvo-mode: security\n", 1},
        {"// Managed by Tanvo Settings (Updates). tanvo-mode: off\n", 0},
        {"APT::Periodic::Unattended-Upgrade \"1\";\n", 0},  // written by hand, without the marker
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(auto_mode_of(c.conf), c.mode) << c.conf;
    // The helper's name is spelled out here, so a change of the constant that
    // `auto_updates_command` uses shows up as a failure.
    EXPECT_EQ(auto_updates_command(2), "pkexec " + prefix::libexec("tanvo-auto-updates") + " 2");
}

// No job runs in this test. `spent` gives the command as text, such as "job updates_refresh" or
// "none", and the replies a job would post are sent by hand, so each step of the state can be
// looked at between messages.
TEST(Updates, ChecksAndModeChangesOneAtATime) {
    State s;
    EXPECT_EQ(spent(update(s, Msg{Upd_Check{}})), "job updates_refresh");
    EXPECT_TRUE(s.updates.upd_checking);
    EXPECT_EQ(spent(update(s, Msg{Upd_Check{}})), "none") << "a check runs";
    // A successful refresh only starts the reload. `upd_checking` has to stay set across both
    // jobs, or a second check could start before the new list is in.
    EXPECT_EQ(spent(update(s, Msg{Upd_Checked{true}})), "job updates_load");
    EXPECT_TRUE(s.updates.upd_checking) << "until the list is read again";
    // This stands in for the reply of `updates_load`: one package, mode 1 and stamp 42. The steps
    // on the automatic mode further down rely on mode 1 being in force.
    update(s, Msg{Upd_Loaded{carry(std::vector<Upgrade>{{"vim", "1", "2"}}), 1, 42}});
    EXPECT_FALSE(s.updates.upd_checking);
    EXPECT_EQ(s.updates.upd_auto, 1);
    EXPECT_EQ(s.updates.upd_list.size(), 1u);

    // The second check fails. The flag must have been released by the load above, otherwise this
    // message would be ignored.
    update(s, Msg{Upd_Check{}});
    EXPECT_EQ(spent(update(s, Msg{Upd_Checked{false}})), "none");
    EXPECT_EQ(s.updates.upd_note, "Couldn't refresh the list of updates.");
    EXPECT_EQ(s.updates.upd_list.size(), 1u) << "the old list stays";

    EXPECT_EQ(spent(update(s, Msg{Upd_Auto{1}})), "none") << "already in force";
    EXPECT_FALSE(s.updates.upd_asking);
    // 7 lies outside the range 0 to 2, so no job may start and no permission is asked for.
    EXPECT_EQ(spent(update(s, Msg{Upd_Auto{7}})), "none");
    EXPECT_EQ(spent(update(s, Msg{Upd_Auto{2}})), "job auto_upd_work");
    EXPECT_TRUE(s.updates.upd_asking);
    // Mode 0 is valid and differs from the current 1, so only the change still under way can be
    // what holds it back.
    EXPECT_EQ(spent(update(s, Msg{Upd_Auto{0}})), "none") << "one change at a time";
    // The reply carries the mode that was asked for, 2, but `ok` is false, so mode 1 must stay.
    // The failure also ends the asking, which lets the same change be sent again below.
    update(s, Msg{Upd_Auto_Done{false, 2}});
    EXPECT_EQ(s.updates.upd_auto, 1);
    EXPECT_EQ(s.updates.upd_note, "Couldn't change what happens automatically.");
    update(s, Msg{Upd_Auto{2}});
    update(s, Msg{Upd_Auto_Done{true, 2}});
    EXPECT_EQ(s.updates.upd_auto, 2);
    EXPECT_FALSE(s.updates.upd_asking);
}

TEST(Updates, InstallWatchesThePackageDatabase) {
    State s;
    EXPECT_EQ(spent(update(s, Msg{Upd_Install{}})), "job run_work");
    EXPECT_TRUE(updates_installing(s));
    EXPECT_EQ(s.updates.upd_note, "The upgrade is running in a terminal. This list will catch up on its own.");
    // The stamp is taken from the machine's real status file, so the poll compares equal. Where
    // that file doesn't exist both sides are 0, and the result is the same.
    s.updates.upd_stamp = file_stamp(dpkg_status_path);
    EXPECT_EQ(spent(update(s, Msg{Upd_Poll{}})), "none");
    EXPECT_TRUE(updates_installing(s)) << "nothing changed yet";
    // One nanosecond of difference is enough to count as a change, and the real file needn't be
    // touched. The poll then ends the watch, clears the note and reloads the list.
    s.updates.upd_stamp += 1;
    EXPECT_EQ(spent(update(s, Msg{Upd_Poll{}})), "job updates_load");
    EXPECT_FALSE(updates_installing(s));
    EXPECT_EQ(s.updates.upd_note, "");
}

// The helper as root would run it, but unprivileged in bubblewrap: the fixture folder is
// /etc/apt/apt.conf.d, and dpkg and apt-get are shims that say whether the package is in
// and write down an install.
struct Auto_Updates : ::testing::Test {
    testkit::Temp_Dir dir{"auto-updates"};
    fs::path conf_d = dir.path / "apt.conf.d", bin = dir.path / "bin", log = dir.path / "pkexec.log",
             installs = dir.path / "apt-get.log", runtime = dir.path / "runtime";
    // These stay empty until `SetUp` has the folders and scripts that their values point to.
    std::optional<Env> path, xdg_runtime;
    void SetUp() override {
        fs::create_directories(conf_d);
        fs::create_directories(bin);
        fs::create_directories(runtime);
        const fs::path helpers = testkit::source_dir() / "apps/veska_settings/helpers";
        write_script(bin / "pkexec", "printf '%s\\n' \"$*\" >> '" + log.string() +
                                   "'\nh=$1; shift\nexec bwrap --dev-bind / / --bind '" + conf_d.string() +
                                   "' /etc/apt/apt.conf.d -- '" + helpers.string() + "'/\"${h##*/}\" \"$@\"\n");
        // Both shims share the file `installed`. dpkg ignores its arguments and succeeds only if
        // that file exists; apt-get logs its arguments and creates it. After one install, dpkg
        // therefore reports the package as present.
        write_script(bin / "dpkg", "[ -e '" + (dir.path / "installed").string() + "' ]\n");
        write_script(bin / "apt-get", "printf '%s\\n' \"$*\" >> '" + installs.string() + "'\n: > '" +
                                    (dir.path / "installed").string() + "'\n");
        // The shims' folder comes first, so they are found ahead of the real pkexec, dpkg and
        // apt-get.
        path.emplace("PATH", bin.string() + ":" + std::getenv("PATH"));
        xdg_runtime.emplace("XDG_RUNTIME_DIR", runtime.string());
    }
    // Builds the exact file expected for a mode: `marker` is the word `auto_mode_of` looks for,
    // `run` is "1" or "0" for the unattended upgrade, and `all` adds the block that widens the
    // origins.
    static std::string text_of(const char* marker, const char* run, bool all) {
        return std::string("// Managed by Tanvo Settings (Updates). tanvo-mode: ") + marker +
               "\nAPT::Periodic::Update-Package-Lists \"1\";\nAPT::Periodic::Unattended-Upgrade \"" + run + "\";\n" +
               (all ? "// every source that is configured, not only security:\n"
                      "Unattended-Upgrade::Origins-Pattern { \"origin=*\"; };\n"
                    : "");
    }
    // Looks by name at the top level of both folders only. A leftover from another program run
    // with the same name in /tmp would be listed too.
    std::vector<std::string> temp_files() {
        std::vector<std::string> out;
        for (const fs::path& d : {fs::path("/tmp"), runtime})
            for (const auto& e : fs::directory_iterator(d))
                if (e.path().filename().string().find("tanvo-auto-updates") != std::string::npos)
                    out.push_back(e.path().string());
        return out;
    }
};

// Here a real `Runtime` runs the jobs, so each step goes the whole way from `Upd_Auto` through the
// pkexec shim and the helper to `Upd_Auto_Done`. The modes go 1, 0, 2 because a fresh state is
// already at 0, and a first step of 0 would be ignored as already in force.
TEST_F(Auto_Updates, TheHelperTakesTheModeAndWritesItsFixedText) {
    State s;
    Runtime rt(s, update);
    struct Step {
        int mode;
        std::string text;
        std::string installs;
    } steps[] = {
        {1, text_of("security", "1", false), "install -y unattended-upgrades\n"},
        {0, text_of("off", "0", false), "install -y unattended-upgrades\n"},
        {2, text_of("all", "1", true), "install -y unattended-upgrades\n"},  // already in: not again
    };
    std::string argv;
    for (const Step& st : steps) {
        rt.send(Msg{Upd_Auto{st.mode}});
        ASSERT_TRUE(rt.settle());
        // The log is appended to, so the expected text grows by one line per step. An extra call
        // of pkexec would show as well.
        argv += prefix::libexec("tanvo-auto-updates") + " " + std::to_string(st.mode) + "\n";
        EXPECT_EQ(read_file(log), argv) << "the helper gets the mode's number and nothing else";
        EXPECT_EQ(s.updates.upd_auto, st.mode) << s.updates.upd_note;
        EXPECT_EQ(read_file(conf_d / "60tanvo-auto-updates"), st.text);
        // The mask keeps only the nine permission bits, and the expected value is 0644: writable
        // by the owner, readable by everyone.
        EXPECT_EQ(fs::status(conf_d / "60tanvo-auto-updates").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        EXPECT_EQ(read_file(installs), st.installs);
    }
    // One name after three writes means that each mode replaced the file and that no temporary
    // file was left beside it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(conf_d)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"60tanvo-auto-updates"});
    EXPECT_EQ(temp_files(), std::vector<std::string>{}) << "nothing is written under /tmp or the runtime folder";
}

TEST_F(Auto_Updates, TheHelperRefusesAnythingButAModeAndAFailedInstall) {
    const fs::path helper = testkit::source_dir() / "apps/veska_settings/helpers/tanvo-auto-updates";
    // Calls the helper directly in the sandbox, without the pane or the pkexec shim, because
    // `updates_update` would already hold back most of these arguments.
    auto in_box = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"bwrap", "--dev-bind", "/", "/", "--bind", conf_d.string(),
                                         "/etc/apt/apt.conf.d", "--", helper.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return testkit::run(argv).status;
    };
    // The cases cover a missing argument, numbers on both sides of the range, one argument too
    // many, shell text after a valid digit, a path, and a digit with a space before it.
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {}, {"3"}, {"-1"}, {"1", "2"}, {"1; touch /etc/apt/apt.conf.d/x"}, {"/tmp/evil.conf"}, {" 1"}})
        EXPECT_NE(in_box(bad), 0) << (bad.empty() ? "" : bad[0]);
    EXPECT_TRUE(fs::is_empty(conf_d));

    // unattended-upgrades can't be had: the mode isn't written, and the pane says so.
    write_script(bin / "apt-get", "exit 100\n");
    State s;
    Runtime rt(s, update);
    // The replaced apt-get never creates `installed`, so the helper fails and `Upd_Auto_Done`
    // arrives with `ok` false.
    rt.send(Msg{Upd_Auto{1}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.updates.upd_auto, 0);
    EXPECT_EQ(s.updates.upd_note, "Couldn't change what happens automatically.");
    EXPECT_TRUE(fs::is_empty(conf_d));
}

TEST(Updates_View, WhatIsWaitingAndWhatInstallsItself) {
    State s;
    Pane_Tree t(updates_view);
    // A fresh state has no list yet and mode 0. The title must say that it is still looking, not
    // that everything is up to date.
    t.build(s);
    EXPECT_TRUE(t.shows("Looking at what's waiting…"));
    EXPECT_TRUE(t.at(t.button("Install updates")).has(veska::Node_Flag::Disabled));
    EXPECT_FALSE(t.shows("What will change"));
    EXPECT_TRUE(t.shows("Updates are looked for every day, and wait here until you install them."));

    s.updates.upd_loaded = true;
    s.updates.upd_list = {{"firefox", "120.0", "121.0"}, {"linux-image", "", "6.1.119-1"}};
    s.updates.upd_note = "Couldn't refresh the list of updates.";
    s.updates.upd_auto = 2;
    t.build(s);
    EXPECT_TRUE(t.shows("2 updates are waiting.")) << "a note leaves the title";
    EXPECT_TRUE(t.shows("Couldn't refresh the list of updates."));
    EXPECT_FALSE(t.shows("The list refreshes itself in the background; checking now asks for your password."));
    EXPECT_TRUE(t.shows("firefox  120.0 → 121.0"));
    EXPECT_TRUE(t.shows("linux-image  6.1.119-1"));
    EXPECT_FALSE(t.at(t.button("Install updates")).has(veska::Node_Flag::Disabled));
    EXPECT_TRUE(t.shows("Everything is updated in the background, from every source this machine uses."));

    s.updates.upd_checking = true;
    s.updates.upd_asking = true;
    t.build(s);
    EXPECT_TRUE(t.at(t.button("Install updates")).has(veska::Node_Flag::Disabled)) << "while checking";
    EXPECT_TRUE(t.at(t.button("Checking…")).has(veska::Node_Flag::Disabled));
    EXPECT_TRUE(t.shows("Asking for permission…"));
    // Searches all nodes by accessible name and flag, since the mode control isn't a plain button
    // that `button` could look up.
    auto auto_disabled = [&] {
        return !t.all([](const veska::Node_Data& d) {
                     return d.access.name == "Install updates automatically" && d.has(veska::Node_Flag::Disabled);
                 }).empty();
    };
    EXPECT_TRUE(auto_disabled());

    // Leaves only firefox, which brings up the singular title, and ends both waits so the controls
    // must be usable again.
    s.updates.upd_list.resize(1);
    s.updates.upd_checking = s.updates.upd_asking = false;
    t.build(s);
    EXPECT_TRUE(t.shows("One update is waiting."));
    EXPECT_FALSE(auto_disabled());
    const Msg* check = t.click_named("Check now");
    // Stops here if the button gave no message, because the next line dereferences it.
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->kind(), Msg_Kind::Upd_Check);
}

}  // namespace
