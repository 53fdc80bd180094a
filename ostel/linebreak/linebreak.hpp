// Line-break opportunities after UAX #14, with Thai broken between characters, and
// total-fit line breaking over boxes, glue and penalties.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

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

struct Opportunity {
    std::size_t pos = 0;     // the opportunity lies before cps[pos]
    bool mandatory = false;  // also true at the end of the text
};

// The first opportunity after start; cps[start] is read as the start of a text.
Opportunity next_break(std::span<const std::int32_t> cps, std::size_t start);

// Adds an allowed break before every Thai character after the first of its stretch that
// is not a combining mark. Never clears a flag.
void thai_segment_breaks(std::span<const std::int32_t> cps, std::span<std::uint8_t> allowed);

// All opportunities of a paragraph: allowed[p] and mandatory[p] for 0 < p < size, then
// the Thai ones. Both spans have one entry per code point and are zeroed first.
void find_breaks(std::span<const std::int32_t> cps, std::span<std::uint8_t> allowed,
                 std::span<std::uint8_t> mandatory);

// ---- total-fit line fitting ----

enum class Item_Kind : std::uint8_t { Box, Glue, Penalty };

// One element of a paragraph. A box uses only `width`; glue `width`, `stretch` and
// `shrink`; a penalty `width` (material added when breaking there, such as a hyphen),
// `penalty` (1e9 or more forbids the break, -1e9 or less forces it) and `flagged`.
struct Item {
    Item_Kind kind = Item_Kind::Box;
    float width = 0, stretch = 0, shrink = 0, penalty = 0;
    bool flagged = false;
};

struct KP_Params {
    float tolerance = 2;           // the largest adjustment ratio accepted
    float line_penalty = 10;       // added to every line's badness
    float flagged_demerit = 3000;  // two flagged breaks in a row
    float fitness_demerit = 3000;  // adjacent lines two or more fitness classes apart
    float final_hyphen_demerit = 1e6;  // a forced break right after a flagged one
    int hyphen_limit = 0;              // most flagged breaks in a row; 0 or less: no limit
    bool ragged = false;               // report ratio 0 for every break
};

// A chosen break: the item the line ends at and the line's adjustment ratio.
struct Break {
    int index = 0;
    float ratio = 0;
    bool flagged = false;
    friend bool operator==(const Break&, const Break&) = default;
};

// The breaks of least total demerits, in paragraph order; false (and no breaks) when no
// sequence keeps every line within -1 ... tolerance. Line k has width widths[k], or the
// last width past the end; no widths means width 0.
bool kp_optimal(std::span<const Item> items, std::span<const float> widths, const KP_Params& params,
                std::vector<Break>& out);

// Appends the break of one line a caller filled first-fit: its ratio is the natural width
// (plus the break item's width when that is a penalty) against the line's width, over
// the line's stretch or shrink, unbounded; 0 without them.
void greedy_flush(std::vector<Break>& breaks, std::span<const Item> items, std::span<const float> widths, int line,
                  int index, float natural, float stretch, float shrink, bool flagged);

}  // namespace ostel::linebreak
