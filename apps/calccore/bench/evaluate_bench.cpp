// calccore::evaluate beside bc -l and qalc: the same 100,000 generated sums of + − × ÷ and
// brackets, evaluated by the engine in this process one by one (each timed), and by each
// peer as one process reading them all from one file. Prints the totals, the ratios and the
// engine's time per sum (median and 99th percentile), which matters because the launcher
// evaluates on every keystroke. Not part of the tests: ./dev bench calccore.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "apps/calccore/calccore.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The seed is fixed, so runs are comparable, and a smaller count gives the first sums of a larger
// one.
std::vector<std::string> generated_sums(std::size_t count) {
    std::mt19937_64 rng(77);
    // Half the numbers are whole, 0 to 9999; the others have a point and up to three digits after
    // it, without padding: 12 and 5 give 12.5.
    auto number = [&] {
        std::ostringstream s;
        if (rng() % 2)
            s << rng() % 10000;
        else
            s << rng() % 1000 << "." << rng() % 1000;
        return s.str();
    };
    // A lambda cannot name itself, so it is passed in as self to recurse.
    auto expr = [&](auto& self, int depth) -> std::string {
        int terms = 2 + int(rng() % 4);
        std::string out;
        for (int t = 0; t < terms; ++t) {
            if (t > 0) out += "+-*/"[rng() % 4];
            // One term in three becomes a bracket until depth 3, where the depth test ends the
            // recursion. With at most 5 terms a level, a sum holds no more than 5 x 5 x 5 x 5 =
            // 625 numbers.
            out += depth < 3 && rng() % 3 == 0 ? "(" + self(self, depth + 1) + ")" : number();
        }
        return out;
    };
    std::vector<std::string> sums;
    sums.reserve(count);
    for (std::size_t i = 0; i < count; ++i) sums.push_back(expr(expr, 0));
    return sums;
}

// Seconds a shell command takes, or a negative number when it fails to run.
double timed(const std::string& command) {
    auto start = Clock::now();
    int status = std::system(command.c_str());
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    // A command that runs but exits with a nonzero status counts as failed too. The time includes
    // starting the shell and the program.
    return status == 0 ? s : -1;
}

// Counts the answers of a peer, which holds while each answer takes one line.
std::size_t lines_of(const std::string& path) {
    std::ifstream f(path);
    std::size_t n = 0;
    for (std::string line; std::getline(f, line);) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const std::vector<std::string> sums = generated_sums(count);
    // mkdtemp writes the final name into this array, so it must be writable, and dir points into
    // it.
    char dir_template[] = "/tmp/calccore-bench-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) {
        std::perror("calccore_bench: mkdtemp");
        return 1;
    }
    const std::string sums_file = std::string(dir) + "/sums";
    {
        // The inner scope closes the file, so all the sums are written out before a peer reads it.
        std::ofstream f(sums_file);
        for (const std::string& s : sums) f << s << "\n";
    }

    std::vector<double> each_ns;
    // Reserved up front so that no reallocation falls inside the timed loop.
    each_ns.reserve(sums.size());
    // Summing the answers and printing the total uses each result, so the calls cannot be
    // optimised away.
    double checksum = 0;
    std::size_t errors = 0;
    auto start = Clock::now();
    for (const std::string& s : sums) {
        auto t0 = Clock::now();
        calccore::Evaluation r = calccore::evaluate(s, calccore::Angle::Degrees, 0);
        // The clock is read before push_back runs, so storing the time is not part of it.
        each_ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count()));
        if (r.error == calccore::Calc_Error::None)
            checksum += r.value;
        else
            ++errors;
    }
    // The total also holds the clock reads and bookkeeping of the loop, so it is a little more
    // than the sum of each_ns.
    const double engine = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> sorted = each_ns;
    std::sort(sorted.begin(), sorted.end());
    // For 100,000 sums, 0.5 picks index 50,000 of the sorted times. The min keeps p = 1 on the
    // last element.
    auto pct = [&](double p) { return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))]; };

    std::printf("%zu sums of + - * / and brackets (%zu divide by zero), the same file for every side\n", sums.size(),
                errors);
    std::printf(
        "calccore::evaluate, in this process, one call a sum: %.3f s (median %.0f ns, p99 %.0f ns, "
        "max %.0f ns a sum)\n",
        engine, pct(0.5), pct(0.99), sorted.back());

    const std::string bc_out = std::string(dir) + "/bc.out", qalc_out = std::string(dir) + "/qalc.out";
    // BC_LINE_LENGTH=0 stops GNU bc from folding long numbers, which would make lines_of count one
    // answer several times. Error messages go to /dev/null, not into the count.
    const double bc = timed("BC_LINE_LENGTH=0 bc -l <'" + sums_file + "' >'" + bc_out + "' 2>/dev/null");
    // A ratio above 1 means bc took longer. Its time covers process start, reading the file and
    // writing the answers, none of which is in the engine's time.
    if (bc >= 0)
        std::printf(
            "bc -l, one process reading the file (decimal numbers, scale 20): %.3f s, %zu answers, "
            "%.1f x the engine's time\n",
            bc, lines_of(bc_out), bc / engine);
    else
        std::printf("bc -l: could not be run\n");
    const double qalc = timed("qalc -t -f '" + sums_file + "' >'" + qalc_out + "' 2>/dev/null");
    if (qalc >= 0)
        std::printf(
            "qalc -t -f, one process reading the file (arbitrary precision, units and functions): "
            "%.3f s, %zu answers, %.1f x the engine's time\n",
            qalc, lines_of(qalc_out), qalc / engine);
    else
        std::printf("qalc: could not be run\n");
    std::printf("(checksum of the engine's answers %.6g)\n", checksum);
    (void)std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    return 0;
}
