// Reading JSON documents over yyjson: a document that frees itself, and field reads that
// give an empty value when the field is absent or of another type.
#pragma once

#include <yyjson.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace json {

// JSON5 as read from files people write: comments, unquoted keys, single quotes, trailing
// commas, hexadecimal numbers and extra white space, but never NaN or Infinity (a value
// no standard JSON writer could put back).
inline constexpr yyjson_read_flag json5_flags = YYJSON_READ_ALLOW_TRAILING_COMMAS | YYJSON_READ_ALLOW_COMMENTS |
                                                YYJSON_READ_ALLOW_EXT_NUMBER | YYJSON_READ_ALLOW_EXT_ESCAPE |
                                                YYJSON_READ_ALLOW_EXT_WHITESPACE | YYJSON_READ_ALLOW_SINGLE_QUOTED_STR |
                                                YYJSON_READ_ALLOW_UNQUOTED_KEY;

// A parsed document; root() is null when the text was not JSON.
struct Doc {
    yyjson_doc* doc = nullptr;
    explicit Doc(std::string_view text, yyjson_read_flag flags = 0)
        : doc(yyjson_read(text.data(), text.size(), flags)) {}
    ~Doc() { yyjson_doc_free(doc); }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
    yyjson_val* root() const { return yyjson_doc_get_root(doc); }
};

// Whether no array or object of the text (strings passed over) lies deeper than `max`
// levels: yyjson's memory grows with the nesting of a text before it finds an error, so a
// peer's text is checked first.
bool nesting_within(std::string_view text, std::size_t max);

// The string at `key` of an object; empty when absent or not a string.
std::string str(yyjson_val* obj, const char* key);
// The number at `key` of an object, a real cut toward zero, held to the 64-bit range; 0
// when absent, not a number or not finite.
std::int64_t integer(yyjson_val* obj, const char* key);
// The boolean at `key` of an object; false when absent or not a boolean.
bool boolean(yyjson_val* obj, const char* key);
// The strings of the array at `key` of an object, other elements passed over.
std::vector<std::string> strs(yyjson_val* obj, const char* key);

}  // namespace json
