// Where the speech-to-text helper is, the 48 kHz to 16 kHz decimator its callers feed it
// through, and its segment lines.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "apps/speechcore/speechcore.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/spawn/spawn.hpp"

namespace speechcore {

namespace {

bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Takes digits and exactly one blank off the front of `rest`, so calls can be chained. On failure
// `rest` stays as it was, but `value` may hold a partial number. A number that ends the text fails
// too, since the blank is required.
bool number_then_blank(std::string_view& rest, std::int64_t& value) {
    std::size_t n = 0;
    value = 0;
    // At most 18 digits, so the value never overflows: a longer number is no time.
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
        if (n == 18) return false;
        value = value * 10 + (rest[n++] - '0');
    }
    if (n == 0 || n >= rest.size() || rest[n] != ' ') return false;
    rest.remove_prefix(n + 1);
    return true;
}

}  // namespace

// "SEG 120 480 hello" gives t0 120, t1 480 and the text "hello". "SEG 120 480" is refused because
// no blank follows the second number, while the same line with a trailing blank passes with an
// empty text.
std::optional<Segment_Line> segment_line(std::string_view line) {
    if (!line.starts_with("SEG ")) return std::nullopt;
    std::string_view rest = line.substr(4);
    Segment_Line seg;
    if (!number_then_blank(rest, seg.t0) || !number_then_blank(rest, seg.t1)) return std::nullopt;
    seg.text = rest;
    return seg;
}

bool is_note(std::string_view text) {
    return !text.empty() &&
           ((text.front() == '(' && text.back() == ')') || (text.front() == '[' && text.back() == ']'));
}

// The environment's value is returned unchecked; the other two places count only when a regular
// file is there. An empty result means that no helper was found.
std::string transcriber_path() {
    if (const char* e = std::getenv("TANVO_TRANSCRIBE"); e && *e) return e;
    char exe[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string folder(exe, std::size_t(n));
        if (std::size_t slash = folder.rfind('/'); slash != std::string::npos) {
            folder.resize(slash);
            const std::string beside = folder + "/../transcribe/out/tanvo-transcribe";
            if (is_file(beside)) return beside;
        }
    }
    const std::string installed = prefix::helper(prefix::transcribe);
    return is_file(installed) ? installed : std::string();
}

// A sinc low-pass under a Blackman window, centred on tap 48. The factor 0.3 puts the cutoff at
// 0.15 of the input rate, 7.2 kHz at 48 kHz, below the 8 kHz that a 16 kHz output can carry.
Decimator decimator() {
    Decimator d;
    std::array<double, decimator_taps> h{};
    double sum = 0;
    for (int k = 0; k < decimator_taps; ++k) {
        const double x = k - 48;
        const double pi = std::numbers::pi;
        // At the centre the quotient would be 0/0; 0.3 is its limit.
        const double sinc = x == 0 ? 0.3 : std::sin(0.3 * pi * x) / (pi * x);
        const double w = 0.42 - 0.5 * std::cos(2 * pi * k / 96) + 0.08 * std::cos(4 * pi * k / 96);
        h[std::size_t(k)] = double(float(sinc * w));
        sum += h[std::size_t(k)];
    }
    // Dividing by the sum makes the taps add up to 1, so a constant signal keeps its level.
    for (int k = 0; k < decimator_taps; ++k) d.taps[std::size_t(k)] = float(h[std::size_t(k)] / sum);
    return d;
}

// History, position and count stay in `d`, so a stream can be fed in pieces of any size: from a
// fresh start, four samples give one output and the fourth counts toward the next.
void decimate(Decimator& d, std::span<const float> in, std::vector<float>& out) {
    for (float s : in) {
        d.history[std::size_t(d.at)] = s;
        d.at = (d.at + 1) % decimator_taps;
        if (++d.count < 3) continue;
        d.count = 0;
        // The 97 latest inputs, oldest first: the oldest sits where the next one goes.
        float acc = 0;
        for (int k = 0; k < decimator_taps; ++k)
            acc += d.taps[std::size_t(k)] * d.history[std::size_t((d.at + k) % decimator_taps)];
        out.push_back(acc);
    }
}

// The first "ERR " line with something after it decides: "ERR 3 no model" gives code 3 and "no
// model". A single character is read as the code, and one that is no digit gives 0.
Helper_Error error_of(std::string_view output) {
    while (!output.empty()) {
        const std::size_t nl = output.find('\n');
        const std::string_view line = output.substr(0, nl);
        output = nl == std::string_view::npos ? std::string_view{} : output.substr(nl + 1);
        if (!line.starts_with("ERR ") || line.size() <= 4) continue;
        Helper_Error e;
        e.code = line[4] >= '0' && line[4] <= '9' ? line[4] - '0' : 0;
        if (line.size() > 6) e.message = std::string(line.substr(6));
        return e;
    }
    return {};
}

Model_Check model_check(const Speech_Model& m) {
    const std::string helper = transcriber_path();
    if (helper.empty()) return Model_Check::Unknown;
    spawn::Options o;
    o.argv = {helper, "--model", model_path(m)};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    o.new_group = true;
    auto r = spawn::run(o, std::chrono::minutes(2));
    // A helper that could not be run, or did not exit by itself, says nothing about the model;
    // Damaged comes only from the helper's own error line.
    if (!r || !r->exit.exited) return Model_Check::Unknown;
    const Helper_Error e = error_of(r->out);
    if (e.code == model_wont_load) return Model_Check::Damaged;
    // Past the model the helper reads the sound, and there is none.
    return e.code == 4 || r->exit.code == 0 ? Model_Check::Loads : Model_Check::Unknown;
}

}  // namespace speechcore
