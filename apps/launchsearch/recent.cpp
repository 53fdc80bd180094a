#include "apps/launchsearch/recent.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "apps/conf/conf.hpp"
#include "apps/remembered/remembered.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"
#include "sys/uri/uri.hpp"

namespace launchsearch {

namespace {

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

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
                i += name.size();
                done = true;
                break;
            }
        const std::size_t semi = rest.find(';');
        if (!done && rest.starts_with('#') && semi != std::string_view::npos && semi > 1 && semi < 10) {
            const bool hex = rest[1] == 'x' || rest[1] == 'X';
            const std::string_view digits = rest.substr(hex ? 2 : 1, semi - (hex ? 2 : 1));
            std::uint32_t cp = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() && cp > 0 &&
                cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
                ostel::ucd::append_utf8(out, std::int32_t(cp));
                i += semi + 1;
                done = true;
            }
        }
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
    std::ranges::sort(all, [](const Recent_File& a, const Recent_File& b) { return a.time > b.time; });
    std::vector<Recent_File> out;
    out.reserve(std::min(limit, all.size()));
    std::unordered_set<std::string> seen;
    for (Recent_File& r : all) {
        if (out.size() >= limit) break;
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
