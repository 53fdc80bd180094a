// Media import: what ffprobe said of a file made into the project's media record — its
// kind, picture size after rotation, colour, rate, length and name.
#pragma once

#include <optional>
#include <string>

#include "apps/videocore/media/child.hpp"
#include "apps/videocore/sounds/library.hpp"

namespace veska_clips {

// The file as `stat` saw it.
struct File_Facts {
    std::int64_t size = 0;
    std::int64_t mtime = 0;  // ns since the epoch
};

// The media of a probed file; nullopt when it has no usable stream or (but for a still) no
// length. `credit` is the side file of a downloaded sound, when there is one.
std::optional<videocore::Media> media_of(const std::string& path, const videocore::Probed& probed,
                                         const File_Facts& file, const std::optional<videocore::Sound_Credit>& credit);

// A media's name: the file's base name, or a downloaded sound's cleaned title — never a
// name that could stand for a folder ("", ".", "..").
std::string media_name(const std::string& path, const std::optional<videocore::Sound_Credit>& credit);

}  // namespace veska_clips
