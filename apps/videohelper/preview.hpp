// Previews of the video helper: small RGBA pictures of a file at a time, decoded from key
// frames with FFmpeg, for the seek bar (answered through slot 3) and, in still mode, for
// the player's history (printed on standard output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace videohelper {

inline constexpr int preview_min_width = 16;
inline constexpr int preview_max_width = 640;

// Where previews go: slot 3 of the frame memory.
void preview_init(std::uint8_t* slot, std::size_t slot_bytes);
// A "preview" request: the file is fixed by the first one; a newer request replaces one
// not yet started. Answered "preview", time text, width, height, stride (zeros when no
// picture could be made).
void preview_ask(std::string_view path, std::string_view time_text, int width);

// The height of a w-wide picture of a frame of fw × fh with sample aspect num:den.
int preview_height(int w, int fw, int fh, int sar_num, int sar_den);

// Still mode: prints "W H DURATION\n" and the RGBA rows; the exit status.
int preview_still(const char* path, double t, int width);

}  // namespace videohelper
