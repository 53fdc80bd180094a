// Writing JSON over yyjson: one string writer, and a document writer whose members come out
// in the order they were added, compact or one member a line indented with tabs.
#pragma once

#include <yyjson.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sys/secret/secret.hpp"

namespace json {

// What a writer does with text that is not UTF-8.
enum class Bad_Text : std::uint8_t {
    Replace,  // each byte that starts no UTF-8 sequence becomes U+FFFD: JSON for every reader
    Keep,     // the bytes as they are, for records read back with YYJSON_READ_ALLOW_INVALID_UNICODE
};

// Compact: no white space. Tabs: one member or element a line, indented with tabs, `"key": value`,
// no line break after the last brace.
enum class Layout : std::uint8_t { Compact, Tabs };

// Appends `s` as a JSON string, escaped as yyjson writes it: `"` and `\` with a backslash,
// \b \f \n \r \t, other control bytes as \u00XX (upper-case hex); "/" and DEL as they are.
void write_string(std::string& out, std::string_view s, Bad_Text bad = Bad_Text::Replace);
void write_string(secret::Bytes& out, std::string_view s, Bad_Text bad = Bad_Text::Replace);
void write_string(std::basic_string<char, std::char_traits<char>, secret::Allocator<char>>& out, std::string_view s,
                  Bad_Text bad = Bad_Text::Replace);

// yyjson memory for documents that hold secrets: every block is zeroed before it goes back.
const yyjson_alc* wiping_alc();

// A document built member by member. Keys and strings are copied in; `text` writes the value
// given (any of its objects or arrays, normally the root).
struct Writer {
    yyjson_mut_doc* doc = nullptr;
    Bad_Text bad = Bad_Text::Replace;
    const yyjson_alc* alc = nullptr;  // the document's memory, also that of its written text

    explicit Writer(Bad_Text bad = Bad_Text::Replace, const yyjson_alc* alc = nullptr);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    yyjson_mut_val* object();
    yyjson_mut_val* array();

    // Members of an object, in the order they are added.
    void str(yyjson_mut_val* obj, std::string_view key, std::string_view value);
    void num(yyjson_mut_val* obj, std::string_view key, std::int64_t value);
    void unum(yyjson_mut_val* obj, std::string_view key, std::uint64_t value);
    void real(yyjson_mut_val* obj, std::string_view key, double value);
    void boolean(yyjson_mut_val* obj, std::string_view key, bool value);
    void strs(yyjson_mut_val* obj, std::string_view key, const std::vector<std::string>& values);
    void nums(yyjson_mut_val* obj, std::string_view key, const std::vector<std::int64_t>& values);
    yyjson_mut_val* add_object(yyjson_mut_val* obj, std::string_view key);
    yyjson_mut_val* add_array(yyjson_mut_val* obj, std::string_view key);

    // Elements of an array.
    void push_str(yyjson_mut_val* arr, std::string_view value);
    yyjson_mut_val* push_object(yyjson_mut_val* arr);

    // The text of `root`; empty when memory ran out.
    std::string text(yyjson_mut_val* root, Layout layout = Layout::Compact) const;
};

}  // namespace json
