/*
 * Counts the drawn turns of a benchmark run and sums up their times and memory growth in one line
 * of output. bench_start reads N and the starting memory, then the loop calls bench_frame once for
 * each drawn turn until it returns true. With N at 0 nothing is recorded or printed.
 */
#include "morrin/bench.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "sys/files/small_file.hpp"

namespace morrin {

std::int64_t bench_frames_from(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    errno = 0;
    // Base 0 reads prefixes: "0x10" is 16 and "010" is 8. Trailing text or an overflow turns the
    // benchmark off.
    long long n = std::strtoll(text, &end, 0);
    if (errno != 0 || *end != '\0' || n <= 0) return 0;
    return n;
}

// The field counts pages, taken as 4 KiB each: "5000 1200 300" gives 4800.
std::int64_t bench_rss_kb(const std::string& statm) {
    std::size_t sp = statm.find(' ');
    if (sp == std::string::npos) return -1;
    std::size_t end = statm.find_first_of(" \n", sp + 1);
    std::string field = statm.substr(sp + 1, end == std::string::npos ? end : end - sp - 1);
    if (field.empty()) return -1;
    char* stop = nullptr;
    long long pages = std::strtoll(field.c_str(), &stop, 10);
    if (*stop != '\0') return -1;
    return pages * 4;
}

std::int64_t bench_rss_kb() {
    bool ok = false;
    std::string text = files::read_small_file("/proc/self/statm", 4096, &ok);
    return ok ? bench_rss_kb(text) : -1;
}

std::string bench_stats_line(std::vector<double> s, std::int64_t rss_start_kb, std::int64_t rss_end_kb) {
    if (s.empty()) return "MORRIN_BENCH_STATS frames=0";
    std::sort(s.begin(), s.end());
    std::size_t n = s.size();
    // The sorted sample at n times q, cut to a whole index: of 10 samples, p50 is the sixth
    // smallest and p99 the largest.
    auto at = [&](double q) { return s[std::min(n - 1, std::size_t(double(n) * q))]; };
    double avg = std::accumulate(s.begin(), s.end(), 0.0) / double(n);
    char line[512];
    std::snprintf(line, sizeof line,
                  "MORRIN_BENCH_STATS frames=%zu avg_ms=%.3f p50_ms=%.3f p95_ms=%.3f p99_ms=%.3f min_ms=%.3f "
                  "max_ms=%.3f fps=%.1f rss_start_kb=%lld rss_end_kb=%lld rss_growth_kb=%lld",
                  n, avg, at(0.5), at(0.95), at(0.99), s.front(), s.back(), 1000 / avg, (long long)rss_start_kb,
                  (long long)rss_end_kb, (long long)(rss_end_kb - rss_start_kb));
    return line;
}

Bench bench_start() {
    Bench b;
    b.frames = bench_frames_from(std::getenv("MORRIN_BENCH_FRAMES"));
    if (b.frames > 0) {
        // The cap keeps a huge N from reserving its memory up front; the vector still grows past
        // it.
        b.samples_ms.reserve(std::size_t(std::min<std::int64_t>(b.frames, 1 << 24)));
        b.rss_start_kb = bench_rss_kb();
    }
    return b;
}

// The first turn counts but leaves no sample, as its time includes start-up: N of 100 yields 99
// samples.
bool bench_frame(Bench& b, double frame_ms, bool first_turn) {
    if (b.frames <= 0) return false;
    if (!first_turn) b.samples_ms.push_back(frame_ms);
    if (++b.counted < b.frames) return false;
    std::printf("%s\n", bench_stats_line(b.samples_ms, b.rss_start_kb, bench_rss_kb()).c_str());
    std::fflush(stdout);
    return true;
}

}  // namespace morrin
