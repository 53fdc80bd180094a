// The helper's wire format: request lines of TAB-separated escaped fields in, answer frames
// out, and the readers of what a request's fields carry (pages, numbers, boxes, colours,
// pictures, choice lists). Nothing here knows poppler; the readers take what a confused
// client sends and are fuzzed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdfhelper {

inline constexpr int max_fields = 8;

// One request line split into its fields, each unescaped; field[0] is the command.
struct Request {
    std::array<std::string, max_fields> field;
    int n = 0;  // 1..max_fields
};

// `line` without its LF. Splits at TAB from the left; after the eighth field the rest of the
// line is dropped. An empty line is one empty field.
Request split_request(std::string_view line);
// "\t" → TAB, "\n" → LF, "\X" → X; a backslash that ends the text stays.
std::string unescape(std::string_view text);
// What a client sends: backslash, TAB and LF escaped.
std::string escape(std::string_view text);

enum class Status : std::uint8_t {
    Ok = 0,
    No_Document = 1,
    Bad_Request = 2,
    Locked = 3,  // encrypted and the password is missing or wrong
    Failed = 4,
    Not_Found = 5,
    Out_Of_Range = 6,
};

// The 8-byte frame header: status, three zero bytes, body length (u32 little-endian).
std::array<std::uint8_t, 8> answer_header(Status status, std::uint32_t length);
inline constexpr std::uint64_t max_body = 0xffffffffu;

// Answer fields. Cleaned: TAB, LF and CR become spaces (text the client only shows).
// Escaped: backslash, TAB and LF escaped, CR LF and a lone CR as "\n" (text the client
// edits and needs back exactly). A null text appends nothing.
void append_cleaned(std::string& out, const char* text);
void append_escaped(std::string& out, const char* text);
// printf-style formatting, appended (the program keeps the C locale: a full stop for reals).
[[gnu::format(printf, 2, 3)]] void appendf(std::string& out, const char* format, ...);
void put_u32(std::string& out, std::uint32_t v);
void put_f32(std::string& out, float v);

// 0..15 for a hexadecimal digit, else -1.
int hex_digit(char c);

// A page field: a whole decimal number and nothing after it (the caller checks the range).
std::optional<int> read_whole(std::string_view text);
// A decimal integer as atoi reads it (leading blanks, a sign, digits, then anything); text
// that does not start a number reads 0. Saturates at the int range.
int read_int(std::string_view text);
// A real in the C locale as strtod reads it, from the start; 0 when none.
double read_real(std::string_view text);

// A box of four comma-separated reals x0,y0,x1,y1 in top-left page points: (x0, y0) the
// top-left corner, (x1, y1) the bottom-right. `used` gets the bytes read. Values that are
// not finite make no box.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
std::optional<Box> read_box(std::string_view text, std::size_t* used = nullptr);
// Boxes separated by ";", read from the left until one does not parse or no ";" follows.
std::vector<Box> read_boxes(std::string_view text);

// RRGGBB read as a hexadecimal number, each channel widened to 16 bits (c × 257); empty or
// unreadable text is black.
struct Colour16 {
    std::uint16_t red = 0, green = 0, blue = 0;
};
Colour16 read_colour(std::string_view text);

// "W,H,DATA": W and H in 1..max_picture_side, DATA standard base64 of exactly W × H × 4
// bytes of straight-alpha RGBA, top row first. Becomes premultiplied ARGB, one 32-bit
// pixel each (cairo's ARGB32), rows packed.
inline constexpr int max_picture_side = 4096;
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};
std::optional<Picture> read_picture(std::string_view text);

// A comma-separated list of decimal indices read from the left, stopping where no number
// can be read or no comma follows; only indices in 0..items − 1 are kept.
std::vector<int> read_choices(std::string_view text, int items);

}  // namespace pdfhelper
