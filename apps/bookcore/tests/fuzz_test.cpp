// The fuzz drivers of the book readers: every input reads without fault, within the time
// and heap limits, and what reads is what the index promised.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/bookcore/archive/zip.hpp"
#include "apps/bookcore/comic/order.hpp"
#include "testkit/fuzz.hpp"

using namespace bookcore;

namespace {

void archive(std::span<const std::uint8_t> in) {
    Zip zip;
    if (!zip_open(&zip, in)) return;
    for (const Zip_Entry& e : zip.entries) {
        if (!zip_find(zip, e.name).second) std::abort();
        auto [bytes, ok] = zip_read_named(zip, e.name, std::uint64_t{16} << 20);
        if (ok ? bytes.size() != zip_find(zip, e.name).first.size : !bytes.empty()) std::abort();
    }
    for (std::size_t i = 1; i < zip.entries.size(); ++i) {
        const std::string_view a = zip.entries[i - 1].name, b = zip.entries[i].name;
        if (natural_less(a, b) && natural_less(b, a)) std::abort();
        if (natural_less(a, a)) std::abort();
    }
}

constexpr std::string_view zip_tokens[] = {"PK\x01\x02", "PK\x03\x04", "PK\x05\x06", "\xff\xff\xff\xff",
                                           "\x08\x00", "\x00\x00", "/", "mimetype", "007"};

}  // namespace

TEST(Fuzz, BookZip) {
    auto r = testkit::fuzz({.name = "zip", .folder = "apps/bookcore/fuzz", .run = archive, .tokens = zip_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}
