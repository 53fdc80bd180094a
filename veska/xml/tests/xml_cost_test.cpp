// The XML reader on hostile documents: time that grows with the text, not faster.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testkit/cost.hpp"
#include "veska/xml/xml.hpp"

using namespace veska;

namespace {

// The repeated k0 goes at the far end, so comparing only neighbours in document order would miss
// it.
std::string many_attributes(std::size_t n, bool repeat_first) {
    std::string s = "<a";
    for (std::size_t i = 0; i < n; ++i) s += " k" + std::to_string(i) + "='v'";
    if (repeat_first) s += " k0='again'";
    return s + "/>";
}

// Puts n bare ampersands in an attribute and n more in the text, with no ';' that could end a
// reference.
std::string many_ampersands(std::size_t n) {
    return "<a t='" + std::string(n, '&') + "'>" + std::string(n, '&') + "</a>";
}

}  // namespace

TEST(XmlCost, ManyAttributes) {
    const std::string ok = many_attributes(20'000, false), twice = many_attributes(20'000, true);
    std::optional<Xml_Doc> doc;
    auto cost = testkit::cost_of([&] { doc = xml_read(ok); });
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->elements[0].attrs.size(), 20'000u);
    EXPECT_EQ(doc->elements[0].attrs[19'999].key, "k19999");
    EXPECT_FALSE(xml_read(twice));
    // Three attributes take the pairwise path of repeated_key, while the 20,000 above take the
    // sorted one.
    EXPECT_FALSE(xml_read("<a b='1' c='2' b='3'/>"));
    EXPECT_LT(cost.cpu, std::chrono::seconds(2));
    EXPECT_LT(cost.peak_bytes, 64 << 20);
    const std::string big = many_attributes(200'000, false);
    // The larger input is 10 times as long. Linear work gives a ratio near 10 and quadratic work
    // near 100, so 30 separates them with room for noise.
    EXPECT_LT(testkit::cpu_ratio([&] { (void)xml_read(ok); }, [&] { (void)xml_read(big); }), 30);
}

TEST(XmlCost, AmpersandsWithoutSemicolons) {
    const std::string text = many_ampersands(100'000);
    std::optional<Xml_Doc> doc;
    auto cost = testkit::cost_of([&] { doc = xml_read(text); });
    ASSERT_TRUE(doc);
    // Each ampersand that starts no reference is kept as itself, so the length is unchanged.
    EXPECT_EQ(doc->elements[0].attrs[0].value.size(), 100'000u);
    EXPECT_EQ(std::get<Xml_Text>(doc->elements[0].children[0]).text.size(), 100'000u);
    EXPECT_LT(cost.cpu, std::chrono::seconds(2));
    EXPECT_LT(cost.peak_bytes, 16 << 20);
    const std::string big = many_ampersands(1'000'000);
    EXPECT_LT(testkit::cpu_ratio([&] { (void)xml_read(text); }, [&] { (void)xml_read(big); }), 30);
    // A reference still ends at its ';' when one comes in time, and not past the longest name.
    EXPECT_EQ(xml_reference("&CounterClockwiseContourIntegral;")->text, "\u2233");
    // Here the ';' sits at index 61, beyond the 40 that xml_reference searches.
    EXPECT_FALSE(xml_reference("&" + std::string(60, 'a') + ";"));
}
