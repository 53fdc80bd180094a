// Network share addresses and GVfs mount folders: text work only, except gvfs_path.
#include <dirent.h>
#include <sys/stat.h>

#include "apps/backupdest/backupdest.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/uri/uri.hpp"

namespace backupdest {

namespace {

// Splits first and decodes each piece after, so an escaped slash ("%2F") stays inside its segment.
// Empty pieces are dropped: "a//b/" gives "a" and "b".
std::vector<std::string> segments(std::string_view text, bool decode) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        std::string_view piece = text.substr(start, slash - start);
        if (!piece.empty()) out.push_back(decode ? percent_decode(piece) : std::string(piece));
        start = slash + 1;
    }
    return out;
}

std::string_view trim_slashes(std::string_view s) {
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

// Takes a scheme already folded to lower case. A scheme without an entry, such as nfs, gives "".
std::string_view default_port(std::string_view scheme) {
    if (scheme == "smb") return "445";
    if (scheme == "sftp" || scheme == "ssh") return "22";
    if (scheme == "ftp") return "21";
    if (scheme == "dav" || scheme == "http") return "80";
    if (scheme == "davs" || scheme == "https") return "443";
    if (scheme == "afp") return "548";
    return "";
}

bool is_dir(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string fold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto d = ostel::ucd::decode_strict(text, i);
        ostel::ucd::append_utf8(out, ostel::ucd::simple_lower(d.cp));
        // Moves on by at least one byte whatever size the decoder reports, so the loop ends on any
        // input.
        i += d.size ? d.size : 1;
    }
    return out;
}

bool same_folded(std::string_view a, std::string_view b) {
    return fold(a) == fold(b);
}

std::string percent_decode(std::string_view text) {
    return uri::percent_decode(text);
}

std::string percent_encode(std::string_view text) {
    return uri::percent_encode(text, {.keep = "!$&()*+,:="});
}

Parsed_Uri parse_uri(std::string_view text) {
    Parsed_Uri result;
    std::size_t sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0) return result;
    Uri& u = result.uri;
    u.scheme = fold(text.substr(0, sep));
    std::string_view rest = text.substr(sep + 3);
    std::string_view authority = rest, path_text;
    // The path is cut off before "@" and ":" are looked for, so those characters in a folder name
    // aren't read as a user or a port.
    if (std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        authority = rest.substr(0, slash);
        path_text = rest.substr(slash + 1);
    }
    // The last "@" ends the user part, so a user name may hold an "@" itself.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view user = authority.substr(0, at);
        if (std::size_t semi = user.find(';'); semi != std::string_view::npos) user = user.substr(semi + 1);
        u.user = percent_decode(user);
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        // A "]" after the last colon means that the colon belongs to an IPv6 literal: "[fe80::1]"
        // is all host, while "[fe80::1]:22" has port 22.
        if (authority.substr(colon).find(']') == std::string_view::npos) {
            u.port = std::string(authority.substr(colon + 1));
            host = authority.substr(0, colon);
        }
    }
    u.host = std::string(host);
    if (u.host.empty()) return result;
    u.path = segments(path_text, true);
    result.ok = true;
    return result;
}

bool is_address(std::string_view text) {
    auto parsed = parse_uri(text);
    if (!parsed.ok) return false;
    static constexpr std::string_view schemes[] = {"smb", "sftp", "ftp", "dav", "davs", "afp", "nfs"};
    bool known = false;
    for (auto s : schemes) known = known || parsed.uri.scheme == s;
    if (!known) return false;
    for (char c : text) {
        // Compared as unsigned, since a signed char would make the bytes of UTF-8 letters negative
        // and so below 0x20.
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x27 || b == 0x7F) return false;
    }
    return true;
}

Share_Key share_key(std::string_view text) {
    std::string scheme;
    std::string_view rest = text;
    if (std::size_t sep = text.find("://"); sep != std::string_view::npos) {
        scheme = fold(text.substr(0, sep));
        rest = text.substr(sep + 3);
    }
    std::string_view host_part = rest, tail;
    if (std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        host_part = rest.substr(0, slash);
        tail = rest.substr(slash);
    }
    std::string host = fold(host_part);
    if (std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (std::size_t colon = host.rfind(':'); colon != std::string::npos) {
        // A port other than the scheme's own stays in the key, so servers on different ports stay
        // apart.
        if (std::string_view(host).substr(colon + 1) == default_port(scheme)) host.erase(colon);
    }
    while (!tail.empty() && tail.back() == '/') tail.remove_suffix(1);
    // Decoding makes "My%20Disk" and "My Disk" equal. Case is then folded for smb alone; paths of
    // the other schemes keep theirs.
    std::string path = percent_decode(tail);
    if (scheme == "smb") path = fold(path);
    Share_Key key;
    key.server = scheme + "://" + host;
    key.share = key.server + path;
    return key;
}

std::ptrdiff_t saved_share_for(std::string_view address, const std::vector<std::string>& saved) {
    const Share_Key wanted = share_key(address);
    std::ptrdiff_t folder = -1, server = -1;
    std::size_t best = 0;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const Share_Key k = share_key(saved[i]);
        const bool holds = k.share == wanted.share ||
                           (k.share.size() > k.server.size() && wanted.share.size() > k.share.size() &&
                            wanted.share.starts_with(k.share) && wanted.share[k.share.size()] == '/');
        if (holds) {
            if (folder < 0 || k.share.size() > best) {
                folder = std::ptrdiff_t(i);
                best = k.share.size();
            }
        } else if (k.server == wanted.server && server < 0) {
            server = std::ptrdiff_t(i);
        }
    }
    return folder >= 0 ? folder : server;
}

// With runtime "/run/user/1000", the path
// "/run/user/1000/gvfs/smb-share:server=nas,share=data/u1/" gives the mount's name up to the next
// slash and the inner path "u1". The gvfs folder itself, or a relative runtime folder, gives ok =
// false.
Gvfs_Split gvfs_split(std::string_view path, std::string_view runtime) {
    Gvfs_Split result;
    if (runtime.empty() || runtime.front() != '/') return result;
    while (!runtime.empty() && runtime.back() == '/') runtime.remove_suffix(1);
    std::string root = std::string(runtime) + "/gvfs/";
    if (!path.starts_with(root) || path.size() == root.size()) return result;
    std::string_view rest = path.substr(root.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        result.name = std::string(rest);
    } else {
        result.name = std::string(rest.substr(0, slash));
        result.inner = std::string(trim_slashes(rest.substr(slash + 1)));
    }
    result.ok = true;
    return result;
}

Gvfs_Name gvfs_name(std::string_view name) {
    Gvfs_Name n;
    std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return n;
    std::string_view kind = name.substr(0, colon);
    if (kind.size() >= 6 && kind.ends_with("-share")) kind.remove_suffix(6);
    if (kind.size() >= 7 && kind.ends_with("-volume")) kind.remove_suffix(7);
    n.kind = kind;
    std::string_view items = name.substr(colon + 1);
    std::size_t start = 0;
    while (start <= items.size()) {
        std::size_t comma = items.find(',', start);
        if (comma == std::string_view::npos) comma = items.size();
        std::string_view item = items.substr(start, comma - start);
        // Moved on before the item is looked at, so skipping an item without "=" can't repeat it.
        start = comma + 1;
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
        // Mounts name the same thing by different keys, so "host" and "server" share one field, as
        // do "share" and "volume".
        if (key == "host" || key == "server")
            n.host = value;
        else if (key == "share" || key == "volume")
            n.share = value;
        else if (key == "user")
            n.user = value;
        else if (key == "domain")
            n.domain = value;
        else if (key == "port")
            n.port = value;
        else if (key == "prefix")
            n.prefix = value;
        else if (key == "ssl")
            n.ssl = value;
    }
    return n;
}

// Decodes after gvfs_name has split the items, so an escaped comma or "=" inside a value can't
// break it apart.
Gvfs_Mount gvfs_fields(std::string_view name) {
    const Gvfs_Name n = gvfs_name(name);
    Gvfs_Mount m;
    m.kind = std::string(n.kind);
    m.host = percent_decode(n.host);
    m.share = percent_decode(n.share);
    m.user = percent_decode(n.user);
    m.domain = percent_decode(n.domain);
    m.port = percent_decode(n.port);
    m.prefix = percent_decode(n.prefix);
    m.ssl = percent_decode(n.ssl) == "true";
    return m;
}

std::string share_name(std::string_view path, std::string_view runtime) {
    auto split = gvfs_split(path, runtime);
    if (!split.ok) return {};
    auto g = gvfs_fields(split.name);
    std::vector<std::string> parts;
    std::string_view host = g.host;
    if (host.ends_with(".local")) host.remove_suffix(6);
    if (!host.empty()) parts.emplace_back(host);
    if (!g.share.empty()) parts.push_back(g.share);
    // The inner path is made of real folder names, not of an address, so a "%" in it is kept as it
    // is.
    for (auto& piece : segments(split.inner, false)) parts.push_back(std::move(piece));
    if (parts.empty()) {
        std::size_t slash = path.rfind('/');
        return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }
    std::string out = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) out += " › " + parts[i];
    return out;
}

std::string gvfs_path(std::string_view address, std::string_view runtime) {
    if (runtime.empty()) return {};
    while (!runtime.empty() && runtime.back() == '/') runtime.remove_suffix(1);
    std::string gvfs = std::string(runtime) + "/gvfs";
    auto parsed = parse_uri(address);
    if (!parsed.ok) return {};
    const Uri& u = parsed.uri;
    // An address with davs is looked for among mounts of kind "dav"; the other schemes are
    // compared under their own name.
    std::string wanted = u.scheme == "davs" ? "dav" : u.scheme;
    DIR* dir = ::opendir(gvfs.c_str());
    if (!dir) return {};
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        Gvfs_Mount m = gvfs_fields(name);
        if (m.kind != wanted || !same_folded(m.host, u.host)) continue;
        std::vector<std::string> inner;
        if (wanted == "smb" || wanted == "afp") {
            // For smb and afp the first segment of the address is the share, already part of the
            // mount's name; the rest is the path inside it. An address without a share matches no
            // mount.
            if (u.path.empty() || !same_folded(m.share, u.path[0])) continue;
            inner.assign(u.path.begin() + 1, u.path.end());
        } else if (wanted == "dav") {
            // gvfs_fields has already decoded the prefix, so it is split without decoding again.
            // With prefix "/remote/dav", an address path of remote/dav/x leaves "x".
            auto prefix = segments(trim_slashes(m.prefix), false);
            // Keeps the comparison and the iterator below within u.path.
            if (prefix.size() > u.path.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < prefix.size(); ++i) same = same && prefix[i] == u.path[i];
            if (!same) continue;
            inner.assign(u.path.begin() + std::ptrdiff_t(prefix.size()), u.path.end());
        } else {
            // The remaining kinds are taken as mounted from the server's root, so the whole
            // address path lies inside.
            inner = u.path;
        }
        found = gvfs + "/" + std::string(name);
        for (const auto& s : inner) found += "/" + s;
        // The first matching mount ends the search; leaving by break lets the folder handle be
        // closed below.
        break;
    }
    ::closedir(dir);
    // A mount can match while the folder asked for is missing in it; that gives "" as well.
    return !found.empty() && is_dir(found) ? found : std::string();
}

}  // namespace backupdest
