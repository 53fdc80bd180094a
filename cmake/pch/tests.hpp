// The test programs' precompiled header: the standard headers and GoogleTest.
#pragma once

#include "cmake/pch/std.hpp"

#include <gtest/gtest.h>
