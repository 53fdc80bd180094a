// What the player's tests share: a state with a canvas host of the reference path and a
// stand-in helper end (the other side of a socket pair and a frame memory the test writes),
// and the helper's own messages made as it makes them.
#pragma once

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "testkit/testkit.hpp"
#include "veska/surface/canvas.hpp"

namespace veska_videos::testing {

struct Rig {
    veska::Canvas_Host host;
    State s;
    int theirs = -1;
    std::uint8_t* mem = nullptr;
    Rig() {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
        theirs = pair[1];
        void* m = ::mmap(nullptr, frames_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        mem = static_cast<std::uint8_t*>(m);
        s.player = new Player{-1, pair[0], mem, frames_bytes, 1};
        s.player_gen = 1;
        s.gpu = veska::Gpu{&host};
        s.gpu_ok = true;
        s.load_sent = true;
        // A window so tall that the subtitle margin is 22 shown or hidden: it stays out of
        // the commands a test reads unless the test sets a size.
        s.window_size = {960, 1e9f};
        s.sub_margin = 22;
    }
    ~Rig() {
        ::close(theirs);  // as a helper that ended: nothing is waited for
        player_stop(s.player);
        s.player = nullptr;
        ::munmap(mem, frames_bytes);
    }
    Cmd send(Msg m) { return update(s, std::move(m)); }
    // The helper's message as the reader would post it.
    Cmd say(std::vector<std::string> fields, int fd = -1) {
        std::vector<std::string_view> v(fields.begin(), fields.end());
        return send(msg::Said{s.player_gen, join_fields(v), fd});
    }
    // Every command the player sent since the last call, fields joined with spaces.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        char buf[65536];
        for (ssize_t n; (n = ::recv(theirs, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
            std::string line;
            for (const std::string& f : said_words(std::string_view(buf, std::size_t(n))))
                line += (line.empty() ? "" : " ") + f;
            out.push_back(line);
        }
        return out;
    }
};

}  // namespace veska_videos::testing
