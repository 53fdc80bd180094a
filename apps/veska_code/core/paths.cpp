// Where the editor keeps its state, the home folder, and paths made absolute, relative
// and short.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "apps/conf/conf.hpp"
#include "apps/veska_code/state.hpp"

namespace veska_code {

// Works on paths mostly as plain text: cleaning, splitting and shortening never ask the disk
// whether a path exists or where a link leads. The disk is touched only to make the state folder,
// to read the working directory for a relative path, and in is_dir and is_file. Results are
// absolute only from clean_path; the other helpers expect paths already in that form, since they
// compare prefixes byte by byte.
std::string state_dir() {
    std::string base = conf::state_dir();
    if (base.empty()) return {};
    std::string dir = base + "/code";
    // The session, recent projects and logs are the user's alone, like the folder above.
    if (::mkdir(dir.c_str(), 0700) != 0 && !is_dir(dir)) return dir;
    return dir;
}

std::string home_dir() {
    const char* h = std::getenv("HOME");
    return h ? h : "";
}

// "/a/b" gives "/a", "/a" gives "/", and a name with no slash gives an empty string.
std::string folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

// With cwd "/a/b", "../x/./y" becomes "/a/x/y". Because ".." is settled on the text, the result
// can differ from the kernel's when a folder on the way is a symbolic link.
std::string clean_path(std::string_view path, std::string_view cwd) {
    std::string whole;
    if (path.empty() || path[0] != '/') {
        whole.append(cwd);
        whole.push_back('/');
    }
    whole.append(path);
    std::vector<std::string_view> parts;
    // The parts are views into whole, so it must not change until they have been joined.
    std::string_view rest = whole;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." at the root has nothing to remove and is dropped, so "/../a" is "/a".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view p : parts) {
        out.push_back('/');
        out.append(p);
    }
    return out.empty() ? "/" : out;
}

std::string clean_path(std::string_view path) {
    std::string cwd;
    if (path.empty() || path[0] != '/') {
        std::vector<char> buf(4096);
        // The buffer grows by 4096 bytes while the directory's name doesn't fit. Other errors end
        // the loop with an empty name.
        while (!::getcwd(buf.data(), buf.size())) {
            if (errno != ERANGE) {
                buf.assign(1, '\0');
                break;
            }
            buf.resize(buf.size() + 4096);
        }
        cwd = buf.data();
    }
    return clean_path(path, cwd);
}

// The slash after the folder must be there, so "/p/app" isn't taken as inside "/p/ap". A path
// outside, or the folder itself, comes back unchanged.
std::string_view rel_path(std::string_view folder, std::string_view path) {
    if (!folder.empty() && path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/')
        return path.substr(folder.size() + 1);
    return path;
}

// The result holds no raw newline or tab, so it fits on one line or in a tab-separated field. The
// backslash is doubled so that line_unescape can undo it exactly.
std::string line_escape(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (char c : v) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

std::string line_unescape(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char n = v[++i];
        out += n == 'n' ? '\n' : n == 't' ? '\t' : n;
    }
    return out;
}

std::string short_path(std::string_view path) {
    const std::string home = home_dir();
    if (home.empty() || !path.starts_with(home)) return std::string(path);
    // With home "/home/u", "/home/u/x" becomes "~/x", while "/home/u2" is left alone.
    if (path.size() == home.size() || path[home.size()] == '/') return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

bool is_dir(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Follows symbolic links, so a link to a regular file counts and a broken one doesn't.
bool is_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace veska_code
