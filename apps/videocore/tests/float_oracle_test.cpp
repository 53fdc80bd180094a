// The project file's 32-bit floats beside numpy's float32 repr: the same value in the same
// shortest digits, laid out plain from 0.000001 up to 10^21 (the float nearest 1e-6 lies below it) and with an exponent
// outside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "apps/videocore/file/file.hpp"
#include "testkit/testkit.hpp"

namespace {

// Takes lines of float bits in hex and our text. Decimal compares the two values exactly, and the
// digits are compared with sign, point and outer zeros removed, because numpy may lay the same
// number out differently. Our own layout is checked against the plain range instead. Up to ten
// mismatches are printed, and one is enough for exit code 1.
constexpr const char* oracle = R"(
import sys, struct, decimal
import numpy as np
bad = 0
for line in open(sys.argv[1]):
    bits, ours = line.split()
    v = np.frombuffer(struct.pack('<I', int(bits, 16)), dtype=np.float32)[0]
    theirs = str(v)
    mag = abs(float(v))
    plain = mag == 0 or 1e-6 <= mag < 1e21
    ok = decimal.Decimal(ours) == decimal.Decimal(theirs) and ('e' not in ours) == plain
    digits = lambda t: t.split('e')[0].replace('-', '').replace('.', '').strip('0')
    ok = ok and digits(ours) == digits(theirs)
    if not ok and bad < 10:
        print('float32', bits, 'written', ours, 'numpy', theirs)
    bad += not ok
sys.exit(1 if bad else 0)
)";

// Needs python3 with numpy: without either the command exits nonzero and the test fails.
TEST(VideoFile, FloatsMatchNumpysFloat32Repr) {
    testkit::Temp_Dir dir;
    const auto values = dir.path / "values.txt", script = dir.path / "oracle.py";
    std::ofstream(script) << oracle;
    {
        // The enclosing block closes the stream, so the values are flushed before Python reads
        // them.
        std::ofstream out(values);
        std::mt19937 rng(11);
        // Both zeros, the largest float, the smallest subnormal and neighbours of the two layout
        // limits.
        const float edges[] = {0.0f,       -0.0f,         30.0f,    0.1f,        1e-6f,  9.99999e-7f, 1e21f,
                               9.9999e20f, 3.4028235e38f, 1.4e-45f, 16777216.0f, 29.97f, 1.1f,        -0.015f};
        auto put = [&](float v) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            char hex[16];
            // Sending the bits hands Python the exact float without going through the text being
            // tested.
            std::snprintf(hex, sizeof hex, "%08x", bits);
            out << hex << ' ' << videocore::float_text(v) << '\n';
        };
        for (float v : edges) put(v);
        for (int i = 0; i < 30000; ++i) {
            std::uint32_t bits = rng();
            float v;
            std::memcpy(&v, &bits, 4);
            // Infinities and NaNs are left out, as the writer has no text for them.
            if (std::isfinite(v)) put(v);
            put(float(rng() % 2000000) / float(1 + rng() % 1000));  // values of the size a project holds
        }
    }
    const std::string cmd = "python3 '" + script.string() + "' '" + values.string() + "' 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) said += buf;
    // Whatever the script printed becomes the failure message.
    EXPECT_EQ(::pclose(pipe), 0) << said;
}

}  // namespace
