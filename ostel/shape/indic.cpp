// Indic syllables: categories, syllable bounds, the base consonant, reordering of reph and
// pre-base matras before and after the basic features, and the masks of those features.
#include <algorithm>
#include <array>

#include "ostel/parse/parse.hpp"
#include "ostel/shape/properties.hpp"
#include "ostel/shape/shape.hpp"
#include "ostel/shape/stages.hpp"

namespace ostel::shape {

namespace {

using parse::make_tag;
using parse::Tag;
using I = Indic_Syllabic_Category;
using P = Indic_Positional_Category;

// Categories of the syllable scanner.
enum Cat : std::uint8_t { X, C, Ra, V, N, H, ZWNJ, ZWJ, M, SM, A, Placeholder, Repha, CM, RS, Symbol };
// Positions a syllable is sorted by.
enum Pos : std::uint8_t {
    // The order of these values is the sorted order of a syllable. Code below also compares them:
    // a position below Base_C stands before the base, one below SMVD belongs to the consonants and
    // matras, so a new value must be put where both tests still hold.
    Start, Ra_To_Become_Reph, Pre_M, Pre_C, Base_C, After_Main, Above_C, Before_Sub, Below_C, After_Sub,
    Before_Post, Post_C, After_Post, SMVD, End
};

constexpr std::array<Tag, 21> indic_tags{
    make_tag("beng"), make_tag("bng2"), make_tag("deva"), make_tag("dev2"), make_tag("gujr"), make_tag("gjr2"),
    make_tag("guru"), make_tag("gur2"), make_tag("khmr"), make_tag("knda"), make_tag("knd2"), make_tag("mlym"),
    make_tag("mlm2"), make_tag("mymr"), make_tag("mym2"), make_tag("orya"), make_tag("ory2"), make_tag("taml"),
    make_tag("tml2"), make_tag("telu"), make_tag("tel2"),
};

// Only for these scripts does initial_reordering ask whether a leading Ra and halant form a reph.
// A character of category Repha is handled for any script.
constexpr std::array<Tag, 10> reph_scripts{
    make_tag("beng"), make_tag("bng2"), make_tag("deva"), make_tag("dev2"), make_tag("gujr"),
    make_tag("gjr2"), make_tag("knda"), make_tag("knd2"), make_tag("orya"), make_tag("ory2"),
};

// category tests this list before the syllabic category, so these letters come out as Ra and not
// as C.
constexpr std::array<std::int32_t, 11> ra_letters{0x0930, 0x0931, 0x09B0, 0x09F0, 0x0A30, 0x0AB0,
                                                  0x0B30, 0x0BB0, 0x0C30, 0x0CB0, 0x0D30};

// Only handed out through indic_late_features; indic_stage applies none of them, as they are not
// among its basic features.
constexpr std::array<Tag, 6> late_features{make_tag("init"), make_tag("pres"), make_tag("abvs"),
                                           make_tag("blws"), make_tag("psts"), make_tag("haln")};
// The features that this code asks would_change about: rphf for a leading reph, the other three
// for where a consonant belongs.
constexpr std::array<Tag, 4> probe_features{make_tag("rphf"), make_tag("blwf"), make_tag("pstf"), make_tag("pref")};

template <class T, std::size_t K>
bool contains(const std::array<T, K>& a, T v) {
    return std::find(a.begin(), a.end(), v) != a.end();
}

// The tests by code point come first because they override the syllabic category, as for Ra, which
// would otherwise be a plain consonant.
Cat category(std::int32_t cp) {
    if (cp == 0x200C) return ZWNJ;
    if (cp == 0x200D) return ZWJ;
    // The dotted circle and the no-break space can carry marks in place of a consonant, so both
    // can start a syllable and be its base.
    if (cp == 0x25CC || cp == 0x00A0) return Placeholder;
    if (contains(ra_letters, cp)) return Ra;
    switch (isc_class(cp)) {
        case I::Consonant:
        case I::Consonant_Dead:
        case I::Consonant_With_Stacker:
        case I::Consonant_Head_Letter:
        case I::Consonant_Succeeding_Repha:
        case I::Consonant_Final: return C;
        // A medial or subjoined consonant can continue a syllable, also after a halant, but
        // starts_syllable does not accept it as the first character.
        case I::Consonant_Subjoined:
        case I::Consonant_Medial: return CM;
        case I::Consonant_Placeholder: return Placeholder;
        case I::Consonant_Preceding_Repha: return Repha;
        case I::Vowel_Independent: return V;
        case I::Vowel_Dependent: return M;
        case I::Nukta: return N;
        case I::Virama:
        case I::Pure_Killer:
        case I::Invisible_Stacker: return H;
        case I::Bindu:
        case I::Visarga:
        case I::Gemination_Mark: return SM;
        case I::Cantillation_Mark: return A;
        case I::Register_Shifter: return RS;
        case I::Avagraha:
        case I::Symbol: return Symbol;
        default: return X;
    }
}

// The categories of the code points below U+1000, where the Indic blocks lie, and the
// virama of each of their blocks of 128 (0: none), read once.
constexpr std::int32_t first_table = 0x1000;
struct First_Categories {
    std::array<Cat, first_table> cats{};
    std::array<std::int32_t, first_table / 0x80> viramas{};
};

// Built on the first call and then only read; the language makes the initialisation of a local
// static safe between threads.
const First_Categories& first_categories() {
    static const First_Categories table = [] {
        First_Categories t;
        for (std::int32_t cp = 0; cp < first_table; ++cp) {
            t.cats[std::size_t(cp)] = category(cp);
            // The index is the block number: U+094D >> 7 is 18, the same as for the block start
            // U+0900. The test for 0 keeps the first virama found in a block.
            std::int32_t& virama = t.viramas[std::size_t(cp >> 7)];
            if (virama == 0 && isc_class(cp) == I::Virama) virama = cp;
        }
        return t;
    }();
    return table;
}

Cat category_of(std::int32_t cp) {
    return cp >= 0 && cp < first_table ? first_categories().cats[std::size_t(cp)] : category(cp);
}

// The first code point of the block with the category virama, or 0.
std::int32_t block_virama(std::int32_t block) {
    if (block >= 0 && block < first_table) return first_categories().viramas[std::size_t(block >> 7)];
    // Blocks past the table are searched afresh on each call, up to 128 lookups.
    for (std::int32_t cp = block; cp < block + 0x80; ++cp)
        if (isc_class(cp) == I::Virama) return cp;
    return 0;
}

// Where a matra sits, by its positional category.
Pos matra_position(std::int32_t cp) {
    // A matra with any left part counts as pre-base as a whole, even when it also has a part on
    // the right or above. The others sort after below-base consonants and before post-base ones.
    switch (ipc_class(cp)) {
        case P::Left:
        case P::Visual_Order_Left:
        case P::Left_And_Right:
        case P::Top_And_Left:
        case P::Top_And_Left_And_Right:
        case P::Bottom_And_Left:
        case P::Top_And_Bottom_And_Left: return Pre_M;
        default: return After_Sub;
    }
}

// A category test that a ligature never passes: once glyphs fused, their roles are gone.
bool is_one_of(const Glyph_Info& g, std::initializer_list<Cat> cats) {
    // The category is that of the character the glyph came from, and it stays set after a ligature
    // forms. Without this test a half form made from a consonant and halant could still be taken
    // for one of them.
    if (g.ligated) return false;
    return std::find(cats.begin(), cats.end(), Cat(g.cat)) != cats.end();
}
// Independent vowels and placeholders count too, since either can be the base of a syllable.
bool is_consonant(const Glyph_Info& g) { return is_one_of(g, {C, Ra, CM, V, Placeholder}); }
bool is_halant(const Glyph_Info& g) { return is_one_of(g, {H}); }
bool is_joiner(const Glyph_Info& g) { return is_one_of(g, {ZWJ, ZWNJ}); }

bool starts_syllable(Cat c) { return c == C || c == Ra || c == V || c == Placeholder || c == Repha; }

// End of the syllable that starts at start: a consonant or vowel syllable with its
// conjuncts, matras and modifiers, or any other character on its own.
std::size_t syllable_end(const std::vector<Glyph_Info>& run, std::size_t start) {
    const std::size_t n = run.size();
    // Past the end of the run the category reads as X, which no test below accepts, so looking
    // ahead by one needs no bounds check.
    auto cat = [&](std::size_t i) { return i < n ? Cat(run[i].cat) : X; };
    std::size_t i = start;
    if (!starts_syllable(cat(i))) {
        // A mark with no base of its own, or a character of no syllable.
        ++i;
        while (i < n && (cat(i) == N || cat(i) == H || cat(i) == M || cat(i) == SM || cat(i) == A)) ++i;
        return i;
    }
    if (cat(i) == Repha) ++i;
    // Each round takes a consonant, its nuktas and a halant, and goes on only when the halant
    // leads to another consonant. For C H C M the first round stops at index 2, the second takes
    // the C and finds no halant, and the matra loop below then ends the syllable at 4.
    for (;;) {
        if (!(cat(i) == C || cat(i) == Ra || cat(i) == V || cat(i) == Placeholder || cat(i) == CM)) break;
        ++i;
        if (cat(i) == ZWJ && cat(i + 1) == N) ++i;
        while (cat(i) == N) ++i;
        if (cat(i) != H) break;
        ++i;
        // A ZWNJ after a halant closes the conjunct: C H ZWNJ C gives a syllable of three
        // characters and another of one. With ZWJ instead, the loop goes on and all four stay
        // together.
        if (cat(i) == ZWNJ) {
            ++i;
            break;
        }
        if (cat(i) == ZWJ) ++i;
        if (!(cat(i) == C || cat(i) == Ra || cat(i) == CM)) break;
    }
    // A joiner is taken here only directly before a matra; otherwise it is left for the ZWNJ test
    // below or for the next syllable.
    while (cat(i) == ZWJ || cat(i) == ZWNJ) {
        if (cat(i + 1) != M) break;
        ++i;
    }
    while (cat(i) == M) {
        ++i;
        while (cat(i) == N) ++i;
        if (cat(i) == H) ++i;
    }
    while (cat(i) == SM || cat(i) == RS) ++i;
    if (cat(i) == ZWNJ) ++i;
    while (cat(i) == A) ++i;
    // The loop in indic_stage advances to this result, so it must lie past start or that loop
    // would never end.
    return std::max(i, start + 1);
}

// What one call of indic_stage knows about its run. It refers to the stages and to the list of
// positions without owning them, so it must not outlive that call. A virama of 0 means there is no
// virama glyph to probe with.
struct Plan {
    const Gsub_Stages& stages;
    Tag script;
    std::uint16_t virama = 0;
    bool reph_script = false;
    std::vector<std::pair<std::uint16_t, Pos>>& positions;  // consonant glyphs already probed
};

Pos probe_consonant_position(const Plan& plan, std::uint16_t glyph);

// Where a consonant's glyph goes when it has below-base or post-base forms; each glyph
// is probed once per run.
// The position an earlier run's plan probed for the glyph, if it did.
const std::uint8_t* kept_position(const Plan& plan, std::uint16_t glyph) {
    // Positions were probed with one particular virama glyph, so they hold only while the current
    // virama is the same.
    const Feature_Plan* kept = plan.stages.plan;
    if (!kept || kept->indic_virama != plan.virama) return nullptr;
    const auto& known = kept->indic_positions;
    // The binary search relies on the order by glyph that probe_block leaves.
    const auto it = std::lower_bound(known.begin(), known.end(), glyph,
                                     [](const auto& e, std::uint16_t g) { return e.first < g; });
    return it != known.end() && it->first == glyph ? &it->second : nullptr;
}

// Looks first in this run's list, then in the kept plan, and probes the font only when both miss.
// The answer is added to the list in either case, so a glyph that repeats in the run costs a short
// linear search.
Pos consonant_position(Plan& plan, std::uint16_t glyph) {
    for (const auto& [g, p] : plan.positions)
        if (g == glyph) return p;
    const std::uint8_t* kept = kept_position(plan, glyph);
    const Pos p = kept ? Pos(*kept) : probe_consonant_position(plan, glyph);
    plan.positions.push_back({glyph, p});
    return p;
}

// The positions of the consonants of the script's block, for the plan being made.
void probe_block(const Plan& plan, std::int32_t block, Feature_Plan& making) {
    // Stored beside the positions because kept_position compares it before it uses them.
    making.indic_virama = plan.virama;
    making.indic_positions.clear();
    for (std::int32_t cp = block; cp < block + 0x80; ++cp) {
        const Cat c = category(cp);
        // Independent vowels and placeholders are left out, since initial_reordering gives them
        // Base_C without a probe.
        if (c != C && c != Ra && c != CM) continue;
        const std::uint16_t glyph = parse::cmap_lookup(*plan.stages.font.cmap, std::uint32_t(cp));
        // Glyph 0 means the font has no glyph for the character. A consonant glyph that is not in
        // this list is probed when a run first needs it.
        if (glyph != 0) making.indic_positions.push_back({glyph, std::uint8_t(probe_consonant_position(plan, glyph))});
    }
    // Sorted by glyph for the search in kept_position, and so that unique finds equal glyphs side
    // by side. Characters that share a glyph share its position as well, because the probe depends
    // on the glyph alone, so it does not matter which entry stays.
    std::sort(making.indic_positions.begin(), making.indic_positions.end());
    making.indic_positions.erase(std::unique(making.indic_positions.begin(), making.indic_positions.end(),
                                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                                 making.indic_positions.end());
}

// Tries the virama both before and after the consonant, as fonts may write their substitutions in
// either order. The first feature that would act decides, so a glyph with both a below-base and a
// post-base form is Below_C; pref counts as post-base.
Pos probe_consonant_position(const Plan& plan, std::uint16_t glyph) {
    if (plan.virama == 0) return Base_C;
    const std::array<std::uint16_t, 2> hc{plan.virama, glyph}, ch{glyph, plan.virama};
    if (plan.stages.would_change(make_tag("blwf"), hc) || plan.stages.would_change(make_tag("blwf"), ch))
        return Below_C;
    if (plan.stages.would_change(make_tag("pstf"), hc) || plan.stages.would_change(make_tag("pstf"), ch))
        return Post_C;
    if (plan.stages.would_change(make_tag("pref"), hc) || plan.stages.would_change(make_tag("pref"), ch))
        return Post_C;
    return Base_C;
}

// Gives each glyph of the syllable a position, finds the base, ties marks to their neighbours,
// sorts by position and sets the feature masks. It must run before the basic features, which act
// by those masks, and final_reordering later reads the positions left here. A syllable that begins
// with neither a consonant nor a Repha is left as it is.
void initial_reordering(Plan& plan, std::vector<Glyph_Info>& run, std::size_t start, std::size_t end) {
    if (!starts_syllable(Cat(run[start].cat)) && !is_consonant(run[start])) return;
    for (std::size_t i = start; i < end; ++i) {
        Glyph_Info& g = run[i];
        // Halants, nuktas and joiners fall through to End for now and get their real position once
        // the base is known. A ligature passes none of these tests and keeps End unless it stands
        // before the base.
        if (is_one_of(g, {C, Ra, CM})) g.pos = consonant_position(plan, g.id);
        else if (is_one_of(g, {V, Placeholder})) g.pos = Base_C;
        else if (is_one_of(g, {M})) g.pos = matra_position(g.cp);
        else if (is_one_of(g, {SM})) g.pos = SMVD;
        else if (is_one_of(g, {A, Symbol})) g.pos = End;
        else if (is_one_of(g, {Repha})) g.pos = Ra_To_Become_Reph;
        else g.pos = End;
    }

    // limit is the first index the base search may reach; a reph moves it on, so that its own Ra
    // is not found as a consonant.
    std::size_t base = end, limit = start;
    bool has_reph = false;
    // Three glyphs are needed because a reph must have something to sit on. A joiner straight
    // after the halant prevents the reph.
    if (plan.reph_script && start + 3 <= end && is_one_of(run[start], {Ra}) && is_halant(run[start + 1]) &&
        !is_joiner(run[start + 2])) {
        const std::array<std::uint16_t, 2> glyphs{run[start].id, run[start + 1].id};
        if (plan.stages.would_change(make_tag("rphf"), glyphs)) {
            limit += 2;
            while (limit < end && is_joiner(run[limit])) ++limit;
            base = start;
            has_reph = true;
        }
    } else if (is_one_of(run[start], {Repha})) {
        limit += 1;
        base = start;
        has_reph = true;
    }
    {
        // Searches backwards for the last consonant that has no below-base or post-base form. A
        // post-base consonant is passed over only while no below-base one has been seen after it.
        // For C H C whose second C is Below_C, the search notes index 2, steps over the halant and
        // stops with index 0 as the base.
        std::size_t i = end;
        bool seen_below = false;
        do {
            --i;
            if (is_consonant(run[i])) {
                if (run[i].pos != Below_C && (run[i].pos != Post_C || seen_below)) {
                    base = i;
                    break;
                }
                if (run[i].pos == Below_C) seen_below = true;
                // Remembers the leftmost consonant passed so far, so that a syllable whose
                // consonants all have such forms still gets a base.
                base = i;
            } else if (start < i && is_one_of(run[i], {ZWJ}) && is_halant(run[i - 1])) {
                // A halant followed by ZWJ asks for a half form, so the consonant before it is not
                // considered as the base.
                break;
            }
        } while (i > limit);
    }
    // No other consonant was found, so the Ra is itself the base and must not move as a reph.
    if (has_reph && base == start && limit - base <= 2) has_reph = false;
    if (base == end) base = start;  // no consonant: the syllable is placed as it stands

    // Consonants before the base become Pre_C, while a position already lower, such as Pre_M, is
    // kept. Pre-base matras therefore sort in front of them.
    for (std::size_t i = start; i < base; ++i) run[i].pos = std::min<std::uint8_t>(Pre_C, run[i].pos);
    if (base < end) run[base].pos = Base_C;
    if (has_reph) run[start].pos = Ra_To_Become_Reph;
    {
        // Joiners, nuktas, halants and register shifters take the position of the glyph before
        // them, so that the stable sort moves them along with it.
        std::uint8_t last = Start;
        for (std::size_t i = start; i < end; ++i) {
            Glyph_Info& g = run[i];
            if (is_one_of(g, {ZWJ, ZWNJ, N, RS, H})) {
                g.pos = last;
                // A halant after a pre-base matra must not travel to the front with it, so it
                // takes the position of the nearest earlier glyph that is not such a matra. C,
                // left matra, H thus sorts to matra, C, H.
                if (is_halant(g) && g.pos == Pre_M)
                    for (std::size_t j = i; j > start; --j)
                        if (run[j - 1].pos != Pre_M) {
                            g.pos = run[j - 1].pos;
                            break;
                        }
            } else if (g.pos != SMVD) {
                last = g.pos;
            }
        }
    }
    {
        // After the base, a halant belongs to the consonant that follows it. Whatever stands
        // between the previous consonant or matra and this consonant takes this one's position,
        // which keeps the pair together for the below-base and post-base features. Modifiers keep
        // their place.
        std::size_t last = base;
        for (std::size_t i = base + 1; i < end; ++i) {
            if (is_consonant(run[i])) {
                for (std::size_t j = last + 1; j < i; ++j)
                    if (run[j].pos < SMVD) run[j].pos = run[i].pos;
                last = i;
            } else if (is_one_of(run[i], {M})) {
                last = i;
            }
        }
    }

    // Sort by position, remembering where each glyph was.
    // A syllable is a few glyphs: sorted by insertion, stable, in storage kept between runs.
    thread_local std::vector<std::size_t> order;
    thread_local std::vector<Glyph_Info> sorted;
    order.resize(end - start);
    // order[i] is the old offset of the glyph that ends up at i. For C H C and a left matra the
    // positions are Pre_C, Pre_C, Base_C, Pre_M, so order becomes 3, 0, 1, 2. The strict
    // comparison leaves equal positions in their old order, which the tied marks depend on.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::size_t k = i;
        std::size_t j = i;
        for (; j > 0 && run[start + order[j - 1]].pos > run[start + k].pos; --j) order[j] = order[j - 1];
        order[j] = k;
    }
    sorted.clear();
    for (std::size_t k : order) sorted.push_back(run[start + k]);
    std::copy(sorted.begin(), sorted.end(), run.begin() + std::ptrdiff_t(start));
    // The sort may have moved the base, so it is found again; marks tied to it have the same
    // position but follow it.
    base = end;
    for (std::size_t i = start; i < end; ++i)
        if (run[i].pos == Base_C) {
            base = i;
            break;
        }
    // Glyphs that moved past the base share one cluster with the ones they passed.
    std::size_t lo = end, hi = 0;
    // The range takes in both the old and the new index of each glyph that moved.
    for (std::size_t i = std::min(base, end); i < end; ++i)
        if (order[i - start] != i - start) {
            lo = std::min({lo, i, start + order[i - start]});
            hi = std::max({hi, i, start + order[i - start]});
        }
    // Only glyphs from the base onwards are merged here; final_reordering merges a pre-base matra
    // with its base once the matra has its final place.
    if (lo < hi) merge_clusters(run, std::max(base, lo), hi + 1);

    // Masks of the basic features.
    for (std::size_t i = start; i < end && run[i].pos == Ra_To_Become_Reph; ++i) run[i].mask |= mask_rphf;
    for (std::size_t i = start; i < base && i < end; ++i) run[i].mask |= mask_half | mask_blwf;
    for (std::size_t i = base + 1; i < end; ++i) run[i].mask |= mask_blwf | mask_abvf | mask_pstf;
    for (std::size_t i = start + 1; i < end; ++i)
        if (is_joiner(run[i])) {
            // A ZWNJ takes the half form from the glyphs before it, back to and including the
            // nearest consonant, so that the halant stays visible. For a ZWJ the walk changes
            // nothing.
            const bool non_joiner = is_one_of(run[i], {ZWNJ});
            std::size_t j = i;
            do {
                --j;
                if (non_joiner) run[j].mask &= ~mask_half;
            } while (j > start && !is_consonant(run[j]));
        }
}

void final_reordering(const Plan& plan, std::vector<Glyph_Info>& run, std::size_t start, std::size_t end) {
    (void)plan;
    // The basic features may have fused or replaced glyphs, so the base is found anew as the first
    // glyph at Base_C or later.
    std::size_t base = start;
    for (; base < end; ++base)
        if (run[base].pos >= Base_C) break;
    if (base == end && start < base && is_one_of(run[base - 1], {ZWJ})) --base;
    if (base < end)
        while (start < base && is_one_of(run[base], {N, H})) --base;

    // A pre-base matra goes after the last half form's explicit halant.
    if (start + 1 < end && start < base) {
        // With no base left, the last glyph stands in for it and the search begins one before
        // that. The test that the syllable has at least two glyphs keeps base - 2 from falling
        // below start.
        std::size_t new_pos = base == end ? base - 2 : base - 1;
        // Looks back from the base for a halant that is still a glyph of its own; new_pos ends at
        // it, or at start when the matra should stay in front. In matra, C, H, C without a half
        // form it stops at 2 and the result is C, H, matra, C. Had C and H fused, the ligature
        // would be passed over and the matra would stay first.
        for (;;) {
            while (new_pos > start && !is_one_of(run[new_pos], {M, H})) --new_pos;
            if (is_halant(run[new_pos]) && run[new_pos].pos != Pre_M) {
                // A halant before ZWJ does not hold the matra back, so the search goes on to its
                // left.
                if (new_pos + 1 < end && is_one_of(run[new_pos + 1], {ZWJ}) && new_pos > start) {
                    --new_pos;
                    continue;
                }
            } else {
                new_pos = start;
            }
            break;
        }
        if (start < new_pos && run[new_pos].pos != Pre_M) {
            // Runs from right to left, and new_pos drops by one after each move, so several matras
            // keep their order: M1 M2 C H becomes C H M1 M2.
            for (std::size_t i = new_pos; i > start; --i)
                if (run[i - 1].pos == Pre_M) {
                    const std::size_t old_pos = i - 1;
                    if (old_pos < base && base <= new_pos) --base;
                    std::rotate(run.begin() + std::ptrdiff_t(old_pos), run.begin() + std::ptrdiff_t(old_pos + 1),
                                run.begin() + std::ptrdiff_t(new_pos + 1));
                    merge_clusters(run, new_pos, std::min(end, base + 1));
                    --new_pos;
                }
        } else {
            // The matra does not move now, but the sort already put it before letters it follows
            // in the text, so it still shares one cluster with everything up to the base.
            for (std::size_t i = start; i < base; ++i)
                if (run[i].pos == Pre_M) {
                    merge_clusters(run, i, std::min(end, base + 1));
                    break;
                }
        }
    }

    // A formed reph goes to the end of the syllable, before its modifiers; or after the
    // explicit halant of a pre-base consonant.
    if (start + 1 < end && run[start].pos == Ra_To_Become_Reph &&
        ((run[start].cat == Repha) != (run[start].ligated && !run[start].multiplied))) {
        // Only a formed reph gets here: a Ra and halant fused into one glyph, or a Repha character
        // that did not fuse. The first choice is a halant still visible before the base, together
        // with a joiner that follows it.
        std::size_t new_reph = start + 1;
        while (new_reph < base && !is_halant(run[new_reph])) ++new_reph;
        if (new_reph < base && is_halant(run[new_reph])) {
            if (new_reph + 1 < base && is_joiner(run[new_reph + 1])) ++new_reph;
        } else {
            new_reph = end - 1;
            while (new_reph > start && run[new_reph].pos == SMVD) --new_reph;
            // A halant that ends the syllable after a matra stays last. For reph, C, M, H the
            // target drops from 3 to 2, and the result is C, M, reph, H.
            if (is_halant(run[new_reph]))
                for (std::size_t i = base + 1; i < new_reph; ++i)
                    if (is_one_of(run[i], {M})) --new_reph;
        }
        // The whole stretch the reph passes over becomes one cluster, as its glyphs no longer
        // stand in text order.
        merge_clusters(run, start, new_reph + 1);
        std::rotate(run.begin() + std::ptrdiff_t(start), run.begin() + std::ptrdiff_t(start + 1),
                    run.begin() + std::ptrdiff_t(new_reph + 1));
    }
}

// Calls f(start, end) for each syllable, by the serials the glyphs carry.
template <class F>
void each_syllable(const std::vector<Glyph_Info>& run, F f) {
    // Bounds are found again on each call because substitutions may change the number of glyphs.
    // Comparing neighbours is enough, since adjacent syllables have different serials. The
    // callback may reorder glyphs within its syllable but must not change the length of the run.
    for (std::size_t i = 0; i < run.size();) {
        std::size_t end = i + 1;
        while (end < run.size() && run[end].syllable == run[i].syllable) ++end;
        f(i, end);
        i = end;
    }
}

}  // namespace

bool is_indic_tag(std::uint32_t script) { return contains(indic_tags, script); }

std::span<const parse::Tag> indic_late_features() { return late_features; }

std::span<const parse::Tag> indic_probe_features() { return probe_features; }

// The order of steps is fixed: the virama is needed for probing, the categories for the syllable
// bounds, and the serials for both reorderings. The basic features run between the two, as the
// first sets their masks and the second depends on which glyphs fused.
void indic_stage(const Gsub_Stages& stages, std::vector<Glyph_Info>& run, std::uint32_t script) {
    thread_local std::vector<std::pair<std::uint16_t, Pos>> positions;  // kept between runs: no allocation per run
    // Glyph numbers and positions from an earlier run may belong to another font, so nothing is
    // carried over.
    positions.clear();
    Plan plan{stages, script, 0, false, positions};
    plan.reph_script = contains(reph_scripts, script);
    // The script's virama: the first code point of its block with the category.
    const std::int32_t block = [&]() -> std::int32_t {
        // The first character with a syllabic category decides for the whole run: U+0915 & ~0x7F
        // gives the block 0x0900.
        for (const Glyph_Info& g : run)
            if (isc_class(g.cp) != I::Other) return g.cp & ~0x7F;
        return 0;
    }();
    // Without a block, a virama or a cmap the glyph stays 0, and a consonant not yet known is then
    // placed as Base_C.
    if (const std::int32_t virama = block != 0 ? block_virama(block) : 0; virama != 0 && stages.font.cmap)
        plan.virama = parse::cmap_lookup(*stages.font.cmap, std::uint32_t(virama));
    // Comes after the virama lookup, because the probes use that glyph.
    if (stages.making && block != 0 && stages.font.cmap) probe_block(plan, block, *stages.making);

    for (Glyph_Info& g : run) g.cat = category_of(g.cp);
    std::uint8_t serial = 0;
    for (std::size_t start = 0; start < run.size();) {
        const std::size_t end = syllable_end(run, start);
        // Serials run from 1 to 255 and then start again at 1, so 0 is never given out and
        // neighbouring syllables always differ.
        serial = std::uint8_t(serial % 255 + 1);
        for (std::size_t i = start; i < end; ++i) run[i].syllable = serial;
        start = end;
    }

    auto per_syllable = [](Tag tag, std::uint32_t mask) {
        Feature_Ask f{tag, mask};
        f.per_syllable = true;
        f.manual_zwj = f.manual_zwnj = true;
        return f;
    };
    {
        // These two run before the first reordering, so that its probes see the glyph numbers they
        // leave behind.
        Feature_Ask first[2] = {per_syllable(make_tag("locl"), mask_global), per_syllable(make_tag("ccmp"), mask_global)};
        first[0].manual_zwj = first[0].manual_zwnj = first[1].manual_zwj = first[1].manual_zwnj = false;
        stages.run(run, first);
    }
    each_syllable(run, [&](std::size_t s, std::size_t e) { initial_reordering(plan, run, s, e); });
    static constexpr std::array<std::pair<Tag, std::uint32_t>, 11> basic{{
        {make_tag("nukt"), mask_global}, {make_tag("akhn"), mask_global}, {make_tag("rphf"), mask_rphf},
        {make_tag("rkrf"), mask_global}, {make_tag("pref"), mask_pref}, {make_tag("blwf"), mask_blwf},
        {make_tag("abvf"), mask_abvf}, {make_tag("half"), mask_half}, {make_tag("pstf"), mask_pstf},
        {make_tag("vatu"), mask_global}, {make_tag("cjct"), mask_global},
    }};
    // One feature to a call, in the order of the list, so that each works on the glyphs the one
    // before it left.
    for (const auto& [tag, mask] : basic) {
        const Feature_Ask f = per_syllable(tag, mask);
        stages.run(run, {&f, 1});
    }
    each_syllable(run, [&](std::size_t s, std::size_t e) { final_reordering(plan, run, s, e); });
}

}  // namespace ostel::shape
