// Drives and folders: the mount table, block devices and finding a destination.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "apps/backupdest/backupdest.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace backupdest {

namespace {

// Unset until set_system_root is called or system_root first runs. An empty string counts as set,
// so after set_system_root("") the environment isn't read.
std::optional<std::string> root_override;

bool is_dir(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the link itself, so a link whose target is gone still exists here.
bool exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// readlink writes no closing zero, so the string is built from the returned length. Anything that
// isn't a readable link gives "".
std::string read_link(const std::string& path) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

std::string last_element(std::string_view s) {
    std::size_t slash = s.rfind('/');
    return std::string(slash == std::string_view::npos ? s : s.substr(slash + 1));
}

// `ok` tells a folder that can't be opened from one that is empty; both return no names.
std::vector<std::string> list_dir(const std::string& folder, bool& ok) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    ok = dir != nullptr;
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(dir);
    return names;
}

// Follows "slaves" down to the devices at the bottom; a device that has slaves isn't listed
// itself. The depth limit ends a chain that leads back to itself, which then adds nothing.
void walk(const std::string& name, const std::string& sys, std::vector<std::string>& list, int depth) {
    if (name.empty() || depth >= 9) return;
    std::string block = sys + "/class/block/" + name;
    bool listed = false;
    auto slaves = list_dir(block + "/slaves", listed);
    if (listed && !slaves.empty()) {
        for (const auto& s : slaves) walk(s, sys, list, depth + 1);
        return;
    }
    std::string candidate = name;
    // A partition's link in class/block ends in disk/partition, so the component before the last
    // names the disk: "../../devices/block/sda/sda1" is cut to "../../devices/block/sda" and gives
    // "sda". If the link can't be read, the partition's own name stays.
    if (exists(block + "/partition")) {
        std::string target = read_link(block);
        if (!target.empty()) {
            std::size_t slash = target.rfind('/');
            if (slash != std::string::npos) candidate = last_element(std::string_view(target).substr(0, slash));
        }
    }
    // Two partitions of one disk, or two slaves on it, lead to the same name; the first one found
    // keeps its place in the order.
    for (const auto& have : list)
        if (have == candidate) return;
    list.push_back(candidate);
}

std::string backups_in(const std::string& path, const std::string& folder) {
    return path + "/" + (folder.empty() ? std::string("Tanvo Backups") : folder);
}

}  // namespace

void set_system_root(std::string root) {
    root_override = std::move(root);
}

// The environment is read once, at the first call without an override, and the result is kept as
// the override.
const std::string& system_root() {
    if (!root_override) {
        const char* env = std::getenv("TANVO_SYSTEM_ROOT");
        root_override = env ? std::string(env) : std::string();
    }
    return *root_override;
}

std::string runtime_dir() {
    return xdg::runtime_dir();
}

std::string unescape(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    auto oct = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash counts when three octal digits follow: "\040" is 0*64 + 4*8 + 0 = 32, a
        // space. Anything shorter, or with an 8 or 9, is copied as it stands. The mask below keeps
        // one byte, so "\777" (511) becomes 255.
        if (text[i] == '\\' && i + 3 < text.size() && oct(text[i + 1]) && oct(text[i + 2]) && oct(text[i + 3])) {
            int v = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            out.push_back(char(v & 255));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Reads one link and takes the last part of its target without checking that the target exists:
// "../../sdb1" gives "sdb1". A path that exists but isn't a link gives its own last part, and a
// missing one gives "".
std::string real_name(const std::string& path) {
    std::string link = read_link(path);
    if (!link.empty()) return last_element(link);
    if (exists(path) || path.empty()) {
        if (path.empty()) return ".";
        return last_element(path);
    }
    return {};
}

std::vector<std::string_view> blank_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) fields.push_back(line.substr(i, j - i));
        i = j;
    }
    return fields;
}

std::vector<Mount> parse_mounts(std::string_view text) {
    std::vector<Mount> mounts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        start = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string_view> fields = blank_fields(line);
        // Six fixed fields, the dash and three after it make ten, the least a full line has.
        if (fields.size() < 10) continue;
        // The number of optional fields before the dash varies, so type and source are counted
        // from the dash and not from the start of the line.
        std::size_t dash = 0;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (dash == fields.size() || fields.size() - dash - 1 < 2) continue;
        Mount m;
        m.point = unescape(fields[4]);
        m.fstype = std::string(fields[dash + 1]);
        m.source = unescape(fields[dash + 2]);
        mounts.push_back(std::move(m));
    }
    return mounts;
}

std::vector<Mount> read_mounts() {
    std::ifstream in(system_root() + "/proc/self/mountinfo", std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto mounts = parse_mounts(text);
    // Mapped volumes are mounted by a link such as /dev/mapper/secret; resolving it to "dm-0"
    // gives the same name that the by-uuid link leads to, which is what locate compares.
    for (Mount& m : mounts)
        if (m.source.size() >= 5 && m.source.starts_with("/dev/")) m.device = real_name(system_root() + m.source);
    return mounts;
}

bool inside_or_is(std::string_view path, std::string_view folder) {
    // "/" already ends in the slash that the general test looks for after the folder, so it needs
    // its own case.
    if (folder == "/") return !path.empty() && path.front() == '/';
    if (path == folder) return true;
    // The slash after the prefix keeps "/home/ann" from counting as inside "/home/an".
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::vector<std::string> whole_disks(const std::string& device) {
    std::vector<std::string> list;
    walk(device, system_root() + "/sys", list, 0);
    return list;
}

// The result points into `mounts`, so it is valid as long as that vector lives unchanged.
const Mount* mount_of(const std::vector<Mount>& mounts, std::string_view path) {
    const Mount* best = nullptr;
    for (const Mount& m : mounts)
        if (inside_or_is(path, m.point) && (!best || m.point.size() >= best->point.size())) best = &m;
    return best;
}

Kind kind(const Destination& d) {
    if (!d.drive.empty()) return Kind::Drive;
    if (d.path.empty()) return Kind::None;
    if (!d.uri.empty()) return Kind::Share;
    std::string runtime = runtime_dir();
    if (runtime.starts_with('/')) {
        while (runtime.size() > 1 && runtime.ends_with('/')) runtime.pop_back();
        std::string gvfs = runtime + "/gvfs";
        if (d.path.starts_with(gvfs) && d.path.size() > gvfs.size()) return Kind::Share;
    }
    return Kind::Folder;
}

std::string locate(const Destination& d) {
    if (!d.drive.empty()) {
        // The identifier must be a single entry of by-uuid; a slash would let it lead to some
        // other path.
        if (d.drive.find('/') != std::string::npos) return {};
        std::string name = real_name(system_root() + "/dev/disk/by-uuid/" + d.drive);
        if (name.empty()) return {};
        // With a drive mounted twice, the first line of the table wins. A drive that is present
        // but not mounted falls through to "".
        for (const Mount& m : read_mounts())
            if (m.device == name) return m.point;
        return {};
    }
    if (d.path.empty()) return {};
    // A plain folder must already hold its backups folder. An empty mount point left behind by an
    // absent disk therefore isn't taken for the destination.
    if (d.uri.empty() && !gvfs_split(d.path, runtime_dir()).ok)
        return is_dir(backups_in(d.path, d.folder)) ? d.path : std::string();
    // For a share the stored path comes first. If the backups folder isn't below it, the address
    // is looked up among today's mounts, and there the folder itself is enough, so a share without
    // backups yet is still found.
    if (is_dir(backups_in(d.path, d.folder))) return d.path;
    if (!d.uri.empty()) return gvfs_path(d.uri, runtime_dir());
    return {};
}

}  // namespace backupdest
