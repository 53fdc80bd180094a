/*
 * Feeds a drag's bytes to each receiver through its own non-blocking descriptor and works out the
 * icon's size and grab point. A transfer is queued once and then pumped turn after turn, its
 * `sent` count marking where to resume, until it is finished or fails. Its descriptor belongs to
 * the list from then on and is closed on every way out.
 */
#include "morrin/dragout.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sys/spawn/spawn.hpp"

namespace morrin {

void dragout_send_begin(Dragout_Sends& s, int fd, std::shared_ptr<const std::vector<std::uint8_t>> data) {
    if (fd < 0) return;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 || !data) {
        ::close(fd);
        return;
    }
    s.open.push_back({fd, std::move(data), 0});
}

bool dragout_sends_pump(Dragout_Sends& s) {
    std::erase_if(s.open, [](Dragout_Send& t) {
        const auto& bytes = *t.data;
        while (t.sent < bytes.size()) {
            ssize_t w =
                spawn::write_quietly(t.fd, reinterpret_cast<const char*>(bytes.data()) + t.sent, bytes.size() - t.sent);
            if (w > 0) {
                t.sent += std::size_t(w);
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            // The receiver's pipe is full. Returning false keeps the transfer, so a slow receiver
            // holds up neither the loop nor the others.
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;  // full: next turn
            break;                                                                 // gone or failing
        }
        ::close(t.fd);
        return true;
    });
    return !s.open.empty();
}

void dragout_sends_close(Dragout_Sends& s) {
    for (const Dragout_Send& t : s.open) ::close(t.fd);
    s.open.clear();
}

std::array<int, 2> dragout_icon_size(std::array<float, 2> measured) {
    std::array<int, 2> out{};
    // 31.5 becomes 32; 0 or a negative size becomes 1, so the icon never has an empty side.
    for (int i = 0; i < 2; ++i) out[i] = std::clamp(int(std::max(0.0f, measured[i]) + 0.5f), 1, 320);
    return out;
}

std::array<int, 2> dragout_hotspot(std::array<float, 2> grab_offset, std::array<int, 2> icon) {
    std::array<int, 2> out{};
    for (int i = 0; i < 2; ++i) out[i] = std::clamp(int(grab_offset[i]), 0, std::max(0, icon[i]));
    return out;
}

}  // namespace morrin
