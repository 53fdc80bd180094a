// Opening files: the probe's kinds and trust, the run question's queue and answers, and
// Open With over fixture applications in a private data folder, with the real gio as the
// oracle of the chosen default and recording stand-ins as the applications.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "apps/appdb/appdb.hpp"
#include "apps/veska_files/openwith/openwith.hpp"
#include "apps/veska_files/run/run.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::openwith_test {
namespace {

namespace fs = std::filesystem;

// A file that doesn't exist reads as "", the same as an empty one. The waits below rely on this:
// they poll until the text is no longer empty.
std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A home of its own with its data and config folders, no applications but its own, a bin folder first on PATH, and
// fixture applications that write their arguments, one a line, to NAME.ran.
struct Home {
    testkit::Temp_Dir dir{"files-openwith"};
    // Members are initialised in the order they are declared, and each path here is built from one
    // before it, so reordering them would use a path not yet made.
    fs::path home = dir.path / "home", data = home / ".local/share", apps = data / "applications", bin = dir.path / "bin",
             docs = home / "Documents";
    testkit::Env_Guard env;
    Home() {
        fs::create_directories(apps);
        fs::create_directories(bin);
        fs::create_directories(docs);
        fs::create_directories(home / ".config");
        env.set("HOME", home.string());
        env.set("XDG_DATA_HOME", data.string());
        env.set("XDG_CONFIG_HOME", (home / ".config").string());
        // the system's MIME database without the system's applications
        fs::create_directories(dir.path / "share");
        if (fs::exists("/usr/share/mime")) fs::create_directory_symlink("/usr/share/mime", dir.path / "share/mime");
        env.set("XDG_DATA_DIRS", (dir.path / "share").string());
        const char* path = std::getenv("PATH");
        env.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    // The script writes the number of its arguments, then each on a line of its own, so an
    // argument split at a blank would show as a higher count. It writes to a .tmp file and renames
    // it when done, so a waiting test never reads half a result.
    void program(const std::string& name) {
        const std::string out = (dir.path / (name + ".ran")).string();
        e2e::write_script(bin / name, "printf '%s\\n' \"$#\" \"$@\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out +
                                          "'\n");
    }
    std::string ran(const std::string& name) const { return slurp(dir.path / (name + ".ran")); }
    // The id becomes the file name and with it the desktop id, while name is what the chooser
    // shows. The tests look for one or the other, so the two are kept different.
    void entry(const std::string& id, const std::string& name, const std::string& exec, const std::string& mime) {
        std::ofstream(apps / (id + ".desktop")) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec
                                                << "\nMimeType=" << mime << "\n";
    }
};

bool gio_here() {
    return !capture_argv({"gio", "--version"}, 5).empty();
}

// The index counts the rows as the window shows them, which is what the selection holds. It is -1
// when no row has the name.
std::int64_t row_of(const State& s, const std::string& name) {
    const auto names = testing::row_names(s);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return std::int64_t(i);
    return -1;
}

// The selection's fields are written directly here instead of through a message, so the version
// has to be raised by hand along with them.
void select_only(State& s, std::int64_t row) {
    s.win->selection.rows = {row};
    s.win->selection.cursor = row;
    ++s.win->selection.version;
}

// ow_rows holds positions in the application list, not names. The list is only touched when there
// are rows, so this also works before the applications are read.
std::vector<std::string> shown_names(const State& s) {
    std::vector<std::string> out;
    for (std::int64_t at : s.win->ow_rows) out.push_back(s.apps->apps[std::size_t(at)].name);
    return out;
}

TEST(Open_With, GioAnswerThenTheDatabasesIdsEachOnce) {
    Home h;
    h.entry("ed-two", "Two", "ed-two %f", "Text/Plain;");
    h.entry("ed-three", "Three", "ed-three %f", "text/plain;image/png;");
    h.entry("paint", "Paint", "paint %f", "image/png;");
    // Ed-Four has no .desktop file in this home, yet its id appears in the result: the ids are
    // those that the type's settings name, whether or not such an application is installed.
    testing::put((h.home / ".config/mimeapps.list").string(), "[Default Applications]\ntext/plain=Ed-Four.desktop\n");
    const std::string answer =
        "Default application for \u201ctext/plain\u201d: Org.Ed.One.desktop\n"
        "Registered applications:\n"
        "\torg.ed.one.desktop\n"
        "\ted-two.desktop\n"
        "Recommended applications:\n"
        "\ted-two.desktop\r\n"
        "\t.desktop\n"
        "\tx.desktop.bak\n";
    const appdb::App_List list = appdb::scan({h.apps.string()}, false);
    // From gio's answer come org.ed.one, lower-cased and not repeated for its second line, and
    // ed-two, whose repeat ends in a carriage return. ".desktop" has no id before its ending and
    // "x.desktop.bak" doesn't end in .desktop, so neither counts. The database then adds ed-four
    // and ed-three, but not ed-two again.
    EXPECT_EQ(type_ids(answer, list, "text/plain"),
              (std::vector<std::string>{"org.ed.one", "ed-two", "ed-four", "ed-three"}));
    EXPECT_EQ(type_ids("No default applications for \u201cx/y\u201d\n", list, "x/y"), std::vector<std::string>{});
    // By file name ed-three would come first. Paint leads because the ids follow the application
    // list, where Paint stands before Three.
    EXPECT_EQ(type_ids("", list, "image/png"), (std::vector<std::string>{"paint", "ed-three"})) << "in list order";
}

TEST(Open_With, TheTypesAppsFirstThenAllFilteredAndTheChoiceMadeDefault) {
    if (!gio_here()) GTEST_SKIP() << "no gio";
    Home h;
    h.program("ed-one");
    h.program("ed-two");
    h.program("paint-it");
    h.entry("ed-one", "Alpha Editor", "ed-one %f", "text/plain;");
    h.entry("ed-two", "Zulu Editor", "ed-two --file=%f", "text/plain;");
    h.entry("paint-it", "Beta Paint", "paint-it %U", "image/png;");
    // The blank and the apostrophe in this name would split or break a command line put together
    // without quoting. The check of what ed-two received depends on them.
    testing::put((h.docs / "it's notes.txt").string(), "hello\n");
    testing::put((h.docs / "b.txt").string(), "b\n");
    fs::create_directories(h.docs / "Folder");
    State s = testing::state_for({h.docs.string()});
    testing::settle(s, load(s));

    // a folder, or two files, open nothing
    select_only(s, row_of(s, "Folder"));
    testing::settle(s, update(s, Msg(msg::Open_With_Start{})));
    EXPECT_FALSE(s.win->ow_open);
    // Both rows are files that could be opened one by one, so it is their number alone that keeps
    // the chooser closed.
    s.win->selection.rows = {row_of(s, "b.txt"), row_of(s, "it's notes.txt")};
    ++s.win->selection.version;
    testing::settle(s, update(s, Msg(msg::Open_With_Start{})));
    EXPECT_FALSE(s.win->ow_open);

    // before the applications are read the list is empty and the dialog waits
    select_only(s, row_of(s, "it's notes.txt"));
    s.apps_ready = false;
    // The command is held back and not run yet, so the chooser can be checked as it looks while
    // the type and the applications are still unknown. Settling it below does the reading.
    Cmd start = update(s, Msg(msg::Open_With_Start{}));
    EXPECT_TRUE(s.win->ow_open);
    EXPECT_TRUE(s.win->ow_rows.empty());
    EXPECT_EQ(open_with_caption(*s.win), "it's notes.txt \u00b7 finding its type\u2026");
    testing::settle(s, std::move(start));
    ASSERT_TRUE(s.apps_ready);
    EXPECT_EQ(s.win->ow_mime, "text/plain");
    // The checks below take the first two names and then names[2], so with fewer than three rows
    // the test has to stop here.
    ASSERT_GE(s.win->ow_rows.size(), 3u);
    EXPECT_EQ(s.win->ow_rec_rows, 2);
    const auto names = shown_names(s);
    // ow_rec_rows counts the leading rows that belong to the file's type. Which editor comes first
    // among them is left open, so the two are compared as a set; the full list begins at row 2.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 2), (std::set<std::string>{"Alpha Editor", "Zulu Editor"}));
    EXPECT_EQ(names[2], "Beta Paint") << "then every application";
    EXPECT_EQ(s.win->ow_sel.cursor, 0);
    // A click chooses a row and starts nothing: the tick box can still be set.
    testing::settle(s, update(s, Msg(msg::Open_With_Pick{1})));
    EXPECT_EQ(s.win->ow_sel.cursor, 1);
    testing::settle(s, update(s, Msg(msg::Open_With_Pick{99})));
    EXPECT_EQ(s.win->ow_sel.cursor, 1) << "no such row";
    EXPECT_TRUE(s.win->ow_open);
    EXPECT_TRUE(h.ran("ed-one").empty() && h.ran("ed-two").empty());

    // typing filters by name in any letter case; the recommended part goes
    veska::text_set(s.win->ow_filter, "  zULU ");
    // The blanks around the typed text are dropped too: "  zULU " is looked for as "zulu", which
    // only one of the names holds.
    testing::settle(s, update(s, Msg(msg::Open_With_Filter{})));
    EXPECT_EQ(shown_names(s), std::vector<std::string>{"Zulu Editor"});
    EXPECT_EQ(s.win->ow_rec_rows, 0);
    veska::text_set(s.win->ow_filter, "nothing like it");
    testing::settle(s, update(s, Msg(msg::Open_With_Filter{})));
    EXPECT_TRUE(s.win->ow_rows.empty());
    // A row of -1 means the row under the cursor. With every row filtered away there is none, so
    // nothing starts and the dialog stays open.
    testing::settle(s, update(s, Msg(msg::Open_With_Launch{-1})));
    EXPECT_TRUE(s.win->ow_open) << "nothing to launch";

    // the cursor row starts with the file as one argument, and "Always use" makes it the default
    veska::text_set(s.win->ow_filter, "zulu");
    testing::settle(s, update(s, Msg(msg::Open_With_Filter{})));
    // The tick has to be set before the launch, because launching closes the dialog and decides
    // then whether the choice becomes the default.
    testing::settle(s, update(s, Msg(msg::Open_With_Always{true})));
    const testing::Ran r = testing::settle(s, update(s, Msg(msg::Open_With_Launch{-1})));
    EXPECT_FALSE(s.win->ow_open);
    EXPECT_GE(r.jobs, 1) << "the file joins the recent files";
    const std::string file = (h.docs / "it's notes.txt").string();
    ASSERT_TRUE(testkit::wait_for([&] { return !h.ran("ed-two").empty(); }));
    // The leading 1 is the argument count: the path took the place of %f inside the word
    // --file=%f, and its blank didn't split it.
    EXPECT_EQ(h.ran("ed-two"), "1\n--file=" + file + "\n");
    ASSERT_TRUE(testkit::wait_for([&] {
        // LC_ALL=C keeps gio's answer in English, without which the comparison with "Default
        // application" would fail under another language. The answer is polled because the default
        // may be stored only after the application has started.
        const auto lines = capture_argv({"env", "LC_ALL=C", "gio", "mime", "text/plain"}, 5);
        return !lines.empty() && lines[0].ends_with("ed-two.desktop") && lines[0].starts_with("Default application");
    }));
}

// The desktop's icons, whose program reads no application list of its own, choose as a
// window does: the type's default application, in its own command line.
TEST(Open_With, AFileOpensInItsDefaultApplicationsOwnCommandLine) {
    if (!gio_here()) GTEST_SKIP() << "no gio";
    Home h;
    h.program("ed-one");
    h.entry("ed-one", "Alpha Editor", "ed-one --new-window %F", "text/plain;");
    // The default is set through the real gio, which reports what it did; an empty answer means
    // that the default wasn't set and the rest would prove nothing.
    ASSERT_FALSE(capture_argv({"gio", "mime", "text/plain", "ed-one.desktop"}, 5).empty());
    const std::string file = (h.docs / "a b.txt").string();
    testing::put(file, "x\n");
    for (const bool desktop : {true, false}) {
        SCOPED_TRACE(desktop ? "the desktop's icons" : "a window");
        State s = testing::state_for({h.docs.string()});
        s.desktop_mode = desktop;
        s.win->desktop = desktop;
        testing::settle(s, load(s));
        // Only the window gets the application list. In the desktop's pass nothing has loaded one,
        // so the probe itself has to find the default's command line.
        if (!desktop) testing::settle(s, apps_load());
        // Without this, the second pass would find the first one's result already there and
        // succeed without its application having run.
        fs::remove(h.dir.path / "ed-one.ran");
        const testing::Ran r = testing::settle(s, open_path(s, file, false));
        EXPECT_TRUE(r.opened.empty()) << "not through the desktop's opener";
        ASSERT_TRUE(testkit::wait_for([&] { return !h.ran("ed-one").empty(); }));
        // Two arguments: the option written in the Exec line, then the path in place of %F, whole
        // in spite of its blank.
        EXPECT_EQ(h.ran("ed-one"), "2\n--new-window\n" + file + "\n");
    }
    State s = testing::state_for({h.docs.string()});
    testing::settle(s, load(s));

    // a type whose default the database doesn't know goes to the desktop's opener
    const std::string pic = (h.docs / "p.png").string();
    // The one application in this home takes only text/plain, so no command line can be found for
    // a picture and the probe leaves the command empty.
    testing::put(pic, "\x89PNG\r\n\x1a\n");
    const testing::Ran r2 = testing::settle(s, open_path(s, pic, false));
    EXPECT_EQ(r2.opened, std::vector<std::string>{pic});
}

TEST(Open_Probe, WhatOpeningAFileMeans) {
    Home h;
    const fs::path elf = h.docs / "prog", script = h.docs / "run.sh", text = h.docs / "fromfat.txt",
                   plain = h.docs / "plain.sh", inside = h.apps / "mine.desktop", outside = h.docs / "notes.desktop",
                   link = h.docs / "linked.desktop", local_only = h.docs / "only-local.desktop";
    // A real program is copied because the kind is judged by what the file holds, and a few
    // made-up bytes might not pass for one.
    fs::copy_file("/bin/true", elf);
    testing::put(script.string(), "#!/bin/sh\necho hi\n");
    testing::put(text.string(), "just words\n");
    testing::put(plain.string(), "#!/bin/sh\n");
    // All three may be executed, yet they get three different kinds. The text file stays a
    // document: the execute bit alone doesn't make plain words a program, as happens on file
    // systems that mark every file executable.
    for (const fs::path& p : {elf, script, text}) fs::permissions(p, fs::perms::owner_all);
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    // Only the fourth Name gives "Editor": the first is in another group, the second is localised,
    // the third has a blank before its equals sign, and the last comes after one with a value was
    // found.
    const std::string entry = "[Other]\nName=Wrong\n[Desktop Entry]\r\nName[de]=Bearbeiter\n  Name = x\nName= Editor \nName=Second\n";
    testing::put(inside.string(), entry);
    testing::put(outside.string(), entry);
    fs::create_symlink(inside, link);
    testing::put(local_only.string(), "[Desktop Entry]\nName[fr]=Seul\nExec=true\n");
    struct Case {
        fs::path path;
        Open_Kind kind;
        std::string name;
        bool trusted;
    };
    // gone.desktop is never written, so its ending alone makes it a launcher. Having no text to
    // read, it takes its file name without the ending, as does the launcher with only a localised
    // name.
    const Case cases[] = {
        {elf, Open_Kind::Program, "", false},
        {script, Open_Kind::Script, "", false},
        {text, Open_Kind::Document, "", false},
        {plain, Open_Kind::Document, "", false},  // "#!" without the execute bit
        {inside, Open_Kind::Launcher, "Editor", true},
        {link, Open_Kind::Launcher, "Editor", true},  // reached through a link into the folder
        {outside, Open_Kind::Launcher, "Editor", false},
        {local_only, Open_Kind::Launcher, "only-local", false},
        {h.docs / "gone.desktop", Open_Kind::Launcher, "gone", false},
    };
    for (const Case& c : cases) {
        const Probed p = probe_file(c.path.string(), false);
        EXPECT_EQ(p.kind, c.kind) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.trusted, c.trusted) << c.path;
    }
    EXPECT_EQ(probe_file(script.string(), true).kind, Open_Kind::Document) << "opened to be read";
    EXPECT_EQ(probe_file(outside.string(), true).kind, Open_Kind::Document);

    // the applications folders: the data home's, flatpak's, and XDG_DATA_DIRS' absolute ones
    h.env.set("XDG_DATA_DIRS", "relative/share::/opt/x/share/");
    // Of the three parts of XDG_DATA_DIRS, the relative one and the empty one are ignored, and the
    // last counts in spite of its closing slash. Folders below applications belong to it as well,
    // but the folder name must match whole, so "applicationsx" doesn't. The test creates none of
    // these files.
    EXPECT_TRUE(in_applications_dir((h.data / "applications/a.desktop").string()));
    EXPECT_TRUE(in_applications_dir((h.data / "flatpak/exports/share/applications/a.desktop").string()));
    EXPECT_TRUE(in_applications_dir("/var/lib/flatpak/exports/share/applications/a.desktop"));
    EXPECT_TRUE(in_applications_dir("/opt/x/share/applications/sub/a.desktop"));
    EXPECT_FALSE(in_applications_dir("/usr/share/applications/a.desktop")) << "not named any more";
    EXPECT_FALSE(in_applications_dir("relative/share/applications/a.desktop"));
    EXPECT_FALSE(in_applications_dir((h.data / "applicationsx/a.desktop").string()));
}

// Three files are opened before any question is answered, so their questions wait in the window's
// queue and the front one is shown. Each answer takes one away, and the test gives a different
// answer to each: Cancel, Run, Open.
TEST(Open_Probe, UntrustedFilesAreAskedAboutInOrder) {
    Home h;
    const std::string out = (h.dir.path / "ran").string();
    const fs::path one = h.docs / "one.sh", two = h.docs / "two.sh", launcher = h.docs / "notes.desktop";
    for (const fs::path& p : {one, two}) {
        // Each script leaves its working folder in a file named after itself, ran.one or ran.two,
        // so the test can tell which of them ran and where. The rename at the end makes the file
        // appear only once it is complete.
        e2e::write_script(p, "pwd > '" + out + "." + p.stem().string() + ".tmp' && mv '" + out + "." +
                                 p.stem().string() + ".tmp' '" + out + "." + p.stem().string() + "'\n");
    }
    testing::put(launcher.string(), "[Desktop Entry]\nName=Editor\nExec=true\n");
    State s = testing::state_for({h.docs.string()});
    testing::settle(s, load(s));
    testing::settle(s, open_path(s, one.string(), false));
    testing::settle(s, open_path(s, two.string(), false));
    testing::settle(s, open_path(s, launcher.string(), false));
    ASSERT_EQ(s.win->run_queue.size(), 3u);
    Run_Words w = run_words(s);
    EXPECT_EQ(w.title, "Run \u201cone.sh\u201d?");
    EXPECT_NE(w.body.find("is a script"), std::string::npos) << w.body;
    // The count leaves out the question being shown: three in the queue make two more.
    EXPECT_EQ(w.count, "2 more waiting after this one.");
    EXPECT_FALSE(fs::exists(out + ".one")) << "nothing runs before the answer";

    // Cancel: the first goes and nothing runs
    testing::settle(s, update(s, Msg(msg::Run_Trust{true})));
    testing::settle(s, update(s, Msg(msg::Run_Answer{Run_Action::Cancel})));
    // Ticked for the first file and then cancelled, the box must not stay ticked for the next
    // question, or running two.sh would mark it trusted without the user asking for that.
    EXPECT_FALSE(s.win->run_trust) << "each answer clears the tick";
    ASSERT_EQ(s.win->run_queue.size(), 2u);
    EXPECT_EQ(run_words(s).count, "1 more waiting after this one.");
    // Run: the second runs in its own folder
    testing::settle(s, update(s, Msg(msg::Run_Answer{Run_Action::Run})));
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(out + ".two"); }));
    EXPECT_EQ(slurp(out + ".two"), h.docs.string() + "\n");
    // Checked again after the second script has finished: running it must not have started the
    // cancelled one as well.
    EXPECT_FALSE(fs::exists(out + ".one"));
    // the launcher is shown by its Name, the body by its file
    w = run_words(s);
    EXPECT_EQ(w.title, "Launch \u201cEditor\u201d?");
    EXPECT_NE(w.body.find("\u201cnotes.desktop\u201d in"), std::string::npos) << w.body;
    EXPECT_TRUE(w.count.empty());
    // Open: read as a document through the desktop's opener, never run
    const testing::Ran r = testing::settle(s, update(s, Msg(msg::Run_Answer{Run_Action::Open})));
    EXPECT_TRUE(s.win->run_queue.empty());
    // The launcher is handed over as a file to be read, so its Exec line plays no part, and no
    // trust is needed for it.
    EXPECT_EQ(r.opened, std::vector<std::string>{launcher.string()});
    // With the queue empty, an answer that arrives late has no file to act on and must do nothing.
    EXPECT_TRUE(testing::settle(s, update(s, Msg(msg::Run_Answer{Run_Action::Run}))).opened.empty()) << "no question";
}

// gio's file metadata needs a metadata daemon the test machine may lack: a stand-in keeps
// the trusted files in a list and answers `gio info -a metadata::trusted` from it.
TEST(Open_Probe, DontAskAgainMarksTheFileTrusted) {
    Home h;
    const std::string list = (h.dir.path / "trusted").string();
    e2e::write_script(h.bin / "gio", "case \"$1\" in\n"
                                     "  info) grep -qxF \"$4\" '" + list + "' 2>/dev/null && echo 'metadata::trusted: true'\n"
                                     "        echo 'metadata::other: true' ;;\n"
                                     "  set) [ \"$5\" = metadata::trusted ] && [ \"$6\" = true ] && echo \"$4\" >> '" + list + "' ;;\n"
                                     "esac\n");
    const std::string out = (h.dir.path / "ran").string();
    // The name holds an apostrophe, blanks and a $( ) that a shell would try to run, so it only
    // comes through if it is passed on as a single word at every step.
    const fs::path prog = h.docs / "it's a $(tool)";
    // The program appends instead of overwriting, so the number of x lines is the number of runs.
    e2e::write_script(prog, "echo x >> '" + out + "'\n");
    State s = testing::state_for({h.docs.string()});
    testing::settle(s, load(s));
    EXPECT_FALSE(is_trusted(prog.string()));
    testing::settle(s, open_path(s, prog.string(), false));
    ASSERT_EQ(s.win->run_queue.size(), 1u);
    testing::settle(s, update(s, Msg(msg::Run_Trust{true})));
    testing::settle(s, update(s, Msg(msg::Run_Answer{Run_Action::Run})));
    ASSERT_TRUE(testkit::wait_for([&] { return slurp(out) == "x\n"; }));
    // The program's output may be there before the mark is stored. Opening the file again too
    // early could still bring up the question, so the test waits for both.
    ASSERT_TRUE(testkit::wait_for([&] { return is_trusted(prog.string()); }));
    EXPECT_EQ(slurp(list), prog.string() + "\n") << "the path as one word";
    // trusted now: it runs at once, no question
    testing::settle(s, open_path(s, prog.string(), false));
    EXPECT_TRUE(s.win->run_queue.empty());
    ASSERT_TRUE(testkit::wait_for([&] { return slurp(out) == "x\nx\n"; }));
}

}  // namespace
}  // namespace veska_files::openwith_test
