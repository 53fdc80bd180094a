// The Text interface over a provider's text: character offsets, pieces by granularity and
// boundary type, caret and selection.
#include <gtest/gtest.h>

#include <map>

#include "sys/atspi/atspi.hpp"

namespace {

struct Provided {
    atspi::Text_Info text;
    bool has = true;
    std::vector<int> carets_set;
};

atspi::Bridge bridge_over(Provided& p) {
    atspi::Bridge b;
    b.user_data = &p;
    b.text = [](void* u, std::uint64_t, atspi::Text_Info& out) {
        auto& pr = *static_cast<Provided*>(u);
        out = pr.text;
        return pr.has;
    };
    b.set_caret = [](void* u, std::uint64_t, int byte) {
        static_cast<Provided*>(u)->carets_set.push_back(byte);
        return true;
    };
    return b;
}

std::vector<dbus::Value> ask(const atspi::Bridge& b, std::string member, std::vector<dbus::Value> args = {}) {
    dbus::Message m = dbus::method_call(":1.1", "/org/a11y/atspi/accessible/9", "org.a11y.atspi.Text",
                                        std::move(member), std::move(args));
    auto r = atspi::text_iface(b, m, 9);
    return r ? *r : std::vector<dbus::Value>{dbus::Value(std::string("declined"))};
}

std::string str(const std::vector<dbus::Value>& v, std::size_t i = 0) {
    return i < v.size() ? std::string(dbus::as_string(v[i]).value_or("?")) : "?";
}
int num(const std::vector<dbus::Value>& v, std::size_t i = 0) {
    if (i >= v.size()) return -999;
    const auto* x = dbus::as<std::int32_t>(v[i]);
    return x ? *x : -999;
}

}  // namespace

TEST(Atspi_Text, characters_and_bytes_agree_with_invalid_bytes_counted_one_each) {
    std::string t =
        "aé\xff"
        "b€";  // a, é (2), a bad byte, b, € (3)
    EXPECT_EQ(atspi::char_at(t, 0), 0);
    EXPECT_EQ(atspi::char_at(t, 2), 2) << "inside é counts it";
    EXPECT_EQ(atspi::char_at(t, 3), 2);
    EXPECT_EQ(atspi::char_at(t, 4), 3);
    EXPECT_EQ(atspi::char_at(t, 99), 5);
    EXPECT_EQ(atspi::slice_chars(t, 3, 1), "é\xff");
    EXPECT_EQ(atspi::slice_chars(t, -4, 1), "a");
    EXPECT_EQ(atspi::slice_chars(t, 4, 40), "€");
}

TEST(Atspi_Text, pieces_by_granularity_and_boundary) {
    struct Case {
        std::string text;
        int offset;
        bool bounded;
        int kind;
        std::string piece;
        int start, end;
    };
    const Case cases[] = {
        {"ab", 2, false, 0, "", 2, 2},  // character at the count
        {"", 0, false, 0, "", 0, 0},
        {"ab\ncd", 3, false, 3, "cd", 3, 5},  // line at the second line
        {"ab\ncd", 1, false, 3, "ab", 0, 2},
        {"ab\ncd", 1, true, 6, "ab\n", 0, 3},  // line end keeps the break
        {"ab\ncd", 5, true, 5, "cd", 3, 5},
        {"Hi.  There", 6, false, 2, "There", 5, 10},  // the spaces after a sentence are skipped
        {"Hi.  There", 1, true, 3, "Hi.", 0, 3},
        {"foo, bar", 0, true, 1, "foo, ", 0, 5},  // word start: the word and what follows
        {"foo, bar", 5, true, 2, ", bar", 3, 8},  // word end: what precedes and the word
        {"foo, bar", 3, false, 1, ", ", 3, 5},    // the stretch between words is a run
        {"snake_case x", 2, false, 1, "snake_case", 0, 10},
        {"x² y", 0, false, 1, "x²", 0, 2},
        {"да нет", 4, false, 1, "нет", 3, 6},
        {"a\nb c", 0, true, 1, "a", 0, 1},  // a word start piece stops at a line break
        {"abc", 1, false, 9, "", 0, 0},
    };
    for (const Case& c : cases) {
        atspi::Text_Piece p =
            c.bounded ? atspi::piece_bounded(c.text, c.offset, c.kind) : atspi::piece(c.text, c.offset, c.kind);
        EXPECT_EQ(p.text, c.piece) << c.text << " @" << c.offset << " kind " << c.kind;
        EXPECT_EQ(p.start, c.start) << c.text << " @" << c.offset << " kind " << c.kind;
        EXPECT_EQ(p.end, c.end) << c.text << " @" << c.offset << " kind " << c.kind;
    }
}

TEST(Atspi_Text, the_interface_answers_in_characters) {
    Provided p{.text = {.text = "héllo wörld", .caret = 2, .sel_start = 8, .sel_end = 1}};
    atspi::Bridge b = bridge_over(p);
    EXPECT_EQ(str(ask(b, "GetText", {std::int32_t{0}, std::int32_t{-1}})), "héllo wörld");
    EXPECT_EQ(str(ask(b, "GetText", {std::int32_t{5}, std::int32_t{2}})), "llo");
    EXPECT_EQ(num(ask(b, "GetCharacterCount")), 11);
    EXPECT_EQ(num(ask(b, "GetCaretOffset")), 2) << "a caret inside é counts it";
    auto sel = ask(b, "GetSelection", {std::int32_t{0}});
    EXPECT_EQ(num(sel, 0), 1);
    EXPECT_EQ(num(sel, 1), 7);
    EXPECT_EQ(num(ask(b, "GetNSelections")), 1);
    EXPECT_EQ(num(ask(b, "GetCharacterAtOffset", {std::int32_t{7}})), 0xF6);
    EXPECT_EQ(num(ask(b, "GetCharacterAtOffset", {std::int32_t{11}})), 0);

    // Caret moves go to the provider as byte offsets.
    for (std::int32_t index : {-3, 0, 2, 50}) ask(b, "SetCaretOffset", {index});
    EXPECT_EQ(p.carets_set, (std::vector<int>{0, 0, 3, 13}));

    // Before and after: the piece next to the one at the offset, or the same at the ends.
    auto before = ask(b, "GetTextBeforeOffset", {std::int32_t{2}, std::uint32_t{1}});
    EXPECT_EQ(str(before), "héllo ");
    auto after = ask(b, "GetTextAfterOffset", {std::int32_t{2}, std::uint32_t{1}});
    EXPECT_EQ(str(after), "wörld");
    EXPECT_EQ(num(after, 1), 6);
    after = ask(b, "GetTextAfterOffset", {std::int32_t{8}, std::uint32_t{1}});
    EXPECT_EQ(str(after), "wörld") << "after the last word, the last word again";
    after = ask(b, "GetTextAfterOffset", {std::int32_t{10}, std::uint32_t{0}});
    EXPECT_EQ(num(after, 1), 11);
    EXPECT_EQ(str(after), "");
    auto at = ask(b, "GetStringAtOffset", {std::uint32_t{7}, std::int32_t{1}});
    EXPECT_EQ(str(at), "wörld") << "a u32 offset and a positive i32 granularity are taken";

    p.text.sel_start = p.text.sel_end = 4;
    EXPECT_EQ(num(ask(b, "GetNSelections")), 0);
    sel = ask(b, "GetSelection");
    EXPECT_EQ(num(sel, 0), num(sel, 1));
    EXPECT_EQ(str(ask(b, "Frobnicate")), "declined");

    // No text: an empty text, counts 0, and the caret cannot be set.
    p.has = false;
    EXPECT_EQ(str(ask(b, "GetText", {std::int32_t{0}, std::int32_t{-1}})), "");
    EXPECT_EQ(num(ask(b, "GetCharacterCount")), 0);
    auto none = ask(b, "SetCaretOffset", {std::int32_t{1}});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(*dbus::as<bool>(none[0]));
    EXPECT_FALSE(atspi::property(b, 9, "org.a11y.atspi.Text", "CharacterCount"));
    p.has = true;
    auto count = atspi::property(b, 9, "org.a11y.atspi.Text", "CharacterCount");
    ASSERT_TRUE(count);
    EXPECT_EQ(*dbus::as<std::int32_t>(*count), 11);
}

// Each character 10 wide and 20 high on a line at y 5 (the byte offset in the box for the
// test to see), in a window whose object lies at (3, 4) on a window at (100, 50).
TEST(Atspi_Text, character_and_range_extents_come_from_the_provider_in_the_coordinates_asked) {
    Provided p{.text = {.text = "aé b"}};
    atspi::Bridge b = bridge_over(p);
    b.node = [](void*, std::uint64_t id, atspi::Node_Info& out) {
        out = {.id = id, .extents = {3, 4, 50, 30}, .origin = {100, 50}, .has_origin = true, .has_text = true};
        return true;
    };
    b.char_box = [](void*, std::uint64_t, int byte, std::int32_t (&out)[4]) {
        int index = byte <= 1 ? byte : byte - 1;  // é is two bytes
        out[0] = 10 * index;
        out[1] = 5;
        out[2] = byte == 5 ? 0 : 10;  // at the end: where the caret stands
        out[3] = 20;
        return true;
    };
    auto box = [&](std::string member, std::vector<dbus::Value> args) {
        std::vector<dbus::Value> v = ask(b, std::move(member), std::move(args));
        return std::vector<int>{num(v, 0), num(v, 1), num(v, 2), num(v, 3)};
    };
    using V = std::vector<int>;
    struct Case {
        std::string member;
        std::vector<dbus::Value> args;
        V want;
    };
    const Case cases[] = {
        {"GetCharacterExtents", {std::int32_t{1}, std::uint32_t{1}}, V{10, 5, 10, 20}},    // é, in the window
        {"GetCharacterExtents", {std::int32_t{1}, std::uint32_t{0}}, V{110, 55, 10, 20}},  // on the screen
        {"GetCharacterExtents", {std::int32_t{4}, std::uint32_t{1}}, V{40, 5, 0, 20}},     // the end: the caret's
        {"GetCharacterExtents", {std::int32_t{5}, std::uint32_t{1}}, V{0, 0, 0, 0}},       // past the end
        {"GetCharacterExtents", {std::int32_t{-1}, std::uint32_t{1}}, V{0, 0, 0, 0}},
        {"GetRangeExtents", {std::int32_t{1}, std::int32_t{3}, std::uint32_t{1}}, V{10, 5, 20, 20}},
        {"GetRangeExtents", {std::int32_t{3}, std::int32_t{1}, std::uint32_t{1}}, V{10, 5, 20, 20}},  // reversed
        {"GetRangeExtents", {std::int32_t{0}, std::int32_t{-1}, std::uint32_t{1}}, V{0, 5, 40, 20}},  // to the end
    };
    for (const Case& c : cases) EXPECT_EQ(box(c.member, c.args), c.want) << c.member << " " << c.args.size();
    // The character under a point, asked in the window's or the screen's coordinates (the window's
    // corner at 100, 50), or the parent's; −1 where the provider has none.
    b.offset_at = [](void*, std::uint64_t, std::int32_t x, std::int32_t y, int& out) {
        out = x / 10 <= 1 ? x / 10 : x / 10 + 1;  // é is two bytes
        return y >= 5 && y < 25 && x >= 0 && x < 40;
    };
    struct Point_Case {
        std::int32_t x, y;
        std::uint32_t coords;
        int want;
    };
    const Point_Case points[] = {
        {15, 10, 1, 1}, {115, 60, 0, 1}, {12, 6, 2, 1},  // é: in the window, on the screen, from the parent's corner
        {35, 10, 1, 3}, {0, 5, 1, 0},    {45, 10, 1, -1}, {15, 30, 1, -1},
    };
    for (const Point_Case& p : points)
        EXPECT_EQ(num(ask(b, "GetOffsetAtPoint", {p.x, p.y, p.coords}), 0), p.want) << p.x << ", " << p.y;
    // Without the provider's boxes, zeros as before.
    b.char_box = nullptr;
    EXPECT_EQ(box("GetCharacterExtents", {std::int32_t{1}, std::uint32_t{1}}), (V{0, 0, 0, 0}));
}

namespace {

std::map<std::string, std::string> dict_of(const std::vector<dbus::Value>& v) {
    std::map<std::string, std::string> out;
    const auto* d = v.empty() ? nullptr : dbus::as<dbus::Dict>(v[0]);
    if (d)
        for (const dbus::Dict_Entry& e : d->entries)
            out[std::string(dbus::as_string(e.key).value_or("?"))] =
                std::string(dbus::as_string(e.value).value_or("?"));
    return out;
}

}  // namespace

// "héllo wörld" in regular type with "wörld" (bytes 7 to 13) bold: the calls take and give
// character offsets, the provider is asked at the byte of the character, and a run without its
// defaults holds only what differs from the object's.
TEST(Atspi_Text, attributes_come_by_runs_in_characters_with_or_without_the_defaults) {
    Provided p{.text = {.text = "héllo wörld", .caret = 0}};
    atspi::Bridge b = bridge_over(p);
    static std::vector<int> asked;
    asked.clear();
    b.text_attrs = [](void*, std::uint64_t, int byte, atspi::Text_Attrs& out) {
        asked.push_back(byte);
        out.defaults = {{"family-name", "Inter"}, {"weight", "400"}, {"fg-color", "0,0,0"}};
        out.run = out.defaults;
        if (byte >= 7) {
            out.run[1].second = "700";
            out.start = 7;
            out.end = 13;
        } else {
            out.start = 0;
            out.end = 7;
        }
        return true;
    };
    auto run = ask(b, "GetAttributeRun", {std::int32_t{7}, true});
    EXPECT_EQ(asked.back(), 8) << "character 7, after the two-byte é";
    EXPECT_EQ(dict_of(run),
              (std::map<std::string, std::string>{{"family-name", "Inter"}, {"weight", "700"}, {"fg-color", "0,0,0"}}));
    EXPECT_EQ(num(run, 1), 6);
    EXPECT_EQ(num(run, 2), 11);
    run = ask(b, "GetAttributeRun", {std::int32_t{7}, false});
    EXPECT_EQ(dict_of(run), (std::map<std::string, std::string>{{"weight", "700"}})) << "only what the run adds";
    run = ask(b, "GetAttributes", {std::int32_t{1}});
    EXPECT_TRUE(dict_of(run).empty()) << "the plain part adds nothing";
    EXPECT_EQ(num(run, 1), 0);
    EXPECT_EQ(num(run, 2), 6);
    EXPECT_EQ(dict_of(ask(b, "GetDefaultAttributes")).size(), 3u);
    EXPECT_EQ(str(ask(b, "GetAttributeValue", {std::int32_t{9}, std::string("weight")})), "700");
    EXPECT_EQ(str(ask(b, "GetAttributeValue", {std::int32_t{9}, std::string("rise")})), "");
    ask(b, "GetAttributes", {std::int32_t{400}});
    EXPECT_EQ(asked.back(), 12) << "past the end: the last character";

    // A provider without attributes: none, over the whole text.
    b.text_attrs = nullptr;
    run = ask(b, "GetAttributeRun", {std::int32_t{2}, true});
    EXPECT_TRUE(dict_of(run).empty());
    EXPECT_EQ(num(run, 1), 0);
    EXPECT_EQ(num(run, 2), 11);
}
