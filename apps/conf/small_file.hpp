// Whole reads of small files: settings, indexes, icons.
#pragma once

#include <cstddef>
#include <string>

namespace conf {

// A whole regular file of at most `cap` bytes; empty when unreadable or larger.
std::string read_small_file(const std::string& path, std::size_t cap);

}  // namespace conf
