// Character properties of the script stage of shaping: Indic categories and joining types.
#pragma once

#include <cstdint>
#include <span>

#include "ostel/ucd/ucd.hpp"

namespace ostel::shape {

enum class Indic_Syllabic_Category : std::uint8_t {
    Other, Bindu, Visarga, Avagraha, Nukta, Virama, Pure_Killer, Invisible_Stacker, Vowel_Independent,
    Vowel_Dependent, Vowel, Consonant_Placeholder, Consonant, Consonant_Dead, Consonant_With_Stacker,
    Consonant_Prefixed, Consonant_Preceding_Repha, Consonant_Initial_Postfixed, Consonant_Succeeding_Repha,
    Consonant_Subjoined, Consonant_Medial, Consonant_Final, Consonant_Head_Letter, Modifying_Letter, Tone_Letter,
    Tone_Mark, Gemination_Mark, Cantillation_Mark, Register_Shifter, Syllable_Modifier, Consonant_Killer,
    Non_Joiner, Joiner, Number_Joiner, Number, Brahmi_Joining_Number, Symbol, Consonant_Catalan_Conjoiner,
    Consonant_Final_Letter,
};

enum class Indic_Positional_Category : std::uint8_t {
    NA, Right, Left, Visual_Order_Left, Left_And_Right, Top, Bottom, Top_And_Bottom, Top_And_Right, Top_And_Left,
    Top_And_Left_And_Right, Bottom_And_Right, Bottom_And_Left, Top_And_Bottom_And_Right, Top_And_Bottom_And_Left,
    Overstruck,
};

// Not_Listed for a code point ArabicShaping.txt does not name.
enum class Joining_Type : std::uint8_t { Not_Listed, U, R, L, D, T, C };

Indic_Syllabic_Category isc_class(std::int32_t cp);
Indic_Positional_Category ipc_class(std::int32_t cp);

// The listed type; for an unlisted mark or format character (Mn, Me, Cf) T; else Not_Listed.
Joining_Type joining_type(std::int32_t cp);

// General_Category Mn; and any mark (Mn, Mc, Me).
bool is_nonspacing_mark(std::int32_t cp);
bool is_mark(std::int32_t cp);

std::span<const ucd::Range> isc_table();
std::span<const ucd::Range> ipc_table();
std::span<const ucd::Range> joining_table();

}  // namespace ostel::shape
