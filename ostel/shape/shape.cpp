#include "ostel/shape/shape.hpp"
#include "ostel/remake.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "ostel/itemize/itemize.hpp"
#include "ostel/normalize/normalize.hpp"
#include "ostel/parse/font.hpp"
#include "ostel/shape/properties.hpp"
#include "ostel/shape/stages.hpp"
#include "ostel/ucd/ucd.hpp"

namespace ostel::shape {

namespace {

using parse::make_tag;
using parse::Tag;

struct Standard_Feature {
    Tag tag;
    bool has_flag;
    Feature flag;
    bool on;
    bool overridable;
};

constexpr std::array<Standard_Feature, 11> standard_features{{
    {make_tag("ccmp"), false, Feature::Ligatures, true, false},
    {make_tag("locl"), false, Feature::Ligatures, true, false},
    {make_tag("rlig"), false, Feature::Ligatures, true, false},
    {make_tag("case"), false, Feature::Ligatures, false, true},
    {make_tag("smcp"), false, Feature::Ligatures, false, true},
    {make_tag("c2sc"), false, Feature::Ligatures, false, true},
    {make_tag("onum"), false, Feature::Ligatures, false, true},
    {make_tag("liga"), true, Feature::Ligatures, true, true},
    {make_tag("clig"), true, Feature::Contextual_Ligatures, true, true},
    {make_tag("dlig"), false, Feature::Ligatures, false, true},
    {make_tag("calt"), true, Feature::Contextual_Alternates, true, true},
}};

bool is_standard_or_kern(Tag tag) {
    if (tag == make_tag("kern")) return true;
    for (const auto& f : standard_features)
        if (f.tag == tag) return true;
    return false;
}

bool is_rtl(Tag script) {
    for (Tag t : {make_tag("arab"), make_tag("hebr"), make_tag("syrc"), make_tag("thaa"), make_tag("nko "),
                  make_tag("adlm"), make_tag("mand"), make_tag("samr")})
        if (t == script) return true;
    return false;
}

// Whether each of the first code points is a mark and whether it is hidden, read once, up
// to the punctuation, arrows, mathematical operators and symbols below U+3000 (the two
// joiners among them are taken the long way); and the same for what emoji sequences are
// made of beyond: the variation selectors, the emoji and pictographs of U+1F000 to U+1FBFF
// and the tags.
constexpr std::int32_t first_flag_table = 0x3000;
struct Flag_Window {
    std::int32_t first, end;
};
constexpr std::array<Flag_Window, 3> emoji_flag_windows{{{0xFE00, 0xFE10}, {0x1F000, 0x1FC00}, {0xE0000, 0xE0080}}};
constexpr std::size_t emoji_flag_count = 0x10 + 0xC00 + 0x80;
// combining: of a combining class other than 0; composing: a mark that is the second of
// some primary composite; pictographic: an extended pictographic code point.
constexpr std::uint8_t flag_mark = 1, flag_hidden = 2, flag_nonspacing = 4, flag_combining = 8, flag_composing = 16,
                       flag_pictographic = 32;
struct First_Code_Points {
    std::array<std::uint8_t, first_flag_table> flags{};
    std::array<std::uint8_t, emoji_flag_count> emoji{};  // the windows one after another
};

std::uint8_t flags_of(std::int32_t cp) {
    return std::uint8_t((is_mark(cp) ? flag_mark : 0) | (is_hidden(cp) ? flag_hidden : 0) |
                        (is_nonspacing_mark(cp) ? flag_nonspacing : 0) |
                        (normalize::ccc_of(cp) != 0 ? flag_combining : 0) |
                        (is_mark(cp) && normalize::may_compose_second(cp) ? flag_composing : 0) |
                        (itemize::is_extended_pictographic(cp) ? flag_pictographic : 0));
}

const First_Code_Points& first_code_points() {
    static const First_Code_Points table = [] {
        First_Code_Points t;
        for (std::int32_t cp = 0; cp < first_flag_table; ++cp) t.flags[std::size_t(cp)] = flags_of(cp);
        std::size_t at = 0;
        for (const Flag_Window& w : emoji_flag_windows)
            for (std::int32_t cp = w.first; cp < w.end; ++cp) t.emoji[at++] = flags_of(cp);
        return t;
    }();
    return table;
}

// The code point's flags where a table holds them, else null.
const std::uint8_t* table_flags(const First_Code_Points& t, std::int32_t cp) {
    if (cp >= 0 && cp < first_flag_table) return &t.flags[std::size_t(cp)];
    std::size_t at = 0;
    for (const Flag_Window& w : emoji_flag_windows) {
        if (cp >= w.first && cp < w.end) return &t.emoji[at + std::size_t(cp - w.first)];
        at += std::size_t(w.end - w.first);
    }
    return nullptr;
}

constexpr Glyph_Info blank_glyph{};

// Whether the code point is a mark, from the table when it lies there.
bool mark_code_point(std::int32_t cp) {
    const std::uint8_t* f = table_flags(first_code_points(), cp);
    return f ? *f & flag_mark : is_mark(cp);
}

// The combining class marks are ordered by: the canonical one, with Hebrew points put in
// the order fonts expect them (shin and sin dots first, then dagesh, rafe, holam, the
// hatafs and vowels, sheva, hiriq, qubuts and meteg).
std::uint8_t modified_combining_class(std::int32_t cp) {
    const std::uint8_t ccc = normalize::ccc_of(cp);
    if (ccc >= 10 && ccc <= 26) {
        static constexpr std::array<std::uint8_t, 17> hebrew{22, 15, 16, 17, 23, 18, 19, 20, 21,
                                                            14, 24, 12, 25, 13, 10, 11, 26};
        return hebrew[ccc - 10];
    }
    if (cp == 0x0E38 || cp == 0x0E39 || cp == 0x0E3A) return 3;  // Thai below vowels before tone marks
    return ccc;
}

// modified_combining_class, the code points of class 0 in the table told from the others
// without a search.
std::uint8_t mark_order_class(const First_Code_Points& first, std::int32_t cp) {
    if (const std::uint8_t* f = table_flags(first, cp); f && !(*f & flag_combining)) return 0;
    return modified_combining_class(cp);
}

// Canonical ordering of each run of combining marks, stable, by the class above, each
// mark's class read once.
void reorder_marks(std::vector<Glyph_Info>& run) {
    constexpr std::size_t most = 32;  // longer runs of marks are left as they stand
    std::array<std::uint8_t, most> classes;
    const First_Code_Points& first = first_code_points();
    for (std::size_t i = 0; i < run.size();) {
        std::uint8_t c = mark_order_class(first, run[i].cp);
        if (c == 0) {
            ++i;
            continue;
        }
        classes[0] = c;
        bool sorted = true;
        std::size_t end = i + 1;
        for (; end < run.size(); ++end) {
            const std::uint8_t next = mark_order_class(first, run[end].cp);
            if (next == 0) break;
            sorted = sorted && next >= c;
            if (end - i < most) classes[end - i] = next;
            c = next;
        }
        const std::size_t n = end - i;
        if (!sorted && n <= most) {
            merge_clusters(run, i, end);
            for (std::size_t k = 1; k < n; ++k) {
                const Glyph_Info g = run[i + k];
                const std::uint8_t gc = classes[k];
                std::size_t j = k;
                for (; j > 0 && classes[j - 1] > gc; --j) run[i + j] = run[i + j - 1], classes[j] = classes[j - 1];
                run[i + j] = g, classes[j] = gc;
            }
        }
        i = end;
    }
}

// A mark that composes with the base before it, unblocked, into a character the font
// has becomes that character: the font's own precomposed glyph is preferred.
// Whether any did. A run without a mark that is the second of a composite has none to
// make, and is only read.
bool recompose(std::vector<Glyph_Info>& run, const parse::Cmap& cmap) {
    const First_Code_Points& first = first_code_points();
    if (std::none_of(run.begin(), run.end(), [&](const Glyph_Info& g) {
            const std::uint8_t* f = table_flags(first, g.cp);
            return !f || (*f & flag_composing);
        }))
        return false;
    bool changed = false;
    std::size_t starter = run.size();
    std::uint8_t last_ccc = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const std::uint8_t ccc = normalize::ccc_of(run[i].cp);
        if (starter < run.size() && mark_code_point(run[i].cp) &&
            (last_ccc < ccc || (last_ccc == 0 && starter + 1 == i))) {
            const std::int32_t c = normalize::compose_pair(run[starter].cp, run[i].cp);
            const std::uint16_t g = c > 0 ? parse::cmap_lookup(cmap, std::uint32_t(c)) : 0;
            if (g != 0) {
                merge_clusters(run, starter, i + 1);
                run[starter].cp = c;
                run[starter].id = g;
                run.erase(run.begin() + std::ptrdiff_t(i));
                --i;
                changed = true;
                continue;
            }
        }
        if (ccc == 0) starter = i, last_ccc = 0;
        else last_ccc = ccc;
    }
    return changed;
}

// Thai and Lao SARA AM: NIKHAHIT and SARA AA, the nikhahit moved before the tone marks
// above the consonant. Whether the run had one.
bool decompose_sara_am(std::vector<Glyph_Info>& run, const parse::Cmap& cmap) {
    bool changed = false;
    const auto above = [](std::int32_t cp) {
        const std::int32_t u = cp & ~0x0080;
        return u == 0x0E31 || (u >= 0x0E34 && u <= 0x0E37) || (u >= 0x0E47 && u <= 0x0E4E);
    };
    for (std::size_t i = 0; i < run.size(); ++i) {
        const std::int32_t cp = run[i].cp;
        if (cp != 0x0E33 && cp != 0x0EB3) continue;
        changed = true;
        Glyph_Info nikhahit = run[i], aa = run[i];
        nikhahit.cp = cp - 0x33 + 0x4D;
        aa.cp = cp - 0x33 + 0x32;
        nikhahit.id = parse::cmap_lookup(cmap, std::uint32_t(nikhahit.cp));
        aa.id = parse::cmap_lookup(cmap, std::uint32_t(aa.cp));
        nikhahit.continuation = true;
        run[i] = aa;
        run.insert(run.begin() + std::ptrdiff_t(i), nikhahit);
        const std::size_t end = i + 2;
        std::size_t start = i;
        while (start > 0 && above(run[start - 1].cp)) --start;
        if (start < i) {
            merge_clusters(run, start, end);
            std::rotate(run.begin() + std::ptrdiff_t(start), run.begin() + std::ptrdiff_t(i),
                        run.begin() + std::ptrdiff_t(i + 1));
        } else if (start > 0) {
            merge_clusters(run, start - 1, end);
        }
        ++i;
    }
    return changed;
}

// Marks and joiners join the cluster of the grapheme before them.
void form_clusters(std::vector<Glyph_Info>& run) {
    for (std::size_t i = 0; i < run.size();) {
        std::size_t end = i + 1;
        while (end < run.size() && run[end].continuation) ++end;
        merge_clusters(run, i, end);
        i = end;
    }
}

Feature_Ask manual_zwj(Tag tag) {
    Feature_Ask f{tag};
    f.manual_zwj = true;
    return f;
}

// The glyph's advance in hmtx, as parse::hmtx_glyph_metric reads it.
std::int32_t advance_of(const parse::Hmtx_Table& h, std::uint16_t g) {
    if (g >= h.num_glyphs || h.number_of_h_metrics == 0) return 0;
    const std::size_t at = 4 * std::size_t(std::min<std::uint16_t>(g, h.number_of_h_metrics - 1));
    return at + 2 <= h.data.size() ? std::int32_t(h.data[at]) << 8 | h.data[at + 1] : 0;
}

}  // namespace

bool is_hidden(std::int32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5) ||
           (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
           c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF) || (c >= 0 && c <= 0x08) ||
           (c >= 0x0A && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

Font_View font_view(const Font& font) {
    Font_View v;
    v.cmap = &font._cmap;
    v.hmtx = &font._hmtx;
    if (font._has_gsub) v.gsub = &font._gsub, v.gsub_lookups = &font._gsub_lookups;
    if (font._has_gpos) v.gpos = &font._gpos, v.gpos_lookups = &font._gpos_lookups;
    if (font._has_hvar) v.hvar = &font._hvar;
    v.gdef = font._gdef;
    v.gdef_classes = font._gdef_classes;
    v.coords = font._axis_values;
    v.units_per_em = font.units_per_em;
    v.plans = font._plans.get();
    return v;
}

void shape_run(const Font_View& font, const Shape_Request& request, std::string_view text,
               std::vector<Shaped_Glyph>& out, float size) {
    if (text.empty() || font.cmap == nullptr || font.hmtx == nullptr) return;
    const Tag script = request.script;
    const bool rtl = is_rtl(script);
    const std::uint16_t space = parse::cmap_lookup(*font.cmap, 0x20);

    // Code points to glyphs, in storage each thread keeps between runs. Each glyph is
    // written whole, so what the last run left there is not cleared first.
    thread_local std::vector<Glyph_Info> run;
    reserve_kept(run, text.size());
    // A glyph per code point, made in place: one per byte that starts a sequence, as
    // well-formed text has; a malformed byte reads as a code point of its own, and then the
    // run takes one per byte. The rest is cut after.
    std::size_t continuing = 0, at = 0;
    for (; at + 8 <= text.size(); at += 8) {  // eight bytes at a time: bit 7 set, bit 6 clear
        std::uint64_t bytes;
        std::memcpy(&bytes, text.data() + at, 8);
        const std::uint64_t marks = (bytes & ~(bytes << 1) & 0x8080808080808080ull) >> 7;
        continuing += (marks * 0x0101010101010101ull) >> 56;
    }
    for (; at < text.size(); ++at) continuing += (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    const std::size_t starts = text.size() - continuing;
    run.resize(starts);  // makes only what the last run did not leave
    Glyph_Info* made = run.data();
    std::size_t room = starts;
    std::size_t count = 0;
    const First_Code_Points& first = first_code_points();
    bool continued = false;  // some glyph continues a grapheme: every mark does
    bool ri_open = false;    // the code point before is a regional indicator that starts a pair
    bool after_zwj = false;  // the code point before is a zero width joiner
    parse::Glyph_Digest made_ids;
    const std::span<const std::uint16_t> low = font.cmap->first_glyphs;  // as cmap_lookup reads them
    // Each glyph's classes are set as it is made; the stages below set them again only for
    // glyphs they change.
    Gdef gdef = parse_gdef(font.gdef);
    gdef.classes = font.gdef_classes;
    const Gdef* const classes_from = gdef.data.empty() ? nullptr : &gdef;
    const bool gdef_glyph_classes = classes_from && classes_from->glyph_classes;
    for (std::size_t i = 0; i < text.size();) {
        const ucd::Decoded d = ucd::decode_strict(text, i);
        if (count == room) run.resize(text.size()), made = run.data(), room = text.size();
        Glyph_Info& g = made[count++];
        g = blank_glyph;  // copied from memory: a temporary would be built on the stack first
        const std::int32_t cp = d.cp;
        std::uint16_t id = std::size_t(cp) < low.size() ? low[std::size_t(cp)]
                                                        : parse::cmap_lookup(*font.cmap, static_cast<std::uint32_t>(cp));
        if (id == 0 && cp == '\t') id = space;
        bool ignorable, continuation, nonspacing, zwj = false;
        if (cp < first_flag_table && (cp < 0x1000 || (cp != 0x200C && cp != 0x200D))) {
            const std::uint8_t f = first.flags[std::size_t(cp)];
            // No joiner but those two, tag, emoji modifier or regional indicator lies this
            // low: marks continue a grapheme.
            ignorable = f & flag_hidden;
            continuation = f & flag_mark;
            nonspacing = f & flag_nonspacing;
            ri_open = false;
        } else {
            const std::uint8_t* f = table_flags(first, cp);
            ignorable = f ? (*f & flag_hidden) != 0 : is_hidden(cp);
            zwj = cp == 0x200D;
            g.zwj = zwj;
            g.zwnj = cp == 0x200C;
            continuation = (f ? (*f & flag_mark) != 0 : is_mark(cp)) || (cp >= 0x1F3FB && cp <= 0x1F3FF) || zwj ||
                           (cp >= 0xE0020 && cp <= 0xE007F) || cp == 0xFF9E || cp == 0xFF9F;
            // The second regional indicator of a flag continues the grapheme before it.
            const bool ri = cp >= 0x1F1E6 && cp <= 0x1F1FF;
            if (ri && ri_open) continuation = true;
            ri_open = ri && !ri_open;
            nonspacing = !gdef_glyph_classes && (f ? (*f & flag_nonspacing) != 0 : is_nonspacing_mark(cp));
        }
        // So does an emoji joined on by a zero width joiner.
        if (after_zwj) {
            const std::uint8_t* f = table_flags(first, cp);
            if (f ? (*f & flag_pictographic) != 0 : itemize::is_extended_pictographic(cp)) continuation = true;
        }
        after_zwj = zwj;
        continued |= continuation;
        g.id = id;
        made_ids.add(id);
        g.cluster = static_cast<std::uint32_t>(i);
        g.cp = cp;
        g.ignorable = ignorable;
        g.continuation = continuation;
        set_glyph_class(classes_from, g, nonspacing);
        i += d.size;
    }
    run.resize(count);
    // Every code point of a combining class other than 0 is a mark, and every mark
    // continues a grapheme: without those there is nothing to order, compose or join.
    bool new_glyphs = false;  // a glyph made below, whose classes are not yet read
    if (script == make_tag("thai") || script == make_tag("lao "))
        new_glyphs = decompose_sara_am(run, *font.cmap), continued = true;
    if (continued) {
        reorder_marks(run);
        new_glyphs |= recompose(run, *font.cmap);
        form_clusters(run);
    }

    // The features the caller and the defaults ask for, in the last GSUB stage.
    thread_local std::vector<Feature_Ask> late, last;
    late.clear();
    for (const auto& f : standard_features) {
        bool on = f.on;
        if (f.overridable) {
            if (f.has_flag && request.feature_flags.has(f.flag)) on = false;
            for (const auto& s : request.features)
                if (s.tag == f.tag) on = s.value != 0;
        }
        if (on) late.push_back({f.tag});
    }
    late.push_back({make_tag("rclt")});
    for (const auto& s : request.features)
        if (s.value != 0 && !is_standard_or_kern(s.tag)) late.push_back({s.tag, mask_global, s.value});

    // One budget for every pass over the run: a damaged font's many stages stop together.
    std::int64_t work = layout_work_budget(run.size());
    Run_Glyphs seen;  // what the GSUB stages substitute is added here, for the stages after and GPOS
    // The glyphs made above hold no ligature, and unless some were made again since, the
    // ids added as they were made are the run's: the first stage need not read the run.
    seen.next_lig_id = 1;
    if (!new_glyphs) seen.digest = made_ids, seen.known = true;
    const Layout_Font lf{
        font.cmap,   font.gsub,         font.gpos,         gdef.data.empty() ? nullptr : &gdef,
        font.coords, font.gsub_lookups, font.gpos_lookups, font.plans ? layout_memo(*font.plans) : nullptr,
        &work,       &seen};
    if (new_glyphs) set_glyph_classes(lf, run);

    // An Indic script takes its own stages only in a face that has tables for it: in one whose
    // script choice lands on its default or Latin tables (an emoji face drawing a flag after a
    // Devanagari word) the run is shaped by the default rules, whose features make the face's
    // ligatures.
    bool indic = is_indic_tag(script);
    std::array<Tag, 2> scripts{script, script};
    if (indic) {
        static constexpr std::array<std::array<Tag, 2>, 10> second{{
            {make_tag("deva"), make_tag("dev2")}, {make_tag("beng"), make_tag("bng2")},
            {make_tag("guru"), make_tag("gur2")}, {make_tag("gujr"), make_tag("gjr2")},
            {make_tag("orya"), make_tag("ory2")}, {make_tag("taml"), make_tag("tml2")},
            {make_tag("telu"), make_tag("tel2")}, {make_tag("knda"), make_tag("knd2")},
            {make_tag("mlym"), make_tag("mlm2")}, {make_tag("mymr"), make_tag("mym2")},
        }};
        for (const auto& p : second)
            if (p[0] == script) scripts = {p[1], p[0]};
        if (font.gsub) {
            const Tag chosen = chosen_script(font.gsub->data, font.gsub->script_list_off, scripts);
            indic = chosen != make_tag("DFLT") && chosen != make_tag("dflt") && chosen != make_tag("latn");
        }
    }
    const Tag lang = request.language ? request.language : make_tag("dflt");

    // The plan an earlier run with these features made, or the one this run makes.
    std::shared_ptr<const Feature_Plan> plan;
    std::shared_ptr<Feature_Plan> making;
    if (font.plans && request.features.size() <= plan_max_features) {
        Plan_Key key{script, lang, request.feature_flags, std::uint8_t(request.features.size()), {}};
        std::copy(request.features.begin(), request.features.end(), key.features.begin());
        plan = find_plan(*font.plans, key);
        if (!plan) making = std::make_shared<Feature_Plan>(), making->key = key;
    }

    if (font.gsub) {
        Lang_Sys_Features own;
        if (!plan)
            (making ? making->gsub_features : own) =
                lang_sys_features(font.gsub->data, font.gsub->feature_list_off,
                                  choose_lang_sys(font.gsub->data, font.gsub->script_list_off, scripts, lang));
        const Gsub_Stages stages{lf,
                                 plan     ? plan->gsub_features
                                 : making ? making->gsub_features
                                          : own,
                                 plan.get(), making.get()};
        if (making && indic)
            for (Tag t : indic_probe_features()) stages.probe_lookups(t);
        const std::array rvrn{Feature_Ask{make_tag("rvrn")}};
        const Feature_Ask dir_features[2] = {{make_tag(rtl ? "rtla" : "ltra")}, {make_tag(rtl ? "rtlm" : "ltrm")}};
        if (script == make_tag("arab") || script == make_tag("syrc")) {
            stages.run(run, rvrn);
            arabic_masks(run);
            // From here on the stages follow one another with nothing between them.
            const std::array ccmp_locl{manual_zwj(make_tag("ccmp")), manual_zwj(make_tag("locl"))};
            static constexpr std::array<Feature_Ask, 7> forms{{{make_tag("isol"), mask_isol},
                                                              {make_tag("fina"), mask_fina},
                                                              {make_tag("fin2"), mask_fin2},
                                                              {make_tag("fin3"), mask_fin3},
                                                              {make_tag("medi"), mask_medi},
                                                              {make_tag("med2"), mask_med2},
                                                              {make_tag("init"), mask_init}}};
            const std::array rlig{manual_zwj(make_tag("rlig"))};
            // Contextual alternates run here, with joiners matched as they stand, unless the
            // caller switched them off.
            const bool calt =
                std::any_of(late.begin(), late.end(), [](const Feature_Ask& f) { return f.tag == make_tag("calt"); });
            const std::array contextual{manual_zwj(make_tag("rclt")), manual_zwj(make_tag("calt"))};
            last.assign(late.begin(), late.end());
            last.push_back({make_tag("mset")});
            std::erase_if(last, [](const Feature_Ask& f) {
                return f.tag == make_tag("ccmp") || f.tag == make_tag("locl") || f.tag == make_tag("rlig") ||
                       f.tag == make_tag("calt") || f.tag == make_tag("rclt");
            });
            std::array<std::span<const Feature_Ask>, 13> each;
            std::size_t n_each = 0;
            each[n_each++] = dir_features;
            each[n_each++] = ccmp_locl;
            for (const Feature_Ask& f : forms) each[n_each++] = {&f, 1};
            each[n_each++] = rlig;
            each[n_each++] = std::span(contextual).first(calt ? 2 : 1);
            each[n_each++] = last;
            stages.run_each(run, std::span(each).first(n_each));
        } else if (indic) {
            stages.run(run, rvrn);
            stages.run(run, dir_features);
            indic_stage(stages, run, script);
            last.clear();
            for (Tag t : indic_late_features()) last.push_back({t});
            for (const Feature_Ask& f : late)
                if (f.tag != make_tag("ccmp") && f.tag != make_tag("locl")) last.push_back(f);
            for (Feature_Ask& f : last) f.manual_zwj = f.manual_zwnj = true;
            stages.run(run, last);
        } else {
            last.assign(std::begin(dir_features), std::end(dir_features));
            last.insert(last.end(), late.begin(), late.end());
            stages.run_each(run, std::array<std::span<const Feature_Ask>, 2>{rvrn, last});
        }
    }

    // Positions: nominal advances, then GPOS, in storage kept between runs that only grows:
    // each run writes its first n whole.
    const std::size_t n = run.size();
    const bool varied = font.hvar && std::any_of(font.coords.begin(), font.coords.end(), [](float c) { return c != 0; });
    thread_local std::vector<Glyph_Pos> pos;
    if (pos.size() < n) reserve_kept(pos, n), pos.resize(n);
    const std::span<Glyph_Pos> positions(pos.data(), n);
    const Glyph_Info* glyphs = run.data();
    for (std::size_t k = 0; k < n; ++k) positions[k] = Glyph_Pos{.x_advance = advance_of(*font.hmtx, glyphs[k].id)};
    if (varied)
        for (std::size_t k = 0; k < n; ++k)
            positions[k].x_advance += parse::hvar_advance_delta(*font.hvar, glyphs[k].id, font.coords);
    bool attached = false;
    if (font.gpos) {
        thread_local std::vector<Lookup_Run> own;
        const std::vector<Lookup_Run>* lookups = &own;
        if (plan && plan->has_gpos) {
            lookups = &plan->gpos_lookups;
        } else {
            bool kern = true;
            for (const auto& s : request.features)
                if (s.tag == make_tag("kern")) kern = s.value != 0;
            std::array<Feature_Ask, 7> features;
            std::size_t count = 0;
            for (const char* tag : {"abvm", "blwm", "mark", "mkmk", "curs", "dist", "kern"})
                if (kern || std::string_view(tag) != "kern")
                    features[count++] = {parse::make_tag(*reinterpret_cast<const char (*)[5]>(tag))};
            stage_lookups(font.gpos->data, font.gpos->feature_list_off,
                          choose_lang_sys(font.gpos->data, font.gpos->script_list_off, scripts, lang),
                          std::span(features).first(count), own, font.gpos_lookups);
            if (making) making->gpos_lookups = own, making->has_gpos = true;
        }
        attached = gpos_run(lf, run, positions, *lookups, rtl);
    }
    if (making) keep_plan(*font.plans, std::move(making));
    // Marks take no room (not so in the Indic scripts, whose fonts place them themselves):
    // before the attachments, which count the advances between a mark and its base, or
    // else as the glyphs are written.
    const bool zero_marks = !indic;
    if (attached) {
        if (zero_marks)
            for (std::size_t k = 0; k < n; ++k)
                if (glyphs[k].gclass == 3) positions[k].x_advance = positions[k].y_advance = 0;
        finish_attachments(positions, rtl);
    }
    const bool zero_marks_now = zero_marks && !attached;

    const float scale = font.units_per_em ? size / static_cast<float>(font.units_per_em) : 0.0f;
    out.reserve(out.size() + n);
    for (std::size_t k = 0; k < n; ++k) {
        const Glyph_Info& g = glyphs[k];
        if (g.ignorable) {
            if (space != 0) out.push_back({.glyph_id = space, .cluster = g.cluster});
            continue;
        }
        const Glyph_Pos& p = positions[k];
        const bool room = !(zero_marks_now && g.gclass == 3);
        out.push_back({.glyph_id = g.id,
                       .cluster = g.cluster,
                       .x_advance = static_cast<float>(room ? p.x_advance : 0) * scale,
                       .y_advance = static_cast<float>(room ? p.y_advance : 0) * scale,
                       .x_offset = static_cast<float>(p.x_offset) * scale,
                       .y_offset = static_cast<float>(p.y_offset) * scale});
    }
    // A long run's storage is not kept.
    if (run.capacity() > 4096) run = {}, pos = {};
}

}  // namespace ostel::shape
