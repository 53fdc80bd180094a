// The .clips project file: JSON listing the media (by a path relative to the project file
// and by the full path), tracks, clips, titles, markers and motion-follow paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/videocore/model/project.hpp"

namespace videocore {

enum class Load_Status : std::uint8_t { Ok, Missing, Unreadable, Not_A_Project, Newer, Damaged };

inline constexpr std::int64_t FILE_FORMAT = 1;
// Bounds a loaded project is held to, beyond its own invariants: ids that can still be
// counted up, times whose sums and sample counts stay in range, a frame rate a frame grid exists for.
inline constexpr std::uint32_t MAX_NEXT_ID = std::uint32_t{1} << 31;
inline constexpr Time MAX_TIME = Time{1} << 40;
inline constexpr double MAX_FPS = 1000;

// The file's text for a project saved at `project_path` (may be empty: relative to the
// current folder); nullopt when a float is not finite.
std::optional<std::string> save_text(const Project& p, std::string_view project_path);
// Reads a project file; `out` is set only on Ok.
Load_Status load(const std::string& path, Project& out);
// The same over a file's text, with media paths found from `project_path`.
Load_Status load_text(std::string_view text, std::string_view project_path, Project& out);

// The project's invariants (ids fresh and below next_id, tracks in order, clips on fitting
// tracks without overlap, speeds in range), and the bounds above.
bool valid(const Project& p);

// Lexical path helpers of the file: repeated slashes, "." and ".." resolved.
std::string clean_path(std::string_view path);
// `target` relative to the folder `base`; the cleaned target when no relative path exists.
// The folder a project file lies in: "." for a bare name or none.
std::string project_folder(std::string_view project_path);
std::string relative_path(std::string_view target, std::string_view base);
// The shortest text that reads back as the same value: plain for magnitudes from 0.000001
// (exactly; the float nearest 1e-6 lies below it) up to 10^21, else
// with an exponent, ".0" added to a whole number.
std::string float_text(float v);
std::string float_text(double v);

}  // namespace videocore
