/*
 * Turns file URIs, command-line arguments and text/uri-lists into local paths, turns paths back
 * into URIs, and words the sentences for names that can't be opened. Both decoding loops read
 * escapes through escape_at. argument_path and uri_list_paths hand their file URIs to file_path,
 * so the rules on hosts and refused bytes sit in one place. file_to_open is a separate step for a
 * path already decoded: it asks files::look_named what is there and gets its refusal from
 * named_file_text. Nothing is kept between calls; the machine's name is asked for again whenever a
 * host needs comparing with it.
 */
#include "sys/uri/uri.hpp"

#include <unistd.h>

#include "ostel/ucd/ucd.hpp"

namespace uri {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte of a well-formed escape at `at` (a "%" and two hex digits), else -1.
int escape_at(std::string_view t, std::size_t at) {
    // `at` must lie inside the text, since t[at] is read before any length check. Both digits must
    // fit too: in "%4" at 0, 0 + 2 reaches the size 2, so there is no escape.
    if (t[at] != '%' || at + 2 >= t.size()) return -1;
    int hi = hex_digit(t[at + 1]), lo = hex_digit(t[at + 2]);
    // "%2F" gives 2 * 16 + 15 = 47, the "/". The result runs from 0 to 255, so 0 is a real byte
    // and only a negative value means no escape.
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// Plain ranges instead of isalnum, whose answer depends on the locale; bytes past ASCII fall
// outside them and get escaped.
bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool same_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool this_machine(std::string_view host) {
    if (host.empty() || same_ascii_case(host, "localhost")) return true;
    // The buffer is zeroed and gethostname is told it is one byte shorter, so the name ends in a
    // NUL even if it was cut. If the call fails, the host counts as another machine.
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 && same_ascii_case(host, name);
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The test is >= 0 so that "%00" becomes a NUL byte. Decoding is a single pass: "%2541"
        // gives "%41", not "A", because the "%" it produces is not looked at again.
        if (int b = escape_at(text, i); b >= 0) {
            out.push_back(char(b));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string percent_encode(std::string_view text, Encoding how) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Unsigned, because a negative char shifted right would index before `digits`. The byte
        // 0xC3 gives digits[12] and digits[3], written "%C3".
        auto c = static_cast<unsigned char>(ch);
        // `keep` is checked before `space_plus`, so a space listed there stays a space. A literal
        // "+" that is not kept becomes "%2B", which keeps it apart from a space written as "+".
        if (unreserved(c) || how.keep.find(ch) != std::string_view::npos) {
            out.push_back(ch);
        } else if (c == ' ' && how.space_plus) {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> file_path(std::string_view u) {
    // Only the lower-case scheme matches here; argument_path rewrites the scheme before it calls.
    if (!u.starts_with("file:")) return std::nullopt;
    std::string_view rest = u.substr(5);
    if (rest.starts_with("//")) {
        // The search starts after the two slashes. In "//localhost/p" it finds index 11, the host
        // is the 9 bytes from index 2, and `rest` becomes "/p". A host with no path after it is
        // refused.
        std::size_t slash = rest.find('/', 2);
        if (slash == std::string_view::npos || !this_machine(rest.substr(2, slash - 2))) return std::nullopt;
        rest = rest.substr(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    std::string out;
    out.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        int b = escape_at(rest, i);
        // A plain "/" passes, since escape_at gives -1 for it; only an escaped one yields 47 here.
        // The raw NUL needs its own test because it is not an escape.
        if (b == 0 || b == '/' || rest[i] == '\0') return std::nullopt;
        if (b > 0) {
            out.push_back(char(b));
            i += 2;
        } else {
            out.push_back(rest[i]);
        }
    }
    return out;
}

std::string file_uri(std::string_view path) {
    return "file://" + percent_encode(path, {.keep = file_uri_keeps});
}

std::vector<std::string> uri_list_paths(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Without a newline, `line` took the whole rest and `text` becomes empty, which ends the
        // loop.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.starts_with('#')) continue;
        // Blank lines need no test of their own: file_path refuses them for lacking "file:".
        if (auto path = file_path(line)) out.push_back(std::move(*path));
    }
    return out;
}

std::string_view name(Argument_Error e) {
    switch (e) {
        case Argument_Error::Other_Scheme:
            return "other_scheme";
        case Argument_Error::Not_Local:
            return "not_local";
    }
    return "unknown";
}

std::expected<std::string, Argument_Error> argument_path(std::string_view text) {
    // A scheme: a letter, then letters, digits, "+", "-" or "."; then ":".
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // 0 doubles as "no scheme", since a scheme has at least one letter before its colon.
    std::size_t colon = 0;
    if (!text.empty() && letter(text[0])) {
        colon = 1;
        while (colon < text.size() && (letter(text[colon]) || (text[colon] >= '0' && text[colon] <= '9') ||
                                       text[colon] == '+' || text[colon] == '-' || text[colon] == '.'))
            ++colon;
        // "notes.txt" runs to its end without a colon and "my file:x" stops at the space; both go
        // back to 0 and are taken as paths.
        if (colon >= text.size() || text[colon] != ':') colon = 0;
    }
    if (colon == 0) return std::string(text);
    if (same_ascii_case(text.substr(0, colon), "file")) {
        std::string lower = "file" + std::string(text.substr(colon));
        if (auto path = file_path(lower)) return std::move(*path);
        return std::unexpected(Argument_Error::Not_Local);
    }
    // "name:rest" without "//" is a file name with a colon in it.
    if (!text.substr(colon + 1).starts_with("//")) return std::string(text);
    return std::unexpected(Argument_Error::Other_Scheme);
}

std::string argument_error_text(std::string_view text, Argument_Error e) {
    const std::string quoted = "\u201c" + ostel::ucd::display_file_name(text) + "\u201d";
    if (e == Argument_Error::Other_Scheme) {
        // argument_path reports Other_Scheme only after finding a colon, so for its errors this
        // cuts out just the scheme.
        const std::string_view scheme = text.substr(0, text.find(':'));
        return quoted + " can't be opened: only files on this computer can, not \u201c" + std::string(scheme) +
               ":\u201d addresses.";
    }
    return quoted + " can't be opened: it doesn't name a file on this computer.";
}

namespace {

// The last component of a path in quotes, as the sentences about a named file show it.
std::string quoted_last_name(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    // "/a/b/" has lost its last slash by now and shows "b". A path of one byte is shown whole, so
    // the root stays "/"; an empty path is shown as ".".
    const std::string_view name = slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
    return "\u201c" + (name.empty() ? std::string(".") : ostel::ucd::display_file_name(name)) + "\u201d";
}

}  // namespace

std::string missing_file_text(std::string_view path) {
    return quoted_last_name(path) + " isn't there.";
}

std::string named_file_text(std::string_view path, files::Named_Kind kind) {
    using K = files::Named_Kind;
    switch (kind) {
        case K::File:
            return {};
        case K::Missing:
            return missing_file_text(path);
        case K::Unreachable:
            return quoted_last_name(path) + " can't be reached.";
        default:
            return quoted_last_name(path) + " is " + std::string(files::kind_words(kind)) + ", not a file.";
    }
}

std::expected<files::Named, std::string> file_to_open(std::string_view path, Takes takes) {
    files::Named named = files::look_named(std::string(path));
    using K = files::Named_Kind;
    // Missing is returned as a value, so callers must check `kind` before they count on a file.
    // File never gets past this test, so the error below is not the empty sentence.
    if (named.kind == K::File || named.kind == K::Missing ||
        (named.kind == K::Folder && takes == Takes::Files_And_Folders))
        return named;
    return std::unexpected(named_file_text(path, named.kind));
}

}  // namespace uri
