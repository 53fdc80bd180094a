// For tests: a small FUSE file system of its own (textfile-test-fs) mounted in a temporary
// folder: `size` bytes of room, no fallocate, and with `time_step` n every time shown cut
// down to a multiple of n seconds. Unmounted, and its server ended, when the record goes.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "testkit/testkit.hpp"

namespace textfile::testing {

struct Test_Fs {
    testkit::Temp_Dir dir{"test-fs"};
    testkit::Process server;
    std::filesystem::path root;  // the mounted file system
    Test_Fs() = default;
    Test_Fs(const Test_Fs&) = delete;
    Test_Fs& operator=(const Test_Fs&) = delete;
    ~Test_Fs() {
        if (root.empty()) return;
        // Detached, the file system goes as its last open file closes, and then its server.
        ::umount2(root.c_str(), MNT_DETACH);
        testkit::wait_for([&] { return !server.running(); });
        server.stop();
    }
};

// Why not, when the file system can't be had here (no root, no FUSE).
inline std::expected<std::unique_ptr<Test_Fs>, std::string> start_test_fs(std::uint64_t size,
                                                                          std::int64_t time_step = 0) {
    if (::geteuid() != 0) return std::unexpected("mounting needs root");
    auto fs = std::make_unique<Test_Fs>();
    const std::filesystem::path mount = fs->dir.path / "fs";
    std::filesystem::create_directories(mount);
    struct stat below{};
    if (::stat(mount.c_str(), &below) != 0) return std::unexpected("no mount point");
    auto server = testkit::spawn({(testkit::program_dir() / "textfile-test-fs").string(), mount.string(),
                                  std::to_string(size), std::to_string(time_step)},
                                 {.log = fs->dir.path / "server.log"});
    if (!server) return std::unexpected(server.error());
    fs->server = std::move(*server);
    // Mounted once the folder is another file system's root.
    const auto mounted = [&] {
        struct stat now{};
        return ::stat(mount.c_str(), &now) == 0 && now.st_dev != below.st_dev;
    };
    testkit::wait_for([&] { return mounted() || !fs->server.running(); });
    if (!mounted()) return std::unexpected("textfile-test-fs didn't mount: " + fs->server.log_text());
    fs->root = mount;
    return fs;
}

}  // namespace textfile::testing
