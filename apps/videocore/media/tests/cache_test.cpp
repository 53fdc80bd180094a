/*
 * Checks the rules that the media cache keeps on disk: where its root lies, how a media file's
 * folder is named, which folders a listing counts, how thumbnails and proxies are sized, and when
 * output counts as finished. Tests that touch files build them in a temporary folder of their own
 * and read the results back. The root test changes environment variables of the whole process and
 * relies on a guard to put them back. The sizing and picture header tests work on values in memory
 * alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/videocore/media/cache.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace videocore;
namespace fs = std::filesystem;

// Changes one environment variable for the length of a scope; a null value unsets it. Guards may
// nest, since the inner one is destroyed first.
struct Env_Guard {
    std::string name;
    // Nullopt means the variable was not set at all, which is not the same as set to an empty
    // string, so the destructor unsets it in that case.
    std::optional<std::string> old;
    Env_Guard(const char* n, const char* value) : name(n) {
        // Copied into a string before the change below, because the pointer from getenv may no
        // longer hold the old text after setenv.
        if (const char* v = std::getenv(n)) old = v;
        if (value)
            ::setenv(n, value, 1);
        else
            ::unsetenv(n);
    }
    ~Env_Guard() {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

TEST(VideoCache, RootComesFromAnAbsoluteCacheHomeOnly) {
    Env_Guard home("HOME", "/home/ana");
    {
        // A relative XDG_CACHE_HOME is ignored, as if it were not set, and the root falls back to
        // ".cache" under HOME.
        Env_Guard cache("XDG_CACHE_HOME", "cache");
        EXPECT_EQ(cache_root(), "/home/ana/.cache/tanvo/clips");
    }
    {
        Env_Guard cache("XDG_CACHE_HOME", "/var/tmp/c");
        EXPECT_EQ(cache_root(), "/var/tmp/c/tanvo/clips");
    }
}

TEST(VideoCache, FolderNameHashesPathSizeAndTime) {
    Media m{.path = "/v/a.mp4", .size = 1000, .mtime = 1'700'000'000'000'000'000};
    // FNV-1a of "/v/a.mp4\0" "1000\0" "1700000000000000000", worked out beside the code.
    std::uint64_t h = 0xcbf29ce484222325ull;
    // The zero bytes keep the fields apart: without them size 1 with time 23 and size 12 with time
    // 3 would both end in "123" and share a folder.
    const std::string bytes = std::string("/v/a.mp4") + '\0' + "1000" + '\0' + "1700000000000000000";
    // FNV-1a mixes the byte in before it multiplies, and the product wraps at 64 bits. Unsigned
    // char keeps bytes above 127 from being sign-extended.
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    // Sixteen hex digits and the terminator; the zero padding gives small hashes the full length
    // too.
    char want[17];
    std::snprintf(want, sizeof want, "%016llx", static_cast<unsigned long long>(h));
    EXPECT_EQ(cache_dir("/r", m), std::string("/r/") + want);
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);  // the published test vector

    Media other_size = m, other_time = m;
    other_size.size = 1001;
    other_time.mtime += 1;
    EXPECT_NE(cache_dir("/r", other_size), cache_dir("/r", m));
    EXPECT_NE(cache_dir("/r", other_time), cache_dir("/r", m));
    EXPECT_EQ(cache_dir("/r", m).size(), 3 + 16u);
}

TEST(VideoCache, ListingKeepsMediaFoldersOldestFirst) {
    testkit::Temp_Dir root;
    const fs::path r = root.path;
    // Three entries that must not be listed: a file with a fitting name, a folder one digit short,
    // and a folder whose name isn't hexadecimal.
    std::ofstream(r / "0123456789abcdef") << "a file, not a folder";
    fs::create_directory(r / "0123456789abcde");
    fs::create_directory(r / "openverse");
    std::ofstream(r / "openverse" / "x.json") << "{}";
    fs::create_directory(r / "aaaaaaaaaaaaaaaa");
    std::ofstream(r / "aaaaaaaaaaaaaaaa" / "used") << "  \t 1700000123 \n";
    std::ofstream(r / "aaaaaaaaaaaaaaaa" / "peaks.bin") << std::string(100, 'p');
    fs::create_directory(r / "aaaaaaaaaaaaaaaa" / "sub");
    std::ofstream(r / "aaaaaaaaaaaaaaaa" / "sub" / "deep") << std::string(5000, 'd');  // not counted
    fs::create_directory(r / "bbbbbbbbbbbbbbbb");
    std::ofstream(r / "bbbbbbbbbbbbbbbb" / "audio.pcm") << std::string(40, 's');

    const Cache_Listing l = cache_entries(r.string());
    ASSERT_EQ(l.entries.size(), 2u);
    // Without a "used" file the time is 0, so this folder counts as the oldest and comes first
    // although it was made last.
    EXPECT_EQ(l.entries[0].path, (r / "bbbbbbbbbbbbbbbb").string());
    EXPECT_EQ(l.entries[0].used, 0);
    EXPECT_EQ(l.entries[0].size, 40);
    EXPECT_EQ(l.entries[1].used, 1700000123);
    const auto sub_size = fs::file_size(r / "aaaaaaaaaaaaaaaa" / "used") + 100;
    // What a folder reports as its own size depends on the file system, so the size is only
    // bounded: at least the two files, and less than it would be with the 5000 bytes inside "sub".
    EXPECT_GE(l.entries[1].size, std::int64_t(sub_size));  // plus the size the folder "sub" reports
    EXPECT_LT(l.entries[1].size, std::int64_t(sub_size) + 5000);
    EXPECT_EQ(l.total, l.entries[0].size + l.entries[1].size);

    EXPECT_TRUE(cache_entries((r / "missing").string()).entries.empty());
    EXPECT_EQ(used_at((r / "missing").string()), 0);
    const Media m{.path = "/v/a.mp4", .size = 12, .mtime = 34};
    ASSERT_TRUE(mark_source((r / "bbbbbbbbbbbbbbbb").string(), m));
    ASSERT_TRUE(mark_source((r / "bbbbbbbbbbbbbbbb").string(), Media{.path = "/other"}));  // kept as it was
    std::ifstream src(r / "bbbbbbbbbbbbbbbb" / "source");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(src), {}), "/v/a.mp4\n12\n34\n");
    ASSERT_TRUE(mark_used((r / "bbbbbbbbbbbbbbbb").string(), 42));
    EXPECT_EQ(used_at((r / "bbbbbbbbbbbbbbbb").string()), 42);
}

TEST(VideoCache, ThumbnailAndProxySizes) {
    struct Case {
        std::int64_t w, h;
        Time duration;
        int tw;
        Time every;
    };
    // Width follows from a height of 90, held between 40 and 240: 1080x1920 gives 50.6, so 50;
    // 4000x500 gives 720, so 240; 100x1000 gives 9, so 40. The interval grows in whole seconds so
    // that at most 400 thumbnails are needed: 400 s takes one a second, one microsecond more takes
    // one every 2 s, and an hour one every 9 s.
    const Case cases[] = {
        {1080, 1920, 1'000'000, 50, 1'000'000},     {1920, 1080, 400'000'000, 160, 1'000'000},
        {4000, 500, 400'000'001, 240, 2'000'000},   {100, 1000, 3'600'000'000, 40, 9'000'000},
        {0, 0, 0, 160, 1'000'000},
    };
    for (const Case& c : cases) {
        const Thumb_Size t = thumb_size(Media{.duration = c.duration, .width = c.w, .height = c.h});
        EXPECT_EQ(t.w, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(t.h, 90);
        EXPECT_EQ(t.every, c.every) << c.duration;
    }
    struct P {
        std::int64_t w, h;
        int pw, ph;
    };
    // The long side is held to 1280 and the short one to 720 whichever way the picture stands,
    // smaller videos are not enlarged, and both sides come out even, as yuv420p needs: 721x1001
    // becomes 720x1000. An unknown size still gives 2x2.
    for (const P& c : {P{1920, 1080, 1280, 720}, P{3840, 2160, 1280, 720}, P{640, 480, 640, 480}, P{0, 0, 2, 2},
                       P{1080, 1920, 720, 1280}, P{721, 1001, 720, 1000}}) {
        const Size s = proxy_size(Media{.width = c.w, .height = c.h});
        EXPECT_EQ(s.w, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(s.h, c.ph) << c.w << "x" << c.h;
    }
    EXPECT_EQ(thumbs_count(160 * 90 * 3 * 7, {160, 90, 1'000'000}), 7);
    // One byte short of seven thumbnails of 43,200 bytes gives 0 and not 6: a file that isn't a
    // whole number of thumbnails counts as having none.
    EXPECT_EQ(thumbs_count(160 * 90 * 3 * 7 - 1, {160, 90, 1'000'000}), 0);
    EXPECT_EQ(thumbs_count(0, {160, 90, 1'000'000}), 0);
}

TEST(VideoCache, FinishedProxyAndPublishing) {
    testkit::Temp_Dir d;
    const std::string dir = d.path.string();
    std::ofstream(d.path / "proxy-00000.mp4") << "x";
    // A single piece doesn't make a whole proxy; either "proxy.mp4" or the "proxy.done" marker
    // does, and each is tried without the other.
    EXPECT_FALSE(proxy_whole(dir));
    std::ofstream(d.path / "proxy.mp4") << "x";
    EXPECT_TRUE(proxy_whole(dir));
    fs::remove(d.path / "proxy.mp4");
    std::ofstream(d.path / "proxy.done") << "1\n";
    EXPECT_TRUE(proxy_whole(dir));

    std::ofstream(d.path / "thumbs.part") << "new";
    std::ofstream(d.path / "thumbs.rgb") << "old";
    EXPECT_TRUE(finish(dir, "thumbs.part", "thumbs.rgb"));
    EXPECT_FALSE(has(dir, "thumbs.part"));
    EXPECT_TRUE(has(dir, "thumbs.rgb"));
    std::ifstream in(d.path / "thumbs.rgb");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "new");
    // The first call moved the part file away, so there is nothing left to publish.
    EXPECT_FALSE(finish(dir, "thumbs.part", "thumbs.rgb"));

    ASSERT_TRUE(cache_dir_make(dir + "/x/y"));
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/x/y").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(VideoCache, PictureFileHeaderChecks) {
    // Width and height as two little-endian 32-bit numbers, then 3 x 2 pixels of four bytes: 32
    // bytes in all.
    std::vector<std::uint8_t> b(8 + 3 * 2 * 4);
    put_u32(b, 0, 3);
    put_u32(b, 4, 2);
    EXPECT_EQ(u32_at(b, 0), 3u);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[1], 0);
    Picture_File p;
    ASSERT_TRUE(picture_read(b, p));
    EXPECT_EQ(p.w, 3);
    EXPECT_EQ(p.h, 2);
    EXPECT_EQ(p.rgba.size(), 24u);
    // The length must match the header exactly, so one extra byte is refused just as a cut file
    // would be.
    auto longer = b;
    longer.push_back(0);
    EXPECT_FALSE(picture_read(longer, p));
    put_u32(b, 0, 2049);
    EXPECT_FALSE(picture_read(b, p));
    put_u32(b, 0, 0);
    EXPECT_FALSE(picture_read(b, p));
    EXPECT_FALSE(picture_read(std::span(b).first(7), p));
}

}  // namespace
