/*
 * Reads and edits an XBEL bookmark list as plain text, finding tags by string search instead of
 * parsing XML. For reading, recent_files checks the user's choice, loads the list and lets
 * recent_files_in collect the local paths, sort them by stamp and drop repeats and missing files.
 * For recording, recent_record holds list_lock while it loads the text, has xbel_record change it
 * and writes the whole result back. xbel_record uses find_bookmark to locate a path's bookmark and
 * touched to update it, or builds a new one. Both directions share xbel_attr and xml_unescape.
 */
#include "apps/launchsearch/recent.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <format>
#include <mutex>
#include <unordered_set>

#include "apps/conf/conf.hpp"
#include "apps/remembered/remembered.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/uri/uri.hpp"

namespace launchsearch {

namespace {

// stat follows links, so a link whose target is gone counts as missing, as does a path that cannot
// be looked up.
bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

constexpr std::string_view metadata_tag = "<metadata owner=\"http://freedesktop.org\">";

// One read, change and write of the list at a time in this process.
std::mutex list_lock;

// A bookmark's place in the text: from "<bookmark " to just after "</bookmark>" and the
// line break that ends it.
struct Span {
    std::size_t from = 0, to = 0;
};

std::optional<Span> find_bookmark(std::string_view text, const std::string& path) {
    std::size_t pos = 0;
    while (true) {
        // The space at the end of the search text keeps bookmark:application elements from
        // matching.
        std::size_t at = text.find("<bookmark ", pos);
        if (at == std::string_view::npos) return std::nullopt;
        std::size_t gt = text.find('>', at);
        if (gt == std::string_view::npos) return std::nullopt;
        // The search is held to the start tag, so attributes of inner elements are not taken for
        // its own. The href is compared as a decoded path, so %41 and A in it name the same file.
        std::string href = xml_unescape(xbel_attr(text.substr(at, gt - at), "href"));
        std::size_t end = text.find("</bookmark>", at);
        if (end == std::string_view::npos) return std::nullopt;
        end += 11;
        if (end < text.size() && text[end] == '\n') ++end;
        if (href.starts_with("file://")) {
            auto p = uri::file_path(href);
            if (p && *p == path) return Span{at, end};
        }
        pos = end;
    }
}

int count_of(std::string_view element) {
    std::string_view v = xbel_attr(element, "count");
    int n = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // An absent, negative, overflowing or not wholly numeric count such as 12x is taken as 0, so
    // the next use is written as 1.
    if (ec != std::errc() || ptr != v.data() + v.size() || n < 0) return 0;
    return n;
}

// The bookmark's block with its stamps and this program's use moved on.
std::string touched(std::string block, std::string_view stamp) {
    std::size_t gt = block.find('>');
    std::string tag = xbel_set_attr(block.substr(0, gt + 1), "modified", stamp);
    tag = xbel_set_attr(tag, "visited", stamp);
    block.replace(0, gt + 1, tag);
    for (std::size_t at = block.find("<bookmark:application "); at != std::string::npos;
         at = block.find("<bookmark:application ", at + 1)) {
        std::size_t end = block.find("/>", at);
        if (end == std::string::npos) break;
        std::string_view element = std::string_view(block).substr(at, end + 2 - at);
        if (xbel_attr(element, "name") != "tanvo-files") continue;
        // A count of 3 is written back as 4. element is a view into block and may dangle after the
        // replace, hence the return at once.
        block.replace(at, end + 2 - at, xbel_app_element(stamp, count_of(element) + 1));
        return block;
    }
    // This program has no element here yet. It goes into the innermost container the bookmark has:
    // an applications list, else a metadata element that is given such a list, else a whole new
    // info block before the closing tag.
    const std::string element = xbel_app_element(stamp, 1);
    if (std::size_t at = block.find("</bookmark:applications>"); at != std::string::npos) {
        block.insert(at, "  " + element + "\n        ");
    } else if (std::size_t at = block.find("</metadata>"); at != std::string::npos) {
        block.insert(at, "  <bookmark:applications>\n          " + element + "\n        </bookmark:applications>\n      ");
    } else if (std::size_t at = block.rfind("</bookmark>"); at != std::string::npos) {
        block.insert(at, std::format("  <info>\n      {}\n        <bookmark:applications>\n          {}\n"
                                     "        </bookmark:applications>\n      </metadata>\n    </info>\n  ",
                                     metadata_tag, element));
    }
    return block;
}

}  // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string xbel_set_attr(std::string_view tag, std::string_view name, std::string_view value) {
    std::string out(tag);
    // The leading space stops a longer attribute name that merely ends in this one from matching.
    // The value goes in as given, so it must already be fit for a quoted attribute.
    const std::string needle = " " + std::string(name) + "=\"";
    if (std::size_t at = out.find(needle); at != std::string::npos) {
        std::size_t from = at + needle.size(), to = out.find('"', from);
        if (to != std::string::npos) return out.replace(from, to - from, value);
    }
    std::size_t end = out.ends_with("/>") ? out.size() - 2 : out.empty() ? 0 : out.size() - 1;
    out.insert(end, std::format(" {}=\"{}\"", name, value));
    return out;
}

std::string xbel_app_element(std::string_view stamp, int count) {
    return std::format("<bookmark:application name=\"tanvo-files\" exec=\"&apos;tanvo-files %u&apos;\" "
                       "modified=\"{}\" count=\"{}\"/>",
                       stamp, count);
}

std::string xbel_stamp(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so moment 0 gives 1970-01-01T00:00:00Z. The
    // fixed width lets recent_files_in order stamps by comparing text.
    return std::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string xbel_record(std::string_view text, const std::string& path, std::string_view mime,
                        std::string_view stamp) {
    std::string out(text);
    if (auto b = find_bookmark(text, path)) {
        std::size_t from = b->from;
        std::size_t line = out.rfind('\n', from);
        line = line == std::string::npos ? 0 : line + 1;
        if (out.find_first_not_of(" \t", line) == from) from = line;
        out.replace(from, b->to - from, touched(out.substr(from, b->to - from), stamp));
        return out;
    }
    // A new bookmark starts with its three stamps equal and a count of 1. The path is made a URI
    // first and then XML-escaped, the reverse of the order used when reading.
    const std::string bookmark = std::format(
        "  <bookmark href=\"{0}\" added=\"{1}\" modified=\"{1}\" visited=\"{1}\">\n"
        "    <info>\n"
        "      {2}\n"
        "        <mime:mime-type type=\"{3}\"/>\n"
        "        <bookmark:applications>\n"
        "          {4}\n"
        "        </bookmark:applications>\n"
        "      </metadata>\n"
        "    </info>\n"
        "  </bookmark>\n",
        xml_escape(uri::file_uri(path)), stamp, metadata_tag, xml_escape(mime.empty() ? "application/octet-stream" : mime),
        xbel_app_element(stamp, 1));
    std::size_t at = out.rfind("</xbel>");
    out.insert(at == std::string::npos ? out.size() : at, bookmark);
    return out;
}

Recorded recent_record(const std::string& list, const std::string& path, std::string_view mime, std::time_t now,
                       bool remember) {
    if (!remember) return Recorded::Off;
    if (list.empty()) return Recorded::Write_Failed;
    // Held from the read to the write: two threads that both read the old list would otherwise
    // each write it back with one record added, and the later write would lose the other's.
    std::lock_guard hold(list_lock);
    auto bytes = files::read_file_bytes(list, std::uint64_t{1} << 30);
    std::string text;
    if (bytes) {
        text.assign(bytes->begin(), bytes->end());
        if (text.find("</xbel>") == std::string::npos) return Recorded::Unreadable;  // cut short, or being written
    } else if (bytes.error().step == files::Read_Step::Open && bytes.error().code == ENOENT) {
        text = remembered::empty_xbel;
    } else {
        return Recorded::Unreadable;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(list).parent_path(), ec);
    auto w = files::write_atomic(list, xbel_record(text, path, mime, xbel_stamp(now)), {.mode = 0600});
    return w ? Recorded::Written : Recorded::Write_Failed;
}

Recorded recent_record(const std::string& path, std::string_view mime) {
    return recent_record(remembered::recent_path(), path, mime, std::time(nullptr), remembered::remember_recent());
}

std::string_view xbel_attr(std::string_view tag, std::string_view name) {
    std::string needle = std::string(name) + "=\"";
    std::size_t at = tag.find(needle);
    if (at == std::string_view::npos) return {};
    std::size_t from = at + needle.size(), to = tag.find('"', from);
    if (to == std::string_view::npos) return {};
    return tag.substr(from, to - from);
}

std::string xml_unescape(std::string_view text) {
    static constexpr std::pair<std::string_view, char> named[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::string_view rest = text.substr(i + 1);
        bool done = false;
        for (const auto& [name, c] : named)
            if (rest.starts_with(name)) {
                out += c;
                // For "&lt;" this moves i by 3 onto the semicolon, and the loop's own step passes
                // it.
                i += name.size();
                done = true;
                break;
            }
        const std::size_t semi = rest.find(';');
        // semi counts from the #, so "#x10FFFF;" puts it at 8. The bounds ask for at least one and
        // at most eight characters between the # and the semicolon.
        if (!done && rest.starts_with('#') && semi != std::string_view::npos && semi > 1 && semi < 10) {
            const bool hex = rest[1] == 'x' || rest[1] == 'X';
            const std::string_view digits = rest.substr(hex ? 2 : 1, semi - (hex ? 2 : 1));
            std::uint32_t cp = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // Zero, surrogates and values above 0x10FFFF are refused, as are digits that do not
            // fill the whole escape; "&#x41;" gives A.
            if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() && cp > 0 &&
                cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
                ostel::ucd::append_utf8(out, std::int32_t(cp));
                i += semi + 1;
                done = true;
            }
        }
        // Just the & is written here; the rest of an unknown escape follows as ordinary text in
        // the next rounds.
        if (!done) out += '&';
    }
    return out;
}

std::optional<std::string> file_uri_path(std::string_view href) {
    return uri::file_path(href);
}

std::vector<Recent_File> recent_files_in(std::string_view text, std::size_t limit) {
    std::vector<Recent_File> all;
    all.reserve(32);
    std::size_t pos = 0;
    while (true) {
        std::size_t at = text.find("<bookmark ", pos);
        if (at == std::string_view::npos) break;
        std::size_t end = text.find('>', at);
        if (end == std::string_view::npos) break;
        std::string_view tag = text.substr(at, end - at);
        pos = end + 1;
        auto path = file_uri_path(xml_unescape(xbel_attr(tag, "href")));
        if (!path) continue;
        std::string_view time = xbel_attr(tag, "visited");
        if (time.empty()) time = xbel_attr(tag, "modified");
        all.push_back({std::move(*path), std::string(time)});
    }
    // Comparing text gives time order for stamps of the one UTC form; a bookmark with neither
    // stamp has an empty time and comes last.
    std::ranges::sort(all, [](const Recent_File& a, const Recent_File& b) { return a.time > b.time; });
    std::vector<Recent_File> out;
    out.reserve(std::min(limit, all.size()));
    std::unordered_set<std::string> seen;
    for (Recent_File& r : all) {
        if (out.size() >= limit) break;
        // The newest of several bookmarks for one path comes first and wins. The seen test stands
        // before exists, so a path is looked up on disk at most once, and the limit above ends the
        // lookups early.
        if (!seen.insert(r.path).second || !exists(r.path)) continue;
        out.push_back(std::move(r));
    }
    return out;
}

// The choice and the list where `remembered` finds them, so the launcher and the Privacy
// pane read one privacy.conf and one list alike.
std::vector<Recent_File> recent_files(std::size_t limit) {
    if (!remembered::remember_recent()) return {};
    bool ok = false;
    std::string text = files::read_small_file(remembered::recent_path(), conf::settings_file_max, &ok);
    if (!ok) return {};
    return recent_files_in(text, limit);
}

}  // namespace launchsearch
