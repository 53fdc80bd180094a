// Where the greeter reads the system's files: a path as written, or under the folder
// TANVO_GREETER_ROOT names (for tests and trying it out).
#pragma once

#include <string>
#include <string_view>

namespace morrin_greeter {

std::string system_path(std::string_view absolute);

}  // namespace morrin_greeter
