/*
 * Pins down what write_string and Writer produce, with yyjson's own output as the reference for
 * escapes. One helper writes a string through yyjson, the other through write_string, and the
 * string tests compare the two. The later tests build whole documents, compare the compact and the
 * tabbed text, and check that strings inside a Writer match those of write_string.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "apps/json/json.hpp"
#include "apps/json/write.hpp"

namespace {

// What yyjson itself writes for a string root.
std::string yyjson_string(std::string_view s) {
    yyjson_mut_doc* doc = yyjson_mut_doc_new(nullptr);
    yyjson_mut_doc_set_root(doc, yyjson_mut_strncpy(doc, s.data(), s.size()));
    std::size_t len = 0;
    // Without this flag yyjson refuses a string that is not UTF-8 and returns null, and the
    // comparisons with Keep would have no reference.
    char* text = yyjson_mut_write(doc, YYJSON_WRITE_ALLOW_INVALID_UNICODE, &len);
    // The fallback has no quotes around it, so it cannot equal a written string and a failed write
    // shows up as a mismatch.
    std::string out = text ? std::string(text, len) : "(none)";
    // The text is a separate malloc block that belongs to the caller; freeing the document does
    // not release it.
    std::free(text);
    yyjson_mut_doc_free(doc);
    return out;
}

std::string written(std::string_view s, json::Bad_Text bad = json::Bad_Text::Replace) {
    std::string out;
    json::write_string(out, s, bad);
    return out;
}

}  // namespace

TEST(JsonWrite, StringsAsYyjsonWritesThem) {
    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001F\x7f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD is kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written(c.text), c.want) << c.text;
        EXPECT_EQ(written(c.text), yyjson_string(c.text)) << c.text;
        // Keep and Replace differ only for bytes that are not UTF-8, so valid text has one
        // expected result.
        EXPECT_EQ(written(c.text, json::Bad_Text::Keep), c.want) << c.text;
    }
    // Every byte below 0x80 alone, against yyjson.
    for (int b = 0; b < 0x80; ++b) {
        // Built by count, so that b = 0 gives a string of one NUL and not an empty one.
        std::string one(1, char(b));
        EXPECT_EQ(written(one), yyjson_string(one)) << b;
    }
}

TEST(JsonWrite, TextThatIsNotUtf8) {
    struct Case {
        std::string text;
        std::string replaced;
    };
    const std::string r = "\xef\xbf\xbd";
    // One U+FFFD stands for each bad byte, not for each broken sequence: the three bytes of the
    // surrogate give three. The first literal is split because "\xffb" would read the b as another
    // hex digit.
    const Case cases[] = {
        {"a\xff"
         "b",
         "a" + r + "b"},
        {"\xc3", r},                           // cut short
        {"\xc0\xaf", r + r},                   // overlong
        {"\xed\xa0\x80", r + r + r},           // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},   // past U+10FFFF
        {"ok\xc3\xa9\x80", "ok\xc3\xa9" + r},  // a stray continuation byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written(c.text), "\"" + c.replaced + "\"") << c.text;
        EXPECT_EQ(written(c.text, json::Bad_Text::Keep), yyjson_string(c.text)) << "kept as the bytes they are";
        // Parsed with the default flags, which reject invalid UTF-8, so a bad byte left in the
        // output would leave no root.
        json::Doc back(written(c.text));
        ASSERT_TRUE(back.root()) << "what Replace writes is JSON for a strict reader";
        EXPECT_EQ(yyjson_get_str(back.root()), c.replaced);
    }
}

TEST(JsonWrite, IntoSecretBytes) {
    secret::Bytes out;
    // The secret::Bytes overload shares its escaping with the std::string one, so the quote and
    // the newline must come out the same.
    json::write_string(out, "pa\"ss\n");
    EXPECT_EQ(std::string(out.begin(), out.end()), R"("pa\"ss\n")");
}

TEST(JsonWrite, MembersInTheOrderAdded) {
    json::Writer w;
    yyjson_mut_val* o = w.object();
    // "z" goes in before "a", so output sorted by key would fail.
    w.num(o, "z", -3);
    w.str(o, "a", "x\ty");
    // 2^64 - 1 does not fit num's signed parameter.
    w.unum(o, "big", 18446744073709551615u);
    w.boolean(o, "on", true);
    w.real(o, "r", 1.5);
    w.strs(o, "none", {});
    w.strs(o, "list", {"p", "q"});
    w.nums(o, "ints", {1, -2});
    yyjson_mut_val* inner = w.add_object(o, "inner");
    w.str(inner, "k", "v");
    yyjson_mut_val* arr = w.add_array(o, "objs");
    // push_object returns the object already in the array, so it can be filled in place; the next
    // one is left empty to print as {}.
    w.str(w.push_object(arr), "n", "1");
    (void)w.push_object(arr);
    (void)w.add_object(o, "empty");
    // A default view has a null address, yet the member must appear, as an empty string.
    w.str(o, "nothing", std::string_view());
    EXPECT_EQ(w.text(o),
              R"({"z":-3,"a":"x\ty","big":18446744073709551615,"on":true,"r":1.5,"none":[],"list":["p","q"],)"
              R"("ints":[1,-2],"inner":{"k":"v"},"objs":[{"n":"1"},{}],"empty":{},"nothing":""})");
    EXPECT_EQ(w.text(o, json::Layout::Tabs),
              "{\n\t\"z\": -3,\n\t\"a\": \"x\\ty\",\n\t\"big\": 18446744073709551615,\n\t\"on\": true,\n\t\"r\": 1.5,\n"
              "\t\"none\": [],\n\t\"list\": [\n\t\t\"p\",\n\t\t\"q\"\n\t],\n\t\"ints\": [\n\t\t1,\n\t\t-2\n\t],\n"
              "\t\"inner\": {\n\t\t\"k\": \"v\"\n\t},\n\t\"objs\": [\n\t\t{\n\t\t\t\"n\": \"1\"\n\t\t},\n\t\t{}\n\t],\n"
              "\t\"empty\": {},\n\t\"nothing\": \"\"\n}");
    // Indentation counts from the value being written, not from its place in the document.
    EXPECT_EQ(w.text(inner, json::Layout::Tabs), "{\n\t\"k\": \"v\"\n}") << "any value may be written";
}

TEST(JsonWrite, WriterStringsMatchTheStringWriter) {
    const std::string texts[] = {"plain",
                                 "a\xff"
                                 "b",
                                 std::string("\0\x1f", 2), "\"/\\", "\xed\xa0\x80"};
    for (json::Bad_Text bad : {json::Bad_Text::Replace, json::Bad_Text::Keep}) {
        for (const std::string& t : texts) {
            json::Writer w(bad);
            yyjson_mut_val* o = w.object();
            // The same text serves as key and value, since keys have to be repaired like values.
            w.str(o, t, t);
            std::string one = written(t, bad);
            EXPECT_EQ(w.text(o), "{" + one + ":" + one + "}") << t;
        }
    }
}

TEST(JsonWrite, SpacesInsideStringsStayInTheTabLayout) {
    json::Writer w;
    yyjson_mut_val* o = w.object();
    // The newline in the value is written as \n, so the spaces after it are not at a line start
    // and must not turn into a tab.
    w.str(o, "    key", "    four\n    more");
    EXPECT_EQ(w.text(o, json::Layout::Tabs), "{\n\t\"    key\": \"    four\\n    more\"\n}");
}
