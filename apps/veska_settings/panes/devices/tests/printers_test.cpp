// The Devices pane's printers: what the three lpstat commands print, read into queues,
// and the list, the default and a test page against a private CUPS scheduler of the
// test's own (its own configuration and socket, CUPS_SERVER pointing there, queues on
// file devices).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "apps/veska_settings/testing/kit.hpp"

using namespace settings_test;
using namespace std::chrono_literals;

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Printers, WhatLpstatPrints) {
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
    EXPECT_EQ(list[0].label, "Office Laser 2nd  floor");
    EXPECT_EQ(list[0].place, "Room 2");
    EXPECT_EQ(list[0].state, "idle");
    EXPECT_EQ(list[0].reason, "");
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
    EXPECT_EQ(printer_pretty("  _Big_Printer_ "), "Big Printer");
}

TEST(Printers, AnIndexOutsideTheListDoesNothing) {
    State s;
    s.devices.printers = printers_parse("printer A is idle.\n");
    EXPECT_EQ(text(update(s, Msg{Print_Default{1}})), "none");
    EXPECT_EQ(text(update(s, Msg{Print_Test{-1}})), "none");
    Cmd ask = update(s, Msg{Print_Default{0}});
    EXPECT_EQ(text(ask), "job printers_ask");
    EXPECT_TRUE(s.devices.printers[0].is_default) << "the choice shows at once";
    testkit::Temp_Dir nocups("nocups");
    Env server("CUPS_SERVER", (nocups.path / "none").string());
    Runtime rt(s, update);
    rt.run(std::move(ask));
    EXPECT_TRUE(rt.settle());
    EXPECT_TRUE(s.devices.printers.empty()) << "what CUPS has, read again: nothing";
}

// A CUPS scheduler of the test's own. The build root has no CUPS filters, so its programs
// folder holds one that copies a PostScript job through, named by the queue's small PPD;
// the scheduler writes what it gives into the queue's file, made writable beforehand.
struct Private_Cups {
    testkit::Temp_Dir dir{"cups"};
    testkit::Process cupsd;
    std::filesystem::path socket, out;
    std::optional<Env> server, server_root, home;

    std::string start() {
        namespace fs = std::filesystem;
        const fs::path d = dir.path;
        for (const char* sub : {"root", "cache", "spool/tmp", "state", "run", "bin/filter", "out", "home"})
            fs::create_directories(d / sub);
        socket = d / "run" / "cups.sock";
        out = d / "out";
        for (const char* sub : {"daemon", "backend", "notifier"}) fs::create_directory_symlink("/usr/lib/cups/" + std::string(sub), d / "bin" / sub);
        std::ofstream(d / "bin/filter/passthrough") << "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; fi\nexec cat\n";
        ::chmod((d / "bin/filter/passthrough").c_str(), 0755);
        std::ofstream(d / "file.ppd") << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                                         "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"FILE.PPD\"\n"
                                         "*Manufacturer: \"Test\"\n*Product: \"(File)\"\n*ModelName: \"File printer\"\n"
                                         "*ShortNickName: \"File printer\"\n*NickName: \"File printer\"\n"
                                         "*cupsFilter: \"application/postscript 0 passthrough\"\n"
                                         "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n*PageSize A4: \"\"\n"
                                         "*CloseUI: *PageSize\n*DefaultImageableArea: A4\n*ImageableArea A4: \"0 0 595 842\"\n"
                                         "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n";
        std::ofstream(d / "root/cupsd.conf") << "Listen " << socket.string()
                                             << "\nLogLevel warn\nWebInterface No\n<Location />\n  Order allow,deny\n  "
                                                "Allow all\n</Location>\n<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n    Order "
                                                "deny,allow\n  </Limit>\n</Policy>\n";
        std::ofstream(d / "root/cups-files.conf")
            << "ServerRoot " << (d / "root").string() << "\nServerBin " << (d / "bin").string() << "\nCacheDir "
            << (d / "cache").string() << "\nStateDir " << (d / "state").string() << "\nRequestRoot "
            << (d / "spool").string() << "\nTempDir " << (d / "spool/tmp").string()
            << "\nErrorLog stderr\nAccessLog stderr\nPageLog stderr\nFileDevice Yes\n";
        for (const char* p : {"", "root", "cache", "spool", "state", "run", "bin", "bin/filter", "home"})
            ::chmod((d / p).c_str(), 0755);
        ::chmod(out.c_str(), 01777);
        auto p = testkit::spawn({"cupsd", "-f", "-c", (d / "root/cupsd.conf").string(), "-s",
                                 (d / "root/cups-files.conf").string()},
                                {.log = d / "cupsd.log"});
        if (!p) return p.error();
        cupsd = std::move(*p);
        if (!testkit::wait_for_socket(socket, 20s)) return "cupsd did not start: " + cupsd.log_text();
        server.emplace("CUPS_SERVER", socket.string());
        server_root.emplace("CUPS_SERVERROOT", (d / "root").string());
        home.emplace("HOME", (d / "home").string());
        return {};
    }
    std::string add(const std::string& name, std::vector<std::string> more = {}) {
        const std::filesystem::path file = out / (name + ".prn");
        std::ofstream{file};
        ::chmod(file.c_str(), 0666);
        std::vector<std::string> argv{"lpadmin", "-p", name, "-E", "-v", "file:" + file.string(),
                                      "-P", (dir.path / "file.ppd").string()};
        argv.insert(argv.end(), more.begin(), more.end());
        auto r = testkit::run(argv, {"CUPS_SERVER=" + socket.string()});
        return r.status == 0 ? std::string() : r.output;
    }
};

TEST(Printers, ListDefaultAndTestPageOnAPrivateScheduler) {
    Private_Cups cups;
    std::string failed = cups.start();
    ASSERT_EQ(failed, "");
    ASSERT_EQ(cups.add("Office_Laser", {"-D", "Office Laser", "-L", "Room 2"}), "");
    ASSERT_EQ(cups.add("Lab-Printer"), "");
    ASSERT_EQ(testkit::run({"lpadmin", "-d", "Office_Laser"}, {"CUPS_SERVER=" + cups.socket.string()}).status, 0);
    // The test page, in the data folder CUPS_DATADIR names.
    testkit::Temp_Dir data("cupsdata");
    std::filesystem::create_directories(data.path / "data");
    std::ofstream(data.path / "data/testprint") << "%!PS-Adobe-3.0\n% the test page\nshowpage\n";
    Env datadir("CUPS_DATADIR", data.path.string());

    State s;
    s.pane = Pane::Devices;
    Runtime rt(s, update);
    rt.run(printers_list(s));
    ASSERT_TRUE(rt.settle());
    ASSERT_TRUE(s.devices.printers_loaded);
    ASSERT_EQ(s.devices.printers.size(), 2u) << cups.cupsd.log_text();
    int office = s.devices.printers[0].name == "Office_Laser" ? 0 : 1;
    const Printer& o = s.devices.printers[std::size_t(office)];
    EXPECT_EQ(o.label, "Office Laser");
    EXPECT_EQ(o.place, "Room 2");
    EXPECT_EQ(o.state, "idle");
    EXPECT_TRUE(o.is_default);
    EXPECT_FALSE(s.devices.printers[std::size_t(1 - office)].is_default);

    rt.send(Msg{Print_Default{1 - office}});
    EXPECT_TRUE(s.devices.printers[std::size_t(1 - office)].is_default) << "shown at once";
    ASSERT_TRUE(rt.settle());
    ASSERT_EQ(s.devices.printers.size(), 2u);
    EXPECT_EQ(s.devices.printers[std::size_t(1 - office)].name, "Lab-Printer");
    EXPECT_TRUE(s.devices.printers[std::size_t(1 - office)].is_default) << "read again from CUPS";
    EXPECT_FALSE(s.devices.printers[std::size_t(office)].is_default);

    rt.send(Msg{Print_Test{office}});
    ASSERT_TRUE(rt.settle());
    const auto page = cups.out / "Office_Laser.prn";
    EXPECT_TRUE(testkit::wait_for([&] { return slurp(page).find("the test page") != std::string::npos; }, 30s))
        << cups.cupsd.log_text();
}

}  // namespace
