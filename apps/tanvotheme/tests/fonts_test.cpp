// The CJK fallback: a collection's first face cut out as fontTools cuts it, the checks that
// skip malformed and unsupported files, and the face made the default face's fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "apps/tanvotheme/fonts.hpp"
#include "morrin/renderer.hpp"
#include "morrin/text_ostel.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/text/fonts/builtin_faces.hpp"

using namespace tanvotheme;

namespace {

// Returns an owned copy, so a test can alter the bytes without touching the built-in face.
std::vector<std::uint8_t> bytes_of(veska::Font_Slot slot) {
    auto s = veska::builtin_face_bytes(slot);
    return {s.begin(), s.end()};
}

// Overwrites four bytes in place, high byte first. The vector must already reach at + 4.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

// A collection of the given faces laid end to end, each face's table offsets moved with it.
std::vector<std::uint8_t> collection(const std::vector<std::vector<std::uint8_t>>& faces) {
    // The header is 12 fixed bytes and one 4-byte offset for each face, so two faces need 20 bytes
    // before the first font.
    std::size_t header = 12 + 4 * faces.size();
    std::vector<std::uint8_t> out(header, 0);
    std::memcpy(out.data(), "ttcf", 4);
    put32(out, 4, 0x00010000);
    put32(out, 8, std::uint32_t(faces.size()));
    for (std::size_t i = 0; i < faces.size(); ++i) {
        while (out.size() % 4) out.push_back(0);
        // Taken after the padding, so it is the position where the face really starts.
        auto at = std::uint32_t(out.size());
        put32(out, 12 + 4 * i, at);
        std::vector<std::uint8_t> face = faces[i];
        std::uint32_t tables = std::uint32_t(face[4]) << 8 | face[5];
        // Table offsets in a collection count from the start of the whole file. A table at 300 in
        // a face placed at 20 must therefore be recorded at 320.
        for (std::uint32_t j = 0; j < tables; ++j) put32(face, 12 + 16 * j + 8, rd_u32be(face, 12 + 16 * j + 8) + at);
        out.insert(out.end(), face.begin(), face.end());
    }
    return out;
}

std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    auto p = std::filesystem::temp_directory_path() / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the path is returned.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
}

// Bit-by-bit CRC-32 with the same result as Python's zlib.crc32, which the other side of the
// comparison uses.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// "tag length crc32" of every table, sorted by tag.
std::string tables_of(const std::vector<std::uint8_t>& font) {
    std::vector<std::string> lines;
    std::uint32_t n = std::uint32_t(font[4]) << 8 | font[5];
    for (std::uint32_t j = 0; j < n; ++j) {
        std::size_t rec = 12 + 16 * j;
        // The offset serves only to find the bytes and is left out of the line, because cutting a
        // face out moves its tables. The font must be well formed, as the ranges are not checked
        // here.
        std::uint32_t at = rd_u32be(font, std::int64_t(rec + 8)), len = rd_u32be(font, std::int64_t(rec + 12));
        // The tag is four bytes without a terminator, hence the explicit length. The format has to
        // match the Python script's '%s %d %d' character for character.
        lines.push_back(std::string(reinterpret_cast<const char*>(&font[rec]), 4) + " " + std::to_string(len) + " " +
                        std::to_string(crc32(font.data() + at, len)) + "\n");
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l;
    return out;
}

TEST(Tanvotheme_Fonts, FirstFaceOfACollectionAsFontToolsCutsIt) {
    // Two different faces, so that taking the wrong one would show up in the checksums.
    auto ttc = collection({bytes_of(veska::Font_Slot::UI), bytes_of(veska::Font_Slot::Italic)});
    auto path = write("tanvotheme-two.ttc", ttc);
    auto cut = ttc_first_font(ttc);
    ASSERT_TRUE(cut);
    // fontTools reads the collection's first face and saves it whole, its tables untouched.
    auto out = std::filesystem::temp_directory_path() / "tanvotheme-first.ttf";
    // The script gets the collection as its first argument and the file for its list as the
    // second. It checksums the raw table bytes from the reader, so nothing is rebuilt by fontTools
    // before the comparison.
    auto ran = spawn::output_of({"python3", "-c",
                                 "import sys, zlib\nfrom fontTools.ttLib import TTCollection\n"
                                 "c = TTCollection(sys.argv[1], lazy=True)\n"
                                 "r = c.fonts[0].reader\n"
                                 "lines = sorted('%s %d %d\\n' % (t, len(r[t]), zlib.crc32(r[t])) for t in r.keys())\n"
                                 "open(sys.argv[2], 'w').write(''.join(lines))\n",
                                 path.string(), out.string()});
    // Without Python or fontTools the test fails here instead of being skipped, since there would
    // be no list to compare with.
    ASSERT_TRUE(ran) << "python3 with fontTools";
    std::ifstream in(out);
    std::string oracle((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(tables_of(*cut), oracle);
    // The same tables as the first face on its own, and it loads and measures the same.
    EXPECT_EQ(tables_of(*cut), tables_of(bytes_of(veska::Font_Slot::UI)));
    morrin::Renderer r;
    ASSERT_TRUE(morrin::text_start(r));
    morrin::Font f = morrin::text_add_font(r, *cut);
    ASSERT_GE(f, 0);
    // Font 0 is the renderer's default, and the cut face must give the same width at the same
    // size.
    EXPECT_FLOAT_EQ(morrin::measure_text(r, "Collection", f, 20).w, morrin::measure_text(r, "Collection", 0, 20).w);
    morrin::text_stop(r);
}

TEST(Tanvotheme_Fonts, MalformedCollectionsAreRefused) {
    // Each variant is a copy of this valid collection with a single field spoiled, so each refusal
    // can be traced to one check.
    auto good = collection({bytes_of(veska::Font_Slot::UI)});
    auto no_fonts = good;
    put32(no_fonts, 8, 0);
    auto far_offset = good;
    // An offset equal to the file size leaves no room for the face's 12-byte header.
    put32(far_offset, 12, std::uint32_t(good.size()));
    auto long_table = good;
    // The number at 12 is where the face starts. The first 12 added skips its header and the
    // second reaches the length field of its first table record. A table as long as the whole file
    // cannot fit, as it starts beyond byte 0.
    put32(long_table, rd_u32be(good, 12) + 12 + 12, std::uint32_t(good.size()));
    for (const auto* bad : {&no_fonts, &far_offset, &long_table}) EXPECT_FALSE(ttc_first_font(*bad));
    std::vector<std::uint8_t> b{1, 2, 3, 4, 5, 6, 7};
    // Offset 3 is the last that fits in seven bytes, since 3 + 4 = 7. Offset 4 would need an
    // eighth.
    EXPECT_EQ(rd_u32be(b, 3), 0x04050607u);
    EXPECT_EQ(rd_u32be(b, 4), 0u);
    EXPECT_EQ(rd_u32be(b, -1), 0u);
}

TEST(Tanvotheme_Fonts, FirstUsableFileBecomesTheFallback) {
    morrin::Renderer r;
    ASSERT_TRUE(morrin::text_start(r));
    auto ttc = write("tanvotheme-cjk.ttc", collection({bytes_of(veska::Font_Slot::Italic)}));
    std::vector<std::uint8_t> cff_like = bytes_of(veska::Font_Slot::UI);
    // Only the version tag changes and the tables stay intact, so the file is turned down for its
    // tag alone.
    std::memcpy(cff_like.data(), "OTTO", 4);
    auto cff = write("tanvotheme-cff.otf", cff_like);
    // With eight bytes this is under the 16 needed to try extraction, and "ttcf" is then refused
    // as a font version.
    auto short_ttc = write("tanvotheme-short.ttc", {'t', 't', 'c', 'f', 0, 0, 0, 1});
    std::string missing = "/nonexistent/cjk.ttf";
    // The views below need strings that outlive them, and path.string() returns a temporary.
    std::string c = cff.string(), s = short_ttc.string(), t = ttc.string();
    std::string_view paths[] = {missing, c, s, t};
    std::size_t before = r.text.ostel_state->fonts.size();
    morrin::Font f = add_cjk_fallback(r, paths);
    // A new handle equals the number of fonts held before, so this also shows that none of the
    // refused files was added.
    ASSERT_EQ(f, morrin::Font(before)) << "the collection, after three files that would not do";
    auto stack = morrin::text_ostel_stack(*r.text.ostel_state, 0);
    ASSERT_EQ(stack.size(), 4u) << "regular, emoji, icons, then the new face";
    EXPECT_EQ(stack[3], r.text.ostel_state->fonts[std::size_t(f)].get());
    // Once per process: a second call adds nothing, whatever the first found.
    register_cjk_fallback(r);
    // What the first call adds depends on the fonts installed on the machine, so the count is
    // taken after it and only the second call is held to adding nothing.
    std::size_t after_first = r.text.ostel_state->fonts.size();
    register_cjk_fallback(r);
    EXPECT_EQ(r.text.ostel_state->fonts.size(), after_first);
    morrin::text_stop(r);
}

}  // namespace
