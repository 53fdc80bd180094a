// The file-manager service: URIs to paths, then requests over the bus that start a
// stand-in tanvo-files on PATH, which writes down what it was given.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>

#include "apps/tanvo-shelld/filemanager.hpp"
#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace shelldtest;
namespace fs = std::filesystem;

namespace {

TEST(FileManagerUri, LocalFilesOnly) {
    using tanvo_shelld::filemanager_path_of;
    EXPECT_EQ(filemanager_path_of("file:///home/u/My%20File.txt"), "/home/u/My File.txt");
    EXPECT_EQ(filemanager_path_of("file://localhost/tmp/a"), "/tmp/a");
    EXPECT_EQ(filemanager_path_of("file:///tmp/%c3%A9"), "/tmp/\xC3\xA9");
    EXPECT_EQ(filemanager_path_of("file:///tmp/100%"), "/tmp/100%");
    EXPECT_EQ(filemanager_path_of("file:///tmp/%zz"), "/tmp/%zz");
    EXPECT_FALSE(filemanager_path_of("file:///tmp/a%00b"));
    EXPECT_FALSE(filemanager_path_of("file://server/share/a"));
    EXPECT_FALSE(filemanager_path_of("smb://server/share/a"));
    EXPECT_FALSE(filemanager_path_of("/tmp/a"));
}

struct FileManager : Daemon_Test {
    fs::path bin, log;
    FileManager() { start_at_setup = false; }
    void SetUp() override {
        Daemon_Test::SetUp();
        if (HasFatalFailure()) return;
        bin = world->dir.path / "bin";
        log = world->dir.path / "files.log";
        fs::create_directories(bin);
        // Ends each argument with a bar and each run with a newline, so a path with spaces still
        // shows as one argument.
        std::ofstream(bin / "tanvo-files")
            << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << log.string() << "'\necho >> '" << log.string() << "'\n";
        chmod((bin / "tanvo-files").c_str(), 0755);
        options.env = {"PATH=" + bin.string() + ":" + std::getenv("PATH")};
        daemon = world->start(options);
        ASSERT_TRUE(daemon);
        // The service has a bus name of its own, and calls made before it's owned could fail.
        ASSERT_TRUE(testkit::wait_for([&] { return bus->has_owner("org.freedesktop.FileManager1"); }));
    }
    Reply show(const char* member, const std::vector<std::string>& uris) {
        sd_bus_message* m = nullptr;
        sd_bus_message_new_method_call(bus->bus, &m, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", member);
        // The number of URIs is known only at run time, so the array is built element by element.
        sd_bus_message_open_container(m, 'a', "s");
        for (const std::string& u : uris) sd_bus_message_append(m, "s", u.c_str());
        sd_bus_message_close_container(m);
        sd_bus_message_append(m, "s", "");
        Reply r;
        // Fills the error and the message inside the Reply, which the caller then examines; the
        // request is still ours to release.
        sd_bus_call(bus->bus, m, 20'000'000, &r.error, &r.m);
        sd_bus_message_unref(m);
        return r;
    }
    std::vector<std::string> started() {
        std::ifstream in(log);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        // Several processes append in no fixed order, so the lines are sorted to be comparable.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(FileManager, EachLocalFileStartsTheFileManager) {
    ASSERT_TRUE(show("ShowItems",
                     {"file:///home/u/My%20File.txt", "smb://server/a", "file://elsewhere/b", "file://localhost/tmp/a"})
                    .ok());
    ASSERT_TRUE(show("ShowFolders", {"file:///srv/data"}).ok());
    EXPECT_TRUE(testkit::wait_for([&] { return started().size() == 3; })) << testing::PrintToString(started());
    // ShowItems passes --select and the file, ShowFolders the bare path. The smb URI and the one
    // on another host are skipped without failing the call.
    EXPECT_EQ(started(), (std::vector<std::string>{"--select|/home/u/My File.txt|", "--select|/tmp/a|", "/srv/data|"}));
    EXPECT_TRUE(daemon->wait_log("filemanager: left 2 that aren't local files alone"));
}

TEST_F(FileManager, OneCallOpensAFewWindowsAtMost) {
    std::vector<std::string> many;
    // One more than the 16 allowed in a call. The whole call is refused, and with one URI dropped
    // the same list goes through.
    for (int i = 0; i < 17; ++i) many.push_back("file:///tmp/f" + std::to_string(i));
    Reply r = show("ShowItemProperties", many);
    EXPECT_EQ(r.error_name(), "org.tanvo.Shell1.Error.LimitExceeded");
    many.pop_back();
    ASSERT_TRUE(show("ShowItemProperties", many).ok());
    EXPECT_TRUE(testkit::wait_for([&] { return started().size() == 16; }));
}

}  // namespace
