// The live-session check over fixture kernel command lines: "boot=live" anywhere, even
// inside a longer word, makes a live session, and the answer is kept for the process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_welcome/view/view.hpp"
#include "testkit/testkit.hpp"

namespace veska_welcome {
namespace {

TEST(Welcome_Live, BootLiveAnywhereIsALiveSessionReadOnce) {
    testkit::Temp_Dir dir{"cmdline"};
    const auto live = dir.path / "live", plain = dir.path / "plain";
    std::ofstream(live) << "BOOT_IMAGE=/vmlinuz quiet xboot=liveish splash\n";
    std::ofstream(plain) << "BOOT_IMAGE=/vmlinuz root=/dev/sda1 ro\n";
    EXPECT_TRUE(live_session(live.c_str()));
    EXPECT_TRUE(live_session(plain.c_str())) << "read once per process";
}

}  // namespace
}  // namespace veska_welcome
