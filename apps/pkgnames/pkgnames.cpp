/*
 * Checks words against small alphabets and reads package names and versions out of apt's text
 * output. The word checks share plain_word for the alphabet and add their own rules for the first
 * character, the length and "..". The two apt readers go through their text with each_line, cut
 * fields as views into the caller's text and copy what they keep into strings, so results don't
 * depend on that text afterwards. Names they return have not been through the word checks. No
 * state is kept between calls.
 */
#include "apps/pkgnames/pkgnames.hpp"

#include <algorithm>

#include "ostel/ucd/ucd.hpp"

namespace pkgnames {

namespace {

// Plain ASCII ranges, whatever the locale: the bytes of an accented letter are refused.
bool alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

using ostel::ucd::trim_white_space;

// Calls `fn` with each line of `text`, without its newline.
template <class Fn>
void each_line(std::string_view text, Fn fn) {
    // A last line without a newline is still passed on, and a closing newline adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        fn(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
}

}  // namespace

bool plain_word(std::string_view s, std::string_view extra, bool upper) {
    // An empty word passes here, so callers that need a character test for it themselves.
    for (char c : s) {
        if (!upper && c >= 'A' && c <= 'Z') return false;
        if (!alnum(c) && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool package_word(std::string_view s) {
    std::string_view name = s, arch;
    // Splits at the first colon, so a second one lands in the architecture and fails there:
    // "vim:amd64:i386" gives "amd64:i386". "vim:" fails on its empty architecture.
    if (std::size_t colon = s.find(':'); colon != std::string_view::npos) {
        name = s.substr(0, colon);
        arch = s.substr(colon + 1);
        if (!arch_word(arch)) return false;
    }
    // The length is tested first, so name[0] exists when it is read.
    return name.size() >= 2 && alnum(name[0]) && plain_word(name, "+.-", false) &&
           name.find("..") == std::string_view::npos;
}

bool arch_word(std::string_view s) {
    return !s.empty() && alnum(s[0]) && plain_word(s, "-", false);
}

bool flatpak_word(std::string_view s) {
    return !s.empty() && s[0] != '-' && plain_word(s, ".-_") && s.find("..") == std::string_view::npos;
}

Apt_Simulation apt_simulation(std::string_view output) {
    Apt_Simulation sim;
    each_line(output, [&](std::string_view line) {
        std::string_view f[3];
        std::size_t n = 0;
        // Takes at most three fields. The loop moves on through `i = b`, and the min turns "no
        // blank found" into the line's end.
        for (std::size_t i = 0; i < line.size() && n < 3;) {
            std::size_t a = line.find_first_not_of(" \t", i);
            if (a == std::string_view::npos) break;
            std::size_t b = std::min(line.find_first_of(" \t", a), line.size());
            f[n++] = line.substr(a, b - a);
            i = b;
        }
        // A lone "Remv" names nothing. After "Inst", the third field decides: "[1.0]" means an
        // upgrade, while "(1.0" or no third field means an install.
        if (n < 2) return;
        // The word right after "Inst " (a blank there is no package name).
        if (f[0] == "Inst" && line.starts_with("Inst ") && line.size() > 5 && line[5] != ' ' && line[5] != '\t') {
            (n == 3 && f[2].starts_with('[') ? sim.upgrade : sim.install).emplace_back(f[1]);
            sim.inst.emplace_back(f[1]);
        } else if (f[0] == "Remv" && line.starts_with("Remv ")) {
            sim.remove.emplace_back(f[1]);
        }
    });
    return sim;
}

std::vector<std::string> apt_simulated_installs(std::string_view output) {
    return apt_simulation(output).inst;
}

std::vector<Upgrade> apt_upgradable(std::string_view listing) {
    // "firefox/jammy-updates 121.0+build1 amd64 [upgradable from: 120.0+build2]"
    std::vector<Upgrade> out;
    each_line(listing, [&](std::string_view line) {
        std::size_t slash = line.find('/');
        if (slash == std::string_view::npos || slash == 0) return;  // "Listing...", blank lines
        std::string_view name = trim_white_space(line.substr(0, slash));
        // A blank inside the part before the slash, as in "two words/stable", shows that the line
        // is no package entry.
        if (name.empty() || name.find_first_of(" \t") != std::string_view::npos) return;
        std::vector<std::string_view> fields;
        std::string_view rest = line.substr(slash + 1);
        while (true) {
            std::size_t a = rest.find_first_not_of(" \t\r");
            if (a == std::string_view::npos) break;
            std::size_t b = rest.find_first_of(" \t\r", a);
            // At the line's last field b is npos, and npos as a length takes all that is left.
            fields.push_back(rest.substr(a, b == std::string_view::npos ? b : b - a));
            if (b == std::string_view::npos) break;
            rest = rest.substr(b);
        }
        // fields[0] is the suite behind the slash and fields[1] the new version, so two are
        // needed.
        if (fields.size() < 2) return;
        Upgrade u{.name = std::string(name), .to = std::string(fields[1])};
        constexpr std::string_view from = "upgradable from: ";
        if (std::size_t f = line.find(from); f != std::string_view::npos) {
            // Trimming first makes "]" the last character even before "\r"; the second trim then
            // turns "5.0 " into "5.0".
            std::string_view v = trim_white_space(line.substr(f + from.size()));
            if (v.ends_with(']')) v.remove_suffix(1);
            u.from = std::string(trim_white_space(v));
        }
        out.push_back(std::move(u));
    });
    return out;
}

}  // namespace pkgnames
