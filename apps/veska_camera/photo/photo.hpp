// Photos: the frame written as a JPEG under a free dated name in the photo folder, and the
// shutter sound.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace veska_camera {

// "Photo 2025-03-14 09.26.53" for `base` "Photo" at `now` (nanoseconds since the epoch, in
// local time).
std::string dated_stem(std::string_view base, std::int64_t now);

enum class Name_Error : std::uint8_t { None_Free, Failed };
// The first free name of the stem ("… .jpg", then "… 2.jpg" up to "… 99.jpg"), reserved by
// creating it exclusively as an empty file, so that two photos of the same second never
// pick the same one. Anything of that name, a folder too, counts as taken.
std::expected<std::string, Name_Error> reserve_name(const std::string& dir, std::string_view base, std::string_view ext,
                                                    std::int64_t now);

struct Photo_Result {
    std::string path;  // the saved photo; empty when it was not saved
    std::string why;   // empty on success, else what completes "The photo couldn't be saved: %s"
};
// Writes RGBA pixels as a JPEG (quality 92) into `dir` (made when missing) through a hidden
// temporary file in the same folder. A failure leaves no file behind.
Photo_Result photo_save(std::span<const std::uint8_t> rgba, int w, int h, const std::string& dir, std::int64_t now);

// The camera-shutter sound of the freedesktop theme through pw-play, else paplay, in a
// process nobody waits for; false when neither can be run (the photo is taken silently).
bool shutter_sound();

// Nanoseconds since the epoch of the wall clock.
std::int64_t wall_now();

}  // namespace veska_camera
