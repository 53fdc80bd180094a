// Flathub's AppStream catalogue: a scanner over the raw XML for the elements the store
// keeps, not a general XML reader.
#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <optional>

#include "apps/veska_store/catalog/catalog.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_store {

using ostel::ucd::trim_white_space;

namespace {

// Scans AppStream XML by plain substring search and turns each desktop component that carries a
// Flatpak bundle into an app record. appstream_scan cuts out one component block at a time and
// hands its content to component, which looks up child elements through elems and attr and lets
// small helpers choose the icon, screenshots and verified publisher. Elements and attribute values
// are views into the caller's XML, so that text must stay alive until component has copied what it
// keeps into the App. The search texts are built last, from the filled record.
struct Xml_Elem {
    std::string_view attrs;  // the start tag after the name, without ">" or "/>"
    std::string_view text;   // up to the first end tag of the same name
};

// Collects the elements of one name in document order by searching for "<name", then ">", then
// "</name>". It resumes after each end tag, so an element is not searched for others of its own
// name. A start tag without its ">" or its end tag stops the scan, and what was found before it is
// still returned.
std::vector<Xml_Elem> elems(std::string_view text, std::string_view name) {
    std::vector<Xml_Elem> out;
    std::string open = "<" + std::string(name), close = "</" + std::string(name) + ">";
    std::size_t at = 0;
    while (true) {
        std::size_t p = text.find(open, at);
        if (p == std::string_view::npos) break;
        std::size_t after = p + open.size();
        if (after >= text.size()) break;
        char c = text[after];
        // The name must end here, otherwise "<icon" would also match "<icons>". Such a longer name
        // is skipped and the search goes on behind it.
        if (c != '\t' && c != '\n' && c != ' ' && c != '/' && c != '>') {
            at = after;
            continue;
        }
        std::size_t gt = text.find('>', after);
        if (gt == std::string_view::npos) break;
        // The bound on gt - 1 keeps the test inside the attribute part. For "<id>" gt equals
        // after, so the character before ">" belongs to the name; for "<id/>" gt - 1 equals after,
        // and the element gets empty attributes and text.
        if (text[gt - 1] == '/' && gt - 1 >= after) {
            out.push_back({text.substr(after, gt - 1 - after), {}});
            at = gt + 1;
            continue;
        }
        std::size_t end = text.find(close, gt + 1);
        if (end == std::string_view::npos) break;
        out.push_back({text.substr(after, gt - after), text.substr(gt + 1, end - gt - 1)});
        at = end + close.size();
    }
    return out;
}

// Reads a double-quoted attribute value as a view. A missing attribute, an unterminated value and
// an empty value all give an empty result, so callers cannot tell them apart.
std::string_view attr(std::string_view attrs, std::string_view name) {
    std::string needle = std::string(name) + "=\"";
    std::size_t at = 0;
    while (true) {
        std::size_t p = attrs.find(needle, at);
        if (p == std::string_view::npos) return {};
        // A match has to start the attributes or follow white space, so that asking for "lang"
        // does not hit the tail of "xml:lang".
        if (p == 0 || attrs[p - 1] == '\t' || attrs[p - 1] == '\n' || attrs[p - 1] == ' ') {
            std::size_t v = p + needle.size();
            std::size_t q = attrs.find('"', v);
            return q == std::string_view::npos ? std::string_view{} : attrs.substr(v, q - v);
        }
        at = p + 1;
    }
}

// Elements are slices of the scanned text: a copy outlives the list it came from.
std::optional<Xml_Elem> untranslated(const std::vector<Xml_Elem>& list) {
    // The first element without a language wins; when every one carries xml:lang the caller gets
    // none, and converted turns that into an empty string.
    for (const auto& e : list)
        if (attr(e.attrs, "xml:lang").empty()) return e;
    return std::nullopt;
}

std::optional<Xml_Elem> first_typed(const std::vector<Xml_Elem>& list, std::string_view type) {
    for (const auto& e : list)
        if (attr(e.attrs, "type") == type) return e;
    return std::nullopt;
}

// The whole text must be one decimal number that fits a long. "64px", an empty value and an
// overflow all give 0, which icon_of replaces by 64 and screenshots_of passes over.
long number(std::string_view s) {
    long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc{} && end == s.data() + s.size() ? v : 0;
}

std::string converted(const std::optional<Xml_Elem>& e) { return e ? strip_markup(e->text) : std::string(); }

// Prefers the cached icon file whose width is nearest to 64 and falls back to a stock name. With
// files of widths 128 and 48, the distances are 64 and 16, so the 48 one is taken; on equal
// distances the earlier one stays.
std::string icon_of(std::string_view content, std::string_view icon_dir) {
    std::string icon;
    bool chosen = false;
    long best = 1L << 30;
    for (const auto& e : elems(content, "icon")) {
        std::string_view type = attr(e.attrs, "type");
        std::string_view name = trim_white_space(e.text);
        if (type == "stock" && !chosen) {
            // A stock name is a name in the icon theme, never a path.
            if (plain_file_name(name)) icon = name;
            // Set even when the name was refused, so a later stock entry is not tried. A cached
            // icon does not look at this flag and can still replace the stock name.
            chosen = true;
        } else if (type == "cached") {
            long w = number(attr(e.attrs, "width"));
            // A missing, unreadable or out-of-range width counts as 64, which also decides the
            // folder: the file is then looked for under "64x64".
            if (w <= 0 || w > 1 << 20) w = 64;
            long dist = std::labs(w - 64);
            // The cheap tests come before path_exists, so the disk is asked only about an icon
            // that would win. best moves after the file is found, which leaves a farther size
            // eligible when a nearer one is missing.
            if (dist >= best || !plain_file_name(name)) continue;
            std::string path = std::string(icon_dir) + "/" + std::to_string(w) + "x" + std::to_string(w) + "/" +
                               std::string(name);
            if (!path_exists(path)) continue;
            icon = std::move(path);
            chosen = true;
            best = dist;
        }
    }
    return icon;
}

// Gives one address per screenshot of the first list: its widest thumbnail of at most 1600, or the
// source image when no thumbnail qualifies. For thumbnails of 752, 1248 and 2048 the 1248 one is
// taken.
std::vector<std::string> screenshots_of(std::string_view content) {
    std::vector<std::string> urls;
    auto lists = elems(content, "screenshots");
    if (lists.empty()) return urls;
    for (const auto& shot : elems(lists[0].text, "screenshot")) {
        // Counts addresses collected, not screenshots seen, so a screenshot without a usable image
        // takes none of the six places.
        if (urls.size() >= 6) break;
        std::string_view source, thumb;
        long widest = 0;
        for (const auto& img : elems(shot.text, "image")) {
            std::string_view type = attr(img.attrs, "type");
            if (type == "source") {
                source = trim_white_space(img.text);
            } else if (type == "thumbnail") {
                long w = number(attr(img.attrs, "width"));
                if (w > widest && w <= 1600) {
                    thumb = trim_white_space(img.text);
                    widest = w;
                }
            }
        }
        std::string_view url = !thumb.empty() ? thumb : source;
        if (!url.empty()) urls.emplace_back(url);
    }
    return urls;
}

// Names the publisher of a verified app. A website beats a login name whichever comes first: the
// website branch overwrites, while the login branch yields once named is set.
std::string verified_of(std::string_view content) {
    auto custom = elems(content, "custom");
    if (custom.empty()) return {};
    bool verified = false;
    std::string_view name;
    bool named = false;
    for (const auto& v : elems(custom[0].text, "value")) {
        std::string_view key = attr(v.attrs, "key");
        std::string_view text = trim_white_space(v.text);
        if (key == "flathub::verification::verified") {
            verified = text == "true";
        } else if (key == "flathub::verification::website") {
            name = text;
            named = true;
        } else if (key == "flathub::verification::login_name" && !named) {
            name = text;
            named = true;
        }
    }
    // Tested after the loop because the verified value may stand before or after the names.
    if (!verified) return {};
    // The fallback wording keeps the result non-empty, since an empty verified_by means the app is
    // unchecked.
    return name.empty() ? std::string("its makers") : std::string(name);
}

// One component's content as an app; false when it lacks an id or a Flatpak bundle.
bool component(std::string_view content, std::string_view icon_dir, App& a, std::int64_t* refused) {
    // The id, bundle and ref are checked before the first write to the record, so a refused
    // component leaves it untouched.
    auto ids = elems(content, "id");
    if (ids.empty()) return false;
    std::optional<Xml_Elem> bundle = first_typed(elems(content, "bundle"), "flatpak");
    if (!bundle) return false;
    std::string_view ref = trim_white_space(bundle->text);
    if (ref.empty()) return false;
    // The ref reaches flatpak's command line and the library: only its own grammar passes.
    if (!flatpak_ref_word(ref)) {
        // Counts only a ref that is present but malformed; a component with no id or no Flatpak
        // bundle is left out without being counted.
        if (refused) ++*refused;
        return false;
    }
    a.id = trim_white_space(ids[0].text);
    a.ref = ref;
    a.has = source_bit(Source::Flathub);
    auto names = elems(content, "name");
    a.name = converted(untranslated(names));
    if (a.name.empty()) a.name = a.id;
    a.langs = static_cast<std::int64_t>(names.size()) - 1;
    a.summary = converted(untranslated(elems(content, "summary")));
    a.developer = converted(untranslated(elems(content, "developer_name")));
    // The developer may be given as a flat developer_name or as a name nested in developer; the
    // nested form is read only when the flat one gave nothing.
    if (a.developer.empty())
        if (auto dev = elems(content, "developer"); !dev.empty())
            a.developer = converted(untranslated(elems(dev[0].text, "name")));
    if (auto lic = elems(content, "project_license"); !lic.empty()) a.license = strip_markup(lic[0].text);
    a.homepage = converted(first_typed(elems(content, "url"), "homepage"));
    a.description = converted(untranslated(elems(content, "description")));
    if (auto cats = elems(content, "categories"); !cats.empty())
        for (const auto& c : elems(cats[0].text, "category")) a.categories.emplace_back(trim_white_space(c.text));
    if (auto kws = elems(content, "keywords"); !kws.empty())
        for (const auto& k : elems(kws[0].text, "keyword"))
            if (attr(k.attrs, "xml:lang").empty()) a.keywords.emplace_back(trim_white_space(k.text));
    a.icon = icon_of(content, icon_dir);
    if (auto l = first_typed(elems(content, "launchable"), "desktop-id")) {
        std::string_view d = trim_white_space(l->text);
        if (d.ends_with(".desktop")) d.remove_suffix(8);
        a.desktop_id = d;
    }
    // Takes the version of the first release as listed; the releases' dates are not compared.
    if (auto rel = elems(content, "releases"); !rel.empty())
        if (auto r = elems(rel[0].text, "release"); !r.empty()) a.flat_version = attr(r[0].attrs, "version");
    a.screenshots = screenshots_of(content);
    a.verified_by = verified_of(content);
    return true;
}

}  // namespace

// Follows symbolic links, so a dangling link counts as missing, as does any other failure of stat.
bool path_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<App> appstream_scan(std::string_view xml, std::string_view icon_dir, std::int64_t* refused) {
    std::vector<App> out;
    // Room set aside to avoid regrowth, not a limit on the number of apps.
    out.reserve(5000);
    constexpr std::string_view OPEN = "<component", CLOSE = "</component>";
    std::size_t at = 0;
    while (true) {
        std::size_t p = xml.find(OPEN, at);
        if (p == std::string_view::npos) break;
        std::size_t after = p + OPEN.size();
        if (after >= xml.size()) break;
        // The enclosing "<components" starts with the same letters; its "s" fails this test and
        // the scan moves into its content.
        if (xml[after] != '>' && xml[after] != ' ') {
            at = after;
            continue;
        }
        std::size_t end = xml.find(CLOSE, p);
        if (end == std::string_view::npos) break;
        std::string_view block = xml.substr(p, end - p);
        // Moved past the block before any check on it, so each continue below goes on to the next
        // component.
        at = end + CLOSE.size();
        std::size_t gt = block.find('>');
        if (gt == std::string_view::npos) continue;
        std::string_view type = attr(block.substr(OPEN.size(), gt - OPEN.size()), "type");
        if (type != "desktop-application" && type != "desktop") continue;
        App a;
        if (!component(block.substr(gt + 1), icon_dir, a, refused)) continue;
        index_text(a);
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace veska_store
