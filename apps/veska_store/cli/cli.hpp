// The store's command-line modes: the catalogue dumped, searched and explored.
#pragma once

#include <string_view>
#include <vector>

namespace veska_store {

// The modes of `args` (the program's arguments after its name); returns the exit status.
int cli(const std::vector<std::string_view>& args);

}  // namespace veska_store
