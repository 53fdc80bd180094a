// std::format's engine, instantiated once for every program of the tree (cmake/pch/std.hpp
// declares these extern); compiled without the precompiled header.
#include <format>

#if defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE == 16 && __cplusplus > 202002L
#define TANVO_STD_FORMAT_EXTERN
#include "cmake/pch/format_inst.hpp"
#endif
