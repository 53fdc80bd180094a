// Reading JSON documents over yyjson: a document that frees itself, and field reads that
// give an empty value when the field is absent or of another type.
#pragma once

#include <yyjson.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

// A parsed document; root() is null when the text was not JSON.
struct Doc {
    yyjson_doc* doc = nullptr;
    explicit Doc(std::string_view text) : doc(yyjson_read(text.data(), text.size(), 0)) {}
    ~Doc() { yyjson_doc_free(doc); }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
    yyjson_val* root() const { return yyjson_doc_get_root(doc); }
};

// The string at `key` of an object; empty when absent or not a string.
std::string str(yyjson_val* obj, const char* key);
// The number at `key` of an object, a real cut to its whole part; 0 when absent.
std::int64_t integer(yyjson_val* obj, const char* key);

}  // namespace json
