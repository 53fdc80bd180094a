#include <algorithm>
#include <array>

#include "ostel/shape/properties.hpp"
#include "ostel/shape/shape.hpp"

namespace ostel::shape {

namespace {

using parse::make_tag;
using I = Indic_Syllabic_Category;
using P = Indic_Positional_Category;

struct Tag_Pair {
    std::uint32_t tag, second;
};

constexpr std::array<Tag_Pair, 21> indic_tags{{
    {make_tag("beng"), make_tag("bng2")}, {make_tag("bng2"), make_tag("bng2")}, {make_tag("deva"), make_tag("dev2")},
    {make_tag("dev2"), make_tag("dev2")}, {make_tag("gujr"), make_tag("gjr2")}, {make_tag("gjr2"), make_tag("gjr2")},
    {make_tag("guru"), make_tag("gur2")}, {make_tag("gur2"), make_tag("gur2")}, {make_tag("khmr"), make_tag("khmr")},
    {make_tag("knda"), make_tag("knd2")}, {make_tag("knd2"), make_tag("knd2")}, {make_tag("mlym"), make_tag("mlm2")},
    {make_tag("mlm2"), make_tag("mlm2")}, {make_tag("mymr"), make_tag("mym2")}, {make_tag("mym2"), make_tag("mym2")},
    {make_tag("orya"), make_tag("ory2")}, {make_tag("ory2"), make_tag("ory2")}, {make_tag("taml"), make_tag("tml2")},
    {make_tag("tml2"), make_tag("tml2")}, {make_tag("telu"), make_tag("tel2")}, {make_tag("tel2"), make_tag("tel2")},
}};

constexpr std::array<std::uint32_t, 10> reph_scripts{
    make_tag("beng"), make_tag("bng2"), make_tag("deva"), make_tag("dev2"), make_tag("gujr"),
    make_tag("gjr2"), make_tag("knda"), make_tag("knd2"), make_tag("orya"), make_tag("ory2"),
};

constexpr std::array<std::int32_t, 11> ra_letters{0x0930, 0x0931, 0x09B0, 0x09F0, 0x0A30, 0x0AB0,
                                                  0x0B30, 0x0BB0, 0x0C30, 0x0CB0, 0x0D30};

constexpr std::array<std::uint32_t, 18> indic_features{
    make_tag("locl"), make_tag("nukt"), make_tag("akhn"), make_tag("rphf"), make_tag("rkrf"), make_tag("pref"),
    make_tag("blwf"), make_tag("abvf"), make_tag("half"), make_tag("pstf"), make_tag("vatu"), make_tag("cjct"),
    make_tag("init"), make_tag("pres"), make_tag("abvs"), make_tag("blws"), make_tag("psts"), make_tag("haln"),
};

std::uint32_t second_version(std::uint32_t tag) {
    for (const auto& p : indic_tags)
        if (p.tag == tag) return p.second;
    return tag;
}

template <class T, std::size_t N>
bool contains(const std::array<T, N>& a, T v) {
    return std::find(a.begin(), a.end(), v) != a.end();
}

bool is_halant(I c) { return c == I::Virama || c == I::Pure_Killer || c == I::Invisible_Stacker; }
bool is_vowel(I c) { return c == I::Vowel_Independent || c == I::Vowel_Dependent || c == I::Vowel; }
bool is_syllable_base(I c) {
    return c == I::Consonant_Placeholder || c == I::Consonant || c == I::Consonant_Dead ||
           c == I::Consonant_With_Stacker || c == I::Consonant_Preceding_Repha ||
           c == I::Consonant_Succeeding_Repha || c == I::Consonant_Head_Letter;
}
bool is_base_consonant(I c) {
    return is_syllable_base(c) || c == I::Consonant_Subjoined || c == I::Consonant_Medial || c == I::Consonant_Final;
}
bool is_pre_base(P p) {
    return p == P::Left || p == P::Visual_Order_Left || p == P::Left_And_Right || p == P::Top_And_Left ||
           p == P::Top_And_Left_And_Right || p == P::Bottom_And_Left || p == P::Top_And_Bottom_And_Left;
}

// End of the syllable that starts at start.
std::size_t syllable_end(const std::vector<std::int32_t>& cps, std::size_t start) {
    bool base = false, after_halant = false;
    std::size_t i = start;
    for (; i < cps.size(); ++i) {
        const I c = isc_class(cps[i]);
        if (is_halant(c)) {
            after_halant = true;
        } else if (is_vowel(c)) {
            if (c == I::Vowel_Independent && base && !after_halant && i > start) break;
            base = true, after_halant = false;
        } else if (is_syllable_base(c)) {
            if (base && !after_halant && i > start) break;
            base = true, after_halant = false;
        } else if (c == I::Other) {
            if (base && i > start) break;
        } else {
            after_halant = false;
        }
    }
    return std::max(i, start + 1);
}

// Moves the entry at from to to (to < from), shifting the ones between up by one.
template <class T>
void move_back(std::vector<T>& v, std::size_t from, std::size_t to) {
    if (from < v.size() && to < from) std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
}

// Moves the two entries at start to just after base: they land at base - 1 and base.
template <class T>
void move_reph(std::vector<T>& v, std::size_t start, std::size_t base) {
    if (base < v.size()) std::rotate(v.begin() + start, v.begin() + start + 2, v.begin() + base + 1);
}

}  // namespace

bool is_indic_tag(std::uint32_t script) {
    for (const auto& p : indic_tags)
        if (p.tag == script) return true;
    return false;
}

void indic_stage(const parse::Gsub& gsub, Run_Buffer& run, std::uint32_t script, std::uint32_t language) {
    const std::uint32_t second = second_version(script);
    const bool reph_script = contains(reph_scripts, script);
    const std::size_t n = run.cps.size();
    for (std::size_t start = 0; start < n;) {
        const std::size_t end = syllable_end(run.cps, start);
        const bool reph = reph_script && end - start >= 2 && contains(ra_letters, run.cps[start]) &&
                          isc_class(run.cps[start + 1]) == I::Virama;
        const std::size_t low = reph ? start + 2 : start;
        std::ptrdiff_t base = -1;
        for (std::size_t i = end; i-- > low;) {
            if (!is_base_consonant(isc_class(run.cps[i]))) continue;
            if (i + 1 < end && isc_class(run.cps[i + 1]) == I::Virama) continue;
            base = static_cast<std::ptrdiff_t>(i);
            break;
        }
        if (base < 0)
            for (std::size_t i = low; i < end; ++i) {
                const I c = isc_class(run.cps[i]);
                if (is_base_consonant(c) || c == I::Vowel_Independent) {
                    base = static_cast<std::ptrdiff_t>(i);
                    break;
                }
            }
        if (base < 0 && !reph) base = static_cast<std::ptrdiff_t>(start);

        const std::size_t glyphs = run.glyphs.size();
        if (reph && base >= 0 && static_cast<std::ptrdiff_t>(start + 1) < base &&
            static_cast<std::size_t>(base) < glyphs) {
            const auto b = static_cast<std::size_t>(base);
            move_reph(run.glyphs, start, b);
            move_reph(run.clusters, start, b);
            move_reph(run.hidden, start, b);
            base -= 2;
        }
        if (base >= 0) {
            std::size_t insert = start;
            for (std::size_t i = start + 1; i < end && i < glyphs; ++i) {
                if (!is_pre_base(ipc_class(run.cps[i]))) continue;
                move_back(run.glyphs, i, insert);
                move_back(run.clusters, i, insert);
                move_back(run.hidden, i, insert);
                if (base >= static_cast<std::ptrdiff_t>(insert)) ++base;
                ++insert;
            }
        }
        start = end;
    }
    for (std::uint32_t tag : indic_features) {
        const std::size_t before = run.glyphs.size();
        apply_gsub_feature(gsub, run, second, language, tag);
        if (run.glyphs.size() == before && second != script) apply_gsub_feature(gsub, run, script, language, tag);
    }
}

}  // namespace ostel::shape
