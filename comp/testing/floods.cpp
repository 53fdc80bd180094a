#include "comp/testing/floods.hpp"

#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace comptest {

std::vector<std::string> login_limits() {
    return {"--nofile=" + std::to_string(login_soft_files) + ":" + std::to_string(login_hard_files)};
}

void raise_soft_descriptor_limit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

void hold_bare_connections(const Comp& c, int connections) {
    static std::vector<int> held;
    for (int i = 0; i < connections; ++i)
        if (const int fd = raw_connection(c.runtime / c.display); fd >= 0) held.push_back(fd);
}

void hold_offscreen_subsurfaces(const Comp& c, int connections, int subsurfaces, int pools) {
    static std::vector<std::unique_ptr<Client>> held;
    static std::vector<std::unique_ptr<Window>> windows;
    const int memfd = memfd_create("pool", MFD_CLOEXEC);
    if (memfd < 0 || ftruncate(memfd, 4096) != 0) return;
    for (int i = 0; i < connections; ++i) {
        auto cl = connect(c);
        if (!cl) break;
        auto* sub = static_cast<wl_subcompositor*>(bind_global(*cl, &wl_subcompositor_interface, 1));
        auto* viewporter = static_cast<wp_viewporter*>(bind_global(*cl, &wp_viewporter_interface, 1));
        auto win = open_window(*cl, "offscreen.app", 64, 64, true);
        if (!sub || !viewporter || !win) break;
        wl_buffer* dot = cl->buffer(1, 1, 0xff00ff00);
        for (int k = 0; k < subsurfaces; ++k) {
            wl_surface* s = wl_compositor_create_surface(cl->compositor);
            wl_subsurface* ss = wl_subcompositor_get_subsurface(sub, s, win->surface);
            wl_subsurface_set_position(ss, -40000, -40000);
            wp_viewport_set_destination(wp_viewporter_get_viewport(viewporter, s), 8000, 8000);
            wl_surface_attach(s, dot, 0, 0);
            wl_surface_commit(s);
        }
        win->draw(64, 64);
        bool up = cl->roundtrip();
        for (int k = 0; k < pools && up; ++k) {
            wl_shm_create_pool(cl->shm, memfd, 4096);
            if (k % 50 == 49) up = cl->roundtrip();
        }
        held.push_back(std::move(cl));
        windows.push_back(std::move(win));
    }
    close(memfd);
}

bool a_socket_closed_by_peer() {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    std::vector<pollfd> sockets;
    for (int fd = 3; fd < int(std::min<rlim_t>(files.rlim_cur, 1 << 20)); ++fd) {
        struct stat st{};
        if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) sockets.push_back({fd, POLLRDHUP, 0});
    }
    return testkit::wait_for(
        [&] {
            if (poll(sockets.data(), sockets.size(), 0) <= 0) return false;
            for (const pollfd& p : sockets)
                if (p.revents & (POLLRDHUP | POLLHUP)) return true;
            return false;
        },
        std::chrono::seconds(60));
}

namespace {
std::vector<std::unique_ptr<Client>>& quiet_connections() {
    static std::vector<std::unique_ptr<Client>> held;
    return held;
}
}  // namespace

char quiet_client(const Comp& c, bool window) {
    auto& held = quiet_connections();
    held.push_back(connect(c));
    if (!held.back()) return 2;
    if (window) {
        static std::unique_ptr<Window> win;
        win = open_window(*held.back(), "quiet.app");
        if (!win || !draws_a_frame(*held.back(), *win)) return 2;
        held.push_back(connect(c));
        if (!held.back()) return 2;
    }
    for (auto& h : held)
        if (!h->roundtrip()) return 2;
    return 1;
}

void quiet_client_lives() {
    auto& held = quiet_connections();
    std::vector<pollfd> fds;
    for (auto& h : held) fds.push_back({wl_display_get_fd(h->display), POLLIN, 0});
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) _exit(4);
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents && wl_display_dispatch(held[i]->display) < 0) _exit(3);
    }
}

}  // namespace comptest
