// The standard headers most of the code includes, read once per tree into a precompiled
// header (cmake/tanvo.cmake, tanvo_std_pch). Only standard headers go in: a change to the
// repository's own headers never rebuilds it. <filesystem> stays out: it brings in
// std::quoted, which argument lookup would find for the repository's own quoting helpers.
#pragma once

// In the sanitized tree std::string and vector<std::string> are compiled once, in
// cmake/pch/string.cpp, rather than in every file (declared before anything can use them):
// there each file emitted some ten kilobytes of their members, instrumented, that -Og does
// not inline. The release tree instantiates them in each file as the library does under
// C++23, where -O2 inlines them.
#if defined(__SANITIZE_ADDRESS__)
#define TANVO_STD_STRING_EXTERN extern
#include "cmake/pch/string_inst.hpp"
#undef TANVO_STD_STRING_EXTERN
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <expected>
#include <format>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <set>
#include <source_location>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

// std::format's engine (the parser and a formatter for every argument type, for char and
// wchar_t) is compiled once, in cmake/pch/format.cpp, rather than at the end of every file
// that includes <format>, <chrono>, <thread> or a stream (three fifths of a second each):
// the library declares these instantiations extern for C++20 only. The names are the
// standard library's own; with another library or version they are not declared and each
// file instantiates them as before.
#if defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE == 16 && __cplusplus > 202002L
#define TANVO_STD_FORMAT_EXTERN extern
#include "cmake/pch/format_inst.hpp"
#undef TANVO_STD_FORMAT_EXTERN
#endif
