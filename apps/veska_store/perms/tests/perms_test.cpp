/*
 * Feeds literal permission texts to the parser, the layering step and the row builders, and
 * compares what comes out. An app's own key-file text is read into lists by kind, the user's
 * override is applied on top, and the result becomes switch rows; the permission store's
 * tab-separated table becomes rows by a separate path. Rows are flattened to text first, so one
 * string comparison covers their order, wording and flags together.
 */
#include <gtest/gtest.h>

#include "apps/veska_store/perms/perms.hpp"

using namespace veska_store;

namespace {

// The rows as "key text on asked risky" lines, for tables of cases.
std::string rows_text(const std::vector<Perm>& rows) {
    // Each row ends in a line feed, so no rows at all gives "", which is what the cases without a
    // row expect.
    std::string out;
    for (const Perm& r : rows)
        out += r.key + " | " + r.text + " | " + (r.on ? "on" : "off") + (r.asked ? " asked" : "") +
               (r.risky ? " risky" : "") + "\n";
    return out;
}

std::string now(std::string own, std::string over = "") {
    return rows_text(perms_now(Perms_State{.id = "org.x.App", .loaded = true, .own = own, .over = over}));
}

}  // namespace

TEST(StorePerms, ReadKeyFile) {
    // The first shared= stands before any group and the last sockets= in a group that isn't read,
    // so neither may reach a list. Doubled brackets, spaces around names and empty items between
    // semicolons are tolerated; lines without a key or an equals sign are skipped.
    Perm_Set s = perm_set_read("# comment\nshared=ignored\n[[Context]]\n  sockets = x11; wayland ;;\n"
                               "filesystems=home:ro;xdg-download\nother=1\n=x\nno equals\n"
                               "[Session Bus Policy]\norg.a=talk\norg.b=none\norg.c=own\n"
                               "[System Bus Policy]\norg.d=see\n[Other]\nsockets=cups\n");
    EXPECT_EQ(s.lists[0], std::vector<std::string>{});
    EXPECT_EQ(s.lists[1], (std::vector<std::string>{"x11", "wayland"}));
    EXPECT_EQ(s.lists[4], (std::vector<std::string>{"home:ro", "xdg-download"}));
    // For bus names, talk and own both give the plain name, while none is kept as a refusal with
    // "!" in front.
    EXPECT_EQ(s.lists[5], (std::vector<std::string>{"org.a", "!org.b", "org.c"}));
    EXPECT_EQ(s.lists[6], (std::vector<std::string>{"org.d"}));
    EXPECT_EQ(strip_mode("home:ro"), "home");
    // Only a known mode at the end is cut, so ":b" stays part of the path; a text that is nothing
    // but ":ro" is left whole.
    EXPECT_EQ(strip_mode("~/a:b:create"), "~/a:b");
    EXPECT_EQ(strip_mode(":ro"), ":ro");
    EXPECT_EQ(strip_mode("host"), "host");
}

TEST(StorePerms, Layering) {
    Perm_Set eff = perm_set_read("[Context]\nfilesystems=home;home:ro;~/Music:ro;host\nsockets=x11\n");
    // "!home" removes both home and home:ro. "~/Music" is added beside "~/Music:ro" because the
    // texts differ, "host" is not repeated, and refusing a socket the app never had leaves no
    // trace.
    perm_apply(eff, perm_set_read("[Context]\nfilesystems=!home;~/Music;host;~/Games\nsockets=!nothing\n"));
    EXPECT_EQ(eff.lists[4], (std::vector<std::string>{"~/Music:ro", "host", "~/Music", "~/Games"}));
    EXPECT_EQ(eff.lists[1], std::vector<std::string>{"x11"});
    EXPECT_TRUE(fs_has(eff.lists[4], "~/Music"));
    EXPECT_FALSE(fs_has(eff.lists[4], "home"));
}

// X11 gets a row only once Wayland is gone, and a refused permission keeps its row, switched off.
// "asked" is missing where the app's own text alone would give no such row, as for a home folder
// granted by the override.
TEST(StorePerms, Rows) {
    struct Case {
        const char* name;
        const char* own;
        const char* over;
        const char* rows;
    } cases[] = {
        {"x11 beside wayland", "[Context]\nsockets=x11;wayland;\n", "", ""},
        {"wayland taken away", "[Context]\nsockets=x11;wayland;\n", "[Context]\nsockets=!wayland\n",
         "sockets=x11 | Other X11 windows, and what's typed into them | on risky\n"},
        {"downloads to read", "[Context]\nfilesystems=xdg-download:ro;\n", "",
         "filesystems=xdg-download | Your Downloads folder | on asked\n"},
        {"downloads turned off", "[Context]\nfilesystems=xdg-download:ro;\n", "[Context]\nfilesystems=!xdg-download\n",
         "filesystems=xdg-download | Your Downloads folder | off asked\n"},
        {"home given by the user first",
         "[Context]\nshared=network\n", "[Context]\nfilesystems=home:ro;\n",
         "filesystems=home | All the files in your home folder | on risky\n"
         "shared=network | The network and the internet | on asked\n"},
        {"other folders",
         "[Context]\nfilesystems=~/Games:create;xdg-download/Books:ro;/tmp;/tmp/cache;xdg-run/pipewire-0;"
         "xdg-config/kdeglobals:ro\n",
         "",
         "filesystems=~/Games | The folder ~/Games | on asked\n"
         "filesystems=xdg-download/Books | The folder Downloads/Books (to read) | on asked\n"
         "filesystems=/tmp/cache | The folder /tmp/cache | on asked\n"},
        {"one folder in both", "[Context]\nfilesystems=~/Music:ro\n", "[Context]\nfilesystems=~/Music\n",
         "filesystems=~/Music | The folder ~/Music (to read) | on asked\n"},
        {"talk to Flatpak", "[Session Bus Policy]\norg.freedesktop.Flatpak=talk\n", "",
         "talk=org.freedesktop.Flatpak | Running programs outside its sandbox | on asked risky\n"},
        {"talk refused", "[Session Bus Policy]\norg.freedesktop.Flatpak=talk\n",
         "[Session Bus Policy]\norg.freedesktop.Flatpak=none\n",
         "talk=org.freedesktop.Flatpak | Running programs outside its sandbox | off asked risky\n"},
        {"everyday permissions make no row", "[Context]\nsockets=wayland;fallback-x11;\nshared=ipc\ndevices=dri\n", "", ""},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(now(c.own, c.over), c.rows) << c.name;
}

TEST(StorePerms, StoreRows) {
    // The heading, an object without a row of its own and a line with too few fields give nothing.
    // The data column may be absent; "no" and "NONE" read as off, a blank permission as on.
    Perms_State p{.asked = "Table\tObject\tApp\tPermissions\tData\n"
                           "devices\tcamera\torg.x.App\tno\t0x00\n"
                           "background\tbackground\torg.x.App\tyes\n"
                           "notifications\tnotification\torg.x.App\t \n"
                           "location\tlocation\torg.x.App\tNONE\n"
                           "screenshot\tscreenshot\torg.x.App\tEXACT\n"
                           "devices\tspeakers\torg.x.App\tyes\n"
                           "short\tline\n"};
    EXPECT_EQ(rows_text(perms_asked(p)), "store=devices/camera | The camera | off asked\n"
                                         "store=background/background | Running in the background | on asked\n"
                                         "store=notifications/notification | Showing notifications | on asked\n"
                                         "store=location/location | Your location | off asked\n"
                                         "store=screenshot/screenshot | Taking screenshots | on asked\n");
    EXPECT_TRUE(perms_asked(Perms_State{}).empty());
    EXPECT_TRUE(perms_now(Perms_State{}).empty());
    // Comes last, since it empties the text the rows above were read from.
    perms_state_free(p);
    EXPECT_TRUE(p.asked.empty());
}
