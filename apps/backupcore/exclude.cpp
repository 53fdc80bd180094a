// Exclusion patterns: what a backup leaves out.
#include "apps/backupcore/internal.hpp"

namespace backupcore {

const std::vector<std::string>& builtin_excludes() {
    static const std::vector<std::string> list = {
        ".cache",
        ".local/share/Trash",
        ".thumbnails",
        ".local/share/flatpak/repo",
        ".local/share/flatpak/app",
        ".local/share/flatpak/runtime",
        ".local/share/flatpak/appstream",
        ".local/share/flatpak/exports",
        ".local/share/flatpak/.changed",
        ".var/app/*/cache",
        ".config/**/Cache",
        ".config/**/Code Cache",
        ".config/**/GPUCache",
        ".config/**/DawnCache",
        ".config/**/DawnGraphiteCache",
        ".config/**/DawnWebGPUCache",
        ".config/**/GraphiteDawnCache",
        ".config/**/GrShaderCache",
        ".config/**/ShaderCache",
        ".config/**/Service Worker/CacheStorage",
        ".config/**/Service Worker/ScriptCache",
        ".config/**/Crashpad",
        ".var/app/**/GPUCache",
        ".var/app/**/Code Cache",
        "SingletonLock",
        "SingletonCookie",
        "SingletonSocket",
        ".mozilla/firefox/*/lock",
        ".mozilla/firefox/*/.parentlock",
        ".~lock.*#",
        ".gnupg/S.*",
        ".local/share/Steam/steamapps/common",
        ".local/share/Steam/steamapps/shadercache",
        ".local/share/Steam/steamapps/downloading",
        ".local/share/Steam/steamapps/temp",
        ".local/share/Steam/ubuntu12_32",
        ".local/share/Steam/ubuntu12_64",
        ".xsession-errors",
    };
    return list;
}

// Always yields at least one part, an empty one for empty text, which is why `excluded` can use
// the first and last part unchecked. The parts are views into `s`.
static void split_into(std::string_view s, std::vector<std::string_view>& out) {
    out.clear();
    for (;;) {
        auto slash = s.find('/');
        out.push_back(s.substr(0, slash));
        if (slash == std::string_view::npos) return;
        s.remove_prefix(slash + 1);
    }
}

// The result holds views into `patterns`, so those strings must outlive it and stay unchanged.
// `anywhere` and `parts` run in step, one entry for each pattern.
Excludes excludes_make(const std::vector<std::string>& patterns) {
    Excludes ex;
    for (const std::string& p : patterns) {
        std::string_view t = p;
        while (!t.empty() && t.front() == '/') t.remove_prefix(1);
        while (!t.empty() && t.back() == '/') t.remove_suffix(1);
        std::vector<std::string_view> parts;
        split_into(t, parts);
        ex.anywhere.push_back(t.find('/') == std::string_view::npos);
        ex.parts.push_back(std::move(parts));
    }
    return ex;
}

// Only "*" is special; other bytes match themselves. After a mismatch the last "*" takes one more
// byte and matching resumes behind it. With "a*b" on "acbb", the star takes "c", then "cb" when
// the first "b" leaves text over, and the last "b" ends the match.
bool glob(std::string_view q, std::string_view t) {
    std::size_t qi = 0, ti = 0, star = std::string_view::npos, mark = 0;
    while (ti < t.size()) {
        if (qi < q.size() && q[qi] == '*') {
            star = qi++;
            mark = ti;
        } else if (qi < q.size() && q[qi] == t[ti]) {
            ++qi;
            ++ti;
        } else if (star != std::string_view::npos) {
            qi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (qi < q.size() && q[qi] == '*') ++qi;
    return qi == q.size();
}

// "**" stands for any run of whole parts, as "*" does for bytes in `glob`, and is matched
// the same way: walking both lists with one place to go back to, just after the last "**",
// so the work is at most the product of the two lengths and the stack stays flat.
bool match_parts(std::span<const std::string_view> p, std::span<const std::string_view> s) {
    constexpr std::size_t none = std::size_t(-1);
    std::size_t pi = 0, si = 0, star = none, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == "**") {
            star = pi++;
            mark = si;
        } else if (pi < p.size() && glob(p[pi], s[si])) {
            ++pi;
            ++si;
        } else if (star != none) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == "**") ++pi;
    return pi == p.size();
}

// Tests the path itself, not its parents: ".cache" matches that folder but not ".cache/x", so a
// walk must not descend into an excluded folder. Paths come without a leading slash, which would
// add an empty first part. The buffer is kept per thread to spare an allocation on each call.
bool excluded(const Excludes& ex, std::string_view path) {
    thread_local std::vector<std::string_view> parts;
    split_into(path, parts);
    for (std::size_t i = 0; i < ex.parts.size(); ++i) {
        if (ex.anywhere[i] ? glob(ex.parts[i][0], parts.back()) : match_parts(ex.parts[i], parts)) return true;
    }
    return false;
}

}  // namespace backupcore
