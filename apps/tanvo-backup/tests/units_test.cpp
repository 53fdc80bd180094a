// The user timer and service that run `tanvo-backup auto`, as systemd reads them.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/tanvo-backup/tests/support.hpp"
#include "testkit/testkit.hpp"

namespace backuptool::test {
namespace {

namespace fs = std::filesystem;

TEST(Units, TheTimerAndServiceVerify) {
    testkit::Temp_Dir dir;
    const fs::path units = testkit::source_dir() / "apps/tanvo-backup/systemd";
    // The service names the program where the install puts it; here it is the one just built.
    std::string service = read_text((units / "tanvo-backup.service").string());
    const std::string installed = "@TANVO_BIN@/tanvo-backup";
    ASSERT_NE(service.find(installed), std::string::npos);
    service.replace(service.find(installed), installed.size(), tool_path());
    write_text((dir.path / "tanvo-backup.service").string(), service);
    fs::copy_file(units / "tanvo-backup.timer", dir.path / "tanvo-backup.timer");
    auto r = testkit::run({"systemd-analyze", "verify", "--man=no", "--user",
                           (dir.path / "tanvo-backup.timer").string(), (dir.path / "tanvo-backup.service").string()},
                          {"SYSTEMD_LOG_LEVEL=notice"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("tanvo-backup"), std::string::npos) << r.output;  // nothing said about them
}

}  // namespace
}  // namespace backuptool::test
