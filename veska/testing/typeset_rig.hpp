// A text engine plugged into a tree, for typesetting tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "veska/text/text_engine.hpp"
#include "veska/text/typeset.hpp"

namespace veska_test {

// Gives each test a fresh engine attached to its own tree, and set typesets through that pair,
// failing the test but still returning the result when typesetting fails.
struct Typeset_Rig : ::testing::Test {
    veska::Text_Engine e;
    std::unique_ptr<veska::Tree> t = std::make_unique<veska::Tree>();
    void SetUp() override {
        ASSERT_TRUE(veska::text_engine_init(e, std::pmr::get_default_resource()));
        veska::text_engine_attach(*t, e);
    }
    void TearDown() override {
        // The tree was attached to the engine, so it goes first, while the engine still exists.
        t.reset();
        veska::text_engine_destroy(e);
    }
    veska::Typeset set(std::string_view text, veska::Typeset_Options o) {
        veska::Typeset ts;
        EXPECT_TRUE(veska::typeset(*t, text, o, std::pmr::get_default_resource(), ts)) << text;
        return ts;
    }
};

}  // namespace veska_test
