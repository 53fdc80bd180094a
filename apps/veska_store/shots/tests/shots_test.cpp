// Screenshots from a real HTTP server on loopback (python3's http.server), fetched by the
// real curl into the cache and decoded by the store's own sandboxed decoder child.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "apps/veska_store/shots/shots.hpp"
#include "apps/veska_store/testing/jobs.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

using namespace veska_store;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Points the store's cache at a fresh temporary folder for one test and puts the variable back
// afterwards. The old value is read as a member initialiser, so it is saved before the constructor
// body overwrites it.
struct Cache {
    testkit::Temp_Dir dir;
    std::string saved = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    Cache() { ::setenv("XDG_CACHE_HOME", (dir.path / "cache").c_str(), 1); }
    ~Cache() {
        // An empty saved value also stands for a variable that was not set; both end as unset,
        // which shots_dir treats alike.
        if (saved.empty()) ::unsetenv("XDG_CACHE_HOME");
        else ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    }
    // The picture the job posted for the URL; null when it failed.
    std::shared_ptr<veska::Image> shot(const std::string& url) {
        auto got = store_test::run_job(shot_work, veska::job_data(url), 60s);
        EXPECT_TRUE(got && got->size() == 1) << url;
        if (!got || got->size() != 1) return nullptr;
        // Null when the one message is of another type; the URL must come back unchanged, as the
        // page matches pictures by it.
        auto* r = std::get_if<msg::Shot_Ready>(&got->front());
        EXPECT_TRUE(r && r->url == url);
        return r ? r->img : nullptr;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        // With the error code, a folder not yet created gives an empty list instead of an
        // exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir.path / "cache/tanvo-store/shots", ec))
            out.push_back(e.path().filename().string());
        std::ranges::sort(out);
        return out;
    }
};

// A PNG of this size, made by python3's zlib.
void write_png(const fs::path& p, int w, int h) {
    // Each row is a filter byte of 0 and then w pixels of the bytes 20 80 e0, so the decoded bytes
    // are known in advance.
    const std::string py =
        "import struct,sys,zlib\n"
        "w,h=int(sys.argv[2]),int(sys.argv[3])\n"
        "def chunk(t,d):\n"
        "  return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
        "row=b'\\0'+b'\\x20\\x80\\xe0'*w\n"
        "data=zlib.compress(row*h)\n"
        "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))"
        "+chunk(b'IDAT',data)+chunk(b'IEND',b''))\n";
    auto r = testkit::run({"python3", "-c", py, p.string(), std::to_string(w), std::to_string(h)});
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    ASSERT_EQ(r.status, 0) << r.output;
}

// python3 -m http.server on 127.0.0.1 over `root`; its base URL.
struct Server {
    std::unique_ptr<testkit::Peer> peer;
    std::string base;
    // Port 0 lets the system pick a free port, and -u keeps python from holding its output back,
    // so the chosen port can be read from the line it prints. When the server does not come up,
    // base stays empty, which the test checks.
    Server(const fs::path& root, const fs::path& log) {
        peer = testkit::start_peer({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                                    root.string()},
                                   {}, log);
        if (!peer || !peer->wait_output("port ")) return;
        const std::string out = peer->output();
        // 5 is the length of "port ": in "port 8123 (" the digits start at `at`, end - at is 4,
        // and base ends in ":8123".
        const std::size_t at = out.find("port ") + 5;
        const std::size_t end = out.find_first_not_of("0123456789", at);
        if (end > at) base = "http://127.0.0.1:" + out.substr(at, end - at);
    }
};

}  // namespace

TEST(StoreShots, CacheNames) {
    Cache c;
    // A fixed hash value: another way of hashing would leave the files already cached unfound.
    EXPECT_EQ(shot_path("abc"), (c.dir.path / "cache/tanvo-store/shots/e71fa2190541574b.img").string());
    EXPECT_EQ(fs::path(shot_path("")).filename(), "cbf29ce484222325.img");
    ::unsetenv("XDG_CACHE_HOME");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    EXPECT_EQ(shots_dir(), home + "/.cache/tanvo-store/shots");
}

TEST(StoreShots, DownloadedCachedAndDecoded) {
    Cache c;
    fs::create_directories(c.dir.path / "www");
    // Scaled by 0.4 to fit the largest side: 3000 becomes 1200 and 2000 becomes 800.
    write_png(c.dir.path / "www/big.png", 3000, 2000);
    std::ofstream(c.dir.path / "www/not-a-picture.png") << "hello";
    Server srv(c.dir.path / "www", c.dir.path / "http.log");
    ASSERT_FALSE(srv.base.empty()) << (srv.peer ? srv.peer->output() : "no server");
    const std::string big = srv.base + "/big.png";

    auto img = c.shot(big);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 1200);
    EXPECT_EQ(img->height, 800);
    ASSERT_EQ(img->pixels.size(), 1200u * 800 * 4);
    EXPECT_EQ(img->pixels[0], 0x20);
    EXPECT_EQ(img->pixels[2], 0xe0);
    // A 404 leaves no file behind, nor a partial one; a file that is no picture posts null.
    EXPECT_FALSE(c.shot(srv.base + "/missing.png"));
    EXPECT_FALSE(c.shot(srv.base + "/not-a-picture.png"));
    const std::vector<std::string> want = {fs::path(shot_path(big)).filename().string(),
                                           fs::path(shot_path(srv.base + "/not-a-picture.png")).filename().string()};
    // The names are hashes of URLs with the server's port in them, so their order may differ from
    // run to run.
    std::vector<std::string> sorted = want;
    std::ranges::sort(sorted);
    EXPECT_EQ(c.files(), sorted);
    // With the server gone, the cached picture still shows.
    srv.peer->end();
    img = c.shot(big);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 1200);
}

TEST(StoreShots, OnlyHttpReachesCurl) {
    Cache c;
    // A curl that writes down that it ran.
    fs::create_directories(c.dir.path / "bin");
    // It writes one argument a line and fails, so the file `ran` exists once curl has been
    // started.
    std::ofstream(c.dir.path / "bin/curl") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (c.dir.path / "ran").string()
                                           << "'\nexit 1\n";
    fs::permissions(c.dir.path / "bin/curl", fs::perms::owner_all);
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (c.dir.path.string() + "/bin:" + path).c_str(), 1);
    for (const char* url : {"-o/tmp/x", "file:///etc/passwd", "ftp://example.org/a.png", "", "gopher://x"})
        EXPECT_FALSE(c.shot(url)) << url;
    EXPECT_FALSE(fs::exists(c.dir.path / "ran"));
    // An http address does reach it, after "--" and with the protocols held to http and https.
    EXPECT_FALSE(c.shot("http://127.0.0.1:9/a.png"));
    ::setenv("PATH", path.c_str(), 1);
    std::ifstream f(c.dir.path / "ran");
    std::stringstream got;
    got << f.rdbuf();
    EXPECT_NE(got.str().find("--proto\n=https,http\n--proto-redir\n=https,http\n"), std::string::npos) << got.str();
    // The newlines mark where arguments end: "--" stands alone and the URL follows it as one
    // argument.
    EXPECT_NE(got.str().find("\n--\nhttp://127.0.0.1:9/a.png\n"), std::string::npos) << got.str();
    EXPECT_TRUE(c.files().empty());
}

TEST(StoreShots, Pruning) {
    Cache c;
    const fs::path d = c.dir.path / "cache/tanvo-store/shots";
    fs::create_directories(d / "folder");
    const auto now = std::chrono::system_clock::now();
    auto put = [&](const char* name, std::chrono::hours written, std::chrono::hours read) {
        // The temporary stream closes at the end of this statement; the times are set after it,
        // since a later write would renew them.
        std::ofstream(d / name) << "x";
        auto ts = [&](std::chrono::hours ago) {
            const auto s = std::chrono::duration_cast<std::chrono::seconds>((now - ago).time_since_epoch()).count();
            return timespec{.tv_sec = s, .tv_nsec = 0};
        };
        // utimensat takes the access time first, then the modification time.
        const timespec times[2] = {ts(read), ts(written)};
        ::utimensat(AT_FDCWD, (d / name).c_str(), times, 0);
    };
    using days = std::chrono::duration<int, std::ratio<86400>>;
    auto h = [](int n) { return std::chrono::duration_cast<std::chrono::hours>(days(n)); };
    put("old.img", h(31), h(31));
    // One recent time is enough to stay: 40 days since writing, but read 1 day ago against a limit
    // of 30.
    put("read-yesterday.img", h(40), h(1));
    put("written-today.img", h(0), h(45));
    // Partial files left behind age out too, as the name plays no part.
    put("stale.part", h(60), h(60));
    ::utimensat(AT_FDCWD, (d / "folder").c_str(), nullptr, 0);
    shots_prune();
    EXPECT_EQ(c.files(), (std::vector<std::string>{"folder", "read-yesterday.img", "written-today.img"}));
}
