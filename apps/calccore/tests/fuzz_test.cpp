// The fuzz driver of typed and pasted sums: the engine answers every text with a value or an
// error and never overflows its stack, and what it formats it reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "apps/calccore/calccore.hpp"
#include "apps/calccore/convert.hpp"
#include "testkit/fuzz.hpp"

using namespace calccore;

namespace {

void sums(std::span<const std::uint8_t> in) {
    const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    for (Angle angle : {Angle::Degrees, Angle::Radians}) {
        Evaluation r = evaluate(text, angle, 21);
        if (r.error != Calc_Error::None) {
            if (r.value != 0) std::abort();
            continue;
        }
        if (!std::isfinite(r.value)) std::abort();
        const std::string plain = format(false, 12, r.value), shown = format(true, 12, r.value);
        std::string ungrouped = shown;
        std::erase(ungrouped, ',');
        if (ungrouped != plain) std::abort();
        Evaluation back = evaluate(plain, Angle::Degrees, 0);
        if (back.error != Calc_Error::None) std::abort();
        if (std::fabs(r.value) >= 1e-300 && std::fabs(back.value - r.value) > std::fabs(r.value) * 1e-11) std::abort();
        (void)converted(text, Unit_Kind::Temperature, 1, 2, angle, 21);
    }
}

constexpr std::string_view tokens[] = {"sin",          "(",      ")",      "^", "!",  "%",   "mod", "\u221a",
                                       "\u00d7",       "\u00f7", "\u2212", "e", "pi", "ans", ",",   ".",
                                       "\u207b\u00b9", "\u00b2", "log2",   "e-"};

}  // namespace

TEST(Fuzz, CalcSums) {
    auto r = testkit::fuzz({.name = "sums", .folder = "apps/calccore/fuzz", .run = sums, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}
