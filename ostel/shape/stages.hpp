// The script stages of shaping (private to the package): the feature masks they set and
// the work each does between the GSUB stages.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ostel/shape/otl.hpp"
#include "ostel/shape/shape.hpp"

namespace ostel::shape {

// Feature masks: bit 0 is every global feature, the others belong to per-glyph features.
inline constexpr std::uint32_t mask_global = 1u << 0;
inline constexpr std::uint32_t mask_isol = 1u << 1, mask_fina = 1u << 2, mask_fin2 = 1u << 3, mask_fin3 = 1u << 4,
                               mask_medi = 1u << 5, mask_med2 = 1u << 6, mask_init = 1u << 7;
inline constexpr std::uint32_t mask_rphf = 1u << 8, mask_pref = 1u << 9, mask_blwf = 1u << 10,
                               mask_abvf = 1u << 11, mask_half = 1u << 12, mask_pstf = 1u << 13,
                               mask_indic_init = 1u << 14;

// What a run's plan depends on besides the font: requests with more features than this
// are planned for each run.
inline constexpr std::size_t plan_max_features = 8;
struct Plan_Key {
    parse::Tag script = 0, language = 0;
    Feature_Set flags;
    std::uint8_t feature_count = 0;
    std::array<Feature_Setting, plan_max_features> features{};
    friend bool operator==(const Plan_Key& a, const Plan_Key& b) {
        if (a.script != b.script || a.language != b.language || a.flags != b.flags ||
            a.feature_count != b.feature_count)
            return false;
        for (std::size_t i = 0; i < a.feature_count; ++i)
            if (a.features[i].tag != b.features[i].tag || a.features[i].value != b.features[i].value) return false;
        return true;
    }
};

// The lookups of one stage, in Feature_Plan::gsub_lookups; the fingerprint of the features asked.
struct Plan_Stage {
    std::uint64_t fingerprint = 0;
    std::uint32_t first = 0, count = 0;
};

// Everything a run finds in the layout tables before it touches a glyph: the language
// systems, the lookups of each GSUB stage in the order the stages run, those of the
// features the script stage probes with, and the GPOS lookups. Made by the first run of
// its key, then read only.
struct Feature_Plan {
    Plan_Key key;
    Lang_Sys_Features gsub_features;
    std::vector<Lookup_Run> gsub_lookups;
    std::vector<Plan_Stage> stages;
    std::vector<std::pair<parse::Tag, Plan_Stage>> probes;
    std::vector<Lookup_Run> gpos_lookups;
    bool has_gpos = false;
    // The Indic stage's consonants, probed once: the position (as that stage numbers
    // them) of each consonant glyph of the script's block, with this virama.
    std::uint16_t indic_virama = 0;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> indic_positions;  // sorted by glyph
    std::span<const Lookup_Run> lookups(const Plan_Stage& s) const {
        return std::span<const Lookup_Run>(gsub_lookups).subspan(s.first, s.count);
    }
};

// The plan made for the key before, or null.
std::shared_ptr<const Feature_Plan> find_plan(Plan_Cache& cache, const Plan_Key& key);
// Keeps a plan, in place of the oldest when the cache is full (a plan another thread
// kept for the key first wins).
void keep_plan(Plan_Cache& cache, std::shared_ptr<const Feature_Plan> plan);
std::size_t plans_kept(Plan_Cache& cache);
// The font's memo of coverage indices and classes, made on first use.
Layout_Memo* layout_memo(Plan_Cache& cache);

// The GSUB stages of one run: the lookups of the features each stage asks for, chosen
// for the run's language system, taken from the run's plan when it has one (stage by
// stage, in order) and added to the plan being made otherwise.
struct Gsub_Stages {
    const Layout_Font& font;
    const Lang_Sys_Features& features;   // of the run's language system
    const Feature_Plan* plan = nullptr;  // made by an earlier run
    Feature_Plan* making = nullptr;      // made by this run
    mutable std::size_t next_stage = 0;
    void run(std::vector<Glyph_Info>& glyphs, std::span<const Feature_Ask> features) const;
    // Stages with nothing between them, each asking its features, as run runs them one
    // after another; where the plan holds them all, their lookups in one pass.
    void run_each(std::vector<Glyph_Info>& glyphs, std::span<const std::span<const Feature_Ask>> stages) const;
    // Whether the feature's lookups would change these glyphs.
    bool would_change(parse::Tag feature, std::span<const std::uint16_t> glyphs) const;
    // The lookups of the feature alone, as would_change applies them.
    std::span<const Lookup_Run> probe_lookups(parse::Tag feature) const;
};

// Arabic joining: the form masks of each letter.
void arabic_masks(std::vector<Glyph_Info>& run);

// Indic syllables: categories, syllables, the reordering before and after the basic
// features, and those features; the caller then runs the remaining features.
void indic_stage(const Gsub_Stages& stages, std::vector<Glyph_Info>& run, std::uint32_t script);
// The features of the last Indic stage, which the caller runs with its own.
std::span<const parse::Tag> indic_late_features();
// The features the Indic stage probes consonants and reph with (Gsub_Stages::would_change).
std::span<const parse::Tag> indic_probe_features();

}  // namespace ostel::shape
