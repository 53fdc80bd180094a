#include <array>
#include <vector>

#include "ostel/shape/properties.hpp"
#include "ostel/shape/shape.hpp"

namespace ostel::shape {

namespace {

const unsigned char join_data_lines[] = {
#embed "/usr/share/unicode/ArabicShaping.txt"
};
const unsigned char category_data_lines[] = {
#embed "/usr/share/unicode/extracted/DerivedGeneralCategory.txt"
};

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

std::span<const ucd::Range> joining_table() {
    static const std::vector<ucd::Range> table = build_joining();
    return table;
}

Joining_Type joining_type(std::int32_t cp) {
    auto v = ucd::lookup(joining_table(), cp, 0);
    if (v != 0) return static_cast<Joining_Type>(v);
    return ucd::lookup(transparent_table(), cp, 0) != 0 ? Joining_Type::T : Joining_Type::Not_Listed;
}

namespace {

// Subtable offsets of the single substitutions a feature's lookups hold, in lookup order,
// Extension lookups unwrapped.
std::vector<std::uint32_t> single_subtables(const parse::Gsub& gsub, std::uint32_t script, std::uint32_t language,
                                            std::uint32_t feature) {
    std::vector<std::uint32_t> out;
    auto* mem = std::pmr::new_delete_resource();
    auto lookups =
        parse::resolve_feature_lookups(gsub.data, gsub.script_list_off, gsub.feature_list_off, script, language,
                                       feature, mem);
    if (!lookups) return out;
    for (std::uint16_t index : *lookups) {
        auto info = parse::read_lookup_info(gsub.data, gsub.lookup_list_off, index, mem);
        if (!info) continue;
        for (std::uint32_t sub : info->subtables) {
            if (info->lookup_type == 1) {
                out.push_back(sub);
            } else if (info->lookup_type == 7) {
                auto ext = parse::resolve_extension(gsub.data, sub);
                if (ext.ok && ext.lookup_type == 1) out.push_back(ext.offset);
            }
        }
    }
    return out;
}

bool joins_forward(Joining_Type t) { return t == Joining_Type::L || t == Joining_Type::D || t == Joining_Type::C; }
bool joins_backward(Joining_Type t) { return t == Joining_Type::R || t == Joining_Type::D || t == Joining_Type::C; }

}  // namespace

void arabic_forms(const parse::Gsub& gsub, Run_Buffer& run, std::uint32_t script, std::uint32_t language) {
    enum Form : std::uint8_t { Isolated, Initial, Medial, Final };
    const std::size_t n = run.cps.size();
    std::vector<std::uint8_t> form(n, Isolated);
    std::ptrdiff_t last = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const Joining_Type t = joining_type(run.cps[i]);
        if (t == Joining_Type::T) continue;
        const bool last_joins = last >= 0 && joins_forward(joining_type(run.cps[static_cast<std::size_t>(last)]));
        if (last_joins && joins_backward(t)) {
            form[i] = Final;
            std::uint8_t& lf = form[static_cast<std::size_t>(last)];
            if (lf == Isolated) {
                lf = Initial;
            } else if (lf == Final) {
                lf = Medial;
            }
            last = static_cast<std::ptrdiff_t>(i);
        } else if (t == Joining_Type::Not_Listed || t == Joining_Type::U) {
            last = -1;
        } else {
            last = static_cast<std::ptrdiff_t>(i);
        }
    }
    const std::array<std::uint32_t, 4> tags{parse::make_tag("isol"), parse::make_tag("init"), parse::make_tag("medi"),
                                            parse::make_tag("fina")};
    std::array<std::vector<std::uint32_t>, 4> subtables;
    for (std::size_t f = 0; f < 4; ++f) subtables[f] = single_subtables(gsub, script, language, tags[f]);
    const std::size_t m = std::min(n, run.glyphs.size());
    for (std::size_t i = 0; i < m; ++i)
        for (std::uint32_t sub : subtables[form[i]])
            if (parse::apply_single(gsub.data, sub, run.glyphs, i)) break;
}

}  // namespace ostel::shape
