// The program itself: with no desktop to open its window on it says why, its name first,
// and ends with status 1, so whoever started it sees that it failed.
#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/testkit.hpp"

namespace veska_tasks {
namespace {

TEST(Program, AFailedStartSaysWhyAndEndsWithStatus1) {
    const std::filesystem::path program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tanvo-tasks";
    auto r = testkit::run({program.string()}, {"WAYLAND_DISPLAY=", "DISPLAY=", "VESKA_BACKEND=", "TANVOSOCK="});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("tanvo-tasks: Platform\n"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace veska_tasks
