// Which header bar a location shows and what it says: the bin's, the network's (the fixed
// sentence, or a share's readable address), an archive's with its file's name; none for a
// place that only begins like one; a backup's, titled with its time and another computer's
// name.
#include <gtest/gtest.h>

#include "apps/backupwords/backupwords.hpp"
#include "apps/trash/trash.hpp"
#include "apps/veska_files/view/view.hpp"

namespace veska_files::headers_test {
namespace {

TEST(Location_Headers, TheBarOfEachPlaceAndItsWords) {
    State s;
    s.spare_win = std::make_unique<Window>();
    s.bin_files = trash::home_bin() + "/files";
    s.bk_name = "Ext Drive";
    win_add(s, "/home/me", "");
    struct Case {
        std::string where;
        Header_Kind kind;
        std::string words;
    };
    const Case cases[] = {
        {"/home/me", Header_Kind::None, ""},
        {"search://", Header_Kind::Search, ""},
        {s.bin_files, Header_Kind::Bin,
         "Restore puts things back where they were. Emptying the bin deletes them for good."},
        {s.bin_files + "/old folder", Header_Kind::None, ""},
        {"network://", Header_Kind::Network, "Shares that are mounted, and the servers your network announces."},
        {"network://more", Header_Kind::None, ""},
        {"uri:smb://nas:445/Music%20Files/", Header_Kind::Network, "nas/Music Files \u00b7 smb"},
        {"archive:/home/me/Photos 2024.zip!/trip", Header_Kind::Archive,
         "Inside \u201cPhotos 2024.zip\u201d \u2014 open anything to look at a copy; extract to keep it."},
        {"archive:/home/me/a.tar.gz!/", Header_Kind::Archive,
         "Inside \u201ca.tar.gz\u201d \u2014 open anything to look at a copy; extract to keep it."},
        {"backup://", Header_Kind::Backup,
         "Your backups on Ext Drive, newest first. Open one to look through your files as they were then."},
        {"backup://3f9a/Documents", Header_Kind::Backup,
         "As it was then. Open anything to look at a copy; Restore puts it back where it was, and what's there now "
         "goes to the Rubbish Bin."},
        {"backups/old", Header_Kind::None, ""},
    };
    for (const Case& c : cases) {
        s.win->path = c.where;
        EXPECT_EQ(header_kind(s), c.kind) << c.where;
        EXPECT_EQ(header_words(s), c.words) << c.where;
    }
    EXPECT_EQ(restore_label(0), "Restore");
    EXPECT_EQ(restore_label(1), "Restore");
    EXPECT_EQ(restore_label(3), "Restore 3");
}

TEST(Location_Headers, ABackupsTitleSaysWhenAndWhoseItIs) {
    State s;
    s.spare_win = std::make_unique<Window>();
    s.host_name = "desk";
    win_add(s, "backup://", "");
    const std::int64_t now = 1'800'000'000, made = now - 3 * 86'400;
    s.bk_labels = {{.name = "aa", .label = "x", .host = "desk", .unix = made},
                   {.name = "bb", .label = "y", .host = "laptop", .unix = made},
                   {.name = "cc", .label = "z", .host = "", .unix = made},
                   {.name = "dd", .label = "w", .host = "laptop", .unix = 0}};
    const std::string when = backupwords::when_words(made, now, backupwords::Older::Date);
    const std::pair<std::string, std::string> cases[] = {
        {"backup://", ""},  // the list of backups has its sentence only
        {"backup://aa", "Backup from " + when},
        {"backup://aa/Documents/2024", "Backup from " + when},
        {"backup://bb/Music", "Backup of laptop from " + when},
        {"backup://cc", "Backup from " + when},
        {"backup://dd", "Backup"},        // no time known
        {"backup://gone/x", "Backup"},    // not among the known backups
        {"/home/me", ""},
    };
    for (const auto& [where, title] : cases) {
        s.win->path = where;
        EXPECT_EQ(bk_bar_title(s, now), title) << where;
    }
    s.host_name.clear();  // this computer's name unknown: no other computer is named
    s.win->path = "backup://bb";
    EXPECT_EQ(bk_bar_title(s, now), "Backup from " + when);
}

}  // namespace
}  // namespace veska_files
