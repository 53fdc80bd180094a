// The fuzz drivers of what the library reads from outside: a DATE comment, and a whole file
// in the Recordings folder, scanned (tags, date, length) and decoded into peaks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "apps/veska_recorder/core/state.hpp"
#include "testkit/fuzz.hpp"
#include "testkit/testkit.hpp"

using namespace veska_recorder;

namespace {

// The view covers exactly the input bytes with no terminator, so a read past the end is a real
// overrun. The parsed value doesn't matter here.
void date(std::span<const std::uint8_t> in) {
    const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    (void)parse_date(text);
}

void recording(std::span<const std::uint8_t> in) {
    // One folder serves all runs, and each run overwrites the same file.
    static testkit::Temp_Dir dir;
    const std::string path = (dir.path / "r.opus").string();
    {
        // The inner block closes the stream, so the bytes are written out before the scan opens
        // the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size()));
    }
    const std::vector<Item> items = scan_folder(dir.path.string(), "");
    // The folder holds a single file, so the scan can list it once or leave it out.
    if (items.size() > 1) std::abort();
    for (const Item& it : items)
        if (it.frames < 0 || it.name != "r") std::abort();
    // The negated comparison below also catches NaN, which p < 0 would let through.
    if (auto peaks = peaks_of(path))
        for (float p : *peaks)
            if (!(p >= 0)) std::abort();
}

// Pieces of a date with values on both sides of the limits, such as months 12 and 13.
constexpr std::string_view date_tokens[] = {"-", "T", " ", ":", "00", "99", "31", "12", "13", "1970"};
constexpr std::string_view opus_tokens[] = {"OggS", "OpusHead", "OpusTags", "DATE=", "TRANSCRIPT=", "\xff\xff\xff\xff"};

}  // namespace

TEST(Fuzz, RecorderDate) {
    auto r = testkit::fuzz({.name = "date", .folder = "apps/veska_recorder/fuzz", .run = date, .tokens = date_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, RecorderFile) {
    auto r = testkit::fuzz({.name = "recording",
                            .folder = "apps/veska_recorder/fuzz",
                            .run = recording,
                            .tokens = opus_tokens,
                            .max_len = 16 << 10});
    EXPECT_TRUE(r.ok) << r.failure;
}
