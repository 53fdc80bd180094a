/*
 * Splits text into grapheme clusters by break classes looked up in range tables, which are built
 * on first use from Unicode data embedded at build time. grapheme_iter_next reads one code point
 * at a time and compares its class with the one before; where a pair is not enough, as with
 * regional indicators, joined emoji and Indic conjuncts, state carried through the loop holds what
 * came earlier. A call returns one cluster and leaves the iterator at its end.
 */
#include <array>
#include <vector>

#include "ostel/itemize/emoji_data.hpp"
#include "ostel/itemize/itemize.hpp"

namespace ostel::itemize {

namespace {

const unsigned char grapheme_data_lines[] = {
#embed "/usr/share/unicode/auxiliary/GraphemeBreakProperty.txt"
};
const unsigned char core_data_lines[] = {
#embed "/usr/share/unicode/DerivedCoreProperties.txt"
};

// Same order as Grapheme_Break from CR on: with base 1, "CR" at index 0 becomes 1 and "LVT" at
// index 12 becomes 13.
constexpr std::array<std::string_view, 13> gcb_keys{
    "CR", "LF", "Control", "Extend", "ZWJ", "Regional_Indicator", "Prepend", "SpacingMark", "L", "V", "T", "LV", "LVT",
};
constexpr std::array<std::string_view, 1> pict_key{"Extended_Pictographic"};
constexpr std::array<std::string_view, 3> incb_keys{"Linker", "Consonant", "Extend"};

std::vector<ucd::Range> build_gcb() {
    std::vector<ucd::Range> out;
    out.reserve(1024);
    ucd::add_keyed(out, ucd::as_text(grapheme_data_lines), gcb_keys, 1);
    ucd::add_keyed(out, emoji_data_text(), pict_key, static_cast<std::uint32_t>(Grapheme_Break::Extended_Pictographic));
    ucd::sort_ranges(out);
    return out;
}

std::vector<ucd::Range> build_incb() {
    std::vector<ucd::Range> out;
    out.reserve(512);
    std::string_view text = ucd::as_text(core_data_lines), line;
    std::vector<std::string_view> fields;
    while (ucd::next_line(text, line)) {
        ucd::split_all(line, fields);
        // InCB lines have three fields: "094D ; InCB; Linker" gives index 0, stored as 1, which is
        // Linker. 0 is left for None.
        if (fields.size() != 3 || fields[1] != "InCB") continue;
        int k = ucd::key_index(incb_keys, fields[2]);
        if (k < 0) continue;
        auto [first, last] = ucd::parse_cp_range(fields[0]);
        out.push_back({first, last, static_cast<std::uint32_t>(k + 1)});
    }
    ucd::sort_ranges(out);
    return out;
}

using G = Grapheme_Break;

bool is_control(G g) { return g == G::CR || g == G::LF || g == G::Control; }

}  // namespace

std::span<const ucd::Range> gcb_table() {
    static const std::vector<ucd::Range> table = build_gcb();
    return table;
}

std::span<const ucd::Range> incb_table() {
    static const std::vector<ucd::Range> table = build_incb();
    return table;
}

Grapheme_Break gcb_class(std::int32_t cp) { return static_cast<G>(ucd::lookup(gcb_table(), cp, 0)); }

Indic_Conjunct_Break incb_class(std::int32_t cp) {
    return static_cast<Indic_Conjunct_Break>(ucd::lookup(incb_table(), cp, 0));
}

Segment grapheme_iter_next(Grapheme_Iterator& it) {
    const std::string_view s = it.text;
    if (it.pos >= s.size()) return {};
    const std::size_t start = it.pos;
    auto first = ucd::decode_lenient(s, start);
    G prev = gcb_class(first.cp);
    auto incb0 = incb_class(first.cp);
    bool conjunct = incb0 == Indic_Conjunct_Break::Consonant;
    bool linked = false;
    // True while an odd number of regional indicators ends at prev, so four in a row split two and
    // two.
    bool ri_odd = prev == G::Regional_Indicator;
    // pict: an Extended_Pictographic followed only by Extend so far; zwj_pict: the ZWJ
    // just read came right after such a sequence (GB11).
    bool pict = prev == G::Extended_Pictographic;
    bool zwj_pict = false;
    std::size_t end = start + first.size;
    while (end < s.size()) {
        auto d = ucd::decode_lenient(s, end);
        G cur = gcb_class(d.cp);
        auto incb = incb_class(d.cp);
        bool boundary;
        // Comes before the control rule, which would split CR from LF.
        if (prev == G::CR && cur == G::LF) {
            boundary = false;
        } else if (is_control(prev) || is_control(cur)) {
            boundary = true;
        } else if (prev == G::L && (cur == G::L || cur == G::V || cur == G::LV || cur == G::LVT)) {
            boundary = false;
        } else if ((prev == G::V || prev == G::LV) && (cur == G::V || cur == G::T)) {
            boundary = false;
        } else if ((prev == G::LVT || prev == G::T) && cur == G::T) {
            boundary = false;
        } else if (cur == G::Extend || cur == G::ZWJ || cur == G::SpacingMark || prev == G::Prepend) {
            // Reached after the control rule, so a mark following a line end starts its own
            // cluster.
            boundary = false;
        } else if (prev == G::ZWJ && cur == G::Extended_Pictographic && zwj_pict) {
            // Needs a pictograph before the ZWJ: a letter, ZWJ and emoji split before the emoji.
            boundary = false;
        } else if (conjunct && linked && incb == Indic_Conjunct_Break::Consonant) {
            boundary = false;
        } else if (prev == G::Regional_Indicator && cur == G::Regional_Indicator && ri_odd) {
            boundary = false;
        } else {
            boundary = true;
        }
        if (boundary) break;
        ri_odd = cur == G::Regional_Indicator && !ri_odd;
        if (cur == G::ZWJ) {
            // A stale zwj_pict does no harm: it is tested together with prev being ZWJ, and each
            // joined ZWJ sets it anew.
            zwj_pict = pict;
            pict = false;
        } else if (cur != G::Extend) {
            pict = cur == G::Extended_Pictographic;
        }
        // Consonant, Linker, Consonant joins: the first sets conjunct, the second linked. Extend
        // between them keeps both, and a Linker with no consonant before it has no effect.
        switch (incb) {
            case Indic_Conjunct_Break::None: conjunct = linked = false; break;
            case Indic_Conjunct_Break::Consonant: conjunct = true, linked = false; break;
            case Indic_Conjunct_Break::Linker: if (conjunct) linked = true; break;
            case Indic_Conjunct_Break::Extend: break;
        }
        prev = cur;
        end += d.size;
    }
    it.pos = end;
    return {start, end, true};
}

}  // namespace ostel::itemize
