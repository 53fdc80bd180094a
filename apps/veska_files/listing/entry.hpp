// One listed item of a window's location, and the listing message a listing job posts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veska_files {

struct File_Entry {
    std::string name;        // as the folder lists it
    std::string name_lower;  // rows sort and filter on it
    bool is_dir = false;     // a folder (a link to one does not count: it sorts as a file)
    bool link_dir = false;   // a link to a folder: opens as one
    std::int64_t size = 0;
    std::int64_t mtime = 0;  // nanoseconds since the Unix epoch; 0 when unknown
    std::string target;      // where opening leads when not the folder joined with the name
    std::string origin;      // the folder a binned item came from
    std::int64_t score = 0;  // a search result's ranking
    bool hidden = false;     // hidden by the folder's own rules (.hidden, a trailing "~")
    bool gone = false;       // a backed-up item no longer in the home folder
};

// The name lower-cased character by character (simple case mapping).
std::string lower_name(std::string_view name);

}  // namespace veska_files
