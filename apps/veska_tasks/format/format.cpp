/*
 * Turns sampled figures and device records into short display strings. Each numeric function picks
 * a unit or precision by comparing the unrounded value, then a shared snprintf helper joins number
 * and unit. Rates reuse the byte scaling with a suffix, and titles wrap a device's name or driver.
 */
#include "apps/veska_tasks/format/format.hpp"

#include <cstdio>

namespace veska_tasks {

namespace {

std::string printed(const char* format, double v, const char* unit) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v, unit);
    return buf;
}

}  // namespace

std::string pct(float x) {
    // Written as a negation so that NaN gives "0 %" too, as do negative shares.
    if (!(x >= 0.05f)) return "0 %";
    return printed(x < 10 ? "%.1f %s" : "%.0f %s", double(x), "%");
}

std::string bytes_text(double x) {
    if (x < 1e3) return printed("%.0f %s", x, "B");
    // The unit is chosen before rounding, so 999'999 stays here and prints "1000 KB".
    if (x < 1e6) return printed("%.0f %s", x / 1e3, "KB");
    if (x < 1e9) return printed("%.1f %s", x / 1e6, "MB");
    if (x < 1e12) return printed("%.1f %s", x / 1e9, "GB");
    return printed("%.1f %s", x / 1e12, "TB");
}

std::string rate_text(float bps) {
    if (!(bps >= 1)) return "0 B/s";
    return bytes_text(double(bps)) + "/s";
}

std::string ghz_text(float mhz) { return printed("%.2f %s", double(mhz) / 1000, "GHz"); }

std::string celsius_text(float c) {
    if (!(c > 0)) return "\u2014";
    return printed("%.0f %s", double(c), "\u00b0C");
}

std::string net_title(const Net_Sample& n) {
    const std::string& s = n.name;
    if (s.size() >= 2 && s[0] == 'w' && (s[1] == 'i' || s[1] == 'l')) return "Wi-Fi (" + s + ")";
    if (!s.empty() && s[0] == 'e') return "Ethernet (" + s + ")";
    return s;
}

std::string gpu_title(const Gpu_Sample& g, int index) {
    std::string t = "GPU " + std::to_string(index);
    return g.driver.empty() ? t : t + " (" + g.driver + ")";
}

}  // namespace veska_tasks
