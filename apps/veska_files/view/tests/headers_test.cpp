// Which header bar a location shows and what it says: the bin's, the network's (the fixed
// sentence, or a share's readable address), an archive's with its file's name; none for a
// place that only begins like one.
#include <gtest/gtest.h>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/view/view.hpp"

namespace veska_files {
namespace {

TEST(Location_Headers, TheBarOfEachPlaceAndItsWords) {
    State s;
    s.spare_win = std::make_unique<Window>();
    s.bin_files = trash::home_bin() + "/files";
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

}  // namespace
}  // namespace veska_files
