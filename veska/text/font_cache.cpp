// The font index's cache file and the background scan that keeps it fresh.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/rich/rich_views.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {

// Keeps an index of the installed fonts without holding up the program. font_index uses a whole
// cache file at once while a thread compares the recorded directory times; with no usable cache,
// or changed times, the thread walks the directories. font_scan_main writes the cache and
// publishes the new index under the scanner's mutex, then fonts_take moves it into the engine and
// reloads what depended on the old one. fonts_start has to come first, since font_index walks on
// the calling thread when no wake function is set. tree_fonts_changed drops what a tree kept from
// earlier fonts.
constexpr std::string_view header = "veska-fonts\t3";
// The cache of a large font collection is a few MiB; more is no cache of ours.
constexpr std::size_t font_cache_max = 256u << 20;

// The number must fill the whole field: "12" passes, while an empty field, "12x" or a value beyond
// 64 bits fails.
bool parse_int(std::string_view s, std::int64_t& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && p == s.data() + s.size();
}

void put_dirs(std::string& out, std::string_view kind, const std::pmr::vector<Font_Dir>& dirs) {
    for (const Font_Dir& d : dirs) {
        out += kind;
        out += '\t';
        out += std::to_string(d.mtime);
        out += '\t';
        out += font_cache_escape(d.path);
        out += '\n';
    }
}

void copy_dirs(std::pmr::vector<Font_Dir>& to, const std::pmr::vector<Font_Dir>& from, std::pmr::memory_resource* m) {
    for (const Font_Dir& d : from) to.push_back({std::pmr::string(d.path, m), d.mtime});
}

// The recorded roots and directories are all unchanged.
bool unchanged(const Font_Index& check) {
    // Roots are compared in order, so a changed environment counts as a change too. A root that
    // does not exist has time -1 on both sides and stays equal until it appears.
    auto roots = font_dirs(std::pmr::get_default_resource());
    if (roots.size() != check.roots.size()) return false;
    for (std::size_t i = 0; i < roots.size(); ++i)
        if (roots[i] != check.roots[i].path || mtime_of(roots[i].c_str()) != check.roots[i].mtime) return false;
    for (const Font_Dir& d : check.dirs)
        if (mtime_of(d.path.c_str()) != d.mtime) return false;
    return true;
}

void start_thread(Font_Scanner& s) {
    // Cleared before the thread starts; later, it could wipe out the flag set by a scan that had
    // already ended.
    s.done = false;
    try {
        s.thread = std::thread(font_scan_main, std::ref(s));
    } catch (...) {
        font_scan_main(s);  // no thread: scan here
    }
}

void font_scan_start(Text_Engine& e, bool check) {
    Font_Scanner& s = e.font_scanner;
    // A joinable thread is either running or waiting for fonts_take to join it. A full scan asked
    // for now is remembered in again, while a mere check is dropped.
    if (s.thread.joinable()) {
        if (!check) s.again = true;
        return;
    }
    font_index_destroy(s.check);
    if (check) {
        // The allocator set here is what makes font_scan_main compare times first. The lists are
        // copied so that the thread never reads the engine's own index, which may be replaced
        // meanwhile.
        font_index_reset(s.check, std::pmr::get_default_resource());
        copy_dirs(s.check.roots, e.font_index.roots, s.check.allocator);
        copy_dirs(s.check.dirs, e.font_index.dirs, s.check.allocator);
    }
    start_thread(s);
}

}  // namespace

std::string font_cache_path() {
    std::string base = xdg::cache_home();
    if (base.empty()) return {};
    char name[32];
    std::snprintf(name, sizeof name, "fonts-v%d.idx", font_cache_version);
    return base + "/veska/" + name;
}

// Tabs separate fields and line feeds end lines, so neither may stand raw in a name or path. The
// backslash is doubled to keep the escapes unambiguous.
std::string font_cache_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

std::pmr::string font_cache_unescape(std::string_view s, std::pmr::memory_resource* mem) {
    std::pmr::string out(mem);
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char n = s[++i];
        // An unknown escape gives the character itself, which is also how a doubled backslash
        // becomes a single one.
        out += n == 'n' ? '\n' : n == 't' ? '\t' : n;
    }
    return out;
}

std::string font_cache_text(const Font_Index& ix) {
    std::string out(header);
    out += '\n';
    put_dirs(out, "root", ix.roots);
    put_dirs(out, "dir", ix.dirs);
    std::int64_t faces = 0;
    for (std::string_view name : ix.names) {
        auto it = ix.families.find(name);
        if (it == ix.families.end()) continue;
        for (const Font_Face_File& f : it->second) {
            // A face line has 16 fields: the kind, family and path, then 13 numbers.
            // font_cache_parse reads them by position, so the order here and there must change
            // together.
            out += "face\t" + font_cache_escape(name) + '\t' + font_cache_escape(f.path);
            for (std::int64_t v : {std::int64_t{f.face}, f.weight, f.weights[0], f.weights[1], std::int64_t{f.italic},
                                   std::int64_t{f.fixed}, std::int64_t{f.variable}, std::int64_t{f.width},
                                   std::int64_t{f.ranges[0]}, std::int64_t{f.ranges[1]}, std::int64_t{f.ranges[2]},
                                   std::int64_t{f.ranges[3]}, std::int64_t{f.glyphs}}) {
                out += '\t';
                out += std::to_string(v);
            }
            out += '\n';
            ++faces;
        }
    }
    // The closing line: a file cut short, or two writers mixed, is not taken for whole.
    out += "end\t" + std::to_string(faces) + '\n';
    return out;
}

// On false the index may hold the lines read so far, so the caller has to destroy it, as
// font_index does.
bool font_cache_parse(std::string_view text, Font_Index& ix, std::pmr::memory_resource* mem) {
    font_index_reset(ix, mem);
    bool first = true, ended = false, any_root = false;
    std::int64_t faces = 0;
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) return false;  // every line ends with a line feed
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (first) {
            // The header is compared whole, version number included, so a file in another format
            // is refused at its first line.
            if (line != header) return false;
            first = false;
            continue;
        }
        if (ended) return false;  // nothing may follow the closing line
        fields.clear();
        // Splits at tabs and keeps empty fields. At least one field is pushed even for an empty
        // line, so fields[0] below always exists.
        for (std::size_t at = 0;;) {
            std::size_t tab = line.find('\t', at);
            fields.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
            if (tab == std::string_view::npos) break;
            at = tab + 1;
        }
        std::int64_t v[13];
        if ((fields[0] == "root" || fields[0] == "dir") && fields.size() == 3) {
            // A damaged number costs this line only; a lost directory line does not make the file
            // invalid.
            if (!parse_int(fields[1], v[0])) continue;
            (fields[0] == "root" ? ix.roots : ix.dirs).push_back({font_cache_unescape(fields[2], mem), v[0]});
            any_root |= fields[0] == "root";
        } else if (fields[0] == "face" && fields.size() == 16) {
            bool ok = true;
            for (int i = 0; i < 13 && ok; ++i) ok = parse_int(fields[3 + i], v[i]);
            if (!ok) continue;
            Font_Face_File f{font_cache_unescape(fields[2], mem)};
            // Clamped before narrowing to int, so a damaged number cannot wrap: 70 becomes 63 and
            // -1 becomes 0.
            f.face = static_cast<int>(std::clamp<std::int64_t>(v[0], 0, 63));
            f.weight = v[1];
            f.weights = {v[2], v[3]};
            f.italic = v[4] != 0, f.fixed = v[5] != 0, f.variable = v[6] != 0;
            f.width = static_cast<int>(std::clamp<std::int64_t>(v[7], 0, 9));
            for (int i = 0; i < 4; ++i) f.ranges[i] = static_cast<std::uint32_t>(v[8 + i]);
            f.glyphs = static_cast<int>(std::clamp<std::int64_t>(v[12], 0, 65535));
            // The first face of a family creates its entry and later ones are appended, which
            // keeps the order of the file.
            std::pmr::string family = font_cache_unescape(fields[1], mem);
            auto it = ix.families.find(std::string_view(family));
            if (it == ix.families.end())
                it = ix.families.emplace(std::move(family), std::pmr::vector<Font_Face_File>(mem)).first;
            it->second.push_back(std::move(f));
            ++faces;
        } else if (fields[0] == "end" && fields.size() == 2) {
            // The count may exceed the faces read, because damaged face lines were skipped: "end
            // 5" after four good faces passes. A count below the faces read means the lines do not
            // belong together.
            if (!parse_int(fields[1], v[0]) || v[0] < faces) return false;
            ended = true;
        }
    }
    if (!ended) return false;
    // Runs once the families are complete, because names holds views of the map's keys.
    font_index_names(ix);
    // A file without a root line parses but is not taken as built, and font_index then asks for a
    // full scan.
    ix.built = any_root;
    return true;
}

bool font_cache_write(const std::string& path, std::string_view text) {
    std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0) {
        std::string dir = path.substr(0, slash);
        // Creates each parent in turn: for /a/b/f.idx it makes /a, then /a/b. Results are ignored
        // because most parents exist already, and a real failure shows when the file is written.
        for (std::size_t at = 1; at <= dir.size(); ++at)
            if (at == dir.size() || dir[at] == '/') ::mkdir(dir.substr(0, at).c_str(), 0755);
    }
    return bool(files::write_atomic(path, text));
}

void font_scan_main(Font_Scanner& s) {
    // Nothing changed, so nothing is published and the engine keeps the index it read from the
    // cache.
    if (s.check.allocator && unchanged(s.check)) {
        s.done = true;
        return;
    }
    Font_Index fresh;
    font_index_build(fresh, std::pmr::get_default_resource(), &s.quit);
    // A walk stopped by quit is incomplete and must reach neither the cache file nor the engine.
    if (!fresh.built) {
        font_index_destroy(fresh);
        s.done = true;
        return;
    }
    // A failed write is ignored: the index is still published, and only the next start loses the
    // benefit.
    if (!s.cache_path.empty()) font_cache_write(s.cache_path, font_cache_text(fresh));
    {
        // The walk and the file write are over by now, so the lock is held just for the hand-over.
        // An earlier result that nobody took is freed first.
        std::lock_guard lock(s.mu);
        font_index_destroy(s.result);
        s.result = std::move(fresh);
        s.has_result = true;
    }
    // Called after the lock is released, so a wake function that leads to fonts_take does not meet
    // a held mutex. As done is set later still, that call may take the index and leave the join to
    // a following one.
    if (s.wake) s.wake(s.wake_user);
    s.done = true;
}

void font_scanner_stop(Font_Scanner& s) {
    // quit makes a running walk stop early, so the join is short. The indexes are freed only after
    // it, when no thread can touch them.
    s.quit = true;
    if (s.thread.joinable()) s.thread.join();
    font_index_destroy(s.check);
    font_index_destroy(s.result);
    s.has_result = false;
}

void fonts_start(Text_Engine& e, void (*wake)(void* user), void* user) {
    e.font_scanner.wake = wake;
    e.font_scanner.wake_user = user;
    e.font_scanner.cache_path = font_cache_path();
}

const Font_Index& font_index(Text_Engine& e) {
    Font_Scanner& s = e.font_scanner;
    if (e.font_index.built) return e.font_index;
    // No one could be told about a background result, so the walk happens here and the caller
    // waits for it.
    if (!s.wake) {
        font_index_build(e.font_index, std::pmr::get_default_resource(), nullptr);
        return e.font_index;
    }
    // The index returned here and at the end may still be unbuilt. Callers test built;
    // family_load, for one, marks its family as pending.
    if (s.asked) return e.font_index;
    s.asked = true;
    bool have = false;
    std::string text = s.cache_path.empty() ? std::string() : files::read_small_file(s.cache_path, font_cache_max, &have);
    Font_Index read;
    if (have &&
        font_cache_parse(text, read, std::pmr::get_default_resource()) && read.built) {
        font_index_destroy(e.font_index);
        e.font_index = std::move(read);
        // The cached index serves from now on, and the check replaces it only if a directory has
        // changed.
        font_scan_start(e, true);
    } else {
        font_index_destroy(read);
        font_scan_start(e, false);
    }
    return e.font_index;
}

bool fonts_take(Text_Engine& e) {
    Font_Scanner& s = e.font_scanner;
    // done means that the thread has nothing left but to return, so the join does not stall this
    // turn.
    if (s.thread.joinable() && s.done) {
        s.thread.join();
        if (s.again) {
            s.again = false;
            // Without the recorded times the restarted scan goes straight to a full walk.
            font_index_destroy(s.check);
            start_thread(s);
        }
    }
    // Looked at every turn: the flag alone until a scan has published an index.
    if (!s.has_result.load(std::memory_order_acquire)) return false;
    std::unique_lock lock(s.mu);
    if (!s.has_result) return false;
    Font_Index taken = std::move(s.result);
    s.result = Font_Index{};
    s.has_result = false;
    // The index is now local, so the lock is released before the slow font loading below.
    lock.unlock();
    font_index_destroy(e.font_index);
    e.font_index = std::move(taken);
    // Families that were not found are loaded again; the failed entry stays unused.
    for (auto& [key, id] : e.family_ids) {
        if (id == 0 || id > e.families.size() || e.families[id - 1].ok) continue;
        e.families[id - 1].pending = false;
        Font_Family again = family_load(e, e.families[id - 1].asked);
        if (!again.ok) {
            family_destroy(e, again);
            continue;
        }
        e.families.push_back(std::move(again));
        // Ids count from 1, so the new last entry has the size as its id. Writing it to the map
        // sends later lookups of that name to the loaded family.
        id = static_cast<Family_Id>(e.families.size());
        for (ostel::Font* f : e.families.back().faces)
            if (f) face_id(e, f);
    }
    // Has to follow the loop, since it looks the theme's names up through the ids changed there.
    theme_families_look(e);
    fallback_forget_index(e);
    typeset_faces_retry(e);
    e.lines.clear();  // laid out with the fonts that were there before
    return true;
}

void tree_fonts_changed(Tree& t) {
    // The text pointer is read as this engine only when the operations are this engine's too.
    if (t.text && t.text_ops == &text_engine_ops) {
        t.ui_family = t.text->ui_family;
        t.mono_family = t.text->mono_family;
        t.role_family = t.text->role_family;
    }
    // Text can change size anywhere, and with it the layout around it, so all living nodes are
    // laid out and painted again.
    for (std::uint32_t i = 1; i < t.node_count; ++i) {
        Node_Data& d = t.slot(i);
        if (!d.has(Node_Flag::Alive)) continue;
        d.set(Node_Flag::Dirty_Layout);
        d.set(Node_Flag::Dirty_Paint);
        d.clear(Node_Flag::Blink_Only);
    }
    for (auto& [n, layer] : t.layers)
        if (Node_Data* d = node_get(t, n)) d->set(Node_Flag::Layer_Dirty);
    // What views keep of text set in the fonts before.
    if (Rich_Views* rv = rich_views_find(t)) {
        for (auto& [n, md] : rv->md_views) md_view_cache_clear(t, md);
        for (auto& [n, st] : rv->styled) st.have = false;
    }
    if (t.text_areas)
        for (auto& [n, area] : t.text_areas->areas) {
            // Line positions and cached text layouts were measured with the old fonts.
            area.tops_valid = false;
            area.cum_valid = false;
            area.rich_cache.clear();
            area.table_cache.clear();
        }
    // The rows, the measured size and the glyphs all came from the old font, so they are dropped
    // together.
    for (auto& [n, term] : t.terminals) {
        for (Term_Row& r : term.rows) r.valid = false;
        term.px = {};
        term.glyphs.clear();
    }
    if (node_get(t, t.root)) mark_layout_dirty(t, t.root);
}

}  // namespace veska
