// Font families: a name to an id, the best installed face for each of six styles, and
// the stacks text in that family is shaped with.
#include <algorithm>
#include <cstdlib>

#include "ostel/parse/font.hpp"
#include "veska/text/font_choice.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

// Turns a family name into six loaded faces and the fallback stacks used for shaping. text_family
// hands out an id per name and calls family_load on first use, which finds the name in the font
// index, picks a face per style with best_face and shares file bytes and fonts between styles.
// Failed names keep an id as well, so users of an id check ok. tree_fonts_follow compares the
// theme's names with the engine's, has theme_families_look resolve them when they differ, and
// marks the tree changed when its ids no longer match.
struct Want {
    std::int64_t weight;
    bool italic;
};
// Row s describes faces[s] of a family, so the order must match Family_Face, where Regular is the
// fallback.
constexpr std::array<Want, family_face_count> family_wants{{
    {400, false}, {500, false}, {700, false}, {400, true}, {500, true}, {700, true}}};

// Only A–Z are folded; other bytes, including those of accented letters, must be equal.
bool same_ignoring_case(std::string_view a, std::string_view b) { return a.size() == b.size() && ascii_lower(a) == ascii_lower(b); }

// The best face of a family for one style; -1 when no face can serve.
int best_face(const std::pmr::vector<Font_Face_File>& faces, Want w) {
    int best = -1;
    std::int64_t best_score = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const Font_Face_File& f = faces[i];
        std::int64_t score;
        // An upright face never passes for italic unless it is variable, and then it starts 100
        // lower so that a real italic normally wins. An italic face never serves an upright style.
        if (f.italic == w.italic)
            score = 100;
        else if (w.italic && f.variable)
            score = 0;
        else
            continue;
        // For weight 700, a static 700 scores 100 and a variable face listed as 400 scores 100 -
        // 30 + 5 = 75, so the static one wins. For 500, a static 400 gets 90 and the variable one
        // 95.
        score -= std::llabs(f.weight - w.weight) / 10;
        // One step away from width 5 costs more than ordinary weight differences, so condensed
        // faces serve only when nothing nearer exists. An unknown width, 0, costs nothing.
        if (f.width > 0) score -= 1000 * std::llabs(f.width - 5);
        if (f.variable) score += 5;
        // Scores can be negative, so the first candidate is taken whatever its score. On a tie the
        // earlier face stays.
        if (best < 0 || score > best_score) {
            best = static_cast<int>(i);
            best_score = score;
        }
    }
    return best;
}

}  // namespace

bool font_file_bytes(Text_Engine& e, const Font_Face_File& face, std::pmr::vector<std::uint8_t>& out) {
    std::pmr::vector<std::uint8_t> file(e.allocator);
    if (read_font_file(face.path, file) != Read_Error::None) return false;
    Face_Bytes fb = sfnt_face_extract(file, face.face, e.allocator);
    if (!fb.ok) return false;
    // When the extraction built its own bytes, those are kept; otherwise the file as read already
    // serves as the face. The output is untouched on failure.
    out = fb.owned ? std::move(fb.owned_bytes) : std::move(file);
    return true;
}

void family_destroy(Text_Engine& e, Font_Family& f) {
    std::pmr::memory_resource* mem = e.allocator ? e.allocator : std::pmr::get_default_resource();
    std::array<ostel::Font*, family_face_count> seen{};
    std::size_t n = 0;
    for (ostel::Font*& p : f.faces) {
        // Several styles may point at one font, for example 400 and 500 in a family without a
        // medium face. Each distinct pointer is collected once so that it is freed once.
        if (p && std::find(seen.begin(), seen.begin() + n, p) == seen.begin() + n) seen[n++] = p;
        p = nullptr;
    }
    for (std::size_t i = 0; i < n; ++i) font_free(mem, seen[i]);
    // The font bytes in blobs go last, after the fonts loaded from them.
    f = Font_Family{};
}

Font_Family family_load(Text_Engine& e, std::string_view name) {
    // Made with the engine's allocator: assigning to a member would keep the default one.
    Font_Family fam{.name = std::pmr::string(e.allocator),
                    .asked = std::pmr::string(name, e.allocator),
                    .blobs = decltype(Font_Family::blobs)(e.allocator)};
    const Font_Index& ix = font_index(e);
    const std::pmr::vector<Font_Face_File>* faces = nullptr;
    // The map is sorted by exact bytes and cannot look up without regard to case, so the keys are
    // walked. The first match gives the family its installed spelling.
    for (const auto& [k, v] : ix.families)
        if (same_ignoring_case(k, name)) {
            fam.name.assign(k);
            faces = &v;
            break;
        }
    if (!faces) {
        // Until the index is built, a missing name is not a final answer.
        fam.pending = !ix.built;
        return fam;
    }
    // One entry per file and face, so a file that serves several styles is read once.
    struct Blob {
        std::string_view path;
        int face;
        std::size_t at;  // in fam.blobs
    };
    // One entry per distinct font made, keyed by what was set on it, so styles with equal settings
    // share it.
    struct Shared {
        std::string_view path;
        int face;
        std::int64_t weight;
        bool italic;
        ostel::Font* font;
    };
    std::vector<Blob> blobs;
    std::vector<Shared> shared;
    for (std::size_t s = 0; s < family_face_count; ++s) {
        Want w = family_wants[s];
        int i = best_face(*faces, w);
        if (i < 0) continue;
        const Font_Face_File& f = (*faces)[i];
        auto b = std::find_if(blobs.begin(), blobs.end(),
                              [&](const Blob& x) { return x.path == f.path && x.face == f.face; });
        if (b == blobs.end()) {
            std::pmr::vector<std::uint8_t> bytes(e.allocator);
            // A file that cannot be read leaves this style empty, and the stack later puts the
            // regular face in its place.
            if (!font_file_bytes(e, f, bytes)) continue;
            fam.blobs.push_back(std::move(bytes));
            blobs.push_back({f.path, f.face, fam.blobs.size() - 1});
            b = blobs.end() - 1;
        }
        // A variable face becomes a separate font for each weight and slant over the same bytes. A
        // static face looks the same for any want, so its key is fixed and it is loaded once.
        std::int64_t key_w = f.variable ? w.weight : 0;
        bool key_i = f.variable && w.italic;
        auto sh = std::find_if(shared.begin(), shared.end(), [&](const Shared& x) {
            return x.path == f.path && x.face == f.face && x.weight == key_w && x.italic == key_i;
        });
        if (sh != shared.end()) {
            fam.faces[s] = sh->font;
            continue;
        }
        auto font = ostel::font_load(fam.blobs[b->at], e.allocator);
        if (!font) continue;
        ostel::Font* p = std::pmr::polymorphic_allocator<ostel::Font>(e.allocator).new_object<ostel::Font>(std::move(*font));
        if (f.variable) {
            for (const ostel::Font_Axis& a : ostel::font_axes(*p))
                if (a.tag == ostel::parse::make_tag("wght")) {
                    // Kept inside the axis: a want of 700 on an axis that ends at 600 is set to
                    // 600.
                    ostel::font_set_variation(*p, a.tag, std::clamp(static_cast<float>(w.weight), a.minimum, a.maximum));
                    break;
                }
            // The italic axis is tried first; a font that refuses it gets a slant of -10 instead,
            // and one with neither stays upright.
            if (w.italic && ostel::font_set_variation(*p, ostel::parse::make_tag("ital"), 1.0f) != ostel::Font_Error::None)
                ostel::font_set_variation(*p, ostel::parse::make_tag("slnt"), -10.0f);
        }
        fam.faces[s] = p;
        shared.push_back({f.path, f.face, key_w, key_i, p});
    }
    ostel::Font* regular = fam.faces[static_cast<std::size_t>(Family_Face::Regular)];
    // Without a regular face there is nothing to fall back on, so the family fails even if other
    // styles loaded. The asked name is saved around family_destroy, which clears it, because
    // fonts_take needs it to try again.
    if (!regular) {
        bool pending = !ix.built;
        std::pmr::string asked = std::move(fam.asked);
        family_destroy(e, fam);
        fam.asked = std::move(asked);
        fam.pending = pending;
        return fam;
    }
    const ostel::Font* ui = e.fonts[static_cast<std::size_t>(Font_Slot::UI)];
    const ostel::Font* emoji = e.fonts[static_cast<std::size_t>(Font_Slot::Emoji)];
    // Shaping tries the style's own face, or the regular one where it is missing, then the
    // engine's interface and emoji fonts.
    for (std::size_t s = 0; s < family_face_count; ++s)
        fam.stack[s] = {fam.faces[s] ? fam.faces[s] : regular, ui, emoji};
    fam.ok = true;
    return fam;
}

Family_Id text_family(Text_Engine& e, std::string_view name) {
    if (!e.ok || name.empty()) return 0;
    std::pmr::string key(ascii_lower(name), e.allocator);
    // Failed families are found here too, so a missing name is not searched for at each call.
    if (auto it = e.family_ids.find(key); it != e.family_ids.end()) return it->second;
    e.families.push_back(family_load(e, name));
    // The id is the position plus one, which leaves 0 to mean no family.
    auto id = static_cast<Family_Id>(e.families.size());
    e.family_ids.emplace(std::move(key), id);
    for (ostel::Font* f : e.families.back().faces)
        if (f) face_id(e, f);
    return id;
}

// False means that the answer is not known yet or that there is no engine; an unknown family gives
// true with an empty list.
bool font_faces(Tree& t, std::string_view family, std::pmr::vector<Face_Style>& out) {
    out.clear();
    if (!t.text || t.text_ops != &text_engine_ops || !t.text->ok) return false;
    const Font_Index& ix = font_index(*t.text);
    if (!ix.built) return false;
    for (const auto& [name, faces] : ix.families) {
        if (!same_ignoring_case(name, family)) continue;
        for (const Font_Face_File& f : faces) {
            Face_Style st{f.weight, f.weights, f.italic, f.variable};
            // Two files may offer the same style, which is listed once.
            if (std::find(out.begin(), out.end(), st) == out.end()) out.push_back(st);
        }
        break;
    }
    // Upright before italic, then by weight, and static before variable at equal weight.
    std::sort(out.begin(), out.end(), [](const Face_Style& a, const Face_Style& b) {
        if (a.italic != b.italic) return !a.italic;
        if (a.weight != b.weight) return a.weight < b.weight;
        return !a.variable && b.variable;
    });
    return true;
}

void tree_fonts_follow(Tree& t) {
    if (!t.text || t.text_ops != &text_engine_ops || !t.text->ok) return;
    Text_Engine& e = *t.text;
    const Theme& th = t.theme_asked;
    bool moved = false;
    auto follow = [&](std::pmr::string& kept, const std::string& name) {
        if (std::string_view(kept) == std::string_view(name)) return;
        kept.assign(name);
        moved = true;
    };
    follow(e.ui_name, th.font_family);
    follow(e.mono_name, th.mono_family);
    // Position r here is also the index into role_names and role_family, so the three must keep
    // one order.
    const Text_Style* roles[text_role_count] = {&th.type.body,  &th.type.display, &th.type.headline,
                                                &th.type.title, &th.type.label,   &th.type.caption};
    for (std::size_t r = 0; r < text_role_count; ++r) follow(e.role_names[r], roles[r]->family);
    if (moved) theme_families_look(e);
    // Ids can move while the names stay, as when fonts_take loads a family that was missing, so
    // they are compared apart from moved.
    if (t.ui_family != e.ui_family || t.mono_family != e.mono_family || t.role_family != e.role_family)
        tree_fonts_changed(t);
}

void theme_families_look(Text_Engine& e) {
    auto resolve = [&](const std::pmr::string& name) -> Family_Id {
        // An id alone does not mean success: a failed family becomes 0 here, so the tree never
        // receives the id of an entry without fonts.
        Family_Id id = text_family(e, name);
        return id > 0 && id <= e.families.size() && e.families[id - 1].ok ? id : 0;
    };
    e.ui_family = resolve(e.ui_name);
    e.mono_family = resolve(e.mono_name);
    for (std::size_t r = 0; r < text_role_count; ++r) e.role_family[r] = resolve(e.role_names[r]);
}

std::vector<Font_Choice> font_choices(const Font_Index& index) {
    std::vector<Font_Choice> out;
    if (!index.built) return out;
    out.reserve(index.names.size());
    for (std::string_view name : index.names) {
        auto it = index.families.find(name);
        // all_of is true for an empty list, so a family without faces is ruled out first.
        const bool fixed = it != index.families.end() && !it->second.empty() &&
                           std::ranges::all_of(it->second, [](const Font_Face_File& f) { return f.fixed; });
        out.push_back({std::string(name), fixed});
    }
    return out;
}

}  // namespace veska
