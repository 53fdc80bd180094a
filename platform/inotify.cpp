#include "platform/inotify.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr std::uint32_t watch_mask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                     IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;


// The kernel watch for `path`: the folder itself, else its folder filtered by its name.
bool arm(int fd, const std::string& path, int& wd, std::string& name) {
    std::string folder = path;
    name.clear();
    struct stat sb{};
    if (stat(path.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        auto slash = folder.rfind('/');
        name = slash == std::string::npos ? folder : folder.substr(slash + 1);
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    }
    wd = inotify_add_watch(fd, folder.c_str(), watch_mask);
    return wd >= 0;
}

bool wd_used(const Inotify& in, int wd) {
    return std::any_of(in.watches.begin(), in.watches.end(), [&](auto& w) { return w.wd == wd; });
}

// Watches the token's path again after it changed kind; the old kernel watch goes when
// nothing else uses it (a folder that went has lost its own already).
void rearm(Inotify& in, std::uint64_t token) {
    auto it = std::find_if(in.watches.begin(), in.watches.end(), [&](auto& w) { return w.token == token; });
    if (it == in.watches.end()) return;
    int old = it->wd, wd = -1;
    std::string name;
    if (!arm(in.fd, std::string(it->path), wd, name)) return;  // keeps the old watch
    it->wd = wd;
    it->name = name;
    if (old != wd && !wd_used(in, old)) inotify_rm_watch(in.fd, old);
}

// Appends the batch's changes, and the tokens whose path changed kind, to rearm after.
void drain_records(Inotify& in, std::pmr::vector<Event>& events, std::pmr::memory_resource* alloc,
                   std::vector<std::uint64_t>& changed_kind) {
    alignas(inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = read(in.fd, buf, sizeof buf);
        if (n <= 0) return;
        std::size_t at = 0, end = static_cast<std::size_t>(n);
        while (at + sizeof(inotify_event) <= end) {
            inotify_event ev;
            std::memcpy(&ev, buf + at, sizeof ev);
            std::size_t len = ev.len;
            if (len > end - at - sizeof ev) break;  // a record the kernel did not finish: never read past it
            std::string_view name(buf + at + sizeof ev, len);
            name = name.substr(0, name.find('\0'));
            at += sizeof ev + len;
            Watch_Kind kind;
            if (ev.mask & (IN_CREATE | IN_MOVED_TO))
                kind = Watch_Kind::Created;
            else if (ev.mask & (IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_MOVED_FROM))
                kind = Watch_Kind::Removed;
            else if (ev.mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE))
                kind = Watch_Kind::Modified;
            else
                continue;
            bool folder_gone = ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF);
            for (auto& w : in.watches) {
                if (w.wd != ev.wd) continue;
                // A file watch hears only its own name, or its folder going; it reports no name.
                if (!w.name.empty() && w.name != name && !folder_gone) continue;
                std::string_view said = w.name.empty() ? name : std::string_view();
                bool known = std::any_of(events.begin(), events.end(), [&](const Event& e) {
                    auto* old = std::get_if<Ev_Watch>(&e);
                    return old && old->token == w.token && old->kind == kind && old->name == said;
                });
                if (known) continue;
                std::string_view copy;
                if (!said.empty()) {
                    auto* p = static_cast<char*>(alloc->allocate(said.size(), 1));
                    std::memcpy(p, said.data(), said.size());
                    copy = {p, said.size()};
                }
                events.push_back(Ev_Watch{w.token, copy, kind});
                bool became_folder = !w.name.empty() && (ev.mask & (IN_CREATE | IN_MOVED_TO)) && (ev.mask & IN_ISDIR);
                if (became_folder || folder_gone) changed_kind.push_back(w.token);
            }
        }
    }
}

}  // namespace

bool inotify_watch(Inotify& in, std::string_view path, std::uint64_t token) {
    if (in.fd < 0 || path.empty()) return false;
    int wd = -1;
    std::string name;
    if (!arm(in.fd, std::string(path), wd, name)) return false;
    auto a = in.watches.get_allocator();
    in.watches.push_back({token, wd, std::pmr::string(name, a), std::pmr::string(path, a)});
    return true;
}

void inotify_unwatch(Inotify& in, std::uint64_t token) {
    auto it = std::find_if(in.watches.begin(), in.watches.end(), [&](auto& w) { return w.token == token; });
    if (it == in.watches.end()) return;
    int wd = it->wd;
    in.watches.erase(it);
    if (!wd_used(in, wd) && in.fd >= 0) inotify_rm_watch(in.fd, wd);
}

void inotify_drain(Inotify& in, std::pmr::vector<Event>& events, std::pmr::memory_resource* alloc) {
    if (in.fd < 0) return;
    std::vector<std::uint64_t> changed_kind;  // watches whose path became a folder or stopped being one
    drain_records(in, events, alloc, changed_kind);
    for (std::uint64_t token : changed_kind) rearm(in, token);
}

}  // namespace platform
