/*
 * Checks that cfg_bool reads the text "yes" as true.
 */
#include "comp/config.hpp"

#include <gtest/gtest.h>

TEST(CompConfig, Placeholder) { EXPECT_TRUE(comp::cfg_bool("yes")); }
