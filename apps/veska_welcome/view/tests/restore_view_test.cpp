// The restore pages built into a tree as the toolkit builds them: what each page says for
// the state it is given, which footer buttons show, and the account at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "apps/backupwords/backupwords.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_welcome {
namespace {

using S = Step_State;
// The three UTF-8 bytes of the ellipsis character. It is a std::string rather than a literal so
// that a plain literal can be joined to it with +, as the expected texts below do.
const std::string ell = "\xe2\x80\xa6";

// One toolkit tree kept over several builds. A test changes its State and calls build again on the
// same Window, so later checks also prove that texts of the previous build are gone.
struct Window {
    veska::Ui ui{std::pmr::get_default_resource()};
    // The texts drawn, each once (tree_texts also gives a text's accessible name).
    long drawn(std::string_view what) const {
        // Walks the tree depth first: the loop follows the next links of siblings and the inner
        // call goes down to the first child. Only nodes holding text are compared, and the whole
        // string must match. The lambda is handed itself as an argument because it has no name of
        // its own to call.
        long n = 0;
        auto walk = [&](auto& self, veska::Node at) -> void {
            // A null from node_get ends both the row of siblings and the descent below a node
            // without children, so neither needs a test of its own.
            for (const veska::Node_Data* d; (d = veska::node_get(ui.tree, at)); at = d->next) {
                if (const auto* k = std::get_if<veska::Text_Kind>(&d->kind); k && k->str == what) ++n;
                self(self, d->first);
            }
        };
        walk(walk, ui.tree.root);
        return n;
    }
    // Runs one whole pass in the order the toolkit calls need: the page's nodes are made between
    // build_begin and build_finish, then laid out, and only then read. The texts come back as
    // owned strings, so a test may keep them while it builds the page again.
    std::vector<std::string> build(State& s) {
        // The same 900 by 700 is given to layout below; change both together, or the build and the
        // layout work at different sizes.
        ui.tree.viewport = {900, 700};
        veska::build_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, {900, 700});
        return veska_test::tree_texts(ui.tree);
    }
};

// Compares whole texts, never parts of them. A disabled control is listed with " (disabled)" after
// its name, so "Next" and "Next (disabled)" are different entries, and a sentence must match to
// its last full stop.
bool has(const std::vector<std::string>& texts, std::string_view t) {
    return std::ranges::find(texts, t) != texts.end();
}

// A state of the restore flow standing on page p, with one drive found and picked. The page list
// is made first and then searched for p, because page_at is an index into that list; if p weren't
// in it, page_at would keep its default.
State on(Page p) {
    State s;
    s.restore = true;
    set_pages(s);
    for (std::size_t i = 0; i < s.pages.size(); ++i)
        if (s.pages[i] == p) s.page_at = int(i);
    // The name and the host here turn up in expected sentences: "Blue" in "backing up to Blue",
    // "desk" in "Blue — backups from desk".
    s.drives = {{"/media/u/Blue", "/media/u/Blue/Tanvo Backups", "Blue", false, {"desk"}}};
    s.drive = 0;
    return s;
}

// Whole seconds since the epoch, the unit in which the backups' times are given.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Makes n backups, newest first, a day apart, the newest 400 days old: with n = 7 the last is 406
// days old. Their ids are "s0", "s1" and so on, which counted_for is matched against. Only the
// third is from "laptop", so a text naming that host belongs to exactly one row.
std::vector<Snap> snaps(int n) {
    std::vector<Snap> out;
    for (int i = 0; i < n; ++i)
        out.push_back({"s" + std::to_string(i), now() - 86400 * 400 - i * 86400, i == 2 ? "laptop" : "desk", 1204,
                       3'200'000'000, "m", true, "n"});
    return out;
}

// An empty drive list means two things, told apart by drives_looked: still searching while it is
// false, nothing found once it is true. The test goes through both and then a list with two
// drives.
TEST(Welcome_Restore_View, TheDrivePageLooksThenListsOrSaysNoneWasFound) {
    Window w;
    State s = on(Page::Restore_Drive);
    // The helper's state comes with a picked drive. The list and the index are reset together,
    // since -1 is what stands for no pick and 0 would point into an empty list.
    s.drives.clear();
    s.drive = -1;
    auto shown = w.build(s);
    EXPECT_TRUE(has(shown, "Looking for your backup drive" + ell));
    EXPECT_FALSE(has(shown, "No backup drive yet")) << "nothing but the spinner before the search ends";
    EXPECT_TRUE(has(shown, "Next (disabled)")) << "no drive picked";

    // Nothing but the flag and the note changes here, so the switch from the spinner to the
    // buttons comes from the search having ended.
    s.drives_looked = true;
    s.folder_note = "There are no Tanvo backups in Music.";
    shown = w.build(s);
    for (const char* t : {"No backup drive yet", "Look Again",
                          "Look in a Folder"
                          "\xe2\x80\xa6",
                          "Open Files", "There are no Tanvo backups in Music."})
        EXPECT_TRUE(has(shown, t)) << t;

    // A fresh state, which drops the folder note and brings the "Blue" drive back.
    s = on(Page::Restore_Drive);
    s.drives_looked = true;
    // A network share with no hosts listed: its row falls back to "Tanvo backups" where "Blue"
    // says "backups from desk".
    s.drives.push_back({"/run/user/1/gvfs/smb-share:server=nas,share=b", "/run/user/1/gvfs/x", "b on nas", true, {}});
    shown = w.build(s);
    EXPECT_TRUE(has(shown, "Blue — backups from desk"));
    EXPECT_TRUE(has(shown, "Backups from desk")) << "the hosts line capitalised";
    EXPECT_TRUE(has(shown, "b on nas — Tanvo backups"));
    EXPECT_FALSE(has(shown, "Open Files")) << "only when nothing was found";
    EXPECT_TRUE(has(shown, "Next"));
}

// The button follows two things: it needs something typed, and it is off while an unlock runs.
TEST(Welcome_Restore_View, TheUnlockFieldAndItsButton) {
    Window w;
    State s = on(Page::Restore_Unlock);
    auto shown = w.build(s);
    EXPECT_TRUE(has(shown,
                    "Your backups on Blue are encrypted. Type the password you chose for them, or the recovery "
                    "key you wrote down — either opens them."));
    EXPECT_TRUE(has(shown, "Password or recovery key"));
    EXPECT_TRUE(has(shown, "Unlock (disabled)")) << "nothing typed";
    veska::text_set(s.password, "hunter2 ");
    s.unlock_why = "That isn't the password or the recovery key for these backups.";
    shown = w.build(s);
    EXPECT_TRUE(has(shown, "Unlock"));
    EXPECT_TRUE(has(shown, s.unlock_why));
    // The typed password is still in the field, so it is the running attempt alone that disables
    // the field and the button and keeps a second attempt from being started over the first.
    s.unlocking = true;
    shown = w.build(s);
    EXPECT_TRUE(has(shown, "Unlock (disabled)"));
    EXPECT_TRUE(has(shown, "Password or recovery key (disabled)"));
    EXPECT_TRUE(has(shown, "Unlocking" + ell));
}

// The list stops at six rows and the button carries the number held back: 7 - 6 = 1 gives "Older
// Backups (1)".
TEST(Welcome_Restore_View, SixBackupsShowAndTheOlderOnesOnAsking) {
    Window w;
    State s = on(Page::Restore_Pick);
    s.snaps = snaps(7);
    s.snap = 2;
    auto shown = w.build(s);
    // Rows are counted by the start of their accessible name, because the rest is a date that
    // depends on the day the test runs.
    long rows = std::ranges::count_if(shown, [](const std::string& t) { return t.starts_with("The backup from "); });
    EXPECT_EQ(rows, 6);
    EXPECT_TRUE(has(shown, "Older Backups (1)"));
    EXPECT_EQ(w.drawn("Newest"), 1);
    // This row is the third backup: 1204 files get a thousands separator and 3,200,000,000 bytes
    // read as 3.2 GB, in powers of ten.
    EXPECT_EQ(w.drawn("laptop · 1,204 files · 3.2 GB"), 1);
    s.show_older = true;
    shown = w.build(s);
    rows = std::ranges::count_if(shown, [](const std::string& t) { return t.starts_with("The backup from "); });
    EXPECT_EQ(rows, 7);
    EXPECT_FALSE(has(shown, "Older Backups (1)"));
    // Exactly six is the boundary. show_older is switched off again, as otherwise the button would
    // be missing for that reason and the check would prove nothing.
    s.snaps.resize(6);
    s.show_older = false;
    shown = w.build(s);
    EXPECT_FALSE(std::ranges::any_of(shown, [](const std::string& t) { return t.starts_with("Older Backups"); }))
        << "six fit without the button";
}

// Counts belong to one backup: counted_for holds the id they were made for, and the page uses them
// only when it equals the picked backup's id. Without that match, changing the pick would show
// another backup's apps and networks.
TEST(Welcome_Restore_View, TheSummaryCountsOnlyForThePickedBackup) {
    Window w;
    State s = on(Page::Restore_Summary);
    s.snaps = snaps(2);
    s.snap = 1;
    s.counted_for = "s0";  // counted for the other backup
    s.apps = {.read = true, .apt = 3, .flatpaks = 2};
    s.nets = {.read = true, .wifi = 2, .vpn = 1, .missing = 1};
    auto shown = w.build(s);
    // Once for the apps and once for the networks. The files line needs no count, as its numbers
    // come with the backup itself.
    EXPECT_EQ(w.drawn("Counting them" + ell), 2);
    EXPECT_TRUE(has(shown, "1,204 files (3.2 GB)"));
    EXPECT_TRUE(has(shown, "This computer carries on backing up to Blue"));
    EXPECT_FALSE(has(shown, "Your Wi-Fi and VPN connections (disabled)"));

    // The same numbers now count: 3 from apt and 2 flatpaks make "5 apps". With apt among them the
    // line mentions the password.
    s.counted_for = "s1";
    shown = w.build(s);
    EXPECT_FALSE(has(shown, "Counting them" + ell));
    EXPECT_TRUE(has(shown, "5 apps"));
    EXPECT_TRUE(has(shown, "Installed again from where they came. Installing them asks for your password once."));
    EXPECT_TRUE(has(shown, "2 Wi-Fi networks and 1 VPN"));
    EXPECT_TRUE(has(shown,
                    "Added to this computer with their passwords. Any that are here already are left as they "
                    "are. The password for 1 of them wasn't in the backup: you'll be asked when you connect."));
    // The title gives two entries, as drawn text and as its accessible name, and the switch beside
    // it gives the third.
    EXPECT_EQ(std::ranges::count(shown, "2 Wi-Fi networks and 1 VPN"), 3) << "the switch is named by the row's title";

    s.skip_networks = true;
    // The whole struct is replaced, so apt falls back to its default. What is left is one flatpak:
    // the title turns singular and the sentence about the password goes.
    s.apps = {.read = true, .flatpaks = 1};
    s.snaps[1].secrets = false;
    shown = w.build(s);
    EXPECT_TRUE(has(shown, "Left out: switch this on to add them to this computer."));
    EXPECT_TRUE(has(shown, "1 app"));
    EXPECT_TRUE(has(shown, "Installed again from where they came."));
    EXPECT_TRUE(has(shown, "No saved passwords"));

    // An index past the end of the two backups. The view has to check it before reading the list,
    // and treats it as no pick.
    s.snap = 5;
    shown = w.build(s);
    EXPECT_FALSE(has(shown, "What comes back")) << "no picked backup, no summary";
    EXPECT_TRUE(has(shown, "Restore")) << "the footer stays";
}

TEST(Welcome_Restore_View, TheStepsWhileTheRestoreRuns) {
    Window w;
    State s = on(Page::Restoring);
    s.snaps = snaps(1);
    s.snap = 0;
    // The steps by index: files, saved passwords, networks, apps, and carrying on with backups.
    // The notes use the same index, so step 1 here runs with no notes and step 2 runs with one.
    s.step_state = {S::Done, S::Running, S::Running, S::Waiting, S::Waiting};
    s.step_notes[0] = {{"1,204 files back (3.2 GB).", false, false}, {"Not put back: a.ogg", true, false}};
    s.step_notes[2] = {{"Added Home.", false, false}};
    auto shown = w.build(s);
    EXPECT_TRUE(has(shown, "Not put back: a.ogg"));
    EXPECT_TRUE(has(shown, "Putting them in your keyring" + ell)) << "running, nothing said yet";
    EXPECT_FALSE(has(shown, "Adding them to this computer" + ell)) << "its notes instead";
    EXPECT_TRUE(has(shown, "Added Home."));
    // One per running step; the finished and the waiting ones don't say it.
    EXPECT_EQ(std::ranges::count(shown, "Working"), 2);
    EXPECT_FALSE(has(shown, "Next")) << "no footer buttons while it runs";
    EXPECT_FALSE(has(shown, "Back"));
    EXPECT_FALSE(has(shown, "Skip"));
    // With the notes gone the files step returns to its standing sentence, whose numbers are taken
    // from the picked backup. That is why snap must point at a real entry here.
    s.step_state[0] = S::Running;
    s.step_notes[0].clear();
    shown = w.build(s);
    EXPECT_TRUE(has(shown, "Putting back 1,204 files (3.2 GB). This can take a while."));
}

TEST(Welcome_Restore_View, TheAccountAtTheEnd) {
    // The headline follows the states: "Everything's back" when every step is Done or had Nothing
    // to do, a middle wording when the files are back but another step isn't, and "Not everything
    // came back" when the files step isn't Done.
    struct Case {
        std::array<S, step_count> states;
        // The tool's last words. Known causes are put in plain terms, so "Read_Failed" becomes the
        // drive that stopped answering and "Damaged object" something that doesn't check out; a
        // sentence such as "That doesn't open this backup." is passed on as it is.
        std::string error;
        bool left_out = false;
        std::string headline;
        std::vector<std::string> sentences;
    } cases[] = {
        {{S::Failed, S::Waiting, S::Waiting, S::Waiting, S::Waiting},
         "The restore stopped: Read_Failed.",
         false,
         "Not everything came back",
         {"Not all your files came back. The drive stopped answering — was it unplugged?",
          "Your saved passwords and sign-ins weren't restored."}},
        {{S::Waiting, S::Waiting, S::Waiting, S::Waiting, S::Waiting},
         "That doesn't open this backup.",
         false,
         "Not everything came back",
         {"Your files weren't restored. That doesn't open this backup.",
          "This computer isn't backing up to Blue yet: set it up in Settings › Backups."}},
        {{S::Done, S::Done, S::Nothing, S::Done, S::Done},
         "",
         true,
         "Everything's back",
         {"Your Wi-Fi and VPN connections were left out, as you chose.", "Your apps are back.",
          "This computer carries on backing up to Blue."}},
        {{S::Partly, S::Done, S::Partly, S::Failed, S::Done},
         "The restore stopped: Damaged object",
         false,
         "Not everything came back",
         {"1,200 files back, but 4 couldn't be put back. Something in the backup doesn't check out, so it wasn't "
          "used.",
          "2 Wi-Fi and VPN connections added, but 1 couldn't be.", "Your apps weren't all installed."}},
        {{S::Done, S::Failed, S::Done, S::Done, S::Done},
         "",
         false,
         "Your files are back — not quite everything else",
         {"Your saved passwords and sign-ins couldn't be put in your keyring, so you may need to sign in to things "
          "again.",
          "1 Wi-Fi or VPN connection added; 2 were here already."}},
    };
    for (const auto& c : cases) {
        Window w;
        State s = on(Page::Restored);
        s.step_state = c.states;
        s.restore_error = c.error;
        s.networks_left_out = c.left_out;
        s.ended = true;
        s.files_back = 1200;
        s.not_restored = 4;
        // Numbers that fit the state: Partly gives 2 added and 1 failed, the other states 1 added
        // and 2 here already. nets_failed is 1 throughout, yet the Done case expects a sentence
        // without a failure, so the state decides the wording, not the count.
        s.nets_added = c.states[2] == S::Partly ? 2 : 1;
        s.nets_here = c.states[2] == S::Partly ? 0 : 2;
        s.nets_failed = 1;
        auto shown = w.build(s);
        EXPECT_TRUE(has(shown, c.headline)) << c.headline << " / " << c.error;
        for (const auto& t : c.sentences) EXPECT_TRUE(has(shown, t)) << t;
        EXPECT_TRUE(has(shown, "Log Out Now"));
        EXPECT_TRUE(has(shown, "Later"));
        EXPECT_FALSE(has(shown, "Back"));
        // Several cases have failed steps, but running them again needs the password, and no
        // kept_secret is set.
        EXPECT_FALSE(has(shown, "Try Again")) << "no password kept";
        EXPECT_FALSE(std::ranges::any_of(shown, [](const std::string& t) { return t.contains("Try Again runs"); }));
    }
}

// The button needs both a kept password and a step that went wrong; the second half takes away
// only the failed step.
TEST(Welcome_Restore_View, TryAgainShowsWithAKeptPasswordAndSomethingToRunAgain) {
    Window w;
    State s = on(Page::Restored);
    s.step_state = {S::Done, S::Failed, S::Done, S::Done, S::Done};
    s.ended = true;
    s.step_notes[1] = {{"Your keyring couldn't be reached, so you may need to sign in to things again.", true, false}};
    // The files step is Done, so this note must stay off the page although it is a warning like
    // the one above.
    s.step_notes[0] = {{"Not put back: a.ogg", true, false}};
    s.kept_secret = backupcore::secret_of("pw");
    auto shown = w.build(s);
    EXPECT_TRUE(has(shown, "Try Again"));
    EXPECT_TRUE(has(shown,
                    "What didn't come back is still in the backup, safe on the drive. Try Again runs those parts "
                    "again."));
    EXPECT_TRUE(has(shown, s.step_notes[1][0].text)) << "the failed step's warning";
    EXPECT_FALSE(has(shown, "Not put back: a.ogg")) << "a step that is well shows no notes";
    s.logout_note = "The desktop didn't answer. Log out from the power menu instead.";
    // The password and the step's old note are left in place; the changed state alone removes the
    // button and turns the headline.
    s.step_state[1] = S::Done;
    shown = w.build(s);
    EXPECT_TRUE(has(shown, "Everything's back"));
    EXPECT_FALSE(has(shown, "Try Again")) << "nothing to run again";
    EXPECT_TRUE(has(shown, s.logout_note));
}

// Two backups of one minute read alike to the minute: both are told to the second, the
// others keep their minutes.
TEST(Welcome_Restore_View, BackupsOfOneMinuteAreToldToTheSecond) {
    Window w;
    State s = on(Page::Restore_Pick);
    const std::int64_t at = now() - 3600;
    // Rounded down to the full minute: 1,000,000,000 leaves 40 when divided by 60 and becomes
    // 999,999,960. Adding 3 and 47 then stays within that one minute whatever time the test runs,
    // and an hour back keeps both in the past.
    const std::int64_t minute = at - at % 60;
    s.snaps = {{"c", minute + 47, "desk", 1, 10, "", false, ""},
               {"b", minute + 3, "desk", 1, 10, "", false, ""},
               {"a", minute - 600, "desk", 1, 10, "", false, ""}};
    s.snap = 0;
    // Expected words come from the same functions the rows are meant to use, as the wording
    // depends on the present time and can't be written out here.
    const auto clock = [](std::int64_t t, bool seconds) {
        return backupwords::capital(seconds ? backupwords::when_words_to_the_second(t, now())
                                            : backupwords::when_words(t, now()));
    };
    auto shown = w.build(s);
    EXPECT_EQ(w.drawn(clock(minute + 47, true)), 1);
    EXPECT_EQ(w.drawn(clock(minute + 3, true)), 1);
    EXPECT_EQ(w.drawn(clock(minute - 600, false)), 1);
    // The wording to the minute is what both of the first two rows would have shown; it must not
    // be drawn even once.
    EXPECT_EQ(w.drawn(clock(minute, false)), 0) << "no two rows alike";
}

// What comes back says before the restore begins when this computer's disk has less room
// free than the backup's files take; not when it has more, or when its room isn't known.
TEST(Welcome_Restore_View, TheSummarySaysWhenTheFilesWontFit) {
    Window w;
    State s = on(Page::Restore_Summary);
    s.snaps = snaps(1);
    s.snap = 0;
    s.snaps[0].bytes = 138'000'000;
    s.counted_for = "s0";
    // With enough room or none known, the detail must equal this text exactly, so a warning added
    // by mistake fails the match.
    const std::string home =
        "Everything in your Home: documents, photos, music, and the settings that make your apps and desktop "
        "yours. Anything here now that's different goes to the Rubbish Bin.";
    struct Case {
        // Compared with two sizes. Below the files' 138 MB, the short warning is given (102 MB).
        // Above that but below room_taken, the blocks are explained (200 against 410 MB). Above
        // both, nothing is said (500 MB). -1 stands for room that isn't known.
        std::int64_t room_free;
        std::string detail;
        std::int64_t room_taken = 140'000'000;
    };
    for (const Case& c : {
             Case{102'000'000,
                  home + " This computer's disk has only 102 MB free, so not all of their 138 MB will fit."},
             Case{500'000'000, home},
             Case{-1, home},
             // Many small files: their bytes would fit, the blocks they fill don't.
             Case{200'000'000,
                  home + " This computer's disk has only 200 MB free, and their 138 MB take about 410 MB on it, as "
                         "each file fills whole blocks of the disk, so not all of them will fit.",
                  410'000'000},
         }) {
        SCOPED_TRACE(c.room_free);
        s.room_free = c.room_free;
        s.room_taken = c.room_taken;
        const auto shown = w.build(s);
        EXPECT_TRUE(has(shown, c.detail)) << testing::PrintToString(shown);
    }
}

// What comes back: the apps as the restore will find them on this computer.
TEST(Welcome_Restore_View, TheSummarySaysWhichAppsAreHereAndWhichToInstall) {
    Window w;
    State s = on(Page::Restore_Summary);
    s.snaps = snaps(1);
    s.snap = 0;
    s.counted_for = "s0";
    // Once looked is set, the title speaks of what is missing here, not of the backup's total: 255
    // apt and 2 flatpaks with 255 here leave "2 apps to install". For root, admin is how many of
    // those are passed over: 2 of 3 are named as a number, 1 of 1 becomes "It won't be installed
    // here".
    struct Case {
        Apps apps;
        std::string title, detail;
    } cases[] = {
        {{.read = true,
          .apt = 255,
          .flatpaks = 2,
          .looked = true,
          .asks = true,
          .here = 255,
          .to_install = {"gnome-mines", "hello"}},
         "2 apps to install",
         "gnome-mines and hello. The other 255 are here already. Installed from where they came, which asks for your "
         "password once."},
        {{.read = true, .flatpaks = 1, .looked = true, .to_install = {"org.example.Good"}},
         "1 app to install",
         "org.example.Good. Installed from where they came."},
        {{.read = true, .apt = 3, .looked = true, .here = 3}, "Your 3 apps are here already", "Nothing to install."},
        // A software source that brings its own signing key is named as such in the question.
        {{.read = true,
          .apt = 1,
          .sources = 1,
          .looked = true,
          .asks = true,
          .to_install = {"vendor-app"},
          .keyed_sources = {"vendor.sources"}},
         "1 app to install",
         "vendor-app. Installed from where they came, which asks for your password once. The software source "
         "vendor.sources brings its own signing key: what it offers would be trusted as the system's own software "
         "is."},
        // In a session of root's no password is asked: what needs an administrator isn't installed.
        {{.read = true,
          .apt = 2,
          .flatpaks = 1,
          .looked = true,
          .asks = true,
          .as_root = true,
          .admin = 2,
          .to_install = {"org.example.Mine", "vendor-app", "gimp"}},
         "3 apps to install",
         "org.example.Mine, vendor-app and gimp. Installed from where they came, but not the 2 that need an "
         "administrator: this restore runs as root, which installs nothing from a backup that needs an administrator "
         "unless asked."},
        {{.read = true,
          .apt = 1,
          .looked = true,
          .asks = true,
          .as_root = true,
          .admin = 1,
          .to_install = {"vendor-app"}},
         "1 app to install",
         "vendor-app. It won't be installed here: this restore runs as root, which installs nothing from a backup "
         "that needs an administrator unless asked."},
    };
    for (const Case& c : cases) {
        // Replaced as a whole, so flags such as as_root don't leak from one case into the next.
        s.apps = c.apps;
        auto shown = w.build(s);
        EXPECT_TRUE(has(shown, c.title)) << c.title;
        EXPECT_TRUE(has(shown, c.detail)) << c.detail << "\n" << testing::PrintToString(shown);
    }
}

// The account at the end from the tool's own lines: the apps here already and why the rest
// weren't installed; a full disk with what came back and the room the rest needs; a
// keyring whose password was cancelled.
TEST(Welcome_Restore_View, TheAccountSaysWhatTheToolSaid) {
    struct Case {
        const char* what;
        // Lines as the tool prints them: one without indent opens a step, the ones indented by
        // three spaces report on it. Their order therefore matters.
        std::vector<std::string> lines;
        // The exit code doesn't settle the outcome by itself: the case with the cancelled keyring
        // password ends with 0 and still has to offer Try Again.
        int code;
        // Texts the page must contain, not the full page. Numbers are tidied on the way: "1.10 GB"
        // is shown as "1.1 GB" and "3.0 KB" as "3 KB".
        std::vector<std::string> shown;
    } cases[] = {
        {"the installer couldn't be started",
         {"4. Your apps" + ell, "   255 apps were here already.", "   To install: gnome-mines, hello.",
          "   The installer couldn't be started (pkexec isn't installed), so these weren't installed: gnome-mines, "
          "hello. What the installers said is in /home/u/.local/state/tanvo/tanvo-restore-apps.log."},
         1,
         {"255 of your apps were here already, but gnome-mines, hello weren't installed.",
          "The installer couldn't be started (pkexec isn't installed), so these weren't installed: gnome-mines, hello. "
          "What the installers said is in /home/u/.local/state/tanvo/tanvo-restore-apps.log."}},
        {"the disk filled up",
         {"1. Your files" + ell, "   1,204 files back (3.2 GB); 0 were there already; 0 moved to the Trash first.",
          "   4,981 files didn't fit on the disk: Pictures/Tide.png, Pictures/Sea.png, Pictures/Sky.png and 4,978 "
          "more.",
          "   The disk is full: about 1.10 GB more room is needed for the rest.",
          "The restore stopped: the disk is full (4981 files didn't fit, the first /home/u/Pictures/Tide.png)."},
         1,
         {"Not all your files came back. This computer's disk is full: 1,204 files (3.2 GB) came back before it "
          "filled, and 4,981 files didn't fit (Pictures/Tide.png, Pictures/Sea.png, Pictures/Sky.png and 4,978 "
          "more); about 1.1 GB more room is needed for the rest."}},
        // Run as root in a session of root's, the tool installs nothing that needs an
        // administrator and says what to type at a terminal, which a window doesn't show.
        {"a session of root's",
         {"4. Your apps" + ell, "   To install: org.example.Mine, gimp.", "   org.example.Mine back",
          "   Not installed, because this restore runs as root, which installs nothing from a backup unless asked: "
          "gimp. Run it again with --install-system-apps to install them as root."},
         1,
         {"Some of your apps are back; the ones below weren't installed.",
          "Not installed, because this restore runs as root, which installs nothing from a backup unless asked: "
          "gimp."}},
        {"a session of root's, nothing installed",
         {"4. Your apps" + ell, "   To install: gimp.",
          "   Not installed, because this restore runs as root, which installs nothing from a backup unless asked: "
          "gimp. Run it again with --install-system-apps to install them as root."},
         1,
         {"Your apps weren't installed; below is why."}},
        {"the keyring's password cancelled",
         {"This computer will keep backing up to it" + ell,
          "   Couldn't keep this computer's key: your login keyring wasn't made, because choosing its password was "
          "cancelled.",
          "2. Your saved passwords and sign-ins" + ell,
          "   They weren't put back: your login keyring wasn't made, because choosing its password was cancelled."},
         0,
         {"Your saved passwords and sign-ins weren't put back: your login keyring wasn't made, because choosing its "
          "password was cancelled.",
          "Your login keyring wasn't made, because choosing its password was cancelled. Try Again asks for it again.",
          "This computer isn't backing up to Blue yet: its key goes in your login keyring, which wasn't made.",
          "Try Again"}},
        {"the old keyring's files",
         {"1. Your files" + ell, "   2 files back (3.0 KB); 0 were there already; 0 moved to the Trash first.",
          "   1 file of the old keyring left out: its saved passwords come back in the next step."},
         0,
         {"2 files back (3 KB). 1 file of the old keyring was left out: the saved passwords in it go into your "
          "keyring instead."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        State s = on(Page::Restoring);
        // Needed for the case that expects Try Again, which isn't offered without a kept password.
        s.kept_secret = backupcore::secret_of("pw");
        for (const std::string& l : c.lines) restore_line(s, l);
        restore_ended(s, c.code);
        // Stops the case here if the page hasn't moved on, since the sentences below belong to the
        // account alone.
        ASSERT_EQ(page(s), Page::Restored);
        auto shown = w.build(s);
        for (const std::string& t : c.shown) EXPECT_TRUE(has(shown, t)) << t << "\n" << testing::PrintToString(shown);
        // Searches inside the texts, unlike has: advice for a terminal must not slip through even
        // as part of a longer sentence.
        for (const std::string& t : shown) {
            EXPECT_EQ(t.find("--install-system-apps"), std::string::npos) << t;
            EXPECT_EQ(t.find("listed above"), std::string::npos) << t;
        }
    }
}

}  // namespace
}  // namespace veska_welcome
