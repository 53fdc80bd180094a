/*
 * Splits text into word segments by comparing the break classes of neighbouring characters, looked
 * up in two range tables built together on first use. word_iter_next passes over combining and
 * format characters, so the rules see what stands on either side of them, and looks one class
 * further ahead. It also remembers the last joined pair, for rules that span three characters. A
 * call returns one segment and leaves the iterator at its end.
 */
#include <array>
#include <vector>

#include "ostel/itemize/emoji_data.hpp"
#include "ostel/itemize/itemize.hpp"

namespace ostel::itemize {

namespace {

const unsigned char word_data_lines[] = {
#embed "/usr/share/unicode/auxiliary/WordBreakProperty.txt"
};

// Same order as Word_Break from CR on, so "CR" becomes 1 and "WSegSpace", at index 17, becomes 18.
constexpr std::array<std::string_view, 18> wb_keys{
    "CR",           "LF",           "Newline",   "Extend",    "ZWJ",    "Regional_Indicator",
    "Format",       "Katakana",     "Hebrew_Letter", "ALetter", "Single_Quote", "Double_Quote",
    "MidNumLet",    "MidLetter",    "MidNum",    "Numeric",   "ExtendNumLet", "WSegSpace",
};
constexpr std::array<std::string_view, 1> pict_key{"Extended_Pictographic"};

// Kept apart because a code point can be in both: U+2139 is an ALetter and a pictograph.
struct Word_Tables {
    std::vector<ucd::Range> words;
    std::vector<ucd::Range> pictographic;
};

const Word_Tables& tables() {
    static const Word_Tables t{
        ucd::build_keyed(ucd::as_text(word_data_lines), wb_keys, 1, 1024),
        ucd::build_keyed(emoji_data_text(), pict_key, static_cast<std::uint32_t>(Word_Break::Extended_Pictographic),
                         256),
    };
    return t;
}

using W = Word_Break;

bool ignorable(W w) { return w == W::Extend || w == W::Format || w == W::ZWJ; }
bool ah_letter(W w) { return w == W::ALetter || w == W::Hebrew_Letter; }
bool mid_num_let_q(W w) { return w == W::MidNumLet || w == W::Single_Quote; }
bool newline(W w) { return w == W::CR || w == W::LF || w == W::Newline; }

}  // namespace

std::span<const ucd::Range> wb_table() { return tables().words; }
std::span<const ucd::Range> wb_pictographic_table() { return tables().pictographic; }

Word_Break wb_class(std::int32_t cp) {
    const auto& t = tables();
    // 0xFFFF marks a code point absent from the word table. That table wins, so U+2139 comes out
    // as ALetter.
    auto v = ucd::lookup(t.words, cp, 0xFFFF);
    if (v == 0xFFFF) v = ucd::lookup(t.pictographic, cp, 0);
    return static_cast<W>(v);
}

bool is_extended_pictographic(std::int32_t cp) { return ucd::lookup(tables().pictographic, cp, 0) != 0; }

Segment word_iter_next(Word_Iterator& it) {
    const std::string_view s = it.text;
    if (it.pos >= s.size()) return {};
    const std::size_t start = it.pos;
    auto first = ucd::decode_lenient(s, start);
    W prev = wb_class(first.cp);
    std::size_t p = start + first.size;
    if (p >= s.size()) {
        it.pos = s.size();
        return {start, it.pos, true};
    }
    bool ri_odd = prev == W::Regional_Indicator;
    bool letter_mid = false, num_mid = false, hl_dq = false;
    for (;;) {
        auto d = ucd::decode_lenient(s, p);
        W x = wb_class(d.cp);
        W raw_prev = prev;
        bool skipped = false;
        std::size_t q = p;
        // Extend, Format and ZWJ belong to what precedes them, so they are passed over and prev
        // stays as it was. After a line end they are not: the mark then counts as cur and starts a
        // new segment.
        if (ignorable(x) && !newline(prev)) {
            W last = x;
            q += d.size;
            while (q < s.size()) {
                d = ucd::decode_lenient(s, q);
                x = wb_class(d.cp);
                if (!ignorable(x)) break;
                last = x;
                q += d.size;
            }
            if (q >= s.size()) {
                it.pos = s.size();
                return {start, it.pos, true};
            }
            skipped = true;
            // The ZWJ rule needs the class right before cur, which prev no longer is.
            raw_prev = last;
        }
        const W cur = x;
        const std::size_t after = q + d.size;
        // The next class that is not ignorable, for rules that look past cur; Other at the end of
        // the text.
        W next = W::Other;
        for (std::size_t r = after; r < s.size();) {
            auto e = ucd::decode_lenient(s, r);
            W c = wb_class(e.cp);
            if (!ignorable(c)) {
                next = c;
                break;
            }
            r += e.size;
        }
        // Asked separately, since cur holds just the word class of a code point that is in both
        // tables.
        const bool pict = is_extended_pictographic(d.cp);
        bool boundary;
        if (prev == W::CR) {
            boundary = cur != W::LF;
        } else if (prev == W::LF || prev == W::Newline) {
            boundary = true;
        } else if (newline(cur)) {
            boundary = true;
        } else if (raw_prev == W::ZWJ && (cur == W::Extended_Pictographic || pict)) {
            boundary = false;
        } else if (prev == W::WSegSpace && cur == W::WSegSpace && !skipped) {
            // A mark between two spaces separates them, hence skipped.
            boundary = false;
        } else if (ah_letter(prev) && ah_letter(cur)) {
            boundary = false;
        } else if (ah_letter(prev) && (cur == W::MidLetter || mid_num_let_q(cur)) && ah_letter(next)) {
            // In "can't" the quote joins because a letter follows it; letter_mid then lets the t
            // join. In "can' " no letter follows, so the segment ends before the quote.
            boundary = false;
        } else if ((prev == W::MidLetter || mid_num_let_q(prev)) && ah_letter(cur) && letter_mid) {
            boundary = false;
        } else if (prev == W::Hebrew_Letter && cur == W::Single_Quote) {
            boundary = false;
        } else if (prev == W::Hebrew_Letter && cur == W::Double_Quote && next == W::Hebrew_Letter) {
            boundary = false;
        } else if (prev == W::Double_Quote && cur == W::Hebrew_Letter && hl_dq) {
            boundary = false;
        } else if (cur == W::Numeric && (prev == W::Numeric || ah_letter(prev))) {
            boundary = false;
        } else if (prev == W::Numeric && ah_letter(cur)) {
            boundary = false;
        } else if ((prev == W::MidNum || mid_num_let_q(prev)) && cur == W::Numeric && num_mid) {
            // In "3.14" the next rule joins the point, as a digit follows it; num_mid is then set
            // and the 1 joins here.
            boundary = false;
        } else if (prev == W::Numeric && (cur == W::MidNum || mid_num_let_q(cur)) && next == W::Numeric) {
            boundary = false;
        } else if (prev == W::Katakana && cur == W::Katakana) {
            boundary = false;
        } else if (cur == W::ExtendNumLet &&
                   (ah_letter(prev) || prev == W::Numeric || prev == W::Katakana || prev == W::ExtendNumLet)) {
            boundary = false;
        } else if (prev == W::ExtendNumLet && (ah_letter(cur) || cur == W::Numeric || cur == W::Katakana)) {
            boundary = false;
        } else if (prev == W::Regional_Indicator && cur == W::Regional_Indicator && ri_odd) {
            boundary = false;
        } else {
            boundary = true;
        }
        if (boundary) {
            // The boundary is q and not p: the characters passed over stay with the left segment.
            it.pos = q;
            return {start, q, true};
        }
        // These describe the pair just joined and are tested in the next round, so they must be
        // set before prev changes.
        letter_mid = ah_letter(prev) && (cur == W::MidLetter || mid_num_let_q(cur));
        num_mid = prev == W::Numeric && (cur == W::MidNum || mid_num_let_q(cur));
        hl_dq = prev == W::Hebrew_Letter && cur == W::Double_Quote;
        ri_odd = cur == W::Regional_Indicator && !ri_odd;
        prev = cur;
        p = after;
        if (p >= s.size()) {
            it.pos = p;
            return {start, p, true};
        }
    }
}

}  // namespace ostel::itemize
