/*
 * Works out how cursive letters connect and sets the isolated, initial, medial or final mask on
 * the glyphs of a run; it also tells marks from other code points. Joining types come from the
 * embedded shaping data first and the general category second, and are kept in an array for low
 * code points. arabic_masks walks a run once, in order, holding one glyph back until its next
 * neighbour is known. Tables are built by the first call that needs them.
 */
#include <array>
#include <vector>

#include "ostel/shape/properties.hpp"
#include "ostel/shape/shape.hpp"
#include "ostel/shape/stages.hpp"

namespace ostel::shape {

namespace {

const unsigned char join_data_lines[] = {
#embed "/usr/share/unicode/ArabicShaping.txt"
};
const unsigned char category_data_lines[] = {
#embed "/usr/share/unicode/extracted/DerivedGeneralCategory.txt"
};

// The position here plus one is cast to Joining_Type, so U is 1, D is 4 and C is 6; 0 is left to
// mean that a code point has no entry.
constexpr std::array<std::string_view, 6> join_keys{"U", "R", "L", "D", "T", "C"};
constexpr std::array<std::string_view, 3> transparent_categories{"Mn", "Me", "Cf"};

std::vector<ucd::Range> build_joining() {
    std::vector<ucd::Range> out;
    out.reserve(1024);
    std::string_view text = ucd::as_text(join_data_lines), line;
    std::vector<std::string_view> fields;
    while (ucd::next_line(text, line)) {
        ucd::split_all(line, fields);
        if (fields.size() < 3) continue;
        int k = ucd::key_index(join_keys, fields[2]);
        if (k < 0) continue;
        auto [cp, unused] = ucd::parse_cp_range(fields[0]);
        out.push_back({cp, cp, static_cast<std::uint32_t>(k + 1)});
    }
    ucd::sort_ranges(out);
    return out;
}

// Code points of General_Category Mn, Me and Cf.
std::span<const ucd::Range> transparent_table() {
    static const std::vector<ucd::Range> table =
        ucd::build_keyed(ucd::as_text(category_data_lines), transparent_categories, 1, 512);
    return table;
}

}  // namespace

namespace {

constexpr std::int32_t first_mark_table = 0x1000;  // code points below are looked up in a table made once

// A General_Category test: the ranges of the categories, and a table of the first code points.
struct Category_Test {
    std::vector<ucd::Range> ranges;
    std::array<bool, first_mark_table> first{};
    // Reads the whole embedded category file, which is why the callers keep their test in a
    // static.
    explicit Category_Test(std::span<const std::string_view> keys)
        : ranges(ucd::build_keyed(ucd::as_text(category_data_lines), keys, 1, 512)) {
        for (std::int32_t cp = 0; cp < first_mark_table; ++cp) first[std::size_t(cp)] = ucd::lookup(ranges, cp, 0) != 0;
    }
    bool operator()(std::int32_t cp) const {
        if (cp >= 0 && cp < first_mark_table) return first[std::size_t(cp)];
        return ucd::lookup(ranges, cp, 0) != 0;
    }
};

}  // namespace

bool is_nonspacing_mark(std::int32_t cp) {
    static constexpr std::array<std::string_view, 1> keys{"Mn"};
    static const Category_Test test(keys);
    return test(cp);
}

// Not the same set as the transparent one: Mc counts as a mark but does not let joining pass
// through, while Cf does the reverse.
bool is_mark(std::int32_t cp) {
    static constexpr std::array<std::string_view, 3> keys{"Mn", "Mc", "Me"};
    static const Category_Test test(keys);
    return test(cp);
}

std::span<const ucd::Range> joining_table() {
    static const std::vector<ucd::Range> table = build_joining();
    return table;
}

namespace {

// The shaping data wins over the general category: the zero width joiner is Cf, yet its listed
// type C must make its neighbours join.
Joining_Type listed_joining_type(std::int32_t cp) {
    auto v = ucd::lookup(joining_table(), cp, 0);
    if (v != 0) return static_cast<Joining_Type>(v);
    return ucd::lookup(transparent_table(), cp, 0) != 0 ? Joining_Type::T : Joining_Type::Not_Listed;
}

}  // namespace

// Joining types are read from a table made once up to the general punctuation, whose
// joiners and marks Arabic text holds.
constexpr std::int32_t first_joining_table = 0x2070;

namespace {

using First_Joining = std::array<Joining_Type, first_joining_table>;
const First_Joining& first_joining() {
    static const First_Joining first = [] {
        First_Joining t{};
        // Calling joining_type here would enter this static again while it is still being
        // initialized.
        for (std::int32_t c = 0; c < first_joining_table; ++c) t[std::size_t(c)] = listed_joining_type(c);
        return t;
    }();
    return first;
}

}  // namespace

Joining_Type joining_type(std::int32_t cp) {
    if (cp >= 0 && cp < first_joining_table) return first_joining()[std::size_t(cp)];
    return listed_joining_type(cp);
}

namespace {

bool joins_forward(Joining_Type t) {
    return t == Joining_Type::L || t == Joining_Type::D || t == Joining_Type::C;
}
bool joins_backward(Joining_Type t) {
    return t == Joining_Type::R || t == Joining_Type::D || t == Joining_Type::C;
}

}  // namespace

// For three glyphs of types D, D, R the first goes from Isolated to Initial, the second from Final
// to Medial, and the third stays Final.
void arabic_masks(std::vector<Glyph_Info>& run) {
    enum Form : std::uint8_t { None, Isolated, Initial, Medial, Final };
    static constexpr std::array<std::uint32_t, 5> masks{0, mask_isol, mask_init, mask_medi, mask_fina};
    // Fetched once, so the loop does not pass the static's initialization check for each glyph.
    const First_Joining& first = first_joining();
    // Only the last joining glyph's form can still change: it is written to the glyph once
    // the next one that is not transparent has been read.
    Glyph_Info* last = nullptr;
    Joining_Type last_type = Joining_Type::Not_Listed;
    Form last_form = None;
    for (Glyph_Info& g : run) {
        const Joining_Type t = g.cp >= 0 && g.cp < first_joining_table ? first[std::size_t(g.cp)] : joining_type(g.cp);
        // Leaving last alone lets the letters on both sides of a mark still join.
        if (t == Joining_Type::T) continue;
        // C starts and stays at None: it shapes its neighbours but gets no form mask itself.
        Form form = t == Joining_Type::R || t == Joining_Type::D || t == Joining_Type::L ? Isolated : None;
        if (last && joins_forward(last_type) && joins_backward(t)) {
            if (t != Joining_Type::C) form = Final;
            if (last_form == Isolated)
                last_form = Initial;
            else if (last_form == Final)
                last_form = Medial;
        }
        if (last) last->mask |= masks[last_form];
        last = nullptr;
        // After an unlisted or U glyph last stays null, so the next letter starts without a join.
        if (t != Joining_Type::Not_Listed && t != Joining_Type::U) last = &g, last_type = t, last_form = form;
    }
    if (last) last->mask |= masks[last_form];
}

}  // namespace ostel::shape
