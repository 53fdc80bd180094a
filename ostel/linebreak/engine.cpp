/*
 * Finds where text may or must break into lines. next_break reduces each code point to a line
 * break class, asks decide about it and the class before, then applies exceptions that need the
 * code point or a look ahead; advance records what was passed in State. find_breaks repeats this
 * from break to break to fill two flag arrays, then adds places inside Thai runs.
 */
#include "ostel/linebreak/linebreak.hpp"

#include <algorithm>

namespace ostel::linebreak {

namespace {

using L = Line_Break;

// The QU class does not tell an opening quotation mark from a closing one, so the code point
// decides.
bool is_initial_quote(std::int32_t cp) {
    switch (cp) {
        case 0x00AB: case 0x2018: case 0x201B: case 0x201C: case 0x201F: case 0x2039:
        case 0x2E02: case 0x2E04: case 0x2E09: case 0x2E0C: case 0x2E1C: case 0x2E20: return true;
        default: return false;
    }
}

bool is_final_quote(std::int32_t cp) {
    switch (cp) {
        case 0x00BB: case 0x2019: case 0x201D: case 0x203A: case 0x2E03: case 0x2E05:
        case 0x2E0A: case 0x2E0D: case 0x2E1D: case 0x2E21: return true;
        default: return false;
    }
}

bool is_reserved_pictographic(std::int32_t cp) {
    return (cp >= 0x1F80C && cp <= 0x1F80F) || (cp >= 0x1F848 && cp <= 0x1F84F) || (cp >= 0x1F85A && cp <= 0x1F85F) ||
           (cp >= 0x1F888 && cp <= 0x1F88F) || (cp >= 0x1F8AE && cp <= 0x1F8AF) || (cp >= 0x1F8BC && cp <= 0x1F8BF) ||
           (cp >= 0x1F8C2 && cp <= 0x1F8CF) || (cp >= 0x1F8D9 && cp <= 0x1F8FF) || (cp >= 0x1FC00 && cp <= 0x1FFFD);
}

// LB1.
L resolved(std::int32_t cp) {
    L c = lb_class(cp);
    switch (c) {
        case L::AI: case L::SG: case L::XX: return L::AL;
        case L::CJ: return L::NS;
        // Marks become CM and attach to their base. The rest become AL, and two AL do not break,
        // so thai_segment_breaks adds the places for Thai.
        case L::SA: return sa_resolves_to_cm(cp) ? L::CM : L::AL;
        default: return c;
    }
}

template <class... T>
bool any(L c, T... set) {
    return ((c == set) || ...);
}

// After these a combining mark has no base to attach to and counts as AL.
bool is_line_start_class(L c) { return any(c, L::BK, L::CR, L::LF, L::NL, L::SP, L::ZW); }
bool is_hangul(L c) { return any(c, L::JL, L::JV, L::JT, L::H2, L::H3); }
bool is_letter(L c) { return c == L::AL || c == L::HL; }

struct State {
    L a = L::AL;               // previous class
    std::int32_t a_cp = 0;     // previous code point
    L last_ns = L::AL;         // last class that was not SP
    bool number = false;       // after NU, through CL, CP, IS and SY
    bool ri_odd = false;
    bool open_quote = false;   // after an initial quotation mark at a line start, through spaces
    bool word_hyphen = false;  // previous is HY or HH at a word start
    bool aksara = false;       // previous is VI after AK, AS or U+25CC
    bool after_zwj = false;
    bool after_aksara_base = false;
};

bool aksara_base(L c, std::int32_t cp) { return c == L::AK || c == L::AS || cp == 0x25CC; }

void advance(State& s, L b, std::int32_t cp, bool raw_zwj) {
    const L a = s.a;
    // In "1,2)" the flag holds from the 1 to the bracket; a letter or space ends it.
    s.number = b == L::NU || (s.number && any(b, L::CL, L::CP, L::IS, L::SY));
    s.ri_odd = b == L::RI && !s.ri_odd;
    if (b == L::QU && is_initial_quote(cp)) {
        s.open_quote = any(a, L::BK, L::CR, L::LF, L::NL, L::SP, L::ZW, L::GL, L::OP, L::QU);
    } else if (b != L::SP) {
        s.open_quote = false;
    }
    // Set for the hyphen in " -x" but not in "a-b", where a break after it remains allowed.
    s.word_hyphen = (b == L::HY || b == L::HH) && any(a, L::BK, L::CR, L::LF, L::NL, L::SP, L::ZW, L::OP, L::QU);
    // Reads after_aksara_base before the next line overwrites it for b.
    s.aksara = b == L::VI && s.after_aksara_base;
    s.after_aksara_base = aksara_base(b, cp);
    s.after_zwj = raw_zwj;
    s.a = b;
    s.a_cp = cp;
    if (b != L::SP) s.last_ns = b;
}

enum class Decision : std::uint8_t { No, Allowed, Mandatory };

Decision decide(const State& s, L b, std::int32_t b_cp) {
    const L a = s.a;
    // The first rule that matches decides, so their order matters: line ends come first, and rules
    // that use last_ns to look through spaces must precede the one that allows a break after SP.
    if (any(a, L::BK, L::LF, L::NL)) return Decision::Mandatory;
    if (a == L::CR) return b == L::LF ? Decision::No : Decision::Mandatory;
    if (any(b, L::BK, L::CR, L::LF, L::NL, L::SP, L::ZW)) return Decision::No;
    if (a == L::ZW || (a == L::SP && s.last_ns == L::ZW)) return Decision::Allowed;
    if (b == L::WJ || a == L::GL || a == L::WJ) return Decision::No;
    if (any(b, L::CL, L::CP, L::EX, L::IS, L::SY)) return Decision::No;
    if (b == L::GL && !any(a, L::SP, L::BA, L::HH, L::HY)) return Decision::No;
    // last_ns equals a when no space intervenes, so this covers both "(x" and "( x".
    if (s.last_ns == L::OP) return Decision::No;
    if (b == L::NS && any(s.last_ns, L::CL, L::CP)) return Decision::No;
    if (b == L::B2 && s.last_ns == L::B2) return Decision::No;
    if (a == L::SP) return Decision::Allowed;
    if (a == L::QU || b == L::QU) return Decision::No;
    if (a == L::CB || b == L::CB) return Decision::Allowed;
    if (any(b, L::BA, L::HH, L::HY) || a == L::BB || any(b, L::IN, L::NS)) return Decision::No;
    if ((is_letter(a) && b == L::NU) || (a == L::NU && (is_letter(b) || b == L::NU))) return Decision::No;
    if ((is_letter(a) && any(b, L::PO, L::PR)) || (any(a, L::EB, L::EM, L::ID) && b == L::PO) ||
        (a == L::PO && is_letter(b)) || (a == L::PR && (any(b, L::EB, L::EM, L::ID) || is_letter(b))))
        return Decision::No;
    if (any(a, L::PR, L::PO) && b == L::NU) return Decision::No;
    if (s.number && any(a, L::CL, L::CP) && any(b, L::PO, L::PR)) return Decision::No;
    if (a == L::IS && b == L::NU) return Decision::No;
    if (a == L::NU && any(b, L::PO, L::PR)) return Decision::No;
    if (a == L::SY && b == L::HL) return Decision::No;
    // "1/2" stays whole, while "a/2" may break after the slash, as number is false there.
    if (b == L::NU && (a == L::HY || (a == L::SY && s.number))) return Decision::No;
    if ((a == L::JL && any(b, L::JL, L::JV, L::H2, L::H3)) || (any(a, L::JV, L::H2) && any(b, L::JV, L::JT)) ||
        (any(a, L::JT, L::H3) && b == L::JT) || (is_hangul(a) && b == L::PO) || (a == L::PR && is_hangul(b)))
        return Decision::No;
    if (is_letter(a) && is_letter(b)) return Decision::No;
    if (s.after_aksara_base && any(b, L::VF, L::VI)) return Decision::No;
    if (a == L::AP && aksara_base(b, b_cp)) return Decision::No;
    if (s.aksara && aksara_base(b, b_cp)) return Decision::No;
    if (a == L::IS && is_letter(b)) return Decision::No;
    if (any(a, L::AL, L::HL, L::NU) && b == L::OP && !is_eaw_wide_op(b_cp)) return Decision::No;
    if (a == L::CP && any(b, L::AL, L::HL, L::NU)) return Decision::No;
    if (a == L::EB && b == L::EM) return Decision::No;
    if (a == L::RI && b == L::RI && s.ri_odd) return Decision::No;
    if (b == L::EM && is_reserved_pictographic(s.a_cp)) return Decision::No;
    return Decision::Allowed;
}

}  // namespace

// start is taken as the beginning of a line; nothing before it is looked at. The result for a
// valid start lies after it, and the end of the text is reported as a mandatory break.
Opportunity next_break(std::span<const std::int32_t> cps, std::size_t start) {
    const std::size_t n = cps.size();
    if (start >= n) return {n, true};
    State s;
    {
        const std::int32_t cp = cps[start];
        L c = resolved(cp);
        const bool zwj = c == L::ZWJ;
        if (c == L::CM || c == L::ZWJ) c = L::AL;
        s.a = c;
        s.a_cp = cp;
        s.last_ns = c;
        s.number = c == L::NU;
        s.ri_odd = c == L::RI;
        s.open_quote = c == L::QU && is_initial_quote(cp);
        // A hyphen at the start counts as a word start, so "a -x" scanned again from the hyphen
        // keeps "-x" whole.
        s.word_hyphen = c == L::HY || c == L::HH;
        s.after_aksara_base = aksara_base(c, cp);
        s.after_zwj = zwj;
    }
    for (std::size_t p = start + 1; p < n; ++p) {
        const std::int32_t cp = cps[p];
        L b = resolved(cp);
        const bool raw_zwj = b == L::ZWJ;
        if (b == L::CM || b == L::ZWJ) {
            // An absorbed mark leaves the class and code point of its base in place, so a letter,
            // an accent and a letter are judged as two letters.
            if (!is_line_start_class(s.a)) {
                s.after_zwj = raw_zwj;  // the absorbed mark is now the previous code point
                continue;
            }
            b = L::AL;
        }
        Decision d = decide(s, b, cp);
        // This test and those after it, up to the one for IS, turn an allowed break into none; a
        // mandatory one is left alone.
        if (s.after_zwj && d == Decision::Allowed) d = Decision::No;
        if (d == Decision::Allowed && s.word_hyphen && is_letter(b)) d = Decision::No;
        if (d == Decision::Allowed && s.open_quote) d = Decision::No;
        // In "x ”." the space alone would allow a break before the closing quote. Spaces after the
        // quote are skipped, and if closing punctuation, a line end or the end of the text
        // follows, the quote stays on the line.
        if (d == Decision::Allowed && is_final_quote(cp)) {
            std::size_t q = p + 1;
            while (q < n && resolved(cps[q]) == L::SP) ++q;
            if (q >= n || any(resolved(cps[q]), L::BK, L::CR, L::LF, L::NL, L::ZW, L::CL, L::CP, L::EX, L::IS, L::SY))
                d = Decision::No;
        }
        // Keeps "$(5" whole: a digit after the bracket ties the sign to the number.
        if (d == Decision::Allowed && any(s.a, L::PR, L::PO) && any(b, L::OP, L::HY) && p + 1 < n &&
            resolved(cps[p + 1]) == L::NU)
            d = Decision::No;
        // The one step that adds a break: in "a .5" decide forbids one before IS, yet a digit
        // after the point makes it start a number.
        if (d == Decision::No && s.a == L::SP && b == L::IS && p + 1 < n && resolved(cps[p + 1]) == L::NU)
            d = Decision::Allowed;
        if (d != Decision::No) return {p, d == Decision::Mandatory};
        advance(s, b, cp, raw_zwj);
    }
    return {n, true};
}

// Uses no dictionary: within a Thai run, breaks go before the code points that are not marks,
// except the first. For three letters at 4, 5 and 6, allowed[5] and allowed[6] are set and
// allowed[4] is left as it was.
void thai_segment_breaks(std::span<const std::int32_t> cps, std::span<std::uint8_t> allowed) {
    auto thai = [](std::int32_t cp) { return cp >= 0x0E00 && cp <= 0x0E7F; };
    for (std::size_t i = 0; i < cps.size();) {
        if (!thai(cps[i])) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        for (; j < cps.size() && thai(cps[j]); ++j)
            if (!sa_resolves_to_cm(cps[j]) && j < allowed.size()) allowed[j] = 1;
        i = j;
    }
}

// Both spans need one element per code point; element i stands for a break before code point i.
// For "a b" allowed[2] is set. The end of the text has no element and is not reported.
void find_breaks(std::span<const std::int32_t> cps, std::span<std::uint8_t> allowed,
                 std::span<std::uint8_t> mandatory) {
    const std::size_t n = cps.size();
    std::fill(allowed.begin(), allowed.end(), 0);
    std::fill(mandatory.begin(), mandatory.end(), 0);
    std::size_t pos = 0;
    while (pos < n) {
        Opportunity b = next_break(cps, pos);
        if (b.pos >= 1 && b.pos < n) {
            allowed[b.pos] = 1;
            if (b.mandatory) mandatory[b.pos] = 1;
        }
        pos = b.pos > pos ? b.pos : pos + 1;
    }
    // Runs after the fills, which would clear its marks.
    thai_segment_breaks(cps, allowed);
}

}  // namespace ostel::linebreak
