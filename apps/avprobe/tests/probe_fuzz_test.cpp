// Fuzz driver of the tag probe: any bytes, written to a file under a name the demuxers
// may be guessed from, read with a cover path.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/avprobe/avprobe.hpp"
#include "testkit/fuzz.hpp"
#include "testkit/testkit.hpp"

namespace {

// Made on the first call and shared by all later runs, so an input overwrites the file an earlier
// one left under the same name.
const testkit::Temp_Dir& scratch() {
    static testkit::Temp_Dir dir("probe-fuzz");
    return dir;
}

void probe_bytes(std::span<const std::uint8_t> in) {
    static constexpr const char* names[] = {"in.flac", "in.mp3", "in.ogg", "in.m4a", "in.mka", "in.wav"};
    // The first byte also picks the name, so an input repeats exactly: "fLaC" starts with 102, and
    // 102 % 6 = 0 gives in.flac, while "OggS" starts with 79 and gives in.mp3. Contents and ending
    // therefore often disagree.
    const std::string name = in.empty() ? names[0] : names[in[0] % 6];
    const std::string path = (scratch().path / name).string();
    // The unnamed stream closes at the end of the statement, so the bytes are on file before the
    // probe opens it. Truncating removes the tail of a longer earlier input.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
    (void)avprobe::read_here(path, (scratch().path / "cover.img").string());
}

// Each view is made from a plain literal and would stop at a NUL, so a token holding a zero byte
// would need an explicit length.
constexpr std::string_view tokens[] = {"fLaC",
                                       "ID3\x03",
                                       "ID3\x04",
                                       "OggS",
                                       "RIFF",
                                       "WAVE",
                                       "FORM",
                                       "AIFF",
                                       "ID3 ",
                                       "ftyp",
                                       "moov",
                                       "udta",
                                       "meta",
                                       "ilst",
                                       "----",
                                       "\x1a\x45\xdf\xa3",
                                       "\x18\x53\x80\x67",
                                       "\x12\x54\xc3\x67",
                                       "\x73\x73",
                                       "\x67\xc8",
                                       "\x01vorbis",
                                       "\x03vorbis",
                                       "OpusHead",
                                       "OpusTags",
                                       "APIC",
                                       "TIT2",
                                       "TRACKNUMBER=",
                                       "title=",
                                       "\xff\xfb"};

}  // namespace

TEST(Fuzz, TagProbe) {
    // Inputs are held to 16 << 10 = 16,384 bytes.
    auto r = testkit::fuzz(
        {.name = "probe", .folder = "apps/avprobe/fuzz", .run = probe_bytes, .tokens = tokens, .max_len = 16 << 10});
    EXPECT_TRUE(r.ok) << r.failure;
}
