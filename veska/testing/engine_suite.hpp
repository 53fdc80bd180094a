// A test suite whose cases share one running text engine.
#pragma once

#include <gtest/gtest.h>

#include <memory_resource>

#include "veska/text/text_engine.hpp"

namespace vt {

struct Engine_Suite : ::testing::Test {
    static inline veska::Text_Engine* engine = nullptr;
    static void SetUpTestSuite() {
        engine = new veska::Text_Engine;
        ASSERT_TRUE(veska::text_engine_init(*engine, std::pmr::get_default_resource()));
    }
    static void TearDownTestSuite() {
        veska::text_engine_destroy(*engine);
        delete engine;
        engine = nullptr;
    }
};

}  // namespace vt
