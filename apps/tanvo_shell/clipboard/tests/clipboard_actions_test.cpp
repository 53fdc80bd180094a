// The clipboard history's actions on the shell state, and the commands they return.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "apps/tanvo_shell/clipboard/clipboard_actions.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_state.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_store.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace tanvo_shell::clipboard_actions_test {
namespace {

using Cmd = veska::Cmd<Msg>;

// The path follows from the id, so tests can foretell the file in a copy command; the time and
// picture size keep their defaults.
Clip_Entry entry(std::string_view id, Clip_Kind kind, std::string_view text, bool pinned = false) {
    Clip_Entry e;
    e.id = id;
    e.kind = kind;
    e.text = text;
    e.pinned = pinned;
    e.path = "/store/items/" + std::string(id);
    return e;
}

// The worker request a command carries, or null when it is no worker run; the command's
// data is freed with the fixture.
struct Jobs {
    // Worker runs in the order they were started; none is carried out, so a test reads the request
    // and plays the answer itself through hold.
    std::vector<std::unique_ptr<Clip_Job_Data>> jobs;
    // Command lines handed to the helper or launch workers, in order.
    std::vector<std::unique_ptr<std::string>> lines;
    // Takes the data of every job in `c`.
    void take(Cmd& c) {
        // Moves the data out by the type that belongs to the work function; the function has to be
        // compared first, since the data carries no type a test could check. Other jobs just have
        // their data dropped.
        auto one = [&](veska::Cmd_Core& k) {
            if (k.kind != veska::Cmd_Kind::Job) return;
            if (k.work == clip_work)
                jobs.emplace_back(veska::job_take<Clip_Job_Data>(k.data));
            else if (k.work == helper_work || k.work == launch_work)
                lines.emplace_back(veska::job_take<std::string>(k.data));
            k.data.reset();
        };
        one(c.core);
        // Looks one level into a batch, so a job in a batch within a batch wouldn't be collected.
        for (auto& k : c.core.cmds) one(k);
    }
};

// A shell with two screens and two bars: "top" is on screen A and has the clipboard applet, "side"
// names no output and has only a clock. With the pinned colour first, the four entries are shown
// as c, t, l, p, and the tests count selections in that order.
struct Clip : Jobs {
    State s;
    std::vector<veska::Screen> screens = {shelltest::screen("A"), shelltest::screen("B")};
    Clip() {
        s.bars = {shelltest::bar("top", "outputs = A\nend = clipboard\n"), shelltest::bar("side", "start = clock\n")};
        // The blanks around the link are there on purpose: opening it has to trim them.
        hold({entry("t", Clip_Kind::Text, "hello"), entry("l", Clip_Kind::Link, " https://example.org/x "),
              entry("p", Clip_Kind::Image, ""), entry("c", Clip_Kind::Colour, "#fff", true)},
             1);
    }
    // Delivers a snapshot the way a worker does, through clip_store_update, so clamping and
    // waiting reads take effect. `gen` has to be above the held one or the snapshot is dropped;
    // the constructor uses 1, so later calls go higher unless they test just that.
    void hold(std::vector<Clip_Entry> entries, std::int64_t gen) {
        Clip_Store st{.gen = gen, .store = std::make_shared<Clip_Arena>()};
        for (Clip_Entry& e : entries) st.store->entries.push_back(std::move(e));
        Cmd c = clip_store_update(s, st);
        take(c);
    }
    // `from` is the surface the event came from. Job data is moved into the fixture before the
    // command is returned, so a caller can still check its kind, delay or dialog, but not its
    // jobs.
    Cmd run(Clip_Event e, std::uint64_t from = 0) {
        Cmd c = clipboard_update(s, e, from, screens);
        take(c);
        return c;
    }
    Cmd run(Clip_Action a, std::uint64_t entry_key = 0) { return run(Clip_Event{.action = a, .entry = entry_key}); }
};

// A toggle from the surface that has the history closes it; one from another bar moves it there,
// which counts as a new opening with an empty search and the first row selected.
TEST(ClipActions, ToggleOpensOnTheClickedBarMovesToAnotherAndCloses) {
    Clip t;
    const std::uint64_t a = bar_surface_key("top", "A"), b = bar_surface_key("side", "B");
    t.run({.action = Clip_Action::Toggle}, a);
    EXPECT_EQ(t.s.clip_surface, a);
    EXPECT_EQ(t.jobs.size(), 1u) << "every opening reads the store";
    t.run({.action = Clip_Action::Query, .text = "hel"});
    t.s.clip_sel = 1;
    const std::int64_t opens = t.s.clip_opens;
    t.run({.action = Clip_Action::Toggle}, b);
    EXPECT_EQ(t.s.clip_surface, b);
    EXPECT_EQ(t.s.clip_opens, opens + 1);
    EXPECT_EQ(t.s.clip_query, "");
    EXPECT_EQ(t.s.clip_sel, 0);
    // No snapshot has been delivered, so the first read still counts as running and the second
    // opening only leaves a mark for later.
    EXPECT_TRUE(t.s.clip_again) << "the first read still runs, so the next one waits for it";
    EXPECT_EQ(t.jobs.size(), 1u);
    t.run({.action = Clip_Action::Toggle}, b);
    EXPECT_EQ(t.s.clip_surface, 0u);
}

// On A the key finds the "top" bar with its clipboard applet. The bar on B has none, so the
// history opens stand-alone and clip_output keeps the screen to show it on.
TEST(ClipActions, SuperOpensOnTheBarOfItsScreenElseStandAloneAndClosesAnywhere) {
    Clip t;
    t.run({.action = Clip_Action::Super, .output = "A"});
    EXPECT_EQ(t.s.clip_surface, bar_surface_key("top", "A"));
    EXPECT_EQ(t.s.clip_output, "");
    t.run({.action = Clip_Action::Super, .output = "B"});
    EXPECT_EQ(t.s.clip_surface, 0u) << "a second press closes, whatever screen it names";
    t.run({.action = Clip_Action::Super, .output = "B"});
    EXPECT_EQ(t.s.clip_surface, clip_standalone);
    EXPECT_EQ(t.s.clip_surface, tag_clipboard);
    EXPECT_EQ(t.s.clip_output, "B");
}

// Moves stop at both ends and don't wrap, and a page longer than the list lands on its end. Home
// and End leave the selection where it is.
TEST(ClipActions, KeysMoveTheSelectionWithinTheShownList) {
    Clip t;
    t.hold({entry("1", Clip_Kind::Text, "a"), entry("2", Clip_Kind::Text, "b"), entry("3", Clip_Kind::Text, "c")}, 2);
    struct Case {
        int from;
        veska::Key key;
        int to;
    } cases[] = {{2, veska::Key::Down, 2}, {2, veska::Key::Page_Up, 0}, {0, veska::Key::Page_Down, 2},
                 {1, veska::Key::Up, 0},   {0, veska::Key::Up, 0},      {1, veska::Key::Home, 1},
                 {1, veska::Key::End, 1}};
    for (const Case& c : cases) {
        t.s.clip_sel = c.from;
        t.run({.action = Clip_Action::Key, .key = c.key});
        EXPECT_EQ(t.s.clip_sel, c.to) << c.from << " " << veska::key_name(c.key);
    }
    // With no entries the selection stays at 0, not -1, which keeps it a valid start for the next
    // list.
    t.hold({}, 3);
    t.run({.action = Clip_Action::Key, .key = veska::Key::Down});
    EXPECT_EQ(t.s.clip_sel, 0);
}

// Each Cancel undoes just one stage, in this order: the clear question, the search text, the open
// panel. The surface 7 is an arbitrary tag that matches no bar; the toggle takes it as it comes.
TEST(ClipActions, EscapeHidesTheQuestionThenEmptiesTheSearchThenCloses) {
    Clip t;
    t.run({.action = Clip_Action::Toggle}, 7);
    t.run({.action = Clip_Action::Query, .text = "x"});
    t.run(Clip_Action::Clear);
    ASSERT_TRUE(t.s.clip_confirm);
    t.run(Clip_Action::Cancel);
    EXPECT_FALSE(t.s.clip_confirm);
    EXPECT_EQ(t.s.clip_query, "x");
    t.run(Clip_Action::Cancel);
    EXPECT_EQ(t.s.clip_query, "");
    EXPECT_EQ(t.s.clip_surface, 7u);
    t.run(Clip_Action::Cancel);
    EXPECT_EQ(t.s.clip_surface, 0u);
}

TEST(ClipActions, TakeCopiesTheItemFileBackThroughWlCopyAndCloses) {
    Clip t;
    t.run({.action = Clip_Action::Toggle}, 7);
    // Drops the read started by opening, so only the outcome of Take is left to look at.
    t.jobs.clear();
    // Pinned first: the colour is selected.
    t.run(Clip_Event{.action = Clip_Action::Take, .index = -1});
    ASSERT_EQ(t.lines.size(), 1u);
    // A colour is stored as text and is copied back as text.
    EXPECT_EQ(*t.lines[0], "wl-copy --type 'text/plain;charset=utf-8' < '/store/items/c'");
    EXPECT_EQ(t.s.clip_surface, 0u);
    // The panel is closed by now; an entry named by its key can be taken all the same.
    t.run(Clip_Action::Take, clip_entry_key("p"));
    EXPECT_EQ(*t.lines[1], "wl-copy --type 'image/png' < '/store/items/p'");
    Clip_Entry odd = entry("q", Clip_Kind::Text, "");
    odd.path = "/st'ore/$(x)";
    // Inside single quotes the shell leaves $(x) as it is; only the quote itself has to be closed,
    // escaped and opened again, which gives '\'' in the middle of the path.
    EXPECT_EQ(clip_copy_line(odd), "wl-copy --type 'text/plain;charset=utf-8' < '/st'\\''ore/$(x)'");
    t.run(Clip_Action::Take, clip_entry_key("gone"));
    t.hold({}, 5);
    t.run(Clip_Action::Take);
    EXPECT_EQ(t.lines.size(), 2u) << "an entry no longer held, or nothing selected, does nothing";
}

// Only reads wait for a running job. Each change starts a run of its own at once, so four jobs
// stand here without a single snapshot having come back.
TEST(ClipActions, PinAndRemoveRunTheStoreEvenBesideARead) {
    Clip t;
    t.run({.action = Clip_Action::Store_Changed});
    ASSERT_TRUE(t.s.clip_busy);
    t.run(Clip_Action::Pin, clip_entry_key("t"));
    t.run(Clip_Action::Pin);  // the selected one: the pinned colour
    t.run(Clip_Action::Remove, clip_entry_key("l"));
    ASSERT_EQ(t.jobs.size(), 4u);
    using A = std::array<std::string, 3>;
    EXPECT_EQ(t.jobs[1]->request.argv, (A{"tanvo-clip-store", "pin", "t"}));
    // Pin works both ways: the entry's held state picks the verb, and the colour is already
    // pinned.
    EXPECT_EQ(t.jobs[2]->request.argv, (A{"tanvo-clip-store", "unpin", "c"}));
    EXPECT_EQ(t.jobs[3]->request.argv, (A{"tanvo-clip-store", "delete", "l"}));
    t.run({.action = Clip_Action::Store_Changed});
    EXPECT_EQ(t.jobs.size(), 4u) << "a read waits for the running job";
    EXPECT_TRUE(t.s.clip_again);
}

TEST(ClipActions, OpenOnlyLinksAndSaveOnlyPicturesNamedByKey) {
    Clip t;
    // The selection is on a link, yet Open without a key does nothing; unlike Take and Pin it
    // doesn't fall back to the selected entry.
    t.s.clip_sel = 2;  // the link, third in the shown list
    t.run(Clip_Action::Open);
    t.run(Clip_Action::Open, clip_entry_key("t"));
    EXPECT_TRUE(t.lines.empty()) << "Open needs a named link";
    t.run({.action = Clip_Action::Toggle}, 7);
    // Opening started a read; it's dropped so that the later check for no jobs sees only what
    // saving does.
    t.jobs.clear();
    t.run(Clip_Action::Open, clip_entry_key("l"));
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_EQ(*t.lines[0], "xdg-open 'https://example.org/x'");
    EXPECT_EQ(t.s.clip_surface, 0u);

    // Saving an entry that is no picture gives no command at all, not an empty dialog.
    EXPECT_EQ(t.run(Clip_Action::Save, clip_entry_key("t")).core.kind, veska::Cmd_Kind::None);
    Cmd dialog = t.run(Clip_Action::Save, clip_entry_key("p"));
    ASSERT_EQ(dialog.core.kind, veska::Cmd_Kind::Save_File);
    EXPECT_TRUE(dialog.core.dialog.name.starts_with("Clipboard image "));
    EXPECT_TRUE(dialog.core.dialog.name.ends_with(".png"));
    // The name holds the current time, so only its length and its two ends can be compared.
    EXPECT_EQ(dialog.core.dialog.name.size(), std::string_view("Clipboard image 2026-01-02 03.04.05.png").size());
    ASSERT_EQ(dialog.core.dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.core.dialog.filters[0].name, "PNG image");
    EXPECT_EQ(t.s.clip_save_from, "/store/items/p");

    // A cancelled dialog drops the pending path; a chosen one copies.
    t.run({.action = Clip_Action::Save_To});
    EXPECT_EQ(t.s.clip_save_from, "");
    // The pending path was cleared just before, so an answer without a Save ahead of it copies
    // nothing.
    t.run({.action = Clip_Action::Save_To, .text = "/home/u/late.png"});
    EXPECT_TRUE(t.jobs.empty()) << "no pending picture";
    t.run(Clip_Action::Save, clip_entry_key("p"));
    t.run({.action = Clip_Action::Save_To, .text = "/home/u/Pictures/cat.png"});
    ASSERT_EQ(t.jobs.size(), 1u);
    EXPECT_EQ(t.jobs[0]->request.copy_from, "/store/items/p");
    EXPECT_EQ(t.jobs[0]->request.copy_to, "/home/u/Pictures/cat.png");
    EXPECT_EQ(t.s.clip_saved_name, "cat.png");
    EXPECT_EQ(t.s.clip_save_from, "");
}

TEST(ClipActions, PrivateTurnsThePausedMarkerTheOtherWay) {
    Clip t;
    t.run(Clip_Action::Private);
    // Set by hand in place of the snapshot a finished job would bring, so that the second press
    // has to ask for the opposite.
    t.s.clip.paused = true;
    t.run(Clip_Action::Private);
    ASSERT_EQ(t.jobs.size(), 2u);
    EXPECT_TRUE(t.jobs[0]->request.set_private && t.jobs[0]->request.private_on);
    EXPECT_TRUE(t.jobs[1]->request.set_private && !t.jobs[1]->request.private_on);
}

// Each note returns a delayed message that ends it. When the first timer fires after a second note
// has come, the message has to be recognised as outdated, or the newer note would vanish early.
TEST(ClipActions, ALaterNoteIsNotEndedByTheTimerOfAnEarlierOne) {
    Clip t;
    Cmd first = t.run({.action = Clip_Action::Noted, .note = Clip_Note::Saved});
    ASSERT_EQ(first.core.kind, veska::Cmd_Kind::Delay);
    EXPECT_EQ(first.core.delay_ms, clip_note_ms);
    // Points into the command's own message, so `first` has to outlive it.
    const auto* end1 = std::get_if<Clip_Event>(veska::msg_get<Msg>(first.core.msg));
    ASSERT_NE(end1, nullptr);
    Cmd second = t.run({.action = Clip_Action::Noted, .note = Clip_Note::Save_Failed});
    const auto* end2 = std::get_if<Clip_Event>(veska::msg_get<Msg>(second.core.msg));
    ASSERT_NE(end2, nullptr);
    t.run(*end1);
    EXPECT_EQ(int(t.s.clip_note), int(Clip_Note::Save_Failed));
    t.run(*end2);
    EXPECT_EQ(int(t.s.clip_note), int(Clip_Note::None));

    t.run(Clip_Action::Clear);
    Cmd clear = t.run(Clip_Action::Clear_Yes);
    EXPECT_FALSE(t.s.clip_confirm);
    EXPECT_EQ(int(t.s.clip_note), int(Clip_Note::Cleared));
    ASSERT_EQ(t.jobs.size(), 1u);
    EXPECT_TRUE(t.jobs[0]->request.clear);
    // The clearing job comes in a batch with another command, which is why the fixture looks
    // inside batches.
    ASSERT_EQ(clear.core.kind, veska::Cmd_Kind::Batch);
}

TEST(ClipActions, SnapshotsKeepTheNewestAndStartTheReadThatWaited) {
    Clip t;
    t.run({.action = Clip_Action::Store_Changed});  // job 1
    t.run({.action = Clip_Action::Store_Changed});  // waits
    ASSERT_TRUE(t.s.clip_again);
    t.s.clip_sel = 3;
    // Generation 0 is below the held 1. Dropping it must also leave the busy mark, the waiting
    // read and the selection alone, since the run that counts is still out.
    t.hold({entry("x", Clip_Kind::Text, "x")}, 0);
    EXPECT_EQ(t.s.clip.gen, 1) << "an older snapshot is dropped";
    EXPECT_TRUE(t.s.clip_busy);
    EXPECT_TRUE(t.s.clip_again);
    EXPECT_EQ(t.s.clip_sel, 3);
    // Answers with the number of the latest run, as its worker would. The selection goes from 3 to
    // 1, the last of two entries, and the waiting read becomes the second job.
    t.hold({entry("x", Clip_Kind::Text, "x"), entry("y", Clip_Kind::Text, "y")}, t.s.clip_seq);
    EXPECT_EQ(t.s.clip_sel, 1) << "clamped to the new list";
    EXPECT_FALSE(t.s.clip_again);
    EXPECT_TRUE(t.s.clip_busy) << "the waiting read started";
    EXPECT_EQ(t.jobs.size(), 2u);
}

TEST(ClipActions, RestingOnARowSelectsIt) {
    Clip t;
    const veska::Node row = veska::make_node(5, 1);
    // The second row stands for list position 2, so the test can tell that stored position from
    // its place in clip_rows, which is 1.
    t.s.clip_rows = {{veska::make_node(4, 1), 0}, {row, 2}};
    // Leaving a row is reported too and must not change the selection.
    t.run({.action = Clip_Action::Rest, .node = row, .on = false});
    EXPECT_EQ(t.s.clip_sel, 0);
    t.run({.action = Clip_Action::Rest, .node = row, .on = true});
    EXPECT_EQ(t.s.clip_sel, 2);
    // Counts as scrolled already, so the next build doesn't move the list under a resting pointer.
    EXPECT_EQ(t.s.clip_scrolled, 2);
    // Filter number 9 is out of range and ends at the last one, Images. The -1 matches no row, so
    // the next build scrolls to the selection again.
    t.run({.action = Clip_Action::Filter, .index = 9});
    EXPECT_EQ(int(t.s.clip_filter), int(Clip_Filter::Images));
    EXPECT_EQ(t.s.clip_scrolled, -1);
}

TEST(ClipActions, KeysOfTheSearchFieldAndTheDialogsAnswer) {
    // Calls the handler directly, with no state involved: it only translates a key press into an
    // event.
    auto ev = [](veska::Key k, veska::Mods m = {}) { return std::get<Clip_Event>(clip_on_key({.value = {k, m}})); };
    EXPECT_EQ(int(ev(veska::Key::Delete).action), int(Clip_Action::Remove));
    EXPECT_EQ(int(ev(veska::Key::P, {veska::Mod::Ctrl}).action), int(Clip_Action::Pin));
    // Without Ctrl the letter goes through as an ordinary key event and doesn't pin.
    EXPECT_EQ(int(ev(veska::Key::P).action), int(Clip_Action::Key));
    veska::Files chosen{.paths = {"/a/b.png", "/c"}, .ok = true};
    // Of several chosen paths the first counts. With `ok` false the paths are ignored even though
    // they're still there, and the empty text reads as a cancelled dialog.
    EXPECT_EQ(std::get<Clip_Event>(clip_saved_to({.value = chosen})).text, "/a/b.png");
    chosen.ok = false;
    EXPECT_EQ(std::get<Clip_Event>(clip_saved_to({.value = chosen})).text, "");
}

TEST(ClipActions, ThePicturesFolderFromUserDirs) {
    testkit::Temp_Dir tmp;
    // Both variables are pointed at test values, so the user's real folders play no part.
    shelltest::Env home("HOME", "/home/u"), conf("XDG_CONFIG_HOME", tmp.path.c_str());
    struct Case {
        std::string_view file, dir;
    } cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/u/Bilder"},
        {"# x\n  XDG_PICTURES_DIR=\"/srv/pics\"  \n", "/srv/pics"},
        {"XDG_PICTURES_DIR=\"Bilder\"\n", "/home/u/Pictures"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/u/Pictures"},
    };
    for (const Case& c : cases) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before it is read; opening also empties the file of the case before.
        std::ofstream(tmp.path / "user-dirs.dirs") << c.file;
        EXPECT_EQ(clip_pictures_dir(), c.dir) << c.file;
    }
    // A missing file gives the same default as one without the entry.
    std::filesystem::remove(tmp.path / "user-dirs.dirs");
    EXPECT_EQ(clip_pictures_dir(), "/home/u/Pictures");
}

}  // namespace
}  // namespace tanvo_shell
