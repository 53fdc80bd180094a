// The completion popup of an HTML, CSS or JavaScript document answered here: the language
// at the caret (a page's style and script parts are CSS and JavaScript), the project's
// names from the window's scans, its files inside URL attributes, and the candidates cut
// to the word the editor replaces.
#include <algorithm>
#include <set>

#include "apps/codecore/html_place.hpp"
#include "apps/codecore/web_complete.hpp"
#include "apps/veska_code/state.hpp"

namespace veska_code {

namespace {

// Applied after the candidates are filtered by the typed word, so entries that don't match use up
// none of the 300 places.
constexpr std::size_t answer_max = 300;

// The project's declared names by kind, each list sorted by byte value without repeats.
codecore::Web_Names web_project(Win& w) {
    using K = codecore::Web_Decl_Kind;
    // Sets drop a name that several files declare and keep the order by byte value, so capitals
    // come before small letters.
    std::set<std::string> names, members, classes, ids;
    for (const auto& [path, scan] : web_scans(w)) {
        for (const codecore::Web_Decl& d : scan->decls) switch (d.kind) {
                case K::Function:
                case K::Class:
                case K::Variable: names.insert(d.name); break;
                case K::Method:
                case K::Key: members.insert(d.name); break;
                case K::Css_Class:
                case K::Html_Class: classes.insert(d.name); break;
                case K::Css_Id:
                case K::Html_Id: ids.insert(d.name); break;
            }
        // Properties a scan lists apart from its declarations are offered as members too, merged
        // with methods and keys.
        members.insert(scan->props.begin(), scan->props.end());
    }
    auto list = [](std::set<std::string>& set) { return std::vector<std::string>(set.begin(), set.end()); };
    // The last list, the paths, stays empty here; web_complete_answer fills it when the caret is
    // in a URL attribute.
    return {list(names), list(members), list(classes), list(ids), {}};
}

// There is no default case, so a compiler can warn about an enumerator left out; a value outside
// the list falls through to Plain.
veska::Token_Kind shown_kind(codecore::Web_Item_Kind k) {
    using K = codecore::Web_Item_Kind;
    switch (k) {
        case K::Keyword:
        case K::Tag: return veska::Token_Kind::Keyword;
        case K::Attribute:
        case K::Property: return veska::Token_Kind::Attribute;
        case K::Value: return veska::Token_Kind::Constant;
        case K::Function:
        case K::Member: return veska::Token_Kind::Ident;
        case K::Variable: return veska::Token_Kind::Plain;
        case K::Selector: return veska::Token_Kind::Type;
        case K::Path: return veska::Token_Kind::String;
    }
    return veska::Token_Kind::Plain;
}

// Folds only A to Z, so bytes of non-ASCII letters must match exactly. An empty lead matches
// everything.
bool starts_ignoring_case(std::string_view s, std::string_view lead) {
    if (s.size() < lead.size()) return false;
    for (std::size_t i = 0; i < lead.size(); ++i) {
        auto low = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
        if (low(static_cast<unsigned char>(s[i])) != low(static_cast<unsigned char>(lead[i]))) return false;
    }
    return true;
}

// Empty parts are skipped, so "/a//b/" gives "a" and "b". The parts are views into the argument,
// which must outlive them.
std::vector<std::string_view> components(std::string_view p) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < p.size();) {
        std::size_t slash = p.find('/', at);
        if (slash == std::string_view::npos) slash = p.size();
        if (slash > at) out.push_back(p.substr(at, slash - at));
        at = slash + 1;
    }
    return out;
}

}  // namespace

// Goes up from the folder to the last shared part, then down to the target: from "/p/pages" to
// "/p/css/a.css" one part is shared, one is left to climb, and the result is "../css/a.css". An
// empty argument gives an empty result, which the caller below skips.
std::string path_from(std::string_view folder, std::string_view path) {
    if (folder.empty() || path.empty()) return {};
    // Kept in named strings because the component lists hold views into them.
    const std::string a = clean_path(folder), b = clean_path(path);
    if (a == b) return ".";
    const std::vector<std::string_view> from = components(a), to = components(b);
    std::size_t common = 0;
    // Byte for byte: "Src" and "src" are two folders.
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    std::string out;
    for (std::size_t i = common; i < from.size(); ++i) out += "../";
    for (std::size_t i = common; i < to.size(); ++i) {
        out += to[i];
        if (i + 1 < to.size()) out += '/';
    }
    // A target that is a parent of the folder leaves only climbing steps: "/p/a" to "/p" builds
    // "../" and ends as "..".
    if (out.ends_with('/')) out.pop_back();
    return out;
}

void web_complete_answer(State& s, Doc& d, veska::Pos caret, std::string_view prefix, std::int64_t gen) {
    Win* w = win_find(s, d.win);
    // With the window gone, the document's old completions and their generation stay as they were.
    if (!w) return;
    const std::string before = web_text_before(d, caret.block, caret.off);
    codecore::Web_Lang lang = web_lang(d.lang);
    // A view into the string above, narrowed below to the embedded part, so that string has to
    // live until the completion call is done.
    std::string_view text = before;
    bool paths = false;
    if (lang == codecore::Web_Lang::HTML) {
        const codecore::Web_Region r = codecore::web_region(before);
        if (r.lang != codecore::Web_Lang::HTML) {
            lang = r.lang;
            // The clamp keeps the start inside the text, as substr throws when it begins past the
            // end.
            text = text.substr(std::size_t(std::clamp<int>(r.start, 0, int(before.size()))));
        } else {
            const codecore::Html_Caret at = codecore::html_place(before);
            paths = at.place == codecore::Html_Place::Attr_Value &&
                    (at.attr == "src" || at.attr == "href" || at.attr == "action" || at.attr == "poster");
        }
    }
    codecore::Web_Names names = web_project(*w);
    // Relative paths need a folder to start from, so a document without a path or a window without
    // a folder gets none.
    if (paths && !d.path.empty() && !w->folder.empty()) {
        const std::string dir = folder_of(d.path);
        for (const std::string& rel : w->web_paths) {
            const std::string file = join(w->folder, rel);
            if (file == d.path) continue;
            if (std::string p = path_from(dir, file); !p.empty()) names.paths.push_back(std::move(p));
        }
    }
    std::vector<codecore::Web_Item> items;
    const std::string_view word = codecore::web_complete(lang, text, names, items);
    // The completer's word can begin earlier than the editor's prefix. With the word "font-si" and
    // the prefix "si" the lead is 5. It is signed because the prefix may also be the longer one,
    // and then nothing is cut.
    const std::ptrdiff_t lead = std::ptrdiff_t(word.size()) - std::ptrdiff_t(prefix.size());
    if (lead > 0) {
        const std::string_view head = word.substr(0, std::size_t(lead));
        // The editor leaves the head in place, so only labels that begin with it fit: for "font-",
        // "font-size" stays and "color" goes.
        std::erase_if(items, [&](const codecore::Web_Item& i) { return !starts_ignoring_case(i.label, head); });
        for (codecore::Web_Item& i : items) {
            std::string& ins = i.insert.empty() ? i.label : i.insert;
            // Cuts what is already typed, so "font-size" inserts "size". The min covers an insert
            // text shorter than the lead. The reference may name i.insert itself, which works
            // because substr builds a new string before the assignment.
            i.insert = ins.substr(std::min(ins.size(), std::size_t(lead)));
        }
    }
    if (items.size() > answer_max) items.resize(answer_max);
    d.completions.clear();
    d.completions.reserve(items.size());
    for (codecore::Web_Item& i : items)
        d.completions.push_back(
            veska::Completion{std::move(i.label), std::move(i.insert), std::move(i.detail), shown_kind(i.kind)});
    // Ties the stored list to the request it answers, also when the list is empty.
    d.completions_gen = gen;
}

}  // namespace veska_code
