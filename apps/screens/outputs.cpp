/*
 * Reads the compositor's JSON reply into `Output` records and translates between those records and
 * the names that files and commands use. `identity_key` builds a key from the identification data,
 * `token` falls back to the connector when that key is not unique, and `resolve` goes the other
 * way, from a name to an index. Uniqueness is judged against the list passed in, so `token` and
 * `resolve` need the same full list to agree. The two rate functions stand apart and only format
 * numbers.
 */
#include "apps/screens/outputs.hpp"

#include "apps/json/json.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace screens {

namespace {

using json::boolean;
using json::integer;
using json::str;

Mode mode_of(yyjson_val* v) {
    // Also covers an absent member: yyjson hands back null for it, which is no object, so the mode
    // stays all zero.
    if (!yyjson_is_obj(v)) return {};
    return {integer(v, "width"), integer(v, "height"), integer(v, "refresh")};
}

bool alnum(unsigned char c) {
    // The ASCII ranges are spelled out so that a key does not change with the locale.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string_view trim(std::string_view s) {
    const char* blanks = " \t\n\r\f\v";
    std::size_t a = s.find_first_not_of(blanks);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

}  // namespace

std::expected<std::vector<Output>, Parse_Error> parse_outputs(std::string_view json) {
    // The document lives only for this call; the records own their strings, so the list outlasts
    // it.
    json::Doc d(json);
    if (!d.doc) return std::unexpected(Parse_Error::Not_Json);
    yyjson_val* root = yyjson_doc_get_root(d.doc);
    if (!yyjson_is_arr(root)) return std::unexpected(Parse_Error::Not_Array);
    std::vector<Output> list;
    std::size_t i, n;
    yyjson_val* e;
    yyjson_arr_foreach(root, i, n, e) {
        if (!yyjson_is_obj(e)) continue;
        Output o;
        o.name = str(e, "name");
        if (o.name.empty()) continue;
        o.make = str(e, "make");
        o.model = str(e, "model");
        o.serial = str(e, "serial");
        o.wallpaper = str(e, "wallpaper");
        o.active = boolean(e, "active");
        o.primary = boolean(e, "primary");
        o.focused = boolean(e, "focused");
        // Accepts whole and fractional numbers, so 1 and 1.5 both work; anything else leaves the
        // default of 1.0.
        if (yyjson_val* sc = yyjson_obj_get(e, "scale"); yyjson_is_num(sc)) o.scale = yyjson_get_num(sc);
        if (std::string t = str(e, "transform"); !t.empty()) o.transform = std::move(t);
        if (yyjson_val* r = yyjson_obj_get(e, "rect"); yyjson_is_obj(r))
            o.rect = {integer(r, "x"), integer(r, "y"), integer(r, "width"), integer(r, "height")};
        o.mode = mode_of(yyjson_obj_get(e, "current_mode"));
        if (yyjson_val* ms = yyjson_obj_get(e, "modes"); yyjson_is_arr(ms)) {
            std::size_t j, m;
            yyjson_val* me;
            yyjson_arr_foreach(ms, j, m, me) if (yyjson_is_obj(me)) o.modes.push_back(mode_of(me));
        }
        if (yyjson_val* mi = yyjson_obj_get(e, "mirror"); yyjson_is_obj(mi)) {
            std::string kind = str(mi, "kind");
            // Both words mean a mirrored screen. An unknown kind leaves `mirror` at None.
            if (kind == "screen" || kind == "output") {
                o.mirror = Mirror_Kind::Screen;
                o.mirror_of = str(mi, "output");
            } else if (kind == "window") {
                o.mirror = Mirror_Kind::Window;
                o.mirror_window = integer(mi, "window");
            }
        }
        list.push_back(std::move(o));
    }
    return list;
}

std::string_view label(const Output& o) {
    std::string_view n = o.name;
    if (n.size() >= 3 && (n.starts_with("eDP") || n.starts_with("LVDS") || n.starts_with("DSI")))
        return "Built-in display";
    // Trimming first makes a model of nothing but blanks count as missing, so the make gets its
    // turn.
    if (std::string_view m = trim(o.model); !m.empty()) return m;
    if (std::string_view m = trim(o.make); !m.empty()) return m;
    return o.name;
}

std::string identity_key(std::string_view make, std::string_view model, std::string_view serial,
                         std::string_view connector) {
    std::string key;
    key.reserve(make.size() + model.size() + serial.size() + 2);
    // Both separators are written even for empty parts: "Abc", "X 24" and no serial become
    // "Abc~X_24~". With three empty parts only "~~" is left, and the connector is used instead.
    key.append(make).append("~").append(model).append("~").append(serial);
    bool any = false;
    for (char& c : key) {
        if (alnum(static_cast<unsigned char>(c)))
            any = true;
        else if (c != '~')
            c = '_';
    }
    return any ? key : std::string(connector);
}

std::string edid_token(const Output& o) {
    return identity_key(o.make, o.model, o.serial, o.name);
}

std::string token(const Output& o, std::span<const Output> all) {
    std::string key = edid_token(o);
    // Two screens of one model without serials share a key, so each of them goes by its connector.
    // Comparing connector names keeps a screen from clashing with itself.
    for (const Output& other : all)
        if (other.name != o.name && edid_token(other) == key) return o.name;
    return key;
}

std::optional<std::size_t> resolve(std::span<const Output> all, std::string_view name_or_token) {
    if (name_or_token.empty()) return std::nullopt;
    // Connectors get a full pass of their own, so an exact connector name wins over a key that
    // matches earlier in the list.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].name == name_or_token) return i;
    // A key shared by several screens still resolves, to the first of them in the list.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (token(all[i], all) == name_or_token || edid_token(all[i]) == name_or_token) return i;
    return std::nullopt;
}

const Output* find(std::span<const Output> all, std::string_view name_or_token) {
    auto i = resolve(all, name_or_token);
    // Points into the caller's list, so it holds only as long as that list is neither changed nor
    // freed.
    return i ? &all[*i] : nullptr;
}

std::string rate_text(std::int64_t millihertz) {
    char b[32];
    if (millihertz % 1000 == 0)
        std::snprintf(b, sizeof b, "%lld", static_cast<long long>(millihertz / 1000));
    else
        std::snprintf(b, sizeof b, "%lld.%03lld", static_cast<long long>(millihertz / 1000),
                      static_cast<long long>(std::llabs(millihertz % 1000)));
    return b;
}

std::string rate_label(std::int64_t millihertz) {
    char b[40];
    if (millihertz % 1000 == 0)
        std::snprintf(b, sizeof b, "%lld Hz", static_cast<long long>(millihertz / 1000));
    else
        std::snprintf(b, sizeof b, "%.2f Hz", static_cast<double>(millihertz) / 1000.0);
    return b;
}

}  // namespace screens
