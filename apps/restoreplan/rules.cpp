/*
 * Judges a plan by its text alone, without touching the disk, and words the reason when it fails.
 * plan_refusal goes through size limits, architectures, packages, sources with their keys,
 * Flatpaks and groups, and returns at the first broken rule. A source's text goes to one of two
 * readers, chosen by the file's name; both cut it into keys and values and hand these to
 * option_allowed, so both formats follow the same trust rules. The functions share no state, and
 * inside the readers a local `ok` that never turns true again carries the verdict out of the
 * callbacks.
 */
#include <algorithm>
#include <array>
#include <cstdio>

#include "apps/restoreplan/plan.hpp"

namespace restoreplan {

namespace {

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "a\nb\n" gives "a" and "b" with no empty line after the last newline, while blank lines in
// between are passed on. A last line without a newline still counts, and a "\r" stays on its line.
template <class Fn>
void each_line(std::string_view text, Fn fn) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        fn(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
}

// Separators in a row count as one, so ",a,,b" gives "a" and "b" and `fn` never gets an empty
// word. It can't stop early, which is why the callbacks carry a flag.
template <class Fn>
void each_word(std::string_view text, std::string_view seps, Fn fn) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && seps.find(text[i]) != std::string_view::npos) ++i;
        std::size_t j = i;
        while (j < text.size() && seps.find(text[j]) == std::string_view::npos) ++j;
        if (j > i) fn(text.substr(i, j - i));
        i = j;
    }
}

bool trust_option(std::string_view key) {
    static constexpr std::array<std::string_view, 4> keys = {"trusted", "allow-insecure", "allow-weak",
                                                             "allow-downgrade-to-insecure"};
    return std::ranges::find(keys, key) != keys.end();
}

// A fingerprint of a key in apt's own keyrings, optionally with "!" (that key alone).
bool fingerprint(std::string_view s) {
    if (s.ends_with('!')) s.remove_suffix(1);
    // Without the "!", 16 to 64 hex digits: a full 40-digit fingerprint passes, an 8-digit short
    // ID doesn't.
    if (s.size() < 16 || s.size() > 64) return false;
    return std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// One option of an entry: the trust options only as "no"; signing keys only where root
// keeps them, or by fingerprint.
bool option_allowed(std::string_view key, std::string_view value, std::string_view seps) {
    const std::string k = lower(key);
    // Only "no" passes, in upper or lower case: "yes", "1" and a trust option without a value are
    // all refused.
    if (trust_option(k)) return lower(trim(value)) == "no";
    if (k != "signed-by") return true;
    bool ok = true;
    // Every word must pass, so one key outside the keyring folders refuses the entry even next to
    // a good one.
    each_word(value, seps, [&](std::string_view v) { ok = ok && (key_folder_allowed(v) || fingerprint(v)); });
    return ok;
}

bool one_line_allowed(std::string_view text) {
    bool ok = true;
    each_line(text, [&](std::string_view line) {
        line = trim(line);
        if (!ok || line.empty() || line.front() == '#') return;
        const std::size_t open = line.find('['), close = line.find(']');
        if (open == std::string_view::npos) return;
        // This also guards the length below, which would wrap around if "]" came before "[".
        if (close == std::string_view::npos || close < open) {
            ok = false;  // apt would not read it either; nothing half-understood runs as root
            return;
        }
        each_word(line.substr(open + 1, close - open - 1), " \t", [&](std::string_view opt) {
            const std::size_t eq = opt.find('=');
            std::string_view key = opt.substr(0, eq);
            // apt takes "signed-by+=" and "signed-by-=" as well. With the sign left on, the name
            // would match no rule and option_allowed would let it through.
            if (key.ends_with('+') || key.ends_with('-')) key.remove_suffix(1);
            const std::string_view value = eq == std::string_view::npos ? std::string_view{} : opt.substr(eq + 1);
            ok = ok && option_allowed(key, value, ",");
        });
    });
    return ok;
}

// A field may run over several lines, so `key` and `value` collect it and field_done judges it
// once the next unindented line, or the end of the text, shows that it is complete. Stanzas need
// no handling of their own: a blank line just ends a field, and every stanza's fields are judged
// alike.
bool deb822_allowed(std::string_view text) {
    bool ok = true;
    std::string key;
    std::string value;
    auto field_done = [&] {
        if (key.empty()) return;
        // An inline key block is part of the root-owned file itself.
        if (lower(key) == "signed-by" && value.find("-----BEGIN PGP PUBLIC KEY BLOCK-----") != std::string::npos) {
        } else {
            ok = ok && option_allowed(key, value, " \t\n");
        }
        // Clearing the key makes indented lines that follow a blank line belong to no field.
        key.clear();
        value.clear();
    };
    each_line(text, [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A comment between continuation lines doesn't end the field, so this return must come
        // before field_done.
        if (!line.empty() && line.front() == '#') return;
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            // The newline keeps the lines apart as words: a good key path followed by an indented
            // /home/u/y.gpg gives two words, and the second refuses the field.
            if (!key.empty()) value.append("\n").append(trim(line));
            return;
        }
        field_done();
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        key = std::string(trim(line.substr(0, colon)));
        value = std::string(trim(line.substr(colon + 1)));
    });
    // The last field has no line after it to trigger the check, so without this call it would go
    // unjudged.
    field_done();
    return ok;
}

}  // namespace

// "/" is not among the characters, so a name that passes stays in the folder it is joined to;
// refusing a leading "-" keeps it from being taken for an option.
bool file_name_word(std::string_view s) {
    if (s.empty() || s.size() > 120 || s == "." || s == ".." || s.front() == '-' || s.front() == '.') return false;
    return std::ranges::all_of(s, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

bool arch_allowed(std::string_view s) { return s == "i386" || s == "amd64" || s == "arm64" || s == "armhf"; }

bool package_allowed(std::string_view s) {
    const std::size_t colon = s.find(':');
    const std::string_view name = s.substr(0, colon);
    if (name.size() < 2 || name.size() > 100 || !lower_or_digit(name.front()) || name.back() == '-') return false;
    if (!std::ranges::all_of(name, [](char c) { return lower_or_digit(c) || c == '+' || c == '-' || c == '.'; }))
        return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view arch = s.substr(colon + 1);
    // The suffix needs at least one character, so "pkg:" fails, and a second colon fails as a
    // character that isn't allowed.
    return !arch.empty() && std::ranges::all_of(arch, lower_or_digit);
}

bool key_folder_allowed(std::string_view path) {
    // Splitting at the last slash makes the folder match exact: /etc/apt/keyrings/sub/k.gpg has
    // the folder /etc/apt/keyrings/sub and is refused, and so is a path through "..".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view folder = path.substr(0, slash);
    return (folder == "/usr/share/keyrings" || folder == "/etc/apt/keyrings") && file_name_word(path.substr(slash + 1));
}

bool source_text_allowed(std::string_view name, std::string_view text) {
    return name.ends_with(".list") ? one_line_allowed(text) : deb822_allowed(text);
}

bool group_allowed(std::string_view s) {
    // Keep the 14 in step with the names: a larger number would add empty entries, and an empty
    // group name would match them.
    static constexpr std::array<std::string_view, 14> desktop = {
        "audio",   "bluetooth", "cdrom", "dialout", "floppy",     "games",   "lpadmin",
        "netdev",  "plugdev",   "render", "sambashare", "scanner", "users", "video"};
    return std::ranges::find(desktop, s) != desktop.end();
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    // Unsigned, so bytes from 0x80 up compare and print as positive numbers: "é" in UTF-8 becomes
    // \xc3\xa9. Four characters and the closing zero fill `hex`.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string plan_refusal(const Plan& p) {
    // The counts come first, so a plan over these limits is refused before its entries are looked
    // at.
    if (p.packages.size() > max_packages || p.sources.size() > max_sources || p.flatpaks.size() > max_flatpaks)
        return "too big";
    for (const auto& a : p.arches)
        if (!arch_allowed(a)) return "architecture " + quoted(a);
    for (const auto& pkg : p.packages)
        if (!package_allowed(pkg)) return "package name " + quoted(pkg);
    for (const auto& s : p.sources) {
        if (!file_name_word(s.name) || !(s.name.ends_with(".sources") || s.name.ends_with(".list")))
            return "source file " + quoted(s.name);
        if (s.text.size() > max_source_text || s.text.find('\0') != std::string::npos ||
            !source_text_allowed(s.name, s.text))
            return "source " + quoted(s.name);
        for (const auto& k : s.keys) {
            // Folder and file are judged apart, unlike in key_folder_allowed, so that the reason
            // can say which was wrong. Past the folder check `slash` is a real position.
            const std::size_t slash = k.path.rfind('/');
            const std::string_view folder =
                slash == std::string::npos ? std::string_view{} : std::string_view(k.path).substr(0, slash);
            if (folder != "/usr/share/keyrings" && folder != "/etc/apt/keyrings") return "key path " + quoted(k.path);
            const std::string_view file = std::string_view(k.path).substr(slash + 1);
            if (!file_name_word(file) || file.size() < 4 ||
                !(file.ends_with(".gpg") || file.ends_with(".asc") || file.ends_with(".pgp")))
                return "key file " + quoted(k.path);
            if (k.data.size() > max_key_data) return "a key that big";
        }
    }
    for (const auto& f : p.flatpaks) {
        // An ID needs at least two dots: org.example.App passes, org.app doesn't. The reason names
        // the ID even when the remote is at fault.
        if (!file_name_word(f.remote) || !file_name_word(f.id) || std::ranges::count(f.id, '.') < 2)
            return "flatpak " + quoted(f.id);
        if (!f.branch.empty() && !file_name_word(f.branch)) return "flatpak branch " + quoted(f.branch);
    }
    for (const auto& g : p.groups) {
        if (g.empty() || g.size() > 32) return "group name";
        if (!std::ranges::all_of(g, [](char c) { return lower_or_digit(c) || c == '_' || c == '-'; }))
            return "group " + quoted(g);
        // Root would fail the list below too; this test only gives it a reason of its own.
        if (g == "root") return "the root group";
        if (!group_allowed(g)) return "group " + quoted(g);
    }
    return {};
}

}  // namespace restoreplan
