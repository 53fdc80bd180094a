// The print queues: what the three lpstat commands print, read into queues, and the list
// read from a CUPS scheduler of the test's own (testkit::start_cups) with a default and a
// waiting job.
#include <gtest/gtest.h>

#include "apps/printers/printers.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace {

using printers::printers_parse;
using namespace std::chrono_literals;

TEST(Printers, WhatLpstatPrints) {
    // "printer NoStatus" and "printer  double space" have no usable name and status, so five
    // printer lines give three queues.
    auto list = printers_parse(
        "printer Office_Laser is idle.  enabled since Sun 20 Dec 2026 10:00:00\n"
        "\tForm mounted:\n\tDescription: Office_Laser_2nd  floor \n\tLocation: Room 2\n"
        "printer Lab-Printer disabled since Sun 20 Dec 2026 10:00:00 - Paused\n"
        "\tDescription:\n\tLocation:   \n"
        "printer Busy now printing Busy-3.  enabled since Sun 20 Dec 2026\n"
        "printer NoStatus\n"
        "printer  double space\n"
        "#default\n"
        "system default destination: Office_Laser\n"
        "#jobs\n"
        "Office_Laser-12        root      1024   Sun 20 Dec 2026 10:01:00\n"
        "Office_Laser-13        root      2048   Sun 20 Dec 2026 10:02:00\n"
        "Lab-Printer-7 root 1 Sun\n"
        "Gone-4 root 1 Sun\n"
        "nodash\n");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Office_Laser");
    // The underscores become blanks and the ends are trimmed, but the double blank inside stays.
    EXPECT_EQ(list[0].label, "Office Laser 2nd  floor");
    EXPECT_EQ(list[0].place, "Room 2");
    EXPECT_EQ(list[0].state, "idle");
    EXPECT_EQ(list[0].reason, "");
    // Jobs 12 and 13. "Gone-4" names no listed queue and "nodash" has no job number, so neither is
    // counted anywhere.
    EXPECT_EQ(list[0].jobs, 2);
    EXPECT_TRUE(list[0].is_default);
    EXPECT_EQ(list[1].name, "Lab-Printer");
    EXPECT_EQ(list[1].label, "Lab-Printer") << "an empty description keeps the name";
    EXPECT_EQ(list[1].place, "");
    EXPECT_EQ(list[1].state, "stopped");
    EXPECT_EQ(list[1].reason, "Paused");
    EXPECT_EQ(list[1].jobs, 1) << "the queue is the part before the last \"-\"";
    EXPECT_FALSE(list[1].is_default);
    EXPECT_EQ(list[2].state, "stopped") << "\"now printing\" is not \"is printing\"";

    auto none = printers_parse("printer A is idle.\n#default\nsystem default destination: B\n");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(none[0].is_default) << "a default that names no listed queue marks none";
    EXPECT_EQ(printers_parse("").size(), 0u);
    EXPECT_EQ(printers::printer_pretty("  _Big_Printer_ "), "Big Printer");
}

// Runs the real lpstat against a scheduler set up so that the two queues differ in each field
// checked: one is disabled, described and holds a job, the other is the default, idle and bare.
TEST(Printers, TheQueuesOfAScheduler) {
    auto cups = testkit::start_cups();
    ASSERT_TRUE(cups) << cups.error();
    ASSERT_EQ(cups->add_queue("Office_Laser", {"-D", "Office Laser", "-L", "Room 2"}), "");
    ASSERT_EQ(cups->add_queue("Lab-Printer"), "");
    // The commands below get this environment so that they talk to the test's scheduler.
    const std::vector<std::string> env = cups->env();
    ASSERT_EQ(testkit::run({"lpadmin", "-d", "Lab-Printer"}, env).status, 0);
    ASSERT_EQ(testkit::run({"cupsdisable", "Office_Laser"}, env).status, 0) << "so that its job waits";
    // The shell's printf turns "%%" into "%", so the job starts with "%!PS" and is a tiny
    // PostScript page.
    auto lp = testkit::run({"sh", "-c", "printf '%%!PS\\nshowpage\\n' | lp -d Office_Laser"}, env);
    ASSERT_EQ(lp.status, 0) << lp.output;
    std::vector<printers::Printer> list;
    {
        // printers_list takes no scheduler as an argument; it finds one through this process's
        // environment, which is therefore set around the call.
        testkit::Env_Guard server;
        server.set_all(env);
        list = printers::printers_list();
    }
    ASSERT_EQ(list.size(), 2u) << cups->cupsd.log_text();
    // The order of lpstat's queues is not relied on, so each queue is found by name. The size
    // check above must stop the test first, as both entries are read here.
    const bool office_first = list[0].name == "Office_Laser";
    const printers::Printer& office = list[office_first ? 0 : 1];
    const printers::Printer& lab = list[office_first ? 1 : 0];
    EXPECT_EQ(office.label, "Office Laser");
    EXPECT_EQ(office.place, "Room 2");
    EXPECT_EQ(office.state, "stopped");
    EXPECT_EQ(office.jobs, 1);
    EXPECT_FALSE(office.is_default);
    EXPECT_EQ(lab.label, "Lab-Printer");
    EXPECT_EQ(lab.state, "idle");
    // The job went to Office_Laser by name, so the default queue has none.
    EXPECT_EQ(lab.jobs, 0);
    EXPECT_TRUE(lab.is_default);

    // Points CUPS_SERVER at a path in the test's own folder where nothing listens. With 5 seconds
    // for each of the three commands, the call ends within about 15 seconds.
    testkit::Env_Guard nowhere("CUPS_SERVER", (cups->dir.path / "none").string());
    EXPECT_TRUE(printers::printers_list(5s).empty()) << "no scheduler: no queues";
}

}  // namespace
