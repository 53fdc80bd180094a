// The picture work between a capture and its encoding: scaling to the encoded size, the
// band of rows that changed since the last RemoteFX frame, and the graphics capability
// set chosen from the client's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace remote {

struct Picture_View {
    const std::uint8_t* data = nullptr;
    int width = 0, height = 0, stride = 0;
};
// Bilinear in 16.16 fixed point, each of a pixel's four bytes alike, into `out`
// (out_w × 4 bytes a row).
void downscale_4bpp(Picture_View src, std::uint8_t* out, int out_w, int out_h);

// Rows [first, last) of `pic` that differ from `previous` (the last picture sent, kept at
// width × 4 bytes a row); the whole picture when there is no previous copy of its size.
// Updates `previous`. nullopt when nothing changed.
struct Rows {
    int first = 0, last = 0;
};
std::optional<Rows> changed_rows(Picture_View pic, std::vector<std::uint8_t>& previous);

// The graphics pipeline's capability sets.
struct Gfx_Caps {
    std::uint32_t version = 0, flags = 0;
};
inline constexpr std::uint32_t gfx_caps_avc_disabled = 0x20;
// The set to confirm: the client's set of the first version in the server's preference
// list it offers, else its first; -1 with none.
int choose_caps(std::span<const Gfx_Caps> offered);

}  // namespace remote
