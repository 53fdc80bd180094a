// The user timer and service that run `tanvo-backup auto`, as systemd reads them, and what
// is said when the timer won't start.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/tanvo-backup/tests/support.hpp"
#include "apps/tanvo-backup/timer.hpp"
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

TEST(Units, WhyTheTimerWontStart) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Failed to connect to user scope bus via local transport: No medium found\n",
         "no user service manager (systemd --user) runs for you, and it's what starts them on time "
         "(systemctl said: \u201cFailed to connect to user scope bus via local transport: No medium found\u201d)"},
        {"System has not been booted with systemd as init system (PID 1). Can't operate.\n",
         "no user service manager (systemd --user) runs for you, and it's what starts them on time "
         "(systemctl said: \u201cSystem has not been booted with systemd as init system (PID 1). Can't "
         "operate\u201d)"},
        {"Failed to start tanvo-backup.timer: Unit tanvo-backup.timer not found.\n",
         "their timer wouldn't start (systemctl said: \u201cFailed to start tanvo-backup.timer: Unit "
         "tanvo-backup.timer not found\u201d)"},
        {"", "their timer wouldn't start"},
    };
    for (const auto& [said, why] : cases) EXPECT_EQ(timer_why(said), why) << said;
}

}  // namespace
}  // namespace backuptool::test
