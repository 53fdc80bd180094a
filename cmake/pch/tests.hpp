// The test programs' precompiled header: the standard headers and GoogleTest.
#pragma once

#include "cmake/pch/std.hpp"

#include <gtest/gtest.h>

// GoogleTest's printer and comparison-failure message of the types most tests compare
// (some ten kilobytes of code each, with a string stream) are compiled once, in
// cmake/pch/gtest.cpp, rather than in every batch that compares them.
#define TANVO_GTEST_EXTERN extern
#include "cmake/pch/gtest_inst.hpp"
#undef TANVO_GTEST_EXTERN
