/*
 * Puts the folder named by TANVO_GREETER_ROOT in front of absolute paths.
 */
#include "apps/morrin_greeter/util/roots.hpp"

#include <cstdlib>

namespace morrin_greeter {

std::string system_path(std::string_view absolute) {
    const char* root = std::getenv("TANVO_GREETER_ROOT");
    // With the root "/tmp/r", "/etc/x" becomes "/tmp/r/etc/x"; a relative path stays as written.
    if (!root || !*root || !absolute.starts_with('/')) return std::string(absolute);
    return std::string(root) + std::string(absolute);
}

}  // namespace morrin_greeter
