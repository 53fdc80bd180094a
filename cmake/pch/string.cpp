// std::string and std::vector<std::string>, instantiated once for every program and shared
// library of the sanitized tree (cmake/pch/std.hpp declares these extern there); compiled
// without the precompiled header.
#if defined(__SANITIZE_ADDRESS__)
#define TANVO_STD_STRING_EXTERN
#include "cmake/pch/string_inst.hpp"
#endif
