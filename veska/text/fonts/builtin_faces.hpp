// The toolkit's built-in faces, reachable without a text engine: where each slot's face
// is read from, the compiled-in emoji face, and the bytes of each face read once for the
// whole program; and the font files' readers that need no text engine either (the
// compositor's titles read installed faces through them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

namespace veska {

enum class Font_Slot : std::uint8_t { UI, Bold, Italic, Bold_Italic, Medium, Medium_Italic, Mono, Emoji };
inline constexpr std::size_t font_slot_count = 8;

enum class Read_Error : std::uint8_t { None, Missing, Unreadable, Too_Large };
inline constexpr std::int64_t max_font_file = std::int64_t{64} << 20;
// Reads a whole regular font file of at most max_font_file bytes.
Read_Error read_font_file(std::string_view path, std::pmr::vector<std::uint8_t>& out);

// The big-endian u32 at `at`; 0 when it does not lie inside.
std::uint32_t be32(std::span<const std::uint8_t> b, std::int64_t at);
// The most tables a face's directory may list.
inline constexpr std::uint32_t sfnt_max_tables = 512;

struct Face_Bytes {
    std::pmr::vector<std::uint8_t> owned_bytes;  // the new font when `owned`
    std::span<const std::uint8_t> bytes;
    bool owned = false, ok = false;
};
// One face as a stand-alone font: a new font for a face of a collection, the data itself
// otherwise.
Face_Bytes sfnt_face_extract(std::span<const std::uint8_t> data, int face, std::pmr::memory_resource* mem);

// Where the built-in face of each slot is read from; empty for the compiled-in emoji face.
std::string_view builtin_font_path(Font_Slot slot);
// The family name the built-in face of a text slot gives ("Inter Variable", "JetBrains Mono").
std::string_view builtin_family_name(bool mono);

// The built-in colour emoji face (Twemoji Mozilla, COLR version 0).
std::span<const std::uint8_t> builtin_emoji_face();

// The bytes of a slot's face, read on first use and kept, unchanged, until the program
// ends; any thread may ask. Empty when the file cannot be read.
std::span<const std::uint8_t> builtin_face_bytes(Font_Slot slot);

}  // namespace veska
