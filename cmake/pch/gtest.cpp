// GoogleTest's printing and comparison-failure templates for the common types, instantiated
// once for every test program that reads the test programs' precompiled header
// (cmake/pch/tests.hpp declares these extern); compiled without the precompiled header.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#define TANVO_GTEST_EXTERN
#include "cmake/pch/gtest_inst.hpp"
