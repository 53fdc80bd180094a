// Reading an EPUB package: container, package file, metadata, manifest, spine, navigation,
// guide, cover and the encryption file.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <openssl/sha.h>
#include <unordered_map>

#include "apps/bookcore/epub/book.hpp"
#include "apps/bookcore/markup/ascii.hpp"
#include "apps/bookcore/markup/markup.hpp"
#include "ostel/ucd/ucd.hpp"

namespace bookcore {

namespace {

// These two identifiers are matched byte for byte against the method named in the encryption file.
// A part under either one gets a mask; under a different method it can lock the book.
constexpr std::string_view idpf_obfuscation = "http://www.idpf.org/2008/embedding";
constexpr std::string_view adobe_obfuscation = "http://ns.adobe.com/pdf/enc#RC";

// The result is a view, so it lasts only as long as the bytes stay alive and unchanged.
std::string_view as_text(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// The trimmed view is copied into a string within the same expression, before a temporary it may
// point into is gone.
std::string text_of(const Markup& doc, std::int32_t node) { return std::string(trim(collapse(markup_text(doc, node)))); }

// Parses the leading number and ignores what follows it, so " 2.5 " and "2.5b" both give 2.5. Text
// with no number at the front, or one out of range, gives 0. The parsing does not depend on the
// locale.
double decimal(std::string_view s) {
    s = trim(s);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc{} ? v : 0;
}

// A member read and parsed; false when absent or over its limit.
bool parse_member(const Zip& zip, std::string_view name, std::uint64_t limit, bool html, Bytes* bytes, Markup* doc) {
    auto [data, ok] = zip_read_named(zip, name, limit);
    if (!ok) return false;
    *bytes = std::move(data);
    // The bytes are moved into the caller's buffer before parsing, so the tree is built over
    // storage the caller owns. Keep `bytes` unchanged for as long as `doc` is in use.
    markup_parse(doc, as_text(*bytes), html);
    return true;
}

// Looks at direct children, where markup_find is used for deeper searches. The -1 for "none" is
// passed on to the markup helpers by several callers.
std::int32_t first_child_named(const Markup& doc, std::int32_t node, std::string_view name) {
    auto kids = markup_children_named(doc, node, name);
    return kids.empty() ? -1 : kids.front();
}

// Flattens a nested list into `out` in reading order: an entry is pushed before its sub-entries,
// and `depth` alone records the nesting. A chapter with two sections gives depths 0, 1, 1.
void nav_list(const Markup& doc, std::string_view nav_path, std::int32_t ol, int depth, std::vector<Nav_Entry>* out,
              bool landmarks) {
    for (std::int32_t li : markup_children_named(doc, ol, "li")) {
        std::int32_t link = first_child_named(doc, li, "a");
        if (link < 0) link = first_child_named(doc, li, "span");
        const std::int32_t nested = first_child_named(doc, li, "ol");
        Nav_Entry e{.depth = depth};
        if (landmarks) {
            // A landmark keeps its kind as the label instead of its visible text, because later
            // code such as the cover search compares that label.
            e.label = std::string(markup_attr_local(doc, link, "type").value);
        } else if (link >= 0) {
            e.label = text_of(doc, link);
            // A link that holds just a picture has no text, so the picture's alternative text
            // stands in for it.
            if (e.label.empty()) e.label = std::string(markup_attr(doc, markup_find(doc, link, "img"), "alt").value);
        }
        Attr_Value href = markup_attr(doc, link, "href");
        // A heading without a link of its own borrows the target of the first link in its
        // sub-list, so choosing "Part One" leads to its first chapter.
        if (!href.found) href = markup_attr(doc, markup_find(doc, nested, "a"), "href");
        if (href.found) e.frag = path_join(nav_path, href.value, &e.path);
        // An entry with neither label nor target is dropped, but its sub-list is still walked
        // below, one level deeper.
        if (!e.label.empty() || !e.path.empty()) out->push_back(std::move(e));
        // The depth limit bounds the recursion on hostile or broken nesting; lists below depth 64
        // are left out.
        if (nested >= 0 && depth < 64) nav_list(doc, nav_path, nested, depth + 1, out, landmarks);
    }
}

// The same flattening as nav_list, for NCX files. There the points nest directly in one another,
// so `child` names the element to follow at each level and one function serves both the contents
// and the page list.
void ncx_points(const Markup& doc, std::string_view ncx_path, std::int32_t parent, std::string_view child, int depth,
                std::vector<Nav_Entry>* out) {
    for (std::int32_t point : markup_children_named(doc, parent, child)) {
        Nav_Entry e{.label = text_of(doc, markup_find(doc, first_child_named(doc, point, "navlabel"), "text")),
                    .depth = depth};
        const Attr_Value src = markup_attr(doc, first_child_named(doc, point, "content"), "src");
        if (src.found) e.frag = path_join(ncx_path, src.value, &e.path);
        if (!e.label.empty() || !e.path.empty()) out->push_back(std::move(e));
        if (depth < 64) ncx_points(doc, ncx_path, point, child, depth + 1, out);
    }
}

// Called when the navigation document gave no contents. An unreadable NCX leaves the lists as they
// were, which is not an error for the book.
void epub_ncx(Book* book, std::string_view ncx_path) {
    Bytes bytes;
    Markup doc;
    if (!parse_member(book->zip, ncx_path, package_limit, false, &bytes, &doc)) return;
    ncx_points(doc, ncx_path, markup_find(doc, 0, "navmap"), "navpoint", 0, &book->toc);
    // Pages already found in the navigation document win; the NCX list only fills a gap.
    if (book->pages.empty()) ncx_points(doc, ncx_path, markup_find(doc, 0, "pagelist"), "pagetarget", 0, &book->pages);
}

// Expects a name already in lower case, since the endings are compared exactly.
bool picture_name(std::string_view lower_name) {
    for (std::string_view ext : {".jpg", ".jpeg", ".png", ".gif", ".webp"})
        if (lower_name.ends_with(ext)) return true;
    return false;
}

// A likely cover: the picture of the landmarks' cover page, else a picture member named
// for the cover.
std::string epub_cover_guess(const Book& book) {
    // Landmarks come from the navigation document or else the guide, so both must have been read
    // before this runs.
    for (const Nav_Entry& e : book.landmarks) {
        if (e.label != "cover" || e.path.empty()) continue;
        // Some books point the cover landmark straight at a picture; then there is no page to
        // parse.
        if (picture_name(ascii_lower(e.path))) return e.path;
        Bytes bytes;
        Markup doc;
        if (!parse_member(book.zip, e.path, encryption_limit, true, &bytes, &doc)) continue;
        Attr_Value src = markup_attr(doc, markup_find(doc, 0, "img"), "src");
        // Cover pages often wrap the picture in SVG, where the address sits in an href that may
        // carry a namespace prefix, hence the lookup by local name.
        if (!src.found) src = markup_attr_local(doc, markup_find(doc, 0, "image"), "href");
        std::string path;
        if (src.found) path_join(e.path, src.value, &path);
        // The picture must exist in the archive; otherwise the search goes on with the next cover
        // landmark and then with the member names.
        if (!path.empty() && zip_find(book.zip, path).second) return path;
    }
    for (const Zip_Entry& z : book.zip.entries) {
        const std::string name = ascii_lower(z.name);
        const std::size_t slash = name.rfind('/');
        // Searches from the last slash on, so a folder name does not count: "images/cover.jpg"
        // matches and "cover/page1.jpg" does not. The first match in archive order wins.
        if (name.find("cover", slash == std::string::npos ? 0 : slash) != std::string::npos && picture_name(name))
            return std::string(z.name);
    }
    return {};
}

// The font keys and the open verdict of the encryption file.
Open_Code epub_encryption(Book* book) {
    Bytes bytes;
    Markup doc;
    if (!parse_member(book->zip, "META-INF/encryption.xml", encryption_limit, false, &bytes, &doc))
        return Open_Code::Opened;
    int locked = 0;
    for (std::int32_t n = 1; n < static_cast<std::int32_t>(doc.nodes.size()); ++n) {
        if (local_name(doc.nodes[static_cast<std::size_t>(n)].name) != "encrypteddata") continue;
        const std::int32_t method = markup_find(doc, n, "encryptionmethod"), ref = markup_find(doc, n, "cipherreference");
        if (method < 0 || ref < 0) continue;
        const std::string_view algorithm = markup_attr(doc, method, "algorithm").value;
        // The address is taken from the archive root, not relative to META-INF, so it is decoded
        // but not joined to a base path.
        std::string path = percent_decode(markup_attr(doc, ref, "uri").value);
        if (algorithm == idpf_obfuscation) {
            std::string id = book->meta.identifier;
            // The key is the SHA-1 digest of the package's unique identifier with its white space
            // removed; a single space left in would change all of the key. The digest's 20 bytes
            // fill the key array exactly.
            std::erase_if(id, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
            Font_Mask mask{.len = 20, .cover = 1040};
            SHA1(reinterpret_cast<const unsigned char*>(id.data()), id.size(), mask.key.data());
            book->fonts.insert_or_assign(std::move(path), mask);
        } else if (algorithm == adobe_obfuscation) {
            std::string hex;
            // Dropping the hyphens leaves 32 digits of a 36-character UUID, and each pair becomes
            // one key byte: "1f3a…" starts the key with 0x1f, 0x3a. Without a UUID there is no
            // key, and the font stays as stored.
            for (char c : book->meta.uuid)
                if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
            if (hex.size() != 32) continue;
            Font_Mask mask{.len = 16, .cover = 1024};
            for (int i = 0; i < 16; ++i)
                std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, mask.key[static_cast<std::size_t>(i)], 16);
            book->fonts.insert_or_assign(std::move(path), mask);
        } else {
            // An encrypted part locks the book only if it is in the reading order. An encrypted
            // picture or font outside it leaves the book readable, so it is not counted.
            locked += static_cast<int>(std::ranges::count(book->sections, path, &Section::path));
        }
    }
    return locked > 0 ? Open_Code::Locked : Open_Code::Opened;
}

// A manifest entry, stored under its id. `path` is already resolved to an archive path, while
// `fallback` is still the id of another entry.
struct Manifest_Item {
    std::string path, media, props, fallback;
};

using Refines = std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>>;

// Looks up what a separate meta element says about `element`, which must carry an id for that.
// Gives the first matching value in document order, or an empty string.
std::string refined(const Refines& refines, const Markup& doc, std::int32_t element, std::string_view property) {
    const Attr_Value id = markup_attr(doc, element, "id");
    if (!id.found || id.value.empty()) return {};
    auto it = refines.find(std::string(id.value));
    if (it == refines.end()) return {};
    for (const auto& [p, v] : it->second)
        if (p == property) return v;
    return {};
}

void epub_metadata(Meta* meta, const Markup& doc, std::int32_t metadata, std::string_view unique_id) {
    // Collects the named children once, because the two passes below both need them. A missing
    // metadata element gives an empty list, and the fields stay as they are.
    const std::vector<std::int32_t> kids = [&] {
        std::vector<std::int32_t> all;
        for (std::int32_t c = metadata < 0 ? -1 : doc.nodes[static_cast<std::size_t>(metadata)].first_child; c >= 0;
             c = doc.nodes[static_cast<std::size_t>(c)].next)
            if (!doc.nodes[static_cast<std::size_t>(c)].name.empty()) all.push_back(c);
        return all;
    }();
    // The refinements are gathered in a pass of their own, since a meta element may come before or
    // after the element it refines.
    Refines refines;
    for (std::int32_t c : kids) {
        if (local_name(doc.nodes[static_cast<std::size_t>(c)].name) != "meta") continue;
        const std::string_view target = markup_attr(doc, c, "refines").value;
        // The target has the form "#id", and the first character is cut off for the key. An empty
        // target or a lone "#" names nothing.
        if (target.size() < 2) continue;
        refines[std::string(target.substr(1))].emplace_back(markup_attr(doc, c, "property").value, text_of(doc, c));
    }
    std::string main_title;
    bool seen_main = false, seen_description = false;
    for (std::int32_t c : kids) {
        const std::string_view name = local_name(doc.nodes[static_cast<std::size_t>(c)].name);
        const std::string text = text_of(doc, c);
        // Keeps the first non-empty value: an empty element leaves the field empty, so a later one
        // can still fill it.
        auto first = [&](std::string* field) {
            if (field->empty()) *field = text;
        };
        if (name == "title") {
            const std::string kind = refined(refines, doc, c, "title-type");
            if (kind == "subtitle") {
                if (meta->subtitle.empty())
                    meta->subtitle = text;
                else
                    first(&meta->title);
            } else if (kind == "main" && !seen_main) {
                // The main title is held back until the loop ends, so it wins even when an untyped
                // title came first.
                main_title = text, seen_main = true;
            } else {
                first(&meta->title);
            }
            const std::string sort = refined(refines, doc, c, "file-as");
            if (!sort.empty() && meta->sort_title.empty()) meta->sort_title = sort;
        } else if ((name == "creator" || name == "contributor") && !text.empty()) {
            // An attribute on the element itself (EPUB 2 style) takes precedence over a refining
            // meta element (EPUB 3 style).
            Attr_Value role_attr = markup_attr_local(doc, c, "role"), sort_attr = markup_attr_local(doc, c, "file-as");
            std::string role = role_attr.found ? std::string(role_attr.value) : refined(refines, doc, c, "role");
            std::string sort = sort_attr.found ? std::string(sort_attr.value) : refined(refines, doc, c, "file-as");
            if (name == "contributor" && role.empty()) role = "ctb";
            // The MARC roles for book producer and markup editor describe who made the file, not
            // who wrote the work, so those names are left out.
            if (role != "bkp" && role != "mrk") meta->authors.push_back({text, std::move(sort), std::move(role)});
        } else if (name == "description" && !seen_description) {
            // Unlike the other fields the description is not collapsed, so its inner line breaks
            // survive. The first description element counts, even if it is empty.
            meta->description = std::string(trim(markup_text(doc, c)));
            seen_description = true;
        } else if (name == "date") {
            first(&meta->published);
        } else if (name == "language") {
            first(&meta->language);
        } else if (name == "publisher") {
            first(&meta->publisher);
        } else if (name == "rights") {
            first(&meta->rights);
        } else if (name == "subject") {
            if (!text.empty()) meta->subjects.push_back(text);
        } else if (name == "identifier") {
            const Attr_Value id = markup_attr(doc, c, "id");
            // The first identifier serves until the one whose id the package names as unique turns
            // up and replaces it. The font key depends on this choice.
            if (meta->identifier.empty() || (!unique_id.empty() && id.found && id.value == unique_id))
                meta->identifier = text;
            // The UUID is tracked separately: it comes from the first identifier that contains
            // one, which need not be the unique identifier.
            if (meta->uuid.empty()) meta->uuid = std::string(uuid_in(text));
        } else if (name == "meta") {
            const std::string_view meta_name = markup_attr(doc, c, "name").value;
            const std::string_view content = markup_attr(doc, c, "content").value;
            if (meta_name == "calibre:series") {
                // The calibre name overwrites a series found earlier, whereas a collection below
                // is taken only while the series is empty. So calibre's name wins in either order.
                meta->series = std::string(trim(collapse(content)));
            } else if (meta_name == "calibre:series_index") {
                meta->series_index = decimal(content);
            } else if (meta_name == "calibre:title_sort") {
                if (meta->sort_title.empty()) meta->sort_title = std::string(content);
            } else if (markup_attr(doc, c, "property").value == "belongs-to-collection" && meta->series.empty()) {
                const std::string kind = refined(refines, doc, c, "collection-type");
                // A collection with a stated type other than "series", such as "set", is not taken
                // as the series.
                if (kind.empty() || kind == "series") {
                    meta->series = text;
                    const std::string position = refined(refines, doc, c, "group-position");
                    if (!position.empty()) meta->series_index = decimal(position);
                }
            }
        }
    }
    if (seen_main) meta->title = main_title;
    // Authors and people without a role move to the front, with the order inside both groups kept:
    // roles ill, aut, ctb, (none) become aut, (none), ill, ctb.
    std::ranges::stable_partition(meta->authors, [](const Person& p) { return p.role == "aut" || p.role.empty(); });
}

}  // namespace

// Decides what may stand in the reading order. The comparison is exact, so a media type with
// parameters or capitals does not count.
bool is_content(std::string_view media) {
    return media == "application/xhtml+xml" || media == "text/html" || media == "application/x-dtbook+xml" ||
           media == "text/x-oeb1-document" || media == "image/svg+xml";
}

// Maps the older guide types to landmark kinds, so later code handles a single vocabulary; "cover"
// and "toc" pass through unchanged. An unmapped result is a view of the argument and lives no
// longer than it.
std::string_view guide_kind(std::string_view type) {
    if (type == "text" || type == "start") return "bodymatter";
    if (type == "title-page") return "titlepage";
    return type;
}

// Compares whole words: "nav" is found in "scripted nav" but not in "navigation". An empty word is
// never found.
bool has_word(std::string_view list, std::string_view word) {
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && ws(list[i])) ++i;
        const std::size_t start = i;
        while (i < list.size() && !ws(list[i])) ++i;
        if (i > start && list.substr(start, i - start) == word) return true;
    }
    return false;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hexadecimal digits after the sign; otherwise the sign is kept, so
        // "100%" and "%zz" come out unchanged. Decoded characters are not looked at again: "%2541"
        // gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Example: base "OEBPS/text/ch1.xhtml" and reference "../img/a%20b.png#x" join to
// "OEBPS/text/../img/a b.png". The ".." removes "text", the path becomes "OEBPS/img/a b.png", and
// "x" is returned.
std::string path_join(std::string_view base, std::string_view reference, std::string* path) {
    const std::size_t hash = reference.find('#');
    std::string frag = hash == std::string_view::npos ? std::string() : percent_decode(reference.substr(hash + 1));
    // Fragment and query are cut off before decoding, so an escaped "%23" or "%3F" stays part of
    // the file name.
    std::string_view part = reference.substr(0, hash);
    part = part.substr(0, part.find('?'));
    const std::string decoded = percent_decode(part);
    std::string joined;
    if (decoded.empty())
        joined = std::string(base);
    else if (decoded.front() == '/')
        joined = decoded.substr(1);
    else if (const std::size_t slash = base.rfind('/'); slash != std::string_view::npos)
        joined = std::string(base.substr(0, slash + 1)) + decoded;
    else
        joined = decoded;
    // The segments are views into `joined`, which must not change until the path has been put
    // together.
    std::vector<std::string_view> segments;
    std::string_view rest = joined;
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view seg = rest.substr(0, slash);
        if (seg == "..") {
            // A ".." above the archive root is ignored, so the result cannot climb out of the
            // archive.
            if (!segments.empty()) segments.pop_back();
        } else if (seg != "." && !(seg.empty() && slash != std::string_view::npos)) {
            segments.push_back(seg);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    path->clear();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) path->push_back('/');
        path->append(segments[i]);
    }
    return frag;
}

// Tries each start position in turn, so a prefix does no harm: in "urn:uuid:…" the match starts at
// position 9. Text shorter than 36 characters has no position to try. The result is a view into
// `text`.
std::string_view uuid_in(std::string_view text) {
    constexpr std::string_view form = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    for (std::size_t at = 0; at + form.size() <= text.size(); ++at) {
        bool match = true;
        for (std::size_t i = 0; i < form.size() && match; ++i)
            match = form[i] == '-' ? text[at + i] == '-' : std::isxdigit(static_cast<unsigned char>(text[at + i])) != 0;
        if (match) return text.substr(at, form.size());
    }
    return {};
}

int book_section_index(const Book& book, std::string_view path) {
    for (std::size_t i = 0; i < book.sections.size(); ++i)
        if (book.sections[i].path == path) return static_cast<int>(i);
    // The folded search starts only after the exact one has failed for all sections, so an exact
    // match further on beats an earlier one that differs in case.
    const std::string folded = ostel::ucd::lower_case(path);
    for (std::size_t i = 0; i < book.sections.size(); ++i)
        if (ostel::ucd::lower_case(book.sections[i].path) == folded) return static_cast<int>(i);
    return -1;
}

std::pair<Bytes, bool> book_part(const Book& book, std::string_view name) {
    auto [bytes, ok] = zip_read_named(book.zip, name, part_limit);
    if (!ok) return {std::move(bytes), false};
    // The mask is found by the exact archive path, as the encryption file gave it after decoding.
    if (auto it = book.fonts.find(name); it != book.fonts.end() && it->second.len > 0) {
        const Font_Mask& m = it->second;
        const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(m.cover));
        // XOR is its own inverse, so applying the key again restores the font. The key repeats:
        // with 20 bytes, byte 20 uses key[0] again. A font shorter than `cover` is unmasked to its
        // end.
        for (std::size_t i = 0; i < n; ++i) bytes[i] ^= m.key[i % static_cast<std::size_t>(m.len)];
    }
    return {std::move(bytes), true};
}

// The steps build on one another: the package file gives metadata and manifest, the manifest gives
// spine and navigation, these give the cover guess, and the encryption check comes last. The lists
// are appended to and the fields filled if empty, so pass a freshly made book with just its file
// set.
Open_Code epub_read(Book* book) {
    if (!zip_open(&book->zip, book->file)) return Open_Code::Damaged;
    const Zip& zip = book->zip;

    std::string opf_path;
    {
        Bytes bytes;
        Markup doc;
        if (parse_member(zip, "META-INF/container.xml", container_limit, false, &bytes, &doc)) {
            // Walks on through the siblings of the first rootfile and takes the first with a path
            // and a fitting or missing media type; a container may list other renditions too.
            for (std::int32_t r = markup_find(doc, 0, "rootfile"); r >= 0; r = doc.nodes[static_cast<std::size_t>(r)].next) {
                if (local_name(doc.nodes[static_cast<std::size_t>(r)].name) != "rootfile") continue;
                const std::string_view full = markup_attr(doc, r, "full-path").value;
                const std::string_view media = markup_attr(doc, r, "media-type").value;
                if (!full.empty() && (media.empty() || media == "application/oebps-package+xml")) {
                    opf_path = percent_decode(full);
                    break;
                }
            }
        }
    }
    // Without a usable container, the first member ending in ".opf" serves as the package file.
    if (opf_path.empty())
        for (const Zip_Entry& e : zip.entries)
            if (ascii_lower(e.name).ends_with(".opf")) {
                opf_path = std::string(e.name);
                break;
            }
    if (opf_path.empty()) return Open_Code::Not_A_Book;

    Bytes opf_bytes;
    Markup opf;
    if (!parse_member(zip, opf_path, package_limit, false, &opf_bytes, &opf)) return Open_Code::Damaged;
    const std::int32_t package = markup_find(opf, 0, "package");
    if (package < 0) return Open_Code::Not_A_Book;
    const std::int32_t metadata = first_child_named(opf, package, "metadata");
    epub_metadata(&book->meta, opf, metadata, markup_attr(opf, package, "unique-identifier").value);

    std::unordered_map<std::string, Manifest_Item> manifest;
    manifest.reserve(64);
    std::string nav_path, ncx_path;
    for (std::int32_t item : markup_children_named(opf, first_child_named(opf, package, "manifest"), "item")) {
        const Attr_Value href = markup_attr(opf, item, "href");
        if (!href.found) continue;
        Manifest_Item m{.media = std::string(markup_attr(opf, item, "media-type").value),
                        .props = std::string(markup_attr(opf, item, "properties").value),
                        .fallback = std::string(markup_attr(opf, item, "fallback").value)};
        // Addresses in the manifest are relative to the package file: with "OEBPS/content.opf",
        // "text/c1.xhtml" becomes "OEBPS/text/c1.xhtml".
        path_join(opf_path, href.value, &m.path);
        if (has_word(m.props, "nav")) nav_path = m.path;
        if (has_word(m.props, "cover-image")) book->cover = m.path;
        if (m.media == "application/x-dtbncx+xml") ncx_path = m.path;
        // The item is moved away here, so its path must be read before this line. If an id occurs
        // twice, the later item replaces the earlier.
        manifest.insert_or_assign(std::string(markup_attr(opf, item, "id").value), std::move(m));
    }

    const std::int32_t spine = first_child_named(opf, package, "spine");
    if (markup_attr(opf, spine, "page-progression-direction").value == "rtl") book->rtl = true;
    // An NCX recognised by its media type comes first; the spine's reference by id is used only
    // when there was none.
    if (const Attr_Value toc = markup_attr(opf, spine, "toc"); ncx_path.empty() && toc.found)
        if (auto it = manifest.find(std::string(toc.value)); it != manifest.end()) ncx_path = it->second.path;
    for (std::int32_t ref : markup_children_named(opf, spine, "itemref")) {
        auto it = manifest.find(std::string(markup_attr(opf, ref, "idref").value));
        // Follows fallbacks until a readable type turns up, so a spine entry of a foreign type can
        // be replaced by its XHTML version. The limit of four steps also ends a chain that runs in
        // a circle.
        for (int step = 0; it != manifest.end() && !is_content(it->second.media) && !it->second.fallback.empty() && step < 4;
             ++step)
            it = manifest.find(it->second.fallback);
        if (it == manifest.end() || !is_content(it->second.media)) continue;
        // A chapter missing from the archive still becomes a section, with size 0, so the reading
        // order keeps its place.
        auto [entry, found] = zip_find(zip, it->second.path);
        book->sections.push_back(Section{.path = it->second.path,
                                         .media = it->second.media,
                                         .linear = markup_attr(opf, ref, "linear").value != "no",
                                         .size = found ? static_cast<std::int64_t>(entry.size) : 0,
                                         .props = std::string(markup_attr(opf, ref, "properties").value)});
    }
    if (book->sections.empty()) return Open_Code::Not_A_Book;

    for (std::int32_t c : markup_children_named(opf, metadata, "meta")) {
        const std::string_view name = markup_attr(opf, c, "name").value, content = markup_attr(opf, c, "content").value;
        if (markup_attr(opf, c, "property").value == "rendition:layout" && text_of(opf, c) == "pre-paginated")
            book->fixed = true;
        // The older way to name a cover, used only if no manifest item had the cover-image
        // property. The content should be a manifest id; failing that, it is tried as a path and
        // accepted if the archive has such a member.
        if (name == "cover" && book->cover.empty()) {
            if (auto it = manifest.find(std::string(content)); it != manifest.end()) {
                book->cover = it->second.path;
            } else if (!content.empty()) {
                std::string path;
                path_join(opf_path, content, &path);
                if (zip_find(zip, path).second) book->cover = path;
            }
        }
        if (name == "fixed-layout" && content == "true") book->fixed = true;
    }

    if (!nav_path.empty()) {
        Bytes bytes;
        Markup nav;
        if (parse_member(zip, nav_path, package_limit, true, &bytes, &nav)) {
            for (std::int32_t n = 1; n < static_cast<std::int32_t>(nav.nodes.size()); ++n) {
                if (nav.nodes[static_cast<std::size_t>(n)].name != "nav") continue;
                const std::string_view types = markup_attr_local(nav, n, "type").value;
                std::vector<Nav_Entry>* list = has_word(types, "toc")         ? &book->toc
                                               : has_word(types, "page-list") ? &book->pages
                                               : has_word(types, "landmarks") ? &book->landmarks
                                                                              : nullptr;
                const std::int32_t ol = markup_find(nav, n, "ol");
                // The first non-empty list of each kind wins; a later nav element of the same kind
                // is ignored.
                if (list && list->empty() && ol >= 0) nav_list(nav, nav_path, ol, 0, list, list == &book->landmarks);
            }
        }
    }
    if (book->toc.empty() && !ncx_path.empty()) epub_ncx(book, ncx_path);

    // The guide stands in for landmarks only if the navigation document gave none. Its kinds are
    // translated, so a "cover" reference also serves the cover guess below.
    if (const std::int32_t guide = first_child_named(opf, package, "guide"); guide >= 0 && book->landmarks.empty())
        for (std::int32_t ref : markup_children_named(opf, guide, "reference")) {
            const std::string_view href = markup_attr(opf, ref, "href").value;
            if (href.empty()) continue;
            Nav_Entry e{.label = std::string(guide_kind(markup_attr(opf, ref, "type").value))};
            e.frag = path_join(opf_path, href, &e.path);
            book->landmarks.push_back(std::move(e));
        }
    if (book->cover.empty()) book->cover = epub_cover_guess(*book);
    // Must stay last: the font keys need the final identifier and UUID, and the verdict needs the
    // complete list of sections.
    return epub_encryption(book);
}

}  // namespace bookcore
