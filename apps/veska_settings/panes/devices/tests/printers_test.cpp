// The Devices pane's printers: the list, the default and a test page against a private
// CUPS scheduler of the test's own (testkit::start_cups: its own configuration and socket,
// CUPS_SERVER pointing there, queues on file devices).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "apps/veska_settings/testing/kit.hpp"
#include "testkit/services.hpp"

namespace printers_test {

using namespace settings_test;
using namespace std::chrono_literals;

namespace {

// A file that isn't there yet reads as empty, which lets the test page be waited for before CUPS
// has created it.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What lpstat prints is read by `printers` (its Printers.WhatLpstatPrints).
TEST(Printers, AnIndexOutsideTheListDoesNothing) {
    State s;
    // With one printer 0 is the sole valid index, so 1 and -1 lie just outside either end.
    s.devices.printers = printers_parse("printer A is idle.\n");
    EXPECT_EQ(text(update(s, Msg{Print_Default{1}})), "none");
    EXPECT_EQ(text(update(s, Msg{Print_Test{-1}})), "none");
    // The command is kept and not run yet, so the next check sees what update alone changed.
    Cmd ask = update(s, Msg{Print_Default{0}});
    EXPECT_EQ(text(ask), "job printers_ask");
    EXPECT_TRUE(s.devices.printers[0].is_default) << "the choice shows at once";
    testkit::Temp_Dir nocups("nocups");
    // Has to be set before the job runs: it points to a socket that doesn't exist, so the
    // machine's own CUPS is neither asked nor changed.
    Env server("CUPS_SERVER", (nocups.path / "none").string());
    Runtime rt(s, update);
    rt.run(std::move(ask));
    EXPECT_TRUE(rt.settle());
    EXPECT_TRUE(s.devices.printers.empty()) << "what CUPS has, read again: nothing";
}

TEST(Printers, ListDefaultAndTestPageOnAPrivateScheduler) {
    auto cups = testkit::start_cups();
    ASSERT_TRUE(cups) << cups.error();
    Env server;
    server.set_all(cups->env());
    ASSERT_EQ(cups->add_queue("Office_Laser", {"-D", "Office Laser", "-L", "Room 2"}), "");
    ASSERT_EQ(cups->add_queue("Lab-Printer"), "");
    ASSERT_EQ(testkit::run({"lpadmin", "-d", "Office_Laser"}, cups->env()).status, 0);
    // The test page, in the data folder CUPS_DATADIR names.
    testkit::Temp_Dir data("cupsdata");
    std::filesystem::create_directories(data.path / "data");
    // The line "the test page" is what the last check looks for in the printed output.
    std::ofstream(data.path / "data/testprint") << "%!PS-Adobe-3.0\n% the test page\nshowpage\n";
    Env datadir("CUPS_DATADIR", data.path.string());

    State s;
    s.pane = Pane::Devices;
    Runtime rt(s, update);
    rt.run(printers_list(s));
    ASSERT_TRUE(rt.settle());
    ASSERT_TRUE(s.devices.printers_loaded);
    ASSERT_EQ(s.devices.printers.size(), 2u) << cups->cupsd.log_text();
    // The order of the list is not taken for granted; the other printer is 1 - office from here
    // on.
    int office = s.devices.printers[0].name == "Office_Laser" ? 0 : 1;
    // A reference into the list, good until the list is read again; the checks after the next
    // message index it anew.
    const Printer& o = s.devices.printers[std::size_t(office)];
    EXPECT_EQ(o.label, "Office Laser");
    EXPECT_EQ(o.place, "Room 2");
    EXPECT_EQ(o.state, "idle");
    EXPECT_TRUE(o.is_default);
    EXPECT_FALSE(s.devices.printers[std::size_t(1 - office)].is_default);

    // The mark must move at once, and then again be there after the list has been replaced by what
    // CUPS reports.
    rt.send(Msg{Print_Default{1 - office}});
    EXPECT_TRUE(s.devices.printers[std::size_t(1 - office)].is_default) << "shown at once";
    ASSERT_TRUE(rt.settle());
    ASSERT_EQ(s.devices.printers.size(), 2u);
    EXPECT_EQ(s.devices.printers[std::size_t(1 - office)].name, "Lab-Printer");
    EXPECT_TRUE(s.devices.printers[std::size_t(1 - office)].is_default) << "read again from CUPS";
    EXPECT_FALSE(s.devices.printers[std::size_t(office)].is_default);

    rt.send(Msg{Print_Test{office}});
    ASSERT_TRUE(rt.settle());
    const auto page = cups->out / "Office_Laser.prn";
    // settle covers handing the job over, but the scheduler prints in its own time, so the queue's
    // output file is polled.
    EXPECT_TRUE(testkit::wait_for([&] { return slurp(page).find("the test page") != std::string::npos; }, 30s))
        << cups->cupsd.log_text();
}

}  // namespace

}  // namespace printers_test
