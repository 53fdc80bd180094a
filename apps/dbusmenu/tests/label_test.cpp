/*
 * Checks mnemonic stripping on labels with single, doubled, final and no marks.
 */
#include "apps/dbusmenu/label.hpp"

#include <gtest/gtest.h>

namespace {

// UTF-8 text passes through whole: the mark beside "É" or an ellipsis goes, their bytes stay.
TEST(DbusmenuLabel, MarksGoAndDoubledOnesStayOnce) {
    struct Case {
        std::string_view in, out;
    } cases[] = {{"_Open", "Open"},       {"Save __As", "Save _As"}, {"_Édition", "Édition"},
                 {"___x", "_x"},          {"_", ""},                  {"no marks", "no marks"},
                 {"a_\xe2\x80\xa6", "a\xe2\x80\xa6"}};
    for (const Case& c : cases) EXPECT_EQ(dbusmenu::menu_label(c.in), c.out) << c.in;
}

}  // namespace
