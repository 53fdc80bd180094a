// The script stages of shaping (private to the package): the feature masks they set and
// the work each does between the GSUB stages.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ostel/shape/otl.hpp"

namespace ostel::shape {

// Feature masks: bit 0 is every global feature, the others belong to per-glyph features.
inline constexpr std::uint32_t mask_global = 1u << 0;
inline constexpr std::uint32_t mask_isol = 1u << 1, mask_fina = 1u << 2, mask_fin2 = 1u << 3, mask_fin3 = 1u << 4,
                               mask_medi = 1u << 5, mask_med2 = 1u << 6, mask_init = 1u << 7;
inline constexpr std::uint32_t mask_rphf = 1u << 8, mask_pref = 1u << 9, mask_blwf = 1u << 10,
                               mask_abvf = 1u << 11, mask_half = 1u << 12, mask_pstf = 1u << 13,
                               mask_indic_init = 1u << 14;

// One GSUB stage: the lookups of the features, chosen for the run's language system.
struct Gsub_Stages {
    const Layout_Font& font;
    Lang_Sys_Features features;  // of the run's language system
    void run(std::vector<Glyph_Info>& glyphs, std::span<const Feature_Ask> features) const;
    // Whether the feature's lookups would change these glyphs.
    bool would_change(parse::Tag feature, std::span<const std::uint16_t> glyphs) const;
};

// Arabic joining: the form masks of each letter.
void arabic_masks(std::vector<Glyph_Info>& run);

// Indic syllables: categories, syllables, the reordering before and after the basic
// features, and those features; the caller then runs the remaining features.
void indic_stage(const Gsub_Stages& stages, std::vector<Glyph_Info>& run, std::uint32_t script);
// The features of the last Indic stage, which the caller runs with its own.
std::span<const parse::Tag> indic_late_features();

}  // namespace ostel::shape
