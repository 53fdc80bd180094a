// Books made for the tests: audiobooks by ffmpeg (an m4b with chapters and a cover, and
// folders of parts), and e-books by python3's zipfile.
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

// An EPUB of three chapters ("Chapter 1", the long one, "Chapter 3"), the middle one a
// single paragraph: one word of 50 MB (`kind` "word"), or 20 MB of words and spaces
// ("paragraph"). Deflated, the whole book is about 50 kB. Empty on success, else python's
// complaint.
std::string make_one_paragraph_epub(const std::string& path, const std::string& kind);

}  // namespace veska_books::testing
