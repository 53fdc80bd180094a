// The update step on its own: stepping to the previous or next note in the same window,
// tints held to the six, a drag only for the note grabbed, and a later start's new note
// when the folder cannot be written.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include "apps/veska_notes/testing/notes_fixture.hpp"

using namespace veska_notes;
using namespace veska_notes::testing;
namespace fs = std::filesystem;

namespace {

// Three notes, "a" newest.
Fixture three() {
    Fixture f;
    time_t t = 1'700'000'000;
    // The notes are made oldest first and each is dated 60 seconds after the one before, so "a" is
    // 120 seconds newer than "c" and the list reads a, b, c. The times are set after the put
    // because writing a file dates it anew.
    for (const char* n : {"c", "b", "a"}) {
        f.put(n, std::string("text of ") + n);
        timeval tv[2] = {{t, 0}, {t, 0}};
        ::utimes(notestore::note_path(f.dir, n).c_str(), tv);
        t += 60;
    }
    return f;
}

// Gives an empty string unless exactly one note is open, so comparing it with a stem also fails
// when a step opened a second document instead of replacing the first.
std::string open_one(const State& s) {
    return s.docs.size() == 1 ? s.notes[std::size_t(index_of(s, s.docs.begin()->first))].stem : "";
}

}  // namespace

TEST(Notes_Update, NavStepsRoundTheListPastOpenNotes) {
    // With a at 0, b at 1 and c at 2, stepping 1 from "c" wraps to 0 and stepping -1 from "a"
    // wraps to 2; a step of 0 stays put.
    struct Row {
        const char* from;
        int step;
        const char* to;
    } rows[] = {{"a", 1, "b"}, {"c", 1, "a"}, {"a", -1, "c"}, {"b", -1, "a"}, {"b", 0, "b"}};
    for (const Row& r : rows) {
        Fixture f = three();
        State s = f.state({.want_note = r.from});
        ASSERT_EQ((std::vector<std::string>{s.notes[0].stem, s.notes[1].stem, s.notes[2].stem}),
                  (std::vector<std::string>{"a", "b", "c"}));
        update(s, Msg{msg::Nav{id_of(s, r.from), r.step}});
        EXPECT_EQ(open_one(s), r.to) << r.from << " " << r.step;
        EXPECT_EQ(veska::document_text(s.docs.begin()->second.doc), std::string("text of ") + r.to);
        EXPECT_EQ(s.notes[std::size_t(s.current)].stem, r.to);
    }
    Fixture f = three();
    State s = f.state({.want_note = "a"});
    update(s, Msg{msg::Toggle_Note{id_of(s, "b")}});
    // From "a" the first candidate is "b", which has its own document, so the walk goes on to "c"
    // and a's document becomes c's.
    update(s, Msg{msg::Nav{id_of(s, "a"), 1}});
    EXPECT_TRUE(s.docs.contains(id_of(s, "c"))) << "b is open in its own window: skipped";
    EXPECT_TRUE(s.docs.contains(id_of(s, "b")));
    // "a" was closed by the step above, so this toggle opens it again; with the three notes open,
    // the next step finds no candidate.
    update(s, Msg{msg::Toggle_Note{id_of(s, "a")}});
    const auto before = s.docs.size();
    update(s, Msg{msg::Nav{id_of(s, "c"), 1}});
    EXPECT_EQ(s.docs.size(), before) << "every other note is open: nothing changes";
    EXPECT_TRUE(s.docs.contains(id_of(s, "c")));
}

TEST(Notes_Update, TypedTextGoesWithTheNoteItWasTypedIn) {
    Fixture f = three();
    State s = f.state({.want_note = "a"});
    type(s, id_of(s, "a"), " more");
    // No Tick or Save_Now is sent here: the step itself must write a's text before the document is
    // refilled with b's, and b's file must stay as it was.
    update(s, Msg{msg::Nav{id_of(s, "a"), 1}});
    EXPECT_EQ(f.file("a"), "text of a more") << "written before the window steps away";
    EXPECT_EQ(f.file("b"), "text of b");
}

TEST(Notes_Update, TintsAndDrags) {
    Fixture f = three();
    State s = f.state();
    const int a = id_of(s, "a"), b = id_of(s, "b");
    // Tints are clamped to 0..5. The last row leaves 2, which the check of the meta file below
    // relies on.
    struct Row {
        int asked, kept;
    } rows[] = {{9, 5}, {-3, 0}, {2, 2}};
    for (const Row& r : rows) {
        update(s, Msg{msg::Tint_Open{a}});
        update(s, Msg{msg::Tint_Pick{a, r.asked}});
        EXPECT_EQ(s.notes[std::size_t(index_of(s, a))].tint, r.kept);
        EXPECT_EQ(s.tint_for, -1);
    }
    EXPECT_EQ(notestore::read_meta(f.dir).at("a.tint"), "2");

    update(s, Msg{msg::Stick_Set{a, Stick::Float}});
    auto at = [&](int id) { return s.notes[std::size_t(index_of(s, id))].at; };
    update(s, Msg{msg::Sticky_Move{a, {500, 500}}});
    EXPECT_EQ(at(a), (std::array<std::int32_t, 2>{80, 80})) << "no grab: no move";
    update(s, Msg{msg::Sticky_Grab{a, {10, 10}}});
    update(s, Msg{msg::Sticky_Move{b, {500, 500}}});
    EXPECT_EQ(at(b), (std::array<std::int32_t, 2>{0, 0})) << "only the note grabbed moves";
    // The offsets from the grab are 20.7 and -4.8, cut to 20 and -4, so 80,80 becomes 100,76;
    // rounding down would have given 75.
    update(s, Msg{msg::Sticky_Move{a, {30.7f, 5.2f}}});
    EXPECT_EQ(at(a), (std::array<std::int32_t, 2>{100, 76})) << "each axis cut toward zero";
    EXPECT_EQ(notestore::read_meta(f.dir).at("a.at"), "80,80") << "nothing is written while it moves";
    update(s, Msg{msg::Sticky_Drop{a}});
    EXPECT_EQ(notestore::read_meta(f.dir).at("a.at"), "100,76");
}

TEST(Notes_Update, ANewNoteThatCannotBeWrittenActivatesTheNoteThatWasCurrent) {
    // Root is not held back by permission bits, so as root the write would succeed; the test runs
    // itself again without those rights.
    if (::geteuid() == 0) {
        auto r = testkit::run_unprivileged("Notes_Update.ANewNoteThatCannotBeWrittenActivatesTheNoteThatWasCurrent");
        ASSERT_TRUE(r.started) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        return;
    }
    Fixture f = three();
    State s = f.state({.want_note = "b"});
    // The folder can still be listed and its notes read, but no file can be made in it. The rights
    // are given back before the first check, so a failing ASSERT cannot leave the folder
    // read-only.
    fs::permissions(f.dir, fs::perms::owner_read | fs::perms::owner_exec);
    Cmd c = update(s, Msg{msg::Hand_Over{"new", "tok", ""}});
    fs::permissions(f.dir, fs::perms::owner_all);
    EXPECT_EQ(s.status, "couldn't write " + notestore::note_path(f.dir, "New note"));
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Batch) << "the activation and the status's fading";
    ASSERT_FALSE(c.core.cmds.empty());
    EXPECT_EQ(c.core.cmds[0].kind, veska::Cmd_Kind::Activate);
    EXPECT_EQ(c.core.cmds[0].tag, note_tag_base + std::uint64_t(id_of(s, "b")));
    EXPECT_EQ(s.notes.size(), 3u);
}
