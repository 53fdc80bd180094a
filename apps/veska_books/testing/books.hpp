// Audiobooks made by ffmpeg for the tests: an m4b with chapters and a cover, and folders
// of parts.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace veska_books::testing {

struct Chapter_Mark {
    double start = 0;  // seconds
    std::string title;
};
// An m4b of `seconds` (its index at the front) with title, author, these chapters and,
// when `cover` names a picture file, that picture attached; empty on success, else
// ffmpeg's complaint.
std::string make_m4b(const std::string& path, const std::string& title, const std::string& author, double seconds,
                     const std::vector<Chapter_Mark>& chapters, const std::string& cover = {});

}  // namespace veska_books::testing
