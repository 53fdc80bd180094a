#include "apps/conf/conf.hpp"

#include <algorithm>
#include <cerrno>

#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"

namespace conf {

namespace {

bool listed(const std::vector<std::string_view>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The key of a line as a rewrite sees it: the trimmed text before the first "=", the
// comment sign included (a commented-out setting is no setting of its key); nullopt for a
// line without "=" or with nothing before it.
std::optional<std::string_view> rewrite_key(std::string_view trimmed, Dialect d) {
    std::size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    return trim(trimmed.substr(0, eq), d);
}

bool block_fits(std::string_view block, const std::vector<std::string_view>& keys, Dialect d) {
    if (block.find_first_of("#\r") != std::string_view::npos) return false;
    while (!block.empty()) {
        std::size_t nl = block.find('\n');
        std::string_view line = trim(block.substr(0, nl), d);
        block = nl == std::string_view::npos ? std::string_view{} : block.substr(nl + 1);
        if (line.empty()) continue;
        auto key = rewrite_key(line, d);
        if (!key || key->empty() || !listed(keys, *key)) return false;
    }
    return true;
}

}  // namespace

std::string_view trim(std::string_view s) {
    return files::trim_ascii(s);
}

std::vector<Line> lines(std::string_view text, Dialect d) {
    std::vector<Line> out;
    each_setting(text, d, [&](std::string_view key, std::string_view value) { out.push_back({key, value}); });
    return out;
}

std::optional<std::string> get(const std::string& path, std::string_view key, Dialect d) {
    std::string text = files::read_small_file(path, settings_file_max);
    std::optional<std::string_view> found;
    each_setting(text, d, [&](std::string_view k, std::string_view v) {
        if (!k.empty() && k == key && !(d.first_wins && found)) found = v;
    });
    if (!found) return std::nullopt;
    return std::string(*found);
}

Settings parse_all(std::string_view text, Dialect d) {
    Settings out;
    each_setting(text, d, [&](std::string_view k, std::string_view v) {
        if (k.empty()) return;
        auto [at, added] = out.try_emplace(std::string(k), v);
        if (!added && !d.first_wins) at->second = v;
    });
    return out;
}

Settings read_all(const std::string& path, Dialect d) {
    return parse_all(files::read_small_file(path, settings_file_max), d);
}

std::optional<std::string> replaced_text(std::string_view old_text, const std::vector<std::string_view>& keys,
                                         std::string_view block, Dialect d) {
    if (!block_fits(block, keys, d)) return std::nullopt;
    std::string out;
    out.reserve(old_text.size() + block.size());
    while (!old_text.empty()) {
        std::size_t nl = old_text.find('\n');
        std::string_view line = old_text.substr(0, nl);
        old_text = nl == std::string_view::npos ? std::string_view{} : old_text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view trimmed = trim(line, d);
        if (trimmed.empty()) continue;
        if (auto key = rewrite_key(trimmed, d); key && listed(keys, *key)) continue;
        out.append(line);
        out.push_back('\n');
    }
    out.append(block);
    return out;
}

std::expected<void, files::Write_Error> replace_keys(const std::string& path, const std::vector<std::string_view>& keys,
                                              std::string_view block, Dialect d) {
    // A missing file counts as empty; one that is there but cannot be read is left alone.
    auto old = files::read_file_bytes(path, settings_file_max);
    if (!old && old.error().code != ENOENT) return std::unexpected(files::Write_Error{files::Write_Step::Stat, old.error().code});
    std::string_view old_text;
    if (old) old_text = {reinterpret_cast<const char*>(old->data()), old->size()};
    auto text = replaced_text(old_text, keys, block, d);
    if (!text) return std::unexpected(files::Write_Error{files::Write_Step::Content, EINVAL});
    return files::write_atomic(path, *text);
}

std::optional<bool> boolean(std::string_view value) {
    value = trim(value);
    if (value == "true" || value == "yes" || value == "on" || value == "1") return true;
    if (value == "false" || value == "no" || value == "off" || value == "0") return false;
    return std::nullopt;
}

std::optional<long long> whole_number(std::string_view t) {
    bool neg = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) neg = t[0] == '-', t.remove_prefix(1);
    int base = 10;
    if (t.size() > 2 && t[0] == '0') {
        switch (t[1]) {
            case 'b':
                base = 2;
                break;
            case 'o':
                base = 8;
                break;
            case 'd':
                base = 10;
                break;
            case 'z':
                base = 12;
                break;
            case 'x':
                base = 16;
                break;
            default:
                base = 0;
        }
        if (base)
            t.remove_prefix(2);
        else
            base = 10;
    }
    if (t.empty() || t.front() == '_' || t.back() == '_') return std::nullopt;
    long long v = 0;
    bool digit_before = false;
    for (char c : t) {
        if (c == '_') {
            if (!digit_before) return std::nullopt;
            digit_before = false;
            continue;
        }
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'z' ? c - 'a' + 10
                : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                       : 99;
        if (d >= base) return std::nullopt;
        if (v > (1LL << 52)) return std::nullopt;  // far past any setting
        v = v * base + d;
        digit_before = true;
    }
    return neg ? -v : v;
}

}  // namespace conf
