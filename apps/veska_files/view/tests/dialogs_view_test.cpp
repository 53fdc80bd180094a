// The palette's and the settings' dialogs and the desktop's surfaces, built as the toolkit
// builds them: what they show for the state, and the surfaces one per screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <format>

#include "apps/veska_files/desktop/desktop.hpp"
#include "apps/veska_files/places/network.hpp"
#include "apps/veska_files/testing/view_rig.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::dialogs_view_test {
namespace {

// Checks dialogs and desktop surfaces by the text they put on screen. The usual path is to send a
// message through update, settle what it returns, build, and then look for words; a change to the
// state shows up after the next build, not before. Built replaces the rig's own shows with a
// search through shows_anywhere, so the checks below all go through that. active_dialog gives the
// number of the open dialog, with 0 for none.
struct Built : testing::View_Rig {
    using View_Rig::View_Rig;
    bool shows(std::string_view text) const { return testing::shows_anywhere(*this, text); }
};

TEST(Dialogs_View, SettingsWords) {
    EXPECT_EQ(folder_views_words(0), "No folder keeps a view of its own.");
    EXPECT_EQ(folder_views_words(1), "1 folder keeps a view of its own.");
    EXPECT_EQ(folder_views_words(3), "3 folders keep a view of their own.");
}

TEST(Dialogs_View, PaletteAndSettingsShowWhatTheStateHolds) {
    testkit::Temp_Dir t("files-dialogs");
    testing::put(t.path.string() + "/a.txt");
    Built b(t.path.string());
    b.build();
    // Not there before the palette opens, so finding it afterwards shows that the palette brought
    // it.
    EXPECT_FALSE(b.shows("New folder   \u00b7   Ctrl+Shift+N"));

    testing::settle(b.s, update(b.s, Msg(msg::Palette_Open{})));
    b.build();
    EXPECT_EQ(active_dialog(b.s), 16);
    EXPECT_TRUE(b.shows("View"));  // the groups while nothing is typed
    EXPECT_TRUE(b.shows("New folder   \u00b7   Ctrl+Shift+N"));
    // No label holds "nf" as it stands in "New file"; the letters are matched apart. With text
    // typed, the row also names its group.
    veska::text_set(b.s.win->commands_text, "nf");
    testing::settle(b.s, update(b.s, Msg(msg::Palette_Changed{})));
    b.build();
    EXPECT_TRUE(b.shows("File \u203a New file"));
    // No Palette_Changed is sent this time, so the words must come from the build reading the text
    // itself.
    veska::text_set(b.s.win->commands_text, "qqqq");
    b.build();
    EXPECT_TRUE(b.shows("No command matches."));

    // The settings take the palette's place.
    testing::settle(b.s, update(b.s, Msg(msg::Settings_Open{})));
    EXPECT_FALSE(b.s.win->commands_open);
    b.build();
    EXPECT_EQ(active_dialog(b.s), 17);
    EXPECT_TRUE(b.shows("No folder keeps a view of its own."));
    EXPECT_TRUE(b.shows("Show thumbnails on network shares"));
    // Written straight into the state, past the messages, to see that the dialog counts what it
    // finds there: two entries give the plural sentence.
    b.s.folder_views = {{"/a", 0}, {"/b", 2}};
    b.build();
    EXPECT_TRUE(b.shows("2 folders keep a view of their own."));
    testing::settle(b.s, update(b.s, Msg(msg::Settings_Close{})));
    EXPECT_EQ(active_dialog(b.s), 0);
}

// The properties of a file with every row shown, in windows down to lower than a small
// laptop's screen: the details scroll where they don't fit, and Close stays inside the window.
TEST(Dialogs_View, ThePropertiesKeepCloseInsideALowWindow) {
    testkit::Temp_Dir t("files-props-view");
    testing::put(t.path.string() + "/a.txt", "hello");
    // A second name for the same file raises its link count to 2, for the "Hard links" row looked
    // up at the end.
    std::filesystem::create_hard_link(t.path / "a.txt", t.path / "b.txt");
    for (const veska::Vec2 size : {veska::Vec2{1180, 740}, veska::Vec2{854, 480}, veska::Vec2{854, 300}, veska::Vec2{854, 240}}) {
        SCOPED_TRACE(std::format("{}x{}", size.x, size.y));
        Built b(t.path.string());
        b.size = size;
        b.s.win->selection.rows = {0};
        b.s.win->selection.cursor = 0;
        // The selection is filled in by hand, so its version has to be raised by hand as well for
        // the change to be noticed by code that compares versions.
        ++b.s.win->selection.version;
        testing::settle(b.s, update(b.s, Msg(msg::Props_Start{false})));
        ASSERT_TRUE(b.s.win->props_loaded);
        b.build();
        b.build();
        const veska::Node close = b.overlay_node_of("Close");
        const veska::Node_Data* d = veska::node_get(b.ui.tree, close);
        // Stops the test here, since the lines below read through the pointer.
        ASSERT_NE(d, nullptr);
        EXPECT_GE(d->abs.y, 0);
        // The bottom edge counts, not just the top: in the 240 high window the button must end at
        // 240 or above.
        EXPECT_LE(d->abs.y + d->abs.h, size.y);
        // The row must still be in the tree when the window is too low to show the details at
        // once.
        EXPECT_NE(b.overlay_node_of("Hard links"), veska::Node{});
    }
}

// Tab goes through every detail of the properties, each one object a reader reads as its
// label and value, then the permission boxes and Close.
TEST(Dialogs_View, EveryDetailOfThePropertiesIsATabStopNamedByItsLabel) {
    testkit::Temp_Dir t("files-props-reach");
    testing::put(t.path.string() + "/a.txt", "x");
    std::filesystem::create_hard_link(t.path / "a.txt", t.path / "b.txt");
    Built b(t.path.string());
    b.s.win->selection.rows = {0};
    b.s.win->selection.cursor = 0;
    ++b.s.win->selection.version;
    testing::settle(b.s, update(b.s, Msg(msg::Props_Start{false})));
    ASSERT_TRUE(b.s.win->props_loaded);
    b.build();
    b.build();
    std::vector<std::string> order;
    std::string size_said;
    // One lap takes 17 stops; the limit of 40 ends the test if Tab never comes back to where it
    // began.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(veska::focus_next(b.ui, false));
        b.build();
        const veska::Node_Data* d = veska::node_get(b.ui.tree, b.ui.tree.focus);
        ASSERT_NE(d, nullptr);
        const std::string name(d->access.name);
        // The lap is over when the first name collected comes round again.
        if (!order.empty() && name == order.front()) break;
        if (d->access.role == veska::Role::Label) {
            order.push_back(name);
            if (name == "Size") size_said = d->access.describe;
        } else {
            // Boxes are folded into one word, so the list checks their number and place and not
            // their names. A stop with no name becomes "?", which is in no expected list and so
            // fails the comparison.
            order.push_back(name.empty() ? "?" : d->access.role == veska::Role::Checkbox ? "box" : name);
        }
    }
    // Seven labelled details, nine permission boxes and Close. Adding a row to the properties
    // means adding it here in Tab order.
    const std::vector<std::string> want = {"Kind",        "Size", "Where", "Modified", "Owner", "Hard links",
                                           "Permissions", "box",  "box",   "box",      "box",   "box",
                                           "box",         "box",  "box",   "box",      "Close"};
    std::vector<std::string> from_kind = order;
    // The lap may start anywhere, so it is turned until "Kind" leads: Close, Kind, Size becomes
    // Kind, Size, Close. Without a "Kind" the list stays as it was and the comparison fails.
    std::rotate(from_kind.begin(), std::find(from_kind.begin(), from_kind.end(), "Kind"), from_kind.end());
    EXPECT_EQ(from_kind, want);
    // The file holds the single character "x". The value is taken from the description, which a
    // reader says after the name.
    EXPECT_EQ(size_said, "1 B (1 byte)");
}

TEST(Dialogs_View, BulkRenameShowsSevenRowsAndItsSummary) {
    testkit::Temp_Dir t("files-bulk-view");
    for (int i = 0; i < 12; ++i) testing::put(t.path.string() + std::format("/f{:02}.txt", i));
    // A thirteenth file that stays unselected, so the 12 in the title is shown to come from the
    // selection and not from the folder.
    testing::put(t.path.string() + "/zz.txt");
    Built b(t.path.string());
    for (std::size_t r = 0; r < 12; ++r) b.s.win->selection.rows.insert(std::int64_t(r));
    testing::settle(b.s, update(b.s, Msg(msg::Rename_Sel{})));
    b.build();
    EXPECT_EQ(active_dialog(b.s), 13);
    EXPECT_TRUE(b.shows("Rename 12 items"));
    // Counting from f00, the seventh row is f06 and the eighth would be f07; 12 names less 7 rows
    // leave the 5 in the next check.
    EXPECT_TRUE(b.shows("f06.txt"));
    EXPECT_FALSE(b.shows("f07.txt"));
    EXPECT_TRUE(b.shows("\u2026and 5 more"));
    EXPECT_TRUE(b.shows("No names change yet."));
    EXPECT_TRUE(b.shows("Rename 0"));
    veska::text_set(b.s.win->bulk_find, "f00");
    // The find text fits one name of the twelve, and the replacement puts a dot in front of it, so
    // exactly one new name is bad.
    veska::text_set(b.s.win->bulk_replace, ".f00");
    testing::settle(b.s, update(b.s, Msg(msg::Bulk_Changed{})));
    b.build();
    EXPECT_TRUE(b.shows(".f00.txt"));
    EXPECT_TRUE(b.shows("1 new name can't be used: already taken, given twice, containing a /, or starting with a "
                        "dot (which would hide it)."));
    // The same single match with a usable name: the complaint gives way to the count of changes,
    // in the summary and on the button.
    veska::text_set(b.s.win->bulk_replace, "g00");
    testing::settle(b.s, update(b.s, Msg(msg::Bulk_Changed{})));
    b.build();
    EXPECT_TRUE(b.shows("1 of 12 names change."));
    EXPECT_TRUE(b.shows("Rename 1"));
    testing::settle(b.s, update(b.s, Msg(msg::Bulk_Mode{1})));
    b.build();
    EXPECT_TRUE(b.shows("# is a counter (### gives 001), * is the old name. The extension stays."));
    // No pattern was typed, so this name comes from the one the window already holds; it also
    // shows the extension kept.
    EXPECT_TRUE(b.shows("f001.txt"));
    testing::settle(b.s, update(b.s, Msg(msg::Bulk_Close{})));
    EXPECT_EQ(active_dialog(b.s), 0);
}

TEST(Dialogs_View, CompressShowsTheNameTheKindAndAPasswordForALockedZip) {
    testkit::Temp_Dir t("files-compress-view");
    std::filesystem::create_directories(t.path / "Photos");
    Built b(t.path.string());
    b.s.win->selection.rows.insert(0);
    testing::settle(b.s, update(b.s, Msg(msg::Compress_Sel{})));
    b.build();
    EXPECT_EQ(active_dialog(b.s), 14);
    EXPECT_TRUE(b.shows("Compress \u201cPhotos\u201d"));
    // The extension is a text of its own beside the name field, so it can be looked for alone.
    EXPECT_TRUE(b.shows(".zip"));
    EXPECT_TRUE(b.shows("Zip \u2014 opens anywhere"));
    EXPECT_FALSE(b.shows("Password"));
    testing::settle(b.s, update(b.s, Msg(msg::Compress_Format{Arc_Format::Zip_Locked})));
    b.build();
    EXPECT_TRUE(b.shows("Anyone with the password can open it. On Windows it opens in 7-Zip; Windows' own "
                        "Explorer can't open it."));
    testing::settle(b.s, update(b.s, Msg(msg::Compress_Format{Arc_Format::Tar_Zst})));
    // From the locked zip to another kind: the extension follows, and the note that belongs to the
    // password goes away again.
    b.build();
    EXPECT_TRUE(b.shows(".tar.zst"));
    EXPECT_FALSE(b.shows("Anyone with the password can open it. On Windows it opens in 7-Zip; Windows' own "
                         "Explorer can't open it."));
    testing::settle(b.s, update(b.s, Msg(msg::Compress_Cancel{})));
    EXPECT_EQ(active_dialog(b.s), 0);
}

// The sign-in names the place it is for, and offers a guest visit by share name only on an
// smb server's own listing.
TEST(Dialogs_View, SignInOffersAGuestShareOnlyOnAnSmbServer) {
    testkit::Temp_Dir t("files-sign-in-view");
    Built b(t.path.string());
    const std::string guest = "Or open a share as a guest, by its name \u2014 a public one needs no password.";
    // One sign-in to try: the folder the window is at, whether the sign-in is for that folder, the
    // address waiting to be opened if there is one, and what the dialog should then say and offer.
    struct Case {
        const char* path;
        bool here;
        const char* pending;
        const char* title;
        bool guest;
    };
    // A server counts as such with or without the slash at its end. A share below it, another
    // protocol and a waiting address each take the guest offer away.
    const Case cases[] = {
        {"uri:smb://nas/", true, "", "Sign in to the server", true},
        {"uri:smb://nas", true, "", "Sign in to the server", true},
        {"uri:smb://nas/music", true, "", "Sign in to the server", false},
        {"uri:sftp://host", true, "", "Sign in to the server", false},
        {"", false, "smb://nas/music", "Password needed", false},
    };
    for (const Case& c : cases) {
        if (*c.path) b.s.win->path = c.path;
        b.s.net_creds_open = true;
        b.s.net_creds_browse = c.here;
        b.s.net_pending_uri = c.pending;
        b.s.net_win = b.s.win->id;
        b.build();
        // The waiting address comes first, otherwise the window's path without its four characters
        // "uri:". A case therefore needs one of the two, as cutting an empty path would throw.
        const std::string place = *c.pending ? std::string(c.pending) : std::string(c.path).substr(4);
        EXPECT_TRUE(b.shows(c.title)) << c.path << c.pending;
        EXPECT_TRUE(b.shows(pretty_uri(place))) << place;
        EXPECT_TRUE(b.shows("Connect"));
        EXPECT_EQ(b.shows(guest), c.guest) << c.path;
        EXPECT_EQ(b.shows("Open as guest"), c.guest) << c.path;
    }
    // The sign-in is still open, but the id is now another window's, so this one must report no
    // dialog.
    b.s.net_win = b.s.win->id + 1;
    EXPECT_EQ(active_dialog(b.s), 0) << "it shows only in the window that asked";
}

TEST(Dialogs_View, DesktopSurfacesOnePerScreen) {
    testkit::Temp_Dir t("files-desk-view");
    testing::put(t.path.string() + "/Desktop/a.txt");
    testing::put(t.path.string() + "/Desktop/b.txt");
    Built b(t.path.string() + "/Desktop");
    b.s.desktop_mode = true;
    b.s.desk_folder = t.path.string() + "/Desktop";
    b.s.win->desktop = true;
    const std::vector<veska::Screen> two = {{.name = "DP-1"}, {.name = "DP-2"}};
    testing::settle(b.s, desk_screens_changed(b.s, two));
    std::vector<veska::Surface_Desc> out;
    surfaces(b.s, out);
    // The loop and the builds below index two surfaces, so a different count has to stop the test.
    ASSERT_EQ(out.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i].kind, platform::Surface_Kind::Layer);
        EXPECT_EQ(out[i].layer_output, two[i].name);
        EXPECT_EQ(out[i].layer.layer, 1u);  // under the windows, over the wallpaper
        EXPECT_TRUE(out[i].transparent);
    }
    // The first screen's surface shows both icons and none of the window's frame.
    b.ui.surface_tag = out[0].tag;
    b.build();
    EXPECT_TRUE(b.shows("a.txt"));
    EXPECT_TRUE(b.shows("b.txt"));
    EXPECT_FALSE(b.shows("Home"));
    // The second screen gets its surface without the icons; a file must not show up on both.
    b.ui.surface_tag = out[1].tag;
    b.build();
    EXPECT_FALSE(b.shows("a.txt"));
}

}  // namespace
}  // namespace veska_files
