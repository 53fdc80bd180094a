// The backup tool's restore-all lines turned into step states and notes, its exit, the
// options of Try Again and the first-run marker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/tanvo-backup/tests/desk.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace fs = std::filesystem;

namespace veska_welcome {
namespace {

using S = Step_State;
// The UTF-8 bytes of the single ellipsis character, which ends the tool's step headings and
// progress lines.
const std::string ell = "\xe2\x80\xa6";

// Plays lines into a fresh state the way a run would, but doesn't end it: tests that need the exit
// call restore_ended themselves. The pages are set after `restore`, so that they are the ones of a
// restore.
State fed(const std::vector<std::string>& lines) {
    State s;
    s.restore = true;
    set_pages(s);
    for (const auto& l : lines) restore_line(s, l);
    return s;
}

std::array<S, step_count> states(const State& s) {
    return s.step_state;
}

// Gives the texts alone; whether a note is a warning is checked on the notes themselves.
std::vector<std::string> texts(const State& s, Step step) {
    std::vector<std::string> out;
    for (const auto& n : s.step_notes[std::size_t(step)]) out.push_back(n.text);
    return out;
}

// A heading sets its step running, and the lines under it settle how it went. Steps without a
// heading stay Waiting, so each case also shows that a line doesn't touch the other steps.
TEST(Welcome_Run, LinesMoveTheStepsOn) {
    // The states stand in the order files, sign-ins, connections, apps, remember. The heading is
    // known by its words: "3. Your apps" moves the fourth state. For connections the counts
    // decide: 1 added and 1 that couldn't be is Partly, 0 added and 2 that couldn't be is Failed.
    // For the last step, success followed by the line about automatic backups goes from Done to
    // Partly.
    struct Case {
        std::vector<std::string> lines;
        std::array<S, step_count> want;
    } cases[] = {
        {{"Restoring the backup from today (desk, 3 files) into /home/u.", "1. Your files" + ell},
         {S::Running, S::Waiting, S::Waiting, S::Waiting, S::Waiting}},
        {{"1. Your files" + ell, "   3 files back (12 bytes); 0 were there already; 0 moved to the Trash first.",
          "2. Your saved passwords and sign-ins" + ell, "   4 back in your keyring."},
         {S::Done, S::Done, S::Waiting, S::Waiting, S::Waiting}},
        {{"2. Your saved passwords and sign-ins" + ell, "   This backup didn't keep any."},
         {S::Waiting, S::Nothing, S::Waiting, S::Waiting, S::Waiting}},
        {{"2. Your saved passwords and sign-ins" + ell,
          "   Couldn't reach your keyring — sign-ins may need doing again."},
         {S::Waiting, S::Failed, S::Waiting, S::Waiting, S::Waiting}},
        {{"3. Your Wi-Fi and VPN connections" + ell, "   Added Home.", "   2 added, 1 here already."},
         {S::Waiting, S::Waiting, S::Done, S::Waiting, S::Waiting}},
        {{"3. Your Wi-Fi and VPN connections" + ell, "   1 added, 0 here already, 1 couldn't be added."},
         {S::Waiting, S::Waiting, S::Partly, S::Waiting, S::Waiting}},
        {{"3. Your Wi-Fi and VPN connections" + ell, "   0 added, 0 here already, 2 couldn't be added."},
         {S::Waiting, S::Waiting, S::Failed, S::Waiting, S::Waiting}},
        {{"3. Your Wi-Fi and VPN connections" + ell, "   Couldn't reach NetworkManager, so they weren't added."},
         {S::Waiting, S::Waiting, S::Failed, S::Waiting, S::Waiting}},
        {{"4. Your apps" + ell, "   This backup didn't keep a list of apps."},
         {S::Waiting, S::Waiting, S::Waiting, S::Nothing, S::Waiting}},
        {{"3. Your apps" + ell, "   org.a couldn't be installed"},
         {S::Waiting, S::Waiting, S::Waiting, S::Partly, S::Waiting}},
        {{"1. Your files" + ell, "The restore stopped: Read_Failed."},
         {S::Failed, S::Waiting, S::Waiting, S::Waiting, S::Waiting}},
        {{"This computer will keep backing up to it" + ell, "This computer now backs up to BACKUP every day."},
         {S::Waiting, S::Waiting, S::Waiting, S::Waiting, S::Done}},
        {{"This computer will keep backing up to it" + ell, "Couldn't write the settings."},
         {S::Waiting, S::Waiting, S::Waiting, S::Waiting, S::Failed}},
        {{"This computer will keep backing up to it" + ell, "This computer now backs up to BACKUP every hour.",
          "   Automatic backups can't run in this session: no user service manager (systemd --user) runs for you."},
         {S::Waiting, S::Waiting, S::Waiting, S::Waiting, S::Partly}},
    };
    for (const auto& c : cases) EXPECT_EQ(states(fed(c.lines)), c.want) << c.lines.back();
}

TEST(Welcome_Run, NotesUnderTheSteps) {
    // The two progress lines share one note, and the summary then takes its place. That leaves
    // three notes: the summary, the file left out and the file not restored.
    State s = fed({"1. Your files" + ell, "   12 of 40 files" + ell, "   30 of 40 files" + ell,
                   "   1,204 files back (3.2 GB); 2 were there already; 5 moved to the Trash first.",
                   "   1 file of the old computer's own left out: the record of its backups (backup.json).",
                   "   not restored: Music/a.ogg — it changed while being read"});
    EXPECT_EQ(texts(s, Step::Files),
              (std::vector<std::string>{
                  "1,204 files back (3.2 GB). The other 2 were here already, the same as in the backup. 5 "
                  "that were different here went to the Rubbish Bin.",
                  "1 file of the old computer's own left out: the record of its backups (backup.json).",
                  "Not put back: Music/a.ogg — it changed while being read"}))
        << "progress replaced by the summary";
    EXPECT_EQ(s.own_files, 1);
    // The part between the colon and the closing full stop, kept apart from the note so that it
    // can be used in another sentence.
    EXPECT_EQ(s.own_files_what, "the record of its backups (backup.json)");
    // The comma in 1,204 has to be dropped before the number is read; stopping at it would give 1.
    EXPECT_EQ(s.files_back, 1204);
    EXPECT_EQ(s.files_size, "3.2 GB");
    // Counted while the lines come in and used at the end, where it makes the files step Partly
    // even though its summary said it was done.
    EXPECT_EQ(s.not_restored, 1);
    EXPECT_FALSE(s.step_notes[0][1].warn);
    EXPECT_TRUE(s.step_notes[0][2].warn);
    // The same state goes on to the next steps, so the notes of each step must stay under their
    // own heading.
    restore_line(s, "2. Your saved passwords and sign-ins" + ell);
    restore_line(s, "   1 back in your keyring.");
    EXPECT_EQ(texts(s, Step::Secrets), (std::vector<std::string>{"1 saved password or sign-in back in your keyring."}));
    restore_line(s, "4. Your apps" + ell);
    // 12 apt packages and 2 Flatpaks make the 14 apps; the source is no app and isn't counted.
    restore_line(s, "   12 apt packages, 1 sources, 2 system Flatpaks — asking for your password to install them.");
    EXPECT_EQ(texts(s, Step::Apps),
              (std::vector<std::string>{"Installing 14 apps — asking for your password first" + ell}));
    // The refusal arrives as two lines and must give one note. It also takes the place of the
    // "Installing 14 apps" note, which would be untrue by then.
    restore_line(s, "Error executing command as another user: Request dismissed");
    restore_line(s, "Request dismissed");
    EXPECT_EQ(texts(s, Step::Apps),
              (std::vector<std::string>{"The password wasn't given, so they weren't installed."}));
    EXPECT_TRUE(s.apps_refused);
    // Eight passing lines take up a single note, each replacing the one before. With the refusal
    // above them that makes two, so a long installation doesn't fill the page.
    for (int i = 0; i < 8; ++i) restore_line(s, "   org.app" + std::to_string(i) + " back");  // passing
    EXPECT_EQ(texts(s, Step::Apps).size(), 2u);
    // Status 1 settles the steps: files become Partly because of the file not put back, and apps
    // Failed because the password was refused. The page moves on even so, since the results are
    // shown there.
    restore_ended(s, 1);
    EXPECT_EQ(s.step_state[std::size_t(Step::Files)], S::Partly) << "a file not put back";
    EXPECT_EQ(s.step_state[std::size_t(Step::Apps)], S::Failed);
    EXPECT_EQ(page(s), Page::Restored);
}

// A refusal for lack of rights differs from a password not given: asking again wouldn't help this
// account. The notes about what was here and what was to be installed stay, and just the passing
// line is replaced.
TEST(Welcome_Run, AnAccountThatMayNotInstallAppsIsToldSoWithTheApps) {
    State s =
        fed({"4. Your apps" + ell, "   1 app was here already.", "   To install: gimp, docs.",
             "   2 apt packages, 0 sources, 0 system Flatpaks \xe2\x80\x94 asking for your password to install them.",
             "   Not authorized: installing apps needs an administrator, and this account isn't one, so these "
             "weren't installed: gimp, docs. What the installers said is in /run/user/1000/tanvo-restore-apps.log."});
    EXPECT_EQ(texts(s, Step::Apps), (std::vector<std::string>{
                                        "1 app was here already.",
                                        "To install: gimp, docs.",  // the passing "Installing 2 apps…" is gone
                                        "Installing apps needs an administrator, and this account isn't one, so they "
                                        "weren't installed.",
                                    }));
    // Both flags are set: the second says why the installation was refused.
    EXPECT_TRUE(s.apps_refused && s.apps_no_rights);
    restore_ended(s, 1);
    EXPECT_EQ(s.step_state[std::size_t(Step::Apps)], S::Failed);
}

// A restore that left a file out ends with status 1 once through its steps, after saying
// so: the apps step, which went well, stays done; the files step is partly done. A source
// that brings its own signing key is told as a warning.
TEST(Welcome_Run, AFileLeftOutEndsTheRunWithAStatusButNotTheLastStepFailed) {
    State s = fed({"1. Your files" + ell, "   3 files back (10 B); 0 were there already; 0 moved to the Trash first.",
                   "   not restored: /home/ann/a.txt — part of it is damaged on the backup drive", "4. Your apps" + ell,
                   "   To install: gimp.",
                   "   The software source vendor.sources brings its own signing key: what it offers would be "
                   "trusted as the system's own software is.",
                   "   1 apps installed, 0 were here already.",
                   "Not everything came back: 1 file or folder couldn't be restored."});
    // Note 1 follows "To install: gimp." and is the one about the signing key.
    EXPECT_TRUE(s.step_notes[std::size_t(Step::Apps)][1].warn);
    // The three are the list of what to install, the warning and the count installed. The closing
    // line isn't indented like the notes and speaks for the whole run.
    EXPECT_EQ(texts(s, Step::Apps).size(), 3u) << "the closing line is no note of the apps";
    restore_ended(s, 1);
    EXPECT_EQ(s.step_state[std::size_t(Step::Files)], S::Partly);
    EXPECT_EQ(s.step_state[std::size_t(Step::Apps)], S::Done);
    // The same status with no such line: the step that ran last didn't finish.
    State t = fed({"4. Your apps" + ell, "   To install: gimp."});
    restore_ended(t, 1);
    EXPECT_EQ(t.step_state[std::size_t(Step::Apps)], S::Failed);
}

TEST(Welcome_Run, AnErrorBeforeAnyStepAndTheToolMissing) {
    // No heading has come yet, so there is no step to put the line under, and it becomes the error
    // of the whole run.
    State s = fed({"That doesn't open this backup."});
    EXPECT_EQ(s.restore_error, "That doesn't open this backup.");
    EXPECT_FALSE(s.step_set);
    State missing;
    // 127 is the status a shell gives when a command isn't found. With no line printed, it is all
    // there is to tell a missing tool from a failed restore.
    restore_ended(missing, 127);
    EXPECT_EQ(missing.restore_error, "tanvo-backup, which does the restoring, isn't installed.");
    // Every step is still Waiting, so none is switched off. --remember has to be asked for, unlike
    // the other steps, which run unless a --no- option names them.
    EXPECT_EQ(retry_args(missing), (std::vector<std::string>{"--remember"})) << "everything runs again";
}

// A step runs again if it Failed or is still Waiting; Done, Nothing and Partly count as settled.
// In the second case just the sign-ins failed, so files, connections and the partly done apps are
// switched off and --remember is left out. If nothing is to run, the list is empty and not a row
// of --no- options.
TEST(Welcome_Run, TryAgainRunsOnlyWhatFailed) {
    struct Case {
        std::array<S, step_count> states;
        bool left_out;
        std::vector<std::string> args;
    } cases[] = {
        {{S::Done, S::Done, S::Done, S::Done, S::Done}, false, {}},
        {{S::Done, S::Failed, S::Done, S::Partly, S::Done}, false, {"--no-files", "--no-networks", "--no-apps"}},
        {{S::Done, S::Done, S::Nothing, S::Failed, S::Failed},
         true,
         {"--no-files", "--no-secrets", "--no-networks", "--remember"}},
        {{S::Done, S::Done, S::Waiting, S::Done, S::Done}, true, {}},  // networks left out never run again
        {{S::Failed, S::Waiting, S::Waiting, S::Waiting, S::Waiting}, false, {"--remember"}},
    };
    for (const auto& c : cases) {
        State s;
        s.step_state = c.states;
        s.networks_left_out = c.left_out;
        // Checked before `ended` is set: while the tool runs, a Waiting step has merely not had
        // its turn.
        EXPECT_TRUE(retry_args(s).empty()) << "nothing before the tool ended";
        s.ended = true;
        EXPECT_EQ(retry_args(s), c.args);
    }
}

// Every step ends as Done or Nothing here, so there is nothing to try again. That is the condition
// for clearing the password.
TEST(Welcome_Run, TheEndWritesTheMarkerAndLetsGoOfAPasswordNoLongerNeeded) {
    testkit::Temp_Dir dir{"welcome"};
    State s =
        fed({"1. Your files" + ell, "   3 files back (12 bytes); 0 were there already; 0 moved to the Trash first.",
             "2. Your saved passwords and sign-ins" + ell, "   This backup didn't keep any.",
             "3. Your Wi-Fi and VPN connections" + ell, "   This backup didn't keep any.", "4. Your apps" + ell,
             "   This backup didn't keep a list of apps.", "This computer will keep backing up to it" + ell,
             "This computer now backs up to BACKUP."});
    // The folder doesn't exist yet, nor does the one above it, so writing the marker has to create
    // both.
    s.conf_dir = (dir.path / "config/tanvo").string();
    // Put in by hand because the lines are fed directly, with no start message that would have
    // kept it.
    s.kept_secret = backupcore::Secret{'p', 'w'};
    s.running = true;
    restore_ended(s, 0);
    EXPECT_FALSE(s.running);
    EXPECT_TRUE(s.kept_secret.empty()) << "nothing to try again: the password goes";
    EXPECT_EQ(files::read_small_file(s.conf_dir + "/welcomed", 16), "1\n");
}

}  // namespace
}  // namespace veska_welcome

namespace veska_welcome {
namespace {

// A tanvo-backup on PATH that keeps its arguments and standard input and prints the
// transcript it is given, then ends with the status it is given.
struct Fake_Tool {
    // dir comes before path because path is built from it. The old PATH stays behind the new
    // folder, since the script itself needs `cat`.
    testkit::Temp_Dir dir{"fake-tool"};
    testkit::Env_Guard path{"PATH", (dir.path.string() + ":" + std::getenv("PATH"))};
    Fake_Tool(const std::string& transcript, int status) {
        const fs::path tool = dir.path / "tanvo-backup";
        // The script writes one argument to a line, so a path with a blank shows up as a single
        // argument. It reads its input to the end before printing, so it would hang if the sender
        // left the pipe open. The stream closes with the statement; Linux refuses to run a file
        // that is still open for writing.
        std::ofstream(tool) << "#!/bin/sh\nd=" << dir.path.string()
                            << "\nprintf '%s\\n' \"$@\" > \"$d/argv\"\ncat > \"$d/stdin\"\ncat \"$d/transcript\"\nexit "
                            << status << "\n";
        // A newly written file isn't executable, and without this the search along PATH would pass
        // it over.
        fs::permissions(tool, fs::perms::owner_all);
        std::ofstream(dir.path / "transcript") << transcript;
    }
    // Read from disk on each call, so after a second run it shows the arguments of that run.
    std::string argv() const { return files::read_small_file((dir.path / "argv").string(), 4096); }
    std::string input() const { return files::read_small_file((dir.path / "stdin").string(), 4096); }
};

// The state as it stands once a backup is unlocked and picked, without a real repository behind
// it: the fake tool just receives the path and the name. The password ends in a blank so that any
// trimming on the way to the tool would show.
State ready(const testkit::Temp_Dir& conf) {
    State s;
    s.conf_dir = (conf.path / "tanvo").string();
    s.restore = true;
    set_pages(s);
    s.repo_root = "/media/u/BACKUP/Tanvo Backups";
    s.snaps = {Snap{.name = "2026-12-01T0900", .files = 3, .bytes = 12}};
    s.password.secret = true;
    veska::text_set(s.password, "hunter2 ");
    return s;
}

// Hands each message to the real update step, so lines and the exit from the tool's job change the
// state as they do in the app.
Cmd keep_going(State& s, Msg m) {
    return update(s, std::move(m));
}

// Remembering comes second here, ahead of the sign-ins, so steps can't be told by their position.
// The last line has no line end and yet decides the apps step: if the rest of the output weren't
// passed on at the end, that step would not become Nothing.
const std::string transcript =
    "Restoring the backup from today (desk, 3 files) into /home/u.\n"
    "1. Your files\xe2\x80\xa6\n"
    "   3 files back (12 bytes); 0 were there already; 0 moved to the Trash first.\n"
    "This computer will keep backing up to it\xe2\x80\xa6\n"
    "This computer now backs up to BACKUP.\n"
    "2. Your saved passwords and sign-ins\xe2\x80\xa6\n"
    "   Couldn't reach your keyring \xe2\x80\x94 sign-ins may need doing again.\n"
    "3. Your Wi-Fi and VPN connections\xe2\x80\xa6\n"
    "   This backup didn't keep any.\n"
    "4. Your apps\xe2\x80\xa6\n"
    "   This backup didn't keep a list of apps.";  // no line end at the last

// Three starts with the same message: a full run, a second run for what failed, and a third that
// must do nothing.
TEST(Welcome_Run, TheToolGetsThePasswordOnItsInputAloneAndTryAgainRunsWhatFailed) {
    testkit::Temp_Dir conf{"welcome"};
    // Made before the first start, because it changes the PATH along which the tool is looked for.
    Fake_Tool tool(transcript, 0);
    State s = ready(conf);
    veska_test::Cmd_Runtime<State, Msg> rt(s, keep_going);
    rt.send(msg::Start_Restore{});
    EXPECT_TRUE(s.running);
    EXPECT_EQ(page(s), Page::Restoring);
    EXPECT_EQ(s.password.len, 0) << "the field is emptied; the password is kept for Try Again";
    ASSERT_TRUE(rt.settle());
    // The password isn't among the arguments, which other users of the computer can usually read
    // in the process list; --password-stdin says where it comes from. No --no- option is given on
    // a first run.
    EXPECT_EQ(tool.argv(),
              "restore-all\n/media/u/BACKUP/Tanvo Backups\n2026-12-01T0900\n--password-stdin\n--remember\n");
    EXPECT_EQ(tool.input(), "hunter2 ") << "exactly the typed bytes, on standard input";
    EXPECT_EQ(s.step_state, (std::array<S, step_count>{S::Done, S::Failed, S::Nothing, S::Nothing, S::Done}));
    EXPECT_FALSE(s.running);
    EXPECT_EQ(page(s), Page::Restored);
    EXPECT_TRUE(fs::exists(conf.path / "tanvo/welcomed"));
    // Just the sign-ins failed. Connections and apps had nothing kept, which counts as settled,
    // and remembering is done, so --remember is missing too.
    EXPECT_EQ(retry_args(s), (std::vector<std::string>{"--no-files", "--no-networks", "--no-apps"}));
    // Kept because there is something to try again; the field was emptied at the start, so this is
    // the copy the second run sends.
    EXPECT_EQ(backupcore::as_text(s.kept_secret), "hunter2 ");

    // The script prints this file anew on each run, so replacing it changes the next answer while
    // the tool stays the same.
    std::ofstream(tool.dir.path / "transcript", std::ios::trunc)
        << "2. Your saved passwords and sign-ins\xe2\x80\xa6\n   2 back in your keyring.\n";
    rt.send(msg::Start_Restore{});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(tool.argv(),
              "restore-all\n/media/u/BACKUP/Tanvo Backups\n2026-12-01T0900\n--password-stdin\n--no-files\n"
              "--no-networks\n--no-apps\n");
    EXPECT_EQ(tool.input(), "hunter2 ");
    // The second output mentions one step. Setting all of them back to Waiting at the start would
    // lose the results of the first run.
    EXPECT_EQ(s.step_state, (std::array<S, step_count>{S::Done, S::Done, S::Nothing, S::Nothing, S::Done}))
        << "the steps not run again keep their states";
    EXPECT_TRUE(s.kept_secret.empty()) << "nothing left to try again";
    rt.send(msg::Start_Restore{});
    // No settle is needed before this check: the start is refused at once, so no job begins.
    EXPECT_FALSE(s.running) << "no Try Again without anything to run or a kept password";
}

TEST(Welcome_Run, AToolThatIsntThereEndsWith127) {
    testkit::Temp_Dir conf{"welcome"}, empty{"path"};
    // PATH is just an empty folder, so a tanvo-backup installed on the computer can't be found by
    // chance.
    testkit::Env_Guard path{"PATH", empty.path.string()};
    State s = ready(conf);
    veska_test::Cmd_Runtime<State, Msg> rt(s, keep_going);
    rt.send(msg::Start_Restore{});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.exit_code, 127);
    EXPECT_EQ(s.restore_error, "tanvo-backup, which does the restoring, isn't installed.");
    // Nothing was printed, so no step began; the files step isn't marked failed, and the error
    // stands for the whole run.
    EXPECT_EQ(s.step_state[std::size_t(Step::Files)], S::Waiting);
}

}  // namespace
}  // namespace veska_welcome

namespace veska_welcome {
namespace {

TEST(Welcome_Run, LogOutNowWritesTheMarkerAndSaysWhenTheDesktopDoesntAnswer) {
    testkit::Temp_Dir conf{"welcome"};
    // A path in the test's own folder where nothing listens, so the request fails and can't log
    // out the person running the test.
    testkit::Env_Guard sock{"TANVOSOCK", (conf.path / "no-such-socket").string()};
    State s = ready(conf);
    s.kept_secret = backupcore::Secret{'p', 'w'};
    veska_test::Cmd_Runtime<State, Msg> rt(s, keep_going);
    rt.send(msg::Log_Out{});
    // Checked before settling: the marker is written and the password cleared while the message is
    // handled. Logging out may end the program, so neither can wait for the desktop's answer.
    EXPECT_TRUE(fs::exists(conf.path / "tanvo/welcomed"));
    EXPECT_TRUE(s.kept_secret.empty());
    ASSERT_TRUE(rt.settle());
    // The request failed, and the marker and the cleared password above stay as they are; the note
    // offers another way.
    EXPECT_EQ(s.logout_note, "The desktop didn't answer. Log out from the power menu instead.");
}

}  // namespace
}  // namespace veska_welcome

namespace veska_welcome {
namespace {

// The real tool on a real backup, in a private desktop with the keyring daemon: the lines
// it prints drive the steps as the transcripts above do.
TEST(Welcome_Run, TheRealToolPutsTheFilesBackAndTheStepsFollowIt) {
    backuptool::test::Desk b;
    b.start_keyring();
    testkit::Temp_Dir src{"home-a"};
    // Ten bytes with the line end, which is the "10 bytes" expected from the tool's summary below.
    backuptool::test::write_text((src.path / "Documents/letter.txt").string(), "Dear Ann,\n");
    const std::string root = (b.dir.path / "disk/Tanvo Backups").string();
    backuptool::test::make_repo(root);
    auto made = backuptool::test::add_backup(root, src.path.string(), 1767000000, "desk");
    testkit::Env_Guard env;
    for (const auto& e : b.env()) {
        // Split at the first equals sign alone, so a value that contains more of them stays whole.
        const std::size_t eq = e.find('=');
        env.set(e.substr(0, eq).c_str(), e.substr(eq + 1));
    }
    // Set after the loop, so it adds to whatever PATH the private desktop gave. The built tool's
    // folder comes first, ahead of any installed copy.
    env.set("PATH", fs::path(backuptool::test::tool_path()).parent_path().string() + ":" + std::getenv("PATH"));
    env.set("TANVO_BACKUP_PASSWORD", "");
    testkit::Temp_Dir conf{"welcome"};
    State s = ready(conf);
    // Replaces the made-up path and backup from ready(), which just the fake tool accepts.
    s.repo_root = root;
    s.snaps = {Snap{.name = made.name, .files = 1, .bytes = 10}};
    veska::text_set(s.password, backuptool::test::password);
    veska_test::Cmd_Runtime<State, Msg> rt(s, keep_going);
    rt.send(msg::Start_Restore{});
    // Waits far longer than the other tests need, because a real process opens the repository and
    // restores from it.
    ASSERT_TRUE(rt.settle(std::chrono::seconds(120)));
    std::string lines;
    // Gathers the tool's lines out of the delivered messages, to be printed with a failed check;
    // they tell which step went differently.
    for (const Msg& m : rt.delivered)
        if (auto* l = std::get_if<msg::Restore_Line>(static_cast<const Msg_Variant*>(&m))) lines += l->text + "\n";
    EXPECT_EQ(s.exit_code, 0) << lines;
    // No user service manager runs for the test, so the backups' timer can't start: said
    // under the step.
    EXPECT_EQ(s.step_state, (std::array<S, step_count>{S::Done, S::Nothing, S::Nothing, S::Nothing, S::Partly}))
        << lines;
    // An ASSERT, because the next check takes the last note, and that is undefined on an empty
    // list.
    ASSERT_FALSE(s.step_notes[std::size_t(Step::Remember)].empty()) << lines;
    // The start of the line is compared and not the reason after it, which depends on the session
    // the test runs in.
    EXPECT_TRUE(s.step_notes[std::size_t(Step::Remember)].back().text.starts_with(
        "Automatic backups can't run in this session: "))
        << lines;
    EXPECT_EQ(s.files_back, 1) << lines;
    EXPECT_EQ(s.files_size, "10 bytes") << lines;
    // The file is looked for in the private desktop's home, not in the folder that was backed up,
    // so it can be there just because the restore wrote it.
    EXPECT_EQ(files::read_small_file(b.home + "/Documents/letter.txt", 100), "Dear Ann,\n");
    EXPECT_EQ(page(s), Page::Restored);
}

}  // namespace
}  // namespace veska_welcome
