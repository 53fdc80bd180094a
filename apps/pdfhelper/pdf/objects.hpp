// PDF objects as the file's syntax writes them, read from bytes and written back. Used to
// add a signature field to a saved document as an incremental update; poppler does all
// the rendering and querying. Every reader bounds its depth and stays inside its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pdfhelper {

struct Pdf_Ref {
    std::uint32_t num = 0;
    std::uint16_t gen = 0;
    bool operator==(const Pdf_Ref&) const = default;
};
struct Pdf_Name {
    std::string text;  // with #xx escapes resolved
};
struct Pdf_String {
    std::string bytes;
};
struct Pdf_Object;
using Pdf_Array = std::vector<Pdf_Object>;
struct Pdf_Dict {
    std::vector<std::string> keys;
    std::vector<Pdf_Object> values;

    const Pdf_Object* find(std::string_view key) const;
    Pdf_Object* find(std::string_view key);
    void set(std::string_view key, Pdf_Object value);
    void erase(std::string_view key);
};
struct Pdf_Stream {
    Pdf_Dict dict;
    std::string data;  // as stored, still filtered
};
struct Pdf_Object {
    std::variant<std::monostate, bool, std::int64_t, double, Pdf_Name, Pdf_String, Pdf_Array, Pdf_Dict, Pdf_Stream,
                 Pdf_Ref>
        v;

    template <class T>
    const T* as() const {
        return std::get_if<T>(&v);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&v);
    }
    bool is_name(std::string_view name) const;
    // A whole number (a real with no fraction counts).
    std::optional<std::int64_t> number() const;
    std::optional<double> real() const;
};

inline Pdf_Object pdf_name(std::string_view text) {
    return {Pdf_Name{std::string(text)}};
}
inline Pdf_Object pdf_int(std::int64_t v) {
    return {v};
}
inline Pdf_Object pdf_real(double v) {
    return {v};
}
inline Pdf_Object pdf_ref(Pdf_Ref r) {
    return {r};
}
inline Pdf_Object pdf_string(std::string_view bytes) {
    return {Pdf_String{std::string(bytes)}};
}

// A reader over bytes. Positions are offsets into `bytes`.
struct Pdf_Lexer {
    std::string_view bytes;
    std::size_t pos = 0;
};

inline constexpr int pdf_max_depth = 64;
// The longest bare word read: numbers and keywords are short, and a long run without
// spaces is looked at no further than this each time it is peeked at.
inline constexpr std::size_t pdf_word_max = 255;

bool pdf_is_space(char c);
bool pdf_is_delimiter(char c);
void pdf_skip_space(Pdf_Lexer& lx);  // white space and comments
// A bare word (a keyword or a number) at the position, without moving; at most
// pdf_word_max + 1 bytes of it, so a longer one is told by its size.
std::string_view pdf_peek_word(const Pdf_Lexer& lx);
bool pdf_take_word(Pdf_Lexer& lx, std::string_view word);
// An unsigned whole number word.
std::optional<std::int64_t> pdf_take_uint(Pdf_Lexer& lx);

// One object at the position: "n g R" is read as a reference; a dictionary followed by
// "stream" is returned as a dictionary (the caller reads the data).
std::optional<Pdf_Object> pdf_parse(Pdf_Lexer& lx, int depth = 0);

// The object written in the file's syntax, appended. A stream is written with its /Length
// set to its data's size.
void pdf_write(std::string& out, const Pdf_Object& obj);
// A text string for a document field: PDFDocEncoding's ASCII part as it stands, anything
// else as UTF-16BE with a byte-order mark (from UTF-8; bad sequences become U+FFFD).
Pdf_Object pdf_text(std::string_view utf8);

}  // namespace pdfhelper
