// Line-break opportunities after UAX #14, with Thai broken between characters.
#pragma once

#include <cstdint>
#include <span>

#include "ostel/ucd/ucd.hpp"

namespace ostel::linebreak {

enum class Line_Break : std::uint8_t {
    BK, CR, LF, NL, SP, ZW, ZWJ, GL, WJ, CM, AI, AK, AL, AP, AS, B2, BA, BB, CB, CJ, CL, CP, EB, EM, EX,
    H2, H3, HH, HL, HY, ID, IN, IS, JL, JT, JV, NS, NU, OP, PO, PR, QU, RI, SA, SG, SY, VF, VI, XX,
};

Line_Break lb_class(std::int32_t cp);
std::span<const ucd::Range> class_table();

bool is_eaw_wide_op(std::int32_t cp);
bool sa_resolves_to_cm(std::int32_t cp);

struct Break {
    std::size_t pos = 0;     // the opportunity lies before cps[pos]
    bool mandatory = false;  // also true at the end of the text
};

// The first opportunity after start; cps[start] is read as the start of a text.
Break next_break(std::span<const std::int32_t> cps, std::size_t start);

// Adds an allowed break before every Thai character after the first of its stretch that
// is not a combining mark. Never clears a flag.
void thai_segment_breaks(std::span<const std::int32_t> cps, std::span<std::uint8_t> allowed);

// All opportunities of a paragraph: allowed[p] and mandatory[p] for 0 < p < size, then
// the Thai ones. Both spans have one entry per code point and are zeroed first.
void find_breaks(std::span<const std::int32_t> cps, std::span<std::uint8_t> allowed,
                 std::span<std::uint8_t> mandatory);

}  // namespace ostel::linebreak
