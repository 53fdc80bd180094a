// Fuzz driver of the XML reader.
#include <gtest/gtest.h>

#include "testkit/fuzz.hpp"
#include "veska/xml/xml.hpp"

namespace {

// A rejected input is a normal outcome; only accepted documents are checked, and a broken link
// aborts so that the run stops there.
void read(std::span<const std::uint8_t> in) {
    auto doc = veska::xml_read({reinterpret_cast<const char*>(in.data()), in.size()});
    if (!doc) return;
    // Every parent link points at an earlier element.
    for (std::uint32_t i = 1; i < doc->element_count(); ++i)
        if (doc->elements[i].parent >= i) std::abort();
}

constexpr std::string_view tokens[] = {
    "<a>",           "</a>", "<a/>",  "<!--",         "-->",  "<![CDATA[", "]]>", "<?xml ", "?>",
    "<!DOCTYPE a [", "]>",   "&amp;", "&#x10FFFF;",   "&#0;", "&nbsp;",    "&",   ";",      " x='1'",
    " x=\"",         "'",    "\"",    "\xEF\xBB\xBF", "<",    ">",         "="};

}  // namespace

TEST(Fuzz, Xml) {
    auto r = testkit::fuzz({.name = "xml", .folder = "veska/xml/fuzz", .run = read, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}
