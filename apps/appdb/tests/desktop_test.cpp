/*
 * Feeds desktop entries written as string literals to the parser and checks the record that comes
 * back, or that none does. One table covers name, command and category, a second the entries that
 * give no application, and a longer entry checks the other fields and the actions. These go
 * through a local helper that asks for no icon lookup. The last test calls the parser directly,
 * because it needs the lookup switched on and also reads an entry from disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "apps/appdb/appdb.hpp"
#include "testkit/testkit.hpp"

namespace {

// Passing false keeps icon_path empty whatever Icon= says, so the result does not hang on the
// icons installed on the machine. The file name matters where a test looks at the id.
std::optional<appdb::App> parse(std::string_view body, std::string_view file = "app.desktop") {
    return appdb::parse_desktop_text(body, file, false);
}

TEST(AppdbDesktop, ReadsTheKeysTheListNeeds) {
    struct Case {
        const char* name;
        std::string text;
        std::string want_name, want_exec;
        // Rows that say nothing about categories expect Other, which is also what an unknown
        // category gives.
        std::string_view category = "Other";
    };
    // Text appended to this head lands in the main group. Rows that need something before the
    // header, or other line ends, build their start themselves.
    const std::string head = "[Desktop Entry]\nType=Application\n";
    const Case cases[] = {
        {"an empty Name leaves room", head + "Name=\nName=Files\nExec=files\n", "Files", "files"},
        {"the first Name counts", head + "Name=Files\nName=Other\nExec=files\n", "Files", "files"},
        {"localised names are other keys", head + "Name[de]=Dateien\nExec=files %U\n", "files", "files"},
        {"a blank before = makes another key", head + "Name =Foo\nName= Foo \nExec=x\n", "Foo", "x"},
        {"the last Exec counts", head + "Name=A\nExec=first\nExec=second %f\n", "A", "second"},
        {"keys before the header are ignored", "Name=Early\n" + head + "Exec=x\n", "x", "x"},
        {"a header without its bracket",
         head + "Name=A\n[Desktop Entry\nName=B\nExec=ignored\n[Desktop Entry]\nExec=x\n", "A", "x"},
        {"a second main header goes on", head + "Exec=x\n[Other]\nName=No\n[Desktop Entry]\nName=Yes\n", "Yes", "x"},
        {"backslashes stay as written", head + "Name=A\nExec=run a\\sb\n", "A", "run a\\sb"},
        {"a terminal program without a name", head + "Terminal=true\nExec=top -d 1\n", "tanvo-terminal -e top -d 1",
         "tanvo-terminal -e 'top -d 1'"},
        {"Terminal=True is no terminal", head + "Terminal=True\nExec=top\n", "top", "top"},
        {"comments and blank lines", "# c\n\n" + head + "  # Name=No\n\tName = x\nName=A\nExec=a\n", "A", "a"},
        {"CR LF line ends", "[Desktop Entry]\r\nType=Application\r\nName=A\r\nExec=a %F\r\n", "A", "a"},
        {"Development before Utility", head + "Name=A\nExec=a\nCategories=Utility;TextEditor;Development;\n", "A", "a",
         "Development"},
        {"Settings before System", head + "Name=A\nExec=a\nCategories=System;Settings;\n", "A", "a", "Settings"},
        {"a plain substring counts", head + "Name=A\nExec=a\nCategories=GameTool;\n", "A", "a", "Games"},
        {"no known category", head + "Name=A\nExec=a\nCategories=GTK;\n", "A", "a", "Other"},
        {"NoDisplay=True stays visible", head + "Name=A\nExec=a\nNoDisplay=True\n", "A", "a"},
    };
    for (const Case& c : cases) {
        // A refused entry is an empty optional, so the test stops here before the fields are read
        // through it.
        auto app = parse(c.text);
        ASSERT_TRUE(app) << c.name;
        EXPECT_EQ(app->name, c.want_name) << c.name;
        EXPECT_EQ(app->exec, c.want_exec) << c.name;
        EXPECT_EQ(app->category, c.category) << c.name;
    }
}

TEST(AppdbDesktop, RefusesWhatIsNoVisibleApplication) {
    // The value must be exactly "true" to hide an entry; the table above keeps NoDisplay=True
    // visible. Of two Hidden lines the later one decides.
    const std::pair<const char*, std::string> refused[] = {
        {"NoDisplay=true", "[Desktop Entry]\nType=Application\nExec=a\nNoDisplay=true\n"},
        {"Hidden=true", "[Desktop Entry]\nType=Application\nExec=a\nHidden=true\n"},
        {"Type=Link", "[Desktop Entry]\nType=Link\nExec=a\n"},
        {"no Type", "[Desktop Entry]\nExec=a\n"},
        {"an empty Exec", "[Desktop Entry]\nType=Application\nExec=\n"},
        {"no main group", "[Desktop Action x]\nType=Application\nExec=a\n"},
        {"an empty file", ""},
        {"the last Hidden counts", "[Desktop Entry]\nType=Application\nExec=a\nHidden=false\nHidden=true\n"},
    };
    for (auto& [what, text] : refused) EXPECT_FALSE(parse(text)) << what;
}

TEST(AppdbDesktop, RecordFieldsIdsAndActions) {
    // The Actions list drives the result, not the groups. Its empty item is dropped, the blanks
    // around private are trimmed, missing has no group and gives nothing, and new-window counts
    // twice, which makes three. The group unlisted is not in the list and so does not appear.
    auto app = parse(
        "[Desktop Entry]\nType=Application\nName=\xc3\x89"
        "diteur\nExec=editor %U\nIcon=accessories-text-editor\n"
        "StartupWMClass=Editor-Main\nTerminal=false\nActions=new-window;;  private ;missing;new-window\n"
        "MimeType=text/plain; ;text/markdown;\n"
        "[Desktop Action new-window]\nExec=editor --new %U\nIcon=window-new\n"
        "[Desktop Action private]\nName=Private\n"
        "[Desktop Action private]\nName=Private window\nExec=editor --private\n"
        "[Desktop Action unlisted]\nName=Never\nExec=never\n",
        "org.example.Editor.desktop");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->id, "org.example.Editor");
    // Lower-casing reaches beyond ASCII: C3 89 becomes C3 A9. The literal is split because the d
    // of "diteur" is a hex digit and would be read as part of the escape.
    EXPECT_EQ(app->name_lower,
              "\xc3\xa9"
              "diteur");
    // exec_raw keeps the field code that exec loses, since opening files needs to know where they
    // go.
    EXPECT_EQ(app->exec_raw, "editor %U");
    EXPECT_EQ(app->icon, "accessories-text-editor");
    EXPECT_EQ(app->icon_path, "") << "icons were not asked for";
    EXPECT_EQ(app->wm_class, "Editor-Main");
    EXPECT_EQ(app->mime_types, (std::vector<std::string>{"text/plain", "text/markdown"}));
    ASSERT_EQ(app->actions.size(), 3u);
    EXPECT_EQ(app->actions[0].name, "new-window") << "an action without Name is labelled by its id";
    EXPECT_EQ(app->actions[0].exec, "editor --new");
    EXPECT_EQ(app->actions[0].icon, "window-new");
    EXPECT_EQ(app->actions[1].name, "Private window") << "a group without Exec is passed over";
    EXPECT_EQ(app->actions[2].name, "new-window") << "an id listed twice gives two actions";
    auto terminal = parse(
        "[Desktop Entry]\nType=Application\nName=T\nExec=top\nTerminal=true\nActions=a\n"
        "[Desktop Action a]\nExec=top -u %u\n");
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->actions[0].exec, "top -u") << "actions never get the terminal prefix";
    // The suffix comes off only as a whole: a file named just ".desktop" has an empty id, and
    // "x.desk" keeps its full name.
    EXPECT_EQ(parse("[Desktop Entry]\nType=Application\nExec=a\n", ".desktop")->id, "");
    EXPECT_EQ(parse("[Desktop Entry]\nType=Application\nExec=a\n", "x.desk")->id, "x.desk");
}

}  // namespace

namespace {

TEST(AppdbDesktop, IconsAreLookedUpOnlyWhenAsked) {
    testkit::Temp_Dir dir;
    const std::string png = (dir.path / "viewer.png").string();
    // One byte is enough, as a PNG given by absolute path is found without its content being a
    // real picture.
    std::ofstream(png) << "p";
    const std::string text = "[Desktop Entry]\nType=Application\nName=V\nExec=v\nIcon=" + png + "\n";
    EXPECT_EQ(appdb::parse_desktop_text(text, "v.desktop", true)->icon_path, png);
    EXPECT_EQ(appdb::parse_desktop_text(text, "v.desktop", false)->icon_path, "");
    std::ofstream(dir.path / "v.desktop") << text;
    auto app = appdb::parse_desktop((dir.path / "v.desktop").string(), true);
    ASSERT_TRUE(app);
    // The id comes from the last part of the path, not from the folders before it.
    EXPECT_EQ(app->id, "v");
    EXPECT_EQ(app->icon_path, png);
    EXPECT_FALSE(appdb::parse_desktop((dir.path / "none.desktop").string(), true));
}

}  // namespace
