// Pictures of windows and screens for other programs: plain RGBA rows in a memfd
// ("zvo-capture", R G B A bytes, stride = width × 4), answered over the IPC socket.
#pragma once

#include <cstddef>
#include <cstdint>

namespace comp {

struct strbuf;
}  // namespace comp
struct wlr_drm_format;
struct wlr_renderer;
struct wlr_buffer;
struct wlr_render_pass;
struct wlr_surface;
struct wlr_swapchain;
struct wlr_surface;
struct wlr_swapchain;
namespace comp {
struct tanvo_server;
struct tanvo_output;
struct zvo_ipc_client;

// The largest region a capture composes, in pixels (a quarter of a GiB of RGBA).
inline constexpr std::int64_t capture_max_pixels = std::int64_t{1} << 26;
// The longer side of a window thumbnail.
inline constexpr int thumbnail_side = 320;

// The renderer's texture format for captures: XRGB8888, else ARGB8888, else none.
const wlr_drm_format* render_format(wlr_renderer* r);
// A render pass on `buf` whose w × h top-left area starts as opaque black.
wlr_render_pass* begin_black_pass(wlr_renderer* r, wlr_buffer* buf, int w, int h);
// The output's scene as it would be shown now, rendered into a buffer of `sc` (of the
// output's size): locked, or null.
wlr_buffer* render_output_scene(tanvo_server* s, tanvo_output* o, wlr_swapchain* sc);
// Draws the surface and its subsurfaces with the surface's top-left corner at 0, 0.
void draw_surface_tree(wlr_render_pass* pass, wlr_surface* surface);
// The output's scene as it would be shown now, rendered into a buffer of `sc` (of the
// output's size): locked, or null.
wlr_buffer* render_output_scene(tanvo_server* s, tanvo_output* o, wlr_swapchain* sc);
// Draws the surface and its subsurfaces with the surface's top-left corner at 0, 0.
void draw_surface_tree(wlr_render_pass* pass, wlr_surface* surface);

// Copies w × h pixels (rows `stride` bytes apart) into a new memfd, scaled down by
// nearest-neighbour sampling so neither side exceeds `max` (0 or less: no limit), and
// appends the shared-memory reply to `json`. The descriptor, or -1.
int zvo_rgba_to_memfd(const std::uint8_t* px, int w, int h, std::size_t stride, int max, strbuf* json);
// The output's next frame at its pixel size, opaque RGBA (free with std::free), or null.
std::uint8_t* zvo_render_output_rgba(tanvo_server* s, tanvo_output* o, int* w, int* h);
// The layout rectangle composed from every output it meets; uncovered parts are black.
// A rectangle wider or taller than the whole layout is refused (-1).
int zvo_capture_layout_region(tanvo_server* s, int x, int y, int w, int h, int max, strbuf* json);
// The window's own current buffer, not composited.
int zvo_capture_window_memfd(tanvo_server* s, std::uint32_t id, int max, strbuf* json);

// Answers a thumbnail (type 5) or capture (type 6) request: the descriptor and its reply
// text in `json`, or -1. Every capture is refused while the session is locked.
// `peer_fd` is the asking connection: a thumbnail by handle ("h" and an object id) looks
// for that object among the Wayland objects of the asking process.
int capture_answer(tanvo_server* s, std::uint32_t type, const char* payload, std::size_t len, int peer_fd,
                   strbuf* json);

// A zero-copy capture of a window (type 7): its surfaces rendered into a GPU buffer whose
// planes are handed over, or the failure answer.
void capture_dmabuf_answer(tanvo_server* s, zvo_ipc_client* c, const char* payload, std::size_t len);
// A stream of a window's frames as GPU buffers (type 8 "ID FPS"), one subscription for the
// whole compositor; frames go out as type 9, and {"gone":true} when the window's surface goes.
void capture_subscribe(tanvo_server* s, zvo_ipc_client* c, const char* payload, std::size_t len);
// A connection closed: its subscription ends without notice.
void capture_client_gone(zvo_ipc_client* c);
// The minimum time between streamed frames for a rate: three quarters of a frame period;
// rates outside 1..480 count as 60.
std::int64_t capture_frame_interval_ns(int fps);

}  // namespace comp
