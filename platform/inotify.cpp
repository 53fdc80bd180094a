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

}  // namespace

bool inotify_watch(Inotify& in, std::string_view path, std::uint64_t token) {
    if (in.fd < 0 || path.empty()) return false;
    std::string p(path);
    std::string folder = p, name;
    struct stat sb{};
    if (stat(p.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        auto slash = folder.rfind('/');
        name = slash == std::string::npos ? folder : folder.substr(slash + 1);
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    }
    int wd = inotify_add_watch(in.fd, folder.c_str(), watch_mask);
    if (wd < 0) return false;
    in.watches.push_back({token, wd, std::pmr::string(name, in.watches.get_allocator())});
    return true;
}

void inotify_unwatch(Inotify& in, std::uint64_t token) {
    auto it = std::find_if(in.watches.begin(), in.watches.end(), [&](auto& w) { return w.token == token; });
    if (it == in.watches.end()) return;
    int wd = it->wd;
    in.watches.erase(it);
    bool shared = std::any_of(in.watches.begin(), in.watches.end(), [&](auto& w) { return w.wd == wd; });
    if (!shared && in.fd >= 0) inotify_rm_watch(in.fd, wd);
}

void inotify_drain(Inotify& in, std::pmr::vector<Event>& events, std::pmr::memory_resource* alloc) {
    if (in.fd < 0) return;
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
            }
        }
    }
}

}  // namespace platform
