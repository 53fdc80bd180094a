// The thumbnail cache shared with other programs: thumbnails another program wrote under
// GLib's names are found (and only while their chunks match), ours carry the names and
// chunks other programs look for, and failure marks hold until the file changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "apps/remembered/remembered.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives the command's standard output. A command without a result, ended by a signal or returning
// another code than 0 gives an empty string, so callers have to check what they receive.
std::string run_out(std::vector<std::string> argv) {
    auto r = spawn::run({.argv = std::move(argv), .out = spawn::Output::Capture, .err = spawn::Output::Null}, 30s);
    return r && r->exit.exited && r->exit.code == 0 ? r->out : std::string();
}

// The MD5 of the URI gio gives the file: the name every GLib program gives its thumbnail.
std::string glib_name(const fs::path& file, std::string* uri_out = nullptr) {
    std::string info = run_out({"gio", "info", "-a", "standard::name", file.string()});
    auto at = info.find("uri: ");
    if (at == std::string::npos) return {};
    // The text between "uri: " (five characters) and the end of its line. With the label at 10 and
    // the line's end at 40, that is 25 characters from position 15.
    std::string u = info.substr(at + 5, info.find('\n', at) - at - 5);
    if (uri_out) *uri_out = u;
    // The file holds the URI alone, without a line end, as md5sum would take that into the digest
    // and give another name.
    const fs::path tmp = file.parent_path() / ".uri";
    std::ofstream(tmp, std::ios::binary | std::ios::trunc) << u;
    // md5sum prints the digest before the file's name, so its first 32 characters are enough. If
    // it fails, the result is just ".png", which the length check of 36 in the first test catches.
    std::string sum = run_out({"md5sum", tmp.string()}).substr(0, 32);
    fs::remove(tmp);
    return sum + ".png";
}

// A PNG another program wrote, with the text chunks it chose (written by python3).
void foreign_png(const fs::path& p, const std::vector<std::pair<std::string, std::string>>& text) {
    fs::create_directories(p.parent_path());
    // Builds a 2 × 2 RGBA picture from its chunks, each with its length and checksum. The text
    // chunks stand before the pixel data in exactly the order given, and a key may be repeated,
    // which a later test relies on.
    std::string script =
        "import sys,zlib,struct\n"
        "def ch(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
        "t=b''.join(ch(b'tEXt',a.encode()+b'\\0'+b.encode()) for a,b in zip(sys.argv[2::2],sys.argv[3::2]))\n"
        "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+ch(b'IHDR',struct.pack('>IIBBBBB',2,2,8,6,0,0,0))"
        "+t+ch(b'IDAT',zlib.compress(b'\\0'+b'\\xff'*8+b'\\0'+b'\\xff'*8))+ch(b'IEND',b''))\n";
    // After -c, python3 counts the path as argument 1, so keys sit at the even places from 2 on
    // and values at the odd ones from 3 on.
    std::vector<std::string> argv{"python3", "-c", script, p.string()};
    for (auto& [k, v] : text) {
        argv.push_back(k);
        argv.push_back(v);
    }
    auto r = spawn::run({.argv = argv}, 30s);
    // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_TRUE(r && r->exit.code == 0);
}

std::int64_t mtime_s(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    // Whole seconds, as "Thumb::MTime" holds them; the fraction is dropped.
    return st.st_mtim.tv_sec;
}

std::vector<std::uint8_t> red(int w, int h) {
    // Everything starts at 255, then green and blue are set to 0, which leaves opaque red. red(32,
    // 16) gives 2048 bytes.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h) * 4, 255);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i + 1] = px[i + 2] = 0;
    return px;
}

TEST(Thumb_Cache, AnotherProgramsThumbnailIsFoundUnderGlibsName) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard cache("XDG_CACHE_HOME", (dir.path / "cache").c_str());
    // A blank and letters outside ASCII, the latter in a folder's name too: both are escaped in a
    // URI, and a single different byte would give another digest and so another file name.
    for (const char* name : {"with blank.jpg", "\xc3\xa9t\xc3\xa9/pic.jpg"}) {
        const fs::path pic = dir.path / name;
        fs::create_directories(pic.parent_path());
        std::ofstream(pic) << "not really a picture";
        std::string u;
        const std::string glib = glib_name(pic, &u);
        ASSERT_EQ(glib.size(), 36u) << name;
        EXPECT_EQ(remembered::thumb_uri(pic.string()), u);
        const std::string stamp = std::to_string(mtime_s(pic));
        // Earlier thumbnails stay in place, so from the second round on several are valid and the
        // one in the folder read first has to win.
        for (std::string_view folder : {"xx-large", "x-large", "large"}) {  // each before the last in reading order
            const fs::path th = dir.path / "cache/thumbnails" / folder / glib;
            foreign_png(th, {{"Thumb::URI", u}, {"Thumb::MTime", stamp}, {"Thumb::Image::Width", "0x40"},
                             {"Thumb::Image::Height", "48"}});
            EXPECT_EQ(remembered::thumb_cached(pic.string(), mtime_s(pic)), th.string()) << name;
            auto v = remembered::thumb_matches(th.string(), u, mtime_s(pic));
            ASSERT_TRUE(v);
            // The width was written as "0x40": hexadecimal sizes are understood, and this one is
            // 64.
            EXPECT_EQ(v->full_width, 64);
            EXPECT_EQ(v->full_height, 48);
        }
        EXPECT_FALSE(remembered::thumb_cached(pic.string(), mtime_s(pic) + 1).size());  // the file changed
    }
}

TEST(Thumb_Cache, OnlyAnExactStampInAReadFolderMatches) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard cache("XDG_CACHE_HOME", (dir.path / "cache").c_str());
    const fs::path pic = dir.path / "a.png";
    std::ofstream(pic) << "x";
    const std::string u = remembered::thumb_uri(pic.string()), name = remembered::thumb_name(pic.string());
    // A fixed stamp instead of the file's own time; the lookup compares with the time it is
    // handed.
    const std::int64_t t = 1'700'000'000;
    foreign_png(dir.path / "cache/thumbnails/normal" / name, {{"Thumb::URI", u}, {"Thumb::MTime", "1700000000"}});
    EXPECT_EQ(remembered::thumb_cached(pic.string(), t), "") << "normal is never read";
    const fs::path large = dir.path / "cache/thumbnails/large" / name;
    // The first three would pass if the stamps were read as numbers, with the fraction cut off.
    // Compared byte for byte, none of them equals "1700000000".
    for (const char* stamp : {"1700000000.5", "01700000000", " 1700000000", ""}) {
        foreign_png(large, {{"Thumb::URI", u}, {"Thumb::MTime", stamp}});
        EXPECT_FALSE(remembered::thumb_matches(large.string(), u, t)) << stamp;
    }
    // The wrong URI comes before the right one, and the time before both: the last value of a key
    // counts, and the order of the keys does not matter.
    foreign_png(large, {{"Thumb::MTime", "1700000000"}, {"Thumb::URI", u + "x"}, {"Thumb::URI", u}});
    EXPECT_TRUE(remembered::thumb_matches(large.string(), u, t)) << "a later chunk replaces an earlier one";
    // cut short and foreign files are not valid
    std::vector<std::uint8_t> bytes(fs::file_size(large));
    std::ifstream(large, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // 8 bytes are the PNG signature alone, 19 end inside the data of the header chunk, and 40 end
    // within the first eight bytes of the chunk after it, which starts at 33.
    for (std::size_t keep : {std::size_t{8}, std::size_t{19}, std::size_t{40}})
        EXPECT_FALSE(remembered::thumb_matches_bytes(std::span(bytes).first(keep), u, t)) << keep;
    // The key's name inside a file that is no PNG must not be enough.
    const std::string jpeg = "\xff\xd8\xff\xe0 Thumb::URI";
    EXPECT_FALSE(remembered::thumb_matches_bytes(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()),
                                                 u, t));
    EXPECT_FALSE(remembered::thumb_matches((dir.path / "missing.png").string(), u, t));
}

TEST(Thumb_Cache, OursCarryTheChunksOtherProgramsReadAndStayPrivate) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard cache("XDG_CACHE_HOME", (dir.path / "cache").c_str());
    const fs::path pic = dir.path / "my pics/caf\xc3\xa9.png";
    fs::create_directories(pic.parent_path());
    std::ofstream(pic) << "x";
    std::string u;
    const std::string glib = glib_name(pic, &u);
    const std::string dest = remembered::large_thumb_path(pic.string());
    EXPECT_EQ(dest, (dir.path / "cache/thumbnails/large" / glib).string());
    ASSERT_TRUE(remembered::thumb_store(dest, u, mtime_s(pic), red(32, 16), 32, 16, 640, 320));
    auto check = run_out({"pngcheck", "-t", dest});
    // pngcheck prints each key with a colon and its value on the next line, four blanks in.
    // Searching up to the line end makes sure that the value does not go on after the expected
    // text.
    EXPECT_NE(check.find("Thumb::URI:\n    " + u + "\n"), std::string::npos) << check;
    EXPECT_NE(check.find("Thumb::MTime:\n    " + std::to_string(mtime_s(pic)) + "\n"), std::string::npos) << check;
    EXPECT_NE(check.find("Software:\n    Tanvo Files\n"), std::string::npos) << check;
    EXPECT_NE(check.find("Thumb::Image::Width:\n    640\n"), std::string::npos) << check;
    auto v = remembered::thumb_matches(dest, u, mtime_s(pic));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->full_height, 320);
    struct stat st{};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folder did not exist before thumb_store, so its mode shows how the function makes
    // folders.
    ASSERT_EQ(::stat((dir.path / "cache/thumbnails").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // a picture of another kind says nothing of a full size
    ASSERT_TRUE(remembered::thumb_store(dest, u, mtime_s(pic), red(4, 4), 4, 4));
    EXPECT_EQ(run_out({"pngcheck", "-t", dest}).find("Thumb::Image::Width"), std::string::npos);
    std::ifstream f(dest, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    // Decoding the file shows that its pixels survive and not only its text: the first one is
    // still red.
    auto back = veska::image_load(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 4);
    EXPECT_EQ(back->pixels[0], 255);
    EXPECT_EQ(back->pixels[1], 0);
}

TEST(Thumb_Cache, AFailureMarkHoldsUntilTheFileChanges) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard cache("XDG_CACHE_HOME", (dir.path / "cache").c_str());
    const fs::path pic = dir.path / "broken.pdf";
    std::ofstream(pic) << "%PDF broken";
    const std::string mark = remembered::fail_mark_path(pic.string());
    EXPECT_EQ(mark, (dir.path / "cache/thumbnails/fail/tanvo-files" / remembered::thumb_name(pic.string())).string());
    const std::string u = remembered::thumb_uri(pic.string());
    // No pixels means a failure mark. The full size of 99 × 99 is handed over on purpose: a mark
    // must not carry it, as checked below.
    ASSERT_TRUE(remembered::thumb_store(mark, u, mtime_s(pic), {}, 0, 0, 99, 99));
    auto check = run_out({"pngcheck", "-t", mark});
    EXPECT_NE(check.find("(1x1, 32-bit RGB+alpha"), std::string::npos) << check;
    EXPECT_EQ(check.find("Thumb::Image"), std::string::npos) << check;
    EXPECT_TRUE(remembered::thumb_matches(mark, u, mtime_s(pic)));
    EXPECT_FALSE(remembered::thumb_matches(mark, u, mtime_s(pic) + 5)) << "a changed file is tried again";
    // An empty path is what the path functions give without a cache folder, so it has to be
    // refused and not written to.
    EXPECT_FALSE(remembered::thumb_store("", u, 1, {}, 0, 0));
}

}  // namespace
