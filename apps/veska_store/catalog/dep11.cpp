// The Debian archive's DEP-11 catalogue: a stream of YAML documents read line by line for
// the subset these files use.
#include <glob.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <unordered_set>

#include "apps/pkgnames/pkgnames.hpp"
#include "apps/veska_store/catalog/catalog.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_store {

using ostel::ucd::trim_white_space;

namespace {

// Reads DEP-11 files line by line into app records, one for each Debian package. dep11_load
// chooses the files, dep11_read_files reads them, and dep11_scan cuts each text at its "---"
// lines. scan_document then sends every line to top_level or section_line, which collect slices in
// a Doc, and finish copies a kept Doc into an App. Those slices require the file's text to live
// until finish has run. Grouping waits until all files are read, because it drops repeated ids and
// joins components of one package across files.
constexpr std::size_t MAX_SHOTS = 6;

// Calls `fn` with each line of `text`, without its line feed and a carriage return before it.
template <class Fn>
void each_line(std::string_view text, Fn fn) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        // Without a line feed nl is npos and substr gives the rest. A text ending in a line feed
        // yields no extra empty line, while an empty line in the middle is still passed on.
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        fn(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

// True when the value after a language key holds no text itself and the description follows on the
// deeper lines.
bool block_indicator(std::string_view v) {
    return v.empty() || v == "|" || v == ">" || v == "|-" || v == ">-" || v == "|+" || v == ">+";
}

// What one component document says, as slices of the file's text until it is kept.
struct Doc {
    std::string_view id, type, package, license, homepage;
    std::string_view name_c, name_en, name_gb, summary_c, summary_en, summary_gb;
    // Lines under "Name", one for each language, "C" included.
    std::int64_t name_count = 0;
    std::string_view developer;
    std::vector<std::string_view> categories, keywords, shots;
    // Owned strings, unlike the slices around them, because a description is joined from several
    // lines.
    std::string desc_c, desc_gb;
    std::string_view stock, cached_name;
    // Path of the cached icon nearest to 64 wide so far; whether the file exists is asked once, in
    // finish.
    std::string candidate;
    // Starts above any distance an accepted width can have, so the first valid one is taken.
    std::int64_t best = std::int64_t{1} << 30;
    std::string_view desktop_id;
    bool desktop_id_set = false;
    // Parser state.
    std::string_view section, icon_sub, launch_sub, kw_sub, dev_sub, shot_sub, desc_lang;
    // desc_block is on while deeper lines belong to the language in desc_lang; shot_taken limits
    // each screenshot to one address.
    bool desc_block = false, shot_taken = false;
};

struct File_State {
    // Put in front of screenshot addresses that do not start with "http"; empty until a document
    // of the file gives a MediaBaseUrl.
    std::string media_base;
    std::string icon_dir;  // empty until the file names a plain Origin
};

// Starts a new section. The nested keys are cleared first, so that a "name" or "cached" opened in
// one section cannot affect lines of the next. A line without a colon leaves the section empty,
// and the lines under it are then ignored.
void top_level(Doc& d, std::string_view content) {
    d.section = {};
    d.icon_sub = d.launch_sub = d.kw_sub = d.dev_sub = d.shot_sub = d.desc_lang = {};
    d.desc_block = false;
    Kv kv = split_kv(content);
    if (!kv.ok) return;
    d.section = kv.key;
    if (kv.key == "ID")
        d.id = kv.value;
    else if (kv.key == "Type")
        d.type = kv.value;
    else if (kv.key == "Package")
        d.package = kv.value;
    else if (kv.key == "ProjectLicense")
        d.license = kv.value;
}

// Follows a nested list: a key without a value, such as "cached:", sets icon_sub, a "- name:
// x.png" item sets cached_name, and a later "width" line of that item is judged against both. The
// name therefore has to come before its width.
void icon_line(Doc& d, const File_State& f, std::string_view content, bool item) {
    if (item) {
        if (d.icon_sub != "cached") return;
        Kv kv = split_kv(content.substr(2));
        if (kv.ok && kv.key == "name") d.cached_name = kv.value;
        return;
    }
    Kv kv = split_kv(content);
    if (!kv.ok) return;
    if (kv.value.empty()) {
        d.icon_sub = kv.key;
    } else if (kv.key == "stock") {
        d.stock = kv.value;
    } else if (kv.key == "width" && d.icon_sub == "cached" && !d.cached_name.empty()) {
        long w = 0;
        auto [end, ec] = std::from_chars(kv.value.data(), kv.value.data() + kv.value.size(), w);
        if (ec != std::errc{} || end != kv.value.data() + kv.value.size() || w < 0 || w > 1 << 20) return;
        std::int64_t dist = std::abs(w - 64);
        // For widths 48, 64 and 128 the distances are 16, 0 and 64, so 64 replaces 48 and 128 is
        // passed over. On a tie the earlier one stays.
        if (dist >= d.best) return;
        // Recorded before the name is checked, so a refused name at the nearest width clears the
        // path instead of leaving that of a farther size; finish then falls back to the stock
        // name.
        d.best = dist;
        // Only a plain file name under a known icon folder makes a path.
        if (f.icon_dir.empty() || !plain_file_name(d.cached_name)) {
            d.candidate.clear();
            return;
        }
        d.candidate = f.icon_dir + "/" + std::to_string(w) + "x" + std::to_string(w) + "/" + std::string(d.cached_name);
    }
}

void description_line(Doc& d, std::size_t indent, std::string_view content, bool item) {
    if (item) return;
    // Language keys stand at indent 2 and their text deeper, which is how a text line containing a
    // colon is told from a key.
    if (indent == 2) {
        Kv kv = split_kv(content);
        if (!kv.ok) return;
        d.desc_lang = kv.key;
        d.desc_block = true;
        if (block_indicator(kv.value)) return;
        desc_append(d.desc_c, d.desc_gb, d.desc_lang, kv.value);
        // A value on the key's own line is the whole text, so deeper lines after it are not
        // joined.
        d.desc_block = false;
    } else if (indent >= 3 && d.desc_block) {
        desc_append(d.desc_c, d.desc_gb, d.desc_lang, trim_white_space(content));
    }
}

// An item at indent 0 begins a new screenshot, while a deeper item is an entry of its thumbnails
// list. The first address met, from a thumbnail or from "source-image", is the one kept for that
// screenshot.
void screenshot_line(Doc& d, std::size_t indent, std::string_view content, bool item) {
    if (item && indent == 0) {
        d.shot_taken = false;
        Kv kv = split_kv(content.substr(2));
        // The item's own line may already open a nested key, as in "- thumbnails:"; a key with a
        // value there opens none.
        d.shot_sub = kv.ok && kv.value.empty() ? kv.key : std::string_view{};
        return;
    }
    if (item) {
        if (d.shot_sub != "thumbnails" || d.shot_taken || d.shots.size() >= MAX_SHOTS) return;
        Kv kv = split_kv(content.substr(2));
        if (kv.ok && kv.key == "url") {
            d.shots.push_back(kv.value);
            d.shot_taken = true;
        }
        return;
    }
    Kv kv = split_kv(content);
    if (!kv.ok) return;
    if (kv.value.empty()) {
        d.shot_sub = kv.key;
    } else if (kv.key == "url" && d.shot_sub == "source-image" && !d.shot_taken && d.shots.size() < MAX_SHOTS) {
        d.shots.push_back(kv.value);
        d.shot_taken = true;
    }
}

// Hands the line to the reader of the open section. Sections not named here fall through without
// effect, so unknown keys in a document do no harm to the fields already collected.
void section_line(Doc& d, const File_State& f, std::size_t indent, std::string_view content, bool item,
                  std::string_view item_text) {
    std::string_view s = d.section;
    if (s == "Icon") return icon_line(d, f, content, item);
    if (s == "Description") return description_line(d, indent, content, item);
    if (s == "Screenshots") return screenshot_line(d, indent, content, item);
    if (s == "Categories") {
        if (item) d.categories.push_back(item_text);
        return;
    }
    Kv kv = split_kv(content);
    if (s == "Keywords") {
        if (item) {
            // Items count only under the "C" key, which keeps translated keywords out.
            if (d.kw_sub == "C") d.keywords.push_back(item_text);
        } else if (kv.ok) {
            d.kw_sub = kv.key;
        }
        return;
    }
    if (s == "Launchable") {
        if (item) {
            // The first desktop-id is kept; the flag, not the text, marks it as taken, so an empty
            // first entry counts too.
            if (d.launch_sub == "desktop-id" && !d.desktop_id_set) {
                d.desktop_id = item_text;
                d.desktop_id_set = true;
            }
        } else if (kv.ok) {
            d.launch_sub = kv.key;
        }
        return;
    }
    if (!kv.ok) return;
    if (s == "Url") {
        if (kv.key == "homepage") d.homepage = kv.value;
    } else if (s == "Name" || s == "Summary") {
        if (item) return;
        bool name = s == "Name";
        if (name) ++d.name_count;
        if (kv.key == "C") (name ? d.name_c : d.summary_c) = kv.value;
        if (kv.key == "en") (name ? d.name_en : d.summary_en) = kv.value;
        if (kv.key == "en-GB") (name ? d.name_gb : d.summary_gb) = kv.value;
    } else if (s == "DeveloperName") {
        if (kv.key == "C") d.developer = kv.value;
    } else if (s == "Developer") {
        // The name is nested two deep: "name:" without a value sets dev_sub, and the "C" line
        // below it gives the developer.
        if (kv.value.empty())
            d.dev_sub = kv.key;
        else if (d.dev_sub == "name" && kv.key == "C")
            d.developer = kv.value;
    }
}

std::string_view first_of(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
    return !a.empty() ? a : !b.empty() ? b : !c.empty() ? c : d;
}

// Copies the slices, so the app no longer depends on the file's text.
std::vector<std::string> strings(const std::vector<std::string_view>& v) { return {v.begin(), v.end()}; }

// The kept component as an app; none for a document that is not a desktop application.
bool finish(Doc& d, const File_State& f, std::vector<App>& out, std::int64_t* refused) {
    // A header document has no such type and leaves here uncounted; refused counts desktop
    // applications whose package name fails the next check.
    if (d.type != "desktop-application" || d.package.empty()) return false;
    // A package of the archive, named without an architecture.
    if (!pkgnames::package_word(d.package) || d.package.find(':') != std::string_view::npos) {
        if (refused) ++*refused;
        return false;
    }
    App a;
    a.id = d.id;
    // British English first, then the untranslated text, then "en"; a component without any of
    // them shows its id.
    a.name = first_of(d.name_gb, d.name_c, d.name_en, d.id);
    a.summary = first_of(d.summary_gb, d.summary_c, d.summary_en, {});
    a.description = strip_markup(!d.desc_gb.empty() ? d.desc_gb : d.desc_c);
    a.developer = d.developer;
    a.license = d.license;
    a.homepage = d.homepage;
    a.categories = strings(d.categories);
    a.keywords = strings(d.keywords);
    for (std::string_view url : d.shots) {
        if (!f.media_base.empty() && !url.starts_with("http"))
            a.screenshots.push_back(f.media_base + "/" + std::string(url));
        else
            a.screenshots.emplace_back(url);
    }
    // A stock name is a name in the icon theme, never a path.
    std::string_view stock = plain_file_name(d.stock) ? d.stock : std::string_view{};
    // A cached file that is not on disk gives way to the stock name, not to another size. Both
    // choices are views, and the assignment copies the one taken.
    a.icon = !d.candidate.empty() && path_exists(d.candidate) ? std::string_view(d.candidate) : stock;
    std::string_view desktop = d.desktop_id;
    if (desktop.size() >= 8 && desktop.ends_with(".desktop")) desktop.remove_suffix(8);
    a.desktop_id = desktop;
    a.has = source_bit(Source::Debian);
    // The "C" line is not a translation: "C" plus 12 languages is a count of 13 and gives 12.
    a.langs = d.name_count - 1;
    a.pkg = d.package;
    out.push_back(std::move(a));
    return true;
}

void scan_document(std::string_view doc, File_State& f, std::string_view icon_root, std::vector<App>& out,
                   std::int64_t* refused) {
    // Kept in the file state, not in the Doc, because the header document's base and origin apply
    // to the component documents after it.
    if (std::string_view base = header_value(doc, "MediaBaseUrl"); !base.empty()) f.media_base = base;
    // An origin that is not a plain name clears the folder, and icon_line then builds no paths
    // until a later document gives a usable one.
    if (std::string_view origin = header_value(doc, "Origin"); !origin.empty())
        f.icon_dir = plain_file_name(origin) ? std::string(icon_root) + "/" + std::string(origin) : std::string();
    Doc d;
    each_line(doc, [&](std::string_view line) {
        std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string_view::npos) return;
        std::string_view content = line.substr(indent);
        if (content == "---") return;
        bool item = content.starts_with("- ");
        std::string_view item_text = item ? trim_white_space(content.substr(2)) : std::string_view{};
        // These lists may stand at column 0 under their key, so an unindented "- " line belongs to
        // the open section; treating it as a top-level key would close that section.
        if (indent == 0 && !item)
            top_level(d, content);
        else
            section_line(d, f, indent, content, item, item_text);
    });
    finish(d, f, out, refused);
}

}  // namespace

// Cuts at the first colon, so further colons, as in a web address, stay in the value. The key is
// not trimmed; callers pass the line without its indent.
Kv split_kv(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    Kv kv{line.substr(0, colon), trim_white_space(line.substr(colon + 1)), true};
    std::string_view& v = kv.value;
    // Quotes go only as a matching pair; the length test keeps a lone quote character from being
    // taken for both ends.
    if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return kv;
}

std::string_view header_value(std::string_view text, std::string_view key) {
    std::string_view found;
    bool done = false;
    each_line(text, [&](std::string_view line) {
        // The colon must follow the key directly, so "Origin" does not match "Origins:", and
        // indented lines do not match. each_line cannot be stopped early, hence the flag; it is
        // set even when the first match has an empty value.
        if (done || !line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') return;
        found = split_kv(line).value;
        done = true;
    });
    return found;
}

// Ranks a package's components by how well they name it. For package "foo", the name "Foo" scores
// 100 + 50 - 3 = 147 and "Foo - Editor" scores 0 + 0 - 12 = -12. Length is in bytes, capped so
// that the cast to int cannot overflow.
int pkg_score(const App& app) {
    int score = 0;
    if (ostel::ucd::lower_case(app.name) == app.pkg) score += 100;
    if (app.name.find(" - ") == std::string::npos && app.name.find(" \u2014 ") == std::string::npos) score += 50;
    return score - static_cast<int>(std::min<std::size_t>(app.name.size(), 1 << 20));
}

void dep11_scan(std::string_view text, std::string_view icon_root, std::vector<App>& out, std::int64_t* refused) {
    // One state for each file, so a media base or origin does not carry over into the next.
    File_State f;
    std::size_t doc_start = 0, at = 0;
    while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        // The separator line goes into neither document. Text before the first one is scanned as
        // well; if it is empty, finish drops it for having no type.
        if (trim_white_space(text.substr(at, end - at)) == "---") {
            scan_document(text.substr(doc_start, at - doc_start), f, icon_root, out, refused);
            doc_start = nl == std::string_view::npos ? text.size() : nl + 1;
        }
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    // The last document has no separator after it and would be lost without this call.
    scan_document(text.substr(doc_start), f, icon_root, out, refused);
}

std::vector<App> dep11_group(std::vector<App> apps) {
    std::unordered_set<std::string> seen;
    std::unordered_map<std::string, std::size_t> group_of;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        // The first component with an id wins, so the order of the files decides between
        // duplicates. A dropped one does not reach its package's group or the also list.
        if (!seen.insert(apps[i].id).second) continue;
        // try_emplace gives a new package the next group number and leaves a known one alone, so
        // groups keep the order in which packages first appear.
        auto [it, fresh] = group_of.try_emplace(apps[i].pkg, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(i);
    }
    std::vector<App> out;
    out.reserve(groups.size());
    for (const auto& g : groups) {
        std::size_t best = g[0];
        int best_score = pkg_score(apps[best]);
        for (std::size_t k = 1; k < g.size(); ++k)
            if (int s = pkg_score(apps[g[k]]); s > best_score) best = g[k], best_score = s;
        // Only the chosen component is moved from; the others stay whole, so their names can still
        // be read below.
        App a = std::move(apps[best]);
        if (g.size() > 1)
            for (std::size_t k : g)
                if (k != best) a.also.push_back(apps[k].name);
        index_text(a);
        out.push_back(std::move(a));
    }
    return out;
}

Dep11_Read dep11_read_files(const std::vector<std::string>& files, std::string_view icon_root) {
    Dep11_Read r;
    std::vector<App> all;
    all.reserve(4096);
    for (const auto& path : files)
        if (auto text = read_maybe_gz(path)) {
            ++r.files;
            dep11_scan(*text, icon_root, all, &r.refused);
        }
    r.apps = dep11_group(std::move(all));
    return r;
}

Dep11_Read dep11_load() {
    std::vector<std::string> files;
    // A variable that is set but empty counts as unset.
    if (const char* one = std::getenv("TANVO_STORE_CATALOG"); one && *one) {
        files.emplace_back(one);
    } else {
        std::unordered_set<std::string> names;
        for (std::string_view dir : DEP11_DIRS) {
            for (const char* pattern : {"*.yml.gz", "*.yml"}) {
                std::string pat = std::string(dir) + "/" + pattern;
                glob_t g{};
                if (::glob(pat.c_str(), 0, nullptr, &g) == 0) {
                    for (std::size_t i = 0; i < g.gl_pathc; ++i) {
                        std::string path = g.gl_pathv[i];
                        // Compares file names without their folder, so a name found in an earlier
                        // directory hides the same name in a later one. "x.yml.gz" and "x.yml"
                        // differ and are both read; dep11_group then removes the repeated ids.
                        if (names.insert(path.substr(path.rfind('/') + 1)).second) files.push_back(path);
                    }
                }
                ::globfree(&g);
            }
        }
    }
    return dep11_read_files(files, "/var/lib/swcatalog/icons");
}

}  // namespace veska_store
