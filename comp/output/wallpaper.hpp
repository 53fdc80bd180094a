// The desktop wallpaper: one picture per output in the background layer, from a file or
// a folder (a slideshow), decoded and scaled on a short-lived thread per request and
// handed back through a pipe; a generation per output keeps only the newest request.
#pragma once

#include "comp/output/wallpaper_pick.hpp"

#include <cstdint>
#include <string>

typedef struct _cairo_surface cairo_surface_t;
struct wlr_scene_buffer;

namespace comp {

struct tanvo_server;
struct tanvo_output;

// The most pixels a wallpaper file may declare; larger ones are refused before decoding.
inline constexpr std::int64_t wp_pixels_max = 50'000'000;
// The largest wallpaper file read.
inline constexpr std::uint64_t wp_file_max = 256u << 20;

enum class Wp_Error : std::uint8_t { None, Unreadable, Too_Large, Undecodable, No_Memory };
const char* wp_error_name(Wp_Error e);
// The file drawn into a black W × H picture as the mode says (ARGB32, premultiplied), or
// null with the reason.
cairo_surface_t* wp_render_file(const std::string& path, int mode, int W, int H, Wp_Error* error,
                                std::int64_t max_pixels = wp_pixels_max);

// Per output (inside tanvo_output).
struct Wallpaper_State {
    wlr_scene_buffer* shown;
    char last_src[1024];
    char last_wp[1024];
    Wp_Recent recent;
    int box_w, box_h;
    std::int64_t next;  // wall-clock seconds of the next slideshow pick, 0 = not armed
    char armed_src[512];
    int armed_iv;
    int gen;
    int settled_gen;  // the newest request that was shown or refused
};

// The result pipe and the slideshow timer (first due 5 s after start).
void wallpaper_init(tanvo_server* s);
void wallpaper_finish(tanvo_server* s);
// Brings the output's wallpaper up to date; `force` decodes again although nothing seems
// changed, `repick` draws a new picture from a folder.
void set_wallpaper(tanvo_output* o, bool force, bool repick);
void wallpaper_all(tanvo_server* s, bool force);
// The output went away: its picture goes with it.
void wallpaper_output_gone(tanvo_output* o);
// The picture file an output shows or is decoding ("" for none).
const char* wallpaper_of(tanvo_output* o);
// No picture is on its way to the output: the newest was shown (or refused), or it has none.
bool wallpaper_settled(tanvo_output* o);
int wallpaper_tick(void* data);

}  // namespace comp
