// Hostile files, through both routes: each is refused within 2 seconds and without this
// process holding 256 MB of heap at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <string_view>

#include "apps/picdecode/testing/fixtures.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace picdecode;
using namespace picdecode::testing;

namespace {

// PNG and Photoshop files both store integers with the high byte first, so 64 goes out as 00 00 00
// 40.
void be32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
// The length counts the data alone, while the CRC covers type and data. That is why the start is
// noted only after the length is written. With a matching CRC, a decoder cannot turn the chunk
// down for its checksum and has to judge the contents.
void chunk(Bytes& out, std::string_view type, const Bytes& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t from = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    be32(out, static_cast<std::uint32_t>(::crc32(0, out.data() + from, static_cast<uInt>(out.size() - from))));
}
Bytes ihdr(std::uint32_t w, std::uint32_t h) {
    Bytes d;
    be32(d, w);
    be32(d, h);
    // Eight bits per sample, RGBA, no interlacing: four bytes a pixel, so 100,000 × 100,000 would
    // unpack to about 40 GB.
    d.insert(d.end(), {8, 6, 0, 0, 0});
    return d;
}
const Bytes png_signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A PNG declaring 100,000 × 100,000 pixels over a stream of a few zero bytes.
Bytes png_bomb() {
    Bytes out = png_signature;
    chunk(out, "IHDR", ihdr(100000, 100000));
    Bytes zeros(4096, 0), packed(8192);
    // Goes in as the room in the buffer and comes back as the bytes written, to which the buffer
    // is then cut.
    uLongf n = packed.size();
    ::compress2(packed.data(), &n, zeros.data(), zeros.size(), 9);
    packed.resize(n);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

// A Photoshop header of w × h, three channels, run-length coded with almost no data.
Bytes psd_bomb(std::uint32_t w, std::uint32_t h) {
    Bytes out{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    // Photoshop puts the height before the width, the reverse of IHDR.
    be32(out, h);
    be32(out, w);
    out.insert(out.end(), {0, 8, 0, 3});
    for (int section = 0; section < 3; ++section) be32(out, 0);
    // Compression 1, run-length coding, opens with a two-byte length for each row of each channel.
    // At a height of 8000 that table alone takes 8000 × 3 × 2 = 48,000 bytes, and 64 follow.
    out.insert(out.end(), {0, 1});
    out.resize(out.size() + 64, 0);
    return out;
}

// An APNG whose first frame reaches past its 64 × 64 canvas, and no default picture.
Bytes apng_outside() {
    Bytes out = png_signature;
    chunk(out, "IHDR", ihdr(64, 64));
    Bytes actl;
    be32(actl, 2);
    be32(actl, 0);
    chunk(out, "acTL", actl);
    // fcTL and fdAT share one run of sequence numbers: 0 and 1 for the first frame, 2 and 3 for
    // the second.
    for (std::uint32_t k = 0; k < 2; ++k) {
        Bytes fctl;
        be32(fctl, 2 * k);
        be32(fctl, 64);
        be32(fctl, 64);
        // The x offset: 32 + 64 = 96, past the canvas width of 64.
        be32(fctl, 32);
        be32(fctl, 0);
        fctl.insert(fctl.end(), {0, 1, 0, 10, 0, 0});
        chunk(out, "fcTL", fctl);
        Bytes fdat;
        be32(fdat, 2 * k + 1);
        fdat.insert(fdat.end(), {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
        chunk(out, "fdAT", fdat);
    }
    chunk(out, "IEND", {});
    return out;
}

}  // namespace

TEST(Hostile, RefusedQuicklyAndSmall) {
    testkit::Temp_Dir dir;
    spill(dir.path / "bomb.png", png_bomb());
    spill(dir.path / "bomb.psd", psd_bomb(30000, 30000));
    spill(dir.path / "thin.psd", psd_bomb(8000, 8000));  // within the limit, but no data to fill it
    spill(dir.path / "outside.png", apng_outside());
    // Nothing ever opens the writing end, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo((dir.path / "fifo.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path / "zero.png");
    const std::string no_bwrap = path_without_bwrap(dir.path);
    const std::string path = std::getenv("PATH");
    struct Case {
        const char* name;
        // False for the pipe and the endless device, where reading the whole file would itself
        // never finish.
        bool bytes;  // a file whose bytes the animation reader is given too
    };
    for (auto [name, bytes] : {Case{"bomb.png", true}, Case{"bomb.psd", true}, Case{"thin.psd", true},
                               Case{"outside.png", true}, Case{"fifo.png", false}, Case{"zero.png", false}}) {
        for (bool sandbox : {true, false}) {
            SCOPED_TRACE(std::string(name) + (sandbox ? " sandboxed" : " here"));
            setenv("PATH", sandbox ? path.c_str() : no_bwrap.c_str(), 1);
            ASSERT_EQ(sandbox_available(), sandbox);
            const fs::path p = dir.path / name;
            const auto t0 = std::chrono::steady_clock::now();
            std::optional<Picture> got;
            std::optional<Frames> frames;
            Anim a;
            bool opened = false;
            // The time and heap bounds cover the three calls together, including the copy of the
            // file held for the animation reader. A sandboxed child's own memory is not part of
            // this process's heap.
            auto cost = testkit::cost_of([&] {
                got = decode(p, 4096);
                frames = frames_open(p);
                if (bytes) opened = anim_open(slurp(p), &a);
            });
            const auto wall = std::chrono::steady_clock::now() - t0;
            EXPECT_FALSE(got);
            EXPECT_FALSE(frames);
            EXPECT_FALSE(opened);
            EXPECT_LT(wall, std::chrono::seconds(2));
            if (testkit::heap_meter_available()) {
                EXPECT_LT(cost.peak_bytes, std::int64_t{256} << 20);
            }
        }
    }
    // The environment belongs to the whole process, so later tests would otherwise run without
    // bubblewrap.
    setenv("PATH", path.c_str(), 1);
}
