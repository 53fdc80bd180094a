// The Apps pane: default applications read and set through the real gio in a private data
// and config folder and checked with xdg-mime, the terminal in defaults.conf, autostart.conf
// and the autostart folder's entries read and rewritten, the dialogs' answers merged with
// changes made meanwhile, and the view built from the state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/appdb/appdb.hpp"
#include "apps/veska_settings/testing/kit.hpp"
#include "apps/veska_settings/testing/pane_tree.hpp"

namespace apps_test {

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as "", so a missing file shows up as a failed comparison and
// not as an error of its own.
std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Replaces the whole file. The stream is a temporary, closed at the end of the statement, so the
// text is there for whatever the test does next.
void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

constexpr std::string_view image_types = "image/png;image/jpeg;image/gif;image/webp;image/bmp;";

// A home of the test's own with two picture viewers installed, indexed as the distribution's
// update-desktop-database indexes them; no system folder holds any application.
struct Desktop {
    // Declared first because the members below are built from its path, and members are
    // initialised in the order they are declared.
    testkit::Temp_Dir home{"apps-home"};
    fs::path apps = home.path / ".local/share/applications";
    Env h{"HOME", home.path.string()};
    Env data{"XDG_DATA_HOME", (home.path / ".local/share").string()};
    // Points at a folder that stays empty, so that the applications of the machine running the
    // tests can't appear in the lists compared below.
    Env dirs{"XDG_DATA_DIRS", (home.path / "system").string()};
    Env config{"XDG_CONFIG_HOME", (home.path / ".config").string()};
    Desktop() {
        fs::create_directories(home.path / "system");
        fs::create_directories(home.path / ".config/tanvo");
        for (const char* name : {"Photos", "Pixview"})
            write(apps / ("org.example." + std::string(name) + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
                      "\nExec=/bin/cat %f\nMimeType=" + std::string(image_types) + "\n");
        // gio finds the applications of a type through this cache. Photos stands first on each
        // line, which makes it the default as long as no mimeapps.list says otherwise.
        std::string cache = "[MIME Cache]\n";
        for (std::string_view t : DEFAULT_KINDS[4].types)
            cache += std::string(t) + "=org.example.Photos.desktop;org.example.Pixview.desktop;\n";
        write(apps / "mimeinfo.cache", cache);
    }
    fs::path tanvo() const { return home.path / ".config/tanvo"; }
};

// Asks a program other than gio, so that a test doesn't check gio's writing with gio's own
// reading. The answer keeps its ".desktop" ending and loses its line end.
std::string xdg_default(std::string_view type) {
    std::string out = capture("xdg-mime query default " + sh_quote(type));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Only the folder is set; nothing is read until apps_load or a first build of the view.
State state_in(const fs::path& tanvo) {
    State s;
    s.conf_dir = tanvo.string();
    return s;
}

// A listing as the job would send it, but without terminal_names, so update has to cope with their
// absence. `seq` must not be lower than that of a listing already taken, or the message is
// dropped.
Msg listed(std::vector<std::vector<Handler>> handlers, std::vector<std::string> terminals, int seq) {
    return Msg{Apps_Listed{carry(Apps_Lists{std::move(handlers), std::move(terminals)}), seq}};
}

// Flattens each entry to one string, so that order, text and switch are compared together: a
// switched-off "second" becomes "off:second".
std::vector<std::string> commands(const std::vector<Startup_Entry>& list) {
    std::vector<std::string> out;
    for (const Startup_Entry& e : list) out.push_back((e.on ? "" : "off:") + e.command);
    return out;
}

}  // namespace

TEST(Apps_Defaults, GioOutputGivesEachHandlerOnceTheDefaultFirst) {
    testkit::Temp_Dir dir{"apps-db"};
    write(dir.path / "org.example.Photos.desktop", "[Desktop Entry]\nType=Application\nName=Photos\nExec=photos\n");
    appdb::App_List apps = appdb::scan({dir.path.string()}, false);
    // Six lines name an application and two handlers come out. Photos is met as the default, again
    // as registered and again in lower case; Unknown.Viewer keeps its first spelling and, not
    // being in the database, its id as name; the bare ".desktop" leaves an empty id and is
    // skipped. The "\r" of the first line must not end up in the id.
    const std::string output =
        "Default application for “image/png”: org.example.Photos.desktop\r\n"
        "Registered applications:\n"
        "\torg.example.Photos.desktop\n"
        "\tUnknown.Viewer.desktop\n"
        "\tunknown.viewer.desktop\n"
        "Recommended applications:\n"
        "\torg.example.photos.desktop\n"
        "\t.desktop\n";
    std::vector<Handler> want = {{"org.example.Photos", "Photos"}, {"Unknown.Viewer", "Unknown.Viewer"}};
    EXPECT_EQ(handlers_of_gio(output, apps), want);
    EXPECT_TRUE(handlers_of_gio("No default applications for “image/png”\n", apps).empty());
    EXPECT_TRUE(handlers_of_gio("", apps).empty());
}

TEST(Apps_Defaults, ChoosingAPictureViewerSetsAllFiveTypesAndXdgMimeAgrees) {
    Desktop d;
    State s = state_in(d.tanvo());
    Runtime rt(s, update);
    rt.run(apps_list(s));
    ASSERT_TRUE(rt.settle());
    ASSERT_TRUE(s.apps.handlers_known);
    ASSERT_EQ(s.apps.handlers.size(), default_kind_count);
    std::vector<Handler> viewers = {{"org.example.Photos", "Photos"}, {"org.example.Pixview", "Pixview"}};
    // Kind 4 is the pictures row, the only one the private cache has handlers for. This is an
    // ASSERT because the lines below index into the list.
    ASSERT_EQ(s.apps.handlers[4], viewers);
    EXPECT_EQ(s.apps.chosen_ids[4], "org.example.Photos");
    EXPECT_TRUE(s.apps.handlers[0].empty());

    // Picks Pixview, second in the list. The job sets the default and lists again, and as the
    // default comes first, Pixview has moved from index 1 to index 0 by the end.
    rt.send(Msg{Apps_Open{4, 1}});
    EXPECT_EQ(s.apps.chosen_ids[4], "org.example.Pixview") << "shown before gio has run";
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.apps.chosen_ids[4], "org.example.Pixview") << "and what gio reports afterwards";
    EXPECT_EQ(s.apps.handlers[4][0].id, "org.example.Pixview");
    for (std::string_view type : DEFAULT_KINDS[4].types)
        EXPECT_EQ(xdg_default(type), "org.example.Pixview.desktop") << type;
    // One gio call per type, in the table's order.
    const std::string list = slurp(d.home.path / ".config/mimeapps.list");
    // Each search begins at the previous hit, so the types must appear in the table's order and
    // not merely be present.
    std::size_t at = 0;
    for (std::string_view type : DEFAULT_KINDS[4].types) {
        std::size_t found = list.find(std::string(type) + "=org.example.Pixview.desktop", at);
        ASSERT_NE(found, std::string::npos) << type << "\n" << list;
        at = found;
    }
}

TEST(Apps_Defaults, AnIdOfAnyBytesReachesGioAsOneArgument) {
    testkit::Temp_Dir shims{"apps-gio"};
    write(shims.path / "gio", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> \"" + (shims.path / "calls").string() +
                                  "\"\necho >> \"" + (shims.path / "calls").string() + "\"\n");
    fs::permissions(shims.path / "gio", fs::perms::owner_all);
    Env path("PATH", shims.path.string() + ":" + std::getenv("PATH"));
    Config_Dir config;
    State s = state_in(config.tanvo());
    Runtime rt(s, update);
    // A quote, spaces and a semicolon: read by a shell, the part after the semicolon would run and
    // create the file checked for at the end.
    const std::string odd = "it's a; touch " + (shims.path / "pwned").string();
    rt.send(listed({{}, {{odd, "Odd"}}}, {}, 1));
    // Kind 0 was given an empty list, so the odd handler is kind 1, index 0. It is already the one
    // shown as chosen, and choosing it still runs the job.
    rt.send(Msg{Apps_Open{1, 0}});
    ASSERT_TRUE(rt.settle());
    const std::string calls = slurp(shims.path / "calls");
    // Only the first call is compared, because the listing that follows the change calls gio too.
    // Three arguments mean that the whole id arrived as one.
    EXPECT_EQ(calls.substr(0, calls.find('\n')), "3|mime|x-scheme-handler/mailto|" + odd + ".desktop|") << calls;
    EXPECT_FALSE(fs::exists(shims.path / "pwned"));
}

TEST(Apps_Defaults, OnlyAKindAndIndexInsideTheListsAreTaken) {
    Config_Dir config;
    State s = state_in(config.tanvo());
    // One list more than there are kinds, so that kind 7 exists in the data and still has to be
    // refused because the table ends at 6.
    std::vector<std::vector<Handler>> eight(8, std::vector<Handler>{{"a", "A"}});
    EXPECT_EQ(spent(update(s, listed(eight, {}, 1))), "none");
    // In turn: a kind past the table, a negative kind, an index one past a list of one, and a
    // negative index.
    for (Apps_Open bad : {Apps_Open{7, 0}, Apps_Open{-1, 0}, Apps_Open{2, 1}, Apps_Open{2, -1}})
        EXPECT_EQ(spent(update(s, Msg{bad})), "none") << bad.kind << " " << bad.index;
    EXPECT_EQ(spent(update(s, Msg{Apps_Open{2, 0}})), "job apps_default_job");
    // Fewer lists than kinds: the others have no default.
    update(s, listed({{{"x", "X"}}}, {}, 2));
    EXPECT_EQ(s.apps.chosen_ids, (std::vector<std::string>{"x", "", "", "", "", "", ""}));
    // A listing that began before the one taken is dropped, and frees its payload.
    std::size_t held = carried_count();
    update(s, listed({{{"old", "Old"}}}, {}, 1));
    EXPECT_EQ(s.apps.chosen_ids[0], "x");
    EXPECT_EQ(carried_count(), held);
}

TEST(Apps_Terminal, TheChoiceIsWrittenToDefaultsConfKeepingTheRest) {
    Config_Dir config;
    config.write("defaults.conf", "# mine\nother = 1\nterminal = kitty\n\nmore = 2\n");
    State s = state_in(config.tanvo());
    apps_load(s);
    EXPECT_EQ(s.apps.terminal, "kitty");
    update(s, listed({}, {"foot", "xterm"}, 1));
    // kitty isn't installed: the first one is shown, and nothing is written for it.
    Pane_Tree tree(apps_view);
    tree.build(s);
    EXPECT_TRUE(tree.shows("foot"));
    EXPECT_EQ(slurp(config.tanvo() / "defaults.conf"), "# mine\nother = 1\nterminal = kitty\n\nmore = 2\n");

    // Two terminals are listed, so index 2 is one past the end; neither the state nor the file may
    // change.
    EXPECT_EQ(spent(update(s, Msg{Apps_Term{2}})), "none");
    EXPECT_EQ(s.apps.terminal, "kitty");
    update(s, Msg{Apps_Term{1}});
    EXPECT_EQ(s.apps.terminal, "xterm");
    // The old line is taken out and the new one goes at the end. The comment and the other keys
    // keep their order, while the blank line is not kept.
    EXPECT_EQ(slurp(config.tanvo() / "defaults.conf"), "# mine\nother = 1\nmore = 2\nterminal = xterm\n");
}

// A terminal with a desktop entry is shown by the entry's name (the desktop's own as
// "Terminal"), one without by its command.
TEST(Apps_Terminal, TerminalsAreShownByTheirEntrysName) {
    Desktop d;
    testkit::Temp_Dir bin{"apps-bin"};
    for (const char* t : {"tanvo-console", "xterm"}) {
        write(bin.path / t, "#!/bin/sh\n");
        fs::permissions(bin.path / t, fs::perms::owner_all);
    }
    write(d.apps / "tanvo-console.desktop", "[Desktop Entry]\nType=Application\nName=Terminal\nExec=tanvo-console\n");
    // The system folders stay on PATH for the tools the jobs run, so terminals of the machine
    // running the test may be listed as well. Hence the "at least 2" below, and the loop over
    // whatever follows the first.
    Env path{"PATH", bin.path.string() + ":/usr/bin:/bin"};
    State s = state_in(d.tanvo());
    Runtime rt(s, update);
    rt.run(apps_list(s));
    ASSERT_TRUE(rt.settle());
    ASSERT_GE(s.apps.terminals.size(), 2u);
    ASSERT_EQ(s.apps.terminal_names.size(), s.apps.terminals.size());
    // First by the order of TERMINALS, not by the order of the folder. Its shown name differs from
    // its command, which is what the last check relies on.
    EXPECT_EQ(s.apps.terminals[0], "tanvo-console");
    EXPECT_EQ(s.apps.terminal_names[0], "Terminal");
    // Holds for the machine's own terminals too, since XDG_DATA_DIRS leads to an empty folder and
    // their desktop entries aren't found.
    for (std::size_t i = 1; i < s.apps.terminals.size(); ++i)
        EXPECT_EQ(s.apps.terminal_names[i], s.apps.terminals[i]) << "no entry: its command";
    Pane_Tree tree(apps_view);
    tree.build(s);
    EXPECT_FALSE(tree.shows("tanvo-console"));
}

TEST(Apps_Startup, TheFileReadsAsItsLinesSay) {
    struct Case {
        std::string_view text;
        std::vector<std::string> want;
    };
    // What follows the "#" decides: a space, a tab or nothing makes a comment, and anything else a
    // switched-off command. A "#" after a space ends a command, so "run here   # and a note" is
    // "run here". Blank lines give no entry, "\r" is trimmed, and a last line without a line end
    // still counts.
    const Case cases[] = {
        {"# a note\n#\ta tab\n#\n", {}},
        {"#off --x\n  on --y  \n", {"off:off --x", "on --y"}},
        {"run here   # and a note\n#gone # with a note\n#   \n", {"run here", "off:gone"}},
        {"\n\n  \t\n#  \n", {}},
        {"one\r\ntwo", {"one", "two"}},
    };
    for (const Case& c : cases) EXPECT_EQ(commands(startup_parse(c.text)), c.want) << c.text;
}

TEST(Apps_Startup, SavingKeepsCommentsAndASwitchOffAndOnIsByteIdentical) {
    Config_Dir config;
    config.write("autostart.conf", "# mine, at the top\nfirst --a\n\n#\tand a tabbed one\n#second\n#\nthird # why\n");
    State s = state_in(config.tanvo());
    apps_load(s);
    ASSERT_EQ(commands(s.apps.startup), (std::vector<std::string>{"first --a", "off:second", "third"}));
    // The first save tidies the file: comment lines move to the top, and the blank line, the bare
    // "#" and the note after "third" go. The round trip below is therefore compared with this
    // saved text and not with the file as first written.
    update(s, Msg{Apps_Startup{1, true}});
    const std::string saved = slurp(config.tanvo() / "autostart.conf");
    EXPECT_EQ(saved, "# mine, at the top\n#\tand a tabbed one\nfirst --a\nsecond\nthird\n");
    update(s, Msg{Apps_Startup{0, false}});
    EXPECT_EQ(slurp(config.tanvo() / "autostart.conf"),
              "# mine, at the top\n#\tand a tabbed one\n#first --a\nsecond\nthird\n");
    update(s, Msg{Apps_Changed{}});  // the watch sees the program's own write
    update(s, Msg{Apps_Startup{0, true}});
    EXPECT_EQ(slurp(config.tanvo() / "autostart.conf"), saved);
    // Three commands, so index 3 is refused and the file isn't written again.
    EXPECT_EQ(spent(update(s, Msg{Apps_Startup{3, true}})), "none");
    EXPECT_EQ(slurp(config.tanvo() / "autostart.conf"), saved);
}

TEST(Apps_Startup, AFileWithoutCommentsGainsTheHeader) {
    Config_Dir config;
    config.write("autostart.conf", "only\n");
    State s = state_in(config.tanvo());
    apps_load(s);
    update(s, Msg{Apps_Startup{0, false}});
    // The switched-off command is written as "#only" with no space, which keeps it apart from the
    // header's "# " lines when the file is read again.
    EXPECT_EQ(slurp(config.tanvo() / "autostart.conf"),
              "# What Tanvo starts when you log in (Settings ▸ Apps & Startup).\n"
              "# One command a line; a # against a command switches it off.\n#only\n");
}

TEST(Apps_Startup, AddingAndRemovingCommands) {
    Config_Dir config;
    State s = state_in(config.tanvo());
    apps_load(s);
    EXPECT_TRUE(s.apps.startup.empty()) << "no file yet";
    // Spaces around a command are trimmed, and one made only of spaces adds nothing but still
    // closes the dialog, so four rounds leave three commands.
    for (const char* typed : {"  syncer --background  ", "   ", "b", "c"}) {
        update(s, Msg{Apps_Add{true}});
        EXPECT_TRUE(s.apps.startup_add_open);
        EXPECT_EQ(veska::text_view(s.apps.startup_add), "") << "emptied on opening";
        // Has to come after Apps_Add{true}, which empties the field.
        veska::text_set(s.apps.startup_add, typed);
        update(s, Msg{Apps_Added{}});
        EXPECT_FALSE(s.apps.startup_add_open);
    }
    EXPECT_EQ(commands(s.apps.startup), (std::vector<std::string>{"syncer --background", "b", "c"}));
    // Index 3 is past the three commands, so no question is opened, and the confirmation after it
    // finds nothing to remove.
    update(s, Msg{Apps_Drop{3}});
    EXPECT_EQ(s.apps.startup_drop, -1);
    EXPECT_EQ(spent(update(s, Msg{Apps_Drop_Do{}})), "none");
    EXPECT_EQ(s.apps.startup.size(), 3u);
    update(s, Msg{Apps_Drop{1}});
    EXPECT_EQ(s.apps.startup_drop, 1);
    update(s, Msg{Apps_Drop_Do{}});
    EXPECT_EQ(s.apps.startup_drop, -1);
    EXPECT_EQ(commands(s.apps.startup), (std::vector<std::string>{"syncer --background", "c"}));
    // Only the end is compared, because a file that began without comments has gained the header.
    EXPECT_TRUE(slurp(config.tanvo() / "autostart.conf").ends_with("\nsyncer --background\nc\n"));
}

TEST(Apps_Startup, AChangeMadeWhileADialogIsOpenIsMergedWithItsAnswer) {
    Config_Dir config;
    config.write("autostart.conf", "# top\na\nb\n");
    State s = state_in(config.tanvo());
    apps_load(s);

    // Adding: the outside line is not read under the open field, and not lost after it.
    update(s, Msg{Apps_Add{true}});
    // Written behind the pane's back; Apps_Changed then plays the part of the file watch. The list
    // has to stay as it was until the dialog is answered.
    config.write("autostart.conf", "# top\na\nb\nfrom-elsewhere\n");
    update(s, Msg{Apps_Changed{}});
    EXPECT_EQ(commands(s.apps.startup), (std::vector<std::string>{"a", "b"}));
    veska::text_set(s.apps.startup_add, "mine");
    update(s, Msg{Apps_Added{}});
    // The file is read again before the new command is added, so the outside line comes before
    // "mine".
    EXPECT_EQ(slurp(config.tanvo() / "autostart.conf"), "# top\na\nb\nfrom-elsewhere\nmine\n");

    // Removing: the command asked about goes, wherever the change moved it.
    update(s, Msg{Apps_Drop{1}});
    config.write("autostart.conf", "# top\nnew-first\na\nb\nfrom-elsewhere\nmine\n");
    update(s, Msg{Apps_Changed{}});
    update(s, Msg{Apps_Drop_Do{}});
    EXPECT_EQ(slurp(config.tanvo() / "autostart.conf"), "# top\nnew-first\na\nfrom-elsewhere\nmine\n");

    // Gone meanwhile: nothing else is removed.
    update(s, Msg{Apps_Drop{0}});
    config.write("autostart.conf", "# top\na\n");
    update(s, Msg{Apps_Changed{}});
    update(s, Msg{Apps_Drop_Do{}});
    EXPECT_EQ(commands(s.apps.startup), (std::vector<std::string>{"a"}));
    EXPECT_EQ(slurp(config.tanvo() / "autostart.conf"), "# top\na\n");

    // A dialog closed without an answer reads what waited.
    update(s, Msg{Apps_Add{true}});
    config.write("autostart.conf", "# top\na\nz\n");
    update(s, Msg{Apps_Changed{}});
    update(s, Msg{Apps_Add{false}});
    EXPECT_EQ(commands(s.apps.startup), (std::vector<std::string>{"a", "z"}));
}

TEST(Apps_Startup, DesktopEntriesOfTheAutostartFolder) {
    Config_Dir config;
    const fs::path dir = config.dir.path / "autostart";
    // Only a translated name, so the file name without its ending is used; with no line that
    // switches it off, the entry is on.
    write(dir / "zz.desktop", "[Desktop Entry]\nName[de]=Wolke\nExec=cloud\n");
    // Off, although the later Hidden line says false.
    write(dir / "b.desktop", "[Desktop Entry]\nName=Beta\nHidden=true\nHidden = false\nExec=b\n");
    // "True" with a capital isn't one of the accepted words, so the entry counts as off.
    write(dir / "a.desktop", "[Desktop Entry]\nName=Alpha\nX-GNOME-Autostart-enabled=True\nExec=a\n");
    write(dir / "c.desktop",
          "[Desktop Entry]\nName=Gamma\n=odd\nX-GNOME-Autostart-enabled=yes\nExec=c\nX-GNOME-Autostart-enabled=1\n");
    write(dir / "notes.txt", "Name=Not an entry\n");
    // A folder with the right ending; like notes.txt, it must not be listed.
    fs::create_directories(dir / "sub.desktop");
    State s = state_in(config.tanvo());
    apps_load(s);
    std::vector<std::pair<std::string, bool>> got;
    for (const Startup_Entry& e : s.apps.startup_theirs) got.emplace_back(e.name, e.on);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                       {"Alpha", false}, {"Beta", false}, {"Gamma", true}, {"zz", true}}));

    Runtime rt(s, update);
    // Indexes follow the list sorted by name: 1 is Beta, 2 is Gamma, and 4 is one past the end and
    // ignored. The state changes at once, before the job has written the file.
    rt.send(Msg{Apps_Their{1, true}});
    EXPECT_TRUE(s.apps.startup_theirs[1].on);
    rt.send(Msg{Apps_Their{2, false}});
    rt.send(Msg{Apps_Their{4, false}});
    ASSERT_TRUE(rt.settle());
    // Switching on removes both Hidden lines, which would otherwise keep the entry off, and
    // appends the enabled line because there was none.
    EXPECT_EQ(slurp(dir / "b.desktop"), "[Desktop Entry]\nName=Beta\nExec=b\nX-GNOME-Autostart-enabled=true\n");
    // The first enabled line is changed where it stands and the second removed. Lines that aren't
    // understood, such as "=odd", are kept as they are.
    EXPECT_EQ(slurp(dir / "c.desktop"), "[Desktop Entry]\nName=Gamma\n=odd\nX-GNOME-Autostart-enabled=false\nExec=c\n");
    // Read from the files again, so the checks below don't merely see the state set when the
    // messages were sent.
    apps_startup_load(s);
    EXPECT_TRUE(s.apps.startup_theirs[1].on);
    EXPECT_FALSE(s.apps.startup_theirs[2].on);
}

TEST(Apps_View, RowsFollowTheState) {
    Config_Dir config;
    State s = state_in(config.tanvo());
    Pane_Tree tree(apps_view);
    tree.build(s);
    EXPECT_TRUE(s.apps.apps_loaded);
    auto count = [&](std::string_view text) {
        auto all = tree.texts();
        return std::ranges::count(all, text);
    };
    // One for each kind of file. The dashes number eight because the terminal's row shows one too.
    EXPECT_EQ(count("Asking what this machine has…"), 7);
    EXPECT_EQ(count("—"), 8);
    EXPECT_TRUE(tree.shows("No terminal is installed."));
    EXPECT_TRUE(tree.shows("Nothing extra runs when you log in."));
    EXPECT_FALSE(tree.shows("Apps that start themselves"));

    std::vector<std::vector<Handler>> handlers(7);
    handlers[4] = {{"org.example.Photos", "Photos"}, {"org.example.Pixview", "Pixview"}};
    update(s, listed(handlers, {"foot"}, 1));
    // Set by hand, because a listing shows its first handler as chosen. This makes the view look
    // the id up instead of falling back to index 0.
    s.apps.chosen_ids[4] = "org.example.Pixview";
    // The fields are command, name, path and switch. With "syncer" off, "clock" and "Chat" make
    // the two things counted below.
    s.apps.startup = {{"syncer", {}, {}, false}, {"clock", {}, {}, true}};
    s.apps.startup_theirs = {{{}, "Chat", "/somewhere/chat.desktop", true}};
    tree.build(s);
    EXPECT_TRUE(tree.shows("Photos and pictures."));
    EXPECT_TRUE(tree.shows("A mailto: link opens here. Nothing installed handles this yet."));
    EXPECT_TRUE(tree.shows("What Super+Return opens, and what Files' \"Open in Terminal\" uses."));
    EXPECT_TRUE(tree.shows("Pixview")) << "the chosen viewer is shown";
    EXPECT_TRUE(tree.shows("2 things run when you log in."));
    EXPECT_TRUE(tree.shows("Switched off"));
    EXPECT_TRUE(tree.shows("Apps that start themselves"));
    ASSERT_NE(tree.select_named("Images"), veska::Node{});
    // The click only hands back the button's message, which isn't passed to update, so the dialog
    // is still closed at the end of this block.
    const Msg* drop = tree.click(tree.button("Remove clock"));
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(std::get<Apps_Drop>(*drop).index, 1);
    EXPECT_FALSE(tree.shows("Remove this?"));

    update(s, Msg{Apps_Drop{0}});
    tree.build(s);
    EXPECT_TRUE(tree.shows("syncer will no longer run when you log in."));
    update(s, Msg{Apps_Drop{-1}});
    // With everything off the count is zero, though all three entries are still in the lists.
    s.apps.startup_theirs[0].on = false;
    s.apps.startup[1].on = false;
    tree.build(s);
    EXPECT_TRUE(tree.shows("Nothing extra runs when you log in."));
}

}  // namespace apps_test
