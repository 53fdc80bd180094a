/*
 * Checks that names are classified, and regular files opened, without waiting on what the name
 * reaches. Each test builds the real things in a temporary folder, among them FIFOs without a
 * writer, a bound socket and links. Calls that could block run on a second thread with a limit of
 * twenty seconds. When the limit passes, the test opens the FIFO for writing before it fails,
 * because the future's destructor would otherwise wait for the blocked thread.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "sys/files/named.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using files::Named_Kind;

// Every kind of thing a name can reach, told apart without opening it for reading: the FIFO
// has no writer and the socket no listener, so an open for reading would wait or fail.
TEST(FilesNamed, WhatANameReachesIsToldWithoutWaiting) {
    testkit::Temp_Dir dir;
    // The temporary folder may itself be reached through a link. Results come back with links
    // resolved, so the expected paths have to start from the resolved folder.
    const fs::path d = fs::canonical(dir.path);
    std::ofstream(d / "song.mp3") << "x";
    fs::create_directories(d / "Album");
    ASSERT_EQ(::mkfifo((d / "x.mp3").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{.sun_family = AF_UNIX};
    const std::string sock_path = (d / "s.mp4").string();
    // The address holds the path in a fixed array, and being strictly shorter leaves room for the
    // final zero that the copy below includes.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    // Binding creates the socket's file. It stays when the descriptor is closed, which leaves a
    // socket that nobody serves.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(sock);
    fs::create_symlink(d / "x.mp3", d / "link.mp3");
    fs::create_symlink(d / "gone.mp3", d / "dangling.mp3");
    fs::create_directories(d / "in");
    // `resolved` is the path expected back. A link to the FIFO gives the FIFO's own path and
    // "in/.." disappears, but a dangling link keeps its own name and not that of its target. A
    // name below a regular file counts as missing, and an empty name stays empty instead of
    // becoming the working folder.
    const struct Case {
        std::string path;
        Named_Kind kind;
        std::string resolved;
    } cases[] = {
        {(d / "song.mp3").string(), Named_Kind::File, (d / "song.mp3").string()},
        {(d / "in" / ".." / "song.mp3").string(), Named_Kind::File, (d / "song.mp3").string()},
        {(d / "Album").string(), Named_Kind::Folder, (d / "Album").string()},
        {(d / "x.mp3").string(), Named_Kind::Pipe, (d / "x.mp3").string()},
        {(d / "link.mp3").string(), Named_Kind::Pipe, (d / "x.mp3").string()},
        {sock_path, Named_Kind::Socket, sock_path},
        {"/dev/null", Named_Kind::Device, "/dev/null"},
        {(d / "gone.mp3").string(), Named_Kind::Missing, (d / "gone.mp3").string()},
        {(d / "dangling.mp3").string(), Named_Kind::Missing, (d / "dangling.mp3").string()},
        {(d / "song.mp3" / "under").string(), Named_Kind::Missing, (d / "song.mp3" / "under").string()},
        {"", Named_Kind::Missing, ""},
    };
    auto looked = std::async(std::launch::async, [&] {
        std::vector<files::Named> out;
        for (const Case& c : cases) out.push_back(files::look_named(c.path));
        return out;
    });
    if (looked.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        const int fd = ::open((d / "x.mp3").c_str(), O_WRONLY);  // lets a blocked open go
        if (fd >= 0) ::close(fd);
        FAIL() << "looking at a FIFO waited for a writer";
    }
    const std::vector<files::Named> got = looked.get();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Compared by name so that a failure prints words instead of numbers.
        EXPECT_EQ(files::kind_name(got[i].kind), files::kind_name(cases[i].kind)) << cases[i].path;
        EXPECT_EQ(got[i].path, cases[i].resolved) << cases[i].path;
        // True for exactly pipe, socket and device; a folder and a missing name are not special.
        EXPECT_EQ(files::special_file(got[i].kind), cases[i].kind == Named_Kind::Pipe ||
                                                        cases[i].kind == Named_Kind::Socket ||
                                                        cases[i].kind == Named_Kind::Device)
            << cases[i].path;
    }
}

// Only a regular file is opened, and nothing else is waited on: a FIFO without a writer, a
// device, a folder and a link to a device are refused at once with ENOTSUP.
TEST(FilesNamed, OnlyARegularFileIsOpenedAndNothingIsWaitedOn) {
    testkit::Temp_Dir dir;
    const fs::path d = dir.path;
    std::ofstream(d / "a.pdf") << "%PDF";
    ASSERT_EQ(::mkfifo((d / "p.pdf").c_str(), 0600), 0);
    // The name ends like a document but leads to a device without end, so the type has to be
    // judged on what the link reaches.
    fs::create_symlink("/dev/zero", d / "zero.pdf");
    fs::create_directories(d / "Folder");
    struct stat st{};
    auto opened = files::open_regular((d / "a.pdf").string(), &st);
    ASSERT_TRUE(opened) << std::strerror(opened.error());
    // Four bytes, the length of "%PDF": the stat result belongs to the file that was opened.
    EXPECT_EQ(st.st_size, 4);
    // Whatever flag keeps the open from waiting must be gone from the descriptor handed out, or
    // the caller's reads would behave differently.
    EXPECT_EQ(::fcntl(*opened, F_GETFL) & O_NONBLOCK, 0) << "reads wait as they would";
    EXPECT_NE(::fcntl(*opened, F_GETFD) & FD_CLOEXEC, 0);
    ::close(*opened);
    auto refused = std::async(std::launch::async, [&] {
        std::vector<int> codes;
        for (const char* name : {"p.pdf", "zero.pdf", "Folder"})
            codes.push_back(files::open_regular((d / name).string()).error_or(0));
        // An open that succeeds by mistake adds 0 to the list, so it shows in the comparison. A
        // missing file keeps its own code, ENOENT, apart from the three refused for their type.
        codes.push_back(files::open_regular((d / "gone.pdf").string()).error_or(0));
        return codes;
    });
    if (refused.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        const int fd = ::open((d / "p.pdf").c_str(), O_WRONLY);  // lets a blocked open go
        if (fd >= 0) ::close(fd);
        FAIL() << "opening a FIFO waited for a writer";
    }
    EXPECT_EQ(refused.get(), (std::vector<int>{ENOTSUP, ENOTSUP, ENOTSUP, ENOENT}));
}

// A relative name is made absolute from the working folder.
TEST(FilesNamed, ARelativeNameBecomesAbsolute) {
    testkit::Temp_Dir dir;
    const fs::path d = fs::canonical(dir.path);
    std::ofstream(d / "clip.mkv") << "x";
    // The working folder belongs to the whole process, so it is put back right after the call and
    // before anything is checked.
    const fs::path was = fs::current_path();
    fs::current_path(d);
    const files::Named n = files::look_named("./clip.mkv");
    fs::current_path(was);
    EXPECT_EQ(n.kind, Named_Kind::File);
    EXPECT_EQ(n.path, (d / "clip.mkv").string());
}

}  // namespace
