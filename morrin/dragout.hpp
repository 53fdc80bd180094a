// Handing a drag's data to other programs: the bytes each receiver asks for, written from
// the loop without ever blocking it, and the drag icon's size and grab point.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace morrin {

// One receiver's descriptor and how much of the data it has taken.
struct Dragout_Send {
    int fd = -1;
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::size_t sent = 0;
};
struct Dragout_Sends {
    std::vector<Dragout_Send> open;
};

// Takes over `fd`, a receiver's end: made non-blocking, written by `dragout_sends_pump`
// and closed when all is written or the receiver is gone.
void dragout_send_begin(Dragout_Sends& s, int fd, std::shared_ptr<const std::vector<std::uint8_t>> data);
// Writes what each receiver takes now. A receiver that closed early ends its transfer
// alone (no signal is raised). True while transfers remain.
bool dragout_sends_pump(Dragout_Sends& s);
void dragout_sends_close(Dragout_Sends& s);

// The icon's pixel size for a visual measured in logical units: rounded, 1 to 320 a side.
std::array<int, 2> dragout_icon_size(std::array<float, 2> measured);
// The point of the icon kept under the pointer: the grab offset truncated into the icon.
std::array<int, 2> dragout_hotspot(std::array<float, 2> grab_offset, std::array<int, 2> icon);

}  // namespace morrin
