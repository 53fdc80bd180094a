#include "apps/json/json.hpp"

namespace json {

std::string str(yyjson_val* obj, const char* key) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    return yyjson_is_str(v) ? std::string(yyjson_get_str(v), yyjson_get_len(v)) : std::string();
}

std::int64_t integer(yyjson_val* obj, const char* key) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    return yyjson_is_int(v) ? yyjson_get_sint(v) : yyjson_is_real(v) ? std::int64_t(yyjson_get_real(v)) : 0;
}

}  // namespace json
