// Text: the faces, measuring, wrapping and drawing runs of text into the draw list. Every
// operation takes the renderer and works in logical pixels at the current target's scale;
// a text `size` is the distance from the face's ascent to its descent.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "morrin/morrin.hpp"

namespace morrin {

struct Text_Ostel;
struct Font_Stash;

// What `wrap_text` remembers within one frame: the text's content hash and length, never
// its address, so text that changed in place or moved never reads another text's lines.
struct Wrap_Key {
    std::uint64_t hash = 0;
    std::size_t text_len = 0;
    float max_width = 0, size = 0;
    Font font = 0;
    bool operator==(const Wrap_Key&) const = default;
};
struct Wrap_Key_Hash {
    std::size_t operator()(const Wrap_Key& k) const;
};

// The text state of one renderer.
struct Text {
    Font default_font = 0, bold_font = 0, italic_font = 0, bold_italic_font = 0;
    std::uint32_t atlas_w = 1024, atlas_h = 1024;
    Font_Stash* fs = nullptr;           // the font stash: faces and atlas when the engine cannot start
    Text_Ostel* ostel_state = nullptr;  // the text engine; null while the font stash is in use
    bool needs_rebuild = false;         // the font stash's atlas grew: page 0 is made anew
    Font default_emoji_font = -1;
    bool default_emoji_font_loaded = false;
    std::unordered_map<Wrap_Key, std::vector<std::string>, Wrap_Key_Hash> wrap_cache;  // emptied every frame
    std::uint64_t wraps_computed = 0;  // wrap_text calls that missed the cache
};

// The compiled-in icon face (Font Awesome 6 Free Solid), a fallback of the default face.
std::span<const std::uint8_t> icon_face();

// Starts text with the built-in faces (regular, bold, italic, bold italic), the colour
// emoji face and the icon face: the font stash first, then the text engine, which takes over when it starts.
// False with a line when the font stash refuses a face. The GPU pages come with the
// renderer (`text_gpu_init`).
bool text_start(Renderer& r);
// Makes later starts keep to the font stash, as when the text engine cannot start.
void text_force_font_stash(bool on);
void text_stop(Renderer& r);
// Appends `fallback` to the faces tried after `font`'s own (every face shares one chain).
void font_add_fallback(Renderer& r, Font font, Font fallback);
// The 64-bit FNV-1a hash of the bytes: text cache keys, and the widget ids programs key on text.
std::uint64_t fnv1a(std::string_view s);
// Loads a face from bytes the engine keeps; its handle, or -1 when refused (collections too).
Font text_add_font(Renderer& r, std::vector<std::uint8_t> bytes);

// ---- pure text helpers ----

// The text with each TAB replaced by four spaces (no tab stops).
std::string expand_tabs(std::string_view text);
// Lines split at LF, CR and CR LF; at least one line; a trailing break opens no line.
std::vector<std::string_view> split_lines(std::string_view text);

// ---- measuring and drawing ----

struct Text_Extent {
    float w = 0, h = 0;
};
Text_Extent measure_text(Renderer& r, std::string_view text, Font font, float size);
float text_ascent(Renderer& r, Font font, float size);
// The run with its baseline at y and its pen starting at x.
void draw_text(Renderer& r, std::string_view text, Font font, float x, float y, Color color, float size);
// len + 1 caret positions: the x before each byte offset; the last is the end of the text.
std::vector<float> text_line_advances(Renderer& r, std::string_view text, Font font, float size);
// The text broken into display lines no wider than max_width where possible (split_lines
// when max_width is 0 or less); remembered for the open frame.
std::vector<std::string> wrap_text(Renderer& r, std::string_view text, Font font, float max_width, float size);

// Greedy breaking of one line (tabs already expanded) by its caret advances.
void wrap_line(std::string_view line, std::span<const float> advances, float max_width, std::vector<std::string>& out);

}  // namespace morrin
