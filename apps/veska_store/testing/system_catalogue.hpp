// The store's tests: the system's DEP-11 catalogue files, which apt fetches into the build
// root when it is made (with the network), and what a test says when there are none.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/veska_store/catalog/catalog.hpp"

namespace store_test {

inline constexpr const char* no_system_catalogue =
    "no DEP-11 catalogue in /var/lib/swcatalog/yaml: apt fetched none when the build root was made "
    "(no network then?); the tests on Debian's real catalogue are skipped";

inline std::vector<std::string> system_catalogue() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(veska_store::DEP11_DIRS[0], ec)) {
        const std::string p = e.path().string();
        if ((p.ends_with(".yml") || p.ends_with(".yml.gz")) && std::filesystem::is_regular_file(e.path(), ec))
            files.push_back(p);
    }
    std::ranges::sort(files);
    return files;
}

}  // namespace store_test
