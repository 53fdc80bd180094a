// The mounts the sidebar lists, and their usage figures beside df's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "apps/veska_files/core/state.hpp"

namespace veska_files {
namespace {

TEST(Places, WhichMountsTheSidebarLists) {
    const struct {
        const char *point, *fstype;
        Mount_Shown want;
    } cases[] = {
        {"/media/me/USB", "vfat", Mount_Shown::Drive},
        {"/run/media/me/Disk", "ext4", Mount_Shown::Drive},
        {"/mnt/nas", "cifs", Mount_Shown::Share},
        {"/mnt/box", "fuse.sshfs", Mount_Shown::Share},
        {"/media", "tmpfs", Mount_Shown::No},
        {"/mediation/x", "ext4", Mount_Shown::No},
        {"/", "ext4", Mount_Shown::No},
        {"/home", "ext4", Mount_Shown::No},
    };
    for (const auto& c : cases) EXPECT_EQ(mount_shown(c.point, c.fstype), c.want) << c.point;
}

// statvfs's figures are df's: its size and what is available, in bytes.
TEST(Places, UsageFiguresAreDfs) {
    const std::string home = std::getenv("HOME");
    const Side_Entry e = usage_of(home);
    ASSERT_TRUE(e.has_usage);
    FILE* df = ::popen(("df -B1 --output=size,avail '" + home + "'").c_str(), "r");
    ASSERT_TRUE(df);
    char buf[512];
    std::string text;
    while (std::size_t n = std::fread(buf, 1, sizeof buf, df)) text.append(buf, n);
    ASSERT_EQ(::pclose(df), 0) << text;
    std::istringstream in(text.substr(text.find('\n') + 1));
    std::int64_t size = 0, avail = 0;
    in >> size >> avail;
    EXPECT_EQ(e.total_bytes, size);
    // Others may write between the two looks: a few blocks either way.
    EXPECT_NEAR(double(e.free_bytes), double(avail), 1 << 20);
    EXPECT_GE(e.used_frac, 0.0f);
    EXPECT_LE(e.used_frac, 1.0f);
    EXPECT_FALSE(usage_of(home + "/missing").has_usage);
}

}  // namespace
}  // namespace veska_files
