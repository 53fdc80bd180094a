// Thumbnails named as every other program of the desktop names them (gio's URI of the
// picture, md5sum of it) and made by the real thumbnailer (gdk-pixbuf's, or glycin's
// where gdk-pixbuf ships none) into a private cache: missing and outdated ones are made, fresh ones reused, a thumbnailer that hangs
// is killed when the caller stops.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/remembered/remembered.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace thumbnails_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An empty string stands for any failure, so the tests check for the label or the digest's length
// before they use the text.
std::string run_out(std::vector<std::string> argv) {
    auto r = spawn::run({.argv = std::move(argv), .out = spawn::Output::Capture}, 30s);
    return r && r->exit.exited && r->exit.code == 0 ? r->out : std::string();
}

// A small PNG picture, written by python3's zlib.
void write_png(const fs::path& p, int w = 64, int h = 36) {
    fs::create_directories(p.parent_path());
    // Three bytes a pixel without alpha, each row led by its filter byte. The colours change with
    // x and y, so the thumbnailer gets a real picture to scale.
    const char* script =
        "import sys,zlib,struct\n"
        "w,h=int(sys.argv[2]),int(sys.argv[3])\n"
        "raw=b''.join(b'\\0'+b''.join(bytes([x*4%256,y*7%256,128]) for x in range(w)) for y in range(h))\n"
        "def ch(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
        "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+ch(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))"
        "+ch(b'IDAT',zlib.compress(raw))+ch(b'IEND',b''))\n";
    auto r = spawn::run({.argv = {"python3", "-c", script, p.string(), std::to_string(w), std::to_string(h)}}, 30s);
    // On failure only this helper returns; the test goes on without the picture.
    ASSERT_TRUE(r && r->exit.code == 0) << p;
}

void set_mtime(const fs::path& p, fs::file_time_type t) {
    fs::last_write_time(p, t);
}

TEST(Thumbnails, NamesAreMd5sumOfGiosUri) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard cache("XDG_CACHE_HOME", (dir.path / "cache").c_str());
    // Characters that a URI may hold as they are stand beside others that must be escaped, such as
    // the blank, "#", "%" and the accented letters. Escaping one too many or too few changes the
    // digest, and other programs would no longer find the thumbnail.
    for (const char* name : {"My Pics/plain.png", "\xc3\xa9t\xc3\xa9.png", "a+b.png", "(1) copy.png",
                             "x,y:z'q=r@s!t&u.png", "hash#and%percent.png"}) {
        const fs::path pic = dir.path / name;
        write_png(pic);
        std::string info = run_out({"gio", "info", "-a", "standard::name", pic.string()});
        auto at = info.find("uri: ");
        ASSERT_NE(at, std::string::npos) << info;
        std::string u = info.substr(at + 5, info.find('\n', at) - at - 5);
        // The same file serves each name, so it is truncated; the rest of a longer URI would spoil
        // the digest.
        std::ofstream(dir.path / "uri.txt", std::ios::binary | std::ios::trunc) << u;
        std::string sum = run_out({"md5sum", (dir.path / "uri.txt").string()}).substr(0, 32);
        ASSERT_EQ(sum.size(), 32u);
        EXPECT_EQ(remembered::thumb_name(pic.string()), sum + ".png") << u;
        EXPECT_EQ(remembered::large_thumb_path(pic.string()),
                  (dir.path / "cache/thumbnails/large" / (sum + ".png")).string());
    }
}

TEST(Thumbnails, MissingAndStaleAreMadeFreshAreReused) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard cache("XDG_CACHE_HOME", (dir.path / "cache").c_str());
    const fs::path pic = dir.path / "walls/dunes.png";
    write_png(pic, 512, 288);
    const std::string th = remembered::large_thumb_path(pic.string());
    // Neither the thumbnail nor its folder exists yet, so this also covers the making of the
    // folder.
    ASSERT_EQ(remembered::thumb_ensure(pic.string(), th), remembered::Thumb_Got::Made);
    ASSERT_TRUE(fs::exists(th));
    std::string made = run_out({"file", th});

    // Same time as the picture: used as it is (a marker file proves it was not rewritten).
    std::ofstream(th, std::ios::binary | std::ios::trunc) << "marker";
    // Writing the marker gave it the present time, so the time is set back to the picture's. Equal
    // times are the limit case: the thumbnail is still no older than the picture.
    set_mtime(th, fs::last_write_time(pic));
    EXPECT_EQ(remembered::thumb_ensure(pic.string(), th), remembered::Thumb_Got::Fresh);
    EXPECT_EQ(fs::file_size(th), 6u);

    // A moment older than the picture: made again.
    set_mtime(th, fs::last_write_time(pic) - 1ms);
    EXPECT_EQ(remembered::thumb_ensure(pic.string(), th), remembered::Thumb_Got::Made);
    // More than the marker's six bytes means that the thumbnailer really replaced it.
    EXPECT_GT(fs::file_size(th), 6u);

    // A picture that is gone never runs the thumbnailer.
    fs::remove(th);
    fs::remove(pic);
    EXPECT_EQ(remembered::thumb_ensure(pic.string(), th), remembered::Thumb_Got::No_Picture);
    EXPECT_FALSE(fs::exists(th));
}

// A thumbnailer on PATH in place of gdk-pixbuf's.
void stub(const fs::path& bin, const std::string& body) {
    fs::create_directories(bin);
    const fs::path p = bin / "gdk-pixbuf-thumbnailer";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    // The script must be executable to be started by its name through PATH.
    fs::permissions(p, fs::perms::owner_all);
}

TEST(Thumbnails, FailingHangingAndSilentThumbnailers) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard cache("XDG_CACHE_HOME", (dir.path / "cache").c_str());
    const std::string path = std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    // The stub's folder comes first and so wins over an installed thumbnailer. The rest of PATH
    // stays, because the scripts need grep, env and sleep, and write_png needs python3.
    testkit::Env_Guard env_path("PATH", ((dir.path / "bin").string() + ":" + path).c_str());
    const fs::path pic = dir.path / "p.png";
    write_png(pic);
    const std::string th = remembered::large_thumb_path(pic.string());

    stub(dir.path / "bin", "exit 1");
    EXPECT_EQ(remembered::thumb_ensure(pic.string(), th), remembered::Thumb_Got::Failed);
    // A successful exit is not believed by itself: without a file at the thumbnail's path the
    // result is still a failure.
    stub(dir.path / "bin", "exit 0");
    EXPECT_EQ(remembered::thumb_ensure(pic.string(), th), remembered::Thumb_Got::Failed) << "no file written";

    // It runs within its memory limit, with one malloc arena.
    const fs::path seen = dir.path / "seen";
    // grep reads the limits of its own process, which it inherited from the script and so from the
    // thumbnailer's start. The first command creates the file and the second appends to it.
    stub(dir.path / "bin", "grep 'Max address space' /proc/self/limits > '" + seen.string() + "'; env >> '" +
                               seen.string() + "'; exit 1");
    EXPECT_EQ(remembered::thumb_ensure(pic.string(), th), remembered::Thumb_Got::Failed);
    std::ifstream in(seen);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string bytes = std::to_string(remembered::thumbnailer_memory(remembered::large_px));
    // The blanks are those of the system's own table, where the current limit directly follows the
    // name.
    EXPECT_NE(text.find("Max address space         " + bytes), std::string::npos) << text;
    // The line ends on both sides make this a whole line of the environment; grep's line stands
    // before it, so there is always one in front.
    EXPECT_NE(text.find("\nMALLOC_ARENA_MAX=1\n"), std::string::npos) << text;

    stub(dir.path / "bin", "sleep 60");
    auto t0 = std::chrono::steady_clock::now();
    // The script would sleep for 60 seconds. Returning within 10 is possible only if the deadline
    // of 300 ms ends it.
    EXPECT_EQ(remembered::thumb_ensure(pic.string(), th, remembered::large_px, {.deadline = 300ms}),
              remembered::Thumb_Got::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "killed at its deadline";

    std::atomic<bool> stop{false};
    // The other thread asks for the stop after 200 ms, while the call below is waiting for the
    // thumbnailer.
    std::thread asker([&] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    t0 = std::chrono::steady_clock::now();
    // The deadline stays at its default of 30 seconds, so ending within 5 can only come from the
    // stop flag.
    EXPECT_EQ(remembered::thumb_ensure(pic.string(), th, remembered::large_px, {.cancel = &stop}),
              remembered::Thumb_Got::Failed);
    // The thread uses `stop` by reference and must be joined before either is destroyed;
    // destroying a thread that was not joined ends the program.
    asker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << "killed when asked to stop";
}

}  // namespace

}  // namespace thumbnails_test
