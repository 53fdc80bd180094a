// The drawing in memory and its file: a fresh drawing, reading (SJSON, then JSON5, with
// non-finite numbers refused and magnitudes held in range), writing (pretty JSON with the
// shortest floats), adopting a drawing into the state, and saving it.
#include <yyjson.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include "apps/json/json.hpp"
#include "apps/json/write.hpp"
#include "apps/veska_sketch/core/state.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace veska_sketch {

namespace {

// Drawing coordinates and widths past this are held to it: far enough for any drawing,
// near enough that float steps stay below one unit.
constexpr double coord_limit = 1e7;
constexpr std::uint64_t file_cap = std::uint64_t(1) << 31;

// SJSON (braces round the whole text optional, "=" for ":", commas optional) made into
// JSON5 text: the parse after it reads unquoted keys, comments and trailing commas.
std::string sjson_as_json5(std::string_view t) {
    // One pass over the text, in which `after_value` decides where a comma is missing. For example
    // "a = 1", a new line and "b = 2" come out as "{a : 1", the new line and ",b : 2}".
    std::string out;
    out.reserve(t.size() + t.size() / 8 + 2);
    std::size_t i = 0;
    // Returns the first index at or after k that is neither white space nor inside a comment. It
    // loops because spaces and comments can alternate.
    auto skip_space = [&](std::size_t k) {
        for (;;) {
            while (k < t.size() && (t[k] == ' ' || t[k] == '\t' || t[k] == '\r' || t[k] == '\n')) ++k;
            if (k + 1 < t.size() && t[k] == '/' && t[k + 1] == '/') {
                while (k < t.size() && t[k] != '\n') ++k;
            } else if (k + 1 < t.size() && t[k] == '/' && t[k + 1] == '*') {
                // A block comment that is never closed runs to the end of the text.
                std::size_t e = t.find("*/", k + 2);
                k = e == std::string_view::npos ? t.size() : e + 2;
            } else {
                return k;
            }
        }
    };
    // Leading comments are skipped before looking for the brace, so a file that opens with a
    // comment and then "{" is not wrapped twice. Blank text is wrapped and becomes an empty
    // object.
    std::size_t first = skip_space(0);
    bool wrap = first >= t.size() || t[first] != '{';
    if (wrap) out += '{';
    bool after_value = false;  // the last token ended a value: a new line may need a comma
    while (i < t.size()) {
        char c = t[i];
        if (c == '"' || c == '\'') {
            // A string is copied whole, so a "//" or "=" inside it is left alone. A backslash
            // steps over two characters, which keeps an escaped quote from ending the string.
            std::size_t k = i + 1;
            while (k < t.size() && t[k] != c) k += t[k] == '\\' ? 2 : 1;
            // An unclosed string, or a backslash as the last character, can push k past the end;
            // substr and the next round need it held to the size.
            k = std::min(k + 1, t.size());
            if (after_value) out += ',';
            out.append(t.substr(i, k - i));
            i = k;
            after_value = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/') {
            std::size_t k = skip_space(i);
            if (k == i) {  // a lone "/": not SJSON; the parse will refuse it
                out += c;
                ++i;
                after_value = false;
                continue;
            }
            // A run of spaces and comments shrinks to one separator, a new line if it held one.
            // `after_value` is left as it was, so the comma is still added when the next value
            // begins.
            out.append(t.substr(i, k - i).find('\n') != std::string_view::npos ? "\n" : " ");
            i = k;
            continue;
        }
        if (c == '=' || c == ':') {
            // A key sets `after_value` like any other token; clearing it here keeps a comma from
            // landing between the colon and the value.
            out += ':';
            after_value = false;
        } else if (c == ',') {
            // A comma already in the text clears the flag, so no second one is added.
            out += ',';
            after_value = false;
        } else if (c == '{' || c == '[') {
            if (after_value) out += ',';
            out += c;
            after_value = false;
        } else if (c == '}' || c == ']') {
            // A closed object or array counts as a finished value, so whatever follows it gets a
            // comma.
            out += c;
            after_value = true;
        } else {
            // An unquoted token (key, number, true) runs up to the next space, quote, slash or
            // structural character. What it says is not checked here; that is left to the JSON5
            // parse.
            std::size_t k = i;
            while (k < t.size() && std::string_view(" \t\r\n,:=[]{}\"'/").find(t[k]) == std::string_view::npos) ++k;
            if (k == i) k = i + 1;
            if (after_value) out += ',';
            out.append(t.substr(i, k - i));
            i = k;
            after_value = true;
            continue;
        }
        ++i;
    }
    if (wrap) out += '}';
    return out;
}

// Reads fail on the first number that is not finite.
struct Reader {
    // Once cleared it stays cleared. Reading goes on with fallbacks and `doc_parse` looks at the
    // flag once at the end, so the calls between need no error checks.
    bool ok = true;

    // A missing value or one of another type quietly gives the fallback; only a non-finite number,
    // which JSON5 can spell as Infinity or NaN, marks the read as failed.
    double number(yyjson_val* v, double fallback = 0) {
        if (!v || !yyjson_is_num(v)) return fallback;
        double d = yyjson_get_num(v);
        if (!std::isfinite(d)) {
            ok = false;
            return fallback;
        }
        return d;
    }
    // Clamped while still a double: 1e300 becomes 1e7, where a plain cast to float could not hold
    // it. Colours and pressures pass through here too, by way of `floats` and `stroke_of`.
    float coord(yyjson_val* v) { return float(std::clamp(number(v), -coord_limit, coord_limit)); }
    // Fractions are cut (2.9 gives 2) and the range is held before the cast, since converting an
    // out-of-range double to int is undefined.
    int integer(yyjson_val* v, int fallback = 0) {
        if (!v || !yyjson_is_num(v)) return fallback;
        double d = number(v, fallback);
        return int(std::clamp(std::trunc(d), double(std::numeric_limits<int>::min()),
                              double(std::numeric_limits<int>::max())));
    }
    template <class E>
    E member(yyjson_val* v) {
        // Held to a byte before the cast, so 300 becomes 255 instead of wrapping round to 44.
        return E(std::uint8_t(std::clamp(integer(v), 0, 255)));
    }
    template <std::size_t N>
    std::array<float, N> floats(yyjson_val* arr) {
        // Starts as zeros: a short array leaves the rest at 0, extra elements are ignored, and
        // anything but an array gives all zeros.
        std::array<float, N> out{};
        if (!yyjson_is_arr(arr)) return out;
        for (std::size_t i = 0; i < N && i < yyjson_arr_size(arr); ++i) out[i] = coord(yyjson_arr_get(arr, i));
        return out;
    }
};

// Gives null when the key is absent or `obj` is not an object. The readers above, `str_of` and the
// yyjson getters used here all take null, so callers can chain without testing.
yyjson_val* key(yyjson_val* obj, const char* name) {
    return yyjson_obj_get(obj, name);
}

// The length is passed along, so a name holding a zero character is not cut short.
std::string str_of(yyjson_val* v) {
    return yyjson_is_str(v) ? std::string(yyjson_get_str(v), yyjson_get_len(v)) : std::string();
}

// Builds a stroke from whatever is there: absent fields become zero, false or an empty sample
// list. Only a non-finite number counts against the file, through `rd`.
Stroke stroke_of(Reader& rd, yyjson_val* o) {
    Stroke st;
    st.color = rd.floats<4>(key(o, "color"));
    st.width = rd.coord(key(o, "width"));
    st.screen_constant = yyjson_get_bool(key(o, "screen_constant"));
    st.kind = rd.member<Brush_Kind>(key(o, "kind"));
    st.pressure_curve = rd.member<Pressure_Curve>(key(o, "pressure_curve"));
    yyjson_val* samples = key(o, "samples");
    if (yyjson_is_arr(samples)) {
        st.samples.reserve(yyjson_arr_size(samples));
        std::size_t i, n;
        yyjson_val* v;
        // The macro steps from one element to the next. Fetching by index would walk the array of
        // objects from its start each time, which is slow for long strokes.
        yyjson_arr_foreach(samples, i, n, v) {
            st.samples.push_back({rd.floats<2>(key(v, "pos")), rd.coord(key(v, "pressure"))});
        }
    }
    return st;
}

void put_line(std::string& out, int depth) {
    out += '\n';
    out.append(std::size_t(depth), '\t');
}
// Writes the comma-free part of a member, on a line of its own; the caller adds the comma before
// the next one, or none after the last.
void put_key(std::string& out, int depth, std::string_view k) {
    put_line(out, depth);
    out += '"';
    out += k;
    out += "\": ";
}
// JSON has no way to write infinity or NaN. The false travels up through `put_floats` and
// `put_stroke` to `doc_serialise`, which then returns an empty string.
bool put_float(std::string& out, float f) {
    if (!std::isfinite(f)) return false;
    append_float(out, f);
    return true;
}
// Puts each element on its own line, one tab deeper than `depth`. On failure the half-written text
// stays in `out`, so the caller has to drop all of it.
template <std::size_t N>
bool put_floats(std::string& out, int depth, const std::array<float, N>& v) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
        put_line(out, depth + 1);
        if (!put_float(out, v[i])) return false;
        if (i + 1 < N) out += ',';
    }
    put_line(out, depth);
    out += ']';
    return true;
}
const char* boolean(bool b) {
    return b ? "true" : "false";
}

// `d` is the depth of the line the opening brace stands on: members go at d + 1, each sample's
// braces at d + 2 and its keys at d + 3. The key names must match those `stroke_of` reads.
bool put_stroke(std::string& out, int d, const Stroke& st) {
    out += '{';
    put_key(out, d + 1, "color");
    if (!put_floats(out, d + 1, st.color)) return false;
    out += ',';
    put_key(out, d + 1, "width");
    if (!put_float(out, st.width)) return false;
    out += ',';
    put_key(out, d + 1, "screen_constant");
    out += boolean(st.screen_constant);
    out += ',';
    put_key(out, d + 1, "kind");
    out += std::to_string(int(st.kind));
    out += ',';
    put_key(out, d + 1, "pressure_curve");
    out += std::to_string(int(st.pressure_curve));
    out += ',';
    put_key(out, d + 1, "samples");
    if (st.samples.empty()) {
        out += "[]";
    } else {
        out += '[';
        for (std::size_t i = 0; i < st.samples.size(); ++i) {
            put_line(out, d + 2);
            out += '{';
            put_key(out, d + 3, "pos");
            if (!put_floats(out, d + 3, st.samples[i].pos)) return false;
            out += ',';
            put_key(out, d + 3, "pressure");
            if (!put_float(out, st.samples[i].pressure)) return false;
            put_line(out, d + 2);
            out += '}';
            if (i + 1 < st.samples.size()) out += ',';
        }
        put_line(out, d + 1);
        out += ']';
    }
    put_line(out, d);
    out += '}';
    return true;
}

}  // namespace

// Without a precision, to_chars writes the fewest digits that read back as the same float. The
// fixed form is kept for 0 and for sizes from 1e-6 up to 1e21, which bounds its length well inside
// the buffer; beyond that the exponent form is used.
void append_float(std::string& out, float f) {
    char buf[64];
    float a = std::abs(f);
    bool exponent = a >= 1e21f || (a != 0 && a < 1e-6f);
    auto r =
        std::to_chars(buf, buf + sizeof buf, f, exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string_view s(buf, std::size_t(r.ptr - buf));
    out += s;
    // A whole number keeps a fraction so that it still reads as a float: 3 is written "3.0".
    if (!exponent && s.find('.') == std::string_view::npos) out += ".0";
}

// A path without a slash is its own name; one that ends in a slash gives an empty name. The result
// is a view into `path` and lives no longer than it.
std::string_view base_name(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view file_label(std::string_view path) {
    return path.empty() ? std::string_view(".") : base_name(path);
}

// Starts with one layer because `active` must point at a layer that exists; `doc_parse` keeps the
// same rule for files.
Doc doc_new() {
    Doc d;
    d.layers.push_back({.name = "Layer 1", .visible = true, .strokes = {}});
    d.active = 0;
    d.next_layer_id = 1;
    d.viewport_zoom = 1;
    return d;
}

Brush default_brush() {
    return {.size = 10,
            .color = DEFAULT_COLOR,
            .kind = Brush_Kind::Pencil,
            .pressure_curve = Pressure_Curve::Normal,
            .thickness_lock = false,
            .chrome_visible = true,
            .grid_visible = true,
            .recent_colors = {},
            .recent_count = 0};
}

// Checks the nesting, parses, checks the version and only then reads the fields. The drawing and
// brush are built apart and moved into the result at the very end, so a refused file hands back
// none of its content.
Loaded doc_parse(std::string_view text) {
    Loaded out;
    // Refuses deep nesting before any parsing work is done on the text.
    if (!json::nesting_within(text, 64)) {
        out.result = Load_Result::Not_A_Drawing;
        return out;
    }
    std::string sjson = sjson_as_json5(text);
    auto parsed = std::make_unique<json::Doc>(sjson, json::json5_flags);
    // The second try takes the text as it was, in case the rewriting spoiled it. A file holding
    // "[1]" fails as "{[1]}", then parses as an array and is refused below, as its root is no
    // object.
    if (!yyjson_is_obj(parsed->root())) parsed = std::make_unique<json::Doc>(text, json::json5_flags);
    yyjson_val* root = parsed->root();
    if (!yyjson_is_obj(root)) {
        out.result = Load_Result::Not_A_Drawing;
        return out;
    }
    Reader rd;
    // A missing version reads as 0 and is refused as not a drawing, while 2 and above is told
    // apart as newer, before any other field is looked at.
    int version = rd.integer(key(root, "version"));
    if (version >= 2) {
        out.result = Load_Result::Newer;
        return out;
    }
    if (version != 1) {
        out.result = Load_Result::Not_A_Drawing;
        return out;
    }
    Doc d;
    d.viewport_offset = rd.floats<2>(key(root, "viewport_offset"));
    // Missing, zero or negative zoom becomes 1; a positive one is held between `zoom_min` and
    // `zoom_max`.
    double zoom = rd.number(key(root, "viewport_zoom"), 1);
    d.viewport_zoom = zoom > 0 ? float(std::clamp(zoom, double(zoom_min), double(zoom_max))) : 1.0f;
    d.next_layer_id = std::max(rd.integer(key(root, "next_layer_id")), 1);
    yyjson_val* layers = key(root, "layers");
    if (yyjson_is_arr(layers)) {
        std::size_t i, n;
        yyjson_val* lv;
        yyjson_arr_foreach(layers, i, n, lv) {
            // A layer without a "visible" key comes in hidden, since the getter gives false for
            // null.
            Layer layer{.name = str_of(key(lv, "name")), .visible = yyjson_get_bool(key(lv, "visible")), .strokes = {}};
            yyjson_val* strokes = key(lv, "strokes");
            if (yyjson_is_arr(strokes)) {
                layer.strokes.reserve(yyjson_arr_size(strokes));
                std::size_t j, m;
                yyjson_val* sv;
                yyjson_arr_foreach(strokes, j, m, sv) {
                    layer.strokes.push_back(stroke_of(rd, sv));
                }
            }
            d.layers.push_back(std::move(layer));
        }
    }
    // A file with no layers still gets one, so the index chosen next has something to point at.
    if (d.layers.empty()) d.layers.push_back({.name = "Layer 1", .visible = true, .strokes = {}});
    int active = rd.integer(key(root, "active"));
    // An index outside the list falls back to the first layer: 5 in a drawing of two layers
    // becomes 0.
    d.active = active >= 0 && active < int(d.layers.size()) ? active : 0;
    Brush b;
    // A missing size or colour comes out as zero here; `adopt` is what replaces those with usable
    // defaults.
    b.size = rd.coord(key(root, "brush_size"));
    b.color = rd.floats<4>(key(root, "brush_color"));
    b.kind = rd.member<Brush_Kind>(key(root, "brush_kind"));
    b.pressure_curve = rd.member<Pressure_Curve>(key(root, "pressure_curve"));
    b.thickness_lock = yyjson_get_bool(key(root, "thickness_lock"));
    b.chrome_visible = yyjson_get_bool(key(root, "chrome_visible"));
    b.grid_visible = yyjson_get_bool(key(root, "grid_visible"));
    yyjson_val* recent = key(root, "recent_colors");
    // Reads at most the six slots the brush has. If "recent_colors" is no array the loop ends at
    // once.
    for (std::size_t i = 0; i < 6 && yyjson_is_arr(recent) && i < yyjson_arr_size(recent); ++i)
        b.recent_colors[i] = rd.floats<4>(yyjson_arr_get(recent, i));
    b.recent_count = std::clamp(rd.integer(key(root, "recent_count")), 0, 6);
    // One non-finite number in any field read above refuses the whole drawing, rather than opening
    // it with a value silently replaced.
    if (!rd.ok) {
        out.result = Load_Result::Not_A_Drawing;
        return out;
    }
    out.doc = std::move(d);
    out.brush = b;
    out.result = Load_Result::Loaded;
    return out;
}

Loaded doc_load(const std::string& path) {
    auto bytes = files::read_file_bytes(path, file_cap);
    if (!bytes) {
        Loaded out;
        // ENOTDIR means that a part of the path is not a folder, so the file can't exist there
        // either; any other error counts as unreadable.
        out.result = bytes.error().code == ENOENT || bytes.error().code == ENOTDIR ? Load_Result::Missing
                                                                                   : Load_Result::Unreadable;
        return out;
    }
    // Caught before the parse, which would turn no text into an empty object and report it as not
    // a drawing.
    if (bytes->empty()) {
        Loaded out;
        out.result = Load_Result::Empty;
        return out;
    }
    return doc_parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::string load_failure(std::string_view path, Load_Result r) {
    const std::string_view name = file_label(path);
    // There is no default case, so a compiler can warn when a new result has no message. Loaded
    // gives an empty string.
    switch (r) {
        case Load_Result::Loaded:
            return {};
        case Load_Result::Missing:
            return std::format("{} isn't there any more.", name);
        case Load_Result::Not_A_Drawing:
            return std::format("{} isn't a Sketch drawing.", name);
        case Load_Result::Newer:
            return std::format("{} was made by a newer Sketch.", name);
        case Load_Result::Unreadable:
            return std::format("{} can't be read: is it a file you may open?", name);
        case Load_Result::Empty:
            return std::format("{} is empty, so it holds no drawing.", name);
    }
    return {};
}

// Writes the text by hand in a fixed key order, with the names `doc_parse` looks up. An empty
// result means a number was not finite; a finished one always starts with "{", so the two can't be
// confused.
std::string doc_serialise(const Doc& doc, const Brush& b) {
    std::string out = "{";
    out.reserve(256 + doc.layers.size() * 64);
    put_key(out, 1, "version");
    // Must stay the version `doc_parse` accepts, or saved files could not be opened again.
    out += "1,";
    put_key(out, 1, "viewport_offset");
    if (!put_floats(out, 1, doc.viewport_offset)) return {};
    out += ',';
    put_key(out, 1, "viewport_zoom");
    if (!put_float(out, doc.viewport_zoom)) return {};
    out += ',';
    put_key(out, 1, "layers");
    out += '[';
    for (std::size_t i = 0; i < doc.layers.size(); ++i) {
        const Layer& l = doc.layers[i];
        put_line(out, 2);
        out += '{';
        put_key(out, 3, "name");
        // Layer names are free text, so they go through the JSON string writer instead of being
        // appended raw like the keys.
        json::write_string(out, l.name);
        out += ',';
        put_key(out, 3, "visible");
        out += boolean(l.visible);
        out += ',';
        put_key(out, 3, "strokes");
        if (l.strokes.empty()) {
            out += "[]";
        } else {
            out += '[';
            for (std::size_t j = 0; j < l.strokes.size(); ++j) {
                put_line(out, 4);
                if (!put_stroke(out, 4, l.strokes[j])) return {};
                if (j + 1 < l.strokes.size()) out += ',';
            }
            put_line(out, 3);
            out += ']';
        }
        put_line(out, 2);
        out += '}';
        if (i + 1 < doc.layers.size()) out += ',';
    }
    put_line(out, 1);
    out += "],";
    put_key(out, 1, "active");
    out += std::to_string(doc.active) + ",";
    put_key(out, 1, "next_layer_id");
    out += std::to_string(doc.next_layer_id) + ",";
    put_key(out, 1, "brush_size");
    if (!put_float(out, b.size)) return {};
    out += ',';
    put_key(out, 1, "brush_color");
    if (!put_floats(out, 1, b.color)) return {};
    out += ',';
    put_key(out, 1, "brush_kind");
    out += std::to_string(int(b.kind)) + ",";
    put_key(out, 1, "pressure_curve");
    out += std::to_string(int(b.pressure_curve)) + ",";
    put_key(out, 1, "thickness_lock");
    out += boolean(b.thickness_lock);
    out += ',';
    put_key(out, 1, "chrome_visible");
    out += boolean(b.chrome_visible);
    out += ',';
    put_key(out, 1, "grid_visible");
    out += boolean(b.grid_visible);
    out += ',';
    put_key(out, 1, "recent_colors");
    out += '[';
    // All six slots are written however many are in use; "recent_count" after them says how many
    // count.
    for (std::size_t i = 0; i < 6; ++i) {
        put_line(out, 2);
        if (!put_floats(out, 2, b.recent_colors[i])) return {};
        if (i + 1 < 6) out += ',';
    }
    put_line(out, 1);
    out += "],";
    put_key(out, 1, "recent_count");
    out += std::to_string(b.recent_count);
    out += "\n}\n";
    return out;
}

// Empties a layer and gives back its stroke memory: swapping with a temporary vector frees the
// buffer, where clear() alone would keep the capacity.
void layer_free(Layer& layer) {
    layer.name.clear();
    layer.name.shrink_to_fit();
    std::vector<Stroke>().swap(layer.strokes);
}

// Makes `doc` the open drawing and resets everything tied to the one before: history, selection,
// gestures in progress and the dirty mark. The old content is dropped without a question, so
// unsaved work has to be dealt with before the call.
void adopt(State& s, Doc doc, const Brush& brush, std::string path) {
    for (Layer& l : s.doc.layers) layer_free(l);
    s.doc = std::move(doc);
    s.brush = brush;
    // Written as a negated test so that NaN is caught along with zero and negative sizes.
    if (!(s.brush.size > 0)) s.brush.size = 10;
    // All four parts at zero is what a file without "brush_color" yields, and such a brush would
    // draw nothing visible.
    if (s.brush.color == Color{0, 0, 0, 0}) s.brush.color = DEFAULT_COLOR;
    s.brush.recent_count = std::clamp(s.brush.recent_count, 0, 6);
    s.layer_ids.clear();
    // One id per layer, in the same order as the layers. The counter is not reset, so a new
    // drawing's layers don't take ids handed out for the last one.
    for (std::size_t i = 0; i < s.doc.layers.size(); ++i) s.layer_ids.push_back(++s.last_layer_id);
    s.undo.clear();
    s.redo.clear();
    s.path = std::move(path);
    s.dirty = false;
    s.has_selection = s.selecting = s.drawing = s.panning = s.zoom_dragging = false;
    // -1 stands for no layer, as 0 is a valid index.
    s.renaming = s.deleting = -1;
    // Marks the picture as out of date so the strokes are drawn afresh.
    s.stale = true;
}

// Saves the drawing and returns whether it reached the disk. `quiet` holds back only the success
// message; a failure is always shown. An untitled drawing goes to `untitled_path()` while `s.path`
// stays empty.
bool write(State& s, bool quiet) {
    std::string target = s.path.empty() ? untitled_path() : s.path;
    if (s.path.empty()) {
        // The error is ignored on purpose of order: if the folder could not be made, the write
        // below fails and reports it.
        std::error_code ec;
        std::filesystem::create_directories(sketch_dir(), ec);
    }
    std::string text = doc_serialise(s.doc, s.brush);
    // The empty test comes first, so a drawing that could not be written out never replaces the
    // file already there.
    bool ok = !text.empty() && files::write_atomic(target, text).has_value();
    if (!ok) {
        toast(s, std::format("Couldn't save {}: is its folder still there, with room?", base_name(target)), true);
        return false;
    }
    // Reached only after a successful write; on failure the drawing stays marked as changed and
    // the settings keep their last path.
    s.dirty = false;
    s.settings.last_path = s.path;
    settings_save(s.settings);
    if (!quiet) toast(s, std::format("Saved {}.", base_name(target)), false);
    return true;
}

}  // namespace veska_sketch
