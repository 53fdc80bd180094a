// tanvo-wincap: one window recorded into a Matroska file on VAAPI. The window's pictures
// come from the compositor as DMA-BUF planes (a push subscription, or a poll per frame),
// are imported into VAAPI surfaces, converted to NV12 and encoded on the GPU.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "apps/compipc/compipc.hpp"

namespace wincap {

// One captured picture as the compositor describes it; the plane descriptors are owned.
struct Dmabuf {
    int w = 0, h = 0;
    int planes = 0;
    std::uint32_t format = 0;
    std::uint64_t modifier = 0;
    std::array<int, 4> fd{-1, -1, -1, -1};
    std::array<std::uint32_t, 4> offset{}, stride{};
    std::int64_t present_ns = 0;
    std::int64_t t_ns = 0;
};
void close_fds(Dmabuf& d);

struct Args {
    bool dump = false;
    unsigned window = 0;
    std::string out;
    double seconds = 3;
    int fps = 30;
    int max_height = 0;
    std::string codec = "hevc";
};
inline constexpr std::string_view usage =
    "usage: tanvo-wincap [--dump] <window-id> <out> [seconds] [fps] [max-height] [codec]";
// The arguments after the program's name; nothing when there are too few.
std::expected<Args, std::string_view> parse_args(int argc, const char* const* argv);

// The push subscription's rate for an fps as given: twice it, at most 240 (60 below 1).
int subscription_rate(int fps_given);
struct Size {
    int w = 0, h = 0;
    bool operator==(const Size&) const = default;
};
// The encoded size: the window's, or scaled to an even max-height below the window's
// height, its width a multiple of 16.
Size output_size(int w, int h, int max_height);
// A padded row is imported whole.
int coded_width(int w, std::uint32_t stride0);
// FFmpeg's software format for a DRM fourcc; nullptr for one not taken.
const char* drm_to_sw(std::uint32_t fourcc);

// Reads a capture reply's fields into `d` (descriptors untouched); whether it is a valid
// picture (w, h and planes above 0) the compositor answered "ok" to.
bool parse_dmabuf_json(std::string_view body, Dmabuf& d);
// The compositor's socket: TANVOSOCK, else the first /run/user/UID/tanvo-ipc-*.sock.
std::string comp_sockpath();
// The render node: ZVO_RENDER_NODE, the runtime folder's tanvo-render-node, or renderD128.
std::string render_node();

// One poll (a new connection): a picture with exactly its planes' descriptors, or nothing
// (every received descriptor closed).
std::expected<Dmabuf, compipc::Failure> fetch_dmabuf(const std::string& sock, unsigned window);
// The push subscription and its first frame (3 s); nothing when the compositor refuses or
// sends no frame in time.
std::expected<compipc::Connection, std::string> cap_subscribe(const std::string& sock, unsigned window, int rate,
                                                              Dmabuf& first);
enum class Push : std::uint8_t { Frame, Timed_Out, Failed };
Push read_push_frame(compipc::Connection& c, Dmabuf& d, int timeout_ms);

int run(int argc, char** argv);

}  // namespace wincap
