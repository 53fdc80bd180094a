// Thumbnail making: the MIME tables and the choice of thumbnailer (the user's description
// hiding the system's, subclasses and aliases), the field codes, and real runs in the
// sandbox: a description's command, one that hangs past its time limit, pdftoppm on a PDF
// and the installed thumbnailer on a picture the built-in decoder does not read; every kind
// of picture the toolkit reads (a large WebP, HDR, PSD, run-length BMP among them) made into a
// thumbnail by the own decoder, never by a thumbnailer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "apps/remembered/remembered.hpp"
#include "apps/veska_files/thumbs/make.hpp"
#include "apps/veska_files/thumbs/tests/fixtures.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/endings.hpp"

namespace veska_files::make_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

TEST(Thumb_Make, AliasesFirstFolderWinsParentsGather) {
    testkit::Temp_Dir dir;
    write(dir.path / "user/mime/aliases", "image/x-mine image/png\nbad line with three\n");
    write(dir.path / "sys/mime/aliases", "image/x-mine image/jpeg\nimage/X-Other image/gif\r\n");
    write(dir.path / "user/mime/subclasses", "text/x-a text/plain\n");
    write(dir.path / "sys/mime/subclasses", "text/x-a application/x-b\n");
    auto t = mime_tables_read({(dir.path / "user").string(), (dir.path / "sys").string()});
    EXPECT_EQ(mime_canonical(t, " image/x-mine "), "image/png");
    EXPECT_EQ(mime_canonical(t, "Image/X-Other"), "image/gif");
    EXPECT_EQ(t.parents["text/x-a"], (std::vector<std::string>{"text/plain", "application/x-b"}));
    EXPECT_TRUE(mime_is_a(t, "text/x-a", "application/x-b"));
    EXPECT_TRUE(mime_is_a(t, "image/x-mine", "image/png"));  // an alias of the listed type
    EXPECT_FALSE(mime_is_a(t, "text/plain", "text/x-a"));
}

TEST(Thumb_Make, SubclassesOfTheSharedDatabaseMatch) {
    auto t = mime_tables_read({"/usr/share"});
    EXPECT_TRUE(mime_is_a(t, "image/x-portable-bitmap", "image/x-portable-anymap"));
    EXPECT_FALSE(mime_is_a(t, "image/x-portable-anymap", "image/x-portable-bitmap"));
}

TEST(Thumb_Make, ParentLoopsEnd) {
    Mime_Tables t;
    t.parents["a/a"] = {"a/b"};
    t.parents["a/b"] = {"a/a"};
    EXPECT_FALSE(mime_is_a(t, "a/a", "a/c"));
}

TEST(Thumb_Make, UsersDescriptionHidesTheSystemsEvenWhenItServesOtherTypes) {
    testkit::Temp_Dir dir;
    write(dir.path / "user/thumbnailers/pics.thumbnailer",
          "[Thumbnailer Entry]\nExec=user %i %o\nMimeType=text/plain;\n");
    write(dir.path / "sys/thumbnailers/pics.thumbnailer", "[Thumbnailer Entry]\nExec=sys %i %o\nMimeType=image/png;\n");
    write(dir.path / "sys/thumbnailers/other.thumbnailer",
          "Exec=first\nExec=other %u\nTryExec=sh\nMimeType=image/x-portable-anymap;image/png\n");
    write(dir.path / "sys/thumbnailers/nothing.thumbnailer", "Exec=x\n");
    write(dir.path / "sys/thumbnailers/missing.thumbnailer",
          "Exec=x\nTryExec=no-such-program-here\nMimeType=image/gif;\n");
    write(dir.path / "sys/thumbnailers/gif.thumbnailer.off", "Exec=x\nMimeType=image/gif;\n");
    auto all = thumbnailers_read({(dir.path / "user").string(), (dir.path / "sys").string()});
    auto t = mime_tables_read({"/usr/share"});
    const Thumbnailer* png = thumbnailer_for(all, t, "image/png");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->exec, "other %u");  // the last Exec counts; the system's pics is hidden
    EXPECT_EQ(thumbnailer_for(all, t, "text/plain")->exec, "user %i %o");
    EXPECT_EQ(thumbnailer_for(all, t, "image/x-portable-pixmap")->exec, "other %u");
    EXPECT_EQ(thumbnailer_for(all, t, "image/gif"), nullptr);  // TryExec missing; not a description's name
    EXPECT_EQ(thumbnailer_for(all, t, ""), nullptr);
}

TEST(Thumb_Make, FieldCodes) {
    struct Case {
        std::string_view exec;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"prog -s %s %u %o", {"prog", "-s", "256", "file:///tmp/a%20b.webp", "/out/t.png"}},
        {"prog %i x%%y %f %U", {"prog", "/tmp/a b.webp", "x%y"}},
        {"prog \"\" end%", {"prog", "", "end%"}},
        {"prog --in=%i", {"prog", "--in=/tmp/a b.webp"}},
    };
    for (const Case& c : cases) {
        auto argv = thumbnailer_argv(c.exec, "/tmp/a b.webp", "/out/t.png", 256);
        ASSERT_TRUE(argv) << c.exec;
        EXPECT_EQ(*argv, c.want) << c.exec;
    }
    EXPECT_FALSE(thumbnailer_argv("prog \"open", "/a", "/b", 1));
    EXPECT_FALSE(thumbnailer_argv("%f %U", "/a", "/b", 1));
}

// A description of the user's whose command is a shell line, run in the sandbox.
struct Shell_Thumbnailer {
    testkit::Temp_Dir dir;
    testkit::Env_Guard data{"XDG_DATA_HOME", (dir.path / "data").string()};
    testkit::Env_Guard dirs{"XDG_DATA_DIRS", (dir.path / "none").string()};
    explicit Shell_Thumbnailer(std::string_view line) {
        write(dir.path / "data/thumbnailers/sh.thumbnailer",
              "[Thumbnailer Entry]\nExec=sh -c \"" + std::string(line) + "\" sh %i %o %s\nMimeType=text/plain;\n");
    }
};

TEST(Thumb_Make, ACommandWritesItsOutputInTheSandbox) {
    Shell_Thumbnailer th("cp \\\\\"$1\\\\\" \\\\\"$2\\\\\"; echo $3 > /dev/null");
    const fs::path in = th.dir.path / "a é.txt";
    write(in, "some text");
    const fs::path out_dir = th.dir.path / "out";
    fs::create_directories(out_dir);
    const std::string out = (out_dir / "thumb.png").string();
    ASSERT_TRUE(run_thumbnailer(in.string(), out, 128, {}, "text/plain"));
    std::ifstream f(out);
    std::string got((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(got, "some text");
}

TEST(Thumb_Make, ACommandThatHangsIsEndedAtItsTimeLimit) {
    Shell_Thumbnailer th("sleep 120 & sleep 120; echo late > \\\\\"$2\\\\\"");
    const fs::path in = th.dir.path / "a.txt";
    write(in, "x");
    const std::string out = (th.dir.path / "thumb.png").string();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(run_thumbnailer(in.string(), out, 128, {.deadline = 1500ms}, "text/plain"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 60s);
    EXPECT_FALSE(fs::exists(out));
}

// A thumbnailer runs within its memory limit: one that asks for a gigabyte for a thumbnail
// makes nothing, one that takes what a thumbnail needs makes it.
TEST(Thumb_Make, AThumbnailerIsRefusedMemoryPastItsLimit) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard data{"XDG_DATA_HOME", (dir.path / "data").string()};
    testkit::Env_Guard dirs{"XDG_DATA_DIRS", (dir.path / "none").string()};
    // It takes as many bytes as its input says, then writes a few of them.
    write(dir.path / "data/thumbnailers/py.thumbnailer",
          "[Thumbnailer Entry]\nExec=python3 -c \"import sys;b=bytearray(int(open(sys.argv[1]).read()));"
          "open(sys.argv[2],'wb').write(b[:8])\" %i %o\nMimeType=text/plain;\n");
    struct Case {
        std::int64_t bytes;
        bool made;
    };
    const std::int64_t limit = static_cast<std::int64_t>(remembered::thumbnailer_memory(128));
    for (const Case& c : {Case{std::int64_t{1} << 30, false}, Case{std::int64_t{64} << 20, true}}) {
        SCOPED_TRACE(c.bytes);
        ASSERT_LT(c.made ? c.bytes : limit, c.made ? limit : c.bytes);
        const fs::path in = dir.path / "wants.txt";
        write(in, std::to_string(c.bytes));
        const std::string out = (dir.path / "thumb.png").string();
        fs::remove(out);
        EXPECT_EQ(run_thumbnailer(in.string(), out, 128, {}, "text/plain"), c.made);
    }
}

TEST(Thumb_Make, NoThumbnailerForTheTypeMakesNothing) {
    Shell_Thumbnailer th("cp \\\\\"$1\\\\\" \\\\\"$2\\\\\"");
    const fs::path in = th.dir.path / "a.bin";
    write(in, "x");
    EXPECT_FALSE(run_thumbnailer(in.string(), (th.dir.path / "t.png").string(), 64, {}, "application/x-nothing"));
    EXPECT_FALSE(
        run_thumbnailer((th.dir.path / "gone.txt").string(), (th.dir.path / "t.png").string(), 64, {}, "text/plain"));
    EXPECT_FALSE(run_thumbnailer(in.string(), "", 64, {}, "text/plain"));
}

TEST(Thumb_Make, APdfsPageIsRenderedByPdftoppm) {
    testkit::Temp_Dir dir;
    const fs::path pdf = dir.path / "page one.pdf";
    testing_fixtures::write_pdf(pdf, 600, 800, {0.0, 0.0, 1.0});
    auto t = thumb_make(pdf.string(), 256);
    ASSERT_TRUE(t);
    EXPECT_EQ(std::max(t->width, t->height), 256);
    EXPECT_EQ(t->full_width, 0);
    const std::uint8_t* mid = &t->pixels[(static_cast<std::size_t>(t->height / 2) * t->width + t->width / 2) * 4];
    EXPECT_LT(mid[0], 30);
    EXPECT_GT(mid[2], 220);
}

TEST(Thumb_Make, AVideosFrameComesFromItsThumbnailer) {
    testkit::Temp_Dir dir;
    const fs::path clip = dir.path / "clip one.webm";
    auto r = testkit::run(
        {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=0xff00ff:s=320x240:d=1", clip.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    auto all = thumbnailers_read(mime_data_folders());
    ASSERT_NE(thumbnailer_for(all, mime_tables(), "video/webm"), nullptr) << "ffmpegthumbnailer serves videos";
    auto t = thumb_make(clip.string(), 256);
    ASSERT_TRUE(t);
    EXPECT_EQ(std::max(t->width, t->height), 256);
    const std::uint8_t* mid = &t->pixels[(static_cast<std::size_t>(t->height / 2) * t->width + t->width / 2) * 4];
    EXPECT_GT(mid[0], 200);
    EXPECT_LT(mid[1], 60);
    EXPECT_GT(mid[2], 200);
}

TEST(Thumb_Make, APictureIsDecodedAndKeepsItsFullSize) {
    testkit::Temp_Dir dir;
    const fs::path png = dir.path / "red.png";
    testing_fixtures::write_png(png, 600, 300, {255, 0, 0});
    auto t = thumb_make(png.string(), 256);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 256);
    EXPECT_EQ(t->height, 128);
    EXPECT_EQ(t->full_width, 600);
    EXPECT_EQ(t->full_height, 300);
    EXPECT_EQ(t->pixels[0], 255);
}

TEST(Thumb_Make, TheInstalledThumbnailerServesAPictureOnlyItReads) {
    // A TIFF file: not one of the toolkit's kinds, served by a system thumbnailer.
    testkit::Temp_Dir dir;
    testkit::Env_Guard data{"XDG_DATA_HOME", (dir.path / "data").string()};
    const fs::path tif = dir.path / "green.tif";
    auto r = testkit::run({"magick", "-size", "64x32", "xc:#00ff00", tif.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_FALSE(is_image(tif.string()));
    const std::string type = mime_of(tif.string());
    ASSERT_EQ(type, "image/tiff");
    auto all = thumbnailers_read(mime_data_folders());
    if (!thumbnailer_for(all, mime_tables(), type)) GTEST_SKIP() << "no thumbnailer for " << type << " here";
    auto t = thumb_make(tif.string(), 256);
    ASSERT_TRUE(t);
    EXPECT_GT(t->width, 0);
    const std::uint8_t* px = &t->pixels[0];
    EXPECT_LT(px[0], 40);
    EXPECT_GT(px[1], 200);
}

// The user's thumbnailer for every kind of picture the toolkit reads, which fails: a
// thumbnail of one of them comes from the own decoder or not at all.
struct Failing_Thumbnailer {
    testkit::Temp_Dir dir;
    testkit::Env_Guard data{"XDG_DATA_HOME", (dir.path / "data").string()};
    Failing_Thumbnailer() {
        write(dir.path / "data/thumbnailers/fails.thumbnailer",
              "[Thumbnailer Entry]\nExec=false %i %o\nMimeType=image/png;image/apng;image/jpeg;image/gif;image/webp;"
              "image/bmp;image/x-bmp;image/qoi;image/x-qoi;image/x-tga;image/x-portable-anymap;"
              "image/x-portable-pixmap;image/x-portable-graymap;image/x-portable-bitmap;image/vnd.microsoft.icon;"
              "image/x-win-bitmap;image/vnd.adobe.photoshop;image/vnd.radiance;application/octet-stream;\n");
    }
};

const std::uint8_t* pixel_at(const Thumb_Pixels& t, int x, int y) {
    return &t.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(x)) *
                     4];
}

// A run-length BMP of w × h (rows bottom up, each one run of its colour index), red (index 0)
// in the lower half and green (index 1) in the upper; BI_RLE8 or, with `four`, BI_RLE4.
std::string rle_bmp(int w, int h, bool four) {
    std::string data;
    for (int row = 0; row < h; ++row) {
        const int index = row < h / 2 ? 0 : 1;
        data += static_cast<char>(w);                            // a run of w pixels
        data += static_cast<char>(four ? index * 0x11 : index);  // of this index
        data += std::string("\x00\x00", 2);                      // end of the row
    }
    data += std::string("\x00\x01", 2);  // end of the picture
    auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
        return out;
    };
    const std::string palette = std::string("\x00\x00\xff\x00\x00\xff\x00\x00", 8);  // BGRA: red, green
    const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette.size());
    std::string bmp = "BM" + le(offset + static_cast<std::uint32_t>(data.size()), 4) + le(0, 4) + le(offset, 4);
    bmp += le(40, 4) + le(static_cast<std::uint32_t>(w), 4) + le(static_cast<std::uint32_t>(h), 4) + le(1, 2) +
           le(four ? 4 : 8, 2) + le(four ? 2 : 1, 4) + le(static_cast<std::uint32_t>(data.size()), 4) + le(2835, 4) +
           le(2835, 4) + le(2, 4) + le(0, 4);
    return bmp + palette + data;
}

TEST(Thumb_Make, RunLengthBmpsAreConvertedInTheSandbox) {
    Failing_Thumbnailer th;
    for (bool four : {false, true}) {
        SCOPED_TRACE(four ? "BI_RLE4" : "BI_RLE8");
        const fs::path bmp = th.dir.path / (four ? "four.bmp" : "eight.bmp");
        write(bmp, rle_bmp(64, 32, four));
        auto t = thumb_make(bmp.string(), 256);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->width, 64);
        EXPECT_EQ(t->height, 32);
        EXPECT_EQ(t->full_width, 64);
        EXPECT_EQ(t->full_height, 32);
        const std::uint8_t* top = pixel_at(*t, 32, 2);
        const std::uint8_t* bottom = pixel_at(*t, 32, 29);
        EXPECT_LT(top[0], 40);
        EXPECT_GT(top[1], 200);
        EXPECT_GT(bottom[0], 200);
        EXPECT_LT(bottom[1], 40);
    }
}

// A photo-sized WebP (an outside thumbnailer runs out of memory on one), an HDR and a PSD
// (for which none serves).
TEST(Thumb_Make, LargeWebpHdrAndPsdComeFromTheOwnDecoder) {
    Failing_Thumbnailer th;
    const fs::path webp = th.dir.path / "photo.webp";
    auto r = testkit::run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=0x0000ff:s=8000x6000",
                           "-frames:v", "1", webp.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    struct Case {
        fs::path path;
        int w, h;
        std::array<std::uint8_t, 3> rgb;
    };
    std::vector<Case> cases{{webp, 8000, 6000, {0, 0, 255}}};
    for (std::string_view ext : {".hdr", ".psd"}) {
        const fs::path p = th.dir.path / ("small" + std::string(ext));
        r = testkit::run({"magick", "-size", "70x46", "xc:#ff0000", p.string()});
        ASSERT_EQ(r.status, 0) << r.output;
        cases.push_back({p, 70, 46, {255, 0, 0}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        ASSERT_TRUE(is_image(c.path.string()));
        auto t = thumb_make(c.path.string(), 256);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->full_width, c.w);
        EXPECT_EQ(t->full_height, c.h);
        EXPECT_EQ(std::max(t->width, t->height), std::min(256, std::max(c.w, c.h)));
        const std::uint8_t* mid = pixel_at(*t, t->width / 2, t->height / 2);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(mid[i], c.rgb[static_cast<std::size_t>(i)], 40) << i;
    }
}

// Every ending the toolkit's list names is a picture to Files and decodes in the own child.
TEST(Thumb_Make, EveryPictureEndingOfTheToolkitDecodes) {
    Failing_Thumbnailer th;
    for (std::string_view ending : veska::picture_endings) {
        SCOPED_TRACE(ending);
        // ImageMagick's writer for the endings it doesn't know by themselves.
        std::string_view as;
        if (ending == ".apng")
            as = "png:";
        else if (ending == ".jpe" || ending == ".jfif")
            as = "jpeg:";
        const fs::path p = th.dir.path / ("picture" + std::string(ending));
        auto r = testkit::run({"magick", "-size", "40x30", "xc:#ff0000", std::string(as) + p.string()});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(is_image(p.string()));
        EXPECT_TRUE(thumbnailable(p.string()));
        auto t = thumb_make(p.string(), 256);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->width, 40);
        EXPECT_EQ(t->height, 30);
        EXPECT_EQ(t->full_width, 40);
    }
}

}  // namespace
}  // namespace veska_files::make_test
