/*
 * Measures the nesting of raw text before it is parsed, and reads single fields out of parsed
 * yyjson values. Each field read looks up its key, tests the type and falls back to an empty
 * value; yyjson's accessors accept null, so a missing root or key needs no check of its own.
 */
#include "apps/json/json.hpp"

#include <cmath>
#include <limits>

namespace json {

bool nesting_within(std::string_view text, std::size_t max) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Guarded because the count is unsigned: a stray closer at depth 0 would wrap it.
            --depth;
        }
    }
    return true;
}

std::string str(yyjson_val* obj, const char* key) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    return yyjson_is_str(v) ? std::string(yyjson_get_str(v), yyjson_get_len(v)) : std::string();
}

std::int64_t integer(yyjson_val* obj, const char* key) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    yyjson_val* v = yyjson_obj_get(obj, key);
    if (yyjson_is_sint(v)) return yyjson_get_sint(v);
    if (yyjson_is_uint(v)) {
        std::uint64_t u = yyjson_get_uint(v);
        return u > std::uint64_t(most) ? most : std::int64_t(u);
    }
    if (!yyjson_is_real(v)) return 0;
    double d = std::trunc(yyjson_get_real(v));
    if (!std::isfinite(d)) return 0;
    // The limit lies a little under 2^63, about 9.223e18, so the cast below always fits.
    if (d >= 9.2e18) return most;
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(d);
}

bool boolean(yyjson_val* obj, const char* key) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    return yyjson_is_bool(v) && yyjson_get_bool(v);
}

std::vector<std::string> strs(yyjson_val* obj, const char* key) {
    std::vector<std::string> out;
    yyjson_val* a = yyjson_obj_get(obj, key);
    std::size_t i, n;
    yyjson_val* el;
    yyjson_arr_foreach(a, i, n, el) {
        if (yyjson_is_str(el)) out.emplace_back(yyjson_get_str(el), yyjson_get_len(el));
    }
    return out;
}

}  // namespace json
