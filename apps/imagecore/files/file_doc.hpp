// A whole layered picture as plain buffers, as it travels between files, the opening
// child and the live document: no canvas, no history. Opening any picture into one,
// OpenRaster documents read and written, the opening child's stream, and turning one into
// a live document.
#pragma once

#include <cstdio>
#include <expected>
#include <functional>
#include <string>

#include "apps/imagecore/files/files.hpp"
#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

enum class Open_Error : std::uint8_t { None = 0, Unreadable = 1, Too_Big = 2, Not_A_Picture = 3 };

struct File_Layer {
    Layer_Kind kind = Layer_Kind::Pixels;
    Props props;
    std::int64_t parent = -1;  // the containing group's index, -1 at top level
    Bytes pixels;              // the document's format; empty for groups and adjustment layers
    Bytes mask;                // RGBA8 (red repeated, alpha 255); empty without a mask
};

struct File_Doc {
    std::array<std::int64_t, 2> size{};
    gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8;
    gpu::Color_Space space = gpu::Color_Space::sRGB;
    std::vector<File_Layer> layers;  // bottom first; a group's members lie directly below it
    std::int64_t active = -1;
    Bytes composite;  // the flattened picture in the document's format, filled for writers
};

inline constexpr std::int64_t side_limit = 32768;
// The pixels a picture other than an OpenRaster file may hold: what the decoders take.
inline constexpr std::int64_t picture_pixel_limit = std::int64_t{1} << 27;
inline constexpr std::size_t layer_limit = 1000;
inline constexpr std::int64_t pixel_budget = std::int64_t{6} << 30;
inline constexpr std::uint64_t open_file_limit = std::uint64_t{2} << 30;

bool file_doc_valid(const File_Doc& doc);
void file_doc_free(File_Doc& doc);

// ---- opening pictures ----

struct Decoded {
    std::int64_t width = 0, height = 0;
    int depth = 8;  // 8: RGBA8 pixels, 16: four native u16 a pixel
    Bytes pixels;
};
// Picture bytes as RGBA; `bits` 16 keeps the 16-bit samples of a 16-bit PNG. Sides above
// the maxima are refused from the declared size, before decoding. JPEG pictures come
// upright for their EXIF orientation.
std::optional<Decoded> picture_decode(std::span<const std::uint8_t> bytes, int bits, std::int64_t max_w,
                                      std::int64_t max_h);
// Pixels (RGBA, 8 or 16 bits) converted in place from the colours an ICC profile describes
// to sRGB; nothing for a profile that is unusable, not RGB or already sRGB.
void to_srgb(std::span<std::uint8_t> pixels, std::int64_t width, std::int64_t height, int depth,
             std::span<const std::uint8_t> profile);
// Any picture the system reads, in this process: an OpenRaster document as it is, another
// picture as a one-layer document "Background" in sRGB. `out` is left empty on failure.
Open_Error open_here(const std::string& path, File_Doc* out);

// ---- OpenRaster ----

inline constexpr std::array<std::string_view, gpu::blend_mode_count> MODE_NAMES = {
    "svg:src-over",       "tanvo:dissolve",     "svg:darken",          "svg:multiply",    "svg:color-burn",
    "tanvo:linear-burn",  "tanvo:darker-color", "svg:lighten",         "svg:screen",      "svg:color-dodge",
    "svg:plus",           "tanvo:lighter-color", "svg:overlay",        "svg:soft-light",  "svg:hard-light",
    "tanvo:vivid-light",  "tanvo:linear-light", "tanvo:pin-light",     "tanvo:hard-mix",  "svg:difference",
    "svg:exclusion",      "tanvo:subtract",     "tanvo:divide",        "svg:hue",         "svg:saturation",
    "svg:color",          "svg:luminosity"};
inline constexpr std::array<std::string_view, 5> FORMAT_NAMES = {"rgba8", "rgba16", "rgba32f", "r8", "r16"};
inline constexpr std::array<std::string_view, 4> SPACE_NAMES = {"srgb", "display-p3", "adobe-rgb", "linear"};
// Groups nest at most this deep in a document read.
inline constexpr int stack_depth_limit = 64;

// An archive that begins "PK" 03 04.
Open_Error ora_read(std::span<const std::uint8_t> archive, File_Doc* out);
// An attribute value that survives an XML reader's normalisation unchanged.
std::string xml_escape(std::string_view text);
// The elements of the layers inside `parent` (-1: top level), topmost first, indented by
// `depth` spaces; the name lists are by layer index, empty where a layer has no entry.
void stack_write(std::string* out, const File_Doc& doc, std::int64_t parent, int depth,
                 std::span<const std::string> pngs, std::span<const std::string> masks,
                 std::span<const std::string> floats);
enum class Ora_Write_Error : std::uint8_t { Invalid, Encode, Too_Large };
// False when an OpenRaster file of a document of this size and format can never be
// written: one float layer's samples alone pass the ZIP's 32-bit sizes (2^28 pixels or
// more). Asked before anything is read back or encoded; a file whose entries together
// pass 4 GiB is still refused by `ora_write` once encoded.
bool ora_fits(std::array<std::int64_t, 2> size, gpu::Canvas_Format format);
// The whole archive of a valid document whose `composite` is filled.
std::expected<Bytes, Ora_Write_Error> ora_write(const File_Doc& doc);
// A stored or deflated ZIP archive of named entries, in order (UTF-8 names, no extra
// fields); none when an entry or the archive passes the 32-bit sizes.
struct Zip_Item {
    std::string name;
    Bytes data;
    bool stored = false;  // else deflated when that is smaller
};
std::optional<Bytes> zip_write(std::span<const Zip_Item> items);

// ---- the opening child's stream ----

// The child's side: writes the document as one "TQPAINT2" stream.
bool stream_write(std::FILE* out, const File_Doc& doc);
// Fills exactly the destination or answers false.
using Read_Exact = std::function<bool(std::span<std::uint8_t>)>;
// The parent's side: the stream read and checked as a whole; false leaves `out` empty.
bool stream_read(const Read_Exact& read, File_Doc* out);
// The child mode's body: words are the path and "-"; the exit status (0, or the Open_Error).
int helper_main(std::span<const std::string> words);

// ---- the live document ----

// A live document on the host made from a valid file document; none when its canvases
// cannot be made.
Doc_Ptr doc_from_file(veska::Canvas_Host* host, const File_Doc& file);
// A live document being gathered into a file document: its structure taken at once, and
// the canvases whose pixels must be read back (every layer's pixels and mask in stack
// order), which `gather_end` fills in with the composite's.
struct Gather {
    File_Doc file;
    std::vector<veska::Canvas> canvases;
    struct Slot {
        std::size_t layer = 0;
        bool mask = false;
    };
    std::vector<Slot> slots;  // one per canvas
};
Gather gather_begin(const Document& doc);
// False when a read or the composite does not hold the whole canvas.
bool gather_end(Gather& g, std::span<Bytes> reads, Bytes composite);

}  // namespace imagecore
