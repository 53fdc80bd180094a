/*
 * Turns the text of a project file back into a Project and sorts failures into status codes. load
 * fetches the bytes and hands them to load_text, which checks the format number, reads the members
 * through one Reader and ends with valid. The Reader's bad mark is shared by the helpers and never
 * cleared, so one wrong type in a member that is read ends in Not_A_Project, while values of the
 * right type that break the project's rules end in Damaged. The result is built in a local
 * Project, so the caller's object is untouched until the last step.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "apps/json/json.hpp"
#include "apps/videocore/file/file.hpp"
#include "apps/videocore/file/names.hpp"
#include "sys/files/small_file.hpp"

namespace videocore {

namespace {

// 256 MiB, or 268,435,456 bytes, handed to read_file_bytes as its limit.
constexpr std::uint64_t MAX_FILE_BYTES = std::uint64_t{256} << 20;

// Typed reads of members: an absent member keeps the field's value; a member whose value
// cannot be stored in the field marks the whole text as not a project.
struct Reader {
    // Goes only from false to true, so a caller may read many members in a row and test it once at
    // the end.
    bool bad = false;

    // Null for an absent key. A key holding a JSON null does have a value, so the typed reads
    // below mark it rather than treat it as absent.
    yyjson_val* get(yyjson_val* obj, const char* key) { return yyjson_obj_get(obj, key); }

    // yyjson parses non-negative integers as unsigned and negative ones as signed, so both kinds
    // are tried. An unsigned value above 9223372036854775807 is marked, and so is a real such as
    // 5.0; in both cases `out` keeps its value.
    void i64(yyjson_val* v, std::int64_t& out) {
        if (yyjson_is_sint(v))
            out = yyjson_get_sint(v);
        else if (yyjson_is_uint(v) && yyjson_get_uint(v) <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            out = std::int64_t(yyjson_get_uint(v));
        else
            bad = true;
    }
    void i64(yyjson_val* obj, const char* key, std::int64_t& out) {
        if (yyjson_val* v = get(obj, key)) i64(v, out);
    }
    // Goes through 64 bits so that a number out of range can be told from a good one: 4294967295
    // is stored, while 4294967296 and -1 are marked. When i64 itself fails, n stays 0 and `out`
    // becomes 0, with the mark already set.
    void u32(yyjson_val* obj, const char* key, std::uint32_t& out) {
        yyjson_val* v = get(obj, key);
        if (!v) return;
        std::int64_t n = 0;
        i64(v, n);
        if (n < 0 || n > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
            bad = true;
        else
            out = std::uint32_t(n);
    }
    // Takes integers as well as reals, so a rate written as 30 or as 30.0 reads the same.
    double number(yyjson_val* v) {
        if (!yyjson_is_num(v)) {
            bad = true;
            return 0;
        }
        return yyjson_get_num(v);
    }
    void f64(yyjson_val* obj, const char* key, double& out) {
        if (yyjson_val* v = get(obj, key)) out = number(v);
    }
    // The range is tested before the cast because converting a double beyond the float range is
    // undefined: 1e39 is marked and gives 0.
    float narrow(double d) {
        if (std::fabs(d) > double(std::numeric_limits<float>::max())) {
            bad = true;
            return 0;
        }
        return float(d);
    }
    void f32(yyjson_val* obj, const char* key, float& out) {
        if (yyjson_val* v = get(obj, key)) out = narrow(number(v));
    }
    // A list of the wrong length is refused whole and the field keeps its values. A wrong element
    // in a list of the right length becomes 0 and sets the mark.
    template <std::size_t N>
    void f32s(yyjson_val* obj, const char* key, std::array<float, N>& out) {
        yyjson_val* v = get(obj, key);
        if (!v) return;
        if (!yyjson_is_arr(v) || yyjson_arr_size(v) != N) {
            bad = true;
            return;
        }
        for (std::size_t i = 0; i < N; ++i) out[i] = narrow(number(yyjson_arr_get(v, i)));
    }
    void flag(yyjson_val* obj, const char* key, bool& out) {
        yyjson_val* v = get(obj, key);
        if (!v) return;
        if (yyjson_is_bool(v))
            out = yyjson_get_bool(v);
        else
            bad = true;
    }
    // The length comes from yyjson, not from a terminator, so text with an embedded zero character
    // is kept whole. The copy also lets the string outlive the parsed document.
    void str(yyjson_val* obj, const char* key, std::string& out) {
        yyjson_val* v = get(obj, key);
        if (!v) return;
        if (yyjson_is_str(v))
            out.assign(yyjson_get_str(v), yyjson_get_len(v));
        else
            bad = true;
    }
    // An unknown name reads as the first member.
    template <class E, std::size_t N>
    void name(yyjson_val* obj, const char* key, E& out, const std::array<std::string_view, N>& table) {
        yyjson_val* v = get(obj, key);
        if (!v) return;
        if (!yyjson_is_str(v)) {
            bad = true;
            return;
        }
        const std::string_view s(yyjson_get_str(v), yyjson_get_len(v));
        // Set before the search, so a name missing from the table gives member 0 even where the
        // field's default is another. The index found becomes the enum value.
        out = E(0);
        for (std::size_t i = 0; i < N; ++i)
            if (table[i] == s) out = E(i);
    }
    // The elements of a list member; null when absent (and marked when not a list).
    yyjson_val* list(yyjson_val* obj, const char* key) {
        yyjson_val* v = get(obj, key);
        if (v && !yyjson_is_arr(v)) {
            bad = true;
            return nullptr;
        }
        return v;
    }
    // Also false when an earlier read set the mark, even if this value is an object. Loops that
    // test it therefore stop at the first element after a failure.
    bool object(yyjson_val* v) {
        if (!yyjson_is_obj(v)) bad = true;
        return !bad;
    }
};

// stat follows symbolic links and succeeds for folders too, so this says that something is there,
// not that it can be opened as media.
bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Prefers the path beside the project, so a folder moved together with its media uses its own
// files. The full path wins only when the first is not found and the full one is absolute and
// present. If neither exists the first is returned, so the media still has a path. With folder
// "/p/a" and rel "../m/x.mp4" the candidate is "/p/m/x.mp4".
std::string media_path(const std::string& rel, const std::string& full, const std::string& folder) {
    std::string candidate;
    if (!rel.empty() && rel[0] == '/')
        candidate = rel;
    else
        candidate = clean_path(rel.empty() ? folder : folder + "/" + rel);
    if (exists(candidate) || full.empty() || full[0] != '/' || !exists(full)) return candidate;
    return full;
}

// An absent member leaves `out` as it was without a mark; a value that is not an object leaves it
// too, but marks the text.
void read_frame_pos(Reader& r, yyjson_val* obj, const char* key, Frame_Pos& out) {
    yyjson_val* v = r.get(obj, key);
    if (!v || !r.object(v)) return;
    r.f32s(v, "pos", out.pos);
    r.f32(v, "scale", out.scale);
}

// The keys must stay equal to those that look() in save.cpp writes: a key spelled differently
// counts as absent, so the default would stay in place with no mark to show it.
void read_look(Reader& r, yyjson_val* obj, Look& l) {
    yyjson_val* v = r.get(obj, "look");
    if (!v || !r.object(v)) return;
    r.name(v, "fit", l.fit, names::FIT);
    r.f32s(v, "pos", l.pos);
    r.f32(v, "scale", l.scale);
    r.f32(v, "rotate", l.rotate);
    r.f32s(v, "crop", l.crop);
    r.flag(v, "kb", l.kb);
    read_frame_pos(r, v, "kb_from", l.kb_from);
    read_frame_pos(r, v, "kb_to", l.kb_to);
    r.f32(v, "bright", l.bright);
    r.f32(v, "contrast", l.contrast);
    r.f32(v, "saturation", l.saturation);
    r.f32(v, "warmth", l.warmth);
    r.flag(v, "bw", l.bw);
    r.f32(v, "fade", l.fade);
    r.f32(v, "film", l.film);
    r.f32(v, "vignette", l.vignette);
    r.f32(v, "grain", l.grain);
    r.f32(v, "blur", l.blur);
    r.flag(v, "key", l.key);
    r.flag(v, "key_blue", l.key_blue);
    r.f32(v, "key_tol", l.key_tol);
    r.f32(v, "key_soft", l.key_soft);
    r.flag(v, "flip_x", l.flip_x);
    r.flag(v, "flip_y", l.flip_y);
}

// Returns a clip even after a failed read, holding defaults or only part of the values. Callers
// rely on r.bad being tested later to discard it.
Clip read_clip(Reader& r, yyjson_val* v) {
    Clip c;
    if (!r.object(v)) return c;
    r.u32(v, "id", c.id);
    r.u32(v, "media", c.media);
    r.u32(v, "track", c.track);
    r.i64(v, "at_us", c.at);
    r.i64(v, "src_in_us", c.src_in);
    r.i64(v, "src_out_us", c.src_out);
    r.u32(v, "link", c.link);
    r.f32(v, "volume_db", c.volume_db);
    r.f32(v, "opacity", c.opacity);
    r.f32(v, "speed", c.speed);
    r.flag(v, "reverse", c.reverse);
    r.flag(v, "hold", c.hold);
    r.flag(v, "muted", c.muted);
    r.flag(v, "clean", c.clean);
    r.i64(v, "fade_in_us", c.fade_in);
    r.i64(v, "fade_out_us", c.fade_out);
    r.name(v, "transition", c.transition, names::TRANSITION);
    r.i64(v, "transition_us", c.transition_len);
    r.u32(v, "title", c.title);
    read_look(r, v, c.look);
    if (yyjson_val* keys = r.list(v, "keys")) {
        std::size_t i, n;
        yyjson_val* k;
        yyjson_arr_foreach(keys, i, n, k) {
            // The keys live in a fixed array, so elements from index MAX_KEYS on are ignored
            // without marking the text.
            if (i >= MAX_KEYS) break;
            Key key;
            if (!r.object(k)) break;
            r.i64(k, "src_us", key.src);
            r.f32s(k, "pos", key.pos);
            r.f32(k, "scale", key.scale);
            r.f32(k, "rotate", key.rotate);
            r.f32(k, "opacity", key.opacity);
            r.name(k, "ease", key.ease, names::EASE);
            c.keys[i] = key;
            // Raised with each stored key, so leaving the loop early still leaves the count equal
            // to the slots filled.
            c.key_count = std::int64_t(i) + 1;
        }
        // Puts the keys in time order whatever order the text lists them in. Only the filled part
        // is sorted, since default keys from unused slots could otherwise move in among the real
        // ones. Keys with equal times may end up in either order.
        if (c.key_count >= 2)
            std::sort(c.keys.begin(), c.keys.begin() + c.key_count,
                      [](const Key& a, const Key& b) { return a.src < b.src; });
    }
    r.u32(v, "follow", c.follow);
    return c;
}

// Members that are absent keep the defaults of Title, so a text that lacks some of them still
// reads. As with read_clip, the result counts only if r.bad is still false.
Title read_title(Reader& r, yyjson_val* v) {
    Title t;
    if (!r.object(v)) return t;
    r.u32(v, "id", t.id);
    r.str(v, "text", t.text);
    r.str(v, "font", t.font);
    r.name(v, "style", t.style, names::TITLE_STYLE);
    r.f32(v, "size", t.size);
    r.i64(v, "weight", t.weight);
    r.f32s(v, "color", t.color);
    r.f32(v, "outline", t.outline);
    r.f32s(v, "outline_color", t.outline_color);
    r.flag(v, "box", t.box);
    r.f32s(v, "box_color", t.box_color);
    r.name(v, "align", t.align, names::ALIGN);
    r.f32s(v, "pos", t.pos);
    r.name(v, "anim", t.anim, names::ANIM);
    r.name(v, "shape", t.shape, names::TITLE_SHAPE);
    r.f32s(v, "tail", t.tail);
    r.f32(v, "tilt", t.tilt);
    r.flag(v, "shake", t.shake);
    r.f32s(v, "area", t.area);
    r.f32(v, "amount", t.amount);
    r.f32(v, "stroke", t.stroke);
    r.name(v, "blend", t.blend, names::BLEND);
    r.flag(v, "count_down", t.count_down);
    r.flag(v, "tenths", t.tenths);
    return t;
}

// Both ends are included. The upper one, 2^40 microseconds, is about 12.7 days.
bool time_ok(Time t) {
    return t >= 0 && t <= MAX_TIME;
}

}  // namespace

// Stops at the first broken rule. The order matters: ids and tracks are checked before the clips
// that look them up, and a clip's times and speed before clip_length is called on it.
bool valid(const Project& p) {
    // The rate test is written as a negated range so that NaN, for which both comparisons are
    // false, is refused as well.
    if (p.next_id > MAX_NEXT_ID || !(p.fps > 0 && p.fps <= MAX_FPS)) return false;
    std::unordered_set<std::uint32_t> seen;
    // One set serves media, tracks, titles and clips, so a track and a clip cannot share an id.
    // With next_id 5, the ids 1 to 4 pass once each; 0, 5 and a repeat fail. Zero is kept free
    // because a clip's media uses it for "none".
    const auto fresh = [&](std::uint32_t id) { return id != 0 && id < p.next_id && seen.insert(id).second; };
    for (const Media& m : *p.media)
        if (!fresh(m.id) || !time_ok(m.duration)) return false;
    for (const Track& t : *p.tracks)
        if (!fresh(t.id)) return false;
    for (const Title& t : *p.titles)
        if (!fresh(t.id)) return false;

    const auto& ts = *p.tracks;
    const bool any_video =
        std::any_of(ts.begin(), ts.end(), [](const Track& t) { return t.kind == Track_Kind::Video; });
    const bool any_audio =
        std::any_of(ts.begin(), ts.end(), [](const Track& t) { return t.kind == Track_Kind::Audio; });
    if (!any_video || !any_audio) return false;
    // Comparing neighbours is enough: if an audio track stood anywhere before a video one, some
    // adjacent pair would step from audio to video.
    for (std::size_t i = 1; i < ts.size(); ++i)
        if (ts[i - 1].kind == Track_Kind::Audio && ts[i].kind == Track_Kind::Video) return false;

    for (const Clip& c : *p.clips) {
        // A link may be 0 or a number below next_id; whether anything carries that number is not
        // looked up.
        if (!fresh(c.id) || c.link >= p.next_id) return false;
        const Track* t = find_track(p, c.track);
        if (!t) return false;
        if (!time_ok(c.at) || !time_ok(c.src_in) || !time_ok(c.src_out) || c.src_in >= c.src_out) return false;
        if (!time_ok(c.fade_in) || !time_ok(c.fade_out) || !time_ok(c.transition_len)) return false;
        for (std::int64_t k = 0; k < c.key_count; ++k)
            if (!time_ok(c.keys[std::size_t(k)].src)) return false;
        // Zero is allowed besides the range 0.25 to 4, whose ends are included. A negative or NaN
        // speed fails.
        if (!(c.speed == 0 || (c.speed >= 0.25f && c.speed <= 4.0f))) return false;
        if (clip_length(c) < 1) return false;
        const bool audio_track = t->kind == Track_Kind::Audio;
        // A nonzero media decides what the clip shows, and its title is then not looked at. With
        // media 0 the clip must name an existing title and lie on a track that is not audio.
        if (c.media) {
            const Media* m = find_media(p, c.media);
            if (!m) return false;
            // Video fits a video track, and an audio track only when it has sound; an image never
            // fits an audio track, and audio fits nothing else.
            const bool fits = m->kind == Media_Kind::Video   ? (!audio_track || m->has_audio)
                              : m->kind == Media_Kind::Image ? !audio_track
                                                             : audio_track;
            if (!fits) return false;
        } else if (!find_title(p, c.title) || audio_track) {
            return false;
        }
    }
    for (const Track& t : ts) {
        const auto on = on_track(p, t.id);
        // Only neighbours are compared, which needs on_track to list the clips by start time.
        // Touching is allowed: after a clip that ends at 100 the next may start at 100, but not at
        // 99.
        for (std::size_t i = 1; i < on.size(); ++i)
            if (on[i].at < clip_end(on[i - 1])) return false;
    }
    for (const Marker& m : *p.markers)
        if (!time_ok(m.at)) return false;
    return true;
}

Load_Status load_text(std::string_view text, std::string_view project_path, Project& out) {
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    if (!root || !yyjson_is_obj(root)) return Load_Status::Not_A_Project;
    Reader r;
    // Starts at -1 so that an absent member is refused below, while a written 0 is accepted.
    std::int64_t format = -1;
    r.i64(root, "clips_project", format);
    if (r.bad || format < 0) return Load_Status::Not_A_Project;
    // Tested before the other members are read, since a newer format could hold values that set
    // the mark and hide the Newer answer.
    if (format > FILE_FORMAT) return Load_Status::Newer;

    Project p;
    // Zeroed so that a text without these members fails valid: fps must be above 0, and with
    // next_id 0 no track id passes although two tracks are required.
    p.fps = 0;
    p.next_id = 0;
    r.name(root, "shape", p.shape, names::SHAPE);
    r.f64(root, "fps", p.fps);
    r.flag(root, "shaped", p.shaped);
    r.u32(root, "next_id", p.next_id);

    const std::string folder = project_folder(project_path);
    std::size_t i, n;
    yyjson_val* v;
    if (yyjson_val* list = r.list(root, "media")) {
        auto& media = p.media.edit();
        yyjson_arr_foreach(list, i, n, v) {
            if (!r.object(v)) break;
            Media m;
            std::string rel, full, licence;
            r.u32(v, "id", m.id);
            r.str(v, "path", rel);
            r.str(v, "full_path", full);
            r.name(v, "kind", m.kind, names::MEDIA_KIND);
            r.i64(v, "duration_us", m.duration);
            r.i64(v, "width", m.width);
            r.i64(v, "height", m.height);
            r.f64(v, "fps", m.fps);
            r.flag(v, "has_audio", m.has_audio);
            r.flag(v, "hdr", m.hdr);
            r.flag(v, "hd_709", m.hd_709);
            r.str(v, "name", m.name);
            r.i64(v, "size", m.size);
            r.i64(v, "mtime", m.mtime);
            r.str(v, "licence", licence);
            r.str(v, "credit", m.credit);
            m.licence = licence_of(licence);
            // Leaves before media_path, which asks the disk about the paths; once the text is
            // marked the answer would be thrown away.
            if (r.bad) break;
            m.path = media_path(rel, full, folder);
            media.push_back(std::move(m));
        }
    }
    if (yyjson_val* list = r.list(root, "tracks")) {
        auto& tracks = p.tracks.edit();
        yyjson_arr_foreach(list, i, n, v) {
            if (!r.object(v)) break;
            Track t;
            r.u32(v, "id", t.id);
            r.name(v, "kind", t.kind, names::TRACK_KIND);
            r.str(v, "name", t.name);
            r.flag(v, "locked", t.locked);
            r.flag(v, "hidden", t.hidden);
            r.flag(v, "solo", t.solo);
            r.f32(v, "volume_db", t.volume_db);
            r.flag(v, "duck", t.duck);
            tracks.push_back(std::move(t));
        }
    }
    if (yyjson_val* list = r.list(root, "clips")) {
        auto clips = p.clips.edit();
        yyjson_arr_foreach(list, i, n, v) clips.push_back(read_clip(r, v));
    }
    if (yyjson_val* list = r.list(root, "titles")) {
        auto& titles = p.titles.edit();
        yyjson_arr_foreach(list, i, n, v) titles.push_back(read_title(r, v));
    }
    std::vector<std::int64_t> times;
    std::vector<std::string> marker_names;
    // Each round appends a 0 and reads into it. The foreach macro is itself a for statement, so it
    // can stand as the body of the if.
    if (yyjson_val* list = r.list(root, "markers_us")) yyjson_arr_foreach(list, i, n, v) r.i64(v, times.emplace_back());
    if (yyjson_val* list = r.list(root, "marker_names")) yyjson_arr_foreach(list, i, n, v) {
            if (!yyjson_is_str(v)) {
                r.bad = true;
                break;
            }
            marker_names.emplace_back(yyjson_get_str(v), yyjson_get_len(v));
        }
    // Kept apart from r.bad so that a point time outside the bounds gives Damaged, while one that
    // is not a number gives Not_A_Project.
    bool points_ok = true;
    if (yyjson_val* list = r.list(root, "follows")) {
        auto& follows = p.follows.edit();
        yyjson_arr_foreach(list, i, n, v) {
            if (!r.object(v)) break;
            Follow f;
            r.u32(v, "id", f.id);
            if (yyjson_val* pts = r.list(v, "points")) {
                std::size_t j, m;
                yyjson_val* pt;
                yyjson_arr_foreach(pts, j, m, pt) {
                    if (!yyjson_is_arr(pt) || yyjson_arr_size(pt) != 3) {
                        r.bad = true;
                        break;
                    }
                    const double src = r.number(yyjson_arr_get(pt, 0));
                    // A time past the bounds has no integer form: the project is damaged.
                    if (!(src >= 0 && src <= double(MAX_TIME))) points_ok = false;
                    Follow_Point fp;
                    // The cast is skipped once a point was out of bounds, because converting a
                    // double beyond the integer range is undefined; the 0 never reaches the
                    // caller. A fraction is cut off, so 1500.7 becomes 1500.
                    fp.src = points_ok ? Time(src) : 0;
                    fp.pos = {r.narrow(r.number(yyjson_arr_get(pt, 1))), r.narrow(r.number(yyjson_arr_get(pt, 2)))};
                    f.points.push_back(fp);
                }
            }
            follows.push_back(std::move(f));
        }
    }
    // Comes before the Damaged test, so a text with both kinds of trouble is reported as
    // Not_A_Project.
    if (r.bad) return Load_Status::Not_A_Project;

    auto& markers = p.markers.edit();
    // The times decide how many markers there are. With three times and two names the third marker
    // gets an empty name; surplus names are dropped.
    for (std::size_t k = 0; k < times.size(); ++k)
        markers.push_back(Marker{times[k], k < marker_names.size() ? std::move(marker_names[k]) : std::string()});

    if (!points_ok || !valid(p)) return Load_Status::Damaged;
    out = std::move(p);
    return Load_Status::Ok;
}

// Missing is kept for an open that failed because nothing is at the path; other failures, such as
// a denied permission, give Unreadable.
Load_Status load(const std::string& path, Project& out) {
    auto bytes = files::read_file_bytes(path, MAX_FILE_BYTES);
    if (!bytes)
        return bytes.error().step == files::Read_Step::Open && bytes.error().code == ENOENT ? Load_Status::Missing
                                                                                            : Load_Status::Unreadable;
    // A view of the bytes, not a copy, so `bytes` has to stay alive until load_text returns.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return load_text(text, path, out);
}

}  // namespace videocore
