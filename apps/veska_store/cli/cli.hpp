// The store's command-line modes: the catalogue dumped, searched and explored, and Flatpak
// refs installed, removed and updated.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace veska_store {

// The modes of `args` (the program's arguments after its name); returns the exit status.
int cli(const std::vector<std::string_view>& args);

// A duration written short with its unit: "850µs", "12.5ms", "1.2s".
std::string short_duration(std::chrono::nanoseconds d);

}  // namespace veska_store
