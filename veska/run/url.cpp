/*
 * Decides whether a link or a path may be handed to the desktop to open, and prepares paths for
 * that. Links are judged by their text alone, through a short list of accepted schemes with
 * everything else refused; paths are looked up in the file system and then checked against a table
 * of refused extensions. Decoding of escapes and file lists is passed on to the uri library, whose
 * decoder the mail link check also relies on.
 */
#include "veska/run/url.hpp"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "sys/uri/uri.hpp"

namespace veska {

namespace {

// Folds ASCII letters only, whatever the locale, so bytes of UTF-8 sequences pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequal(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool istarts(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequal(s.substr(0, prefix.size()), prefix);
}

// File types that launch something when opened.
constexpr std::string_view refused_extensions[] = {
    ".exe", ".com", ".bat", ".cmd", ".pif", ".scr", ".cpl", ".msi", ".msp", ".mst", ".msix", ".appx",
    ".appinstaller", ".application", ".appref-ms", ".lnk", ".url", ".scf", ".hta", ".chm", ".js", ".jse",
    ".vbs", ".vbe", ".wsf", ".wsh", ".ps1", ".psm1", ".reg", ".inf", ".msc", ".gadget", ".diagcab",
    ".settingcontent-ms", ".library-ms", ".search-ms", ".xll", ".jar", ".desktop", ".sh", ".bash", ".zsh",
    ".csh", ".ksh", ".fish", ".run", ".appimage", ".flatpakref", ".command", ".tool", ".terminal",
    ".workflow", ".action", ".shortcut", ".pkg", ".mpkg", ".fileloc", ".webloc", ".inetloc", ".prefpane",
};

}  // namespace

bool url_openable(std::string_view url) {
    if (url.empty() || url.size() > 8192) return false;
    for (char c : url) {
        // As a signed char, a UTF-8 byte such as 0xC3 would be negative and fall below 0x21,
        // refusing the link.
        auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b == 0x7F) return false;
    }
    std::string_view rest;
    bool web = false;
    if (url.size() > 7 && istarts(url, "https://")) rest = url.substr(8), web = true;
    else if (istarts(url, "http://")) rest = url.substr(7), web = true;
    if (web) {
        std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        if (authority.empty()) return false;
        // A user part needs a host after it: in "user@" the sign is at 4 and 5 < 5 fails, while in
        // "user@host" 5 < 9 holds.
        std::size_t at = authority.rfind('@');
        return at == std::string_view::npos || at + 1 < authority.size();
    }
    if (istarts(url, "mailto:") && url.size() > 7) {
        std::string_view body = url.substr(7);
        std::size_t q = body.find('?');
        std::string_view address = body.substr(0, q);
        if (q != std::string_view::npos) {
            std::string_view query = body.substr(q + 1);
            // An empty query or a trailing "&" yields one empty parameter, which matches neither
            // name; the loop then leaves through the break.
            for (std::size_t i = 0; i <= query.size();) {
                std::size_t amp = query.find('&', i);
                std::string_view param = query.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i);
                // Decoded before the comparison, so "%61ttachment" is recognised as "attachment".
                // A parameter without "=" is taken whole as the name.
                std::string name = uri_decode(param.substr(0, param.find('=')));
                if (iequal(name, "attach") || iequal(name, "attachment")) return false;
                if (amp == std::string_view::npos) break;
                i = amp + 1;
            }
        }
        std::size_t at = address.find('@');
        // Something must stand before the "@", so "@example.org" is refused.
        return at != std::string_view::npos && at > 0;
    }
    return false;
}

bool path_openable(std::string_view path) {
    // A zero byte would end the path early for stat, while the extension check below would still
    // read the full text.
    if (path.empty() || path.size() > 4096 || path.find('\0') != std::string_view::npos) return false;
    std::string p(path);
    struct stat st{};
    if (stat(p.c_str(), &st) != 0) return false;
    // Folders are accepted before the name is looked at, so one called "weird.exe" passes.
    if (S_ISDIR(st.st_mode)) return true;
    // One execute bit for owner, group or others is enough to refuse: 0744 & 0111 leaves 0100.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0111) != 0) return false;
    std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    // The last dot counts: "archive.tar.gz" is checked as ".gz", and a name without a dot has no
    // type to refuse.
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return true;
    std::string ext(name.substr(dot));
    // The table is in lower case, so "run.SH" has to be folded to match ".sh".
    for (auto& c : ext) c = lower(c);
    return std::find(std::begin(refused_extensions), std::end(refused_extensions), ext) == std::end(refused_extensions);
}

std::string uri_decode(std::string_view t) {
    return uri::percent_decode(t);
}

std::vector<std::string> uri_list_decode(std::string_view text) {
    return uri::uri_list_paths(text);
}

std::string path_for_opener(std::string_view path) {
    // An empty path stays empty instead of being resolved against the current folder.
    if (path.empty() || path.front() == '/') return std::string(path);
    std::error_code ec;
    auto abs = std::filesystem::absolute(std::filesystem::path(path), ec);
    // A relative "-x" in /home/u becomes "/home/u/-x"; if the current folder cannot be determined,
    // the result is empty, which callers must take as failure.
    return ec ? std::string() : abs.string();
}

}  // namespace veska
