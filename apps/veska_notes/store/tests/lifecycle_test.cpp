// The notes of the folder through the update step: saving a second after the last key,
// nothing lost when the folder cannot be written or listed, deletes that say what became
// of the file, notes named by id across a rebuilt list, and the record of open notes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "apps/veska_notes/testing/notes_fixture.hpp"

using namespace veska_notes;
using namespace veska_notes::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t ms = 1'000'000;

// Sets a file's times in whole seconds, since the order of the list follows them and files made in
// one test are otherwise about equally old.
void age(const fs::path& p, time_t when) {
    timeval tv[2] = {{when, 0}, {when, 0}};
    ::utimes(p.c_str(), tv);
}

// The message a command sends later, when it holds a delay.
std::optional<Msg> delayed(veska::Cmd_Core& c) {
    // Searches nested commands depth first and gives a copy of the first delayed message, so the
    // command itself stays whole.
    if (c.kind == veska::Cmd_Kind::Delay)
        if (Msg* m = veska::msg_get<Msg>(c.msg)) return *m;
    for (veska::Cmd_Core& inner : c.cmds)
        if (auto m = delayed(inner)) return m;
    return std::nullopt;
}

std::vector<std::string> stems(const State& s) {
    std::vector<std::string> out;
    for (const Note& n : s.notes) out.push_back(n.stem);
    return out;
}

}  // namespace

TEST(Notes_Saving, TypingWritesNothingUntilASecondAfterTheLastKey) {
    Fixture f;
    f.put("todo", "");
    fake_now = 1000 * ms;
    State s = f.state({.want_note = "todo"});
    const int id = id_of(s, "todo");
    ASSERT_TRUE(s.docs.contains(id));
    // Fifty keys, 100 ms apart, from 0 to 4900. The tick after every fourth key comes at that
    // key's own time, so none of them finds a quiet second.
    for (int t = 0; t < 5000; t += 100) {
        fake_now = 1000 * ms + t * ms;
        type(s, id, "x");
        if (t % 400 == 0) update(s, Msg{msg::Tick{}});
    }
    EXPECT_EQ(f.file("todo"), "") << "nothing written while typing goes on";
    const std::int64_t last = fake_now;
    // 900 ms of quiet are too few and 1000 are enough: the limit itself counts.
    fake_now = last + 900 * ms;
    update(s, Msg{msg::Tick{}});
    EXPECT_EQ(f.file("todo"), "");
    fake_now = last + 1000 * ms;
    update(s, Msg{msg::Tick{}});
    EXPECT_EQ(f.file("todo"), std::string(50, 'x'));
    EXPECT_FALSE(s.docs.at(id).changed);

    type(s, id, "y");
    update(s, Msg{msg::Sticky_Close{id}});
    EXPECT_EQ(f.file("todo"), std::string(50, 'x') + "y") << "closing writes at once";
    EXPECT_FALSE(s.docs.contains(id));
}

TEST(Notes_Saving, AFailedWriteKeepsTheNoteOpenAndIsTriedAgain) {
    // Root may write in spite of the folder's permissions, so the test runs itself again without
    // privileges and takes over that run's result.
    if (::geteuid() == 0) {
        auto r = testkit::run_unprivileged("Notes_Saving.AFailedWriteKeepsTheNoteOpenAndIsTriedAgain");
        ASSERT_TRUE(r.started) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        return;
    }
    Fixture f;
    f.put("plan", "old");
    fake_now = 0;
    State s = f.state({.want_note = "plan"});
    const int id = id_of(s, "plan");
    // The folder can still be listed and its files read, but no file can be made or replaced in
    // it, so the write fails.
    fs::permissions(f.dir, fs::perms::owner_read | fs::perms::owner_exec);
    type(s, id, " and new");
    Cmd closing = update(s, Msg{msg::Sticky_Close{id}});
    // A status that fades comes with a delayed message; here there must be none, as the text is
    // still unwritten.
    EXPECT_FALSE(delayed(closing.core)) << "the reason a note is not written does not fade";
    EXPECT_TRUE(s.docs.contains(id)) << "the text is not thrown away";
    EXPECT_EQ(s.status, "couldn't write " + notestore::note_path(f.dir, "plan"));
    EXPECT_TRUE(s.notes[std::size_t(index_of(s, id))].unsaved) << "the note's surface shows the error";
    EXPECT_TRUE(s.docs.at(id).changed);
    std::vector<veska::Sub<Msg>> subs;
    subscriptions(s, subs);
    // One repeating timer must remain, since its ticks are what tries the write again.
    EXPECT_EQ(
        std::count_if(subs.begin(), subs.end(), [](const auto& x) { return x.core.kind == veska::Sub_Kind::Every; }), 1)
        << "the timer goes on";
    EXPECT_EQ(f.file("plan"), "old");

    fs::permissions(f.dir, fs::perms::owner_all);
    // Two seconds after the key at time 0, past the quiet second, so the first tick writes.
    fake_now = 2000 * ms;
    update(s, Msg{msg::Tick{}});
    EXPECT_EQ(f.file("plan"), "old and new");
    EXPECT_FALSE(s.notes[std::size_t(index_of(s, id))].unsaved);
    EXPECT_EQ(s.status, "") << "the complaint goes once the text is written";
    update(s, Msg{msg::Sticky_Close{id}});
    EXPECT_FALSE(s.docs.contains(id));
}

TEST(Notes_Lifecycle, AFolderThatCannotBeListedKeepsEveryOpenNote) {
    Fixture f;
    f.put("a", "alpha");
    f.put("b", "beta");
    State s = f.state({.want_note = "a"});
    const int id = id_of(s, "a");
    type(s, id, " typed");
    // With the folder away the listing fails, and rescan must return before it touches the list or
    // the documents.
    fs::rename(f.dir, f.dir + ".away");
    update(s, Msg{msg::Notes_Rescan{}});
    EXPECT_EQ(s.notes.size(), 2u);
    ASSERT_TRUE(s.docs.contains(id));
    EXPECT_EQ(veska::document_text(s.docs.at(id).doc), "alpha typed");
    EXPECT_TRUE(s.docs.at(id).changed);
    fs::rename(f.dir + ".away", f.dir);
    update(s, Msg{msg::Save_Now{}});
    EXPECT_EQ(f.file("a"), "alpha typed");
}

TEST(Notes_Lifecycle, ChangesInTheFolderRebuildTheList) {
    Fixture f;
    f.put("a", "");
    State s = f.state();
    ASSERT_EQ(s.notes.size(), 1u);
    f.put("b", "from elsewhere");
    // b.md is already in the folder, so a rescan would find two notes; the count of one shows that
    // these names start none.
    for (const char* temp : {".b.md.123-4", "b.md.new", "notes.txt"}) {
        update(s, Msg{msg::Folder_Changed{temp}});
        EXPECT_EQ(s.notes.size(), 1u) << temp;
    }
    update(s, Msg{msg::Folder_Changed{"b.md"}});
    EXPECT_EQ(s.notes.size(), 2u);
    fs::remove(notestore::note_path(f.dir, "a"));
    update(s, Msg{msg::Folder_Changed{"a.md"}});
    EXPECT_EQ(stems(s), (std::vector<std::string>{"b"}));
}

TEST(Notes_Lifecycle, NewestFirstAndASavedNoteMovesToTheTop) {
    Fixture f;
    f.put("ten", "");
    f.put("five", "");
    f.put("nine", "");
    const time_t t = 1'700'000'000;  // long before now
    // "five" is 300 seconds newer than "ten" and "nine" an hour older, which gives five, ten,
    // nine. Saving gives "nine" the present time and so the first place.
    age(notestore::note_path(f.dir, "ten"), t);
    age(notestore::note_path(f.dir, "five"), t + 300);
    age(notestore::note_path(f.dir, "nine"), t - 3600);
    State s = f.state({.want_note = "nine"});
    EXPECT_EQ(stems(s), (std::vector<std::string>{"five", "ten", "nine"}));
    const int nine = id_of(s, "nine");
    type(s, nine, "saved");
    update(s, Msg{msg::Save_Now{}});
    update(s, Msg{msg::Notes_Rescan{}});
    EXPECT_EQ(stems(s), (std::vector<std::string>{"nine", "five", "ten"}));
    EXPECT_EQ(id_of(s, "nine"), nine) << "ids stay with their notes";
    EXPECT_EQ(s.notes[std::size_t(s.current)].id, nine) << "the current note stays current";
}

TEST(Notes_Lifecycle, ActionsAskedForBeforeAHandOverActOnTheirNote) {
    Fixture f;
    f.put("keep", "k");
    f.put("target", "t");
    // The dates put "keep" before "target", and a new note, being newer than "target", pushes that
    // one further down. An action that went by place in the list could hit the wrong note, so the
    // messages carry ids.
    age(notestore::note_path(f.dir, "keep"), 1'800'000'000);
    age(notestore::note_path(f.dir, "target"), 1'700'000'000);
    State s = f.state();
    const int target = id_of(s, "target"), keep = id_of(s, "keep");
    update(s, Msg{msg::Delete_Note{target}});
    update(s, Msg{msg::Hand_Over{"new", "", ""}});  // a later start made a note: the list moved
    ASSERT_EQ(s.notes.size(), 3u);
    update(s, Msg{msg::Tint_Pick{target, 3}});
    update(s, Msg{msg::Stick_Set{target, Stick::Float}});
    EXPECT_EQ(s.notes[std::size_t(index_of(s, target))].tint, 3);
    EXPECT_EQ(s.notes[std::size_t(index_of(s, target))].stick, Stick::Float);
    EXPECT_EQ(s.notes[std::size_t(index_of(s, keep))].tint, 0);
    EXPECT_EQ(s.notes[std::size_t(index_of(s, keep))].stick, Stick::None);

    // Rename_Done names no note: the state has to remember which one Rename_Start meant while the
    // list changes in between.
    update(s, Msg{msg::Rename_Start{target}});
    update(s, Msg{msg::Hand_Over{"new", "", ""}});
    veska::text_set(s.rename, "renamed");
    update(s, Msg{msg::Rename_Done{}});
    EXPECT_EQ(f.file("renamed"), "t");
    EXPECT_EQ(id_of(s, "renamed"), target);
    EXPECT_EQ(f.file("keep"), "k");

    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", "/nonexistent", 1);  // no gio: deleted directly
    // Delete_Note left its id in delete_for before the list changed and the note was renamed; the
    // confirmation must still reach that note.
    update(s, Msg{msg::Delete_Confirm{s.delete_for}});
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(f.file("renamed"), "(none)");
    EXPECT_EQ(f.file("keep"), "k");
    EXPECT_EQ(id_of(s, "renamed"), -1);
    // Two notes at first and two made by the hand-overs, less the deleted one.
    EXPECT_EQ(s.notes.size(), 3u);
}

TEST(Notes_Lifecycle, ADeleteSaysWhatBecameOfTheFile) {
    Fixture f;
    testkit::Temp_Dir shims("gio");
    // Scripts that go first in PATH in gio's place: one fails at once, the other sleeps 30
    // seconds, far past the deadline of 1000 ms set below. Its exec turns the shell itself into
    // the sleep, so no second process is left behind.
    std::ofstream(shims.path / "fails") << "#!/bin/sh\nexit 1\n";
    std::ofstream(shims.path / "hangs") << "#!/bin/sh\nexec sleep 30\n";
    for (const char* n : {"fails", "hangs"}) fs::permissions(shims.path / n, fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    struct Row {
        const char* shim;  // nullptr: the real gio
        std::string status;
    } rows[] = {
        {"fails", "\u201cn\u201d couldn't be moved to the bin, so it was deleted for good"},
        {"hangs", "\u201cn\u201d couldn't be moved to the bin, so it was deleted for good"},
        {nullptr, "Moved to the bin"},
    };
    for (const Row& r : rows) {
        fs::remove_all(shims.path / "bin");
        fs::create_directories(shims.path / "bin");
        if (r.shim) fs::copy_file(shims.path / r.shim, shims.path / "bin/gio");
        ::setenv("PATH", ((r.shim ? (shims.path / "bin").string() + ":" : std::string()) + old_path).c_str(), 1);
        ::setenv("HOME", f.home.path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (f.home.path / "data").c_str(), 1);
        f.put("n", "text");
        State s = f.state({.want_note = "n"});
        s.trash_deadline_ms = 1000;
        const int id = id_of(s, "n");
        update(s, Msg{msg::Delete_Note{id}});
        Cmd c = update(s, Msg{msg::Delete_Confirm{id}});
        EXPECT_EQ(s.status, r.status) << (r.shim ? r.shim : "gio");
        // Unlike a failed write, the outcome of a delete is a passing notice: the delayed message
        // empties the status.
        std::optional<Msg> fade = delayed(c.core);
        ASSERT_TRUE(fade) << "what happened fades";
        update(s, std::move(*fade));
        EXPECT_EQ(s.status, "");
        EXPECT_EQ(f.file("n"), "(none)");
        EXPECT_FALSE(s.docs.contains(id));
        if (!r.shim) {
            bool in_bin = false;
            // XDG_DATA_HOME points into the test's home, so the bin is searched for there, at
            // whatever depth the file lies.
            for (const auto& e : fs::recursive_directory_iterator(f.home.path / "data"))
                in_bin |= e.path().filename() == "n.md";
            EXPECT_TRUE(in_bin) << "the real gio moved it to the bin";
        }
    }
    ::setenv("PATH", old_path.c_str(), 1);
    ::setenv("HOME", old_home.c_str(), 1);
}

TEST(Notes_Lifecycle, TheAutostartEntryFollowsTheOpenNotes) {
    Fixture f;
    f.put("a", "");
    State s = f.state();
    const fs::path entry = s.autostart;
    // The first toggle opens the note, which writes both the entry and the record; the second
    // closes the last open note, and both go.
    update(s, Msg{msg::Toggle_Note{id_of(s, "a")}});
    bool ok = false;
    EXPECT_EQ(files::read_small_file(entry.string(), 4096, &ok), std::string(autostart_entry));
    EXPECT_EQ(notestore::read_meta(f.dir).at("a.open"), "1");
    update(s, Msg{msg::Toggle_Note{id_of(s, "a")}});
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(notestore::read_meta(f.dir).contains("a.open"));

    // This entry lacks the mark X-Tanvo-Notes-Restore=true, so opening must not write over it and
    // closing must leave it.
    std::ofstream(entry) << "[Desktop Entry]\nExec=something else\n";
    update(s, Msg{msg::Toggle_Note{id_of(s, "a")}});
    update(s, Msg{msg::Toggle_Note{id_of(s, "a")}});
    EXPECT_EQ(files::read_small_file(entry.string(), 4096, &ok), "[Desktop Entry]\nExec=something else\n")
        << "someone else's entry is neither replaced nor removed";

    // The last toggle above closed the note, so the record holds nothing for this restore to open.
    State again = f.state({.want_restore = true});
    EXPECT_TRUE(again.docs.empty());
    EXPECT_FALSE(keep_running(again)) << "nothing was open: a restore shows nothing";
}

TEST(Notes_Lifecycle, StuckNotesGetAPlaceAndStayOnTheirScreen) {
    Fixture f;
    for (const char* n : {"one", "two", "three"}) f.put(n, "");
    age(notestore::note_path(f.dir, "one"), 1'800'000'300);
    age(notestore::note_path(f.dir, "two"), 1'800'000'200);
    age(notestore::note_path(f.dir, "three"), 1'800'000'100);
    State s = f.state();
    for (const char* n : {"one", "two", "three"}) update(s, Msg{msg::Stick_Set{id_of(s, n), Stick::Desktop}});
    auto at = [&](const char* n) { return s.notes[std::size_t(index_of(s, id_of(s, n)))].at; };
    // Each note is placed 28 further right and down than the one before, so stuck notes do not
    // cover one another fully.
    EXPECT_EQ(at("one"), (std::array<std::int32_t, 2>{80, 80}));
    EXPECT_EQ(at("two"), (std::array<std::int32_t, 2>{108, 108}));
    EXPECT_EQ(at("three"), (std::array<std::int32_t, 2>{136, 136}));
    EXPECT_EQ(notestore::read_meta(f.dir).at("three.at"), "136,136");

    Note n;
    // The limits are 1920 - 400 = 1520 and 1080 - 300 = 780: a place beyond them is drawn back, a
    // negative one goes to 0 and one that fits stays.
    n.size = {400, 300};
    struct Row {
        std::array<std::int32_t, 2> from, to;
    } rows[] = {{{1800, 900}, {1520, 780}}, {{-50, -50}, {0, 0}}, {{10, 20}, {10, 20}}};
    for (const Row& r : rows) {
        n.at = r.from;
        clamp_sticky(s, n);
        EXPECT_EQ(n.at, r.to);
    }
    // 300 - 400 and 200 - 300 are negative, so both limits become 0. The note names no output and
    // takes the only screen there is.
    s.outputs = {{"small", {300, 200}}};
    n.at = {50, 50};
    clamp_sticky(s, n);
    EXPECT_EQ(n.at, (std::array<std::int32_t, 2>{0, 0})) << "a note larger than its screen sits at its corner";
}
