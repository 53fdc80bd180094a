/*
 * Turns a Project into indented JSON text, with the path and number helpers that this needs.
 * save_text walks the project's lists in order and sends each member through one Emit, which keeps
 * the text, the open brackets and a flag for non-finite numbers. Media paths go through
 * project_folder and relative_path, and floats through shortest. The flag is looked at once, at
 * the end, so a bad number does not stop the walk but makes the whole result nullopt.
 */
#include <charconv>
#include <cmath>
#include <vector>

#include "apps/json/write.hpp"
#include "apps/videocore/file/file.hpp"
#include "apps/videocore/file/names.hpp"

namespace videocore {

// ---- paths ----

std::string clean_path(std::string_view path) {
    // Remembered because the parts lose the leading slash, and because ".." means something else
    // at the root: "/../x" becomes "/x", while "../x" keeps its "..".
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    // The bound is inclusive so that an empty path or a trailing slash gives one last empty
    // segment, which is skipped. After it i is size + 1 and the loop ends.
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view seg = path.substr(i, j - i);
        i = j + 1;
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            // A ".." cancels the named part before it but not another "..": "a/b/../c" gives
            // "a/c", and "../../x" stays whole.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(seg);
            continue;
        }
        parts.push_back(seg);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    // A relative path that cancels out, such as "a/..", still gives a name for the current folder.
    // Callers rely on the result never being empty when they read its first character.
    if (out.empty()) out = ".";
    return out;
}

// Needs a path from clean_path: a non-empty one without doubled slashes. The views point into the
// caller's string, which must outlive them. "." and "/" have no segments.
static std::vector<std::string_view> segments(std::string_view cleaned) {
    std::vector<std::string_view> out;
    if (cleaned == "." || cleaned == "/") return out;
    if (cleaned[0] == '/') cleaned.remove_prefix(1);
    std::size_t i = 0;
    while (i <= cleaned.size()) {
        std::size_t j = cleaned.find('/', i);
        if (j == std::string_view::npos) j = cleaned.size();
        out.push_back(cleaned.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

std::string relative_path(std::string_view target_in, std::string_view base_in) {
    // Named strings rather than temporaries, because the segment views taken below point into
    // them.
    const std::string target = clean_path(target_in), base = clean_path(base_in);
    // An absolute path and a relative one have no known common start, so the cleaned target is the
    // answer.
    if ((target[0] == '/') != (base[0] == '/')) return target;
    const auto t = segments(target), b = segments(base);
    // Going back down from a ".." would need the name of the folder that was left, which the text
    // does not hold.
    for (auto seg : b)
        if (seg == "..") return target;
    std::size_t common = 0;
    while (common < t.size() && common < b.size() && t[common] == b[common]) ++common;
    std::string out;
    // One ".." for each base folder below the common part, then the rest of the target. From base
    // "/a/p/q" to target "/a/m/x.mp4" only "a" is common, which gives "../../m/x.mp4".
    for (std::size_t k = common; k < b.size(); ++k) out += out.empty() ? ".." : "/..";
    for (std::size_t k = common; k < t.size(); ++k) {
        if (!out.empty()) out += '/';
        out += t[k];
    }
    return out.empty() ? "." : out;
}

std::string project_folder(std::string_view project_path) {
    const auto slash = project_path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // Without this case a file directly under the root would give an empty folder name.
    if (slash == 0) return "/";
    return std::string(project_path.substr(0, slash));
}

// ---- numbers ----

// The shortest digits that read back as the same value, laid out plain or with an exponent.
template <class F>
static std::string shortest(F v) {
    char buf[64];
    // to_chars without a precision gives the fewest digits that read back exactly; the code below
    // only moves the point and never rounds again.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, std::size_t(r.ptr - buf));
    const F mag = std::fabs(v);
    // The negated form also sends infinity and NaN out here, before the search for an 'e' that
    // their text lacks. The comparison is made in double so that a float is measured against the
    // exact limits.
    if (!(mag == 0 || (double(mag) >= 1e-6 && double(mag) < 1e21))) return std::string(sci);
    // Zero keeps its sign, so -0.0 reads back as -0.0.
    if (mag == 0) return std::signbit(v) ? "-0.0" : "0.0";
    // "-d.ddde+XX": the digits and the power of ten of the first one.
    const auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c >= '0' && c <= '9') digits += c;
    int exp = 0;
    // from_chars accepts a minus sign but not a plus, so a '+' is stepped over.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
    std::string out = std::signbit(v) ? "-" : "";
    // 0.00025 arrives as digits "25" and exponent -4: three zeros follow the point, giving
    // "0.00025". In the next branch 1500 has "15" and 3, so two zeros and ".0" are added. In the
    // last, 1234.5 has "12345" and 3, and the point goes after four digits.
    if (exp < 0) {
        out += "0.";
        out.append(std::size_t(-exp - 1), '0');
        out += digits;
    } else if (std::size_t(exp) + 1 >= digits.size()) {
        out += digits;
        out.append(std::size_t(exp) + 1 - digits.size(), '0');
        out += ".0";
    } else {
        out += digits.substr(0, std::size_t(exp) + 1);
        out += '.';
        out += digits.substr(std::size_t(exp) + 1);
    }
    return out;
}

std::string float_text(float v) {
    return shortest(v);
}
std::string float_text(double v) {
    return shortest(v);
}

// ---- the writer ----

namespace {

// Appends JSON piece by piece and tracks only nesting and commas. Callers must pair each open with
// a close, call item before a list element and key before a member's value; nothing here checks
// that.
struct Emit {
    std::string text;
    std::vector<bool> fresh;  // per open level: nothing written in it yet
    bool ok = true;

    void indent() { text.append(2 * fresh.size(), ' '); }
    // Starts a new line for an element or member, with a comma unless it is the first at its
    // level. Needs an open level, since back() on an empty vector is undefined.
    void item() {
        if (!fresh.back()) text += ',';
        fresh.back() = false;
        text += '\n';
        indent();
    }
    void open(char c) {
        text += c;
        fresh.push_back(true);
    }
    // The level is popped before indenting so that the closing bracket lines up with the line that
    // opened it. An empty list stays on one line as "[]".
    void close(char c) {
        const bool empty = fresh.back();
        fresh.pop_back();
        if (!empty) {
            text += '\n';
            indent();
        }
        text += c;
    }
    void key(std::string_view k) {
        item();
        json::write_string(text, k);
        text += ": ";
    }

    void value(std::int64_t v) { text += std::to_string(v); }
    void value(std::uint32_t v) { text += std::to_string(v); }
    // A bare char pointer passed to value would land here, since pointer to bool is a built-in
    // conversion and wins over string_view. Text therefore goes in as a string or a string_view.
    void value(bool v) { text += v ? "true" : "false"; }
    void value(std::string_view s) { json::write_string(text, s); }
    template <class F>
    void real(F v) {
        // JSON has no text for infinity or NaN. What is appended for them is not valid, but ok
        // stays false from here on and save_text then returns no text.
        if (!std::isfinite(v)) ok = false;
        text += shortest(v);
    }
    template <std::size_t N>
    void reals(const std::array<float, N>& a) {
        open('[');
        for (float v : a) {
            item();
            real(v);
        }
        close(']');
    }

    // The comma operator runs its left side first, so the key is written before the value in these
    // one-line members.
    void i64(std::string_view k, std::int64_t v) { key(k), value(v); }
    void u32(std::string_view k, std::uint32_t v) { key(k), value(v); }
    void flag(std::string_view k, bool v) { key(k), value(v); }
    void str(std::string_view k, std::string_view v) { key(k), value(v); }
    void f32(std::string_view k, float v) { key(k), real(v); }
    void f64(std::string_view k, double v) { key(k), real(v); }
    template <std::size_t N>
    void f32s(std::string_view k, const std::array<float, N>& a) {
        key(k);
        reals(a);
    }
    template <class E, std::size_t N>
    void name(std::string_view k, E e, const std::array<std::string_view, N>& table) {
        key(k);
        const auto i = std::size_t(e);
        // An enum value outside the table is written as the first name, so the index cannot run
        // past the array.
        value(i < N ? table[i] : table[0]);
    }
};

void frame_pos(Emit& e, std::string_view k, const Frame_Pos& f) {
    e.key(k);
    e.open('{');
    e.f32s("pos", f.pos);
    e.f32("scale", f.scale);
    e.close('}');
}

// Writes a member of the object that is already open, so it starts with key; clip and title write
// list elements and start with item.
void look(Emit& e, const Look& l) {
    e.key("look");
    e.open('{');
    e.name("fit", l.fit, names::FIT);
    e.f32s("pos", l.pos);
    e.f32("scale", l.scale);
    e.f32("rotate", l.rotate);
    e.f32s("crop", l.crop);
    e.flag("kb", l.kb);
    frame_pos(e, "kb_from", l.kb_from);
    frame_pos(e, "kb_to", l.kb_to);
    e.f32("bright", l.bright);
    e.f32("contrast", l.contrast);
    e.f32("saturation", l.saturation);
    e.f32("warmth", l.warmth);
    e.flag("bw", l.bw);
    e.f32("fade", l.fade);
    e.f32("film", l.film);
    e.f32("vignette", l.vignette);
    e.f32("grain", l.grain);
    e.f32("blur", l.blur);
    e.flag("key", l.key);
    e.flag("key_blue", l.key_blue);
    e.f32("key_tol", l.key_tol);
    e.f32("key_soft", l.key_soft);
    e.flag("flip_x", l.flip_x);
    e.flag("flip_y", l.flip_y);
    e.close('}');
}

void clip(Emit& e, const Clip& c) {
    e.item();
    e.open('{');
    e.u32("id", c.id);
    e.u32("media", c.media);
    e.u32("track", c.track);
    e.i64("at_us", c.at);
    e.i64("src_in_us", c.src_in);
    e.i64("src_out_us", c.src_out);
    e.u32("link", c.link);
    e.f32("volume_db", c.volume_db);
    e.f32("opacity", c.opacity);
    e.f32("speed", c.speed);
    e.flag("reverse", c.reverse);
    e.flag("hold", c.hold);
    e.flag("muted", c.muted);
    e.flag("clean", c.clean);
    e.i64("fade_in_us", c.fade_in);
    e.i64("fade_out_us", c.fade_out);
    e.name("transition", c.transition, names::TRANSITION);
    e.i64("transition_us", c.transition_len);
    e.u32("title", c.title);
    look(e, c.look);
    e.key("keys");
    e.open('[');
    // The clamp keeps the index inside the fixed array: a negative count writes an empty list, and
    // one above MAX_KEYS stops at MAX_KEYS.
    for (std::int64_t i = 0; i < std::clamp<std::int64_t>(c.key_count, 0, MAX_KEYS); ++i) {
        const Key& k = c.keys[std::size_t(i)];
        e.item();
        e.open('{');
        e.i64("src_us", k.src);
        e.f32s("pos", k.pos);
        e.f32("scale", k.scale);
        e.f32("rotate", k.rotate);
        e.f32("opacity", k.opacity);
        e.name("ease", k.ease, names::EASE);
        e.close('}');
    }
    e.close(']');
    e.u32("follow", c.follow);
    e.close('}');
}

void title(Emit& e, const Title& t) {
    e.item();
    e.open('{');
    e.u32("id", t.id);
    e.str("text", t.text);
    e.str("font", t.font);
    e.name("style", t.style, names::TITLE_STYLE);
    e.f32("size", t.size);
    e.i64("weight", t.weight);
    e.f32s("color", t.color);
    e.f32("outline", t.outline);
    e.f32s("outline_color", t.outline_color);
    e.flag("box", t.box);
    e.f32s("box_color", t.box_color);
    e.name("align", t.align, names::ALIGN);
    e.f32s("pos", t.pos);
    e.name("anim", t.anim, names::ANIM);
    e.name("shape", t.shape, names::TITLE_SHAPE);
    e.f32s("tail", t.tail);
    e.f32("tilt", t.tilt);
    e.flag("shake", t.shake);
    e.f32s("area", t.area);
    e.f32("amount", t.amount);
    e.f32("stroke", t.stroke);
    e.name("blend", t.blend, names::BLEND);
    e.flag("count_down", t.count_down);
    e.flag("tenths", t.tenths);
    e.close('}');
}

}  // namespace

// The keys and units written here are a contract with load_text, which treats a missing key as a
// default: a key renamed on one side only would lose its value.
std::optional<std::string> save_text(const Project& p, std::string_view project_path) {
    const std::string folder = project_folder(project_path);
    Emit e;
    e.open('{');
    e.i64("clips_project", FILE_FORMAT);
    e.name("shape", p.shape, names::SHAPE);
    e.f64("fps", p.fps);
    e.flag("shaped", p.shaped);
    e.u32("next_id", p.next_id);

    e.key("media");
    e.open('[');
    for (const Media& m : *p.media) {
        e.item();
        e.open('{');
        e.u32("id", m.id);
        // Both forms are written: the relative one still works when project and media move
        // together, and the full one serves when only the project file has moved.
        e.str("path", relative_path(m.path, folder));
        e.str("full_path", m.path);
        e.name("kind", m.kind, names::MEDIA_KIND);
        e.i64("duration_us", m.duration);
        e.i64("width", m.width);
        e.i64("height", m.height);
        e.f64("fps", m.fps);
        e.flag("has_audio", m.has_audio);
        e.flag("hdr", m.hdr);
        e.flag("hd_709", m.hd_709);
        e.str("name", m.name);
        e.i64("size", m.size);
        e.i64("mtime", m.mtime);
        e.name("licence", m.licence, LICENCE_CODES);
        e.str("credit", m.credit);
        e.close('}');
    }
    e.close(']');

    e.key("tracks");
    e.open('[');
    for (const Track& t : *p.tracks) {
        e.item();
        e.open('{');
        e.u32("id", t.id);
        e.name("kind", t.kind, names::TRACK_KIND);
        e.str("name", t.name);
        e.flag("locked", t.locked);
        e.flag("hidden", t.hidden);
        e.flag("solo", t.solo);
        e.f32("volume_db", t.volume_db);
        e.flag("duck", t.duck);
        e.close('}');
    }
    e.close(']');

    e.key("clips");
    e.open('[');
    for (const Clip& c : *p.clips) clip(e, c);
    e.close(']');

    e.key("titles");
    e.open('[');
    for (const Title& t : *p.titles) title(e, t);
    e.close(']');

    e.key("markers_us");
    e.open('[');
    // Times and names go into two lists in the same order, and load_text joins them again by
    // index.
    for (const Marker& m : *p.markers) e.item(), e.value(m.at);
    e.close(']');
    e.key("marker_names");
    e.open('[');
    for (const Marker& m : *p.markers) e.item(), e.value(std::string_view(m.name));
    e.close(']');

    e.key("follows");
    e.open('[');
    for (const Follow& f : *p.follows) {
        e.item();
        e.open('{');
        e.u32("id", f.id);
        e.key("points");
        e.open('[');
        for (const Follow_Point& pt : f.points) {
            e.item();
            e.open('[');
            // The time is written as a real like the two coordinates, so 1500000 becomes
            // "1500000.0". Integers up to 2^53 are exact in a double, far above MAX_TIME.
            e.item(), e.real(double(pt.src));
            e.item(), e.real(double(pt.pos[0]));
            e.item(), e.real(double(pt.pos[1]));
            e.close(']');
        }
        e.close(']');
        e.close('}');
    }
    e.close(']');

    e.close('}');
    e.text += '\n';
    if (!e.ok) return std::nullopt;
    // The move is spelled out because a member of a local object is not moved from by itself on
    // return.
    return std::move(e.text);
}

}  // namespace videocore
