/*
 * Writes and reads the text lines that two helper programs exchange with their clients, and
 * gathers an answer whose data follows its line. The requests' readers are lenient in the way of
 * scanf, while the readers of size lines want the exact field count, plain digits and the size
 * expected. On the client's side bytes go into take, which finds the line, has read_answer_line
 * judge it against the request sent, and then counts data until the announced size is there. The
 * small parsers at the top consume what they read from the front of the view they are given, so
 * calls in a row walk along the line.
 */
#include <charconv>
#include <cstdio>
#include <vector>

#include "apps/modelwire/camseg.hpp"
#include "apps/modelwire/subject.hpp"

namespace modelwire {
namespace {

// The same six characters as isspace in the C locale, whatever locale the program runs in.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skip_blanks(std::string_view& s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
}

// A decimal integer as %d reads one (blanks, a sign, digits), saturated far outside any
// range the protocol allows.
std::optional<long long> read_int(std::string_view& s) {
    skip_blanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    long long v = 0;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
        // Past 2^40 further digits are consumed but no longer added, so a long number can't
        // overflow and the next read still starts after it.
        if (v < (1LL << 40)) v = v * 10 + (s.front() - '0');
        s.remove_prefix(1);
    }
    return negative ? -v : v;
}

// A float as %f reads one (blanks, then what strtof takes).
std::optional<float> read_float(std::string_view& s) {
    skip_blanks(s);
    // from_chars doesn't take a leading plus, which %f does.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    float v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number too large for a float isn't refused here: from_chars leaves v at 0 and end points
    // past it.
    if (ec == std::errc::invalid_argument || end == s.data()) return std::nullopt;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return v;
}

std::vector<std::string_view> fields(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        skip_blanks(s);
        if (s.empty()) return out;
        std::size_t n = 0;
        while (n < s.size() && !blank(s[n])) ++n;
        out.push_back(s.substr(0, n));
        s.remove_prefix(n);
    }
}

// A side written with the digits 0 to 9 only, 1 to max_side.
std::optional<int> side_of(std::string_view f) {
    // Five digits are enough for max_side, and the cap keeps v at 99,999 or less in the loop.
    if (f.empty() || f.size() > 5) return std::nullopt;
    int v = 0;
    for (char c : f) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > max_side) return std::nullopt;
    return v;
}

std::string sized_line(std::string_view word, int width, int height) {
    char buf[64];
    // The longest line, SUBJECT with two 11-character ints, is 32 bytes, so n stays below the
    // buffer's size.
    const int n =
        std::snprintf(buf, sizeof buf, "%.*s %d %d\n", static_cast<int>(word.size()), word.data(), width, height);
    return std::string(buf, static_cast<std::size_t>(n));
}

// An "ERR %d %s" line's code and text.
std::pair<int, std::string> error_of(std::string_view line) {
    const auto f = fields(line);
    int code = 0;
    if (f.size() >= 2) {
        std::string_view c = f[1];
        // A code is one to three digits; anything else leaves it 0. The second field is left out
        // of the text either way, so "ERR oops now" gives 0 and "now".
        if (!c.empty() && c.size() <= 3 && c.find_first_not_of("0123456789") == std::string_view::npos)
            std::from_chars(c.data(), c.data() + c.size(), code);
    }
    std::string text;
    for (std::size_t i = 2; i < f.size(); ++i) {
        if (!text.empty()) text += ' ';
        text += f[i];
    }
    return {code, std::move(text)};
}

}  // namespace

std::string picture_request(Request r, int width, int height) {
    // Any request other than Subject and Look is written as ERASE, so a click must go through
    // click_request.
    const std::string_view word = r == Request::Subject ? "SUBJECT" : r == Request::Look ? "LOOK" : "ERASE";
    return sized_line(word, width, height);
}

// The count line comes from the span itself, so it matches the lines after it; keeping to 1 to
// max_points is up to the caller.
std::string click_request(std::span<const Click_Point> points) {
    std::string out = "CLICK " + std::to_string(points.size()) + "\n";
    char buf[96];
    for (const Click_Point& p : points) {
        const int n = std::snprintf(buf, sizeof buf, "%.6f %.6f %d\n", static_cast<double>(p.x),
                                    static_cast<double>(p.y), p.label);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string error_line(Err code, std::string_view text) {
    return "ERR " + std::to_string(static_cast<int>(code)) + " " + std::string(text) + "\n";
}

std::string mask_line(int width, int height) {
    return sized_line("MASK", width, height);
}
std::string picture_line(int width, int height) {
    return sized_line("PICTURE", width, height);
}

std::optional<Request_Line> parse_request_line(std::string_view line) {
    skip_blanks(line);
    // The word ends at a blank or at word_room characters; the rest of a longer word is left for
    // read_int, which then finds no number.
    std::size_t n = 0;
    while (n < line.size() && n < word_room && !blank(line[n])) ++n;
    if (n == 0) return std::nullopt;
    Request_Line r;
    r.word = std::string(line.substr(0, n));
    line.remove_prefix(n);
    if (auto a = read_int(line)) {
        r.first = *a;
        r.numbers = 1;
        // The second number is only tried after a first, so "CLICK x 3" reports none.
        if (auto b = read_int(line)) {
            r.second = *b;
            r.numbers = 2;
        }
    }
    return r;
}

std::optional<Click_Point> parse_point_line(std::string_view line) {
    Click_Point p;
    const auto x = read_float(line);
    if (!x) return std::nullopt;
    const auto y = read_float(line);
    if (!y) return std::nullopt;
    const auto label = read_int(line);
    if (!label) return std::nullopt;
    p.x = *x;
    p.y = *y;
    p.label = *label >= 0 && *label <= 3 ? static_cast<int>(*label) : 0;
    return p;
}

std::optional<Answer_Head> read_answer_line(std::string_view line, Request sent) {
    // Shorter than either prefix tested below, so it can't be an answer.
    if (line.size() < 2) return std::nullopt;
    if (line.starts_with("OK")) {
        if (sent != Request::Look) return std::nullopt;
        return Answer_Head{.kind = Answer_Kind::Ok};
    }
    // Errors are accepted for every request, even with no code or text.
    if (line.starts_with("ERR")) {
        auto [code, text] = error_of(line);
        return Answer_Head{.kind = Answer_Kind::Error, .code = code, .text = std::move(text)};
    }
    const auto f = fields(line);
    if (f.size() != 3) return std::nullopt;
    const auto w = side_of(f[1]), h = side_of(f[2]);
    if (!w || !h) return std::nullopt;
    if (f[0] == "MASK") {
        // The 0 for Look and Erase matches no side, as side_of returns at least 1, so a mask is
        // refused for them.
        const int side = sent == Request::Subject ? subject_side : sent == Request::Click ? click_side : 0;
        if (*w != side || *h != side) return std::nullopt;
        return Answer_Head{.kind = Answer_Kind::Mask,
                           .width = *w,
                           .height = *h,
                           .data_bytes = static_cast<std::size_t>(*w) * static_cast<std::size_t>(*h)};
    }
    if (f[0] == "PICTURE") {
        if (sent != Request::Erase || *w != erase_side || *h != erase_side) return std::nullopt;
        return Answer_Head{.kind = Answer_Kind::Picture,
                           .width = *w,
                           .height = *h,
                           .data_bytes = static_cast<std::size_t>(*w) * static_cast<std::size_t>(*h) * 3};
    }
    return std::nullopt;
}

// Call it with the same object as pieces arrive, until the state is no longer Waiting; a new
// answer needs a fresh object, with bytes left from after_answer passed in first.
Read_State take(Answer_Read& r, std::string_view more) {
    r.bytes += more;
    if (!r.head) {
        const auto lf = r.bytes.find('\n');
        // Without an LF the buffer may reach answer_line_room exactly; one byte more is given up
        // on.
        if (lf == std::string::npos)
            return r.bytes.size() > answer_line_room ? Read_State::Nonsense : Read_State::Waiting;
        if (lf > answer_line_room) return Read_State::Nonsense;
        // The line is judged once. The head holds its own copy of any text, so later growth of
        // bytes doesn't disturb it.
        r.head = read_answer_line(std::string_view(r.bytes).substr(0, lf), r.sent);
        if (!r.head) return Read_State::Nonsense;
        r.data_at = lf + 1;
    }
    // data_at is never past the end, so the subtraction can't wrap. A click's mask is done at 13 +
    // 65,536 = 65,549 bytes.
    return r.bytes.size() - r.data_at >= r.head->data_bytes ? Read_State::Done : Read_State::Waiting;
}

// The view points into r.bytes, so it lasts only until that string changes. Before Done it holds
// just the data that has arrived.
std::string_view answer_data(const Answer_Read& r) {
    if (!r.head) return {};
    return std::string_view(r.bytes).substr(r.data_at, r.head->data_bytes);
}

std::string_view after_answer(const Answer_Read& r) {
    // Until the data is complete, the offset below could lie past the end, where substr throws.
    if (!r.head || r.bytes.size() < r.data_at + r.head->data_bytes) return {};
    return std::string_view(r.bytes).substr(r.data_at + r.head->data_bytes);
}

std::string camseg_ready_line() {
    return sized_line("READY", camseg_side, camseg_side);
}

std::optional<Camseg_Start> read_camseg_start(std::string_view line) {
    // Errors are looked for first, since their text has any number of fields and would fail the
    // three-field check.
    if (line.starts_with("ERR")) {
        auto [code, text] = error_of(line);
        return Camseg_Start{.ready = false, .code = code, .text = std::move(text)};
    }
    const auto f = fields(line);
    if (f.size() != 3 || f[0] != "READY") return std::nullopt;
    const auto w = side_of(f[1]), h = side_of(f[2]);
    if (!w || !h || *w != camseg_side || *h != camseg_side) return std::nullopt;
    return Camseg_Start{.ready = true};
}

}  // namespace modelwire
