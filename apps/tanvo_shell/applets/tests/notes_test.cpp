// The notes applet: the stuck notes of meta.conf, the popover moving between bars, and the
// command lines it starts, run through /bin/sh against a tanvo-notes stub.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/applets/notes_applet.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

using namespace tanvo_shell;
namespace fs = std::filesystem;

namespace {

// The command line of the start a command makes, freeing it; "" when it makes none.
std::string line_of(veska::Cmd<Msg> c) {
    // The data is taken as a string only once the work is known to be launch_work; another job's
    // data may be of a different type.
    if (c.core.kind != veska::Cmd_Kind::Job || c.core.work != launch_work) return "";
    std::unique_ptr<std::string> line = veska::job_take<std::string>(c.core.data);
    return *line;
}

}  // namespace

// The value must be "desktop" or "float": "plans.stick = floating" is not listed, although
// "floating" is the text shown for "float". The key must end in ".stick", so "x.sticky" and a bare
// "stick" fall out, as does the line without "=". Spaces around key and value don't matter.
TEST(Notes, OnlyStickLinesOfTheDesktopOrFloatingAreListed) {
    auto notes = notes_stuck(
        "groceries.stick = desktop\nplans.stick = floating\n.stick = float\nx.sticky = desktop\n"
        "todo.color = yellow\nno equals.stick\n  ideas.stick=float  \nstick = desktop\n");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].stem, "groceries");
    EXPECT_EQ(notes[0].where, "on the desktop");
    EXPECT_EQ(notes[1].stem, "") << "a key of exactly .stick";
    EXPECT_EQ(notes[1].where, "floating");
    EXPECT_EQ(notes[2].stem, "ideas");
}

TEST(Notes, ThePopoverReadsMetaConfAsItOpensAndMovesBetweenBars) {
    testkit::Temp_Dir dir("notes");
    State s;
    s.notes_dir = dir.path.string();
    std::ofstream(dir.path / "meta.conf") << "groceries.stick = desktop\n";
    // Opening the popover starts no program.
    EXPECT_EQ(line_of(notes_update(s, {Notes_Kind::Toggle, "", 5})), "");
    EXPECT_EQ(s.notes_surface, 5u);
    ASSERT_EQ(s.notes.size(), 1u);
    std::ofstream(dir.path / "meta.conf") << "groceries.stick = desktop\nplan.stick = float\n";
    notes_update(s, {Notes_Kind::Toggle, "", 6});
    EXPECT_EQ(s.notes_surface, 6u) << "moved to the other bar";
    EXPECT_EQ(s.notes.size(), 2u) << "read again on opening";
    notes_update(s, {Notes_Kind::Toggle, "", 6});
    EXPECT_EQ(s.notes_surface, 0u);
    fs::remove(dir.path / "meta.conf");
    // With the file gone the list must become empty, not keep the two notes read before.
    notes_update(s, {Notes_Kind::Toggle, "", 6});
    EXPECT_TRUE(s.notes.empty());
    EXPECT_EQ(line_of(notes_update(s, {Notes_Kind::New})), "tanvo-notes --new");
    EXPECT_EQ(s.notes_surface, 0u) << "every action closes it";
    EXPECT_EQ(line_of(notes_update(s, {Notes_Kind::Open})), "tanvo-notes");
}

// The names hold what a shell would act on: quotes, a variable, backticks, a semicolon and a
// tilde. The stub writes each argument in brackets on a line of its own, so a name that was split
// or expanded would show in the file.
TEST(Notes, ANoteIsOpenedByItsWholeNameQuotesAndAll) {
    testkit::Temp_Dir dir("notes-stub");
    fs::path args = dir.path / "args";
    std::ofstream(dir.path / "tanvo-notes")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << args.string() << "'\n";
    fs::permissions(dir.path / "tanvo-notes", fs::perms::owner_all);
    State s;
    for (const char* stem : {"it's", "a 'b' $HOME `x`", "-x; rm -rf ~"}) {
        std::string line = line_of(notes_update(s, {Notes_Kind::Open_Note, stem, 0}));
        ASSERT_FALSE(line.empty());
        // The line goes through a real shell, as a launch would, with the stub's directory first
        // on PATH so that it is the tanvo-notes found.
        auto r = testkit::run({"/bin/sh", "-c", line}, {"PATH=" + dir.path.string() + ":/usr/bin:/bin"});
        ASSERT_EQ(r.status, 0) << r.output;
        std::ifstream in(args);
        std::string got((std::istreambuf_iterator<char>(in)), {});
        // Exactly two arguments, the option and the untouched name, even for the name that starts
        // with a dash. The stub overwrites its file on every run, so nothing is left from the name
        // before.
        EXPECT_EQ(got, "[--note]\n[" + std::string(stem) + "]\n") << line;
    }
}
